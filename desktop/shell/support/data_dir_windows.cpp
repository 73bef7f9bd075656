/*
 * Asks the shell for the user's roaming or local folder and appends the application's id; when
 * known_folder finds none, the callers pass nullopt on. Nothing is created on disk.
 */
#include <shlobj.h>
#include <windows.h>

#include <memory>

#include "shell/support/data_dir.h"

namespace kestrane::shell {
namespace {

// SHGetKnownFolderPath allocates with the COM task allocator, so the buffer has to go back through
// CoTaskMemFree, not delete.
struct CoTaskMemDeleter {
  void operator()(wchar_t* text) const { ::CoTaskMemFree(text); }
};

std::optional<std::filesystem::path> known_folder(const KNOWNFOLDERID& id) {
  wchar_t* raw = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
  // The buffer is the caller's to free even when the call fails.
  const std::unique_ptr<wchar_t, CoTaskMemDeleter> folder(raw);
  if (FAILED(result) || folder == nullptr || *folder == L'\0') {
    return std::nullopt;
  }
  // The path copies the text before folder frees it.
  return std::filesystem::path(folder.get());
}

}  // namespace

std::optional<std::filesystem::path> app_data_dir(std::string_view app_id) {
  auto base = known_folder(FOLDERID_RoamingAppData);
  if (!base) {
    return std::nullopt;
  }
  return *base / app_id;
}

std::optional<std::filesystem::path> app_cache_dir(std::string_view app_id) {
  auto base = known_folder(FOLDERID_LocalAppData);
  if (!base) {
    return std::nullopt;
  }
  return *base / app_id;
}

}  // namespace kestrane::shell
