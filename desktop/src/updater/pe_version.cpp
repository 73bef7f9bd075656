/*
 * Finds the version resource inside the bytes of a Windows program and returns its strings as a
 * map. The path runs from the DOS header to the PE header, then through the section table and
 * three levels of resource directories to the data, whose nested blocks are walked recursively.
 * Addresses in the image are turned into file offsets through the section table before anything is
 * read at them. The header and directory reads return nothing outside the image, while the block
 * walk relies on its range having been checked beforehand.
 */
#include "src/updater/pe_version.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace kestrane::updater {
namespace {

constexpr std::uint32_t kVersionResourceType = 16;  // RT_VERSION
// The top bit of a directory entry's target marks a subdirectory; the other 31 bits are the
// offset.
constexpr std::uint32_t kSubdirectory = 0x80000000;
// Resource directories nest three deep (type, name, language); anything deeper is malformed.
constexpr int kResourceLevels = 3;

const std::string kNoVersion = "the installer has no version resource";

// Bounds-checked little-endian reads.
class Bytes {
 public:
  explicit Bytes(std::span<const std::uint8_t> data) : data_(data) {}
  std::optional<std::uint16_t> u16(std::size_t at) const {
    // Subtracting only after the first test keeps a huge offset from wrapping round to a valid
    // one.
    if (at > data_.size() || data_.size() - at < 2)
      return std::nullopt;
    return static_cast<std::uint16_t>(data_[at] | data_[at + 1] << 8);
  }
  std::optional<std::uint32_t> u32(std::size_t at) const {
    const auto low = u16(at);
    const auto high = u16(at + 2);
    if (!low || !high)
      return std::nullopt;
    return static_cast<std::uint32_t>(*low | static_cast<std::uint32_t>(*high) << 16);
  }
  std::size_t size() const { return data_.size(); }

 private:
  std::span<const std::uint8_t> data_;
};

// Takes code points up to 0x10ffff and no surrogates; utf16_text replaces those first. For example
// 0xe9 becomes the bytes c3 a9.
void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3f));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

// UTF-16 text from `at` up to its NUL, or up to `end`; `at` moves past the NUL.
std::optional<std::string> utf16_text(const Bytes& bytes, std::size_t& at, std::size_t end) {
  std::string out;
  while (at + 2 <= end) {
    // Dereferenced without a test, so `end` must not lie beyond the image.
    const std::uint32_t unit = *bytes.u16(at);
    at += 2;
    if (unit == 0)
      return out;
    std::uint32_t c = unit;
    // A high and a low surrogate make one character: d83d de00 gives 0x10000 + 0xf400 + 0x200 =
    // 0x1f600. A surrogate without its partner becomes U+FFFD below.
    if (unit >= 0xd800 && unit < 0xdc00 && at + 2 <= end) {
      const std::uint32_t low = *bytes.u16(at);
      if (low >= 0xdc00 && low < 0xe000) {
        at += 2;
        c = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
      }
    }
    append_utf8(out, (c >= 0xd800 && c < 0xe000) ? 0xfffd : c);
  }
  // No NUL before `end`: read_blocks refuses such a key as malformed and stores such a value as
  // empty.
  return std::nullopt;
}

// Rounds up to a multiple of four: 38 becomes 40, and 40 stays.
std::size_t aligned4(std::size_t at) {
  return (at + 3) & ~std::size_t{3};
}

// The file offset of a relative virtual address, through the section table.
struct Section {
  std::uint32_t address, size, raw_offset, raw_size;
};

// Only addresses with bytes in the file have an offset; the rest of a section exists only in
// memory. With address 0x3000, raw offset 0x1400 and raw size 0x200, 0x3010 maps to 0x1410 and
// 0x3200 to nothing.
std::optional<std::size_t> file_offset(const std::vector<Section>& sections, std::uint32_t rva) {
  for (const auto& s : sections) {
    const std::uint32_t extent = std::max(s.size, s.raw_size);
    if (rva >= s.address && rva - s.address < extent && rva - s.address < s.raw_size)
      return std::size_t{s.raw_offset} + (rva - s.address);
  }
  return std::nullopt;
}

// The first entry of a resource directory with that id (any id when none is given): its offset
// within the resource section and whether it names a subdirectory.
std::optional<std::uint32_t> directory_entry(const Bytes& bytes, std::size_t base,
                                             std::uint32_t directory,
                                             std::optional<std::uint32_t> id) {
  const auto named = bytes.u16(base + directory + 12);
  const auto ids = bytes.u16(base + directory + 14);
  if (!named || !ids)
    return std::nullopt;
  for (std::size_t i = 0; i < std::size_t{*named} + *ids; ++i) {
    const std::size_t entry = base + directory + 16 + 8 * i;
    const auto name = bytes.u32(entry);
    const auto target = bytes.u32(entry + 4);
    if (!name || !target)
      return std::nullopt;
    // Entries with names come before those with ids, and the name field of the former is no id, so
    // it must not be compared with one.
    const bool by_id = i >= *named;
    if (!id || (by_id && *name == *id))
      return *target;
  }
  return std::nullopt;
}

// The blocks of a version resource: VS_VERSION_INFO (level 1) holds StringFileInfo and
// VarFileInfo (2); StringFileInfo holds string tables by language (3), which hold the strings (4).
// Collects the strings of the first table.
bool read_blocks(const Bytes& bytes, std::size_t at, std::size_t end, int level, bool in_strings,
                 std::map<std::string, std::string>& strings) {
  while (at + 6 <= end) {
    const std::size_t length = *bytes.u16(at);
    const std::size_t value_length = *bytes.u16(at + 2);
    const std::uint16_t type = *bytes.u16(at + 4);
    // A length below the six-byte header is refused, or a block of length zero would keep the loop
    // in place forever. The upper limit keeps each block inside its parent.
    if (length < 6 || length > end - at)
      return false;
    const std::size_t block_end = at + length;
    std::size_t cursor = at + 6;
    const auto key = utf16_text(bytes, cursor, block_end);
    if (!key)
      return false;
    // Values and children start on four-byte boundaries. In the outermost block the header and the
    // key VS_VERSION_INFO with its NUL take 38 bytes, so the 52-byte value starts at 40 and the
    // children at 92.
    cursor = aligned4(cursor);
    if (level == 4) {
      // A string without a value is left out of the map, and emplace keeps the first value of a
      // repeated key.
      if (in_strings && cursor < block_end) {
        std::size_t value_at = cursor;
        strings.emplace(*key, utf16_text(bytes, value_at, block_end).value_or(""));
      }
    } else {
      // Text values count UTF-16 units, binary ones bytes.
      const std::size_t value_bytes = type == 1 ? 2 * value_length : value_length;
      if (cursor > block_end || value_bytes > block_end - cursor)
        return false;
      const std::size_t children = aligned4(cursor + value_bytes);
      const bool strings_below = level == 2 ? *key == "StringFileInfo" : in_strings;
      if (children < block_end &&
          !read_blocks(bytes, children, block_end, level + 1, strings_below, strings))
        return false;
      // Ends the walk of the tables after the first one, so strings in other languages are not
      // mixed in.
      if (level == 3 && in_strings)
        return true;
    }
    at = aligned4(block_end);
  }
  return true;
}

}  // namespace

std::expected<std::map<std::string, std::string>, std::string> read_version_strings(
    std::span<const std::uint8_t> image) {
  const Bytes bytes(image);
  const std::string not_pe = "the installer is no Windows program";
  // An empty optional is unequal to any number, so a file too short to hold the field is refused
  // here too.
  if (bytes.u16(0) != 0x5a4d)  // "MZ"
    return std::unexpected(not_pe);
  const auto pe = bytes.u32(0x3c);
  if (!pe || bytes.u32(*pe) != 0x00004550)  // "PE\0\0"
    return std::unexpected(not_pe);
  const std::size_t coff = *pe + 4;
  const auto section_count = bytes.u16(coff + 2);
  const auto optional_size = bytes.u16(coff + 16);
  const std::size_t optional = coff + 20;
  const auto magic = bytes.u16(optional);
  if (!section_count || !optional_size || !magic || (*magic != 0x10b && *magic != 0x20b))
    return std::unexpected(not_pe);
  // The data directories start 16 bytes later in a 64-bit image (magic 0x20b). Their count stands
  // just before them, and the resource directory is the third entry of eight bytes, hence at least
  // 3.
  const std::size_t directories = optional + (*magic == 0x20b ? 112 : 96);
  const auto directory_count = bytes.u32(directories - 4);
  const auto resources_rva = bytes.u32(directories + 2 * 8);
  if (!directory_count || *directory_count < 3 || !resources_rva ||
      directories + 3 * 8 > optional + *optional_size)
    return std::unexpected(not_pe);
  if (*resources_rva == 0)
    return std::unexpected(kNoVersion);

  std::vector<Section> sections;
  for (std::size_t i = 0; i < *section_count; ++i) {
    const std::size_t header = optional + *optional_size + 40 * i;
    const auto size = bytes.u32(header + 8);
    const auto address = bytes.u32(header + 12);
    const auto raw_size = bytes.u32(header + 16);
    const auto raw_offset = bytes.u32(header + 20);
    if (!size || !address || !raw_size || !raw_offset)
      return std::unexpected(not_pe);
    sections.push_back({*address, *size, *raw_offset, *raw_size});
  }
  const auto base = file_offset(sections, *resources_rva);
  if (!base)
    return std::unexpected(kNoVersion);

  // Type, then name, then language: the first version resource of any name and language.
  std::uint32_t directory = 0;
  std::optional<std::uint32_t> want = kVersionResourceType;
  for (int level = 0; level < kResourceLevels; ++level) {
    const auto entry = directory_entry(bytes, *base, directory, want);
    if (!entry)
      return std::unexpected(kNoVersion);
    const bool is_directory = (*entry & kSubdirectory) != 0;
    // The first two levels must lead to a subdirectory and the last to a data entry.
    if (is_directory != (level < kResourceLevels - 1))
      return std::unexpected(kNoVersion);
    directory = *entry & ~kSubdirectory;
    want.reset();
  }
  const auto data_rva = bytes.u32(*base + directory);
  const auto data_size = bytes.u32(*base + directory + 4);
  if (!data_rva || !data_size)
    return std::unexpected(kNoVersion);
  const auto data = file_offset(sections, *data_rva);
  // Checks the range that read_blocks and utf16_text then read without tests of their own.
  if (!data || *data > bytes.size() || *data_size > bytes.size() - *data)
    return std::unexpected(kNoVersion);

  std::map<std::string, std::string> strings;
  if (!read_blocks(bytes, *data, *data + *data_size, 1, false, strings))
    return std::unexpected("the installer's version resource is malformed");
  return strings;
}

}  // namespace kestrane::updater
