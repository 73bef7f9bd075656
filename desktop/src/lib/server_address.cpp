/*
 * Reduces typed text to the origin of an http or https server and builds page addresses from
 * origins. parse_server trims white space and closing slashes, supplies a scheme where none is
 * given, and parses twice: first to check the input, then to keep its origin alone. A
 * ServerAddress made here therefore has a host and one of the two schemes.
 */
#include "src/lib/server_address.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "shell/local_origin.h"

namespace kestrane {
namespace {

// ICU's UTF-8 macros narrow ints internally.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"

// Byte offset of the first character that is not Unicode white space, scanning forward.
std::size_t leading_space_end(std::string_view text) {
  std::int32_t i = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  while (i < length) {
    // U8_NEXT moves `i` past the character it reads, so the start is kept for the return.
    // Ill-formed UTF-8 gives a negative `c` and counts as text, not space.
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(text.data(), i, length, c);
    if (c < 0 || !u_isUWhiteSpace(c))
      return static_cast<std::size_t>(start);
  }
  return text.size();
}

// Byte offset just past the last character that is not Unicode white space.
std::size_t trailing_space_start(std::string_view text) {
  std::int32_t i = static_cast<std::int32_t>(text.size());
  while (i > 0) {
    const std::int32_t end = i;
    UChar32 c = 0;
    U8_PREV(text.data(), 0, i, c);
    if (c < 0 || !u_isUWhiteSpace(c))
      return static_cast<std::size_t>(end);
  }
  return 0;
}

#pragma GCC diagnostic pop

std::string_view trim_unicode_space(std::string_view text) {
  const std::size_t begin = leading_space_end(text);
  if (begin == text.size())
    return {};
  // Some character here is not white space, so the end lies beyond `begin`: two spaces, "a" and a
  // space give 3 - 2, one byte.
  return text.substr(begin, trailing_space_start(text) - begin);
}

}  // namespace

std::uint16_t ServerAddress::port_or_default() const {
  if (url_.port)
    return *url_.port;
  return url::default_port(url_.scheme).value_or(0);
}

std::optional<ServerAddress> parse_server(std::string_view text) {
  std::string_view trimmed = trim_unicode_space(text);
  while (!trimmed.empty() && trimmed.back() == '/')
    trimmed.remove_suffix(1);
  if (trimmed.empty())
    return std::nullopt;

  std::string candidate(trimmed);
  if (candidate.find("://") == std::string::npos)
    candidate = "http://" + candidate;

  const auto parsed = url::parse(candidate);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https"))
    return std::nullopt;
  if (!parsed->host || parsed->host->empty())
    return std::nullopt;

  // Parsing the origin again drops any path or query, so equal servers compare equal however they
  // were typed.
  auto origin = url::parse(parsed->origin());
  if (!origin)
    return std::nullopt;
  return ServerAddress(std::move(*origin));
}

std::string dashboard_url(const ServerAddress& server) {
  return server.stored_form() + "/kestrane?app=1";
}

std::string local_page_url(std::string_view page) {
  return shell::local_origin() + "/" + std::string(page);
}

}  // namespace kestrane
