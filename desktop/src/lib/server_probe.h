#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace kestrane {

// True when a TCP connection to host:port could be opened; nothing is sent. `host` is a domain,
// a dotted IPv4 address or a bracketed IPv6 address ("[::1]"). Every resolved address is tried
// in turn, each for at most `timeout_per_address`. Blocks: call it on a worker thread.
bool probe_server(const std::string& host, std::uint16_t port,
                  std::chrono::milliseconds timeout_per_address = std::chrono::seconds(4));

}  // namespace kestrane
