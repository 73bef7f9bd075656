#pragma once

#include <gio/gio.h>

#include <chrono>

namespace kestrane::shell::gtk {

// Stamps each method call that reaches the connection with the time it came, on the bus's own
// thread, before the main loop gets to it: under load the loop may turn late, and calls that
// came together must still be seen as together.
class BusArrivalStamps {
 public:
  explicit BusArrivalStamps(GDBusConnection* connection);
  ~BusArrivalStamps();
  BusArrivalStamps(const BusArrivalStamps&) = delete;
  BusArrivalStamps& operator=(const BusArrivalStamps&) = delete;

 private:
  GDBusConnection* connection_;  // held
  guint filter_ = 0;
};

// When the call reached the process; now, for a call no stamp was put on.
std::chrono::steady_clock::time_point arrival_of(GDBusMethodInvocation* invocation);

}  // namespace kestrane::shell::gtk
