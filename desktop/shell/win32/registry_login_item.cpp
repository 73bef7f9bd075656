/*
 * Switches opening at login on and off through two values of the same name under
 * HKEY_CURRENT_USER: the command in the run key and a binary approval in the approved key. The key
 * paths, the name and the data are worked out once, in the constructor, and the methods only
 * write, delete or read them. Nothing is cached, so is_enabled() sees changes made elsewhere.
 */
#include "shell/win32/registry_login_item.h"

#include <windows.h>

#include <vector>

#include "shell/win32/handles.h"

namespace kestrane::shell::win32 {
namespace {

// Registry functions return their error directly, not through GetLastError. With create set, an
// existing key is opened as it is; on failure the result is null.
UniqueKey open_key(const std::wstring& path, REGSAM access, bool create) {
  HKEY key = nullptr;
  const LSTATUS status = create ? ::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0,
                                                    access, nullptr, &key, nullptr)
                                : ::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, access, &key);
  return UniqueKey(status == ERROR_SUCCESS ? key : nullptr);
}

bool delete_value(const std::wstring& path, const std::wstring& name) {
  const UniqueKey key = open_key(path, KEY_SET_VALUE, false);
  if (!key)
    return true;
  const LSTATUS status = ::RegDeleteValueW(key.get(), name.c_str());
  // A value that is already gone counts as deleted, so disabling twice succeeds.
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

}  // namespace

RegistryLoginItemService::RegistryLoginItemService(const std::wstring& product_name,
                                                   const std::wstring& executable)
    : item_(windows::registry_login_item(product_name, executable)) {}

bool RegistryLoginItemService::enable() {
  const UniqueKey run = open_key(item_.run_key, KEY_SET_VALUE, true);
  const UniqueKey approved = open_key(item_.approved_key, KEY_SET_VALUE, true);
  // Both keys are opened before either value is written, so a key that does not open leaves the
  // registry values as they were.
  if (!run || !approved)
    return false;
  const auto* command = reinterpret_cast<const BYTE*>(item_.command_line.c_str());
  // The size is in bytes and includes the closing null: a command of 10 characters takes (10 + 1)
  // * 2 = 22 bytes.
  const auto command_bytes = static_cast<DWORD>((item_.command_line.size() + 1) * sizeof(wchar_t));
  return ::RegSetValueExW(run.get(), item_.value_name.c_str(), 0, REG_SZ, command, command_bytes) ==
             ERROR_SUCCESS &&
         ::RegSetValueExW(approved.get(), item_.value_name.c_str(), 0, REG_BINARY,
                          item_.approved.data(),
                          static_cast<DWORD>(item_.approved.size())) == ERROR_SUCCESS;
}

bool RegistryLoginItemService::disable() {
  // Both results are taken before they are combined, so a failure on the first value does not skip
  // the second.
  const bool run = delete_value(item_.run_key, item_.value_name);
  const bool approved = delete_value(item_.approved_key, item_.value_name);
  return run && approved;
}

std::optional<bool> RegistryLoginItemService::is_enabled() const {
  const UniqueKey run = open_key(item_.run_key, KEY_QUERY_VALUE, false);
  if (!run)
    return false;
  DWORD type = 0;
  // Without a data buffer the query only tells whether the value exists.
  const LSTATUS found =
      ::RegQueryValueExW(run.get(), item_.value_name.c_str(), nullptr, &type, nullptr, nullptr);
  if (found == ERROR_FILE_NOT_FOUND)
    return false;
  // Any other error leaves the state unknown, which is not the same as switched off.
  if (found != ERROR_SUCCESS)
    return std::nullopt;
  std::optional<std::vector<std::uint8_t>> approved_value;
  if (const UniqueKey approved = open_key(item_.approved_key, KEY_QUERY_VALUE, false)) {
    std::vector<std::uint8_t> bytes(64);
    // On the way in this is the room in the buffer, on the way out the bytes read, to which the
    // vector is then cut. If the value is missing or longer than 64 bytes, the query fails and
    // approved_value stays empty.
    DWORD size = static_cast<DWORD>(bytes.size());
    if (::RegQueryValueExW(approved.get(), item_.value_name.c_str(), nullptr, &type, bytes.data(),
                           &size) == ERROR_SUCCESS) {
      bytes.resize(size);
      approved_value = std::move(bytes);
    }
  }
  return windows::startup_approved(approved_value);
}

}  // namespace kestrane::shell::win32
