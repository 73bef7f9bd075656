// Drives the Windows backend's login item the way set_autostart does, for the tests under Wine:
//   login_item_probe enable|disable|query
// It prints "enabled" or "disabled" after each and exits 0, or 1 when the registry refused.
#include <cstdio>
#include <string_view>

#include "shell/win32/own_program.h"
#include "shell/win32/registry_login_item.h"

int main(int argc, char** argv) {
  using kestrane::shell::win32::RegistryLoginItemService;
  if (argc != 2)
    return 2;
  RegistryLoginItemService item(L"Kestrane", kestrane::shell::win32::own_program_path());
  const std::string_view action = argv[1];
  bool done = true;
  if (action == "enable")
    done = item.enable();
  else if (action == "disable")
    done = item.disable();
  else if (action != "query")
    return 2;
  const auto enabled = item.is_enabled();
  std::puts(!enabled ? "unknown" : *enabled ? "enabled" : "disabled");
  return done && enabled ? 0 : 1;
}
