/*
 * Translates between raw bytes and "%XX" escapes, one byte at a time and without checking that the
 * text is UTF-8. The userinfo set contains the whole control set, so its test asks that one first.
 * '%' is in neither set, so an escape already present, such as "%20", passes through
 * percent_encode unchanged.
 */
#include "src/lib/url/percent_encoding.h"

#include "src/lib/url/code_points.h"

namespace kestrane::url::detail {
namespace {

bool in_c0_control_set(unsigned char byte) {
  // Bytes above 0x7e are DEL and the parts of multi-byte UTF-8 sequences.
  return byte < 0x20 || byte > 0x7e;
}

bool in_userinfo_set(unsigned char byte) {
  if (in_c0_control_set(byte)) {
    return true;
  }
  switch (byte) {
    case ' ':
    case '"':
    case '#':
    case '<':
    case '>':
    case '?':
    case '`':
    case '{':
    case '}':
    case '/':
    case ':':
    case ';':
    case '=':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string percent_encode(std::string_view utf8, EncodeSet set) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(utf8.size());
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    const bool encode =
        set == EncodeSet::userinfo ? in_userinfo_set(byte) : in_c0_control_set(byte);
    if (encode) {
      out += '%';
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0x0f];
    } else {
      out += c;
    }
  }
  return out;
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() && is_ascii_hex_digit(input[i + 1]) &&
        is_ascii_hex_digit(input[i + 2])) {
      out += static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
      // The decoded byte is not scanned again, so "%2541" becomes "%41" and not "A".
      i += 2;
    } else {
      out += input[i];
    }
  }
  return out;
}

}  // namespace kestrane::url::detail
