/*
 * Keeps one X window at a wanted position under sway: it listens for sway's window events on an
 * IPC stream and answers each mapping with a move command. Asynchronous reads follow each other in
 * a loop, first a header of fixed size, then the payload it announces, then the next header. The
 * wanted position and the container id arrive independently, and a move goes out once both are
 * set, whichever comes first.
 */
#include "shell/gtk/sway_placement.h"

#include <utility>

#include "shell/gtk/sway_connection.h"

namespace kestrane::shell::gtk {

// The container id is learned from a "new" event alone, so connect before sway maps the window.
std::unique_ptr<SwayPlacement> SwayPlacement::connect(GdkDisplay* display,
                                                      std::uint32_t x11_window) {
  if (x11_window == 0)
    return nullptr;
  GObjectPtr<GSocketConnection> connection = connect_to_sway(display);
  if (!connection)
    return nullptr;
  // The connection waits for events as long as sway runs.
  g_socket_set_timeout(g_socket_connection_get_socket(connection.get()), 0);
  auto placement = std::make_unique<SwayPlacement>(std::move(connection), x11_window);
  if (!placement->send(kSwaySubscribe, R"(["window"])"))
    return nullptr;
  // The read keeps a raw pointer to the heap object, which stays in place when the unique_ptr is
  // returned.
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
  // Kept after the move too, so that a later mapping is placed without another call.
  wanted_ = position;
  if (container_)
    move();
}

// Both optionals must be set; the callers check.
void SwayPlacement::move() {
  static_cast<void>(send(kSwayRunCommand, sway_move_command(*container_, wanted_->x, wanted_->y)));
}

// Blocks until the whole message is written or the write fails.
bool SwayPlacement::send(std::uint32_t type, const std::string& payload) {
  const std::string message = sway_message(type, payload);
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection_.get()));
  return g_output_stream_write_all(out, message.data(), message.size(), nullptr, nullptr,
                                   nullptr) != FALSE;
}

void SwayPlacement::read_header() {
  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection_.get()));
  // The buffer has to outlive this call, until on_header runs, hence a member.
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
  // A cancelled read may finish after the destructor, so self is touched only past the check
  // above.
  auto* placement = static_cast<SwayPlacement*>(self);
  const auto header =
      sway_header(std::string_view(placement->header_.data(), placement->header_.size()));
  // Without a valid header the start of the next message is unknown, so reading ends here.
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
  // Ignored messages get here as well, which keeps the loop running.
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
    // The id ends with the mapping, but wanted_ stays for the next "new".
    container_.reset();
  }
}

}  // namespace kestrane::shell::gtk
