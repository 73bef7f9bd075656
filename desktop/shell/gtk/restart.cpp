/*
 * Finds the running program's path through /proc and replaces the process with the program at a
 * given path.
 */
#include "shell/gtk/restart.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "shell/diagnostics.h"

namespace kestrane::shell::gtk {

std::string own_program_path() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

void restart_from(const std::string& path) {
  // A successful execv discards this process's memory, and with it any output still in stdio
  // buffers.
  std::fflush(nullptr);
  if (path.empty()) {
    report_event("restart failed: the program's path is unknown");
    return;
  }
  std::string program = path;
  char* argv[] = {program.data(), nullptr};
  ::execv(program.c_str(), argv);
  // Saved at once, since building the message may change errno.
  const int exec_error = errno;
  report_event("restart failed: " + path + ": " + std::strerror(exec_error));
}

}  // namespace kestrane::shell::gtk
