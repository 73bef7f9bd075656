/*
 * Keeps the numbered entries of an exported menu and turns an item into the properties a dbusmenu
 * host reads. DbusMenuModel hands out ids from a counter that only goes up and counts revisions;
 * dbusmenu_properties is stateless and builds its result afresh on each call.
 */
#include "shell/support/dbus_menu_model.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "shell/support/accelerator.h"

namespace kestrane::shell {
namespace {

// X keysym names of the printable ASCII characters that are not letters or digits.
std::string keysym_name(char key) {
  static const std::map<char, const char*> kPunctuation = {
      {'!', "exclam"},       {'"', "quotedbl"},    {'#', "numbersign"},  {'$', "dollar"},
      {'%', "percent"},      {'&', "ampersand"},   {'\'', "apostrophe"}, {'(', "parenleft"},
      {')', "parenright"},   {'*', "asterisk"},    {'+', "plus"},        {',', "comma"},
      {'-', "minus"},        {'.', "period"},      {'/', "slash"},       {':', "colon"},
      {';', "semicolon"},    {'<', "less"},        {'=', "equal"},       {'>', "greater"},
      {'?', "question"},     {'@', "at"},          {'[', "bracketleft"}, {'\\', "backslash"},
      {']', "bracketright"}, {'^', "asciicircum"}, {'_', "underscore"},  {'`', "grave"},
      {'{', "braceleft"},    {'|', "bar"},         {'}', "braceright"},  {'~', "asciitilde"},
  };
  const auto it = kPunctuation.find(key);
  if (it != kPunctuation.end())
    return it->second;
  // Letters and digits are their own keysym names; lowering turns 'H' into "h", because the
  // capital's name stands for a different keysym.
  return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(key))));
}

std::string without_mnemonics(const std::string& text) {
  std::string out;
  for (const char c : text) {
    out += c;
    if (c == '_')
      out += '_';
  }
  return out;
}

}  // namespace

DbusMenuModel::DbusMenuModel(const std::vector<MenuItem>& items) {
  for (const auto& item : items)
    entries_.push_back({next_id_++, item});
}

void DbusMenuModel::insert(std::size_t index, MenuItem item) {
  // Clamping comes before the iterator arithmetic: with 3 entries, index 9 becomes 3, the end.
  const auto at = entries_.begin() + static_cast<std::ptrdiff_t>(std::min(index, entries_.size()));
  // This may move the entries in memory, so a pointer from find or a reference to an entry must
  // not be kept across an insert. Position and id part ways here: inserting at 0 before ids 1, 2
  // gives 3, 1, 2.
  entries_.insert(at, {next_id_++, std::move(item)});
  ++revision_;
}

const DbusMenuEntry* DbusMenuModel::find(std::int32_t id) const {
  const auto it = std::find_if(entries_.begin(), entries_.end(),
                               [id](const DbusMenuEntry& entry) { return entry.id == id; });
  return it == entries_.end() ? nullptr : &*it;
}

DbusMenuProperties dbusmenu_properties(const MenuItem& item) {
  DbusMenuProperties properties;
  // A separator returns early with the default label, enabled flag and shortcut, whatever else the
  // item holds.
  if (item.separator) {
    properties.separator = true;
    return properties;
  }
  properties.label = without_mnemonics(item.text);
  properties.enabled = item.enabled;
  if (const auto accelerator = parse_accelerator(item.accelerator)) {
    std::vector<std::string> keys;
    if (accelerator->control)
      keys.emplace_back("Control");
    if (accelerator->alt)
      keys.emplace_back("Alt");
    if (accelerator->shift)
      keys.emplace_back("Shift");
    if (accelerator->super)
      keys.emplace_back("Super");
    keys.push_back(keysym_name(accelerator->key[0]));
    properties.shortcut.push_back(std::move(keys));
  }
  return properties;
}

}  // namespace kestrane::shell
