#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace kestrane::updater {

// The fields of a Debian package's control file that say which package it is.
struct DebControl {
  std::string package;
  std::string version;
  std::string architecture;
};

// Reads ./control from a .deb in memory: the ar archive, its control.tar (plain, .gz or .xz),
// the control file in it. Bounded in what it reads and expands; the failure says what is wrong.
[[nodiscard]] std::expected<DebControl, std::string> read_deb_control(
    std::span<const std::uint8_t> deb);

// The control file's own text format: "Field: value" lines, continuation lines indented.
[[nodiscard]] std::expected<DebControl, std::string> parse_control_fields(std::string_view text);

}  // namespace kestrane::updater
