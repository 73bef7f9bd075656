/*
 * Tracks bracket depth in one pass, without recursion, and stops at the first bracket that goes
 * too deep: with limit 2, "[[1]]" passes and "[[[" fails.
 */
#include "shell/support/json_nesting.h"

namespace kestrane::shell {

bool json_nesting_within(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      // Passing over the character after a backslash keeps an escaped quote from ending the
      // string.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) {
        return false;
      }
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

}  // namespace kestrane::shell
