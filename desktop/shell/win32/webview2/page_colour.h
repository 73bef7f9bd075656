#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrane::shell::win32::webview2 {

struct Colour {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
  friend bool operator==(const Colour&, const Colour&) = default;
};

// The script that tells a page's background colour: the root element's, or the body's when the
// root has none. Its result is a JSON string such as "rgb(30, 30, 30)".
inline constexpr const wchar_t* kPageColourScript =
    L"(() => { const c = (e) => e ? getComputedStyle(e).backgroundColor : '';"
    L" const root = c(document.documentElement);"
    L" return root && root !== 'rgba(0, 0, 0, 0)' ? root : c(document.body); })()";

// The colour in the script's result (a JSON string of the computed rgb() or rgba() form);
// nothing for anything else or a colour that is not fully opaque.
std::optional<Colour> opaque_page_colour(std::string_view script_result);

// What a window shows before its page tells its colour: the engine's canvas, dark when the
// system's applications are dark.
Colour neutral_background(bool dark);

}  // namespace kestrane::shell::win32::webview2
