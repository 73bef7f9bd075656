#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrane::shell::windows {

// The Windows login item: a value named after the product under the Run key holding the command
// line, and a value of the same name under StartupApproved\Run marking it approved.
struct RegistryLoginItem {
  std::wstring run_key;
  std::wstring approved_key;
  std::wstring value_name;
  std::wstring command_line;                // REG_SZ
  std::array<std::uint8_t, 12> approved{};  // REG_BINARY; first byte 2 means enabled
};

RegistryLoginItem registry_login_item(const std::wstring& product_name,
                                      const std::wstring& executable);

// Whether the StartupApproved value lets the Run value start the program: a missing value does,
// and so does one whose first byte is even (2); the Settings app and the Task Manager mark a
// login item the user turned off with an odd first byte (3).
bool startup_approved(const std::optional<std::vector<std::uint8_t>>& approved_value);

}  // namespace kestrane::shell::windows
