/*
 * Reads a page's background colour out of a script result and supplies the colour used until one
 * is known. The parser walks a string_view forward: read_channel and skip each consume what they
 * accept, so the order of the calls is the grammar.
 */
#include "shell/win32/webview2/page_colour.h"

#include <charconv>
#include <string>

#include <nlohmann/json.hpp>

namespace kestrane::shell::win32::webview2 {
namespace {

// Reads a whole number from 0 to 255 and what follows it, skipping spaces before it.
bool read_channel(std::string_view& text, std::uint8_t& out) {
  while (!text.empty() && text.front() == ' ')
    text.remove_prefix(1);
  unsigned value = 0;
  // from_chars takes no minus sign for an unsigned type and reports overflow, so "-1" and a number
  // too large for unsigned both fail here, while 256 fails on the range test.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || value > 255)
    return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  out = static_cast<std::uint8_t>(value);
  return true;
}

// Consumes the character c after optional spaces; on a mismatch the spaces are already gone, which
// is harmless as the caller gives up.
bool skip(std::string_view& text, char c) {
  while (!text.empty() && text.front() == ' ')
    text.remove_prefix(1);
  if (text.empty() || text.front() != c)
    return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

std::optional<Colour> opaque_page_colour(std::string_view script_result) {
  // With exceptions off, malformed JSON yields a discarded value, which is not a string and so
  // ends at the next test.
  const auto parsed = nlohmann::json::parse(script_result, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_string())
    return std::nullopt;
  const std::string css = parsed.get<std::string>();
  std::string_view text = css;
  Colour colour;
  // A computed colour with an alpha part ("rgba(") is not fully opaque.
  if (!text.starts_with("rgb("))
    return std::nullopt;
  text.remove_prefix(4);
  if (!read_channel(text, colour.red) || !skip(text, ',') || !read_channel(text, colour.green) ||
      !skip(text, ',') || !read_channel(text, colour.blue) || !skip(text, ')')) {
    return std::nullopt;
  }
  // "rgb(30, 30, 30)" leaves nothing over and gives {30, 30, 30, 255}; any text after the bracket
  // rejects the whole.
  return text.empty() ? std::optional(colour) : std::nullopt;
}

Colour neutral_background(bool dark) {
  return dark ? Colour{30, 30, 30, 255} : Colour{255, 255, 255, 255};
}

}  // namespace kestrane::shell::win32::webview2
