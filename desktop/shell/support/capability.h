#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::shell {

// The shell's own operation a page may ask for, named like a command.
inline constexpr const char* kStartDraggingCommand = "shell:start_dragging";

// A permission of the manifest: the commands it allows and those it denies.
struct Permission {
  std::set<std::string> allow;
  std::set<std::string> deny;
};

// Which windows and origins may call which commands.
class Capability {
 public:
  Capability(std::set<std::string> windows, std::set<std::string> origins,
             std::vector<const Permission*> granted);

  // True when the window label and the page origin are listed and a granted permission allows
  // the command while none denies it.
  bool permits(std::string_view label, std::string_view origin, const std::string& command) const;
  // Whether the window label and the origin may call anything at all.
  bool admits(std::string_view label, std::string_view origin) const;

 private:
  std::set<std::string, std::less<>> windows_;
  std::set<std::string, std::less<>> origins_;
  std::vector<const Permission*> granted_;
};

// The permission manifest and the capability as the build compiled them in. The manifest must
// outlive the capability.
struct AccessControl {
  std::map<std::string, Permission> permissions;
  std::optional<Capability> capability;
};

// Reads the manifest and capability documents; throws std::runtime_error naming what is wrong
// (an unknown permission, a malformed document).
AccessControl load_access_control(std::string_view permissions_json,
                                  std::string_view capability_json);

}  // namespace kestrane::shell
