/*
 * Reads the settings file within a size bound and replaces it in two steps.
 * write_settings_temporary puts the contents on disk under a new name, and move_settings_temporary
 * renames that file over the real one, so a reader opening it finds the old contents or the new,
 * not a part. remove_stale_settings_temporaries finds leftovers by the name rule that the writer's
 * pattern follows.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "shell/support/settings_file.h"
#include "shell/support/settings_temporary.h"
#include "shell/unique_fd.h"

namespace kestrane::shell {
namespace {

using std::unexpected;

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // write may take only part of the data; the rest goes in the next round. On failure errno is
    // left for the caller's message.
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// The rename itself is only durable once the directory entry reaches the disk; failing here
// loses nothing the caller could act on, so it is best effort.
void sync_directory(const std::filesystem::path& directory) {
  UniqueFd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) {
    ::fsync(dir.get());
  }
}

}  // namespace

void remove_stale_settings_temporaries(const std::filesystem::path& file) {
  std::error_code error;
  // A bare file name has an empty parent path, which cannot be opened as a directory.
  const std::filesystem::path directory = file.parent_path().empty() ? "." : file.parent_path();
  for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
       it.increment(error)) {
    // symlink_status does not follow links, so a link bearing a temporary's name is not regular
    // and stays.
    if (is_settings_temporary_of(file, it->path().filename().string()) &&
        it->symlink_status(error).type() == std::filesystem::file_type::regular) {
      ::unlink(it->path().c_str());
    }
  }
}

// O_NONBLOCK keeps a FIFO from blocking the open.
std::optional<std::string> read_settings_file(const std::filesystem::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) {
    return std::nullopt;
  }
  struct stat info {};
  // fstat asks about the opened descriptor, so a rename cannot swap the file between check and
  // read. Exactly 1048576 bytes still pass.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uintmax_t>(info.st_size) > kMaxSettingsFileSize) {
    return std::nullopt;
  }
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return std::nullopt;
    }
    // Only 0 means the end; a short read just loops. An empty file gives an empty string, not
    // nullopt.
    if (n == 0) {
      return text;
    }
    text.append(buffer, static_cast<std::size_t>(n));
    // The file may grow after fstat.
    if (text.size() > kMaxSettingsFileSize) {
      return std::nullopt;
    }
  }
}

std::expected<SettingsTemporary, std::string> write_settings_temporary(
    const std::filesystem::path& directory, const std::filesystem::path& file,
    std::string_view contents) {
  const std::string pattern = (directory / (settings_temporary_prefix(file) + "XXXXXX")).string();
  // mkostemp overwrites the six X's in place, so it needs a writable, null-terminated copy. Their
  // number has to equal kSettingsTemporarySuffixLength, or the clean-up would not recognise these
  // names.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkostemp creates the file with mode 0600, right for a per-user settings file.
  UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd) {
    return unexpected(std::string("cannot create a temporary file: ") + std::strerror(errno));
  }
  // Constructed before the first write, so the failure return below also runs its destructor.
  SettingsTemporary temporary(std::filesystem::path(name.data()));

  // The data must reach the disk before the rename, or a crash could leave the real name on an
  // incomplete file. Closing can still report a write error, so it counts as well.
  if (!write_all(fd.get(), contents) || ::fsync(fd.get()) != 0 || !fd.close_checked()) {
    return unexpected(std::string("cannot write the temporary file: ") + std::strerror(errno));
  }
  return temporary;
}

Outcome move_settings_temporary(const SettingsTemporary& temporary,
                                const std::filesystem::path& file) {
  if (std::rename(temporary.path().c_str(), file.c_str()) != 0) {
    return unexpected(std::string("cannot replace the file: ") + std::strerror(errno));
  }
  sync_directory(temporary.path().parent_path());
  return {};
}

}  // namespace kestrane::shell
