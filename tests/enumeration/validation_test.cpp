// Validation and clean-up of BootOrder: each rule that keeps or deletes an option, the
// platform's say through the removal signal point, the merge of an operating system's
// option into the firmware's, legacy and duplicate removal, and the storage port test.
#include <gtest/gtest.h>

#include "boot_manager/enumeration/validation/option_cleanup.h"
#include "boot_manager/enumeration/validation/validate_boot_order.h"
#include "support/platform_config/cmos.h"
#include "tests/enumeration/enumeration_fixture.h"

namespace enumeration_test {

using namespace device_paths_test;
using namespace load_options_test;
namespace {

Bytes UsbClass() {
  return Node(MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP, Fields().U16(0xFFFF).U16(0xFFFF).U8(0xFF).U8(0xFF).U8(0xFF));
}
Bytes Bbs() { return Node(BBS_DEVICE_PATH, BBS_BBS_DP, Fields().U16(2).U16(0).U8(0)); }
Bytes Mac() { return Node(MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, Fields().Raw(Bytes(32, 0x3C)).U8(1)); }
Bytes Ipv4() { return Node(MESSAGING_DEVICE_PATH, MSG_IPv4_DP, Bytes(23, 0)); }
Bytes CdRomNode() { return Node(MEDIA_DEVICE_PATH, MEDIA_CDROM_DP, Bytes(20, 0)); }

class Validation : public EnumerationTest {
 protected:
  void Put(UINT16 number, const std::u16string& description, const Bytes& path, const Bytes& data = {}) {
    static const char16_t digits[] = u"0123456789ABCDEF";
    std::u16string name = u"Boot";
    for (int shift = 12; shift >= 0; shift -= 4) name.push_back(digits[(number >> shift) & 0xF]);
    SetGlobal(name, OptionBytes(1, description, path, data));
  }
  void Order(std::initializer_list<std::uint16_t> numbers) { SetGlobal(u"BootOrder", U16List(numbers)); }
  BOOLEAN Validate() {
    BOOLEAN usbClass = FALSE;
    EXPECT_EQ(ValidateBootOrderOptions(&usbClass), EFI_SUCCESS);
    return usbClass;
  }
  Bytes EspFile(const std::u16string& name) { return Path({EspPartition(), File(name)}); }
};

TEST_F(Validation, MissingMalformedAndKeptWithoutALook) {
  StartTestMachine({});
  WriteFile("esp", "EFI/os/boot.efi");
  Put(1, u"OS", EspFile(u"\\EFI\\os\\boot.efi"));
  SetGlobal(u"Boot0002", Bytes{1, 0, 0, 0, 0x40, 0});  // list length past the data
  Order({0x2001, 3, 1, 2, 0x2004});
  Validate();
  EXPECT_EQ(BootOrder(), (std::vector<UINT16>{0x2001, 1, 0x2004}));
  EXPECT_FALSE(Option(2));
}

TEST_F(Validation, FileOptionsFollowTheirFilesUnlessThePlatformKeepsThem) {
  struct Case {
    bool handler;
    UINT8 keep;
    bool kept;
  } cases[] = {{false, 0, false}, {true, 1, true}, {true, 0, false}};
  for (const Case& c : cases) {
    StartTestMachine({});
    Put(1, u"Gone", EspFile(u"\\EFI\\gone.efi"), kRc);
    Order({1});
    if (c.handler) AnswerRemovals(c.keep);
    Validate();
    EXPECT_EQ(Option(1).has_value(), c.kept) << c.handler << int(c.keep);
    TearDown();
    SetUp();
  }
}

TEST_F(Validation, ThePlatformCanKeepOrRemoveAnyOption) {
  StartTestMachine({});
  WriteFile("esp", "EFI/os/boot.efi");
  Put(1, u"OS", EspFile(u"\\EFI\\os\\boot.efi"), kRc);
  Order({1});
  AnswerRemovals(0);  // status 2 without the keep byte: remove
  Validate();
  EXPECT_FALSE(Option(1));
  EXPECT_TRUE(BootOrder().empty());
}

TEST_F(Validation, UsbClassBbsAndLoadFileVendorOptionsStay) {
  Bytes vendor = Path({Node(HARDWARE_DEVICE_PATH, HW_VENDOR_DP,
                            Fields()
                                .Guid({0x3575d6cf, 0x5f22, 0x49f0, {0xbe, 0x6e, 0xe6, 0x31, 0x51, 0xfb, 0x3d, 0x9d}})
                                .Raw(Bytes(16, 0))
                                .U8(1))});
  StartTestMachine({});
  Put(1, u"USB class", Path({UsbClass()}), kRc);
  Put(2, u"Legacy", Path({Bbs()}), kRc);
  Put(3, u"Platform device", vendor, kRc);
  Order({1, 2, 3});
  EXPECT_TRUE(Validate());
  EXPECT_EQ(BootOrder(), (std::vector<UINT16>{1, 2, 3}));
}

TEST_F(Validation, SetupRestrictsUsbNetworkAndCdRom) {
  struct Case {
    std::map<UINTN, UINT8> setup;
    std::vector<UINT16> kept;
  } cases[] = {
      {{{92, 0}, {111, 0}, {235, 1}}, {1, 3}},  // network boot off: the PXE option goes
      {{{92, 1}, {111, 0}, {235, 1}}, {3}},     // USB boot restricted; a USB class option stays
      {{{92, 0}, {111, 0}, {235, 0}}, {1}},     // CD-ROM boot off: any path with a CD-ROM node goes
  };
  for (const Case& c : cases) {
    StartTestMachine({});
    WriteFile("stick", "EFI/BOOT/BOOTX64.EFI");
    SetSetup(c.setup);
    Put(1, u"Stick", StickFull(), kRc);
    Put(2, u"PXE", Path({PciRoot(0), Pci(31, 6), Mac(), Ipv4()}), kRc);
    Put(3, u"USB CD", Path({UsbClass(), CdRomNode()}), kRc);
    Order({1, 2, 3});
    Validate();
    EXPECT_EQ(BootOrder(), c.kept);
    TearDown();
    SetUp();
  }
}

TEST_F(Validation, OptionRomStorageControllersOnlyWithTheVariable) {
  for (bool variable : {false, true}) {
    TestMachine layout;
    layout.option_rom_on_disk_controller = true;
    if (variable) {
      layout.variables = {{{"name", "DisableOpromStorageDevBoot"},
                           {"guid", "59d1c24f-50f1-401a-b101-f33e0daed443"},
                           {"attributes", {"NV", "BS", "RT"}},
                           {"data", {{"u8", {1}}}}}};
    }
    StartTestMachine(layout);
    WriteFile("esp", "EFI/os/boot.efi");
    Put(1, u"OS", EspFile(u"\\EFI\\os\\boot.efi"), kRc);
    Order({1});
    Validate();
    EXPECT_EQ(Option(1).has_value(), !variable) << variable;
    TearDown();
    SetUp();
  }
}

TEST_F(Validation, OperatingSystemOptionReplacesTheFirmwareOne) {
  struct Case {
    UINT16 boot_type;
    std::vector<UINT16> order;
  } cases[] = {{0, {7, 4}}, {2, {7, 4}}};  // UEFI options first after the partition
  for (const Case& c : cases) {
    StartTestMachine({});
    WriteFile("esp", "EFI/ubuntu/shimx64.efi");
    SetSetup({{125, static_cast<UINT8>(c.boot_type)}});
    CmosWrite(0x5F, 0x02);
    Put(2, u"ubuntu", EspFile(u"\\EFI\\ubuntu\\shimx64.efi"), kRc);
    Put(4, u"Other", Path({Bbs()}), kRc);
    Put(7, u"ubuntu",
        Path({PciRoot(0), Pci(23, 0), Sata(0, 0xFFFF, 0), EspPartition(), File(u"\\EFI\\UBUNTU\\SHIMX64.EFI")}));
    Order({2, 4, 7});
    Validate();
    EXPECT_FALSE(Option(2));
    EXPECT_TRUE(Option(7));
    EXPECT_EQ(BootOrder(), c.order) << c.boot_type;
    EXPECT_EQ(CmosRead(0x5F), 0x07);
    TearDown();
    SetUp();
  }
}

TEST_F(Validation, LegacyRemovalBothWays) {
  StartTestMachine({});
  Put(1, u"Legacy", Path({Bbs()}));
  Put(2, u"Stick", StickFull());
  Order({1, 2});
  SetGlobal(u"PhysicalBootOrder", U16List({1}));  // global GUID copy: not the platform one
  ASSERT_EQ(RemoveLegacyBootOptions(TRUE), EFI_SUCCESS);
  EXPECT_EQ(BootOrder(), std::vector<UINT16>{2});
  Put(1, u"Legacy", Path({Bbs()}));
  Order({1, 3, 2});
  EXPECT_EQ(RemoveLegacyBootOptions(FALSE), EFI_OUT_OF_RESOURCES);  // Boot0003 missing: nothing written
  EXPECT_EQ(BootOrder(), (std::vector<UINT16>{1, 3, 2}));
  Order({1, 2});
  ASSERT_EQ(RemoveLegacyBootOptions(FALSE), EFI_SUCCESS);
  EXPECT_EQ(BootOrder(), std::vector<UINT16>{1});
  EXPECT_FALSE(Option(2));
}

TEST_F(Validation, RepeatedNumbersAndDuplicateOptions) {
  StartTestMachine({});
  Put(1, u"A", StickFull(), kRc);
  Put(3, u"B", DataFull(), kRc);
  Put(5, u"B", DataFull(), kRc);  // byte-identical to 3
  Put(6, u"C", DataFull(), kRc);  // same path, no shared device name
  Order({3, 1, 3, 5, 6, 1});
  ASSERT_EQ(RemoveDuplicateBootOptions(), EFI_SUCCESS);
  EXPECT_EQ(BootOrder(), (std::vector<UINT16>{3, 1, 6}));
  EXPECT_FALSE(Option(5));
  std::uint64_t writes = Platform().Stats().variable_writes;
  RemoveDuplicateBootOptions();
  EXPECT_EQ(Platform().Stats().variable_writes, writes);
}

TEST_F(Validation, RepeatedWindowsBootManagersGoWithTheirCompanions) {
  StartTestMachine({});
  Bytes loader = EspFile(u"\\EFI\\Microsoft\\Boot\\bootmgfw.efi");
  Put(0, u"Windows Boot Manager", loader);
  Put(1, u"Windows Boot Manager", loader, Bytes{'W', 'I', 'N'});
  Put(0x3001, u"Companion", StickFull());
  Put(2, u"Windows Boot Manager", DataFull());
  Order({0, 1, 2, 0x3001});
  ASSERT_EQ(RemoveDuplicateWindowsBootManagers(), EFI_SUCCESS);
  EXPECT_EQ(BootOrder(), (std::vector<UINT16>{0, 2}));
  EXPECT_FALSE(Option(1));
  EXPECT_FALSE(Option(0x3001));
}

}  // namespace
}  // namespace enumeration_test
