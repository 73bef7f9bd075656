/*
 * Finds the path of the running executable and starts a program from such a path as a new process.
 * An empty path from own_program_path() means failure, and start_again() reports it instead of
 * trying. Failures are reported, not returned.
 */
#include "shell/win32/own_program.h"
#include "shell/utf16.h"

#include <windows.h>

#include <vector>

#include "shell/diagnostics.h"
#include "shell/win32/handles.h"
#include "shell/win32/system_error.h"

namespace kestrane::shell::win32 {

std::wstring own_program_path() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0)
      return {};
    // The length leaves out the closing null, so a full path is always shorter than the buffer. A
    // cut path fills it, and the buffer grows from 260 to 520, then 1040, until the path fits.
    if (length < buffer.size())
      return std::wstring(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

void start_again(const std::wstring& path) {
  if (path.empty()) {
    report_event("restart failed: the program's path is unknown");
    return;
  }
  // The quoted path is the whole command line: a path with spaces stays one program name.
  std::wstring command_line = L"\"" + path + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  // CreateProcessW may write into the command line, so it gets the string's own mutable buffer.
  if (!::CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &started)) {
    report_event("restart failed: " + path_to_utf8(path) + ": " +
                 system_error_text(::GetLastError()));
    return;
  }
  // Closing these handles does not end the new process; it only drops this program's hold on it.
  const UniqueHandle process(started.hProcess);
  const UniqueHandle thread(started.hThread);
}

}  // namespace kestrane::shell::win32
