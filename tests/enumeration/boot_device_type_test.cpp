// Device classification: BootDeviceType of device paths, the path tests and the disk
// kind of simulated handles.
#include <gtest/gtest.h>

#include "boot_manager/enumeration/discovery/boot_device_type.h"
#include "tests/device_paths/firmware_fixture.h"
#include "tests/scenario_support/machine_parts.h"
#include "uefi/protocols/block_io.h"

namespace enumeration_test {

using namespace device_paths_test;
namespace {

Bytes Controller(std::uint32_t number) { return Node(HARDWARE_DEVICE_PATH, HW_CONTROLLER_DP, Fields().U32(number)); }
Bytes Acpi(std::uint32_t hid) { return Node(ACPI_DEVICE_PATH, ACPI_DP, Fields().U32(hid).U32(0)); }
Bytes Messaging(std::uint8_t subtype, std::size_t fields = 4) {
  return Node(MESSAGING_DEVICE_PATH, subtype, Bytes(fields, 0));
}
Bytes Media(std::uint8_t subtype, std::size_t fields = 20) {
  return Node(MEDIA_DEVICE_PATH, subtype, Bytes(fields, 0));
}
Bytes Lun() { return Node(MESSAGING_DEVICE_PATH, MSG_DEVICE_LOGICAL_UNIT_DP, Fields().U8(0)); }
Bytes Bbs() { return Node(BBS_DEVICE_PATH, BBS_BBS_DP, Fields().U16(2).U16(0).U8(0)); }
Bytes Mac() { return Messaging(MSG_MAC_ADDR_DP, 33); }

const Bytes kHd = HardDrive(1, 2048, 4096, GptSignature(0xA1));

struct TypeCase {
  const char* name;
  Bytes path;
  BootDeviceType type;
};

TEST(BootDeviceTypeTable, EveryRuleOfTheWalk) {
  const TypeCase cases[] = {
      {"controller followed by a node", Path({PciRoot(0), Pci(1, 0), Controller(0), kHd}), 0x105},
      {"controller followed by a logical unit", Path({Controller(0), Lun()}), 0x105},
      {"controller at the end goes on to the end", Path({PciRoot(0), Controller(0)}), 0xFFFF},
      {"floppy HID", Path({Acpi(0x060441D0)}), 0x201},
      {"other ACPI goes on", Path({PciRoot(0), Pci(0x1F, 2), Sata(0, 0xFFFF, 0)}), 0x312},
      {"USB stick", Path({PciRoot(0), Pci(0x14, 0), Usb(2, 0), kHd}), 0x305},
      {"USB WWID short form", Path({UsbWwid(0, 0x781, 0x5581, u"4C53"), kHd, File(u"\\a.efi")}), 0x305},
      {"USB network adapter", Path({PciRoot(0), Pci(0x14, 0), Usb(3, 0), Mac(), Messaging(MSG_IPv4_DP, 23)}), 0x30B},
      {"iSCSI behind a MAC", Path({PciRoot(0), Pci(2, 0), Mac(), Messaging(MSG_ISCSI_DP, 14), kHd}), 0x313},
      {"iSCSI first", Path({Messaging(MSG_ISCSI_DP, 14), kHd}), 0x313},
      {"SD card", Path({PciRoot(0), Pci(0x1A, 0), Messaging(MSG_SD_DP, 1), kHd}), 0x105},
      {"eMMC", Path({PciRoot(0), Pci(0x1A, 0), Messaging(MSG_EMMC_DP, 1)}), 0x105},
      {"ATAPI device", Path({PciRoot(0), Pci(0x1F, 1), Messaging(MSG_ATAPI_DP, 4)}), 0x301},
      {"SCSI device behind a logical unit", Path({Messaging(MSG_SCSI_DP, 4), Lun()}), 0x302},
      {"MAC at the end", Path({PciRoot(0), Pci(0x1F, 6), Mac()}), 0x30B},
      {"IPv4 at the end", Path({PciRoot(0), Pci(0x1F, 6), Mac(), Messaging(MSG_IPv4_DP, 23)}), 0x30B},
      {"IPv6 at the end", Path({Mac(), Messaging(MSG_IPv6_DP, 56)}), 0x30B},
      {"VLAN at the end", Path({Mac(), Messaging(MSG_VLAN_DP, 2)}), 0x30B},
      {"URI at the end is other messaging", Path({Mac(), Messaging(MSG_IPv4_DP, 23), Messaging(MSG_URI_DP, 0)}), 0x3FF},
      {"SATA disk", Path({PciRoot(0), Pci(0x17, 0), Sata(0, 0xFFFF, 0)}), 0x312},
      {"NVMe namespace", Path({PciRoot(0), Pci(0x1D, 0), Messaging(MSG_NVME_NAMESPACE_DP, 12)}), 0x3FF},
      {"partition on SATA", Path({PciRoot(0), Pci(0x17, 0), Sata(0, 0xFFFF, 0), kHd}), 0x401},
      {"hard-drive short form", Path({kHd, File(u"\\EFI\\x.efi")}), 0x401},
      {"CD-ROM media", Path({PciRoot(0), Pci(0x17, 0), Sata(1, 0xFFFF, 0), Media(MEDIA_CDROM_DP)}), 0x402},
      {"firmware file", Path({Media(MEDIA_PIWG_FW_VOL_DP, 16), Media(MEDIA_PIWG_FW_FILE_DP, 16)}), 0x406},
      {"legacy BBS", Path({Bbs()}), 0x501},
      {"end only", Path({}), 0xFFFF},
      {"vendor hardware only", Path({Node(HARDWARE_DEVICE_PATH, HW_VENDOR_DP, Bytes(16, 0))}), 0xFFFF},
  };
  for (const TypeCase& c : cases) {
    Bytes path = c.path;
    EXPECT_EQ(GetBootDeviceType(AsPath(path)), c.type) << c.name;
  }
  EXPECT_EQ(GetBootDeviceType(nullptr), 0xFFFF);
}

TEST(BootDeviceTypeTable, ANodeTooShortToStepOverEndsTheWalk) {
  Bytes path = Join({PciRoot(0), Bytes{MESSAGING_DEVICE_PATH, 0x40, 2, 0}, End()});
  EXPECT_EQ(GetBootDeviceType(AsPath(path)), 0xFFFF);
}

class DiskKinds : public FirmwareTest {};

const nlohmann::json kDevices = nlohmann::json::array({
    {{"kind", "pci-root-bridge"}, {"name", "pci0"}, {"uid", 0}},
    {{"kind", "pci-device"},
     {"name", "ahci"},
     {"parent", "pci0"},
     {"device", 23},
     {"function", 0},
     {"class", "0x010601"}},
    scenario_support::XhciController(),
    {{"kind", "disk"},
     {"name", "ssd"},
     {"controller", "ahci"},
     {"bus", "sata"},
     {"port", 0},
     {"blocks", 100000},
     {"partitions",
      {{{"number", 1},
        {"start", 2048},
        {"size", 4096},
        {"format", "gpt"},
        {"signature", "11111111-2222-3333-4444-555555555555"}}}}},
    {{"kind", "disk"},
     {"name", "dvd"},
     {"controller", "ahci"},
     {"bus", "sata"},
     {"port", 1},
     {"media", "cdrom"},
     {"blocks", 1000}},
    scenario_support::UsbStick({{"blocks", 100000},
                                {"partitions",
                                 {{{"number", 1},
                                   {"start", 2048},
                                   {"size", 4096},
                                   {"format", "gpt"},
                                   {"signature", "66666666-2222-3333-4444-555555555555"}}}}}),
});

TEST_F(DiskKinds, InternalUsbAndOther) {
  Start(kDevices);
  std::vector<DiskKind> kinds;
  for (EFI_HANDLE handle : HandlesWith(EFI_BLOCK_IO_PROTOCOL_GUID)) kinds.push_back(GetDiskKind(handle));
  // Whole disks have no hard-drive node; partitions do.
  int internal = 0, usb = 0, other = 0;
  for (DiskKind kind : kinds) {
    internal += kind == DiskKind::Internal;
    usb += kind == DiskKind::Usb;
    other += kind == DiskKind::Other;
  }
  EXPECT_EQ(internal, 1);
  EXPECT_EQ(usb, 1);
  EXPECT_GE(other, 3);
  EXPECT_EQ(GetDiskKind(nullptr), DiskKind::Other);
  EXPECT_EQ(GetDiskKind(Platform().FirmwareHandle()), DiskKind::Other);
}

TEST_F(DiskKinds, PathTestsExpandAHardDriveShortForm) {
  Start(kDevices);
  Bytes usbShort = Path(
      {HardDrive(1, 2048, 4096,
                 Bytes{0x66, 0x66, 0x66, 0x66, 0x22, 0x22, 0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}),
       File(u"\\EFI\\BOOT\\BOOTX64.EFI")});
  EXPECT_TRUE(PathHasUsb(AsPath(usbShort)));
  EXPECT_TRUE(PathHasHardDrive(AsPath(usbShort)));
  EXPECT_FALSE(PathHasCdRom(AsPath(usbShort)));
  Bytes cd = Path({PciRoot(0), Pci(0x17, 0), Sata(1, 0xFFFF, 0), Media(MEDIA_CDROM_DP)});
  EXPECT_TRUE(PathHasCdRom(AsPath(cd)));
  EXPECT_FALSE(PathHasUsb(AsPath(cd)));
  Bytes wwid = Path({UsbWwid(0, 1, 2, u"S")});
  EXPECT_TRUE(PathHasUsb(AsPath(wwid)));
  EXPECT_FALSE(PathHasHardDrive(nullptr));
}

}  // namespace
}  // namespace enumeration_test
