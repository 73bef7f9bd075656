#include "shell/gtk/restart.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace kestrane::shell::gtk {

std::string own_program_path() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

void restart_from(const std::string& path) {
  std::fflush(nullptr);
  if (path.empty()) {
    std::fprintf(stderr, "[kestrane] restart failed: the program's path is unknown\n");
    return;
  }
  std::string program = path;
  char* argv[] = {program.data(), nullptr};
  ::execv(program.c_str(), argv);
  std::fprintf(stderr, "[kestrane] restart failed: %s: %s\n", path.c_str(), std::strerror(errno));
}

}  // namespace kestrane::shell::gtk
