/*
 * Runs the curl-based HTTP client against a server on a loopback port that answers a single
 * request. A test gives the server its answer as raw bytes, makes a client with chosen settings
 * and checks the response or the transport error. The server's thread blocks until someone
 * connects and its destructor joins that thread, so each test has to make one connection, even the
 * one where the client refuses to.
 */
#include "src/updater/curl_http.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <future>
#include <thread>

#include "tests/unit/loopback_listener.h"

namespace kestrane {
namespace {

using namespace std::chrono_literals;

// Answers one request on a loopback port with the given bytes, then holds the connection open
// until the test ends (so a short answer stalls rather than ends).
class OneShotServer {
 public:
  explicit OneShotServer(std::string answer)
      : listener_(*testing::listen_on(AF_INET, 4)),
        thread_([this, answer = std::move(answer)] { serve(answer); }) {}
  // Fulfilling the promise lets `serve` pass its last wait and close the connection; only then can
  // the join return.
  ~OneShotServer() {
    done_.set_value();
    thread_.join();
  }

  std::string url(const char* path = "/desktop/latest.json") const {
    return "http://127.0.0.1:" + std::to_string(listener_.port) + path;
  }
  // Blocks until the headers have arrived. It can be called once per server, since a promise hands
  // out its future only once.
  std::string request() { return request_.get_future().get(); }

 private:
  void serve(const std::string& answer) {
    testing::Socket peer(::accept(listener_.socket.get(), nullptr, nullptr));
    std::string received;
    char buffer[4096];
    // The headers may come in several pieces, so they are gathered up to the blank line that ends
    // them.
    while (received.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(peer.get(), buffer, sizeof buffer, 0);
      // A closed connection or an error ends the reading too, so the promise below is still set
      // and `request` does not wait for ever.
      if (n <= 0)
        break;
      received.append(buffer, static_cast<std::size_t>(n));
    }
    request_.set_value(received);
    ::send(peer.get(), answer.data(), answer.size(), MSG_NOSIGNAL);
    done_.get_future().wait();
  }

  testing::Listener listener_;
  std::promise<std::string> request_;
  std::promise<void> done_;
  // Declared last, so that the listener and both promises exist before the thread that uses them
  // starts.
  std::thread thread_;
};

// The client refuses plain HTTP by default, so tests that talk to the loopback server have to
// allow it.
updater::TlsSettings plain_http() {
  updater::TlsSettings tls;
  tls.allow_insecure_transport = true;
  return tls;
}

TEST(CurlHttpTest, SendsHeadersAndReadsStatusReasonAndBody) {
  OneShotServer server(
      "HTTP/1.1 404 Nothing Here\r\nContent-Length: 5\r\nConnection: close\r\n\r\nnope!");
  auto client = updater::make_curl_client(plain_http(), {});
  const auto result = client->get(
      {server.url(), {{"Accept", "application/json"}, {"User-Agent", "kestrane-updater/0.1.2"}}});
  // `std::get` throws if the result is a transport error, which fails the test. A 404 is an
  // ordinary response, not an error.
  const auto& response = std::get<updater::HttpResponse>(result);
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(response.reason, "Nothing Here");
  EXPECT_EQ(std::string(response.body.begin(), response.body.end()), "nope!");
  const std::string request = server.request();
  EXPECT_NE(request.find("GET /desktop/latest.json HTTP/1.1\r\n"), std::string::npos);
  EXPECT_NE(request.find("\r\nAccept: application/json\r\n"), std::string::npos);
  EXPECT_NE(request.find("\r\nUser-Agent: kestrane-updater/0.1.2\r\n"), std::string::npos);
}

TEST(CurlHttpTest, StalledTransferIsAbandoned) {
  // The headers of a long body, then nothing more.
  OneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n");
  updater::TransferLimits limits;
  // The server announces 1000000 bytes, sends none of them and keeps the connection open, so only
  // the client's own limits can end the transfer.
  limits.stall_time = 1s;
  auto client = updater::make_curl_client(plain_http(), limits);
  const auto started = std::chrono::steady_clock::now();
  const auto result = client->get({server.url("/k.deb"), {}});
  ASSERT_TRUE(std::holds_alternative<updater::TransportError>(result));
  EXPECT_NE(std::get<updater::TransportError>(result).text.find("Operation too slow"),
            std::string::npos)
      << std::get<updater::TransportError>(result).text;
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
}

TEST(CurlHttpTest, PlainHttpIsRefusedUnlessAllowed) {
  OneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  auto client = updater::make_curl_client({}, {});
  const auto result = client->get({server.url(), {}});
  ASSERT_TRUE(std::holds_alternative<updater::TransportError>(result));
  // Unblock the server, which waits for a connection that never comes.
  updater::make_curl_client(plain_http(), {})->get({server.url(), {}});
}

}  // namespace
}  // namespace kestrane
