#pragma once

#include <memory>

#include "src/updater/http.h"

namespace kestrane::updater {

// HTTP over libcurl: TLS certificates and host names verified against the system's store (plus
// an extra CA when one is configured), redirects followed on secure transport only.
std::unique_ptr<HttpClient> make_curl_client(TlsSettings tls, TransferLimits limits);

}  // namespace kestrane::updater
