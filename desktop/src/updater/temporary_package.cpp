#include "src/updater/temporary_package.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sodium.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "shell/unique_fd.h"

namespace kestrane::updater {
namespace {

std::string system_error(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

std::string random_name() {
  std::array<unsigned char, 12> random{};
  randombytes_buf(random.data(), random.size());
  std::array<char, 25> hex{};
  sodium_bin2hex(hex.data(), hex.size(), random.data(), random.size());
  return "kestrane-update-" + std::string(hex.data()) + ".deb";
}

}  // namespace

TemporaryPackage::TemporaryPackage(std::filesystem::path folder) : folder_(std::move(folder)) {}

TemporaryPackage::~TemporaryPackage() {
  if (!path_.empty())
    ::unlink(path_.c_str());
}

std::filesystem::path TemporaryPackage::default_folder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

std::optional<std::string> TemporaryPackage::write(const Package& package) {
  if (sodium_init() < 0)
    return std::string("the cryptography library cannot start");
  const std::string path = (folder_ / random_name()).string();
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
  if (::fsync(fd.get()) != 0 || !fd.close_checked())
    return system_error("cannot write " + path);
  return std::nullopt;
}

std::optional<std::string> TemporaryPackage::verify(const UpdateDescriptor& update) const {
  shell::UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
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

}  // namespace kestrane::updater
