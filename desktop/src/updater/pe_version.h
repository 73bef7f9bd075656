#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>

namespace kestrane::updater {

// The string values of a Windows program's version resource ("ProductName", "ProductVersion",
// ...), of its first string table, read from the program file's bytes. The error text when the
// file is no PE image, has no version resource, or any of it lies outside the file.
[[nodiscard]] std::expected<std::map<std::string, std::string>, std::string> read_version_strings(
    std::span<const std::uint8_t> image);

}  // namespace kestrane::updater
