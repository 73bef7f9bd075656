#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/window_shell.h"

namespace kestrane::shell {

// One entry of a menu exported as com.canonical.dbusmenu.
struct DbusMenuEntry {
  std::int32_t id = 0;  // 1, 2, ... in creation order; 0 is the menu itself
  MenuItem item;
};

// The entries of an exported menu. An entry keeps its number when others are inserted before
// it; every change raises the revision, which hosts compare to see that the layout changed.
class DbusMenuModel {
 public:
  explicit DbusMenuModel(const std::vector<MenuItem>& items);

  // An index past the end appends.
  void insert(std::size_t index, MenuItem item);
  std::uint32_t revision() const { return revision_; }
  const std::vector<DbusMenuEntry>& entries() const { return entries_; }
  const DbusMenuEntry* find(std::int32_t id) const;

 private:
  std::vector<DbusMenuEntry> entries_;
  std::int32_t next_id_ = 1;
  std::uint32_t revision_ = 1;
};

// An entry's properties as dbusmenu names them.
struct DbusMenuProperties {
  bool separator = false;
  std::string label;  // underscores doubled: a single one would mark a mnemonic
  bool enabled = true;
  // Modifier names and the key's X keysym name, e.g. {{"Control", "Alt", "h"}}; empty for none.
  std::vector<std::vector<std::string>> shortcut;
  friend bool operator==(const DbusMenuProperties&, const DbusMenuProperties&) = default;
};

DbusMenuProperties dbusmenu_properties(const MenuItem& item);

}  // namespace kestrane::shell
