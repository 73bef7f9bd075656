#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace kestrane::updater {

enum class Compression { none, gzip, xz };

// The decompressed bytes, or an error; output beyond `max_output` bytes is an error rather than
// an allocation, so a small archive cannot expand without bound.
[[nodiscard]] std::variant<std::vector<std::uint8_t>, std::string> decompress(
    Compression compression, std::span<const std::uint8_t> in, std::size_t max_output);

}  // namespace kestrane::updater
