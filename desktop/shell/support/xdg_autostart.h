#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "shell/login_item.h"

namespace kestrane::shell {

// The login item of freedesktop sessions: a desktop entry in $XDG_CONFIG_HOME/autostart/.
class XdgAutostart final : public LoginItem {
 public:
  // `entry` is the autostart file; `executable` the absolute path the session starts.
  XdgAutostart(std::optional<std::filesystem::path> entry, std::filesystem::path executable);

  bool enable() override;
  bool disable() override;
  std::optional<bool> is_enabled() const override;

 private:
  std::optional<std::filesystem::path> entry_;
  std::filesystem::path executable_;
};

// $XDG_CONFIG_HOME/autostart/<app_id>.desktop, ~/.config when the variable is unset or relative.
std::optional<std::filesystem::path> autostart_entry_path(const std::string& app_id);

// The running program's absolute path.
std::filesystem::path running_executable();

// The desktop entry that starts `executable` with no arguments.
std::string autostart_entry_text(const std::filesystem::path& executable);

// Escapes text for a desktop entry's string value such as TryExec.
std::string escape_string_value(const std::string& value);

// Quotes a path for a desktop entry's Exec line.
std::string quote_exec_argument(const std::string& argument);

}  // namespace kestrane::shell
