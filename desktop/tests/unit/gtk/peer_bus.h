#pragma once

#include <gio/gio.h>
#include <sys/socket.h>

#include <optional>
#include <string>

#include "shell/gtk/gobject_ptr.h"

namespace kestrane::shell::gtk::testing {

// Two ends of a D-Bus connection over a socket pair: objects exported on `server` answer calls
// made on `client` while the main context runs.
class PeerBus {
 public:
  PeerBus() {
    int fds[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
      return;
    GObjectPtr<GSocketConnection> server_stream(stream_of(fds[0]));
    GObjectPtr<GSocketConnection> client_stream(stream_of(fds[1]));
    GCharPtr guid(g_dbus_generate_guid());
    // The server's handshake runs on a worker thread while the client's blocks this one.
    g_dbus_connection_new(G_IO_STREAM(server_stream.get()), guid.get(),
                          G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_SERVER, nullptr, nullptr,
                          on_server_ready, this);
    client_.reset(g_dbus_connection_new_sync(G_IO_STREAM(client_stream.get()), nullptr,
                                             G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr,
                                             nullptr, nullptr));
    while (client_ && !server_ready_)
      g_main_context_iteration(nullptr, TRUE);
  }

  GDBusConnection* server() const { return server_.get(); }
  GDBusConnection* client() const { return client_.get(); }

  // Calls a method and runs the main context until the answer; nullptr on an error, whose text goes
  // to error_text.
  GVariant* call(const char* path, const char* interface, const char* method, GVariant* parameters,
                 std::string* error_text = nullptr) {
    struct Reply {
      bool done = false;
      GVariant* value = nullptr;
      std::string error;
    } reply;
    g_dbus_connection_call(
        client_.get(), nullptr, path, interface, method, parameters, nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* r = static_cast<Reply*>(data);
          GError* raw = nullptr;
          r->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
          GErrorPtr error(raw);
          if (error)
            r->error = error->message;
          r->done = true;
        },
        &reply);
    run_until([&] { return reply.done; });
    if (error_text)
      *error_text = reply.error;
    return reply.value;
  }

  // Runs the main context until `done` holds, for ten seconds at most; false on time-out.
  template <class Predicate>
  static bool run_until(Predicate done) {
    const gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (!done()) {
      if (g_get_monotonic_time() > deadline)
        return false;
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(1000);
    }
    return true;
  }

 private:
  static GSocketConnection* stream_of(int fd) {
    GObjectPtr<GSocket> socket(g_socket_new_from_fd(fd, nullptr));
    return socket ? g_socket_connection_factory_create_connection(socket.get()) : nullptr;
  }
  static void on_server_ready(GObject*, GAsyncResult* result, gpointer self) {
    auto* bus = static_cast<PeerBus*>(self);
    bus->server_.reset(g_dbus_connection_new_finish(result, nullptr));
    bus->server_ready_ = true;
  }

  GObjectPtr<GDBusConnection> server_;
  GObjectPtr<GDBusConnection> client_;
  bool server_ready_ = false;
};

}  // namespace kestrane::shell::gtk::testing
