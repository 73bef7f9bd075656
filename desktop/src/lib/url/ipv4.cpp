/*
 * Decides whether a host's last label makes it an IPv4 address, and converts between the dotted
 * text and a 32-bit value. ends_in_a_number and parse_ipv4 share the splitting and number parsing,
 * so they agree on trailing dots and radix prefixes. The host parser asks the first, then treats a
 * failure of the second as an invalid host.
 */
#include "src/lib/url/ipv4.h"

#include <vector>

#include "src/lib/url/code_points.h"

namespace kestrane::url::detail {
namespace {

// Every part above this fails anyway, so larger values are clamped to it rather than overflow.
constexpr std::uint64_t kClampedValue = std::uint64_t{1} << 32;

// Keeps empty parts and returns at least one, so callers may use back() even on empty input.
std::vector<std::string_view> split_on_dots(std::string_view input) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = input.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(input.substr(start));
      return parts;
    }
    parts.push_back(input.substr(start, dot - start));
    start = dot + 1;
  }
}

bool is_radix_digit(char c, int radix) {
  switch (radix) {
    case 8:
      return c >= '0' && c <= '7';
    case 10:
      return is_ascii_digit(c);
    default:
      return is_ascii_hex_digit(c);
  }
}

std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) {
    return std::nullopt;
  }
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    // A bare "0x" leaves no digits and yields 0.
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (const char c : input) {
    if (!is_radix_digit(c, radix)) {
      return std::nullopt;
    }
    // Clamping each round keeps the product far below 64 bits, however many digits follow.
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(hex_value(c));
    if (value > kClampedValue) {
      value = kClampedValue;
    }
  }
  return value;
}

}  // namespace

bool ends_in_a_number(std::string_view domain) {
  std::vector<std::string_view> parts = split_on_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) {
      return false;
    }
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // Digits alone suffice: "08" is no valid octal number, yet must count as numeric so that
  // parse_ipv4 rejects it.
  bool all_digits = !last.empty();
  for (const char c : last) {
    all_digits = all_digits && is_ascii_digit(c);
  }
  return all_digits || parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts = split_on_dots(input);
  if (parts.back().empty() && parts.size() > 1) {
    parts.pop_back();
  }
  // Also keeps the shift for last_limit from going negative.
  if (parts.size() > 4) {
    return std::nullopt;
  }
  std::vector<std::uint64_t> numbers;
  for (const std::string_view part : parts) {
    const std::optional<std::uint64_t> number = parse_ipv4_number(part);
    if (!number) {
      return std::nullopt;
    }
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) {
      return std::nullopt;
    }
  }
  // The last part fills the bytes left over: with two parts the limit is 1 << 24, with four it is
  // 256.
  const std::uint64_t last_limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= last_limit) {
    return std::nullopt;
  }
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    // "127.1" gives 1 + (127 << 24) = 0x7f000001.
    address += numbers[i] << (8 * (3 - i));
  }
  return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xff);
    if (shift > 0) {
      out += '.';
    }
  }
  return out;
}

}  // namespace kestrane::url::detail
