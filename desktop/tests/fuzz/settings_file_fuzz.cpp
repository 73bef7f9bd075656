// Any bytes as settings.json: the store loads them (or starts empty), the app's reading rules
// take what they find, and a save afterwards writes a file that reads back with the new values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "shell/settings_store.h"
#include "src/lib/server_address.h"
#include "src/lib/settings_rules.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// A folder of its own for the run's settings file, removed when the run ends.
class ScratchFolder {
 public:
  ScratchFolder() {
    // Every save syncs the file; in memory that costs nothing.
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                           ? "/dev/shm"
                                           : std::filesystem::temp_directory_path();
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const std::filesystem::path candidate = base / ("settings_fuzz." + std::to_string(random()));
      // create_directory is false when the name is taken.
      if (std::filesystem::create_directory(candidate)) {
        path_ = candidate;
      }
    }
    FUZZ_CHECK(!path_.empty());
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::filesystem::path file() const { return path_ / "settings.json"; }

 private:
  std::filesystem::path path_;
};

const std::filesystem::path& settings_file() {
  static const ScratchFolder folder;
  static const std::filesystem::path file = folder.file();
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path& file = settings_file();
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  kestrane::shell::SettingsStore store(file);
  store.load();
  if (const auto server = store.get("server"); server && server->is_string())
    static_cast<void>(kestrane::parse_server(server->get<std::string>()));  // must not crash
  const bool wide = kestrane::reads_as_wide(store.get("size"));
  const double opacity = kestrane::reads_as_opacity(store.get("opacity"));
  FUZZ_CHECK(opacity >= 0.5 && opacity <= 1.0);

  store.set("size", kestrane::size_text(!wide));
  store.set("opacity", opacity);
  // A member that is not valid UTF-8 cannot be written; the save then fails and leaves the file.
  if (store.save()) {
    kestrane::shell::SettingsStore reread(file);
    reread.load();
    FUZZ_CHECK(reread.get("size") == nlohmann::json(kestrane::size_text(!wide)));
    FUZZ_CHECK(reread.get("opacity") == nlohmann::json(opacity));
  }
  return 0;
}
