/*
 * Turns arbitrary bytes into text that shows control characters instead of acting on them. The
 * loop takes one character at a time off the front of its view, so it ends once the view is empty.
 * Printable ASCII other than the backslash is copied as it is, and from 0x80 up utf8_length
 * decides between copying a whole sequence and escaping.
 */
#include "src/lib/printable.h"

#include <array>
#include <cstdint>

namespace kestrane {
namespace {

void append_escaped(std::string& out, unsigned char byte) {
  constexpr std::array<char, 16> kHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                         '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xf];
}

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0.
std::size_t utf8_length(std::string_view text) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = at(0);
  std::size_t length = 0;
  std::uint32_t low = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    low = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    low = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    low = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length)
    return 0;
  // Keeps the lead byte's payload bits: five, four or three for lengths 2, 3 and 4. For e2 82 ac
  // the code grows from 0x2 to 0x82 to 0x20ac.
  std::uint32_t code = lead & (0x3f >> (length - 1));
  for (std::size_t i = 1; i < length; ++i) {
    if ((at(i) & 0xc0) != 0x80)
      return 0;
    code = (code << 6) | (at(i) & 0x3f);
  }
  const bool surrogate = code >= 0xd800 && code <= 0xdfff;
  // An overlong form decodes below `low`: e0 80 80 gives 0, under 0x800.
  if (code < low || code > 0x10ffff || surrogate)
    return 0;
  return length;
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text.front());
    // Doubled so that a backslash already in the text cannot pass for the start of an escape.
    if (byte == '\\') {
      out += "\\\\";
      text.remove_prefix(1);
    } else if (byte < 0x20 || byte == 0x7f) {
      append_escaped(out, byte);
      text.remove_prefix(1);
    } else if (byte < 0x80) {
      out += static_cast<char>(byte);
      text.remove_prefix(1);
    } else if (const std::size_t length = utf8_length(text); length == 0) {
      // Only one byte is used up, so the next is judged afresh: e2 41 gives \xe2 and then A.
      append_escaped(out, byte);
      text.remove_prefix(1);
    } else if (length == 2 && byte == 0xc2 && static_cast<unsigned char>(text[1]) < 0xa0) {
      // U+0080 to U+009F, the C1 controls, among them the one-byte CSI.
      append_escaped(out, byte);
      append_escaped(out, static_cast<unsigned char>(text[1]));
      text.remove_prefix(2);
    } else {
      out.append(text.substr(0, length));
      text.remove_prefix(length);
    }
  }
  return out;
}

}  // namespace kestrane
