/*
 * Cuts each locale name at the first '.' or '@' and rewrites the rest as a tag, skipping names
 * that leave nothing.
 */
#include "shell/support/language_tags.h"

#include <algorithm>

namespace kestrane::shell {

std::vector<std::string> language_tags(const std::vector<std::string>& locale_names) {
  std::vector<std::string> tags;
  for (const auto& name : locale_names) {
    std::string tag = name.substr(0, name.find_first_of(".@"));
    if (tag.empty())
      continue;
    if (tag == "C" || tag == "POSIX")
      tag = "en-US";
    std::replace(tag.begin(), tag.end(), '_', '-');
    // Duplicates are sought after conversion, so "C.UTF-8" and "en_US.UTF-8" give a single
    // "en-US".
    if (std::find(tags.begin(), tags.end(), tag) == tags.end())
      tags.push_back(tag);
  }
  return tags;
}

}  // namespace kestrane::shell
