#include "src/updater/deb_installer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sodium.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "shell/unique_fd.h"

extern char** environ;

namespace kestrane::updater {
namespace {

std::string system_error(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// A package file that is removed again when the installation is over.
class TemporaryPackage {
 public:
  TemporaryPackage() = default;
  TemporaryPackage(const TemporaryPackage&) = delete;
  TemporaryPackage& operator=(const TemporaryPackage&) = delete;
  ~TemporaryPackage() {
    if (!path_.empty())
      ::unlink(path_.c_str());
  }

  // Creates the file under a random name, exclusively (no file or link of that name may exist)
  // and readable by its owner only, and writes the package into it.
  std::optional<std::string> write(const Package& package) {
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path folder = tmp && *tmp ? tmp : "/tmp";
    std::array<unsigned char, 12> random{};
    randombytes_buf(random.data(), random.size());
    std::array<char, 25> hex{};
    sodium_bin2hex(hex.data(), hex.size(), random.data(), random.size());
    const std::string path = (folder / ("kestrane-update-" + std::string(hex.data()) + ".deb"));
    shell::UniqueFd fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
      return system_error("cannot create " + path);
    path_ = path;
    std::size_t written = 0;
    while (written < package.size()) {
      const ssize_t n = ::write(fd.get(), package.data() + written, package.size() - written);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        return system_error("cannot write " + path);
      written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0)
      return system_error("cannot write " + path);
    return std::nullopt;
  }

  // Checks what the file now holds, mapped rather than read, so no second copy is made.
  std::optional<std::string> verify(const UpdateDescriptor& update) const {
    shell::UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info{};
    if (!fd || ::fstat(fd.get(), &info) != 0)
      return system_error("cannot read " + path_);
    const auto size = static_cast<std::size_t>(info.st_size);
    if (size == 0)
      return verify_update(update, {});
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (map == MAP_FAILED)
      return system_error("cannot read " + path_);
    const auto error = verify_update(update, {static_cast<const std::uint8_t*>(map), size});
    ::munmap(map, size);
    return error;
  }

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::optional<std::string> run_and_wait(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const auto& arg : command)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (const int error = ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ)) {
    return "cannot start " + command[0] + ": " + std::strerror(error);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return system_error("cannot wait for " + command[0]);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    return std::nullopt;
  if (WIFEXITED(status)) {
    // pkexec ends with 126 when the user dismisses the password dialog, 127 when not authorized.
    const int code = WEXITSTATUS(status);
    if (command[0].ends_with("pkexec") && (code == 126 || code == 127))
      return std::string("the administrator's authorization was refused or cancelled");
    return "the package installer ended with status " + std::to_string(code);
  }
  return "the package installer was ended by signal " + std::to_string(WTERMSIG(status));
}

}  // namespace

std::optional<std::vector<std::string>> installer_command(const std::string& installer_kind,
                                                          const std::string& package_path,
                                                          bool running_as_root) {
  if (installer_kind != "deb")
    return std::nullopt;
  std::vector<std::string> command = {"/usr/bin/env", "DEBIAN_FRONTEND=noninteractive",
                                      "/usr/bin/apt-get", "-o", "DPkg::Lock::Timeout=300", "install", "-y", "--",
                                      package_path};
  if (!running_as_root)
    command.insert(command.begin(), "/usr/bin/pkexec");
  return command;
}

std::optional<std::string> install_package(const UpdateDescriptor& update, const Package& package) {
  if (const auto error = verify_update(update, package))
    return error;
  const auto& kind = update.target.installer_kind;
  if (!installer_command(kind, "", true)) {
    return "this copy of the application was not installed from a package (installer kind \"" +
           kind + "\"), so it cannot install updates; install the new release from its package";
  }
  TemporaryPackage file;
  if (auto error = file.write(package))
    return error;
  if (auto error = file.verify(update))
    return error;
  return run_and_wait(*installer_command(kind, file.path(), ::geteuid() == 0));
}

}  // namespace kestrane::updater
