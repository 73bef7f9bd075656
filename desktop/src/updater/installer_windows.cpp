// The Windows installer of an update: the signed NSIS setup program, written to the user's
// private updates folder and started there without waiting for it; it waits for this program to
// end, installs, and starts the new version.
#include <windows.h>

#include <memory>
#include <system_error>

#include "shell/utf16.h"
#include "src/updater/installer.h"
#include "src/updater/nsis_command.h"
#include "src/updater/temporary_package.h"

namespace kestrane::updater {
namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// This program's own arguments, which the installer hands to the new version.
class ForwardedArguments {
 public:
  ForwardedArguments() : name_(shell::to_utf16(kProgramArgsVariable)) {
    const std::wstring_view line = ::GetCommandLineW();
    const auto arguments = arguments_after_program(shell::to_utf8(line));
    ::SetEnvironmentVariableW(name_.c_str(), shell::to_utf16(arguments).c_str());
  }
  ForwardedArguments(const ForwardedArguments&) = delete;
  ForwardedArguments& operator=(const ForwardedArguments&) = delete;
  // Only the installer gets them.
  ~ForwardedArguments() { ::SetEnvironmentVariableW(name_.c_str(), nullptr); }

 private:
  std::wstring name_;
};

shell::Outcome start_installer(const std::string& setup,
                               const std::vector<std::string>& arguments) {
  const std::filesystem::path program = shell::path_from_utf8(setup);
  std::wstring line = shell::to_utf16(command_line(setup, arguments));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  BOOL ok = FALSE;
  DWORD error = 0;
  {
    const ForwardedArguments forwarded;
    // The program is named on its own, so nothing is looked up along a search path; no handle
    // of this process is inherited.
    ok = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &started);
    error = ::GetLastError();
  }
  if (!ok) {
    return std::unexpected("cannot start the installer " + setup + ": " +
                           std::system_category().message(static_cast<int>(error)));
  }
  const UniqueHandle process(started.hProcess);
  const UniqueHandle thread(started.hThread);
  return {};
}

}  // namespace

shell::Outcome install_package(const UpdateDescriptor& update, const Package& package) {
  if (auto verified = verify_update(update, package); !verified)
    return verified;
  const auto& kind = update.target.installer_kind;
  if (kind != "nsis") {
    return std::unexpected(
        "this copy of the application was not installed by its setup program (installer kind \"" +
        kind + "\"), so it cannot install updates; install the new release with its setup");
  }
  const auto arguments = nsis_arguments(update.config.install_mode, update.config.installer_args);
  if (!arguments)
    return std::unexpected(arguments.error());
  TemporaryPackage file;
  if (auto written = file.write(package); !written)
    return written;
  if (auto verified = file.verify(update); !verified)
    return verified;
  // The file stays when `file` goes: the running installer holds it, and the next start's
  // clean-up removes it.
  return start_installer(file.path(), *arguments);
}

bool program_ends_after_install() {
  return true;
}

void remove_installer_leftovers() {
  remove_leftover_packages();
}

std::string_view operating_system() {
  return "windows";
}

}  // namespace kestrane::updater
