/*
 * Turns accelerator text into modifier flags plus one key character, and turns that back into the
 * names X and the desktop portal use. Parsing splits the text at plus signs, reads every part but
 * the last as a modifier and the last as the key. portal_trigger builds on keysym_name, so both
 * spell a key the same way.
 */
#include "shell/support/accelerator.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

namespace kestrane::shell {
namespace {

// The character goes through unsigned char because std::tolower is undefined for negative values
// other than EOF.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// For "Ctrl++" the first search starts at 1 and finds the plus at 4, giving "Ctrl"; the next part
// starts at 5, its search starts at 6 and finds nothing, so the part is "+". "Ctrl+" ends in an
// empty part, which the caller refuses as a key.
std::vector<std::string_view> split_plus(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    // A "+" right after a separator is the key itself ("Ctrl++").
    std::size_t end = text.find('+', start == text.size() ? start : start + 1);
    if (end == std::string_view::npos)
      end = text.size();
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool apply_modifier(const std::string& name, Accelerator& accelerator) {
  if (name == "commandorcontrol" || name == "cmdorctrl" || name == "control" || name == "ctrl") {
    accelerator.control = true;
  } else if (name == "alt" || name == "option") {
    accelerator.alt = true;
  } else if (name == "shift") {
    accelerator.shift = true;
  } else if (name == "super" || name == "meta" || name == "command" || name == "cmd") {
    accelerator.super = true;
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::optional<Accelerator> parse_accelerator(std::string_view text) {
  if (text.empty())
    return std::nullopt;
  const auto parts = split_plus(text);
  Accelerator accelerator;
  // A second key fails here: in "A+B" the part "A" is no modifier. Repeating a modifier only sets
  // its flag again.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (!apply_modifier(lower(parts[i]), accelerator))
      return std::nullopt;
  }
  const std::string_view key = parts.back();
  // Only a single visible ASCII character passes in the C locale, so "F5", a space and a
  // multi-byte UTF-8 character are refused.
  if (key.size() != 1 || !std::isgraph(static_cast<unsigned char>(key[0])))
    return std::nullopt;
  // Upper case makes "Ctrl+h" and "Ctrl+H" compare equal.
  accelerator.key =
      std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(key[0]))));
  return accelerator;
}

std::string keysym_name(const Accelerator& accelerator) {
  static constexpr std::pair<char, const char*> kNamed[] = {
      {' ', "space"},      {'!', "exclam"},       {'"', "quotedbl"},    {'#', "numbersign"},
      {'$', "dollar"},     {'%', "percent"},      {'&', "ampersand"},   {'\'', "apostrophe"},
      {'(', "parenleft"},  {')', "parenright"},   {'*', "asterisk"},    {'+', "plus"},
      {',', "comma"},      {'-', "minus"},        {'.', "period"},      {'/', "slash"},
      {':', "colon"},      {';', "semicolon"},    {'<', "less"},        {'=', "equal"},
      {'>', "greater"},    {'?', "question"},     {'@', "at"},          {'[', "bracketleft"},
      {'\\', "backslash"}, {']', "bracketright"}, {'^', "asciicircum"}, {'_', "underscore"},
      {'`', "grave"},      {'{', "braceleft"},    {'|', "bar"},         {'}', "braceright"},
      {'~', "asciitilde"},
  };
  // A key that is not exactly one character is handed back as it is, even when empty.
  if (accelerator.key.size() != 1)
    return accelerator.key;
  const char key = accelerator.key[0];
  for (const auto& [character, name] : kNamed) {
    if (character == key)
      return name;
  }
  // Letters and digits are not in the table; a letter's lower-case form names the unshifted
  // keysym.
  return lower(accelerator.key);
}

// The order of modifiers is fixed whatever the input order: "Shift+Ctrl+," becomes
// "CTRL+SHIFT+comma".
std::string portal_trigger(const Accelerator& accelerator) {
  std::string trigger;
  if (accelerator.control)
    trigger += "CTRL+";
  if (accelerator.alt)
    trigger += "ALT+";
  if (accelerator.shift)
    trigger += "SHIFT+";
  if (accelerator.super)
    trigger += "LOGO+";
  return trigger + keysym_name(accelerator);
}

}  // namespace kestrane::shell
