#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace kestrane::updater {

enum class Compression { none, gzip, xz };

// The decompressed bytes, or why not; output beyond `max_output` bytes is a failure rather than
// an allocation, so a small archive cannot expand without bound.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> decompress(
    Compression compression, std::span<const std::uint8_t> in, std::size_t max_output);

}  // namespace kestrane::updater
