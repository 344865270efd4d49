// The menus of the boot maintenance pages built from variable fixtures: the boot and
// driver option menus (order, missing, inactive, malformed and legacy options, the
// BootNext mark, optional data), their texts and string ids, the driver handle menu,
// and a builder that runs out of pool.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot_manager/maintenance_pages/menus/menu_builders.h"
#include "boot_manager/maintenance_pages/menus/menu_entries.h"
#include "support/memory/pool.h"
#include "tests/maintenance_pages/menu_listing.h"
#include "tests/maintenance_pages/pages_fixture.h"
#include "uefi/protocols/load_file.h"
#include "uefi/protocols/simple_file_system.h"

namespace {

using Lines = std::vector<std::string>;
using pages_testing::Entries;
using pages_testing::Narrow;

// A Boot#### or Driver#### variable whose option has a file path on a PCI device.
std::string Option(const std::string& name, unsigned attributes, const std::string& description,
                   const std::string& extra = "") {
  // The text is pasted together without escaping, so a description must not hold quotes or
  // backslashes. It also names the file: "Zero" gives the path \EFI\Zero.efi, because the doubled
  // backslashes survive the raw string and JSON reads each pair as one. `extra` lands inside the
  // load_option object right after device_path, so it has to begin with a comma.
  return R"({"name": ")" + name + R"(", "attributes": ["NV", "BS", "RT"], "data": {"load_option": {"attributes": )" +
         std::to_string(attributes) + R"(, "description": ")" + description +
         R"(", "device_path": [{"node": "acpi", "hid": "PNP0A03", "uid": 0}, {"node": "pci", "device": 31, "function": 2},
         {"node": "file", "path": "\\EFI\\)" +
         description + R"(.efi"}])" + extra + "}}}";
}

std::string Order(const std::string& name, const std::string& numbers) {
  // `numbers` goes into the JSON array as it stands, so it is a comma separated list of decimal
  // numbers. It may name options that the fixture does not define, which is how the tests make
  // dangling entries.
  return R"({"name": ")" + name + R"(", "attributes": ["NV", "BS", "RT"], "data": {"u16": [)" + numbers + "]}}";
}

std::string Vars(const std::vector<std::string>& variables) {
  std::string json = "[";
  for (std::size_t i = 0; i < variables.size(); ++i) json += (i ? ", " : "") + variables[i];
  return json + "]";
}

// One line per entry: number, description and the flags that are set.
Lines Listing(MenuList& menu) {
  // Each entry's Context is cast to LoadOptionContext, so this fits the boot and driver option
  // menus only; entries of the driver handle menu carry a HandleContext. The flags come in a fixed
  // order: option 1 with attributes 3 that is also the BootNext target gives "0001 One active
  // reconnect bootnext".
  Lines lines;
  for (MenuEntry* entry : Entries(menu)) {
    auto* option = static_cast<LoadOptionContext*>(entry->Context);
    char number[8];
    std::snprintf(number, sizeof number, "%04X", static_cast<unsigned>(entry->OptionNumber));
    std::string line = std::string(number) + " " + Narrow(entry->DisplayString);
    if (option->IsActive) line += " active";
    if (option->ForceReconnect) line += " reconnect";
    if (option->IsBootNext) line += " bootnext";
    if (option->IsLegacy) line += " legacy";
    if (option->OptionalDataSize != 0) line += " optional " + std::to_string(option->OptionalDataSize);
    lines.push_back(line);
  }
  return lines;
}

// Starts the pages on a set of variables and supplies the string id pools that the menu builders
// draw from. Menus and pools are globals, so one session has to release them before the next one
// starts.
class Menus : public pages_testing::PagesTest {
 protected:
  void StartMenus(const std::string& variables) {
    StartPages(variables);
    // Zeroed memory lets the pools begin without nodes, which the TotalNodes checks rely on. The
    // array itself counts as pool memory in use until FreeStringIdPools gives it back.
    gStringIdPools = static_cast<StringIdPool*>(PoolAllocZeroed(kStringIdPoolCount * sizeof(StringIdPool)));
    ASSERT_NE(gStringIdPools, nullptr);
  }
  // BootOptionMenuFromTheVariables calls this by hand and gtest calls it once more at the end, so
  // the frees have to cope with pools and menus that are already gone. They run ahead of the base
  // class's teardown, the reverse of the order in StartMenus.
  void TearDown() override {
    FreeStringIdPools();
    for (MenuList* menu : {&gBootOptionMenu, &gDriverOptionMenu, &gDriverHandleMenu}) FreeMenu(menu);
    PagesTest::TearDown();
  }
};

// Each case gives the variables, the status and the menu in the form of Listing. In the first one
// BootOrder 3, 0, 9, 1 has no Boot0009, so the walk passes over 9 and still succeeds with 0003,
// 0000, 0001. Of these cases only the missing BootOrder makes the build itself fail.
TEST_F(Menus, BootOptionMenuFromTheVariables) {
  // Device path type 5 is the BIOS Boot Specification type; it is what makes this option legacy,
  // since its attributes are those of a plain active option.
  const std::string legacy =
      R"({"name": "Boot0004", "attributes": ["NV", "BS", "RT"], "data": {"load_option": {"attributes": 1,
         "description": "HDD", "device_path": [{"node": "raw", "type": 5, "subtype": 1, "data": {"hex": "0200000000"}}]}}})";
  struct Case {
    const char* name;
    std::vector<std::string> variables;
    EFI_STATUS status;
    Lines menu;
  } cases[] = {
      {"in BootOrder's order, a number without its variable skipped",
       {Option("Boot0000", 1, "Zero"), Option("Boot0001", 1, "One"), Option("Boot0003", 1, "Three"),
        Order("BootOrder", "3, 0, 9, 1")},
       EFI_SUCCESS,
       {"0003 Three active", "0000 Zero active", "0001 One active"}},
      {"an inactive option is not listed",
       {Option("Boot0000", 1, "Zero"), Option("Boot0001", 0, "One"), Order("BootOrder", "0, 1")},
       EFI_SUCCESS,
       {"0000 Zero active"}},
      {"BootNext marks its option",
       {Option("Boot0000", 1, "Zero"), Option("Boot0001", 3, "One"), Order("BootOrder", "0, 1"),
        R"({"name": "BootNext", "attributes": ["NV", "BS", "RT"], "data": {"u16": 1}})"},
       EFI_SUCCESS,
       {"0000 Zero active", "0001 One active reconnect bootnext"}},
      {"a BootNext of four bytes is no BootNext",
       {Option("Boot0001", 1, "One"), Order("BootOrder", "1"),
        R"({"name": "BootNext", "attributes": ["NV", "BS", "RT"], "data": {"u32": 1}})"},
       EFI_SUCCESS,
       {"0001 One active"}},
      {"a malformed option is skipped",
       {Option("Boot0001", 1, "One"), Order("BootOrder", "2, 1"),
        R"({"name": "Boot0002", "attributes": ["NV", "BS", "RT"], "data": {"hex": "0100000040000000"}})"},
       EFI_SUCCESS,
       {"0001 One active"}},
      {"optional data and a legacy option",
       {Option("Boot0001", 1, "One", R"(, "optional_data": {"ascii": "RC"})"), legacy, Order("BootOrder", "4, 1")},
       EFI_SUCCESS,
       {"0004 HDD active legacy", "0001 One active optional 2"}},
      {"no BootOrder", {Option("Boot0000", 1, "Zero")}, EFI_NOT_FOUND, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartMenus(Vars(c.variables));
    EXPECT_EQ(BuildBootOptionMenu(Context()), c.status);
    EXPECT_EQ(Listing(gBootOptionMenu), c.menu);
    EXPECT_EQ(gBootOptionMenu.Count, c.menu.size());
    // Ends the session of this case so that the next StartMenus does not build on top of the
    // globals left here.
    TearDown();
  }
}

// DriverOrder 2, 0, 5 yields two entries: 5 has no variable, and the boot option belongs to the
// other menu. Driver0000 would be dropped from a boot menu for being inactive, but here it stays
// and merely lacks the "active" flag.
TEST_F(Menus, DriverOptionMenuListsInactiveOptionsToo) {
  StartMenus(Vars({Option("Driver0000", 0, "Off"), Option("Driver0002", 3, "On"), Order("DriverOrder", "2, 0, 5"),
                   Option("Boot0000", 1, "Zero"), Order("BootOrder", "0")}));
  EXPECT_EQ(BuildDriverOptionMenu(Context()), EFI_SUCCESS);
  EXPECT_EQ(Listing(gDriverOptionMenu), (Lines{"0002 On active reconnect", "0000 Off"}));
  EXPECT_EQ(gDriverOptionMenu.Count, 2u);
}

TEST_F(Menus, WithoutDriverOrderTheDriverMenuIsEmpty) {
  // The option variable exists, yet the menu is built from the order variable alone, so Driver0000
  // is not found.
  StartMenus(Vars({Option("Driver0000", 1, "Off")}));
  EXPECT_EQ(BuildDriverOptionMenu(Context()), EFI_NOT_FOUND);
  EXPECT_EQ(gDriverOptionMenu.Count, 0u);
  EXPECT_TRUE(Entries(gDriverOptionMenu).empty());
}

TEST_F(Menus, EntriesShowTheDescriptionWithThePathAsHelp) {
  StartMenus(Vars({Option("Boot0000", 1, "Zero"), Option("Boot0001", 1, "One"), Order("BootOrder", "0, 1")}));
  ASSERT_EQ(BuildBootOptionMenu(Context()), EFI_SUCCESS);
  std::vector<UINT16> ids;
  for (MenuEntry* entry : Entries(gBootOptionMenu)) {
    EXPECT_EQ(entry->Signature, 0x72746E65u);  // "entr"
    // The device number is printed in hexadecimal, so device 31 of the fixture path becomes 1F.
    // For Boot0000 the whole help text is Acpi(PNP0A03,0)/Pci(1F|2)/\EFI\Zero.efi.
    EXPECT_EQ(Narrow(entry->HelpString), "Acpi(PNP0A03,0)/Pci(1F|2)/\\EFI\\" + Narrow(entry->DisplayString) + ".efi");
    ids.push_back(entry->DisplayStringId);
    ids.push_back(entry->HelpStringId);
  }
  // Pools 2 and 3 hand out new strings: four different ids, none 0.
  std::sort(ids.begin(), ids.end());
  // std::unique only drops neighbouring duplicates, which is why the ids are sorted first. Sorting
  // also puts the smallest id in front, so one comparison with 0 covers all four.
  EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
  EXPECT_NE(ids.front(), 0);
  EXPECT_EQ(gStringIdPools[kBootOptionDisplayPool].TotalNodes, 2u);
  EXPECT_EQ(gStringIdPools[kBootOptionHelpPool].TotalNodes, 2u);

  // AssignMenuStrings gives each text a new string of its own.
  ASSERT_EQ(AssignMenuStrings(Context()->BmmHiiHandle, &gBootOptionMenu), EFI_SUCCESS);
  // The ids are read again from the entries, because AssignMenuStrings may have replaced the ones
  // collected above.
  for (MenuEntry* entry : Entries(gBootOptionMenu)) {
    EXPECT_EQ(TextOf(entry->DisplayStringId), Narrow(entry->DisplayString));
    EXPECT_EQ(TextOf(entry->HelpStringId), Narrow(entry->HelpString));
  }
}

TEST_F(Menus, DriverHandlesAreThoseWithoutFileSystemOrLoadFile) {
  StartMenus("[]");
  static const UINT8 kPaths[3][8] = {
      {0x01, 0x01, 0x06, 0x00, 0x00, 0x01, 0x7F, 0xFF},  // Pci(0x1,0x0) ...
      {0x01, 0x01, 0x06, 0x00, 0x00, 0x02, 0x7F, 0xFF},
      {0x01, 0x01, 0x06, 0x00, 0x00, 0x03, 0x7F, 0xFF},
  };
  std::vector<std::vector<UINT8>> paths;
  for (const auto& bytes : kPaths) {
    std::vector<UINT8> path(bytes, bytes + 8);
    // Completes the end node with its length, 4 in little-endian order. The protocols get pointers
    // into these vectors, so `paths` has to outlive the building of the menu.
    path.insert(path.end(), {0x04, 0x00});
    paths.push_back(path);
  }
  static int dummy;
  // A null handle asks the first InstallProtocol for a new handle; the second call on `volume` and
  // `network` then adds a protocol to that same handle.
  EFI_HANDLE plain = nullptr, volume = nullptr, network = nullptr;
  ASSERT_EQ(Platform().Boot().InstallProtocol(&plain, EFI_DEVICE_PATH_PROTOCOL_GUID, paths[0].data()), EFI_SUCCESS);
  ASSERT_EQ(Platform().Boot().InstallProtocol(&volume, EFI_DEVICE_PATH_PROTOCOL_GUID, paths[1].data()), EFI_SUCCESS);
  ASSERT_EQ(Platform().Boot().InstallProtocol(&volume, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &dummy), EFI_SUCCESS);
  ASSERT_EQ(Platform().Boot().InstallProtocol(&network, EFI_DEVICE_PATH_PROTOCOL_GUID, paths[2].data()), EFI_SUCCESS);
  ASSERT_EQ(Platform().Boot().InstallProtocol(&network, EFI_LOAD_FILE_PROTOCOL_GUID, &dummy), EFI_SUCCESS);

  ASSERT_EQ(BuildDriverHandleMenu(Context()), EFI_SUCCESS);
  std::vector<EFI_HANDLE> listed;
  UINTN position = 0;
  for (MenuEntry* entry : Entries(gDriverHandleMenu)) {
    auto* handle = static_cast<HandleContext*>(entry->Context);
    // Handles have no variable number, so OptionNumber is simply the position in the menu, counted
    // from 0.
    EXPECT_EQ(entry->OptionNumber, position++);
    EXPECT_EQ(entry->HelpString, nullptr);
    listed.push_back(handle->Handle);
    if (handle->Handle == plain) {
      EXPECT_EQ(Narrow(entry->DisplayString), "Pci(1|0)");
    }
  }
  EXPECT_EQ(gDriverHandleMenu.Count, listed.size());
  // The three handles are looked up one by one instead of comparing the whole list, so other
  // handles on the platform do not disturb the result.
  EXPECT_NE(std::find(listed.begin(), listed.end(), plain), listed.end());
  EXPECT_EQ(std::find(listed.begin(), listed.end(), volume), listed.end());
  EXPECT_EQ(std::find(listed.begin(), listed.end(), network), listed.end());
}

TEST_F(Menus, ABuilderOutOfPoolKeepsWhatItBuiltAndLeaksNothing) {
  StartMenus(Vars({Option("Boot0000", 1, "Zero"), Option("Boot0001", 1, "One"), Order("BootOrder", "0, 1")}));
  // Taken while the string id pools are allocated but the menu is still empty; the last check
  // subtracts the pool array for that reason.
  UINT64 before = Platform().Boot().Memory().pool_bytes_in_use;
  // Each pool allocation of a build fails in turn, until a build needs no more.
  int failures = 0;
  for (UINT64 nth = 1;; ++nth) {
    Platform().Boot().InjectAllocationFault({sim::Allocation::Kind::Pool, nth, false});
    EFI_STATUS status = BuildBootOptionMenu(Context());
    Platform().Boot().ClearAllocationFaults();
    // The status alone does not tell a complete build, since a build that lost an allocation may
    // still return EFI_SUCCESS with an entry or a string id missing. The loop therefore ends only
    // when both entries are there and all four ids are set.
    bool whole = status == EFI_SUCCESS && gBootOptionMenu.Count == 2;
    for (MenuEntry* entry : Entries(gBootOptionMenu))
      whole = whole && entry->DisplayStringId != 0 && entry->HelpStringId != 0;
    if (whole) break;
    SCOPED_TRACE(nth);
    ++failures;
    EXPECT_TRUE(status == EFI_OUT_OF_RESOURCES || status == EFI_SUCCESS) << status;
    EXPECT_EQ(gBootOptionMenu.Count, Entries(gBootOptionMenu).size());
    FreeMenu(&gBootOptionMenu);
    // Bounds the loop in case a build never becomes whole.
    ASSERT_LT(nth, 100u);
  }
  EXPECT_GT(failures, 4);
  FreeMenu(&gBootOptionMenu);
  // The nodes and the pool array must be returned before the memory is compared. Clearing the
  // pointer afterwards keeps TearDown from freeing the same array again.
  FreeStringIdPools();
  gStringIdPools = nullptr;
  EXPECT_EQ(Platform().Boot().Memory().pool_bytes_in_use, before - kStringIdPoolCount * sizeof(StringIdPool));
}

}  // namespace
