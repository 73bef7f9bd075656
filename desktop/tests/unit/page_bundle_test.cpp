/*
 * Compares the pages packed into the program with the source files they were made from. The first
 * test walks the page directory and looks up each regular file by its path, checking bytes and
 * content type; the others make sure that inexact paths and damaged entries yield nothing.
 */
#include "shell/support/page_bundle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace kestrane::shell {
namespace {

std::string read_source(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Stream buffer iterators keep whitespace, which formatted input would skip.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PageBundleTest, ServesEveryPageFileWithItsExactBytesAndType) {
  const std::map<std::string, std::string> types = {{".html", "text/html"},
                                                    {".css", "text/css"},
                                                    {".js", "text/javascript"},
                                                    {".svg", "image/svg+xml"}};
  const PageBundle bundle;
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(KESTRANE_PAGE_DIR)) {
    if (!entry.is_regular_file())
      continue;
    ++files;
    // Keys start with a slash and use forward slashes on any platform, as in /mark.svg.
    const std::string key =
        "/" + std::filesystem::relative(entry.path(), KESTRANE_PAGE_DIR).generic_string();
    const auto page = bundle.find(key);
    ASSERT_TRUE(page) << key;
    EXPECT_EQ(page->bytes, read_source(entry.path())) << key;
    const auto type = types.find(entry.path().extension().string());
    // A page file with a new extension fails here until its type is added to the table.
    ASSERT_NE(type, types.end()) << key;
    EXPECT_EQ(page->content_type, type->second) << key;
  }
  // Without this an empty directory would pass, as the loop would check nothing.
  EXPECT_GT(files, 0);
  EXPECT_TRUE(bundle.find("/mark.svg"));
}

TEST(PageBundleTest, UnknownPathsAreNotFound) {
  const PageBundle bundle;
  // Lookup is exact: no index page, no added slash, no resolving of dot segments and no folding of
  // case.
  for (const char* key :
       {"/", "", "/index.html", "setup.html", "/../src/setup.html", "/SETUP.HTML"}) {
    EXPECT_FALSE(bundle.find(key)) << key;
  }
}

TEST(PageBundleTest, CorruptEntryIsNotServed) {
  const unsigned char garbage[] = {0xff, 0x00, 0x12, 0x34};
  const PackedPage pages[] = {{"/broken.html", "text/html", garbage, sizeof(garbage)}};
  EXPECT_FALSE(PageBundle(pages).find("/broken.html"));
}

}  // namespace
}  // namespace kestrane::shell
