#pragma once

// Loopback listeners for tests of the connection check.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <utility>

#include "shell/unique_fd.h"

namespace kestrane::testing {

using Socket = shell::UniqueFd;

// A listener on an ephemeral loopback port; the kernel completes handshakes into its queue.
struct Listener {
  Socket socket;
  std::uint16_t port;
};

// `wanted_port` 0 takes a free one.
inline std::optional<Listener> listen_on(int family, int backlog, std::uint16_t wanted_port = 0) {
  Socket fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) {
    return std::nullopt;
  }
  sockaddr_storage address{};
  socklen_t length = 0;
  if (family == AF_INET6) {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_loopback;
    v6.sin6_port = htons(wanted_port);
    length = sizeof(v6);
  } else {
    auto& v4 = reinterpret_cast<sockaddr_in&>(address);
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    v4.sin_port = htons(wanted_port);
    length = sizeof(v4);
  }
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(fd.get(), backlog) != 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return std::nullopt;
  }
  const in_port_t port = family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                                            : reinterpret_cast<sockaddr_in&>(address).sin_port;
  return Listener{std::move(fd), ntohs(port)};
}

}  // namespace kestrane::testing
