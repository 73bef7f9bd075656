#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "shell/window_shell.h"

namespace kestrane::shell::gtk {

// What a failed load of a web view's own frame means to the application; nothing for loads that
// were stopped, replaced or refused by a policy decision. `tls_flags` are the certificate's
// problems when the engine reported them for this load.
std::optional<LoadFailure> describe_load_failure(const char* uri, const GError* error,
                                                 GTlsCertificateFlags tls_flags);

}  // namespace kestrane::shell::gtk
