// A stand-in for kestrane-desktop.exe in the installer's tests: it appends one line, "started",
// its version and its command line, to the file named by KESTRANE_STANDIN_LOG, then runs until
// it is ended from outside.
#include <windows.h>

#include <cstdio>
#include <string>

#ifndef STANDIN_VERSION
#error "build with -DSTANDIN_VERSION=\"x.y.z\""
#endif

int wmain() {
  wchar_t log_path[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"KESTRANE_STANDIN_LOG", log_path, MAX_PATH);
  if (length > 0 && length < MAX_PATH) {
    if (FILE* log = _wfopen(log_path, L"a")) {
      std::fwprintf(log, L"started %ls %ls\n", L"" STANDIN_VERSION, GetCommandLineW());
      std::fclose(log);
    }
  }
  std::fwprintf(stderr, L"[standin] started %ls\n", L"" STANDIN_VERSION);
  std::fflush(stderr);
  Sleep(INFINITE);
  return 0;
}
