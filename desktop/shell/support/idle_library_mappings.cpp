/*
 * Scans the smaps text of a process once, line by line, and collects the ranges that pass
 * droppable. A header line opens a Mapping with its range, permissions and library verdict; the
 * figure lines after it fill in the same Mapping; the next header, or the end of the text, closes
 * and judges it. The parsing works on views into the caller's text, while the result holds plain
 * numbers and may outlive it.
 */
#include "shell/support/idle_library_mappings.h"

#include <array>
#include <charconv>
#include <optional>

namespace kestrane::shell {
namespace {

struct Mapping {
  MappingRange range;
  bool readable_only = false;
  bool idle_library = false;
  // Optional, so that a figure the text lacks stays distinct from 0: droppable demands a stated 0
  // for all of these but rss.
  std::optional<std::size_t> rss, private_dirty, shared_dirty, anonymous, swap, locked;
};

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos)
    return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The next whitespace-separated field of text, which is advanced past it.
std::string_view next_field(std::string_view& text) {
  text = trim(text);
  const auto end = text.find_first_of(" \t");
  const auto field = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view{} : text.substr(end);
  return field;
}

template <typename Number>
std::optional<Number> parse_number(std::string_view text, int base) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The whole text must be the number: "12x" stops early and counts as none, as do an overflow and
  // an empty text.
  if (error != std::errc() || end != text.data() + text.size() || text.empty())
    return std::nullopt;
  return value;
}

std::string_view file_name_of(std::string_view path) {
  constexpr std::string_view kDeleted = " (deleted)";
  // The kernel marks a mapped file that has since been unlinked this way; with the mark left on,
  // "iris_dri.so (deleted)" would miss the "_dri.so" ending.
  if (path.ends_with(kDeleted))
    path.remove_suffix(kDeleted.size());
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "start-end perms offset device inode [path]": the mapping it opens, or none when line is not
// such a header.
std::optional<Mapping> parse_header(std::string_view line) {
  const auto range = next_field(line);
  const auto dash = range.find('-');
  // Figure lines leave here: the first field of "Rss:   12 kB" is "Rss:", which has no dash.
  if (dash == std::string_view::npos)
    return std::nullopt;
  const auto start = parse_number<std::uintptr_t>(range.substr(0, dash), 16);
  const auto end = parse_number<std::uintptr_t>(range.substr(dash + 1), 16);
  const auto perms = next_field(line);
  if (!start || !end || *end <= *start || perms.size() != 4)
    return std::nullopt;
  for (int field = 0; field < 3; ++field)
    next_field(line);  // offset, device, inode
  // What is left is the path, taken whole because it may hold spaces. An anonymous mapping leaves
  // it empty, and names such as [heap] fail the '/' test below.
  const auto path = trim(line);
  Mapping mapping;
  mapping.range = {*start, *end, 0};
  // "r--p" and "r-xp" pass; "rw-p" and "---p" do not.
  mapping.readable_only = perms[0] == 'r' && perms[1] == '-';
  mapping.idle_library = path.starts_with('/') && is_idle_library(file_name_of(path));
  return mapping;
}

// "Name:   1234 kB": the field's value in kB into the matching member of mapping.
void parse_figure(std::string_view line, Mapping& mapping) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos)
    return;
  const auto name = line.substr(0, colon);
  std::string_view rest = line.substr(colon + 1);
  const auto value = parse_number<std::size_t>(next_field(rest), 10);
  const std::array<std::pair<std::string_view, std::optional<std::size_t>*>, 6> figures{{
      {"Rss", &mapping.rss},
      {"Private_Dirty", &mapping.private_dirty},
      {"Shared_Dirty", &mapping.shared_dirty},
      {"Anonymous", &mapping.anonymous},
      {"Swap", &mapping.swap},
      {"Locked", &mapping.locked},
  }};
  for (const auto& [figure, member] : figures) {
    if (name == figure)
      *member = value;
  }
}

bool droppable(const Mapping& mapping) {
  // An empty optional never equals a number, so a missing or unreadable figure fails here and the
  // mapping is kept.
  const auto zero = [](const std::optional<std::size_t>& figure) { return figure == 0u; };
  return mapping.idle_library && mapping.readable_only && mapping.rss.value_or(0) > 0 &&
         zero(mapping.private_dirty) && zero(mapping.shared_dirty) && zero(mapping.anonymous) &&
         zero(mapping.swap) && zero(mapping.locked);
}

}  // namespace

bool is_idle_library(std::string_view file_name) {
  constexpr std::array<std::string_view, 4> kPrefixes{"libLLVM", "libz3.", "libflite",
                                                      "libgallium"};
  for (const auto prefix : kPrefixes) {
    if (file_name.starts_with(prefix) && file_name.find(".so") != std::string_view::npos)
      return true;
  }
  // Mesa's classic driver files: swrast_dri.so, radeonsi_dri.so, iris_dri.so, ...
  return file_name.ends_with("_dri.so");
}

std::vector<MappingRange> idle_library_mappings(std::string_view smaps) {
  std::vector<MappingRange> found;
  std::optional<Mapping> current;
  const auto finish = [&] {
    if (current && droppable(*current)) {
      // droppable required rss to be above 0, so the optional holds a value.
      current->range.resident_kib = *current->rss;
      found.push_back(current->range);
    }
  };
  while (!smaps.empty()) {
    const auto newline = smaps.find('\n');
    const auto line = smaps.substr(0, newline);
    smaps = newline == std::string_view::npos ? std::string_view{} : smaps.substr(newline + 1);
    if (auto header = parse_header(line)) {
      // The previous mapping is judged before the new one overwrites it; the last has no header
      // after it, hence the second call after the loop.
      finish();
      current = std::move(header);
    } else if (current) {
      parse_figure(line, *current);
    }
  }
  finish();
  return found;
}

}  // namespace kestrane::shell
