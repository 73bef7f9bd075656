#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane::url::detail {

// True when the last dot-separated label (ignoring one trailing dot) is a number, decimal or
// "0x" hex: such a host must then parse as IPv4 or it is invalid, never a domain.
bool ends_in_a_number(std::string_view domain);

// Accepts the forms browsers accept: one to four parts, each decimal, octal ("0" prefix) or hex
// ("0x" prefix), with the last part filling the remaining bytes ("127.1", "0x7f000001").
std::optional<std::uint32_t> parse_ipv4(std::string_view input);

std::string serialize_ipv4(std::uint32_t address);

}  // namespace kestrane::url::detail
