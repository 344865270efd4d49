// Typed access to the platform "Setup" fields and to the outside platform protocols:
// fields beyond a short variable, feature bits and ports within the data block, the
// members called at their packed offsets.
#include <vector>

#include "boot_manager/enumeration/platform_services.h"
#include "boot_manager/enumeration/platform_setup.h"
#include "sim/devices/boot_manager_services/boot_manager_services_device.h"
#include "tests/boot_manager_core/firmware_fixture.h"

namespace {

using spine::testing::PlatformTest;

TEST(SetupVariableView, FieldsReadWithinTheBytesGiven) {
  std::vector<UINT8> bytes(300, 0);
  bytes[92] = 1;
  bytes[125] = 0x02;
  bytes[126] = 0x01;
  bytes[150] = 3;
  bytes[235] = 1;
  bytes[281] = 7;
  struct Case {
    std::size_t size;
    UINT16 usb;
    UINT16 boot_type;
    bool cd_dvd;
    UINT16 cd_rom;
    UINT16 hand_over_block;
  };
  const Case cases[] = {
      {300, 1, 0x0102, true, 1, 7}, {282, 1, 0x0102, true, 1, 7},
      {230, 1, 0x0102, true, 0, 0},                                 // the 230-byte copy has no field beyond it
      {151, 1, 0x0102, true, 0, 0}, {150, 1, 0x0102, false, 0, 0},  // device list cut before its value 3
      {126, 1, 0, false, 0, 0},                                     // half of the boot type word is no word
      {0, 0, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    SetupVariableView view(std::span<const UINT8>(bytes.data(), c.size));
    EXPECT_EQ(view.Present(), c.size != 0);
    EXPECT_EQ(view.Read(setup_field::UsbBootRestriction), c.usb);
    EXPECT_EQ(view.Read(setup_field::BootType), c.boot_type);
    EXPECT_EQ(view.Has(setup_field::BootType), c.size >= 127);
    EXPECT_EQ(view.DeviceListAdmitsCdDvd(), c.cd_dvd);
    EXPECT_EQ(view.Read(setup_field::CdRomBoot), c.cd_rom);
    EXPECT_EQ(view.Read(setup_field::HandOverBlock), c.hand_over_block);
  }
}

class PlatformServices : public PlatformTest {};

// The port table has one byte per port starting at byte 684, so port 255 is byte 684 + 255 = 939,
// the last one. Port 256 would fall on byte 940, outside the table, and must read as not blocked.
TEST_F(PlatformServices, FeatureBitsAndBlockedPortsStayInsideTheBlock) {
  Use(R"({"devices": [{"kind": "platform-feature-data", "bytes": {"22": 4, "24": 2, "30": 1, "45": "0x40",
                                                                   "53": "0x40", "684": "0x12", "939": "0x12"}}]})");
  const PlatformFeatureData* data = LocatePlatformFeatureData();
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(FeatureFlagSet(data, kFeatureConsoleResolutionFromPcd));
  EXPECT_TRUE(FeatureFlagSet(data, kFeatureVendorNaming));
  EXPECT_FALSE(FeatureFlagSet(data, kFeaturePortsNeverBlocked)) << "bit 0 is not bit 1";
  EXPECT_TRUE(FeatureFlagSet(data, kFeatureHandOverConsultsK27));
  EXPECT_TRUE(FeatureFlagSet(data, kFeatureSettingSync));
  EXPECT_TRUE(FeaturePortBlocked(data, 0));
  EXPECT_FALSE(FeaturePortBlocked(data, 1));
  EXPECT_TRUE(FeaturePortBlocked(data, 255));
  EXPECT_FALSE(FeaturePortBlocked(data, 256)) << "a port beyond the table is never blocked";
  EXPECT_FALSE(FeaturePortBlocked(data, 0xFFFF));
  // A missing data block reads as having no features, so callers can pass on the result of a
  // failed lookup unchecked.
  EXPECT_FALSE(FeatureFlagSet(nullptr, kFeatureSettingSync));
}

// First checks that each call reaches the right member, then that every helper reports
// EFI_NOT_FOUND on a machine without the protocol instead of calling through a null pointer.
TEST_F(PlatformServices, MembersAtTheirOffsetsAndMissingProtocols) {
  Use(R"({"devices": [{"kind": "platform-services", "name": "ps", "boot_mode": 9}]})");
  UINT8 mode = 0;
  EXPECT_EQ(PlatformBootMode(&mode), EFI_SUCCESS);
  EXPECT_EQ(mode, kPlatformBootModeTools);
  EXPECT_EQ(NotifyPlatformEnumerationEnd(), EFI_SUCCESS);
  auto calls = Platform().Report()["devices"]["ps"]["calls"];
  // Entry 0 is the boot mode query above; the enumeration end adds two more calls, and their order
  // is part of the contract.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1]["member"], "EnumerationEnding") << "byte 313 first";
  EXPECT_EQ(calls[2]["member"], "EnumerationEnded") << "then byte 93";

  Use("{}");
  EXPECT_EQ(PlatformBootMode(&mode), EFI_NOT_FOUND);
  // The variable still held the mode from the first machine, so 0 shows that a failed call clears
  // its output.
  EXPECT_EQ(mode, 0);
  UINT16 kind = 1;
  EXPECT_EQ(PlatformVendorDeviceKind(nullptr, &kind), EFI_NOT_FOUND);
  EXPECT_EQ(NotifyPlatformEnumerationEnd(), EFI_NOT_FOUND);
  EXPECT_EQ(LocatePlatformServices(), nullptr);
}

TEST_F(PlatformServices, StoragePortMapIsLookedUpIntoTheServicesField) {
  Use(R"({"devices": [{"kind": "platform-services"},
                      {"kind": "storage-port-map", "ports": [{"device": 31, "function": 2, "channel": 1,
                                                              "drive": 0, "port": 5}]}]})");
  PlatformServicesProtocol* services = LocatePlatformServices();
  ASSERT_NE(services, nullptr);
  // Written as a comparison inside ASSERT_TRUE because the two-argument macros bind their
  // arguments by reference, which a packed field does not allow.
  ASSERT_TRUE(services->StoragePortMap == nullptr);
  StoragePortMapProtocol* map = nullptr;
  ASSERT_EQ(LocateStoragePortMap(services, &map), EFI_SUCCESS);
  StoragePortMapProtocol* kept = services->StoragePortMap;  // a packed field, copied out
  EXPECT_EQ(kept, map) << "kept in the field at byte 173";
  std::span<const StoragePortMapEntry> table;
  ASSERT_EQ(StoragePortTable(map, &table), EFI_SUCCESS);
  ASSERT_EQ(table.size(), 1u);
  // The unary plus makes a copy of the packed field for the same reason.
  EXPECT_EQ(+table[0].PciDevice, 31u);
  EXPECT_EQ(+table[0].Port, 5u);

  Use(R"({"devices": [{"kind": "platform-services"}]})");
  // The pointer still refers to the first machine's map, so the failing lookup must set it to null
  // and not leave it dangling.
  EXPECT_EQ(LocateStoragePortMap(LocatePlatformServices(), &map), EFI_NOT_FOUND);
  EXPECT_EQ(map, nullptr);
}

// Both helpers work through gDriverCore.BootManagerServices. While it is null they report failure;
// the test then finds the protocol and fills in the field by hand, in place of the notification.
TEST_F(PlatformServices, BootManagerOptionListAndCurrentOption) {
  Use(R"({"devices": [{"kind": "boot-manager-services", "current_option": "0x0003",
    "options": [{"device_path": [{"node": "file", "path": "\\a.efi"}]},
                {"device_path": [{"node": "file", "path": "\\b.efi"}]}]}]})");
  UINT16 number = 0;
  EXPECT_FALSE(CurrentBootOptionNumber(&number)) << "nothing until the notification found the services";
  EXPECT_EQ(MarkBootManagerOptions([](const BootManagerOptionEntry&) { return true; }), EFI_NOT_FOUND);

  void* services = nullptr;
  ASSERT_EQ(Boot()->LocateProtocol(&kBootManagerServicesProtocolGuid, nullptr, &services), EFI_SUCCESS);
  gDriverCore.BootManagerServices = static_cast<BootManagerServicesProtocol*>(services);
  EXPECT_TRUE(CurrentBootOptionNumber(&number));
  EXPECT_EQ(number, 3);
  // Mark only the second option (its file path node names "\b.efi").
  EXPECT_EQ(MarkBootManagerOptions([](const BootManagerOptionEntry& entry) {
              // A file path node has a 4-byte header followed by UTF-16 text. The backslash takes
              // bytes 4 and 5, so byte 6 is the low byte of the first letter, which tells the two
              // options apart.
              return reinterpret_cast<const UINT8*>(entry.DevicePath)[6] == 'b';
            }),
            EFI_SUCCESS);
  auto* device = Platform().FirstDevice<sim::BootManagerServicesDevice>();
  EXPECT_EQ(device->Marked(), (std::vector<bool>{false, true}));
}

}  // namespace
