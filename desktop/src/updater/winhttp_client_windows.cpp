/*
 * Fetches one URL per call over WinHTTP, synchronously, and gives back status, reason and body, or
 * a transport error in plain words. A get runs transfer, which splits the URL, opens session,
 * connection and request handles, sends, and looks at where the redirects ended before any of the
 * body is read. An https response may then go through check_chain, and read_body collects the data
 * under a size cap and a minimum rate. Calls share only the TLS settings and limits: the handles
 * live for one transfer and close in the reverse order of opening.
 */
#include <windows.h>
#include <winsock2.h>

#include <wincrypt.h>
#include <winhttp.h>

#include <chrono>
#include <cstdint>
#include <cwctype>
#include <memory>
#include <optional>
#include <utility>

#include "shell/utf16.h"
#include "src/updater/http.h"

namespace kestrane::updater {
namespace {

using shell::to_utf16;
using shell::to_utf8;

struct InternetCloser {
  void operator()(void* handle) const { ::WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, InternetCloser>;

struct CertificateCloser {
  void operator()(const CERT_CONTEXT* certificate) const {
    ::CertFreeCertificateContext(certificate);
  }
};
struct StoreCloser {
  void operator()(void* store) const { ::CertCloseStore(store, 0); }
};
struct ChainCloser {
  void operator()(const CERT_CHAIN_CONTEXT* chain) const { ::CertFreeCertificateChain(chain); }
};
using Certificate = std::unique_ptr<const CERT_CONTEXT, CertificateCloser>;
using Store = std::unique_ptr<void, StoreCloser>;
using Chain = std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainCloser>;

constexpr DWORD kMaxRedirects = 10;

// What WinHTTP's error codes mean, in the words of the rest of the update client.
std::string error_text(DWORD code) {
  // Several certificate failures share one text, and a code without a case keeps its number, so 5
  // becomes "WinHTTP error 5".
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:
      return "operation timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "could not resolve host";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "could not connect to server";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "connection reset";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      return "the secure connection could not be set up";
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
      return "the server's certificate is for another name";
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
      return "the server's certificate has expired or is not valid yet";
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
      return "the server's certificate is not trusted";
    case ERROR_WINHTTP_REDIRECT_FAILED:
      return "too many redirects";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
    case ERROR_WINHTTP_INVALID_URL:
      return "invalid URL";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "invalid server response";
    default:
      return "WinHTTP error " + std::to_string(code);
  }
}

// Reads the thread's last error, so it has to run straight after the call that failed; another API
// call in between, closing a handle included, could overwrite the code.
std::string last_error() {
  return error_text(::GetLastError());
}

// The parts of an absolute http or https URL.
struct Target {
  bool secure = false;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path_and_query;
};

std::optional<Target> crack(const std::wstring& url) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  // A length of -1 with a null pointer asks WinHttpCrackUrl for a pointer into `url` and the
  // part's real length. Nothing is copied or null-terminated, so the assigns below have to pass
  // both and have to run while `url` is alive.
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts))
    return std::nullopt;
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
    return std::nullopt;
  Target target;
  target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  target.port = parts.nPort;
  target.path_and_query.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  // The extra info begins with its own "?", so plain joining is enough: "/a" and "?b=1" give
  // "/a?b=1".
  target.path_and_query.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.path_and_query.empty())
    target.path_and_query = L"/";
  return target;
}

bool is_plain_http(std::wstring_view location) {
  constexpr std::wstring_view kScheme = L"http:";
  if (location.size() < kScheme.size())
    return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (std::towlower(location[i]) != kScheme[i])
      return false;
  }
  return true;
}

// The first call is meant to fail with ERROR_INSUFFICIENT_BUFFER and tell the size in bytes; the
// second fills the buffer. A missing header gives an empty string.
std::wstring query_text(HINTERNET request, DWORD what) {
  DWORD size = 0;
  ::WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0)
    return {};
  // The first size counts the terminating null, the second does not. For "200" that is 8 bytes, so
  // 4 characters are allocated, then 6 bytes, so the text is cut to 3.
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (!::WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
    return {};
  text.resize(size / sizeof(wchar_t));
  return text;
}

// A header's decimal value (the status code, Content-Length), read from its text.
std::optional<std::uint64_t> query_number(HINTERNET request, DWORD what) {
  const std::wstring text = query_text(request, what);
  if (text.empty())
    return std::nullopt;
  std::uint64_t value = 0;
  for (const wchar_t c : text) {
    // The bound leaves room for one more digit: up to (UINT64_MAX - 9) / 10, value * 10 + 9 cannot
    // wrap. "200" goes 0, 2, 20, 200; a sign, a space or a list such as "5, 5" gives nullopt
    // instead of a partial number.
    if (c < L'0' || c > L'9' || value > (UINT64_MAX - 9) / 10)
      return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - L'0');
  }
  return value;
}

// The extra CA cannot be added to WinHTTP's own check, which then lets unknown roots through
// (the other checks stay on); this check of the server's chain, which must end at a root the
// system trusts or at the extra CA, runs before a byte of the body is read.
std::optional<std::string> check_chain(HINTERNET request, const std::string& extra_ca_pem,
                                       const std::wstring& host, bool check_host) {
  const CERT_CONTEXT* raw_server = nullptr;
  DWORD size = sizeof(raw_server);
  if (!::WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &raw_server, &size))
    return "the server's certificate cannot be read";
  // WinHTTP hands out a reference to the certificate context that the caller must free; `server`
  // takes it over at once, so every return below releases it.
  const Certificate server(raw_server);

  const Store extra(::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
  if (!extra)
    return "the extra CA cannot be loaded";
  // Every certificate of the PEM text goes into the store.
  std::string_view pem = extra_ca_pem;
  constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  for (std::size_t begin = pem.find(kBegin); begin != std::string_view::npos;
       begin = pem.find(kBegin, begin + 1)) {
    const std::size_t end = pem.find(kEnd, begin);
    if (end == std::string_view::npos)
      break;
    const std::string block(pem.substr(begin, end + kEnd.size() - begin));
    DWORD der_size = 0;
    if (!::CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                                CRYPT_STRING_BASE64HEADER, nullptr, &der_size, nullptr, nullptr))
      return "the extra CA cannot be loaded";
    std::string der(der_size, '\0');
    if (!::CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                                CRYPT_STRING_BASE64HEADER, reinterpret_cast<BYTE*>(der.data()),
                                &der_size, nullptr, nullptr) ||
        !::CertAddEncodedCertificateToStore(extra.get(), X509_ASN_ENCODING,
                                            reinterpret_cast<const BYTE*>(der.data()), der_size,
                                            CERT_STORE_ADD_ALWAYS, nullptr))
      return "the extra CA cannot be loaded";
  }

  // The chain is built by the system's engine with the extra CA at hand: it ends either at a
  // root the system trusts, or at the extra CA itself, which the system calls untrusted.
  CERT_CHAIN_PARA chain_parameters{};
  chain_parameters.cbSize = sizeof(chain_parameters);
  const CERT_CHAIN_CONTEXT* raw_chain = nullptr;
  // The collection joins the extra CA with the certificates that came with the server's own, so
  // that intermediates the server sent can be used to build the chain. It is declared after
  // `extra`, so it is closed first.
  const Store candidates(::CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr));
  if (!candidates || !::CertAddStoreToCollection(candidates.get(), extra.get(), 0, 0) ||
      (server->hCertStore &&
       !::CertAddStoreToCollection(candidates.get(), server->hCertStore, 0, 0)))
    return "the extra CA cannot be loaded";
  if (!::CertGetCertificateChain(nullptr, server.get(), nullptr, candidates.get(),
                                 &chain_parameters, 0, nullptr, &raw_chain))
    return "the server's certificate cannot be checked";
  const Chain chain(raw_chain);
  if (chain->cChain == 0 || chain->rgpChain[0]->cElement == 0)
    return "the server's certificate is not trusted";
  const CERT_SIMPLE_CHAIN& simple = *chain->rgpChain[0];
  // Elements run from the server's certificate at index 0 towards the root, so of three the one at
  // index 2 is taken. In a chain that could not be completed it is merely the last one found.
  const CERT_CONTEXT* root = simple.rgpElement[simple.cElement - 1]->pCertContext;
  // CertGetCertificateChain reports success once it has built something; what is wrong with the
  // certificates is in these bits, and zero means that nothing was found.
  const DWORD errors = chain->TrustStatus.dwErrorStatus;
  bool ends_at_extra_ca = false;
  // Each enumeration call frees the context passed to it, so a full walk leaves nothing to
  // release, while leaving the loop early needs a free by hand.
  for (const CERT_CONTEXT* ca = ::CertEnumCertificatesInStore(extra.get(), nullptr); ca;
       ca = ::CertEnumCertificatesInStore(extra.get(), ca)) {
    if (::CertCompareCertificate(X509_ASN_ENCODING, ca->pCertInfo, root->pCertInfo)) {
      ends_at_extra_ca = true;
      ::CertFreeCertificateContext(ca);
      break;
    }
  }
  // Anything wrong but the root's being the extra CA (a bad signature, an expired or revoked
  // certificate, a broken chain) fails.
  if ((errors & ~static_cast<DWORD>(ends_at_extra_ca ? CERT_TRUST_IS_UNTRUSTED_ROOT : 0)) != 0)
    return "the server's certificate is not trusted";

  // The policy reads this block through pvExtraPolicyPara, so it and `server_name` must live until
  // the call below is over.
  HTTPSPolicyCallbackData ssl{};
  ssl.cbStruct = sizeof(ssl);
  ssl.dwAuthType = AUTHTYPE_SERVER;
  // The chain's trust is settled above; the policy checks the name and the certificate's use.
  ssl.fdwChecks = SECURITY_FLAG_IGNORE_UNKNOWN_CA |
                  (check_host ? 0 : static_cast<DWORD>(SECURITY_FLAG_IGNORE_CERT_CN_INVALID));
  std::wstring server_name = host;
  ssl.pwszServerName = server_name.data();
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof(policy);
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof(status);
  // The return value only tells whether the policy could be evaluated; the verdict itself is in
  // status.dwError, so both have to be good.
  if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status) ||
      status.dwError != 0)
    return "the server's certificate is not trusted";
  return std::nullopt;
}

class WinHttpClient final : public HttpClient {
 public:
  WinHttpClient(TlsSettings tls, TransferLimits limits) : tls_(std::move(tls)), limits_(limits) {}

  HttpResult get(const HttpRequest& request) override {
    // transfer returns bare causes; the URL is added here alone, so a time-out reads "error
    // sending request for url (URL): operation timed out".
    auto result = transfer(request);
    if (!result) {
      return std::unexpected(TransportError{"error sending request for url (" + request.url +
                                            "): " + result.error().text});
    }
    return result;
  }

 private:
  HttpResult transfer(const HttpRequest& request) {
    const std::wstring url = to_utf16(request.url);
    const auto target = crack(url);
    if (!target)
      return std::unexpected(TransportError{"invalid URL"});
    if (!target->secure && !tls_.allow_insecure_transport)
      return std::unexpected(TransportError{"plain http is not allowed"});

    std::wstring agent = L"kestrane-desktop";
    std::wstring headers;
    // WinHTTP takes the agent when the session opens, so that header, matched by its exact
    // spelling, is kept out of the list. The others become "Name: value" lines, each ended by CRLF
    // to keep them apart.
    for (const auto& [name, value] : request.headers) {
      if (name == "User-Agent")
        agent = to_utf16(value);
      else
        headers += to_utf16(name + ": " + value + "\r\n");
    }

    const Internet session(::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                         WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session)
      return std::unexpected(TransportError{"the HTTP client cannot start"});
    // The connect time-out; a read that waits the stall time for its first byte gives up too.
    const auto connect_ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(limits_.connect_timeout).count());
    // The receive time-out is what catches a silent server, because read_body measures its rate
    // only when data arrives. The connect time-out covers name resolution as well.
    const auto stall_ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(limits_.stall_time).count());
    ::WinHttpSetTimeouts(session.get(), connect_ms, connect_ms, stall_ms, stall_ms);

    const Internet connection(
        ::WinHttpConnect(session.get(), target->host.c_str(), target->port, 0));
    if (!connection)
      return std::unexpected(TransportError{last_error()});
    const Internet handle(::WinHttpOpenRequest(
        connection.get(), L"GET", target->path_and_query.c_str(), nullptr, WINHTTP_NO_REFERER,
        WINHTTP_DEFAULT_ACCEPT_TYPES, target->secure ? WINHTTP_FLAG_SECURE : 0));
    if (!handle)
      return std::unexpected(TransportError{last_error()});
    HINTERNET r = handle.get();

    // Without allow_insecure_transport WinHTTP still follows https to https but stops at a step
    // down to http, and that 3xx response comes back to the status check below.
    DWORD redirect_policy = tls_.allow_insecure_transport
                                ? WINHTTP_OPTION_REDIRECT_POLICY_ALWAYS
                                : WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
    ::WinHttpSetOption(r, WINHTTP_OPTION_REDIRECT_POLICY, &redirect_policy,
                       sizeof(redirect_policy));
    DWORD max_redirects = kMaxRedirects;
    ::WinHttpSetOption(r, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &max_redirects,
                       sizeof(max_redirects));
    // Three cases: without an extra CA WinHTTP's own check decides; with one, unknown roots pass
    // WinHTTP and check_chain runs after the response; with accept_invalid_certs the extra CA is
    // not used at all.
    const bool own_chain_check = !tls_.extra_ca_pem.empty() && !tls_.accept_invalid_certs;
    DWORD security = 0;
    if (tls_.accept_invalid_certs || own_chain_check)
      security |= SECURITY_FLAG_IGNORE_UNKNOWN_CA;
    if (tls_.accept_invalid_certs)
      security |= SECURITY_FLAG_IGNORE_CERT_DATE_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
    if (tls_.accept_invalid_hostnames)
      security |= SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
    if (security != 0 && target->secure)
      ::WinHttpSetOption(r, WINHTTP_OPTION_SECURITY_FLAGS, &security, sizeof(security));

    if (!::WinHttpSendRequest(r, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                              static_cast<DWORD>(headers.size()), WINHTTP_NO_REQUEST_DATA, 0, 0,
                              0) ||
        !::WinHttpReceiveResponse(r, nullptr))
      return std::unexpected(TransportError{last_error()});

    // Where the redirects ended: an insecure place is refused as curl refuses it.
    const std::wstring final_url = final_address(r);
    // An empty final address falls back to the requested URL. The host of `landed`, not of
    // `target`, goes to check_chain, because after a redirect the certificate is that of the last
    // server.
    const auto landed = crack(final_url.empty() ? url : final_url);
    if (!landed || (!landed->secure && !tls_.allow_insecure_transport))
      return std::unexpected(TransportError{"redirect to plain http is not allowed"});
    if (landed->secure && own_chain_check) {
      if (auto failure =
              check_chain(r, tls_.extra_ca_pem, landed->host, !tls_.accept_invalid_hostnames))
        return std::unexpected(TransportError{*failure});
    }

    HttpResponse response;
    response.status = static_cast<long>(query_number(r, WINHTTP_QUERY_STATUS_CODE).value_or(0));
    // WinHTTP hands back, unfollowed, a redirect from https to http.
    if (response.status >= 300 && response.status < 400 && !tls_.allow_insecure_transport &&
        is_plain_http(query_text(r, WINHTTP_QUERY_LOCATION)))
      return std::unexpected(TransportError{"redirect to plain http is not allowed"});
    response.reason = to_utf8(query_text(r, WINHTTP_QUERY_STATUS_TEXT));
    if (response.reason.empty())
      response.reason = canonical_reason(response.status);

    // The cap is the caller's maximum, tightened by Content-Length. With a maximum of 100, a
    // length of 40 allows 40, no length allows 100, and 120 is refused before anything is read or
    // reserved.
    std::uint64_t allowed = request.max_body_bytes;
    if (const auto length = query_number(r, WINHTTP_QUERY_CONTENT_LENGTH)) {
      if (*length > request.max_body_bytes)
        return too_large(request);
      allowed = *length;
      response.body.reserve(static_cast<std::size_t>(*length));
    }
    return read_body(r, request, allowed, std::move(response));
  }

  static std::wstring final_address(HINTERNET request) {
    DWORD size = 0;
    ::WinHttpQueryOption(request, WINHTTP_OPTION_URL, nullptr, &size);
    if (size == 0)
      return {};
    std::wstring url(size / sizeof(wchar_t), L'\0');
    if (!::WinHttpQueryOption(request, WINHTTP_OPTION_URL, url.data(), &size))
      return {};
    url.resize(size / sizeof(wchar_t));
    // A size that counts the terminator would leave a null character in the string, so trailing
    // ones are dropped.
    while (!url.empty() && url.back() == L'\0')
      url.pop_back();
    return url;
  }

  // In curl's words, which the rest of the update client already reports.
  std::unexpected<TransportError> too_slow() const {
    return std::unexpected(TransportError{"Operation too slow. Less than " +
                                          std::to_string(limits_.stall_bytes_per_second) +
                                          " bytes/sec transferred the last " +
                                          std::to_string(limits_.stall_time.count()) + " seconds"});
  }

  static std::unexpected<TransportError> too_large(const HttpRequest& request) {
    return std::unexpected(TransportError{"the response is larger than " +
                                          std::to_string(request.max_body_bytes) + " bytes"});
  }

  // Reads the body, no more than `allowed` bytes; a transfer that moves fewer than the stall rate
  // over a whole stall time is given up, as curl's low-speed limit does.
  HttpResult read_body(HINTERNET r, const HttpRequest& request, std::uint64_t allowed,
                       HttpResponse response) {
    using Clock = std::chrono::steady_clock;
    // Bytes that one full window must bring: 10 bytes per second over 30 seconds would be 300.
    const auto window_bytes = static_cast<std::uint64_t>(limits_.stall_bytes_per_second) *
                              static_cast<std::uint64_t>(limits_.stall_time.count());
    auto window_start = Clock::now();
    std::uint64_t window_received = 0;
    std::uint8_t buffer[64 * 1024];
    for (;;) {
      DWORD n = 0;
      if (!::WinHttpReadData(r, buffer, sizeof(buffer), &n)) {
        // Wine reports the socket's own time-out.
        if (const DWORD code = ::GetLastError();
            code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT)
          return too_slow();
        return std::unexpected(TransportError{last_error()});
      }
      // Zero bytes mark the end of the body. This test comes before the rate test, so a small
      // response that ends within its first window is not judged by its speed.
      if (n == 0)
        return response;
      // The subtraction cannot wrap, because nothing is inserted without passing this test and the
      // body so stays at or below `allowed`. With 100 allowed and 90 held, 10 more pass and 11 are
      // refused.
      if (n > allowed - response.body.size())
        return too_large(request);
      response.body.insert(response.body.end(), buffer, buffer + n);
      window_received += n;
      const auto now = Clock::now();
      // The windows follow one another and do not slide. With 300 bytes wanted, 299 at the end of
      // a window give up the transfer, while 300 start a new window with a zero count.
      if (now - window_start >= limits_.stall_time) {
        if (window_received < window_bytes)
          return too_slow();
        window_start = now;
        window_received = 0;
      }
    }
  }

  TlsSettings tls_;
  TransferLimits limits_;
};

}  // namespace

std::unique_ptr<HttpClient> make_http_client(TlsSettings tls, TransferLimits limits) {
  return std::make_unique<WinHttpClient>(std::move(tls), limits);
}

}  // namespace kestrane::updater
