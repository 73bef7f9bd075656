/*
 * Performs blocking HTTP GET requests through libcurl, with a new handle for each call to get. One
 * Transfer per request is shared by two callbacks: on_header resets it at each status line and
 * sets how much body may arrive, and on_body appends data within that allowance. When the transfer
 * ends, get turns the collected state into either an HttpResponse or a TransportError. An HTTP
 * error status such as 404 still counts as a response, since the transfer itself succeeded.
 */
#include "src/updater/curl_http.h"

#include <curl/curl.h>

#include <charconv>
#include <fstream>
#include <sstream>

namespace kestrane::updater {
namespace {

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

// What arrives while a transfer runs.
struct Transfer {
  explicit Transfer(std::uint64_t limit) : max_body_bytes(limit), allowed(limit) {}

  HttpResponse response;
  std::uint64_t max_body_bytes;
  // The limit, or less once the response announced a smaller Content-Length.
  std::uint64_t allowed;
  // Tells get that a callback stopped the transfer because of its size; libcurl's own code would
  // name only a failed write.
  bool too_large = false;
};

// Returning fewer bytes than were handed over makes libcurl abort the transfer.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  auto& body = transfer.response.body;
  const std::size_t bytes = size * count;
  // Comparing with the room that is left avoids a sum that could wrap. With 100 bytes allowed and
  // 90 held, a chunk of 10 is taken and one of 11 is refused.
  if (bytes > transfer.allowed - body.size()) {
    transfer.too_large = true;
    return 0;
  }
  body.insert(body.end(), reinterpret_cast<const std::uint8_t*>(data),
              reinterpret_cast<const std::uint8_t*>(data) + bytes);
  return bytes;
}

// Reads the reason phrase from the status line and reserves the body's room from Content-Length,
// so that a large package never needs a second, larger buffer while it arrives. A response that
// announces more than the limit is aborted before its body.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  auto& response = transfer.response;
  // libcurl hands over header lines without a terminating zero, so the length has to come from the
  // arguments.
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // "HTTP/1.1 404 Not Found": a new response (after a redirect, too) starts afresh.
    response.reason.clear();
    response.body.clear();
    // Without this reset, the short Content-Length of a redirect would cap the response that
    // follows it.
    transfer.allowed = transfer.max_body_bytes;
    const auto first = line.find(' ');
    // The phrase starts after the second space. A line such as "HTTP/2 200" has none, and get
    // fills in the canonical reason instead.
    const auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second != std::string_view::npos)
      response.reason = std::string(line.substr(second + 1));
  } else if (line.size() > 15) {
    // "content-length:" is 15 characters long. Header names ignore case, so the copy is
    // lower-cased before the comparison.
    std::string name(line.substr(0, 15));
    for (auto& c : name)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "content-length:") {
      auto value = line.substr(15);
      while (!value.empty() && value.front() == ' ')
        value.remove_prefix(1);
      std::uint64_t length = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
      // A value that is not entirely a number, or does not fit 64 bits, is ignored and the
      // request's own limit stays in force.
      if (error == std::errc() && end == value.data() + value.size()) {
        if (length > transfer.max_body_bytes) {
          transfer.too_large = true;
          return 0;
        }
        // From here on, a body longer than announced is stopped as well.
        transfer.allowed = length;
        response.body.reserve(static_cast<std::size_t>(length));
      }
    }
  }
  return size * count;
}

// A file that cannot be opened gives an empty string, not an error.
std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class CurlClient final : public HttpClient {
 public:
  CurlClient(TlsSettings tls, TransferLimits limits) : tls_(std::move(tls)), limits_(limits) {}

  // libcurl keeps pointers to the transfer, the header list, the CA text and the error buffer, so
  // these locals have to stay in place until curl_easy_perform returns.
  HttpResult get(const HttpRequest& request) override {
    CurlPtr curl(curl_easy_init());
    if (!curl)
      return TransportError{"the HTTP client cannot start"};
    Transfer transfer(request.max_body_bytes);
    SlistPtr headers;
    for (const auto& [name, value] : request.headers) {
      // The user agent has its own libcurl option. The comparison is exact, so another spelling of
      // the name is sent as an ordinary header.
      if (name == "User-Agent") {
        curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, value.c_str());
        continue;
      }
      const std::string line = name + ": " + value;
      // The append returns the head of the same list. Releasing it first keeps reset from freeing
      // nodes that the returned pointer still leads to.
      headers.reset(curl_slist_append(headers.release(), line.c_str()));
    }
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    // Keeps libcurl from using signals, which are unsuitable for a program with several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    // The same list governs redirects, so an https request cannot be led to http unless insecure
    // transport is allowed.
    const char* protocols = tls_.allow_insecure_transport ? "http,https" : "https";
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, tls_.accept_invalid_certs ? 0L : 1L);
    // 2 demands that the certificate matches the host name; 0 turns that test off.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, tls_.accept_invalid_hostnames ? 0L : 2L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits_.connect_timeout.count()));
    // No limit is set on the total time. A transfer is given up when it stays below this speed for
    // stall_time, so a slow but steady download can finish.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, limits_.stall_bytes_per_second);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits_.stall_time.count()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);

    // Declared outside the block below because CURL_BLOB_NOCOPY makes libcurl read this very
    // buffer during the transfer.
    std::string trusted;
    curl_blob ca{};
    if (!tls_.extra_ca_pem.empty()) {
      // The system's store stays trusted; the extra CA is added to it.
      char* system_bundle = nullptr;
      // The blob takes the place of the default CA file, so that file's text is put in first. If
      // libcurl knows no such path, the blob holds the extra CA alone. The newline keeps the two
      // PEM texts apart when the bundle does not end with one.
      curl_easy_getinfo(c, CURLINFO_CAINFO, &system_bundle);
      trusted = system_bundle ? read_file(system_bundle) : std::string();
      trusted += "\n" + tls_.extra_ca_pem;
      ca.data = trusted.data();
      ca.len = trusted.size();
      ca.flags = CURL_BLOB_NOCOPY;
      curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &ca);
    }

    std::string error(CURL_ERROR_SIZE, '\0');
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error.data());
    const CURLcode code = curl_easy_perform(c);
    // Tested before the code, because an abort by a callback also makes curl_easy_perform fail.
    if (transfer.too_large) {
      return TransportError{"error sending request for url (" + request.url +
                            "): the response is larger than " +
                            std::to_string(request.max_body_bytes) + " bytes"};
    }
    if (code != CURLE_OK) {
      // Cuts the buffer at libcurl's terminating zero. If nothing was written, the text becomes
      // empty and the general message for the code is used.
      error.resize(error.find('\0'));
      return TransportError{"error sending request for url (" + request.url +
                            "): " + (error.empty() ? curl_easy_strerror(code) : error)};
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    transfer.response.status = status;
    if (transfer.response.reason.empty())
      transfer.response.reason = canonical_reason(status);
    return std::move(transfer.response);
  }

 private:
  TlsSettings tls_;
  TransferLimits limits_;
};

}  // namespace

std::unique_ptr<HttpClient> make_curl_client(TlsSettings tls, TransferLimits limits) {
  // A static local is initialised once, even when threads race, so the global set-up runs before
  // the first client exists.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)ready;
  return std::make_unique<CurlClient>(std::move(tls), limits);
}

std::unique_ptr<HttpClient> make_http_client(TlsSettings tls, TransferLimits limits) {
  return make_curl_client(std::move(tls), limits);
}

}  // namespace kestrane::updater
