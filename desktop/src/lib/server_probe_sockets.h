#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

// The resolver's result: the same struct in POSIX's netdb.h and in Winsock's ws2tcpip.h.
struct addrinfo;

namespace kestrane::probe_sockets {

// The system's sockets as the connection check uses them, in each platform's form
// (server_probe_posix.cpp, server_probe_windows.cpp); server_probe.cpp walks the addresses.

// Holds the system's networking for as long as one probe runs; false when it could not start.
class NetworkUse {
 public:
  NetworkUse();
  NetworkUse(const NetworkUse&) = delete;
  NetworkUse& operator=(const NetworkUse&) = delete;
  ~NetworkUse();
  explicit operator bool() const { return ready_; }

 private:
  bool ready_ = false;
};

struct AddrinfoDeleter {
  void operator()(addrinfo* list) const;
};
using AddrinfoList = std::unique_ptr<addrinfo, AddrinfoDeleter>;

// The TCP addresses of `host` (a domain or an address without brackets) at `port`; null when it
// does not resolve.
AddrinfoList resolve(const std::string& host, std::uint16_t port);

// The address after `address` in its list, or null after the last.
const addrinfo* next_address(const addrinfo& address);

// True when a TCP connection to `address` opens within `timeout`.
bool can_connect(const addrinfo& address, std::chrono::milliseconds timeout);

}  // namespace kestrane::probe_sockets
