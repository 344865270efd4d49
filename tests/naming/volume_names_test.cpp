// Whole-volume options named by device class, media kind, the platform's vendor device
// kind and the disk's model name.
#include <gtest/gtest.h>

#include "boot_manager/enumeration/naming/device_name_table.h"
#include "boot_manager/enumeration/naming/name_volume_option.h"
#include "sim/protocols/device_path_bytes.h"
#include "tests/naming/naming_fixture.h"
#include "uefi/protocols/pci_io.h"
#include "uefi/protocols/simple_file_system.h"
#include "uefi/protocols/usb_io.h"

namespace naming_test {
namespace {

using namespace device_paths_test;

using namespace load_options_test;

nlohmann::json Volume() { return SourceFolderVolume("tests/device_paths/volumes/stick", "STICK"); }

nlohmann::json Partition(int number) {
  return {{"number", number},          {"start", 2048},     {"size", 4096}, {"format", "mbr"},
          {"signature", "0x1A2B3C4D"}, {"volume", Volume()}};
}

nlohmann::json UsbStick(const std::string& name, int port) {
  return {{"kind", "usb-device"},
          {"name", name},
          {"controller", "xhci"},
          {"port", port},
          {"vendor_id", "0x0781"},
          {"product_id", "0x5581"},
          {"class", 8},
          {"storage", {{"blocks", 65536}, {"partitions", {Partition(1)}}}}};
}

nlohmann::json Machine(std::initializer_list<nlohmann::json> more) {
  nlohmann::json devices = nlohmann::json::array({
      {{"kind", "pci-root-bridge"}, {"name", "pci0"}},
      {{"kind", "pci-device"}, {"name", "xhci"}, {"parent", "pci0"}, {"device", 0x14}, {"class", "0x0C0330"}},
      {{"kind", "pci-device"}, {"name", "sdhc"}, {"parent", "pci0"}, {"device", 0x1E}, {"class", "0x080501"}},
  });
  for (const auto& device : more) devices.push_back(device);
  return devices;
}

class VolumeNames : public NamingTest {
 protected:
  std::vector<EFI_HANDLE> Volumes() { return HandlesWith(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID); }
  EFI_HANDLE HandleWithPath(const EFI_GUID& protocol, const Bytes& path) {
    for (EFI_HANDLE handle : HandlesWith(protocol)) {
      auto* own =
          static_cast<EFI_DEVICE_PATH_PROTOCOL*>(Platform().Boot().FindProtocol(handle, EFI_DEVICE_PATH_PROTOCOL_GUID));
      if (own != nullptr && sim::CopyPath(own) == path) return handle;
    }
    ADD_FAILURE() << "no handle with that path";
    return nullptr;
  }
  std::vector<std::u16string> NameAll() {
    for (EFI_HANDLE volume : Volumes()) EXPECT_EQ(NameVolumeOption(volume), EFI_SUCCESS);
    auto names = Descriptions();
    std::reverse(names.begin(), names.end());  // new options go first
    return names;
  }
};

TEST_F(VolumeNames, TwoSticksAreNumberedAndTheCountersStartAgainAtTheNextPass) {
  StartNaming(Machine({UsbStick("a", 2), UsbStick("b", 3)}));
  EXPECT_EQ(NameAll(), (std::vector<std::u16string>{u"EFI USB Device", u"EFI USB Device 1"}));
  ClearDeviceNameCounters();
  std::uint64_t writes = VariableWrites();
  EXPECT_EQ(NameAll(), (std::vector<std::u16string>{u"EFI USB Device", u"EFI USB Device 1"}));
  EXPECT_EQ(VariableWrites(), writes);
  EXPECT_EQ(BootOption(0)->Data, kRc);
}

TEST_F(VolumeNames, CardSlotsByMediaKind) {
  StartNaming(Machine({
      {{"kind", "disk"},
       {"name", "card"},
       {"controller", "sdhc"},
       {"bus", "sd"},
       {"slot", 0},
       {"blocks", 8192},
       {"removable", true},
       {"volume", Volume()}},
      {{"kind", "disk"},
       {"name", "emmc"},
       {"controller", "sdhc"},
       {"bus", "emmc"},
       {"slot", 1},
       {"blocks", 8192},
       {"volume", Volume()}},
  }));
  EXPECT_EQ(NameAll(), (std::vector<std::u16string>{u"EFI SD/MMC Card", u"EFI Embedded MMC Device"}));
}

TEST_F(VolumeNames, VendorKindAndModelName) {
  struct Case {
    const char* name;
    int kind;
    bool vendorBit;
    bool model;
    const char16_t* expected;
  } cases[] = {
      {"USB hard drive with a model", 7, true, true, u"USB Hard Drive (UEFI) - Disk X (Disk X)"},
      {"USB hard drive without a model", 7, true, false, u"USB Hard Drive (UEFI)"},
      {"internal CD/DVD", 3, true, true, u"Internal CD/DVD ROM Drive (UEFI) (Disk X)"},
      {"USB CD/DVD", 8, true, false, u"USB CD/DVD ROM Drive (UEFI)"},
      {"another kind keeps the table name", 5, true, true, u"EFI USB Device (Disk X)"},
      {"vendor naming off", 7, false, true, u"EFI USB Device (Disk X)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartNaming(Machine({UsbStick("a", 2),
                         {{"kind", "platform-feature-data"}, {"bytes", {{"24", c.vendorBit ? 2 : 0}}}}}));
    AddPlatformServices({{Path({PciRoot(0), Pci(0x14, 0), Usb(2, 0)}), static_cast<UINT16>(c.kind)}});
    if (c.model) {
      EFI_HANDLE xhci = HandleWithPath(EFI_PCI_IO_PROTOCOL_GUID, Path({PciRoot(0), Pci(0x14, 0)}));
      EFI_HANDLE stick = HandleWithPath(EFI_USB_IO_PROTOCOL_GUID, Path({PciRoot(0), Pci(0x14, 0), Usb(2, 0)}));
      AddNameDriver().Names[{xhci, stick}] = u"Disk X ";
    }
    EXPECT_EQ(NameAll(), (std::vector<std::u16string>{c.expected}));
    TearDown();
  }
}

TEST_F(VolumeNames, UnnamedClassesTakeThePathTextAndPathlessHandlesNothing) {
  StartNaming();
  EFI_HANDLE network =
      AddHandle(Path({PciRoot(0), Pci(0x1F, 6), Node(MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, Bytes(33, 0))}));
  EXPECT_EQ(NameVolumeOption(network), EFI_SUCCESS);
  auto names = Descriptions();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].substr(0, 25), u"Acpi(PNP0A03,0)/Pci(1F|6)");

  EFI_HANDLE pathless = nullptr;
  static EFI_LOAD_FILE_PROTOCOL loadFile = {};
  ASSERT_EQ(Bs()->InstallProtocolInterface(&pathless, &EFI_LOAD_FILE_PROTOCOL_GUID, EFI_NATIVE_INTERFACE, &loadFile),
            EFI_SUCCESS);
  EXPECT_EQ(NameVolumeOption(pathless), EFI_NOT_FOUND);
}

}  // namespace
}  // namespace naming_test
