#pragma once

#include <string>
#include <vector>

namespace kestrane::shell {

// Turns locale names ("pt_BR.UTF-8", "fr_CA@euro") into language tags ("pt-BR"), keeping their
// order and dropping duplicates; "C" and "POSIX" mean "en-US".
std::vector<std::string> language_tags(const std::vector<std::string>& locale_names);

}  // namespace kestrane::shell
