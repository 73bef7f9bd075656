/*
 * The POSIX side of the connection check: name resolution and a connect with a time limit.
 * can_connect starts a non-blocking connect and, if it does not finish at once, leaves the wait to
 * wait_until_connected, which polls the descriptor and then reads the result from the socket. The
 * descriptor is owned by a UniqueFd for the length of the attempt.
 */
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>

#include "shell/unique_fd.h"
#include "src/lib/server_probe_sockets.h"

namespace kestrane::probe_sockets {

using shell::UniqueFd;

void AddrinfoDeleter::operator()(addrinfo* list) const {
  ::freeaddrinfo(list);
}

AddrinfoList resolve(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) {
    return nullptr;
  }
  return AddrinfoList(list);
}

const addrinfo* next_address(const addrinfo& address) {
  return address.ai_next;
}

namespace {

int poll_timeout_ms(std::chrono::steady_clock::duration remaining) {
  // Round up so a sub-millisecond remainder still waits instead of spinning.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
  // A deadline already passed becomes 0, which polls once without waiting; a negative value would
  // make poll wait without limit.
  return static_cast<int>(std::clamp<decltype(ms)>(ms, 0, INT_MAX));
}

bool wait_until_connected(int fd, std::chrono::milliseconds timeout) {
  // The deadline is fixed once, so a wait restarted after a signal (EINTR) gets only the time that
  // remains.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    pollfd watched{fd, POLLOUT, 0};
    const int ready =
        ::poll(&watched, 1, poll_timeout_ms(deadline - std::chrono::steady_clock::now()));
    if (ready > 0) {
      break;
    }
    if (ready == 0 || errno != EINTR) {
      return false;
    }
  }
  // A socket turns ready when the connect fails as well as when it succeeds; SO_ERROR tells the
  // two apart.
  int error = 0;
  socklen_t length = sizeof(error);
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

}  // namespace

bool can_connect(const addrinfo& address, std::chrono::milliseconds timeout) {
  // Non-blocking, so that connect returns at once and `timeout` sets the limit, not the system's
  // own.
  UniqueFd fd(::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                       address.ai_protocol));
  if (!fd) {
    return false;
  }
  if (::connect(fd.get(), address.ai_addr, address.ai_addrlen) == 0) {
    return true;
  }
  // An interrupted non-blocking connect carries on in the background, like one in progress.
  if (errno != EINPROGRESS && errno != EINTR) {
    return false;
  }
  return wait_until_connected(fd.get(), timeout);
}

// Sockets need no start on POSIX.
NetworkUse::NetworkUse() : ready_(true) {}
NetworkUse::~NetworkUse() = default;

}  // namespace kestrane::probe_sockets
