#pragma once

#include <string>

#include "shell/login_item.h"
#include "shell/windows/login_item.h"

namespace kestrane::shell::win32 {

// Opening at login through the current user's Run key, approved under StartupApproved\Run.
class RegistryLoginItemService final : public LoginItem {
 public:
  RegistryLoginItemService(const std::wstring& product_name, const std::wstring& executable);

  bool enable() override;
  bool disable() override;
  std::optional<bool> is_enabled() const override;

 private:
  windows::RegistryLoginItem item_;
};

}  // namespace kestrane::shell::win32
