/*
 * Installs a Debian package by running apt-get as a child process and turning the way it ends into
 * success or an error text. install_package checks the package in memory, tests the installer
 * kind, writes a temporary file and checks that copy, then passes the command and the file's lock
 * descriptor to run_installer. A failed step returns at once, so nothing is spawned unless both
 * checks passed.
 */
#include "src/updater/deb_installer.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "src/updater/temporary_package.h"

extern char** environ;

namespace kestrane::updater {
namespace {

// Pairs init with destroy so that each return path of run_installer releases the actions; a copy
// would destroy the same object twice.
struct SpawnActions {
  SpawnActions() { ::posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t actions;
};

}  // namespace

// posix_spawn does no PATH search, so command[0] must be present and a full path. argv only
// borrows the strings, which `command` keeps alive.
shell::Outcome run_installer(const std::vector<std::string>& command, int inherited_fd) {
  std::vector<char*> argv;
  for (const auto& arg : command)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  SpawnActions spawn;
  // A descriptor duplicated onto itself loses its close-on-exec flag in the child only.
  if (inherited_fd >= 0)
    ::posix_spawn_file_actions_adddup2(&spawn.actions, inherited_fd, inherited_fd);
  pid_t pid = 0;
  if (const int error =
          ::posix_spawn(&pid, argv[0], &spawn.actions, nullptr, argv.data(), environ)) {
    return std::unexpected("cannot start " + command[0] + ": " + std::strerror(error));
  }
  int status = 0;
  // A signal can interrupt the wait, so EINTR retries; giving up there would lose the installer's
  // result.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return std::unexpected("cannot wait for " + command[0] + ": " + std::strerror(errno));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    return {};
  if (WIFEXITED(status)) {
    // pkexec ends with 126 when the user dismisses the password dialog, 127 when not authorized.
    const int code = WEXITSTATUS(status);
    // env also uses 126 and 127 when it cannot run its program, so they mean a refusal only under
    // pkexec.
    if (command[0].ends_with("pkexec") && (code == 126 || code == 127))
      return std::unexpected(
          std::string("the administrator's authorization was refused or cancelled"));
    return std::unexpected("the package installer ended with status " + std::to_string(code));
  }
  return std::unexpected("the package installer was ended by signal " +
                         std::to_string(WTERMSIG(status)));
}

std::optional<std::vector<std::string>> installer_command(const std::string& installer_kind,
                                                          const std::string& package_path,
                                                          bool running_as_root) {
  if (installer_kind != "deb")
    return std::nullopt;
  // env sets the variable after pkexec, which does not pass on the caller's environment; "--"
  // keeps the path from being read as an option.
  std::vector<std::string> command = {"/usr/bin/env",
                                      "DEBIAN_FRONTEND=noninteractive",
                                      "/usr/bin/apt-get",
                                      "-o",
                                      "DPkg::Lock::Timeout=300",
                                      "install",
                                      "-y",
                                      "--",
                                      package_path};
  if (!running_as_root)
    command.insert(command.begin(), "/usr/bin/pkexec");
  return command;
}

shell::Outcome install_package(const UpdateDescriptor& update, const Package& package) {
  if (auto verified = verify_update(update, package); !verified)
    return verified;
  const auto& kind = update.target.installer_kind;
  // Only the kind decides here, so the path can stay empty; an unsupported kind fails before a
  // file is written.
  if (!installer_command(kind, "", true)) {
    return std::unexpected(
        "this copy of the application was not installed from a package (installer kind \"" + kind +
        "\"), so it cannot install updates; install the new release from its package");
  }
  TemporaryPackage file;
  if (auto written = file.write(package); !written)
    return written;
  if (auto verified = file.verify(update); !verified)
    return verified;
  return run_installer(*installer_command(kind, file.path(), ::geteuid() == 0), file.lock_fd());
}

bool program_ends_after_install() {
  return false;
}

void remove_installer_leftovers() {
  remove_leftover_packages();
}

std::string_view operating_system() {
  return "linux";
}

}  // namespace kestrane::updater
