#include "shell/gtk/sway_connection.h"

#include <gdk/gdkx.h>
#include <gio/gunixsocketaddress.h>

#include <cstdlib>

#include "shell/support/sway_ipc.h"

namespace kestrane::shell::gtk {
namespace {

// The name wlroots' X window manager gives itself (_NET_SUPPORTING_WM_CHECK's _NET_WM_NAME).
constexpr const char* kWlrootsWindowManager = "wlroots wm";
// A sway that does not answer a query this soon is taken for absent.
constexpr guint kQueryTimeoutSeconds = 1;

// The answer to one query on a connection of its own.
std::optional<std::string> ask(GSocketConnection* connection, std::uint32_t type) {
  const std::string message = sway_message(type, "");
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
  if (!g_output_stream_write_all(out, message.data(), message.size(), nullptr, nullptr, nullptr))
    return std::nullopt;
  std::string header(kSwayHeaderSize, '\0');
  gsize read = 0;
  if (!g_input_stream_read_all(in, header.data(), header.size(), &read, nullptr, nullptr) ||
      read != header.size()) {
    return std::nullopt;
  }
  const auto parsed = sway_header(header);
  if (!parsed || parsed->type != type)
    return std::nullopt;
  std::string payload(parsed->length, '\0');
  if (!g_input_stream_read_all(in, payload.data(), payload.size(), &read, nullptr, nullptr) ||
      read != payload.size()) {
    return std::nullopt;
  }
  return payload;
}

}  // namespace

GObjectPtr<GSocketConnection> connect_to_sway(GdkDisplay* display) {
  const char* socket_path = std::getenv("SWAYSOCK");
  if (!socket_path || !*socket_path || !GDK_IS_X11_DISPLAY(display))
    return nullptr;
  // An X server of its own inside a sway session (a nested one) has windows sway does not know,
  // whose ids may be those of sway's own X clients.
  const char* manager =
      gdk_x11_screen_get_window_manager_name(gdk_display_get_default_screen(display));
  if (g_strcmp0(manager, kWlrootsWindowManager) != 0)
    return nullptr;
  GObjectPtr<GSocketAddress> address(g_unix_socket_address_new(socket_path));
  GObjectPtr<GSocketClient> client(g_socket_client_new());
  g_socket_client_set_timeout(client.get(), kQueryTimeoutSeconds);
  return GObjectPtr<GSocketConnection>(
      g_socket_client_connect(client.get(), G_SOCKET_CONNECTABLE(address.get()), nullptr, nullptr));
}

std::optional<Area> sway_work_area(GdkDisplay* display, const Area& output) {
  const GObjectPtr<GSocketConnection> connection = connect_to_sway(display);
  if (!connection)
    return std::nullopt;
  const auto outputs = ask(connection.get(), kSwayGetOutputs);
  const auto workspaces = outputs ? ask(connection.get(), kSwayGetWorkspaces) : std::nullopt;
  if (!workspaces)
    return std::nullopt;
  return sway_workspace_area(*outputs, *workspaces, output);
}

}  // namespace kestrane::shell::gtk
