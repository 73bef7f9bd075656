/*
 * Builds small Windows programs in memory and reads their version strings back, so no real
 * installer is needed. The helpers work from the inside out: strings become nested version blocks,
 * and program_with wraps these in a resource tree, a section and the headers. The tests then
 * damage a good image at known offsets, or change its strings, and expect the reader or the
 * identity check to refuse it. Offsets used in the tests follow from the layout in program_with,
 * so the two must change together.
 */
#include "src/updater/pe_version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/updater/package_identity.h"
#include "tests/unit/outcome_text.h"

namespace kestrane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low 16 bits in little-endian order over bytes that must already exist; higher bits
// are dropped.
void put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  put16(b, at, v & 0xffff);
  put16(b, at + 2, v >> 16);
}
// Pads by the block's own size, which works because children are inserted at multiples of 4 and so
// stay aligned inside their parents.
void pad4(Bytes& b) {
  while (b.size() % 4)
    b.push_back(0);
}
// Widens each character with a zero byte, which is right for ASCII only, and ends with a 16-bit
// zero.
void utf16(Bytes& b, const std::string& text) {
  for (const char c : text) {
    b.push_back(static_cast<std::uint8_t>(c));
    b.push_back(0);
  }
  b.push_back(0);
  b.push_back(0);
}

// One block of a version resource: length, value length, type, key, value, children.
Bytes block(const std::string& key, const Bytes& value, std::uint16_t type,
            std::uint16_t value_length, const std::vector<Bytes>& children) {
  // Six bytes are kept free for the three header fields, which are filled in last because the
  // length includes the children.
  Bytes b(6, 0);
  utf16(b, key);
  pad4(b);
  b.insert(b.end(), value.begin(), value.end());
  for (const auto& child : children) {
    pad4(b);
    b.insert(b.end(), child.begin(), child.end());
  }
  put16(b, 0, static_cast<std::uint32_t>(b.size()));
  put16(b, 2, value_length);
  put16(b, 4, type);
  return b;
}

Bytes string_entry(const std::string& key, const std::string& value) {
  Bytes text;
  utf16(text, value);
  // A text value's length counts 16-bit characters with the terminator, not bytes: 0.1.3 gives 6.
  return block(key, text, 1, static_cast<std::uint16_t>(value.size() + 1), {});
}

Bytes version_info(const std::vector<std::pair<std::string, std::string>>& strings) {
  std::vector<Bytes> entries;
  for (const auto& [key, value] : strings)
    entries.push_back(string_entry(key, value));
  const Bytes table = block("040904B0", {}, 1, 0, entries);
  const Bytes string_info = block("StringFileInfo", {}, 1, 0, {table});
  const Bytes var_info =
      block("VarFileInfo", {}, 1, 0, {block("Translation", {9, 4, 0xb0, 4}, 0, 4, {})});
  // All zero, so a version that is read can only have come from the strings.
  const Bytes fixed(52, 0);  // VS_FIXEDFILEINFO
  // VarFileInfo comes first, so the reader has to step over a sibling block to reach the strings.
  return block("VS_VERSION_INFO", fixed, 0, 52, {var_info, string_info});
}

// A PE32+ image with one section, .rsrc, holding the version resource (type 16, name 1,
// language 0x409), as a linker lays it out.
Bytes program_with(const Bytes& version) {
  // The section sits at 0x200 in the file but at address 0x1000 when loaded, so address 0x1058 is
  // file offset 0x258.
  constexpr std::uint32_t kPe = 0x80, kRaw = 0x200, kRva = 0x1000;
  // Three directories of 16 bytes plus one 8-byte entry start at 0, 0x18 and 0x30; the 16-byte
  // data entry at 0x48 ends at 0x58, where the version begins.
  Bytes rsrc(0x58, 0);
  // Root directory: one id entry, type 16, to the name directory at 0x18.
  put16(rsrc, 14, 1);
  put32(rsrc, 16, 16);
  // The high bit marks a subdirectory, and the rest is an offset from the start of the section.
  // The last level leaves the bit out and so points at the data entry.
  put32(rsrc, 20, 0x80000000 | 0x18);
  put16(rsrc, 0x18 + 14, 1);
  put32(rsrc, 0x18 + 16, 1);
  put32(rsrc, 0x18 + 20, 0x80000000 | 0x30);
  put16(rsrc, 0x30 + 14, 1);
  put32(rsrc, 0x30 + 16, 0x409);
  put32(rsrc, 0x30 + 20, 0x48);
  // Unlike the directory offsets, this one is an address in the loaded image, hence the added
  // kRva.
  put32(rsrc, 0x48, kRva + 0x58);
  put32(rsrc, 0x4c, static_cast<std::uint32_t>(version.size()));
  rsrc.insert(rsrc.end(), version.begin(), version.end());

  Bytes image(kRaw + rsrc.size(), 0);
  image[0] = 'M';
  image[1] = 'Z';
  put32(image, 0x3c, kPe);
  put32(image, kPe, 0x00004550);
  // The headers end before 0x200: the optional header starts at 0x98, the section header 240 bytes
  // later at 0x188, and its 40 bytes end at 0x1b0.
  const std::size_t coff = kPe + 4, optional = coff + 20;
  put16(image, coff, 0x8664);
  put16(image, coff + 2, 1);
  put16(image, coff + 16, 240);
  put16(image, optional, 0x20b);
  put32(image, optional + 108, 16);         // data directories
  // Directory entries take 8 bytes and begin at 112; resources are the third, so 16 bytes further
  // on.
  put32(image, optional + 112 + 16, kRva);  // resources
  put32(image, optional + 112 + 20, static_cast<std::uint32_t>(rsrc.size()));
  const std::size_t section = optional + 240;
  const char name[] = ".rsrc";
  std::copy(name, name + 5, image.begin() + static_cast<std::ptrdiff_t>(section));
  put32(image, section + 8, static_cast<std::uint32_t>(rsrc.size()));
  put32(image, section + 12, kRva);
  put32(image, section + 16, static_cast<std::uint32_t>(rsrc.size()));
  put32(image, section + 20, kRaw);
  std::copy(rsrc.begin(), rsrc.end(), image.begin() + kRaw);
  return image;
}

const Bytes kSetup = program_with(version_info(
    {{"ProductName", "Kestrane"}, {"CompanyName", "Kestrane"}, {"ProductVersion", "0.1.3"}}));

TEST(PeVersionTest, ReadsTheFirstStringTable) {
  const auto strings = updater::read_version_strings(kSetup);
  ASSERT_TRUE(strings) << strings.error();
  EXPECT_EQ(strings->at("ProductName"), "Kestrane");
  EXPECT_EQ(strings->at("ProductVersion"), "0.1.3");
  // Three strings went in, so the Translation value must not be counted among them.
  EXPECT_EQ(strings->size(), 3u);
}

TEST(PeVersionTest, RefusesWhatIsNoProgramOrLiesOutsideTheFile) {
  Bytes truncated = kSetup;
  // Cuts the end of the version data while the headers still state the full size.
  truncated.resize(truncated.size() - 40);
  Bytes outside = kSetup;
  put32(outside, 0x200 + 0x4c, 0x100000);  // the data entry's size
  Bytes looping = kSetup;
  // Following this entry leads back to the root, so a reader without a limit on depth would never
  // finish.
  put32(looping, 0x200 + 0x18 + 20, 0x80000000);  // the name directory points at the root
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"empty", {}},
      {"text", Bytes{'M', 'Z', 'n', 'o'}},
      {"no version resource", program_with({})},
      {"truncated", truncated},
      {"data outside the file", outside},
      {"directory loop", looping},
  };
  for (const auto& [name, image] : cases)
    EXPECT_FALSE(updater::read_version_strings(image)) << name;
}

TEST(PeVersionTest, TheSetupMustBeTheAnnouncedReleaseOfThisProduct) {
  const updater::Target windows{"windows", "x86_64", "nsis"};
  EXPECT_EQ(testing::failure_of(updater::check_package_identity(windows, "0.1.3", kSetup)),
            std::nullopt);
  EXPECT_EQ(testing::failure_of(updater::check_package_identity(windows, "0.1.4", kSetup)),
            "the installer holds version 0.1.3, but the update endpoint announced 0.1.4");
  const Bytes other =
      program_with(version_info({{"ProductName", "Other"}, {"ProductVersion", "0.1.3"}}));
  EXPECT_EQ(testing::failure_of(updater::check_package_identity(windows, "0.1.3", other)),
            "the installer is `Other`, not `Kestrane`");
  // Only the presence of a failure is checked here, not its text.
  EXPECT_NE(testing::failure_of(updater::check_package_identity(windows, "0.1.3", Bytes{'M', 'Z'})),
            std::nullopt);
}

}  // namespace
}  // namespace kestrane
