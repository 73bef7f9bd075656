#include "shell/gtk/bus_arrival.h"

#include <cstdint>

namespace kestrane::shell::gtk {
namespace {

using Clock = std::chrono::steady_clock;

GQuark arrival_quark() {
  return g_quark_from_static_string("kestrane-bus-arrival");
}

// Runs on the bus's thread for every message, so it only notes the time.
GDBusMessage* stamp(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
  if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    const auto ticks = static_cast<std::intptr_t>(Clock::now().time_since_epoch().count());
    // Zero means no stamp; a clock counting from boot is never there again.
    g_object_set_qdata(G_OBJECT(message), arrival_quark(),
                       reinterpret_cast<gpointer>(ticks == 0 ? 1 : ticks));
  }
  return message;
}

}  // namespace

BusArrivalStamps::BusArrivalStamps(GDBusConnection* connection)
    : connection_(G_DBUS_CONNECTION(g_object_ref(connection))),
      filter_(g_dbus_connection_add_filter(connection, stamp, nullptr, nullptr)) {}

BusArrivalStamps::~BusArrivalStamps() {
  g_dbus_connection_remove_filter(connection_, filter_);
  g_object_unref(connection_);
}

Clock::time_point arrival_of(GDBusMethodInvocation* invocation) {
  GDBusMessage* message = g_dbus_method_invocation_get_message(invocation);
  const gpointer stamped =
      message ? g_object_get_qdata(G_OBJECT(message), arrival_quark()) : nullptr;
  if (!stamped)
    return Clock::now();
  return Clock::time_point(Clock::duration(reinterpret_cast<std::intptr_t>(stamped)));
}

}  // namespace kestrane::shell::gtk
