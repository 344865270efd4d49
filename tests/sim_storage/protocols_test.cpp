// The platform's device path utilities, device path text forms and Unicode collation.
#include <gtest/gtest.h>

#include "sim/boot_services/boot_services.h"
#include "sim/platform/platform.h"
#include "sim/protocols/device_path_utilities.h"
#include "sim/protocols/uefi_path_text.h"
#include "sim/protocols/unicode_collation.h"
#include "tests/device_paths/path_builder.h"
#include "uefi/protocols/device_path_utilities.h"

namespace sim_storage_test {

using namespace device_paths_test;
namespace {

class Utilities : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_ = std::make_unique<sim::Platform>(sim::ParseMachine("{}", "utilities-test.json"));
    void* interface = nullptr;
    ASSERT_EQ(platform_->SystemTable()->BootServices->LocateProtocol(&EFI_DEVICE_PATH_UTILITIES_PROTOCOL_GUID, nullptr,
                                                                     &interface),
              EFI_SUCCESS);
    u_ = static_cast<EFI_DEVICE_PATH_UTILITIES_PROTOCOL*>(interface);
  }
  void TearDown() override {
    EXPECT_TRUE(platform_->Boot().Leaks().empty());
    platform_.reset();
  }
  // Copies and frees a result; empty for null.
  Bytes Take(EFI_DEVICE_PATH_PROTOCOL* path) {
    if (path == nullptr) return {};
    Bytes bytes = sim::CopyPath(path);
    platform_->SystemTable()->BootServices->FreePool(path);
    return bytes;
  }

  std::unique_ptr<sim::Platform> platform_;
  EFI_DEVICE_PATH_UTILITIES_PROTOCOL* u_ = nullptr;
};

const Bytes kA = Path({PciRoot(0), Pci(1, 0)});
const Bytes kB = Path({Usb(2, 0)});

TEST_F(Utilities, SizeAndDuplicate) {
  Bytes a = kA;
  EXPECT_EQ(u_->GetDevicePathSize(AsPath(a)), a.size());
  EXPECT_EQ(u_->GetDevicePathSize(nullptr), 0u);
  // The second node has type 1, subtype 1 and length 0. That is below the 4-byte header, and a
  // walk that added the length would stay on the node forever, so the size is reported as 0 and
  // the duplicate is null.
  Bytes broken = Join({PciRoot(0), Bytes{1, 1, 0, 0}});
  EXPECT_EQ(u_->GetDevicePathSize(AsPath(broken)), 0u);
  EXPECT_EQ(u_->DuplicateDevicePath(AsPath(broken)), nullptr);
  EXPECT_EQ(Take(u_->DuplicateDevicePath(AsPath(a))), kA);
  EXPECT_EQ(u_->DuplicateDevicePath(nullptr), nullptr);
}

TEST_F(Utilities, AppendFollowsTheNullRules) {
  Bytes a = kA, b = kB;
  // The end node of the first path is dropped, so the result has a single end node, behind Usb(2,
  // 0).
  EXPECT_EQ(Take(u_->AppendDevicePath(AsPath(a), AsPath(b))), Path({PciRoot(0), Pci(1, 0), Usb(2, 0)}));
  EXPECT_EQ(Take(u_->AppendDevicePath(nullptr, AsPath(b))), kB);
  EXPECT_EQ(Take(u_->AppendDevicePath(AsPath(a), nullptr)), kA);
  // With both sides missing the result is a bare end node, not null.
  EXPECT_EQ(Take(u_->AppendDevicePath(nullptr, nullptr)), End());

  // A lone node without an end node; AppendDeviceNode has to add the end itself.
  Bytes node = Usb(3, 1);
  EXPECT_EQ(Take(u_->AppendDeviceNode(AsPath(a), AsPath(node))), Path({PciRoot(0), Pci(1, 0), Usb(3, 1)}));
  EXPECT_EQ(Take(u_->AppendDeviceNode(nullptr, AsPath(node))), Path({Usb(3, 1)}));
  EXPECT_EQ(Take(u_->AppendDeviceNode(AsPath(a), nullptr)), kA);
  EXPECT_EQ(Take(u_->AppendDeviceNode(nullptr, nullptr)), End());
}

TEST_F(Utilities, InstancesAreJoinedAndWalked) {
  Bytes a = kA, b = kB;
  // The end node of the first path turns into an end-of-instance node, and only the last instance
  // keeps the end of the whole path.
  Bytes multi = Take(u_->AppendDevicePathInstance(AsPath(a), AsPath(b)));
  EXPECT_EQ(multi, Join({PciRoot(0), Pci(1, 0), EndInstance(), Usb(2, 0), End()}));
  EXPECT_TRUE(u_->IsDevicePathMultiInstance(AsPath(multi)));
  EXPECT_FALSE(u_->IsDevicePathMultiInstance(AsPath(a)));
  EXPECT_EQ(Take(u_->AppendDevicePathInstance(nullptr, AsPath(b))), kB);
  // Differs from AppendDevicePath: a missing instance gives null here, not a copy of the first
  // path.
  EXPECT_EQ(u_->AppendDevicePathInstance(AsPath(a), nullptr), nullptr);

  // The cursor moves through multi itself, while the results are separate pool copies. Each copy
  // ends in a full end node, which is why the first one equals kA although an end-of-instance node
  // follows it in multi. The sizes count that end node. After the last instance the cursor is
  // null, and one more call gives null and size 0.
  EFI_DEVICE_PATH_PROTOCOL* cursor = AsPath(multi);
  UINTN size = 0;
  EXPECT_EQ(Take(u_->GetNextDevicePathInstance(&cursor, &size)), kA);
  EXPECT_EQ(size, kA.size());
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(Take(u_->GetNextDevicePathInstance(&cursor, &size)), kB);
  EXPECT_EQ(size, kB.size());
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(u_->GetNextDevicePathInstance(&cursor, &size), nullptr);
  EXPECT_EQ(size, 0u);
}

TEST_F(Utilities, CreateDeviceNodeZeroesTheFields) {
  // Length 14 is the 4-byte header plus 10 bytes of fields.
  EFI_DEVICE_PATH_PROTOCOL* node = u_->CreateDeviceNode(MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP, 14);
  ASSERT_NE(node, nullptr);
  // Copied by length and not with Take, because no end node follows and a path walk would run past
  // the 14 bytes.
  Bytes bytes(reinterpret_cast<std::uint8_t*>(node), reinterpret_cast<std::uint8_t*>(node) + 14);
  EXPECT_EQ(bytes, Node(MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP, Bytes(10, 0)));
  platform_->SystemTable()->BootServices->FreePool(node);
  // Three bytes cannot hold the 4-byte header, so no node is made.
  EXPECT_EQ(u_->CreateDeviceNode(1, 1, 3), nullptr);
}

struct TextCase {
  // Becomes the suffix of the gtest name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  Bytes path;
  // The cases show the order of the two flags: display only first, shortcuts allowed second.
  sim::PathTextOptions options;
  std::string text;
};

class StandardText : public ::testing::TestWithParam<TextCase> {};

TEST_P(StandardText, UsesTheTextForms) {
  Bytes path = GetParam().path;
  EXPECT_EQ(sim::UefiPathText(AsPath(path), GetParam().options), GetParam().text);
}

const Bytes kHd =
    HardDrive(1, 0x800, 0x82000,
              Fields().U32(0x6B2D4A1E).U16(0x93C5).U16(0x4F0E).Raw({0x8A, 0x7D, 0x2C, 0x1E, 0x5B, 0x9F, 0x0A, 0x31}));

INSTANTIATE_TEST_SUITE_P(
    Paths, StandardText,
    ::testing::Values(
        TextCase{"Shortcuts",
                 Path({PciRoot(0), Pci(0x1F, 2), Sata(0, 0xFFFF, 0)}),
                 {false, true},
                 "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)"},
        TextCase{"NoShortcuts", Path({PciRoot(0)}), {false, false}, "Acpi(PNP0A03,0x0)"},
        TextCase{"HardDriveAndFile",
                 Path({kHd, File(u"\\EFI\\BOOT\\BOOTX64.EFI")}),
                 {false, true},
                 "HD(1,GPT,6B2D4A1E-93C5-4F0E-8A7D-2C1E5B9F0A31,0x800,0x82000)/\\EFI\\BOOT\\BOOTX64.EFI"},
        TextCase{"HardDriveDisplayOnly", Path({kHd}), {true, true}, "HD(1,GPT,6B2D4A1E-93C5-4F0E-8A7D-2C1E5B9F0A31)"},
        TextCase{"UsbWwidShowsTheSerial",
                 Path({UsbWwid(0, 0x781, 0x5581, u"4C53")}),
                 {false, true},
                 "UsbWwid(0x781,0x5581,0x0,\"4C53\")"},
        TextCase{"Instances",
                 Join({PciRoot(0), EndInstance(), PciRoot(1), End()}),
                 {false, true},
                 "PciRoot(0x0),PciRoot(0x1)"},
        TextCase{"UnknownType", Path({Node(0x20, 3, {0xAB})}), {false, true}, "Path(32,3,AB)"},
        TextCase{"StopsAtABrokenNode", Join({PciRoot(0), Bytes{1, 1, 0, 0}}), {false, true}, "PciRoot(0x0)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Collation, ComparesAndMatchesWithoutCase) {
  EFI_UNICODE_COLLATION_PROTOCOL* c = sim::UnicodeCollation();
  EXPECT_EQ(c->StriColl(c, u"\\EFI\\Boot\\bootx64.efi", u"\\efi\\BOOT\\BOOTX64.EFI"), 0);
  EXPECT_LT(c->StriColl(c, u"abc", u"ABD"), 0);
  EXPECT_GT(c->StriColl(c, u"abcd", u"ABC"), 0);
  EXPECT_EQ(c->StriColl(c, u"\u00e9t\u00e9", u"\u00c9T\u00c9"), 0);
  struct Match {
    const char16_t* string;
    const char16_t* pattern;
    bool matches;
  } matches[] = {
      {u"BOOTX64.EFI", u"*.efi", true},
      {u"BOOTX64.EFI", u"boot??4.*", true},
      {u"BOOTX64.EFI", u"*.txt", false},
      {u"file3", u"file[1-4]", true},
      {u"file5", u"file[1-4]", false},
      {u"", u"*", true},
      {u"a", u"", false},
  };
  for (const Match& m : matches)
    EXPECT_EQ(c->MetaiMatch(c, m.string, m.pattern) != 0, m.matches) << sim::Utf16ToUtf8(m.pattern);
  CHAR8 fat[12] = {};
  EXPECT_FALSE(c->StrToFat(c, u"readme.txt", sizeof fat - 1, fat));
  EXPECT_STREQ(fat, "READMETXT");
  EXPECT_TRUE(c->StrToFat(c, u"a*b", sizeof fat - 1, fat));
  EXPECT_STREQ(fat, "A_B");
}

}  // namespace
}  // namespace sim_storage_test
