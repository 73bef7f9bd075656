/*
 * Tells whether a host accepts TCP connections by resolving its name and trying the addresses in
 * list order until one connects. A name that does not resolve gives an empty list and so false.
 */
#include "src/lib/server_probe.h"

#include "src/lib/server_probe_sockets.h"

namespace kestrane {
namespace {

std::string without_brackets(const std::string& host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

}  // namespace

bool probe_server(const std::string& host, std::uint16_t port,
                  std::chrono::milliseconds timeout_per_address) {
  // Declared before the address list so that it is destroyed after it: the list is freed while
  // networking is still held.
  const probe_sockets::NetworkUse network;
  if (!network) {
    return false;
  }
  const probe_sockets::AddrinfoList addresses =
      probe_sockets::resolve(without_brackets(host), port);
  for (const addrinfo* address = addresses.get(); address != nullptr;
       address = probe_sockets::next_address(*address)) {
    if (probe_sockets::can_connect(*address, timeout_per_address)) {
      return true;
    }
  }
  return false;
}

}  // namespace kestrane
