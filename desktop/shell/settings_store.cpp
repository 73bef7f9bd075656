#include "shell/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "shell/support/data_dir.h"
#include "shell/support/json_nesting.h"
#include "shell/unique_fd.h"

namespace kestrane::shell {
namespace {

// A save writes ".settings.json.XXXXXX" beside the file (six letters or digits from mkostemp) and
// renames it over the file.
std::string temporary_prefix(const std::filesystem::path& file) {
  return "." + file.filename().string() + ".";
}

bool is_temporary_of(const std::filesystem::path& file, const std::string& name) {
  const std::string prefix = temporary_prefix(file);
  if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) {
    return false;
  }
  for (const char c : std::string_view(name).substr(prefix.size())) {
    if (!std::isalnum(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

// Temporary files that a save killed before its rename left behind; only regular files of our
// own name pattern are removed, never a symbolic link or anything else.
void remove_stale_temporaries(const std::filesystem::path& file) {
  std::error_code error;
  const std::filesystem::path directory = file.parent_path().empty() ? "." : file.parent_path();
  for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
       it.increment(error)) {
    if (is_temporary_of(file, it->path().filename().string()) &&
        it->symlink_status(error).type() == std::filesystem::file_type::regular) {
      ::unlink(it->path().c_str());
    }
  }
}

// Removes the temporary file unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!path_.empty()) {
      ::unlink(path_.c_str());
    }
  }

  const std::filesystem::path& path() const { return path_; }
  void keep() { path_.clear(); }

 private:
  std::filesystem::path path_;
};

// Far above any real settings file; anything larger is not one of ours.
constexpr std::size_t kMaxFileSize = 1 << 20;
// Settings need two levels; unknown members get room, but not enough to exhaust the stack of
// the recursive copy and dump a save makes.
constexpr int kMaxNesting = 64;

// The file's bytes when it is a regular file of at most kMaxFileSize bytes. O_NONBLOCK keeps a
// FIFO from blocking the open; the type and size are judged on what was opened, not on the name.
std::optional<std::string> read_regular_file(const std::filesystem::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) {
    return std::nullopt;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uintmax_t>(info.st_size) > kMaxFileSize) {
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
    if (n == 0) {
      return text;
    }
    text.append(buffer, static_cast<std::size_t>(n));
    // The file may grow after fstat.
    if (text.size() > kMaxFileSize) {
      return std::nullopt;
    }
  }
}

}  // namespace

nlohmann::json parse_settings_text(std::string_view text) {
  if (!json_nesting_within(text, kMaxNesting)) {
    return nlohmann::json::object();
  }
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    return nlohmann::json::object();
  }
  return parsed;
}

namespace {

nlohmann::json read_object(const std::filesystem::path& file) {
  const std::optional<std::string> text = read_regular_file(file);
  if (!text) {
    return nlohmann::json::object();
  }
  return parse_settings_text(*text);
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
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

bool replace_file(const std::filesystem::path& file, std::string_view contents) {
  std::filesystem::path directory = file.parent_path();
  if (directory.empty()) {
    directory = ".";
  }
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) {
    return false;
  }

  const std::string pattern = (directory / (temporary_prefix(file) + "XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkostemp creates the file with mode 0600, right for a per-user settings file.
  UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd) {
    return false;
  }
  TemporaryFile temporary(std::filesystem::path(name.data()));

  if (!write_all(fd.get(), contents) || ::fsync(fd.get()) != 0 || !fd.close_checked()) {
    return false;
  }
  if (std::rename(temporary.path().c_str(), file.c_str()) != 0) {
    return false;
  }
  temporary.keep();
  sync_directory(directory);
  return true;
}

}  // namespace

SettingsStore::SettingsStore(std::filesystem::path file) : file_(std::move(file)) {}

void SettingsStore::load() {
  remove_stale_temporaries(file_);
  nlohmann::json loaded = read_object(file_);
  std::lock_guard lock(values_mutex_);
  values_ = std::move(loaded);
}

std::optional<nlohmann::json> SettingsStore::get(const std::string& key) const {
  std::lock_guard lock(values_mutex_);
  const auto found = values_.find(key);
  if (found == values_.end()) {
    return std::nullopt;
  }
  return *found;
}

void SettingsStore::set(const std::string& key, nlohmann::json value) {
  std::lock_guard lock(values_mutex_);
  values_[key] = std::move(value);
}

bool SettingsStore::save() {
  std::lock_guard save_lock(save_mutex_);
  nlohmann::json snapshot;
  {
    std::lock_guard lock(values_mutex_);
    snapshot = values_;
  }
  std::string text;
  try {
    text = snapshot.dump(2);
  } catch (const nlohmann::json::exception&) {
    // A string member that is not valid UTF-8 cannot be written as JSON.
    return false;
  }
  return replace_file(file_, text);
}

SettingsStores::SettingsStores() : SettingsStores(app_data_dir(kApplicationId)) {}

SettingsStores::SettingsStores(std::optional<std::filesystem::path> directory)
    : directory_(std::move(directory)) {}

SettingsStore* SettingsStores::open(std::string_view file_name) {
  if (!directory_) {
    return nullptr;
  }
  std::lock_guard lock(mutex_);
  if (const auto found = stores_.find(file_name); found != stores_.end()) {
    return found->second.get();
  }
  auto store = std::make_unique<SettingsStore>(*directory_ / file_name);
  store->load();
  SettingsStore* opened = store.get();
  stores_.emplace(std::string(file_name), std::move(store));
  return opened;
}

}  // namespace kestrane::shell
