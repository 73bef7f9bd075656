#include "shell/settings_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>
#include <vector>

#include "shell/data_dir.h"
#include "shell/unique_fd.h"

namespace kestrane::shell {
namespace {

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

nlohmann::json read_object(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return nlohmann::json::object();
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    return nlohmann::json::object();
  }
  return parsed;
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

  const std::string pattern = (directory / ("." + file.filename().string() + ".XXXXXX")).string();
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
