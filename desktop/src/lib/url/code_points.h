// Character classes the URL and host parsers switch on; they are all ASCII.
#pragma once

namespace kestrane::url::detail {

// Plain range checks do not depend on the C locale and accept negative char values, which
// std::isdigit does not.
constexpr bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
constexpr bool is_ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_ascii_alphanumeric(char c) {
  return is_ascii_alpha(c) || is_ascii_digit(c);
}
constexpr bool is_ascii_hex_digit(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr char to_ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
// The caller must have checked is_ascii_hex_digit first, as other characters are not rejected
// here. 'F' is lowered to 'f' and gives 5 + 10 = 15.
constexpr int hex_value(char c) {
  if (is_ascii_digit(c)) {
    return c - '0';
  }
  return to_ascii_lower(c) - 'a' + 10;
}

// The lower bound matters where char is signed: bytes from 0x80 up are negative there and would
// otherwise count as controls.
constexpr bool is_c0_control(char c) {
  return c >= '\0' && c <= '\x1f';
}
constexpr bool is_c0_control_or_space(char c) {
  return is_c0_control(c) || c == ' ';
}
constexpr bool is_tab_or_newline(char c) {
  return c == '\t' || c == '\n' || c == '\r';
}

constexpr bool is_forbidden_host_code_point(char c) {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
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

// Adds '%' because domains are checked after percent-decoding; opaque hosts use the smaller set
// and may keep their escapes.
constexpr bool is_forbidden_domain_code_point(char c) {
  return is_forbidden_host_code_point(c) || is_c0_control(c) || c == '%' || c == '\x7f';
}

}  // namespace kestrane::url::detail
