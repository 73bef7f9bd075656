#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestrane::shell {

inline constexpr std::string_view kSettingsFileName = "settings.json";

// What the user chose, kept as one JSON object in a small file. Members this program does not
// know about are loaded and written back untouched. Thread-safe; failures are silent because a
// missing or unreadable settings file only means defaults.
class SettingsStore {
 public:
  explicit SettingsStore(std::filesystem::path file);

  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // Removes the temporary files of saves that were cut short, then replaces the contents with
  // the file's object. Anything but a regular file of at most 1 MiB holding a JSON object of
  // modest nesting (missing, empty, corrupt, a directory, a device, a FIFO) gives an empty store.
  void load();

  // A copy of the member as stored, whatever its type; nullopt when absent.
  std::optional<nlohmann::json> get(const std::string& key) const;
  void set(const std::string& key, nlohmann::json value);

  // Writes the whole object so that a reader sees either the old file or the new one, never a
  // partial write. False when the file could not be replaced; the old file is then untouched.
  [[nodiscard]] bool save();

  const std::filesystem::path& path() const { return file_; }

 private:
  const std::filesystem::path file_;
  mutable std::mutex values_mutex_;
  nlohmann::json values_ = nlohmann::json::object();
  // Held across snapshot and write so an older snapshot never replaces a newer one on disk.
  std::mutex save_mutex_;
};

// The object a settings file's text holds, or an empty object when the text is not a JSON object
// or nests too deeply to be a settings file.
nlohmann::json parse_settings_text(std::string_view text);

// Hands out one store per file name for the life of the owner: the first open of a name loads
// the file, later opens return the same store without reading it again. The application keeps
// one instance alive for the whole process.
class SettingsStores {
 public:
  // Stores live in the application's per-user data directory.
  SettingsStores();
  // Stores live in `directory`; nullopt means there is nowhere to keep them.
  explicit SettingsStores(std::optional<std::filesystem::path> directory);

  SettingsStores(const SettingsStores&) = delete;
  SettingsStores& operator=(const SettingsStores&) = delete;

  // nullptr when there is no data directory. The store stays valid as long as this object.
  SettingsStore* open(std::string_view file_name);
  SettingsStore* settings() { return open(kSettingsFileName); }

 private:
  const std::optional<std::filesystem::path> directory_;
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<SettingsStore>, std::less<>> stores_;
};

}  // namespace kestrane::shell
