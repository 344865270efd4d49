// Reading the session's menus in tests: the entries of a menu in order, texts as UTF-8.
#pragma once

#include <string>
#include <vector>

#include "boot_manager/maintenance_pages/menus/menu_types.h"

namespace pages_testing {

inline std::vector<MenuEntry*> Entries(MenuList& menu) {
  std::vector<MenuEntry*> entries;
  for (ListEntry* link = menu.Head.ForwardLink; link != &menu.Head; link = link->ForwardLink)
    entries.push_back(MenuEntryOfLink(link));
  return entries;
}

// ASCII texts only (the tests' own).
inline std::string Narrow(const CHAR16* text) {
  std::string out;
  for (; text != nullptr && *text != 0; ++text) out += static_cast<char>(*text);
  return out;
}

}  // namespace pages_testing
