// The Windows installer of an update: the signed NSIS setup program, run from the user's own
// temporary folder, which other users can neither write nor list.
#include <windows.h>

#include <sodium.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <system_error>
#include <variant>
#include <vector>

#include "src/updater/installer.h"
#include "src/updater/nsis_command.h"

namespace kestrane::updater {
namespace {

// Twelve bytes give a name of 24 hex digits, enough that two names do not meet by chance.
constexpr std::size_t kRandomBytes = 12;

struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle && handle != INVALID_HANDLE_VALUE)
      ::CloseHandle(handle);
  }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

struct ViewUnmapper {
  void operator()(const void* view) const {
    if (view)
      ::UnmapViewOfFile(view);
  }
};
using UniqueView = std::unique_ptr<const void, ViewUnmapper>;

// CreateFileW reports failure as INVALID_HANDLE_VALUE and CreateFileMappingW as null. Both become
// an empty pointer here, so callers need only test `!file` or `!mapping`.
UniqueHandle owned(HANDLE handle) {
  return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

// The default code is read at each call, so it is the calling thread's last error at that moment.
// Pass `code` when another Windows call comes between the failure and the message, as
// start_installer does.
std::string system_error(const std::string& what, DWORD code = ::GetLastError()) {
  return what + ": " + std::system_category().message(static_cast<int>(code));
}

// UTF-8 to UTF-16 in two passes: the first call only measures, the second fills a string of that
// size. Empty text returns early, because the API treats a length of zero as an error.
std::wstring wide(std::string_view text) {
  if (text.empty())
    return {};
  const int size =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string narrow(std::wstring_view text) {
  if (text.empty())
    return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
  return out;
}

std::filesystem::path temporary_folder() {
  std::array<wchar_t, MAX_PATH + 2> buffer{};
  const DWORD length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  // On success the length leaves out the NUL; when the buffer is too small it is the size needed,
  // NUL included. Both failures give an empty path, which callers must test for.
  if (length == 0 || length >= buffer.size())
    return {};
  return std::filesystem::path(std::wstring(buffer.data(), length));
}

// Needs a successful sodium_init() first, which install_package sees to. The buffer of 25
// characters leaves room for the NUL that sodium_bin2hex writes after the digits.
std::string random_hex() {
  std::array<unsigned char, kRandomBytes> random{};
  randombytes_buf(random.data(), random.size());
  std::array<char, 2 * kRandomBytes + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), random.data(), random.size());
  return std::string(hex.data());
}

// Writes the package into a new file of that name; none of that name may exist.
std::optional<std::string> write_file(const std::filesystem::path& path, const Package& package) {
  // CREATE_NEW fails when the name is taken, so an existing file is never overwritten. Share mode
  // 0 keeps others from opening the file until this handle closes at return.
  UniqueHandle file = owned(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file)
    return system_error("cannot create " + narrow(path.native()));
  std::size_t written = 0;
  // WriteFile takes a 32-bit count, so the package goes out in pieces: 2.5 MiB as 1, 1 and 0.5
  // MiB. The loop advances by what was really written, and a write of zero bytes counts as a
  // failure, or it would never end.
  while (written < package.size()) {
    const DWORD chunk =
        static_cast<DWORD>(std::min<std::size_t>(package.size() - written, 1 << 20));
    DWORD done = 0;
    if (!::WriteFile(file.get(), package.data() + written, chunk, &done, nullptr) || done == 0)
      return system_error("cannot write " + narrow(path.native()));
    written += done;
  }
  if (!::FlushFileBuffers(file.get()))
    return system_error("cannot write " + narrow(path.native()));
  return std::nullopt;
}

// Opens the written file so that nobody can change, rename or delete it while it is open, and
// verifies what it holds, mapped rather than read. The open handle, or the error text.
std::variant<UniqueHandle, std::string> open_verified(const std::filesystem::path& path,
                                                      const UpdateDescriptor& update) {
  const std::string name = narrow(path.native());
  // Sharing only reads makes other opens for writing or deleting fail while this handle lives. The
  // reparse flag opens a link itself instead of the file it points to.
  UniqueHandle file = owned(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  LARGE_INTEGER size{};
  if (!file || !::GetFileSizeEx(file.get(), &size))
    return system_error("cannot read " + name);
  // Windows cannot map a file of length zero, so an empty file is verified as an empty span.
  if (size.QuadPart == 0) {
    if (auto error = verify_update(update, {}))
      return *error;
    return file;
  }
  UniqueHandle mapping =
      owned(::CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping)
    return system_error("cannot read " + name);
  // A length of zero maps the whole file. The view and the mapping close on return; only the file
  // handle goes back to the caller.
  UniqueView view(::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0));
  if (!view)
    return system_error("cannot read " + name);
  const auto bytes = static_cast<const std::uint8_t*>(view.get());
  if (auto error = verify_update(update, {bytes, static_cast<std::size_t>(size.QuadPart)}))
    return *error;
  return file;
}

// Starts the installer without waiting for it; the environment variable carries this
// program's arguments to it.
std::optional<std::string> start_installer(const std::filesystem::path& setup,
                                           const std::vector<std::string>& arguments) {
  // The installer inherits this process's environment, so the variable is set just before the
  // start and removed right after it.
  const std::wstring variable = wide(kProgramArgsVariable);
  const std::wstring forwarded = wide(arguments_after_program(narrow(::GetCommandLineW())));
  ::SetEnvironmentVariableW(variable.c_str(), forwarded.c_str());
  // CreateProcessW may write into its command line, so it gets a mutable string.
  std::wstring line = wide(command_line(narrow(setup.native()), arguments));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  const BOOL ok = ::CreateProcessW(setup.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &startup, &started);
  // Read before the variable is removed, since that call can replace the last error.
  const DWORD code = ::GetLastError();
  ::SetEnvironmentVariableW(variable.c_str(), nullptr);
  if (!ok)
    return system_error("cannot start the installer " + narrow(setup.native()), code);
  UniqueHandle process(started.hProcess);
  UniqueHandle thread(started.hThread);
  return std::nullopt;
}

}  // namespace

// Settles the installer kind and the install mode before anything is written to disk. The package
// is verified twice, first in memory and then as the file that will run, because the file is
// closed and reopened in between.
std::optional<std::string> install_package(const UpdateDescriptor& update, const Package& package) {
  if (const auto error = verify_update(update, package))
    return error;
  const auto& kind = update.target.installer_kind;
  if (kind != "nsis") {
    return "this copy of the application was not installed by its setup program (installer kind "
           "\"" +
           kind + "\"), so it cannot install updates; install the new release with its setup";
  }
  const auto arguments = nsis_arguments(update.config.install_mode, update.config.installer_args);
  if (!arguments)
    return arguments.error();
  if (sodium_init() < 0)
    return std::string("the cryptography library cannot start");
  const auto folder = temporary_folder();
  if (folder.empty())
    return system_error("cannot find the temporary folder");
  const auto setup = folder / setup_file_name(random_hex());
  if (auto error = write_file(setup, package))
    return error;
  // Held open until the installer runs from it: nobody can change it in between.
  auto opened = open_verified(setup, update);
  if (auto* error = std::get_if<std::string>(&opened))
    return *error;
  return start_installer(setup, *arguments);
}

bool program_ends_after_install() {
  return true;
}

void remove_installer_leftovers() {
  const auto folder = temporary_folder();
  if (folder.empty())
    return;
  // A failure to list the folder ends the loop. An error from the file checks does not, because
  // increment() resets `error` before the loop tests it again.
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (!is_setup_file_name(narrow(it->path().filename().native())))
      continue;
    // A running installer's file cannot be deleted: that one stays.
    if (it->is_regular_file(error) && !it->is_symlink(error))
      ::DeleteFileW(it->path().c_str());
  }
}

std::string_view operating_system() {
  return "windows";
}

}  // namespace kestrane::updater
