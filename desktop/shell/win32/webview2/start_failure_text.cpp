/*
 * Composes the text from a prefix and the error. The download address is added when the error's
 * text equals kRuntimeMissing, so callers must pass that text unchanged.
 */
#include "shell/win32/webview2/start_failure_text.h"

#include "shell/start_error.h"
#include "shell/win32/webview2/runtime_missing.h"

namespace kestrane::shell::win32::webview2 {

std::string start_failure_box_text(std::string_view error) {
  std::string text = kStartFailurePrefix + std::string(error);
  if (error == kRuntimeMissing) {
    text += "\n\nGet the WebView2 Runtime from Microsoft's download page:\n";
    text += kRuntimeDownloadPage;
  }
  return text;
}

}  // namespace kestrane::shell::win32::webview2
