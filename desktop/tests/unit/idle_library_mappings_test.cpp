/*
 * Renders smaps records by hand and checks which ones idle_library_mappings picks out, so nothing
 * here depends on the libraries loaded on the machine running the tests. The first test decides
 * one mapping at a time, the second reads several in one text and compares the exact ranges, and
 * the third feeds in text that does not parse. The last one checks the file name rule on its own
 * through is_idle_library.
 */
#include "shell/support/idle_library_mappings.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrane::shell {
namespace {

// One mapping of /proc/<pid>/smaps, with the figures the rule reads (and one it ignores).
std::string mapping(const std::string& header, int rss, int private_dirty = 0, int anonymous = 0,
                    int swap = 0, int locked = 0, int shared_dirty = 0) {
  // The arguments left at zero make a clean mapping, so a case spoils one figure and leaves the
  // others alone: mapping(kLlvmText, 1500, 0, 4) has 4 kB anonymous and nothing dirty, swapped or
  // locked. The arguments go by position, so adding one in the middle would shift the meaning of
  // existing cases.
  return header + "\n" + "Size:               2048 kB\n" +
         "Rss:                " + std::to_string(rss) + " kB\n" + "Shared_Clean:          0 kB\n" +
         "Shared_Dirty:          " + std::to_string(shared_dirty) + " kB\n" +
         "Private_Dirty:         " + std::to_string(private_dirty) + " kB\n" +
         "Anonymous:             " + std::to_string(anonymous) + " kB\n" +
         "Swap:                  " + std::to_string(swap) + " kB\n" +
         "Locked:                " + std::to_string(locked) + " kB\n" +
         "VmFlags: rd ex mr mw me sd\n";
}

// The range spans 0x200000 bytes, which is the 2048 kB that mapping() writes as the size.
constexpr char kLlvmText[] =
    "7f0000000000-7f0000200000 r-xp 00a00000 fe:01 131 /usr/lib/x86_64-linux-gnu/libLLVM-15.so.1";

// A mapping has to pass on its name, its permissions and its figures together. The cases with
// kLlvmText share one good header, so a refusal there comes from the figures; the later cases vary
// the permissions or the path instead.
TEST(IdleLibraryMappingsTest, KeepsOnlyCleanReadOnlyMappingsOfIdleLibraries) {
  const struct {
    const char* what;
    std::string smaps;
    // True when idle_library_mappings should give the mapping back, not when it should leave it
    // out.
    bool dropped;
  } cases[] = {
      {"LLVM's code, clean", mapping(kLlvmText, 1500), true},
      {"a Mesa driver's read-only data",
       mapping("7f1000000000-7f1000100000 r--p 00000000 fe:01 7 "
               "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
               900),
       true},
      {"a flite voice whose file was replaced by an upgrade",
       mapping("7f2000000000-7f2000100000 r--p 00000000 fe:01 9 "
               "/usr/lib/x86_64-linux-gnu/libflite_cmu_us_kal.so.2.2 (deleted)",
               64),
       true},
      {"relocated, then made read-only (private dirty)", mapping(kLlvmText, 1500, 8), false},
      {"holding anonymous (copied-on-write) pages", mapping(kLlvmText, 1500, 0, 4), false},
      {"with pages in swap", mapping(kLlvmText, 1500, 0, 0, 4), false},
      {"locked in memory", mapping(kLlvmText, 1500, 0, 0, 0, 1500), false},
      {"with dirty pages shared with another process", mapping(kLlvmText, 1500, 0, 0, 0, 0, 4),
       false},
      {"nothing resident", mapping(kLlvmText, 0), false},
      {"writable",
       mapping("7f0000000000-7f0000200000 rw-p 00a00000 fe:01 131 "
               "/usr/lib/x86_64-linux-gnu/libLLVM-15.so.1",
               100),
       false},
      {"the guard gap between segments",
       mapping("7f0000000000-7f0000200000 ---p 00a00000 fe:01 131 "
               "/usr/lib/x86_64-linux-gnu/libLLVM-15.so.1",
               4),
       false},
      {"a library the app uses all along",
       mapping("7f3000000000-7f3000400000 r-xp 00000000 fe:01 11 "
               "/usr/lib/x86_64-linux-gnu/libwebkit2gtk-4.1.so.0.19.9",
               20000),
       false},
      {"an idle library's name in another file's folder",
       mapping("7f3000000000-7f3000400000 r--p 00000000 fe:01 11 /home/u/libLLVM-15.so.1/notes.txt",
               16),
       false},
      {"a file named like one but no library",
       mapping("7f3000000000-7f3000400000 r--p 00000000 fe:01 11 /tmp/libflite-notes.txt", 16),
       false},
      {"anonymous memory", mapping("7f4000000000-7f4000100000 r--p 00000000 00:00 0 ", 16), false},
      {"no figures at all", std::string(kLlvmText) + "\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each text holds one mapping, so the count alone tells the answer; the next test checks the
    // addresses.
    EXPECT_EQ(idle_library_mappings(c.smaps).size(), c.dropped ? 1u : 0u);
  }
}

// Five mappings go in and two come out. The program's own binary is no idle library, the stack is
// no file, and the second LLVM segment has 300 kB of private dirty pages. That segment starts at
// the address where the first one ends, so judging a library as a whole, or merging neighbours,
// would change the result.
TEST(IdleLibraryMappingsTest, GivesEachRangeWithWhatIsResidentAmongOtherMappings) {
  const std::string smaps =
      mapping("55d0c0000000-55d0c0100000 r-xp 00000000 fe:01 3 /usr/bin/kestrane-desktop", 400) +
      mapping(kLlvmText, 1500) +
      mapping(
          "7f0000200000-7f0000300000 r--p 00c00000 fe:01 131 "
          "/usr/lib/x86_64-linux-gnu/libLLVM-15.so.1",
          300, 300) +
      mapping("7f5000000000-7f5000010000 r--p 00000000 fe:01 12 /usr/lib/libz3.so.4", 60) +
      mapping("7ffd00000000-7ffd00021000 rw-p 00000000 00:00 0 [stack]", 132);
  // The third number of a range is its Rss in kB, not its size: 1500 of LLVM's 2048 kB. Vector
  // equality also fixes the order, which is that of the text.
  EXPECT_EQ(idle_library_mappings(smaps),
            (std::vector<MappingRange>{{0x7f0000000000, 0x7f0000200000, 1500},
                                       {0x7f5000000000, 0x7f5000010000, 60}}));
}

// The result is empty, and an exception would fail the test too. The texts include a figure before
// any header, addresses that are not hexadecimal, and a range whose end lies below its start
// although all its figures are clean.
TEST(IdleLibraryMappingsTest, ToleratesTextThatIsNoSmaps) {
  for (const std::string text :
       {"", "garbage\n", "Rss: 12 kB\n", "zz-yy r-xp 0 0:0 0 /libLLVM.so\n",
        "7f0000200000-7f0000100000 r-xp 0 fe:01 1 /libLLVM.so\nRss: 4 kB\n"
        "Private_Dirty: 0 kB\nShared_Dirty: 0 kB\nAnonymous: 0 kB\n"
        "Swap: 0 kB\nLocked: 0 kB\n"}) {
    EXPECT_TRUE(idle_library_mappings(text).empty()) << text;
  }
}

TEST(IdleLibraryMappingsTest, NamesTheIdleLibraries) {
  for (const char* name :
       {"libLLVM-15.so.1", "libLLVM.so.18.1", "libz3.so.4", "libflite.so.1",
        "libflite_cmu_us_kal16.so.2.2", "libgallium-24.2.8.so", "swrast_dri.so", "iris_dri.so"}) {
    // The names are bare file names without a folder, with version numbers before or after the
    // `.so`.
    EXPECT_TRUE(is_idle_library(name)) << name;
  }
  // Near misses: `libz.so.1` differs from libz3 by one character, `libLLVM` has no `.so`, and
  // `dri.so` lacks the driver name and underscore that `iris_dri.so` has.
  for (const char* name : {"libwebkit2gtk-4.1.so.0", "libEGL_mesa.so.0", "libGLX_mesa.so.0",
                           "libz.so.1", "libLLVM", "dri.so", "libc.so.6"}) {
    EXPECT_FALSE(is_idle_library(name)) << name;
  }
}

}  // namespace
}  // namespace kestrane::shell
