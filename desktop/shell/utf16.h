#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrane::shell {

// UTF-8, the program's text, and UTF-16, the Windows calls' text. Ill-formed input becomes
// U+FFFD rather than failing, as a browser decodes it. Windows only.
std::wstring to_utf16(std::string_view utf8);
std::string to_utf8(std::wstring_view utf16);

// A path's UTF-8 form, for messages and comparisons (std::filesystem's narrow form is the ANSI
// code page, which cannot hold every name), and a path made from UTF-8.
std::string path_to_utf8(const std::filesystem::path& path);
std::filesystem::path path_from_utf8(std::string_view utf8);

}  // namespace kestrane::shell
