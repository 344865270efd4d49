// The Selvane entry point on the simulated platform: the load-file handle, the shared
// records it creates or adopts, the library strings with the flash map's build
// information, the setup-forms handler, and every allocation failing in turn.
#include <set>
#include <vector>

#include "boot_manager/core/signal_points.h"
#include "boot_manager/entry/load_file_handle.h"
#include "sim/hii/database/hii_database_device.h"
#include "support/hii/library_strings.h"
#include "tests/boot_manager_core/firmware_fixture.h"
#include "uefi/protocols/load_file.h"

namespace {

using spine::testing::BuildFlashMap;
using spine::testing::HexOf;
using spine::testing::PlatformTest;

// A fragment without outer braces, so it can stand alone in an object or follow other members.
constexpr char kDevices[] = R"("devices": [{"kind": "hii-database"}])";

// The texts are copied without their terminators; the zero fill ends each one. The length must
// agree with the 128 that FlashMapMachine gives the map entry.
std::vector<std::uint8_t> BuildInfoRegion() {
  std::vector<std::uint8_t> region(128, 0);
  auto put = [&](std::size_t at, const char* text) { std::memcpy(region.data() + at, text, std::strlen(text)); };
  put(14, "QV 2.31.0");
  put(39, "Laptop LX-14");
  put(65, "Core 5.27");
  return region;
}

// A machine whose flash map HOB names the build information region in a flash window.
std::string FlashMapMachine() {
  // The window below starts at flash base plus entry offset, 0xFF000000 + 0x1000 = 0xFF001000.
  // Change one and the other must follow, or the entry no longer points at the region's bytes.
  auto map = BuildFlashMap(0xFF000000, {{kFlashRegionBuildInfo, {}, 0x1000, 128}});
  return R"({"hobs": [{"guid": "77f7a464-7409-4a19-8aae-3f36a2028b93", "data": ")" + HexOf(map) +
         R"("}], "memory_windows": [{"name": "flash", "base": "0xFF001000", "read_only": true, "data": ")" +
         HexOf(BuildInfoRegion()) + R"("}], )" + kDevices + "}";
}

// Each test prepares a simulated machine, starts the image by name and then inspects what it left
// behind: protocol handles, HII strings and the gDriverCore state.
class DriverEntry : public PlatformTest {
 protected:
  // Use also attaches the firmware state to the platform. The reset afterwards drops those
  // pointers, so the entry point has to set them up itself.
  EFI_STATUS Start(const std::string& machine) {
    Use(machine);
    spine::testing::ResetFirmwareState();  // the image starts from a freshly loaded state
    return Platform().StartImage("Selvane");
  }
  std::vector<EFI_HANDLE> Handles(const EFI_GUID& protocol) { return Platform().Boot().FindHandles(protocol); }
  sim::HiiDatabase& Hii() { return Platform().FirstDevice<sim::HiiDatabaseDevice>()->Database(); }
  // Missing lists and strings come back as marker texts, so a failed lookup shows up in the
  // comparison's message and no null pointer is followed.
  std::u16string BootLibText(EFI_STRING_ID id, const char* language) {
    const auto* list = Hii().FindByGuid(kBootLibPackageListGuid);
    if (list == nullptr) return u"<no list>";
    return Hii().Text(list->handle, id, language).value_or(u"<none>");
  }
};

TEST_F(DriverEntry, InstallsTheLoadFileHandleWithItsVendorPath) {
  ASSERT_EQ(Start(std::string("{") + kDevices + "}"), EFI_SUCCESS);
  auto handles = Handles(EFI_LOAD_FILE_PROTOCOL_GUID);
  ASSERT_EQ(handles.size(), 1u);
  auto* path = static_cast<const UINT8*>(Platform().Boot().FindProtocol(handles[0], EFI_DEVICE_PATH_PROTOCOL_GUID));
  ASSERT_NE(path, nullptr);
  // The path is compared as 24 raw bytes, so a change in the layout of its nodes fails here just
  // like a changed value.
  const std::vector<UINT8> expected = {0x01, 0x04, 0x14, 0x00, 0x33, 0xC3, 0x54, 0x1C, 0xFF, 0x24, 0x06, 0x45,
                                       0xA9, 0xD6, 0x0A, 0x62, 0x4E, 0x09, 0xAE, 0x7E, 0x7F, 0xFF, 0x04, 0x00};
  EXPECT_EQ(std::vector<UINT8>(path, path + 24), expected);

  auto* load_file =
      static_cast<EFI_LOAD_FILE_PROTOCOL*>(Platform().Boot().FindProtocol(handles[0], EFI_LOAD_FILE_PROTOCOL_GUID));
  UINTN size = 0;
  // The handle answers a load request, but with nothing to load: the call reports not found and
  // leaves the size at 0.
  EXPECT_EQ(load_file->LoadFile(load_file, nullptr, TRUE, &size, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(size, 0u);
}

// This machine has no flash map HOB, so no map copy may be published and the strings must stay as
// the package delivers them.
TEST_F(DriverEntry, WithoutAFlashMapTheBuildStringsKeepTheirPackagedTexts) {
  ASSERT_EQ(Start(std::string("{") + kDevices + "}"), EFI_SUCCESS);
  EXPECT_TRUE(Handles(kFlashMapCopyProtocolGuid).empty());
  EXPECT_EQ(BootLibText(0x19, "en-US"), u"Unknown Firmware Version");
  EXPECT_EQ(BootLibText(0x1A, "en-US"), u"Unknown Board");
  EXPECT_EQ(BootLibText(0x1B, "en-US"), u"Unknown Core Version");
  const auto* list = Hii().FindByGuid(kBootLibPackageListGuid);
  ASSERT_NE(list, nullptr);
  // The list must belong to the started image and not to some other handle.
  EXPECT_EQ(list->driver_handle, gDriverCore.ImageHandle);
  EXPECT_EQ(Hii().Languages(list->handle), (std::vector<std::string>{"en-US", "fr-FR", "es-ES", "zh-TW", "zh-CN"}));
  EXPECT_NE(Hii().FindByGuid(kUtilityLibPackageListGuid), nullptr);
}

// Strings 0x19 to 0x1B take the three texts of BuildInfoRegion, while the neighbouring 0x1C shows
// that the update stops there.
TEST_F(DriverEntry, FlashMapBuildInformationReplacesTheBuildStrings) {
  ASSERT_EQ(Start(FlashMapMachine()), EFI_SUCCESS);
  EXPECT_EQ(BootLibText(0x19, "en-US"), u"QV 2.31.0");
  EXPECT_EQ(BootLibText(0x1A, "en-US"), u"Laptop LX-14");
  EXPECT_EQ(BootLibText(0x1B, "en-US"), u"Core 5.27");
  EXPECT_EQ(BootLibText(0x1C, "en-US"), u"Quorvanta Version") << "other strings are untouched";

  // The map is published as a runtime pool copy for the other drivers.
  auto copies = Handles(kFlashMapCopyProtocolGuid);
  ASSERT_EQ(copies.size(), 1u);
  const void* copy = Platform().Boot().FindProtocol(copies[0], kFlashMapCopyProtocolGuid);
  // The published pointer and the one the driver core reads through are the same copy, not two.
  EXPECT_EQ(copy, gDriverCore.Flash.Map);
  // BuildFlashMap gives equal bytes for equal arguments, so a second build serves as the reference
  // for the copied content.
  auto map = BuildFlashMap(0xFF000000, {{kFlashRegionBuildInfo, {}, 0x1000, 128}});
  EXPECT_EQ(std::memcmp(copy, map.data(), map.size()), 0);
}

// All three shared records are installed before the image starts. It must use them in place and
// add no second handle for any of them.
TEST_F(DriverEntry, RecordsAnotherDriverInstalledFirstAreAdopted) {
  Use(FlashMapMachine());
  ListEntry their_list;
  ListInitialize(&their_list);
  BootManagerSharedState their_state{};
  their_state.EnumeratedOnce = 1;
  ListInitialize(&their_state.UsbWwidCache);
  // This base differs from the 0xFF000000 of the machine's own HOB, so the FlashMapBase check at
  // the end tells which of the two maps is in use.
  auto their_map = BuildFlashMap(0xFE000000, {});
  auto& boot = Platform().Boot();
  boot.InstallOnNewHandle(kSignalPointListProtocolGuid, &their_list);
  boot.InstallOnNewHandle(kBootManagerSharedStateGuid, &their_state);
  boot.InstallOnNewHandle(kFlashMapCopyProtocolGuid, their_map.data());
  // Use pointed the core at the platform; after this reset the image can reach the records only
  // through the installed protocols.
  spine::testing::ResetFirmwareState();
  ASSERT_EQ(Platform().StartImage("Selvane"), EFI_SUCCESS);

  EXPECT_EQ(Handles(kSignalPointListProtocolGuid).size(), 1u);
  EXPECT_EQ(Handles(kBootManagerSharedStateGuid).size(), 1u);
  EXPECT_EQ(Handles(kFlashMapCopyProtocolGuid).size(), 1u);
  EXPECT_EQ(gDriverCore.SignalPointList, &their_list);
  EXPECT_EQ(gDriverCore.SharedState, &their_state);
  EXPECT_EQ(gDriverCore.Flash.Map, their_map.data());
  EXPECT_EQ(their_state.EnumeratedOnce, 1) << "an adopted record is not re-initialised";
  EXPECT_FALSE(ListIsEmpty(&their_list)) << "the setup-forms handler joined their registry";
  EXPECT_EQ(FlashMapBase(), 0xFE000000u);
}

TEST_F(DriverEntry, CreatedSharedStateHasItsInitialValues) {
  ASSERT_EQ(Start(std::string("{") + kDevices + "}"), EFI_SUCCESS);
  auto handles = Handles(kBootManagerSharedStateGuid);
  ASSERT_EQ(handles.size(), 1u);
  auto* bytes = static_cast<const UINT8*>(Platform().Boot().FindProtocol(handles[0], kBootManagerSharedStateGuid));
  // The first five bytes are read raw, which pins the order of the leading fields as well as their
  // values.
  EXPECT_EQ((std::vector<UINT8>(bytes, bytes + 5)), (std::vector<UINT8>{0, 0, 1, 1, 0}));
  auto* state = reinterpret_cast<const BootManagerSharedState*>(bytes);
  // The unary plus hands over a copied value, so no reference is bound to the field itself.
  EXPECT_EQ(+state->HandleCount, 0u);
  // An empty list links to itself in both directions. Links that still pointed at a temporary the
  // state was copied from would fail here.
  EXPECT_EQ(state->UsbWwidCache.ForwardLink, &state->UsbWwidCache);
  EXPECT_EQ(state->UsbWwidCache.BackLink, &state->UsbWwidCache);
}

TEST_F(DriverEntry, SetupFormsRaisedBeforeLoadWaitsForTheNextRaise) {
  Use(std::string("{") + kDevices + "}");
  // Another driver made the registry and raised the signal point already.
  ListEntry registry;
  ListInitialize(&registry);
  Platform().Boot().InstallOnNewHandle(kSignalPointListProtocolGuid, &registry);
  // The test plays the other driver with the firmware's own trigger function, so the core has to
  // point at this registry for the first raise.
  gDriverCore.SignalPointList = &registry;
  SignalPointContext context{8, 0};
  ASSERT_EQ(TriggerSignalPoint(&kSetupFormsSignal, &context), EFI_SUCCESS);
  // The core forgets the registry, but the registry keeps its signal point header and raise count.
  // The image must find both again through the protocol.
  spine::testing::ResetFirmwareState();

  ASSERT_EQ(Platform().StartImage("Selvane"), EFI_SUCCESS) << "the warning is not an error";
  EXPECT_EQ(Handles(EFI_LOAD_FILE_PROTOCOL_GUID).size(), 1u);
  SignalPointHeader* header = FindSignalPoint(&kSetupFormsSignal);
  ASSERT_NE(header, nullptr);
  ListEntry* priority8 = &header->Handlers[2];
  ASSERT_FALSE(ListIsEmpty(priority8)) << "registered in the priority-8 list, not run yet";
  EXPECT_EQ(gDriverCore.SetupFormsHandler, ListRecord<SignalPointHandler>(priority8->ForwardLink, 8));

  // The next raise runs it once; it takes itself out of the registry.
  ASSERT_EQ(TriggerSignalPoint(&kSetupFormsSignal, &context), EFI_SUCCESS);
  EXPECT_TRUE(ListIsEmpty(priority8));
  // One raise came before the load and one after it; loading the image adds none.
  EXPECT_EQ(header->RaiseCount, 2u);
}

TEST_F(DriverEntry, AFailedInstallTearsDownAndLeavesNoHandlerBehind) {
  Use(std::string("{") + kDevices + "}");
  // A device with the load-file handle's path exists already: the install is refused.
  Platform().Boot().InstallOnNewHandle(EFI_DEVICE_PATH_PROTOCOL_GUID, &gLoadFileEntryDevicePath);
  // Counted after the conflicting handle is in place and before the start, so any difference comes
  // from the entry.
  std::size_t events_before = Platform().Boot().OpenEventCount();
  spine::testing::ResetFirmwareState();
  EXPECT_EQ(Platform().StartImage("Selvane"), EFI_ALREADY_STARTED);

  EXPECT_TRUE(Handles(EFI_LOAD_FILE_PROTOCOL_GUID).empty());
  EXPECT_EQ(Platform().Boot().OpenEventCount(), events_before) << "every event the entry made is closed";
  SignalPointHeader* header = FindSignalPoint(&kSetupFormsSignal);
  ASSERT_NE(header, nullptr) << "the shared registry and its header stay";
  // A handler left in one of these lists would still be called at the next raise, although the
  // image refused to load.
  for (ListEntry& list : header->Handlers) EXPECT_TRUE(ListIsEmpty(&list));
}

// Every pool and page allocation of the entry fails in turn: the entry never crashes,
// fails only when the setup-forms handler cannot be registered, and leaves behind only
// the shared records other drivers may hold.
TEST_F(DriverEntry, EachAllocationFailingInTurn) {
  // For each kind, nth climbs until a run finishes with no failure injected, which means the entry
  // made fewer than nth such allocations. With three pool allocations, rounds 1 to 3 each lose one
  // and round 4 runs undisturbed and ends the loop.
  for (sim::Allocation::Kind kind : {sim::Allocation::Kind::Pool, sim::Allocation::Kind::Pages}) {
    for (std::uint64_t nth = 1;; ++nth) {
      SCOPED_TRACE(std::string(kind == sim::Allocation::Kind::Pool ? "pool " : "pages ") + std::to_string(nth));
      // A new platform each round starts the allocation count, the failure count and the leak list
      // afresh.
      Use(FlashMapMachine());
      spine::testing::ResetFirmwareState();
      std::size_t events_before = Platform().Boot().OpenEventCount();
      Platform().Boot().InjectAllocationFault({kind, nth, false});
      EFI_STATUS status = Platform().StartImage("Selvane");
      if (Platform().Boot().Memory().injected_failures == 0) {
        EXPECT_EQ(status, EFI_SUCCESS);
        // Guards against an empty pass: if round 1 injected nothing, no allocation path was tested
        // at all.
        EXPECT_GT(nth, 1u) << "the entry allocates";
        break;
      }
      ASSERT_TRUE(status == EFI_SUCCESS || status == EFI_OUT_OF_RESOURCES) << status;
      // The entry can lose an allocation and still load, but then its load-file handle must be
      // there. The teardown checks below apply to failed starts only.
      if (status == EFI_SUCCESS) {
        EXPECT_EQ(Handles(EFI_LOAD_FILE_PROTOCOL_GUID).size(), 1u);
        continue;
      }
      EXPECT_TRUE(Handles(EFI_LOAD_FILE_PROTOCOL_GUID).empty());
      EXPECT_EQ(Platform().Boot().OpenEventCount(), events_before);
      // Leak entries are told apart by size here, so a new kind of shared pool record needs its
      // size added to this set.
      std::set<std::uint64_t> shared_sizes = {sizeof(ListEntry), sizeof(SignalPointHeader),
                                              sizeof(BootManagerSharedState)};
      for (const sim::Allocation& leak : Platform().Boot().Leaks()) {
        // Allocations made under other tags are not the entry's to free.
        if (leak.caller.tag != "Selvane") continue;
        bool shared = leak.type == EfiRuntimeServicesData || leak.kind == sim::Allocation::Kind::Pages ||
                      shared_sizes.count(leak.bytes) != 0;
        EXPECT_TRUE(shared) << leak.bytes << " bytes from " << leak.caller.Describe();
      }
    }
  }
}

}  // namespace
