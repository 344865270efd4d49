// Whole paths: separators, instances, the 960-byte limit with its dropped fragments,
// malformed paths, and the platform's text protocol when it is installed.
#include <gtest/gtest.h>

#include "boot_manager/device_path_text/device_path_to_display_string.h"
#include "tests/device_paths/firmware_fixture.h"

namespace device_path_text_test {

using namespace device_paths_test;
namespace {

// Turns whole device paths, built byte by byte, into text and compares the exact result. Start
// chooses the route: with no device listed the built-in converter answers, and with a
// device-path-to-text device the platform's protocol does, which ProtocolCalls confirms. Malformed
// paths go straight to BuiltInDevicePathText, as it takes the byte count that
// DevicePathToDisplayString does not. WithLength prepares them by overwriting a node's length
// field, low byte first, while its real bytes stay the same.
Bytes WithLength(Bytes node, std::uint16_t length) {
  node[2] = static_cast<std::uint8_t>(length);
  node[3] = static_cast<std::uint8_t>(length >> 8);
  return node;
}

class DisplayString : public FirmwareTest {
 protected:
  std::u16string Text(Bytes path) { return TakeText(DevicePathToDisplayString(AsPath(path))); }
  std::uint64_t ProtocolCalls() { return Platform().Stats().calls["DevicePathToText.ConvertDevicePathToText"]; }
};

TEST_F(DisplayString, NodesAreSeparatedBySlashes) {
  Start();
  EXPECT_EQ(Text(Path({PciRoot(0), Pci(0x1F, 2)})), u"Acpi(PNP0A03,0)/Pci(1F|2)");
  // A path holding only its end node gives empty text, with no separator.
  EXPECT_EQ(Text(Path({})), u"");
}

// The instance end is written as a bare comma with no slash before it. The node after it gets its
// usual slash, which produces the ",/" in the middle.
TEST_F(DisplayString, InstancesAreSeparatedByACommaAndTheNextSlash) {
  Start();
  Bytes path = Join({PciRoot(0), Pci(2, 0), EndInstance(), PciRoot(0), Pci(3, 0), End()});
  EXPECT_EQ(Text(path), u"Acpi(PNP0A03,0)/Pci(2|0),/Acpi(PNP0A03,0)/Pci(3|0)");
}

TEST_F(DisplayString, ANodeWithoutTextKeepsTheSlashBeforeIt) {
  Start();
  Bytes flow =
      Node(MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, Fields().Guid(DEVICE_PATH_MESSAGING_UART_FLOW_CONTROL).U32(3));
  EXPECT_EQ(Text(Path({PciRoot(0), flow})), u"Acpi(PNP0A03,0)/");
}

TEST_F(DisplayString, NullPathIsAnAllocatedEmptyTextWithOrWithoutTheProtocol) {
  for (bool protocol : {false, true}) {
    Start(protocol ? nlohmann::json::array({{{"kind", "device-path-to-text"}}}) : nlohmann::json::array());
    CHAR16* text = DevicePathToDisplayString(nullptr);
    // Callers can free the result without treating a null path as a special case.
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text[0], 0);
    FreePool(text);
    EXPECT_EQ(ProtocolCalls(), 0u);
    // Ends this round's platform before the next Start. The framework calls TearDown once more
    // after the body, so it has to bear a repeated call.
    TearDown();
  }
}

TEST_F(DisplayString, TheProtocolsTextIsReturnedAsItComes) {
  Start({{{"kind", "device-path-to-text"}}});
  EXPECT_EQ(Text(Path({PciRoot(0), Pci(0x1F, 2), Sata(0, 0xFFFF, 0)})),
            u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)");
  EXPECT_EQ(ProtocolCalls(), 1u);
  nlohmann::json report = Platform().Report()["devices"]["device-path-to-text0"]["conversions"];
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0]["display_only"], false);
  EXPECT_EQ(report[0]["allow_shortcuts"], true);
}

TEST_F(DisplayString, FragmentsThatWouldReachTheLimitAreDroppedWhole) {
  Start();
  std::u16string first(470, u'a');
  // 470 characters; "/" fits (471); 20 more would make 491 and are dropped; "/" fits
  // (472); 5 more fit (477); "/" fits (478, 958 bytes); one more would reach 960 bytes.
  Bytes path = Path({File(first), File(std::u16string(20, u'b')), File(u"ccccc"), File(u"d")});
  std::u16string text = Text(path);
  // Each dropped name leaves its slash behind: the double slash marks the b's and the last one the
  // d. With the terminator, 478 characters take 479 * 2 = 958 bytes.
  EXPECT_EQ(text, first + u"//ccccc/");
  EXPECT_EQ(text.size(), 478u);
}

// Dropping a fragment doesn't end the conversion. 600 characters need 1202 bytes with the
// terminator and can't fit, yet the walk goes on to the next node.
TEST_F(DisplayString, AFirstFragmentOverTheLimitLeavesRoomForLaterOnes) {
  Start();
  Bytes path = Path({File(std::u16string(600, u'x')), Pci(1, 0)});
  // The long name is dropped, so the text is still empty and no "/" goes before the PCI
  // node.
  EXPECT_EQ(Text(path), u"Pci(1|0)");
}

// The expected text is whatever was gathered before the damage, or "?" for a node too short for
// its kind. Neither case is reported as an error.
struct MalformedCase {
  const char* name;
  Bytes bytes;
  std::u16string text;
};

class MalformedPath : public FirmwareTest, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedPath, StopsWithoutReadingPastANodeOrThePath) {
  const MalformedCase& c = GetParam();
  Start();
  // Exactly sized, so the sanitizer sees a read past the bytes.
  auto* copy = new std::uint8_t[c.bytes.size()];
  std::copy(c.bytes.begin(), c.bytes.end(), copy);
  EXPECT_EQ(TakeText(BuiltInDevicePathText(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(copy), c.bytes.size())), c.text);
  delete[] copy;
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, MalformedPath,
    ::testing::Values(
        MalformedCase{"NodeOfLengthZero", Join({Pci(1, 0), WithLength(Pci(2, 0), 0), End()}), u"Pci(1|0)"},
        MalformedCase{"NodeOfLengthTwo", Join({Pci(1, 0), WithLength(Pci(2, 0), 2), End()}), u"Pci(1|0)"},
        MalformedCase{"NoEndNode", Join({Pci(1, 0), Pci(2, 0)}), u"Pci(1|0)/Pci(2|0)"},
        MalformedCase{"NodeRunsPastTheBytes", Join({Pci(1, 0), WithLength(Pci(2, 0), 40)}), u"Pci(1|0)"},
        MalformedCase{"HeaderCutShort", Join({Pci(1, 0), Bytes{1, 1}}), u"Pci(1|0)"},
        MalformedCase{"PciTooShort", Path({WithLength(Pci(1, 0), 5)}), u"?"},
        MalformedCase{"VendorTooShort", Path({WithLength(Node(1, 4, Bytes(16, 0)), 12)}), u"?"},
        MalformedCase{"HardDriveTooShort", Path({WithLength(HardDrive(1, 0, 1, Bytes(16, 0)), 41)}), u"?"},
        MalformedCase{"UnterminatedFileName", Join({Node(4, 4, Fields().Utf16(u"abc", false)), End()}), u"abc"},
        MalformedCase{"OddFileNameLength", Join({Node(4, 4, Fields().Utf16(u"ab", false).U8('c')), End()}), u"ab"},
        MalformedCase{"UnterminatedAcpiStrings",
                      Join({Node(2, 2, Fields().U32(1).U32(1).U32(0).Ascii("HID", false)), End()}),
                      u"AcpiEx(00000001,00000000,1,HID,\"\",\"\")"},
        MalformedCase{"UnterminatedIscsiName",
                      Join({Node(3, 0x13, Fields().U16(0).U16(0).U64(0).U16(1).Ascii("iqn", false)), End()}),
                      u"iSCSI(iqn,1,0,None,None,CHAP_BI,TCP)"},
        MalformedCase{"ShortSasFallsBackToVendor",
                      Join({Node(3, 0x0A, Fields().Guid(EFI_SAS_DEVICE_PATH_GUID).U32(0)), End()}),
                      u"VenMsg(D487DDB4-008B-11D9-AFDC-001083FFCA4D,00000000)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DisplayString, RunningOutOfPoolGivesNullOrAShorterTextAndNoLeak) {
  Start();
  Bytes path = Path({PciRoot(0), Pci(0x1F, 2), Sata(0, 0xFFFF, 0), File(u"\\EFI\\BOOT\\BOOTX64.EFI")});
  std::u16string full = Text(path);
  // Moves the failure one allocation further each round, so that different steps of the conversion
  // meet it. Once nth exceeds the allocations made, the full text comes back, which is why equal
  // length is accepted.
  for (std::uint64_t nth = 1; nth <= 12; ++nth) {
    sim::AllocationFault fault;
    fault.nth = nth;
    Platform().Boot().InjectAllocationFault(fault);
    CHAR16* text = DevicePathToDisplayString(AsPath(path));
    // Cleared before the text is copied and freed, so the fault can touch only the conversion.
    Platform().Boot().ClearAllocationFaults();
    if (text != nullptr) {
      std::u16string got(text);
      FreePool(text);
      EXPECT_LE(got.size(), full.size()) << nth;
    }
  }
}

}  // namespace
}  // namespace device_path_text_test
