// Boot and driver options stored as variables, with the session's option menus built
// from them the way a session start builds them, over the installed formsets: the
// ground of the option pages' and the commits' tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "boot_manager/maintenance_pages/menus/menu_builders.h"
#include "boot_manager/maintenance_pages/menus/menu_entries.h"
#include "boot_manager/maintenance_pages/menus/menu_types.h"
#include "support/memory/pool.h"
#include "tests/device_paths/path_builder.h"
#include "tests/load_options/option_bytes.h"
#include "tests/maintenance_pages/pages_fixture.h"

namespace pages_testing {

// One Boot#### or Driver#### variable.
struct Option {
  std::uint16_t number;
  std::u16string description;
  Bytes path;
  std::uint32_t attributes = 1;

  static Option Efi(std::uint16_t number, const std::u16string& description, bool active = true) {
    using namespace device_paths_test;
    using namespace load_options_test;
    return {number, description,
            Path({HardDrive(1, 2048, 4096, GptSignature(static_cast<std::uint8_t>(number + 1))),
                  File(u"\\EFI\\BOOT\\BOOTX64.EFI")}),
            active ? 1u : 0u};
  }
  // A legacy option: a BBS node of this device type.
  static Option Legacy(std::uint16_t number, const std::u16string& description, std::uint16_t type) {
    using namespace device_paths_test;
    using namespace load_options_test;
    return {number, description, Path({Node(BBS_DEVICE_PATH, BBS_BBS_DP, Fields().U16(type).U16(0).Ascii("x"))}), 1};
  }
};

inline Bytes U16s(const std::vector<std::uint16_t>& numbers) {
  Bytes bytes;
  for (std::uint16_t n : numbers) {
    bytes.push_back(static_cast<std::uint8_t>(n));
    bytes.push_back(static_cast<std::uint8_t>(n >> 8));
  }
  return bytes;
}

class OptionMenusTest : public PagesTest {
 protected:
  // Stores the options and order lists (an empty order list is not stored), installs
  // the forms and builds both option menus.
  void StartOptions(const std::vector<Option>& boot, const std::vector<std::uint16_t>& boot_order,
                    const std::vector<Option>& drivers = {}, const std::vector<std::uint16_t>& driver_order = {},
                    std::optional<std::uint16_t> boot_next = std::nullopt) {
    if (platform_) CloseMenus(), PagesTest::TearDown();
    StartPages();
    for (const Option& o : boot)
      SetGlobal(Name(u"Boot", o.number), load_options_test::OptionBytes(o.attributes, o.description, o.path));
    for (const Option& o : drivers)
      SetGlobal(Name(u"Driver", o.number), load_options_test::OptionBytes(o.attributes, o.description, o.path));
    if (!boot_order.empty()) SetGlobal(u"BootOrder", U16s(boot_order));
    if (!driver_order.empty()) SetGlobal(u"DriverOrder", U16s(driver_order));
    if (boot_next) SetGlobal(u"BootNext", U16s({*boot_next}));
    OpenMenus();
  }
  void OpenMenus() {
    gStringIdPools = static_cast<StringIdPool*>(PoolAllocZeroed(sizeof(StringIdPool) * kStringIdPoolCount));
    ASSERT_NE(gStringIdPools, nullptr);
    BuildBootOptionMenu(Context());
    BuildDriverOptionMenu(Context());
  }
  void CloseMenus() {
    FreeMenu(&gBootOptionMenu);
    FreeMenu(&gDriverOptionMenu);
    FreeStringIdPools();
  }
  void TearDown() override {
    if (platform_) CloseMenus();
    PagesTest::TearDown();
  }

  static std::u16string Name(const std::u16string& prefix, std::uint16_t number) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04X", number);
    return prefix + std::u16string(digits, digits + 4);
  }
  // The numbers of a menu's entries, in order.
  static std::vector<std::uint16_t> MenuNumbers(MenuList* menu) {
    std::vector<std::uint16_t> numbers;
    for (ListEntry* link = menu->Head.ForwardLink; link != &menu->Head; link = link->ForwardLink)
      numbers.push_back(static_cast<std::uint16_t>(MenuEntryOfLink(link)->OptionNumber));
    return numbers;
  }
  // The help text of boot option menu entry `index`.
  std::string HelpOf(std::size_t index) {
    MenuEntry* entry = MenuEntryAt(&gBootOptionMenu, index);
    return entry != nullptr ? TextOf(entry->HelpStringId) : "<no entry>";
  }
  // Marks the boot (or driver) option menu entries at these positions for deletion.
  static void Mark(MenuList* menu, std::initializer_list<std::size_t> positions) {
    for (std::size_t p : positions) static_cast<LoadOptionContext*>(MenuEntryAt(menu, p)->Context)->Deleted = 1;
  }
};

}  // namespace pages_testing
