#pragma once

#include <string_view>

namespace kestrane::shell {

// Whether no array or object in the JSON text nests deeper than `limit`; brackets inside strings
// do not count and the text need not be valid JSON. Copying and writing a parsed value recurse
// once per level, so texts from outside are checked before they are parsed.
bool json_nesting_within(std::string_view text, int limit);

}  // namespace kestrane::shell
