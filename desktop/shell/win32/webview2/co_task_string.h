#pragma once

#include <string>
#include <string_view>

#include <objbase.h>
#include <windows.h>

namespace kestrane::shell::win32::webview2 {

// A text the web view allocated for the caller, who frees it.
class CoTaskString {
 public:
  CoTaskString() = default;
  CoTaskString(const CoTaskString&) = delete;
  CoTaskString& operator=(const CoTaskString&) = delete;
  ~CoTaskString() { CoTaskMemFree(text_); }

  // Where the web view writes the text.
  LPWSTR* out() {
    CoTaskMemFree(text_);
    text_ = nullptr;
    return &text_;
  }
  // The text as UTF-8; empty when none was given.
  std::string utf8() const;

 private:
  LPWSTR text_ = nullptr;
};

}  // namespace kestrane::shell::win32::webview2
