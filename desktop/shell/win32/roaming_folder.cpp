/*
 * Asks Windows for the user's roaming application data folder and appends app_id to it; the
 * application's own folder is not created here.
 */
#include "shell/win32/roaming_folder.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "shell/win32/handles.h"
#include "shell/win32/wide_text.h"

namespace kestrane::shell::win32 {

std::optional<std::filesystem::path> roaming_app_folder(std::string_view app_id) {
  wchar_t* raw = nullptr;
  const HRESULT result =
      ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &raw);
  // The buffer must be freed whether or not the call succeeded, so it is owned before the result
  // is checked.
  const CoTaskMemPtr<wchar_t> folder(raw);
  if (FAILED(result) || !folder)
    return std::nullopt;
  return std::filesystem::path(folder.get()) / widen(app_id);
}

}  // namespace kestrane::shell::win32
