/*
 * Computes the registry keys and values of a login item and judges an approval value, without
 * accessing the registry itself.
 */
#include "shell/windows/login_item.h"

namespace kestrane::shell::windows {

RegistryLoginItem registry_login_item(const std::wstring& product_name,
                                      const std::wstring& executable) {
  RegistryLoginItem item;
  item.run_key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
  item.approved_key =
      L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
  item.value_name = product_name;
  // Quoted so a path with spaces stays one program name; no arguments follow.
  item.command_line = L"\"" + executable + L"\"";
  item.approved = {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  return item;
}

bool startup_approved(const std::optional<std::vector<std::uint8_t>>& approved_value) {
  if (!approved_value)
    return true;
  // Only the lowest bit counts: 2 & 1 is 0, 3 & 1 is 1. Emptiness is tested first because front()
  // needs an element.
  return !approved_value->empty() && (approved_value->front() & 1) == 0;
}

}  // namespace kestrane::shell::windows
