#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kestrane::updater {

struct HttpRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  // A body larger than this, or announced larger by Content-Length, aborts the transfer.
  std::uint64_t max_body_bytes = std::uint64_t{1} << 20;
};

struct HttpResponse {
  long status = 0;
  std::string reason;  // the reason phrase, e.g. "Not Found"
  std::vector<std::uint8_t> body;
};

struct TransportError {
  std::string text;
};

using HttpResult = std::variant<HttpResponse, TransportError>;

// How long a transfer may take to connect and how slow it may get before it is given up.
struct TransferLimits {
  std::chrono::seconds connect_timeout{30};
  // A transfer that moves fewer than `stall_bytes_per_second` for `stall_time` is aborted.
  std::chrono::seconds stall_time{60};
  long stall_bytes_per_second = 1;
};

struct TlsSettings {
  bool accept_invalid_certs = false;
  bool accept_invalid_hostnames = false;
  bool allow_insecure_transport = false;  // plain http, also on redirects
  std::string extra_ca_pem;               // trusted in addition to the system's store
};

// One HTTP GET at a time; each check makes its own.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  [[nodiscard]] virtual HttpResult get(const HttpRequest& request) = 0;
};

// The platform's HTTP client: libcurl on Linux, WinHTTP on Windows. Both verify certificates and
// host names against the system's store (plus the extra CA when one is configured), follow
// redirects on secure transport only, and keep to the same limits.
std::unique_ptr<HttpClient> make_http_client(TlsSettings tls, TransferLimits limits);

// The canonical reason phrase of a status code ("" when unknown), for responses without one.
std::string canonical_reason(long status);

}  // namespace kestrane::updater
