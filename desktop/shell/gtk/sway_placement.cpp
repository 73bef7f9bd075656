#include "shell/gtk/sway_placement.h"

#include <gdk/gdkx.h>
#include <gio/gunixsocketaddress.h>

#include <cstdlib>
#include <utility>

namespace kestrane::shell::gtk {
namespace {

// The name wlroots' X window manager gives itself (_NET_SUPPORTING_WM_CHECK's _NET_WM_NAME).
constexpr const char* kWlrootsWindowManager = "wlroots wm";

}  // namespace

std::unique_ptr<SwayPlacement> SwayPlacement::connect(GdkDisplay* display,
                                                      std::uint32_t x11_window) {
  const char* socket_path = std::getenv("SWAYSOCK");
  if (!socket_path || !*socket_path || !GDK_IS_X11_DISPLAY(display) || x11_window == 0)
    return nullptr;
  // An X server of its own inside a sway session (a nested one) has windows sway does not know,
  // whose ids may be those of sway's own X clients.
  const char* manager =
      gdk_x11_screen_get_window_manager_name(gdk_display_get_default_screen(display));
  if (g_strcmp0(manager, kWlrootsWindowManager) != 0)
    return nullptr;
  GObjectPtr<GSocketAddress> address(g_unix_socket_address_new(socket_path));
  GObjectPtr<GSocketClient> client(g_socket_client_new());
  GObjectPtr<GSocketConnection> connection(
      g_socket_client_connect(client.get(), G_SOCKET_CONNECTABLE(address.get()), nullptr, nullptr));
  if (!connection)
    return nullptr;
  auto placement = std::make_unique<SwayPlacement>(std::move(connection), x11_window);
  if (!placement->send(kSwaySubscribe, R"(["window"])"))
    return nullptr;
  placement->read_header();
  return placement;
}

SwayPlacement::SwayPlacement(GObjectPtr<GSocketConnection> connection, std::uint32_t x11_window)
    : connection_(std::move(connection)),
      cancellable_(g_cancellable_new()),
      x11_window_(x11_window) {}

SwayPlacement::~SwayPlacement() {
  // The pending read ends cancelled and no longer reaches this object.
  g_cancellable_cancel(cancellable_.get());
}

void SwayPlacement::place(PhysicalPosition position) {
  wanted_ = position;
  if (container_)
    move();
}

void SwayPlacement::move() {
  static_cast<void>(send(kSwayRunCommand, sway_move_command(*container_, wanted_->x, wanted_->y)));
}

bool SwayPlacement::send(std::uint32_t type, const std::string& payload) {
  const std::string message = sway_message(type, payload);
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection_.get()));
  return g_output_stream_write_all(out, message.data(), message.size(), nullptr, nullptr,
                                   nullptr) != FALSE;
}

void SwayPlacement::read_header() {
  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection_.get()));
  g_input_stream_read_all_async(in, header_.data(), header_.size(), G_PRIORITY_DEFAULT,
                                cancellable_.get(), on_header, this);
}

void SwayPlacement::read_payload(std::uint32_t length, std::uint32_t type) {
  payload_.assign(length, '\0');
  payload_type_ = type;
  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection_.get()));
  g_input_stream_read_all_async(in, payload_.data(), payload_.size(), G_PRIORITY_DEFAULT,
                                cancellable_.get(), on_payload, this);
}

void SwayPlacement::on_header(GObject* stream, GAsyncResult* result, gpointer self) {
  gsize read = 0;
  GError* raw_error = nullptr;
  const gboolean done =
      g_input_stream_read_all_finish(G_INPUT_STREAM(stream), result, &read, &raw_error);
  const GErrorPtr error(raw_error);
  // Cancelled: the object is gone. Failed or ended: sway quit or the stream broke, and the
  // window stays where sway puts it.
  if (!done || read != kSwayHeaderSize)
    return;
  auto* placement = static_cast<SwayPlacement*>(self);
  const auto header =
      sway_header(std::string_view(placement->header_.data(), placement->header_.size()));
  if (!header)
    return;
  placement->read_payload(header->length, header->type);
}

void SwayPlacement::on_payload(GObject* stream, GAsyncResult* result, gpointer self) {
  gsize read = 0;
  GError* raw_error = nullptr;
  const gboolean done =
      g_input_stream_read_all_finish(G_INPUT_STREAM(stream), result, &read, &raw_error);
  const GErrorPtr error(raw_error);
  auto* placement = static_cast<SwayPlacement*>(done ? self : nullptr);
  if (!placement || read != placement->payload_.size())
    return;
  placement->on_message(placement->payload_type_, placement->payload_);
  placement->read_header();
}

void SwayPlacement::on_message(std::uint32_t type, const std::string& payload) {
  // The answers to the subscription and to each move come on this stream too.
  if (type != kSwayWindowEvent)
    return;
  const auto change = sway_x11_window_change(payload);
  if (!change || change->x11_window != x11_window_)
    return;
  if (change->change == "new") {
    container_ = change->container;
    if (wanted_)
      move();
  } else if (change->change == "close") {
    container_.reset();
  }
}

}  // namespace kestrane::shell::gtk
