#pragma once

#include <string>
#include <string_view>

namespace kestrane {

// Text from outside (an endpoint, a page, a package) made safe to write to standard error or a
// menu: control characters (C0, DEL and C1), bytes that are not UTF-8 and the backslash are
// written as \xNN or \\, so that no such text can move the cursor, colour or forge a line.
std::string printable(std::string_view text);

}  // namespace kestrane
