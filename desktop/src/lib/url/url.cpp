/*
 * Cleans the input text and then splits it from left to right into scheme, credentials, host, port
 * and an untouched rest. UrlParser keeps one position, pointer_, which the steps move forward, and
 * whatever lies behind it at the end becomes the rest. The scheme has to come first, because it
 * sets special_, which decides how the authority is found, where it ends and how the host is read.
 * A failing step makes the whole parse return nullopt, so callers see no half-filled Url.
 */
#include "src/lib/url/url.h"

#include <array>
#include <utility>

#include "src/lib/url/code_points.h"
#include "src/lib/url/percent_encoding.h"
#include "src/lib/url/utf8.h"

namespace kestrane::url {
namespace {

using detail::is_ascii_alpha;
using detail::is_ascii_alphanumeric;
using detail::is_ascii_digit;

struct SchemePort {
  std::string_view scheme;
  std::optional<std::uint16_t> port;
};
// A scheme missing here is non-special. "file" is listed without a port, so default_port gives
// nullopt for it just as for an unknown scheme.
constexpr std::array<SchemePort, 6> kSpecialSchemes{{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

bool is_special_scheme(std::string_view scheme) {
  for (const SchemePort& entry : kSpecialSchemes) {
    if (entry.scheme == scheme) {
      return true;
    }
  }
  return false;
}

// Browsers drop surrounding controls and spaces and every tab and newline anywhere, so a URL
// pasted across lines still parses.
std::string preprocess(std::string_view input) {
  // The trimmed view points into this string, so it has to live until the copy is made.
  const std::string decoded = detail::utf8_decode_lossy(input);
  std::string_view trimmed = decoded;
  while (!trimmed.empty() && detail::is_c0_control_or_space(trimmed.front())) {
    trimmed.remove_prefix(1);
  }
  while (!trimmed.empty() && detail::is_c0_control_or_space(trimmed.back())) {
    trimmed.remove_suffix(1);
  }
  std::string out;
  out.reserve(trimmed.size());
  for (const char c : trimmed) {
    if (!detail::is_tab_or_newline(c)) {
      out += c;
    }
  }
  return out;
}

// The whole text has to be the drive letter: "C:" and "C|" match, "C:x" does not.
bool is_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

class UrlParser {
 public:
  explicit UrlParser(std::string input) : input_(std::move(input)) {}

  std::optional<Url> run() {
    if (!parse_scheme()) {
      return std::nullopt;
    }
    bool ok = true;
    if (url_.scheme == "file") {
      ok = parse_file_authority();
    } else if (special_) {
      // Special schemes take any number of slashes or backslashes, even none: "https:example.com"
      // and "https:\\example.com" both reach the authority at 'e'.
      while (pointer_ < input_.size() && (input_[pointer_] == '/' || input_[pointer_] == '\\')) {
        ++pointer_;
      }
      ok = parse_authority();
    } else if (remaining().starts_with("//")) {
      // Without "//" a non-special URL skips this branch and its host stays absent; for
      // "mailto:a@b" the rest is "a@b".
      pointer_ += 2;
      ok = parse_authority();
    }
    if (!ok) {
      return std::nullopt;
    }
    url_.rest = input_.substr(pointer_);
    // The result is moved out, so a parser is good for a single run.
    return std::move(url_);
  }

 private:
  std::string_view remaining() const { return std::string_view(input_).substr(pointer_); }

  bool ends_authority(char c) const {
    return c == '/' || c == '?' || c == '#' || (special_ && c == '\\');
  }

  bool parse_scheme() {
    if (input_.empty() || !is_ascii_alpha(input_[0])) {
      return false;
    }
    std::size_t end = 0;
    while (end < input_.size() && (is_ascii_alphanumeric(input_[end]) || input_[end] == '+' ||
                                   input_[end] == '-' || input_[end] == '.')) {
      // Lower-casing here lets the later scheme comparisons be exact.
      url_.scheme += detail::to_ascii_lower(input_[end]);
      ++end;
    }
    if (end == input_.size() || input_[end] != ':') {
      return false;
    }
    pointer_ = end + 1;
    special_ = is_special_scheme(url_.scheme);
    return true;
  }

  // Everything up to the first terminator is the authority; of its '@'s only the last separates
  // the credentials from the host, earlier ones belong to the credentials.
  bool parse_authority() {
    std::size_t end = pointer_;
    while (end < input_.size() && !ends_authority(input_[end])) {
      ++end;
    }
    const std::string_view authority = std::string_view(input_).substr(pointer_, end - pointer_);
    // In "a@b:c@host" the credentials are "a@b:c"; their first ':' then gives the username "a%40b"
    // and the password "c".
    const std::size_t last_at = authority.rfind('@');
    std::string_view host_and_port = authority;
    if (last_at != std::string_view::npos) {
      const std::string_view credentials = authority.substr(0, last_at);
      const std::size_t colon = credentials.find(':');
      url_.username =
          detail::percent_encode(credentials.substr(0, colon), detail::EncodeSet::userinfo);
      if (colon != std::string_view::npos) {
        url_.password =
            detail::percent_encode(credentials.substr(colon + 1), detail::EncodeSet::userinfo);
      }
      host_and_port = authority.substr(last_at + 1);
      // Credentials need a host behind them, even in a non-special URL, where parse_host_and_port
      // would pass an empty host on.
      if (host_and_port.empty()) {
        return false;
      }
    }
    // The terminator itself is not consumed, so the rest begins with it.
    pointer_ = end;
    return parse_host_and_port(host_and_port);
  }

  // Splits at the first ':' outside brackets: "[::1]:8080" gives the host "[::1]" and the port
  // "8080". With "a:1:2" the port text is "1:2", which parse_port refuses.
  bool parse_host_and_port(std::string_view text) {
    bool inside_brackets = false;
    std::size_t colon = std::string_view::npos;
    for (std::size_t i = 0; i < text.size() && colon == std::string_view::npos; ++i) {
      if (text[i] == '[') {
        inside_brackets = true;
      } else if (text[i] == ']') {
        inside_brackets = false;
      } else if (text[i] == ':' && !inside_brackets) {
        colon = i;
      }
    }
    const std::string_view host_text = text.substr(0, colon);
    if (host_text.empty() && (colon != std::string_view::npos || special_)) {
      return false;
    }
    url_.host = parse_host(host_text, special_);
    if (!url_.host) {
      return false;
    }
    if (colon == std::string_view::npos) {
      return true;
    }
    return parse_port(text.substr(colon + 1));
  }

  bool parse_port(std::string_view digits) {
    if (digits.empty()) {
      return true;
    }
    std::uint32_t value = 0;
    for (const char c : digits) {
      if (!is_ascii_digit(c)) {
        return false;
      }
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
      // Testing after each digit keeps value at 65535 or less before the next multiplication, so a
      // long run of digits cannot overflow it. Leading zeros are accepted: "00080" is 80.
      if (value > 65535) {
        return false;
      }
    }
    const auto port = static_cast<std::uint16_t>(value);
    // Port 80 is dropped for http but kept for https. A scheme without a default compares unequal
    // to any number, so its port is kept.
    if (port != default_port(url_.scheme)) {
      url_.port = port;
    }
    return true;
  }

  // file: URLs carry a host only after two slashes; "localhost" means no host, and a leading
  // drive letter ("file://C:/") is part of the path.
  bool parse_file_authority() {
    // Set before any return, so a file URL without a host has an empty one instead of none.
    url_.host = "";
    const auto is_slash = [this](std::size_t at) {
      return at < input_.size() && (input_[at] == '/' || input_[at] == '\\');
    };
    if (!is_slash(pointer_) || !is_slash(pointer_ + 1)) {
      return true;
    }
    const std::size_t start = pointer_ + 2;
    std::size_t end = start;
    while (end < input_.size() && !ends_authority(input_[end])) {
      ++end;
    }
    const std::string_view buffer = std::string_view(input_).substr(start, end - start);
    if (is_windows_drive_letter(buffer)) {
      pointer_ = start;
      return true;
    }
    pointer_ = end;
    if (buffer.empty()) {
      return true;
    }
    // The buffer goes to the host parser whole; file URLs are not split into credentials, host and
    // port.
    url_.host = parse_host(buffer, true);
    if (!url_.host) {
      return false;
    }
    if (*url_.host == "localhost") {
      url_.host = "";
    }
    return true;
  }

  std::string input_;
  // Index of the first character not yet consumed. It may equal the input's size but not exceed
  // it, or substr would throw.
  std::size_t pointer_ = 0;
  bool special_ = false;
  Url url_;
};

}  // namespace

bool Url::is_special() const {
  return is_special_scheme(scheme);
}

std::string Url::origin() const {
  if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
      scheme == "ftp") {
    std::string out = scheme + "://" + host.value_or("");
    if (port) {
      out += ':' + std::to_string(*port);
    }
    return out;
  }
  return "null";
}

std::optional<Url> parse(std::string_view input) {
  return UrlParser(preprocess(input)).run();
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  for (const SchemePort& entry : kSpecialSchemes) {
    if (entry.scheme == scheme) {
      return entry.port;
    }
  }
  return std::nullopt;
}

}  // namespace kestrane::url
