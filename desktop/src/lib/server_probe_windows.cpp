#include <winsock2.h>
#include <ws2tcpip.h>

#include <utility>

#include "src/lib/server_probe_sockets.h"

namespace kestrane::probe_sockets {

// Winsock is counted per process: each probe holds one use of it while it runs.
NetworkUse::NetworkUse() {
  WSADATA data{};
  ready_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

NetworkUse::~NetworkUse() {
  if (ready_) {
    ::WSACleanup();
  }
}

namespace {

class UniqueSocket {
 public:
  explicit UniqueSocket(SOCKET socket) : socket_(socket) {}
  UniqueSocket(const UniqueSocket&) = delete;
  UniqueSocket& operator=(const UniqueSocket&) = delete;
  ~UniqueSocket() {
    if (socket_ != INVALID_SOCKET) {
      ::closesocket(socket_);
    }
  }
  SOCKET get() const { return socket_; }
  explicit operator bool() const { return socket_ != INVALID_SOCKET; }

 private:
  SOCKET socket_;
};

}  // namespace

void AddrinfoDeleter::operator()(addrinfo* list) const {
  ::freeaddrinfo(list);
}

// The host is ASCII here (the URL parser gives domains in their Punycode form), so the narrow
// resolver serves.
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

// A connect in progress ends writable when it succeeds and with an exception when it fails;
// select waits for either until the time-out.
bool wait_until_connected(SOCKET socket, std::chrono::milliseconds timeout) {
  fd_set writable;
  fd_set failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(socket, &writable);
  FD_SET(socket, &failed);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  timeval limit{static_cast<long>(seconds.count()),
                static_cast<long>(std::chrono::microseconds(timeout - seconds).count())};
  if (::select(0, nullptr, &writable, &failed, &limit) <= 0 || FD_ISSET(socket, &failed)) {
    return false;
  }
  int error = 0;
  int length = sizeof(error);
  return ::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) ==
             0 &&
         error == 0;
}

}  // namespace

bool can_connect(const addrinfo& address, std::chrono::milliseconds timeout) {
  const UniqueSocket socket(::WSASocketW(address.ai_family, address.ai_socktype,
                                         address.ai_protocol, nullptr, 0,
                                         WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
  if (!socket) {
    return false;
  }
  u_long non_blocking = 1;
  if (::ioctlsocket(socket.get(), FIONBIO, &non_blocking) != 0) {
    return false;
  }
  if (::connect(socket.get(), address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0) {
    return true;
  }
  if (::WSAGetLastError() != WSAEWOULDBLOCK) {
    return false;
  }
  return wait_until_connected(socket.get(), timeout);
}

}  // namespace kestrane::probe_sockets
