/*
 * Keeps settings as JSON objects in memory and moves them between memory and disk. A store is
 * filled by load, read and changed through get and set, and reaches the disk only when save is
 * called. Whatever cannot be read or parsed becomes an empty object, so values_ stays an object
 * and key lookups keep working. SettingsStores creates each store on first open and owns it from
 * then on.
 */
#include "shell/settings_store.h"

#include <optional>
#include <utility>

#include "shell/support/data_dir.h"
#include "shell/support/json_nesting.h"
#include "shell/support/settings_file.h"

namespace kestrane::shell {
namespace {

// Settings need two levels; unknown members get room, but not enough to exhaust the stack of
// the recursive copy and dump a save makes.
constexpr int kMaxNesting = 64;

}  // namespace

nlohmann::json parse_settings_text(std::string_view text) {
  // Nesting is measured on the raw text, before the parser builds a value that later has to be
  // copied and dumped recursively.
  if (!json_nesting_within(text, kMaxNesting)) {
    return nlohmann::json::object();
  }
  // With exceptions off, a syntax error comes back as a discarded value, which the next test turns
  // into an empty object.
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    return nlohmann::json::object();
  }
  return parsed;
}

namespace {

nlohmann::json read_object(const std::filesystem::path& file) {
  const std::optional<std::string> text = read_settings_file(file);
  if (!text) {
    return nlohmann::json::object();
  }
  return parse_settings_text(*text);
}

}  // namespace

SettingsStore::SettingsStore(std::filesystem::path file) : file_(std::move(file)) {}

void SettingsStore::load() {
  remove_stale_settings_temporaries(file_);
  // The file is read before the lock is taken, so get and set do not wait for the disk.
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
  // save_mutex_ is taken before values_mutex_; keep that order wherever both are needed. The inner
  // lock covers only the copy, so other threads can use the values during the dump and the write.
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
  return replace_settings_file(file_, text).has_value();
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
  // Loading under mutex_ means two threads opening the same name get one store, already filled.
  auto store = std::make_unique<SettingsStore>(*directory_ / file_name);
  store->load();
  // The raw pointer is taken before ownership moves into the map; the store itself does not move
  // when the map grows.
  SettingsStore* opened = store.get();
  stores_.emplace(std::string(file_name), std::move(store));
  return opened;
}

}  // namespace kestrane::shell
