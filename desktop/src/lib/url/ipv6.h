#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane::url::detail {

using Ipv6Address = std::array<std::uint16_t, 8>;

// Parses the text between the brackets of an IPv6 host, including "::" compression and a
// trailing dotted IPv4 part ("::ffff:1.2.3.4").
std::optional<Ipv6Address> parse_ipv6(std::string_view input);

// Lower-case hex pieces without leading zeros; the first longest run of two or more zero pieces
// becomes "::". No brackets.
std::string serialize_ipv6(const Ipv6Address& address);

}  // namespace kestrane::url::detail
