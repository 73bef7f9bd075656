// The platform's HTTP client (libcurl on Linux, WinHTTP on Windows) against loopback servers:
// both keep the same limits and give the same errors.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "src/updater/http.h"
#include "tests/unit/loopback_listener.h"

namespace kestrane {
namespace {

using namespace std::chrono_literals;

#ifdef _WIN32
constexpr int kSendFlags = 0;
#else
constexpr int kSendFlags = MSG_NOSIGNAL;
#endif

// recv and send of the platform's sockets, in sizes that fit both.
long receive(const testing::Socket& socket, char* buffer, std::size_t size) {
  return static_cast<long>(::recv(socket.get(), buffer, static_cast<int>(size), 0));
}
long send_some(const testing::Socket& socket, std::string_view bytes) {
  return static_cast<long>(::send(socket.get(), bytes.data(),
                                  static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)),
                                  kSendFlags));
}

// What a client sent up to the end of its request's headers (or until it stopped sending).
std::string read_request_head(const testing::Socket& socket) {
  std::string received;
  char buffer[4096];
  while (received.find("\r\n\r\n") == std::string::npos) {
    const long n = receive(socket, buffer, sizeof buffer);
    if (n <= 0)
      break;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  return received;
}

// Answers one request on a loopback port with the given bytes, then holds the connection open
// until the test ends (so a short answer stalls rather than ends).
class OneShotServer {
 public:
  explicit OneShotServer(std::string answer)
      : listener_(*testing::listen_on(AF_INET, 4)),
        thread_([this, answer = std::move(answer)] { serve(answer); }) {}
  ~OneShotServer() {
    done_.set_value();
    thread_.join();
  }

  std::string url(const char* path = "/desktop/latest.json") const {
    return "http://127.0.0.1:" + std::to_string(listener_.port) + path;
  }
  std::string request() { return request_.get_future().get(); }

 private:
  void serve(const std::string& answer) {
    testing::Socket peer(::accept(listener_.socket.get(), nullptr, nullptr));
    request_.set_value(read_request_head(peer));
    static_cast<void>(send_some(peer, answer));
    done_.get_future().wait();
  }

  testing::Listener listener_;
  std::promise<std::string> request_;
  std::promise<void> done_;
  std::thread thread_;
};

// Answers one request with the given headers and then body bytes for as long as the client reads,
// up to `most` bytes; counts what it managed to send.
class FloodingServer {
 public:
  FloodingServer(std::string headers, bool chunked, std::size_t most)
      : listener_(*testing::listen_on(AF_INET, 4)),
        thread_([this, headers = std::move(headers), chunked, most] {
          serve(headers, chunked, most);
        }) {}
  ~FloodingServer() { thread_.join(); }

  std::string url() const {
    return "http://127.0.0.1:" + std::to_string(listener_.port) + "/k.deb";
  }
  // Waits until the client went away or everything was sent.
  std::size_t body_bytes_sent() { return sent_.get_future().get(); }

 private:
  void serve(const std::string& headers, bool chunked, std::size_t most) {
    testing::Socket peer(::accept(listener_.socket.get(), nullptr, nullptr));
    // The request itself does not matter: the answer starts once it has arrived.
    static_cast<void>(read_request_head(peer));
    auto send_all = [&](std::string_view bytes) {
      while (!bytes.empty()) {
        const long n = send_some(peer, bytes);
        if (n <= 0)
          return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
      }
      return true;
    };
    const std::string piece(64 * 1024, 'x');
    std::size_t sent = 0;
    bool open = send_all(headers);
    while (open && sent < most) {
      open = chunked ? send_all("10000\r\n" + piece + "\r\n") : send_all(piece);
      if (open)
        sent += piece.size();
    }
    if (open && chunked)
      send_all("0\r\n\r\n");
    sent_.set_value(sent);
  }

  testing::Listener listener_;
  std::promise<std::size_t> sent_;
  std::thread thread_;
};

updater::TlsSettings plain_http() {
  updater::TlsSettings tls;
  tls.allow_insecure_transport = true;
  return tls;
}

TEST(HttpClientTest, SendsHeadersAndReadsStatusReasonAndBody) {
  OneShotServer server(
      "HTTP/1.1 404 Nothing Here\r\nContent-Length: 5\r\nConnection: close\r\n\r\nnope!");
  auto client = updater::make_http_client(plain_http(), {});
  const auto result = client->get(
      {server.url(), {{"Accept", "application/json"}, {"User-Agent", "kestrane-updater/0.1.2"}}});
  const auto& response = std::get<updater::HttpResponse>(result);
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(response.reason, "Nothing Here");
  EXPECT_EQ(std::string(response.body.begin(), response.body.end()), "nope!");
  const std::string request = server.request();
  EXPECT_NE(request.find("GET /desktop/latest.json HTTP/1.1\r\n"), std::string::npos);
  EXPECT_NE(request.find("\r\nAccept: application/json\r\n"), std::string::npos);
  EXPECT_NE(request.find("\r\nUser-Agent: kestrane-updater/0.1.2\r\n"), std::string::npos);
}

TEST(HttpClientTest, StalledTransferIsAbandoned) {
  // The headers of a long body, then nothing more.
  OneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n");
  updater::TransferLimits limits;
  limits.stall_time = 1s;
  auto client = updater::make_http_client(plain_http(), limits);
  const auto started = std::chrono::steady_clock::now();
  const auto result = client->get({server.url("/k.deb"), {}});
  ASSERT_TRUE(std::holds_alternative<updater::TransportError>(result));
  EXPECT_NE(std::get<updater::TransportError>(result).text.find("Operation too slow"),
            std::string::npos)
      << std::get<updater::TransportError>(result).text;
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
}

TEST(HttpClientTest, BodiesBeyondTheLimitAreAbortedEarly) {
  constexpr std::uint64_t kLimit = 1 << 20;
  // Far more than the limit plus what loopback socket buffers can hold, far less than memory.
  constexpr std::size_t kMost = std::size_t{96} << 20;
  struct Case {
    const char* name;
    std::string headers;
    bool chunked;
  };
  const Case cases[] = {
      {"endless chunked body", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", true},
      {"announced 10 GiB", "HTTP/1.1 200 OK\r\nContent-Length: 10737418240\r\n\r\n", false},
      {"announced one byte too many",
       "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kLimit + 1) + "\r\n\r\n", false},
      {"no length, ended by closing", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FloodingServer server(c.headers, c.chunked, kMost);
    auto client = updater::make_http_client(plain_http(), {});
    const auto result = client->get({server.url(), {}, kLimit});
    const auto* error = std::get_if<updater::TransportError>(&result);
    ASSERT_TRUE(error) << "a body of " << std::get<updater::HttpResponse>(result).body.size()
                       << " bytes was accepted";
    EXPECT_NE(error->text.find("the response is larger than 1048576 bytes"), std::string::npos)
        << error->text;
    client.reset();
    EXPECT_LT(server.body_bytes_sent(), kMost / 2);
  }
}

TEST(HttpClientTest, BodyOfExactlyTheLimitIsRead) {
  const std::string body(1000, 'b');
  OneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + body);
  auto client = updater::make_http_client(plain_http(), {});
  const auto result = client->get({server.url(), {}, body.size()});
  ASSERT_TRUE(std::holds_alternative<updater::HttpResponse>(result));
  EXPECT_EQ(std::get<updater::HttpResponse>(result).body.size(), body.size());
}

TEST(HttpClientTest, PlainHttpIsRefusedUnlessAllowed) {
  OneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  auto client = updater::make_http_client({}, {});
  const auto result = client->get({server.url(), {}});
  ASSERT_TRUE(std::holds_alternative<updater::TransportError>(result));
  // Unblock the server, which waits for a connection that never comes.
  updater::make_http_client(plain_http(), {})->get({server.url(), {}});
}

}  // namespace
}  // namespace kestrane
