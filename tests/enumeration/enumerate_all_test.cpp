// The enumeration sequence: the change test and the language, the signal points, the
// boot manager's list marked, the status rule, steady state without flash programs, and
// a full enumeration with each of its allocations failed in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "boot_manager/core/driver_state.h"
#include "boot_manager/core/platform_variables.h"
#include "boot_manager/entry/maintenance_entry.h"
#include "boot_manager/enumeration/enumerate_all_boot_options.h"
#include "boot_manager/enumeration/grouped_order/order_markers.h"
#include "boot_manager/enumeration/handle_set_change.h"
#include "sim/devices/boot_manager_services/boot_manager_services_device.h"
#include "sim/runtime/runtime_services.h"
#include "tests/enumeration/enumeration_fixture.h"
#include "uefi/device_path_nodes.h"

namespace enumeration_test {

using namespace device_paths_test;
using namespace load_options_test;
namespace {

constexpr char kDefaultLoader[] = "EFI/BOOT/BOOTX64.EFI";

class Enumerate : public EnumerationTest {
 protected:
  void SetLang(const std::string& lang) {
    Bytes text(lang.begin(), lang.end());
    text.push_back(0);
    SetGlobal(u"PlatformLang", text);
  }
  std::optional<Bytes> LastEnumLang() {
    UINTN size = 0;
    if (Rt()->GetVariable(kLastEnumLangName, &kLastEnumLangGuid, nullptr, &size, nullptr) != EFI_BUFFER_TOO_SMALL)
      return std::nullopt;
    Bytes data(size);
    Rt()->GetVariable(kLastEnumLangName, &kLastEnumLangGuid, nullptr, &size, data.data());
    return data;
  }
  std::vector<bool> Marked() {
    for (const auto& device : Platform().Devices())
      if (auto* services = dynamic_cast<sim::BootManagerServicesDevice*>(device.get())) return services->Marked();
    return {};
  }
  void ClearMarks() {
    ListEntry* head = nullptr;
    gDriverCore.BootManagerServices->GetOptionList(gDriverCore.BootManagerServices, &head);
    for (ListEntry* link = head->ForwardLink; link != head; link = link->ForwardLink)
      ListRecord<BootManagerOptionEntry>(link, offsetof(BootManagerOptionEntry, Link))->Marked = 0;
  }
};

TEST_F(Enumerate, FirstRunBuildsSecondRunOnlyValidatesAndWritesNothing) {
  StartTestMachine({});
  SetLang("en-US");
  WriteFile("stick", kDefaultLoader);
  EXPECT_EQ(EnumerateAllBootOptions(), EFI_SUCCESS);
  EXPECT_EQ(BootOrder().size(), 1u);
  EXPECT_EQ(gDriverCore.SharedState->EnumeratedOnce, 1);
  EXPECT_EQ(gDriverCore.SharedState->HandOverPending, 0);
  EXPECT_EQ(gDriverCore.SharedState->OrderStateChecked, 1);
  EXPECT_FALSE(LastEnumLang());  // a changed handle set leaves the language alone
  EXPECT_EQ(Marked(), std::vector<bool>{true});
  EXPECT_EQ(RaiseCount(kEnumerationStartSignal), 1u);
  EXPECT_EQ(RaiseCount(kEnumerationEndSignal), 1u);

  // Second run: same handles, no LastEnumLang yet: the language is recorded and a full
  // enumeration runs; it changes no option.
  EnumerateAllBootOptions();
  EXPECT_EQ(LastEnumLang(), (Bytes{'e', 'n', '-', 'U', 'S', 0}));

  // Third run: steady state.
  ClearMarks();
  std::uint64_t programs = Platform().Stats().flash_programs;
  Bytes order = *Global(u"BootOrder");
  EnumerateAllBootOptions();
  EXPECT_EQ(Platform().Stats().flash_programs, programs);
  EXPECT_EQ(*Global(u"BootOrder"), order);
  EXPECT_EQ(Marked(), std::vector<bool>{true});
  EXPECT_EQ(RaiseCount(kEnumerationEndSignal), 3u);
}

TEST_F(Enumerate, ChangedLanguageRunsInFullAndRecordsIt) {
  StartTestMachine({});
  SetLang("en-US");
  EnumerateAllBootOptions();
  EnumerateAllBootOptions();
  ASSERT_EQ(LastEnumLang(), (Bytes{'e', 'n', '-', 'U', 'S', 0}));
  // A new stick file is only found by a full run: the language change causes one.
  WriteFile("stick", kDefaultLoader);
  EnumerateAllBootOptions();
  EXPECT_TRUE(BootOrder().empty());
  SetLang("fr-FR");
  EnumerateAllBootOptions();
  EXPECT_EQ(LastEnumLang(), (Bytes{'f', 'r', '-', 'F', 'R', 0}));
  EXPECT_EQ(BootOrder().size(), 1u);
}

TEST_F(Enumerate, WithoutPlatformLangTheShortPathEndsAtOnce) {
  StartTestMachine({});
  EnumerateAllBootOptions();
  WriteFile("stick", kDefaultLoader);
  EnumerateAllBootOptions();
  EXPECT_TRUE(BootOrder().empty());
  EXPECT_FALSE(LastEnumLang());
  EXPECT_EQ(RaiseCount(kEnumerationEndSignal), 2u);
}

TEST_F(Enumerate, AHandleSetOfTheSameSizeWithOneOtherHandleHasChanged) {
  StartTestMachine({});
  BootManagerSharedState* shared = gDriverCore.SharedState;
  ASSERT_EQ(TestHandleSet(shared), HandleSetChange::Changed);  // nothing seen yet
  ASSERT_GT(shared->HandleCount, 1u);
  EXPECT_EQ(TestHandleSet(shared), HandleSetChange::Unchanged);
  shared->Handles[1] = Platform().FirmwareHandle();
  EXPECT_EQ(TestHandleSet(shared), HandleSetChange::Changed);
  EXPECT_EQ(TestHandleSet(shared), HandleSetChange::Unchanged);
}

TEST_F(Enumerate, StatusIsThePlatformServicesLookup) {
  TestMachine layout;
  layout.platform_services = false;
  StartTestMachine(layout);
  EXPECT_EQ(EnumerateAllBootOptions(), EFI_NOT_FOUND);
  SetLang("en-US");
  EnumerateAllBootOptions();
  EXPECT_EQ(EnumerateAllBootOptions(), EFI_SUCCESS);  // the short path does not look
}

TEST_F(Enumerate, ARemovedFileTakesItsOptionWithItAtTheNextFullRun) {
  StartTestMachine({});
  SetLang("en-US");
  WriteFile("stick", kDefaultLoader);
  EnumerateAllBootOptions();
  ASSERT_EQ(BootOrder().size(), 1u);
  RemoveFile("stick", kDefaultLoader);
  gDriverCore.SharedState->EnumeratedOnce = 0;
  EnumerateAllBootOptions();
  EXPECT_TRUE(BootOrder().empty());
}

TEST_F(Enumerate, LoadFileStartsASessionAndConnectsOnce) {
  StartTestMachine({});
  WriteFile("stick", kDefaultLoader);
  UINTN size = 0;
  EXPECT_EQ(MaintenanceLoadFile(nullptr, nullptr, TRUE, &size, nullptr), EFI_NOT_FOUND);
  EXPECT_TRUE(gDriverCore.ControllersConnected);
  EXPECT_EQ(BootOrder().size(), 1u);
  std::uint64_t connects = Platform().Stats().calls["BootServices.ConnectController"];
  (void)MaintenanceLoadFile(nullptr, nullptr, TRUE, &size, nullptr);  // only the connects count
  EXPECT_EQ(Platform().Stats().calls["BootServices.ConnectController"], connects);
}

// Every allocation of a full enumeration fails once, in turn: the options that were
// valid before are all still there and listed.
TEST_F(Enumerate, EachFailedAllocationLosesNoValidOption) {
  TestMachine layout;
  layout.pcds = {LoaderPcd(2, R"(\\EFI\\os\\boot.efi\tOS)")};
  auto prepare = [&] {
    StartTestMachine(layout);
    SetLang("en-US");
    WriteFile("esp", "EFI/os/boot.efi");
    WriteFile("stick", kDefaultLoader);
    WriteFile("data", "EFI/keep.efi");
  };
  prepare();
  EnumerateAllBootOptions();
  std::vector<UINT16> valid = BootOrder();
  ASSERT_EQ(valid.size(), 2u);
  std::map<UINT16, Bytes> records;
  for (UINT16 n : valid) records[n] = *Option(n);
  TearDown();

  for (std::uint64_t nth = 1;; ++nth) {
    SetUp();
    prepare();
    for (const auto& [number, record] : records) {
      static const char16_t digits[] = u"0123456789ABCDEF";
      std::u16string name = u"Boot";
      for (int shift = 12; shift >= 0; shift -= 4) name.push_back(digits[(number >> shift) & 0xF]);
      SetGlobal(name, record);
    }
    Fields order;
    for (UINT16 n : valid) order.U16(n);
    SetGlobal(u"BootOrder", order);
    Platform().Boot().InjectAllocationFault({sim::Allocation::Kind::Pool, nth, false});
    EnumerateAllBootOptions();
    bool injected = Platform().Boot().Memory().injected_failures != 0;
    std::vector<UINT16> after = BootOrder();
    for (UINT16 n : valid) {
      EXPECT_NE(std::find(after.begin(), after.end(), n), after.end()) << "allocation " << nth << " lost " << n;
      EXPECT_TRUE(Option(n)) << "allocation " << nth;
    }
    TearDown();
    if (!injected || nth > 5000) break;
  }
  SetUp();
}

// The grouped boot order on a platform that presents BootOrder by the markers.
class GroupedEnumerate : public Enumerate {
 protected:
  // Boot 1 from a grouped factory order: an internal disk, a USB stick and a DVD, each
  // with a default loader.
  void FirstBoot() {
    Prepare();
    SetGlobal(u"BootOrder", Fields().U16(0x2001).U16(0x2002).U16(0x2004));
    EnumerateAllBootOptions();
  }
  void Prepare() {
    TestMachine layout;
    layout.presenter = true;
    layout.cdrom = true;
    StartTestMachine(layout);
    SetLang("en-US");
    SetSetup({{125, 2}, {141, 3}, {235, 1}, {255, 1}});
    WriteFile("esp", kDefaultLoader);
    WriteFile("stick", kDefaultLoader);
    WriteFile("cd", kDefaultLoader);
  }
  // A stored order list as the variable store holds it (not as presented).
  std::vector<UINT16> Stored(std::u16string_view name, const EFI_GUID& guid) {
    std::vector<UINT16> list;
    if (const sim::Variable* variable = Platform().Runtime().Variables().Find(name, guid)) {
      for (std::size_t i = 0; i + 1 < variable->data.size(); i += 2)
        list.push_back(static_cast<UINT16>(variable->data[i] | (variable->data[i + 1] << 8)));
    }
    return list;
  }
  std::vector<UINT16> StoredBootOrder() { return Stored(u"BootOrder", EFI_GLOBAL_VARIABLE); }
  std::vector<UINT16> StoredPhysical() { return Stored(u"PhysicalBootOrder", kPlatformBootVariableGuid); }
  // The platform starts again: markers gone, the shared record as at its creation.
  void NextBoot() {
    for (const EFI_GUID* marker : {&kVirtualOrderMarkerGuid, &kPhysicalOrderMarkerGuid})
      for (EFI_HANDLE handle : HandlesWith(*marker)) Bs()->UninstallProtocolInterface(handle, marker, nullptr);
    gDriverCore.SharedState->EnumeratedOnce = 0;
    gDriverCore.SharedState->OrderStateChecked = 0;
    gDriverCore.SharedState->HandOverPending = 1;
  }
  // Whether the file path list of Boot#### holds a node of this type and subtype.
  bool PathHas(UINT16 number, UINT8 type, UINT8 subtype) {
    auto option = Option(number);
    if (!option) return false;
    std::size_t at = 6;
    while ((*option)[at] | (*option)[at + 1]) at += 2;
    at += 2;
    while (at + 4 <= option->size()) {
      std::size_t length = (*option)[at + 2] | ((*option)[at + 3] << 8);
      if ((*option)[at] == type && (*option)[at + 1] == subtype) return true;
      if ((*option)[at] == 0x7F || length < 4) break;
      at += length;
    }
    return false;
  }
};

TEST_F(GroupedEnumerate, DevicesResolvedAndRegroupedAcrossBoots) {
  FirstBoot();
  EXPECT_EQ(HandlesWith(kVirtualOrderMarkerGuid).size(), 1u);
  EXPECT_TRUE(HandlesWith(kPhysicalOrderMarkerGuid).empty());
  std::vector<UINT16> physical = StoredPhysical();
  ASSERT_EQ(physical.size(), 3u);
  EXPECT_EQ(BootOrder(), physical);  // presented while the marker is installed

  // Each group at the place of its first member, the network group last, then the
  // internal disk option of the system partition's option.
  std::vector<UINT16> expected;
  UINT16 disk = 0;
  for (UINT16 number : physical) {
    if (PathHas(number, MESSAGING_DEVICE_PATH, MSG_USB_DP)) expected.push_back(0x2001);
    else if (PathHas(number, MEDIA_DEVICE_PATH, MEDIA_CDROM_DP)) expected.push_back(0x2002);
    else expected.push_back(disk = number);
  }
  expected.push_back(0x2004);
  expected.push_back(static_cast<UINT16>(disk + 0x3000));
  EXPECT_EQ(StoredBootOrder(), expected);
  for (UINT16 group : {0x2001, 0x2002, 0x2004}) EXPECT_TRUE(Option(group)) << group;

  // The next boot finds the same devices and leaves flash alone.
  NextBoot();
  std::uint64_t programs = Platform().Stats().flash_programs;
  std::vector<UINT16> settled = StoredPhysical();
  EnumerateAllBootOptions();
  EXPECT_EQ(StoredBootOrder(), expected);
  EXPECT_EQ(StoredPhysical(), settled);
  EXPECT_EQ(Platform().Stats().flash_programs, programs);
}

// Every allocation of a boot with a grouped BootOrder fails once, in turn: no option
// number of BootOrder or PhysicalBootOrder goes missing from both while its option
// still exists.
TEST_F(GroupedEnumerate, EachFailedAllocationKeepsEveryNumber) {
  FirstBoot();
  const std::vector<sim::Variable> flash = Platform().Runtime().Variables().All();
  TearDown();
  for (std::uint64_t nth = 1;; ++nth) {
    SetUp();
    Prepare();  // the next boot: the same machine with the variables the first one left
    for (const sim::Variable& variable : flash) {
      if (variable.read_only) continue;  // the firmware's own, published again
      ASSERT_EQ(Rt()->SetVariable(variable.name.c_str(), &variable.guid, variable.attributes, variable.data.size(),
                                  variable.data.data()),
                EFI_SUCCESS);
    }
    std::vector<UINT16> boot = StoredBootOrder();
    std::vector<UINT16> physical = StoredPhysical();
    std::set<UINT16> before(boot.begin(), boot.end());
    before.insert(physical.begin(), physical.end());
    Platform().Boot().InjectAllocationFault({sim::Allocation::Kind::Pool, nth, false});
    EnumerateAllBootOptions();
    bool injected = Platform().Boot().Memory().injected_failures != 0;
    Platform().Boot().ClearAllocationFaults();
    boot = StoredBootOrder();
    physical = StoredPhysical();
    std::set<UINT16> after(boot.begin(), boot.end());
    after.insert(physical.begin(), physical.end());
    for (UINT16 number : before) {
      if (Option(number)) {
        EXPECT_TRUE(after.count(number)) << "allocation " << nth << " lost " << std::hex << number;
      }
    }
    TearDown();
    if (!injected || nth > 5000) break;
  }
  SetUp();
}

}  // namespace
}  // namespace enumeration_test
