/*
 * Parses semantic versions, writes them back as text and puts them in a total order. Parsing cuts
 * the build metadata off first, then the pre-release, and what is left must be three numbers.
 * Comparison goes through the same parts in order of weight: numbers, pre-release, build.
 */
#include "src/updater/semver.h"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace kestrane::updater {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Refuses leading zeros and values that do not fit 64 bits, so 01 and 18446744073709551616 both
// fail.
std::optional<std::uint64_t> number(std::string_view s) {
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0'))
    return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size())
    return std::nullopt;
  return value;
}

// Empty parts are kept: "1..2" gives three parts and an empty text gives one. The callers rely on
// this to refuse stray dots.
std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = s.find(separator);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos)
      return parts;
    s.remove_prefix(at + 1);
  }
}

std::optional<std::vector<std::string>> identifiers(std::string_view s, bool numbers_strict) {
  std::vector<std::string> out;
  for (const auto part : split(s, '.')) {
    if (!is_identifier(part))
      return std::nullopt;
    // "01" is refused where numbers are strict, but "0" and "01a" pass.
    if (numbers_strict && is_digits(part) && part.size() > 1 && part[0] == '0')
      return std::nullopt;
    out.emplace_back(part);
  }
  return out;
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_num = is_digits(a), b_num = is_digits(b);
  if (a_num && b_num) {
    // Numeric identifiers compare by value; build metadata may carry leading zeros.
    const auto a_trim = a.substr(std::min(a.find_first_not_of('0'), a.size()));
    // A text of zeros trims to nothing. The longer trimmed number is the larger, so 10 ranks above
    // 9 without a conversion that could overflow. Equal values are ordered by length, which puts
    // 007 above 7.
    const auto b_trim = b.substr(std::min(b.find_first_not_of('0'), b.size()));
    if (a_trim.size() != b_trim.size())
      return a_trim.size() <=> b_trim.size();
    if (const auto c = a_trim.compare(b_trim); c != 0)
      return c <=> 0;
    return a.size() <=> b.size();
  }
  // A numeric identifier ranks below one with letters or hyphens.
  if (a_num != b_num)
    return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_lists(const std::vector<std::string>& a,
                                   const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (const auto c = compare_identifier(a[i], b[i]); c != 0)
      return c;
  }
  // When all shared identifiers are equal, the shorter list ranks lower: alpha comes before
  // alpha.1.
  return a.size() <=> b.size();
}

}  // namespace

std::string SemVer::text() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  const auto append = [&out](char lead, const std::vector<std::string>& parts) {
    for (std::size_t i = 0; i < parts.size(); ++i) {
      out += i == 0 ? lead : '.';
      out += parts[i];
    }
  };
  append('-', pre_release);
  append('+', build);
  return out;
}

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer version;
  // The build must go first because it may hold hyphens: in 1.0.0+a-b the hyphen starts no
  // pre-release. From 1.2.3-rc.1+5 this takes "5", the next step takes "rc" and "1", and 1.2.3
  // remains.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    auto build = identifiers(text.substr(plus + 1), false);
    if (!build)
      return std::nullopt;
    version.build = std::move(*build);
    text = text.substr(0, plus);
  }
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    auto pre = identifiers(text.substr(dash + 1), true);
    if (!pre)
      return std::nullopt;
    version.pre_release = std::move(*pre);
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3)
    return std::nullopt;
  const auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch)
    return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

// Removes every leading v, so "vv1.0.0" becomes "1.0.0". parse_semver does not do this itself and
// refuses "v1.0.0".
std::string_view without_leading_v(std::string_view text) {
  while (!text.empty() && text.front() == 'v')
    text.remove_prefix(1);
  return text;
}

std::strong_ordering compare_versions(const SemVer& a, const SemVer& b) {
  if (const auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch);
      c != 0)
    return c;
  // A version without a pre-release ranks above one that has it, which compare_lists alone would
  // turn round, since an empty list is the shorter.
  if (a.pre_release.empty() != b.pre_release.empty())
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (const auto c = compare_lists(a.pre_release, b.pre_release); c != 0)
    return c;
  // Build metadata breaks the last tie, so 1.0.0+2 ranks above 1.0.0+1 and both above 1.0.0. Two
  // versions are equal only when all their parts are the same.
  return compare_lists(a.build, b.build);
}

}  // namespace kestrane::updater
