/*
 * Switches starting at login on and off through one desktop entry file. Enabling renders the
 * entry's text, with the path escaped one way for Exec and another for TryExec, into a
 * neighbouring temporary file and renames it into place; disabling deletes the entry. The state is
 * read back from the file each time, not remembered. Without an entry path, changes return false
 * and the state is unknown.
 */
#include "shell/support/xdg_autostart.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace kestrane::shell {
namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value)
    return std::nullopt;
  std::filesystem::path path(value);
  // A relative value would depend on the folder the process happens to run in.
  if (!path.is_absolute())
    return std::nullopt;
  return path;
}

std::string trim(const std::string& text) {
  // Including the carriage return lets files with CRLF line ends match the group name and keys
  // below.
  const auto begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos)
    return {};
  const auto end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

// Whether the entry's main group says Hidden=true.
bool entry_is_hidden(std::istream& in) {
  std::string line;
  bool in_main_group = false;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.starts_with('[')) {
      // Later groups, such as desktop actions, may have keys of their own that must not count.
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_main_group)
      continue;
    const auto equals = line.find('=');
    if (equals == std::string::npos)
      continue;
    // The first Hidden key decides, and just the exact lowercase "true" hides the entry.
    if (trim(line.substr(0, equals)) == "Hidden")
      return trim(line.substr(equals + 1)) == "true";
  }
  return false;
}

}  // namespace

std::optional<std::filesystem::path> autostart_entry_path(const std::string& app_id) {
  auto config = absolute_env("XDG_CONFIG_HOME");
  if (!config) {
    const auto home = absolute_env("HOME");
    if (!home)
      return std::nullopt;
    config = *home / ".config";
  }
  return *config / "autostart" / (app_id + ".desktop");
}

std::filesystem::path running_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  // An empty path makes XdgAutostart::enable() return false.
  return error ? std::filesystem::path() : path;
}

std::string quote_exec_argument(const std::string& argument) {
  // Inside double quotes the desktop entry format escapes ", `, $ and \ with a backslash; the
  // key's value then escapes every backslash once more. A literal % is written %%.
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$') {
      // For $ the file holds \\$; reading the string value leaves \$, and unquoting the argument
      // leaves $.
      quoted += "\\\\";
      quoted += c;
    } else if (c == '\\') {
      // One backslash is written as four: the string value halves them to two, the quoting to one.
      quoted += "\\\\\\\\";
    } else if (c == '%') {
      quoted += "%%";
    } else if (c == '\n' || c == '\r') {
      // A raw line break would end the Exec line and turn the rest of the path into another line
      // of the entry.
      quoted += ' ';
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::string escape_string_value(const std::string& value) {
  // A string value escapes the backslash and control characters; a leading space would be lost.
  std::string escaped;
  // The space test holds just while nothing has been written, so " a b" becomes "\sa b" and inner
  // spaces stay.
  for (char c : value) {
    if (c == '\\')
      escaped += "\\\\";
    else if (c == '\n')
      escaped += "\\n";
    else if (c == '\r')
      escaped += "\\r";
    else if (c == '\t')
      escaped += "\\t";
    else if (c == ' ' && escaped.empty())
      escaped += "\\s";
    else
      escaped += c;
  }
  return escaped;
}

std::string autostart_entry_text(const std::filesystem::path& executable) {
  std::ostringstream out;
  out << "[Desktop Entry]\n"
      << "Type=Application\n"
      << "Name=Kestrane\n"
      << "Comment=Kestrane in the menu bar and the system tray\n"
      << "Exec=" << quote_exec_argument(executable.string())
      << "\n"
      // Once the package is removed the session skips the entry instead of failing to start it.
      << "TryExec=" << escape_string_value(executable.string()) << "\n"
      << "Icon=app.kestrane.desktop\n"
      << "Terminal=false\n"
      << "X-GNOME-Autostart-enabled=true\n";
  return out.str();
}

XdgAutostart::XdgAutostart(std::optional<std::filesystem::path> entry,
                           std::filesystem::path executable)
    : entry_(std::move(entry)), executable_(std::move(executable)) {}

bool XdgAutostart::enable() {
  if (!entry_ || executable_.empty())
    return false;
  std::error_code error;
  std::filesystem::create_directories(entry_->parent_path(), error);
  if (error)
    return false;
  // Being in the same folder keeps the rename within one file system, and the .tmp ending keeps a
  // half-written file from being taken for a desktop entry.
  const auto temp = entry_->string() + ".tmp";
  {
    // A failed open leaves the stream in a failed state, so the flush check catches it too. The
    // enclosing block closes the file before the rename.
    std::ofstream out(temp, std::ios::trunc);
    out << autostart_entry_text(executable_);
    if (!out.flush())
      return false;
  }
  std::filesystem::rename(temp, *entry_, error);
  if (error)
    std::filesystem::remove(temp, error);
  return !error;
}

bool XdgAutostart::disable() {
  if (!entry_)
    return false;
  std::error_code error;
  // Removing a file that does not exist sets no error, so disabling twice succeeds.
  std::filesystem::remove(*entry_, error);
  return !error;
}

std::optional<bool> XdgAutostart::is_enabled() const {
  if (!entry_)
    return std::nullopt;
  std::ifstream in(*entry_);
  if (!in)
    return false;
  // An entry can be present yet switched off with Hidden=true, so its existence alone is not
  // enough.
  return !entry_is_hidden(in);
}

}  // namespace kestrane::shell
