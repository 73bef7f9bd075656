#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

#include "shell/gtk/gobject_ptr.h"

namespace kestrane::shell::gtk {

// A web context whose stored data (local storage, cookies, HSTS) lives in
// <data dir of app_id>/webkit and whose caches live in <cache dir of app_id>/webkit, so every
// file the app leaves in a home folder sits under its own identifier. Without a home folder
// nothing is written at all.
GObjectPtr<WebKitWebContext> new_web_context(std::string_view app_id);

}  // namespace kestrane::shell::gtk
