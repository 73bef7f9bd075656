/*
 * Keeps a package on disk for the installer on Linux and ties its use to an exclusive flock.
 * write() picks a random name, has create_locked() make and lock the file, then fills it through
 * the descriptor kept in hold_. verify() opens the file again by its name, so it needs an earlier
 * write(), and the destructor unlinks it. remove_leftover_packages() tries the same lock without
 * waiting and leaves a file alone when the lock is held elsewhere.
 */
#include "src/updater/temporary_package.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sodium.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "shell/unique_fd.h"

namespace kestrane::updater {

// The flock belongs to the open file, not to one descriptor: after this one is closed, a copy
// inherited by another process still holds the lock.
struct TemporaryPackage::Hold {
  shell::UniqueFd fd;
};

namespace {

std::string system_error(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// Waits until the lock is free. A signal that interrupts the wait starts it again; any other error
// returns with errno intact for the caller's message.
bool lock(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR)
      return false;
  }
  return true;
}

}  // namespace

TemporaryPackage::TemporaryPackage(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::string_view package_file_suffix() {
  return ".deb";
}

int TemporaryPackage::lock_fd() const {
  return hold_ ? hold_->fd.get() : -1;
}

// Members are destroyed after this body, so hold_ still has the descriptor open during the unlink.
TemporaryPackage::~TemporaryPackage() {
  // Unlinked while still locked: a clean-up never finds it unlocked.
  if (!path_.empty())
    ::unlink(path_.c_str());
}

std::filesystem::path TemporaryPackage::default_folder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

std::optional<std::string> TemporaryPackage::create_locked(const std::string& path) {
  // An unnamed file, locked, then linked under its name: it is never visible unlocked.
  shell::UniqueFd unnamed(::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (unnamed) {
    if (!lock(unnamed.get()))
      return system_error("cannot lock " + path);
    // An unnamed file gets its name through its /proc entry; AT_SYMLINK_FOLLOW makes linkat link
    // the file itself instead of that entry. linkat fails if the name exists, so nothing is
    // replaced.
    const std::string self = "/proc/self/fd/" + std::to_string(unnamed.get());
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0)
      return system_error("cannot create " + path);
    path_ = path;
    hold_ = std::make_unique<Hold>(std::move(unnamed));
    return std::nullopt;
  }
  // These three errors are taken to mean that O_TMPFILE is not supported here; any other, such as
  // a missing folder, is final.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
    return system_error("cannot create " + path);
  // A file system without unnamed files: locked right after it is made.
  shell::UniqueFd named(
      ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!named)
    return system_error("cannot create " + path);
  // Set before the lock is tried, so the destructor removes the named file even when locking
  // fails.
  path_ = path;
  if (!lock(named.get()))
    return system_error("cannot lock " + path);
  hold_ = std::make_unique<Hold>(std::move(named));
  return std::nullopt;
}

std::optional<std::string> TemporaryPackage::write(const Package& package) {
  // sodium_init returns 1 when the library is already running, so only a negative result is a
  // failure.
  if (sodium_init() < 0)
    return std::string("the cryptography library cannot start");
  const std::string path = (folder_ / random_package_file_name()).string();
  if (auto error = create_locked(path))
    return error;
  const int fd = hold_->fd.get();
  std::size_t written = 0;
  while (written < package.size()) {
    // One call may take only part of the data: if 4 of 10 bytes go out first, the next call starts
    // at offset 4 with 6 left.
    const ssize_t n = ::write(fd, package.data() + written, package.size() - written);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return system_error("cannot write " + path);
    written += static_cast<std::size_t>(n);
  }
  // The descriptor stays open for its lock; fsync reports what a close would.
  if (::fsync(fd) != 0)
    return system_error("cannot write " + path);
  return std::nullopt;
}

std::optional<std::string> TemporaryPackage::verify(const UpdateDescriptor& update) const {
  shell::UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0)
    return system_error("cannot read " + path_);
  const auto size = static_cast<std::size_t>(info.st_size);
  // mmap refuses a length of zero, so an empty file is handed on as an empty span.
  if (size == 0)
    return verify_update(update, {});
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
  if (map == MAP_FAILED)
    return system_error("cannot read " + path_);
  const auto error = verify_update(update, {static_cast<const std::uint8_t*>(map), size});
  ::munmap(map, size);
  return error;
}

void remove_leftover_packages(const std::filesystem::path& folder) {
  std::error_code error;
  // A folder that cannot be opened sets error and the body never runs; a failed increment ends the
  // loop the same way.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const auto path = it->path();
    if (!is_package_file_name(path.filename().string()))
      continue;
    // Opened without following a link or waiting on a FIFO; judged by what was opened.
    shell::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened {};
    if (!fd || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        opened.st_uid != ::geteuid())
      continue;
    // An installation in progress holds the lock.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
      continue;
    // The name may lead to another file since the open, so it is unlinked only if device and inode
    // still match the file that was locked.
    struct stat named {};
    if (::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino)
      ::unlink(path.c_str());
  }
}

}  // namespace kestrane::updater
