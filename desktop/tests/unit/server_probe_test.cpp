#include "src/lib/server_probe.h"

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/unit/loopback_listener.h"

namespace kestrane {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

using testing::connect_within;
using testing::listen_on;
using testing::Listener;
using testing::Socket;

std::uint16_t closed_port() {
  auto listener = listen_on(AF_INET, 1);
  return listener ? listener->port : 0;  // the listener closes here
}

TEST(ServerProbeTest, ConnectsToAListeningServer) {
  auto listener = listen_on(AF_INET, 8);
  ASSERT_TRUE(listener);
  EXPECT_TRUE(probe_server("127.0.0.1", listener->port, milliseconds(2000)));
}

TEST(ServerProbeTest, RefusedPortFailsWithoutWaitingForTheTimeout) {
  const std::uint16_t port = closed_port();
  ASSERT_NE(port, 0);
  const auto start = Clock::now();
  EXPECT_FALSE(probe_server("127.0.0.1", port, milliseconds(10000)));
  EXPECT_LT(Clock::now() - start, milliseconds(5000));
}

TEST(ServerProbeTest, ServerThatNeverCompletesTheHandshakeTimesOut) {
  auto listener = listen_on(AF_INET, 0);
  ASSERT_TRUE(listener);

  // Fill the accept queue: once it is full the kernel drops further SYNs and a connect stays
  // in progress.
  std::vector<Socket> fillers;
  bool queue_full = false;
  for (int i = 0; i < 16 && !queue_full; ++i) {
    queue_full = !connect_within(listener->port, milliseconds(200), fillers);
  }
  if (!queue_full || connect_within(listener->port, milliseconds(500), fillers)) {
    GTEST_SKIP() << "this network stack does not leave connects to a full queue pending";
  }

  const milliseconds timeout(300);
  const auto start = Clock::now();
  EXPECT_FALSE(probe_server("127.0.0.1", listener->port, timeout));
  const auto elapsed = Clock::now() - start;
  EXPECT_GE(elapsed, timeout - milliseconds(20));
  EXPECT_LT(elapsed, milliseconds(3000));
}

TEST(ServerProbeTest, BracketedIpv6Loopback) {
  auto listener = listen_on(AF_INET6, 8);
  if (!listener) {
    GTEST_SKIP() << "no IPv6 loopback";
  }
  EXPECT_TRUE(probe_server("[::1]", listener->port, milliseconds(2000)));
}

TEST(ServerProbeTest, MovesOnToTheNextAddressAfterARefusal) {
  auto listener = listen_on(AF_INET, 8);
  ASSERT_TRUE(listener);

  // "localhost" usually resolves to ::1 and 127.0.0.1; the probe must not stop at the first.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  ASSERT_EQ(::getaddrinfo("localhost", nullptr, &hints, &list), 0);
  bool ipv4_loopback_is_listed = false;
  for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
    ipv4_loopback_is_listed |=
        a->ai_family == AF_INET &&
        reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr == htonl(INADDR_LOOPBACK);
  }
  ::freeaddrinfo(list);
  if (!ipv4_loopback_is_listed) {
    GTEST_SKIP() << "localhost does not resolve to 127.0.0.1 here";
  }
  EXPECT_TRUE(probe_server("localhost", listener->port, milliseconds(2000)));
}

TEST(ServerProbeTest, UnresolvableOrMalformedHostFails) {
  const std::uint16_t port = closed_port();
  for (const char* host : {"nonexistent.invalid", "", "[]", "[127.0.0.1"}) {
    SCOPED_TRACE(host);
    EXPECT_FALSE(probe_server(host, port, milliseconds(300)));
  }
}

}  // namespace
}  // namespace kestrane
