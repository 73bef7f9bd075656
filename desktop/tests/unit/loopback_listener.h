/*
 * Gives tests a listening socket on loopback and a way to try connecting to it, with the same
 * interface on Winsock and POSIX. Socket, new_socket, is_open and SockLen hide the differences,
 * and the functions below them are written once apart from the error handling of a pending
 * connect. A test calls listen_on first, then passes the resulting port to connect_within together
 * with a vector that owns the client sockets.
 */
#pragma once

// Loopback listeners for tests of the connection check, on POSIX sockets or Winsock.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "shell/unique_fd.h"

namespace kestrane::testing {

#ifdef _WIN32
// Owns one socket and closes it; Winsock is started for as long as any socket lives.
class Socket {
 public:
  explicit Socket(SOCKET socket) : socket_(socket) {}
  // The source is left with INVALID_SOCKET, so its destructor closes nothing and the handle is
  // closed once.
  Socket(Socket&& other) noexcept : socket_(std::exchange(other.socket_, INVALID_SOCKET)) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (socket_ != INVALID_SOCKET) {
      ::closesocket(socket_);
    }
  }
  SOCKET get() const { return socket_; }

 private:
  SOCKET socket_;
};

inline Socket new_socket(int family, bool non_blocking) {
  // A local static is initialised once even when threads race here, so WSAStartup runs on the
  // first call and later calls reuse its result.
  static const bool started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) {
    return Socket(INVALID_SOCKET);
  }
  Socket made(::socket(family, SOCK_STREAM, 0));
  u_long on = non_blocking ? 1 : 0;
  if (made.get() != INVALID_SOCKET && non_blocking) {
    ::ioctlsocket(made.get(), FIONBIO, &on);
  }
  return made;
}

inline bool is_open(const Socket& socket) {
  return socket.get() != INVALID_SOCKET;
}
using SockLen = int;
#else
using Socket = shell::UniqueFd;

// The flags are set as the socket is created, so there is no moment in which a child process could
// inherit it or a call could block.
inline Socket new_socket(int family, bool non_blocking) {
  return Socket(
      ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | (non_blocking ? SOCK_NONBLOCK : 0), 0));
}

inline bool is_open(const Socket& socket) {
  return socket.get() >= 0;
}
using SockLen = socklen_t;
#endif

// A listener on an ephemeral loopback port; the kernel completes handshakes into its queue.
struct Listener {
  Socket socket;
  // In host byte order, ready for a URL or for connect_within, which converts it back.
  std::uint16_t port;
};

// `wanted_port` 0 takes a free one.
inline std::optional<Listener> listen_on(int family, int backlog, std::uint16_t wanted_port = 0) {
  Socket fd = new_socket(family, false);
  if (!is_open(fd)) {
    return std::nullopt;
  }
  // Large enough and suitably aligned for either family's address.
  sockaddr_storage address{};
  SockLen length = 0;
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
  // The order matters: bind assigns the port, and getsockname then reads back which one it was, as
  // the address still holds 0 if a free one was asked for. On failure the Socket closes itself on
  // return.
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(fd.get(), backlog) != 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return std::nullopt;
  }
  const auto port = family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                                       : reinterpret_cast<sockaddr_in&>(address).sin_port;
  return Listener{std::move(fd), ntohs(port)};
}

// Starts a non-blocking connect to 127.0.0.1:port and reports whether it completed within
// `wait`; the socket is kept open either way.
inline bool connect_within(std::uint16_t port, std::chrono::milliseconds wait,
                           std::vector<Socket>& keep) {
  // The vector owns the socket before the connect starts. The reference holds only until the
  // vector grows again, so it must not outlive this call.
  Socket& fd = keep.emplace_back(new_socket(AF_INET, true));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
    return true;
  }
#ifdef _WIN32
  if (::WSAGetLastError() != WSAEWOULDBLOCK) {
    return false;
  }
  WSAPOLLFD watched{fd.get(), POLLOUT, 0};
  // Zero means the wait ran out and a negative value an error; both count as not connected.
  if (::WSAPoll(&watched, 1, static_cast<int>(wait.count())) <= 0) {
    return false;
  }
  char* error_bytes = nullptr;
  int error = 0;
  error_bytes = reinterpret_cast<char*>(&error);
#else
  if (errno != EINPROGRESS) {
    return false;
  }
  pollfd watched{fd.get(), POLLOUT, 0};
  // Zero means the wait ran out and a negative value an error; both count as not connected.
  if (::poll(&watched, 1, static_cast<int>(wait.count())) <= 0) {
    return false;
  }
  int error = 0;
  void* error_bytes = &error;
#endif
  SockLen length = sizeof(error);
  // A socket also becomes ready when its connect fails, so readiness proves nothing by itself.
  // SO_ERROR holds the outcome: 0 for a completed handshake, otherwise an error such as a refused
  // connection.
  return ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, error_bytes, &length) == 0 && error == 0;
}

}  // namespace kestrane::testing
