/*
 * Turns the engine's error status and the HTTP status of a failed navigation into one LoadFailure.
 * Known network and certificate errors are decided first and return at once; what remains is an
 * HTTP error if the server answered with one, and otherwise a general failure that carries the
 * engine's number.
 */
#include "shell/win32/webview2/load_report.h"

namespace kestrane::shell::win32::webview2 {

std::optional<LoadFailure> load_failure(const std::string& url,
                                        COREWEBVIEW2_WEB_ERROR_STATUS status, int http_status) {
  using Kind = LoadFailure::Kind;
  LoadFailure failure{.url = url, .kind = Kind::other, .http_status = 0, .code = {}};
  switch (status) {
    // An empty result tells the caller to report nothing.
    case COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED:
      return std::nullopt;
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
      failure.kind = Kind::refused;
      failure.code = "connection-refused";
      return failure;
    case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
      failure.kind = Kind::no_host;
      failure.code = "name-not-resolved";
      return failure;
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
      failure.kind = Kind::no_host;
      failure.code = "server-unreachable";
      return failure;
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
      failure.kind = Kind::timed_out;
      failure.code = "timed-out";
      return failure;
    // These share one kind, and the status number in the code keeps them apart.
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
      failure.kind = Kind::tls;
      failure.code = "certificate-" + std::to_string(static_cast<int>(status));
      return failure;
    default:
      break;
  }
  // An error answer of the server: the engine tells no network error for it.
  if (http_status >= 400) {
    // An answer of 503 gives http_status 503 and the code "http-503"; the other kinds leave
    // http_status at 0.
    failure.kind = Kind::http_status;
    failure.http_status = static_cast<unsigned>(http_status);
    failure.code = "http-" + std::to_string(http_status);
    return failure;
  }
  // The kind is still Kind::other from the initialiser, so the number is the clue to what
  // happened.
  failure.code = "webview2-error-" + std::to_string(static_cast<int>(status));
  return failure;
}

}  // namespace kestrane::shell::win32::webview2
