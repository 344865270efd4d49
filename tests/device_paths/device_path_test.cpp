// Device path helpers: size checks of untrusted bytes, file paths, instance membership,
// hard drive matching and short-form expansion.
#include <gtest/gtest.h>

#include "boot_manager/core/device_path.h"
#include "sim/boot_services/boot_services.h"
#include "tests/device_paths/firmware_fixture.h"
#include "uefi/protocols/block_io.h"

namespace device_paths_test {
namespace {

// Checks the device path helpers on paths assembled from raw node bytes. Size and partition
// matching are table-driven and need no firmware, while building file paths, testing instances and
// expanding short forms run on the simulated platform after Start. The parts build on each other:
// expansion finds a partition by the same identity that the matching table sets out, number and
// signature, and the disk in SataDisk carries the signatures kSigA and kSigB.
struct SizeCase {
  const char* name;
  Bytes bytes;
  std::size_t max_size;
  UINTN expected;
};

// Changes only the stored length, low byte first. The vector keeps its size, so the header can
// claim more or fewer bytes than are there.
Bytes WithLength(Bytes node, std::uint16_t length) {
  node[2] = static_cast<std::uint8_t>(length);
  node[3] = static_cast<std::uint8_t>(length >> 8);
  return node;
}

class ValidSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ValidSize, MeasuresOnlyWellFormedPathsInsideTheLimit) {
  const SizeCase& c = GetParam();
  // The buffer ends exactly at the limit, so the sanitizer sees any read past it.
  std::vector<std::uint8_t> buffer(c.bytes.begin(), c.bytes.begin() + std::min(c.bytes.size(), c.max_size));
  // Pads up to the limit with bytes that form no end node, so a walk that runs on past the path
  // can't end well by chance.
  buffer.resize(c.max_size, 0xEE);
  // Gives up spare capacity, in which a read past the limit could go unnoticed.
  buffer.shrink_to_fit();
  EXPECT_EQ(ValidDevicePathSize(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(buffer.data()), c.max_size),
            c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ValidSize,
    ::testing::Values(SizeCase{"EndOnlyFitsFourBytes", End(), 4, 4}, SizeCase{"EndOnlyDoesNotFitThree", End(), 3, 0},
                      SizeCase{"EmptyLimit", End(), 0, 0},
                      SizeCase{"NodeOfLengthTwo", Join({WithLength(Pci(1, 0), 2), End()}), 64, 0},
                      SizeCase{"EndNodeOfLengthSix", Join({Pci(1, 0), WithLength(Bytes{0x7F, 0xFF, 0, 0, 0, 0}, 6)}),
                               1024, 0},
                      SizeCase{"PciThenEndExactly", Path({Pci(1, 0)}), 10, 10},
                      SizeCase{"PciThenEndOneShort", Path({Pci(1, 0)}), 9, 0},
                      SizeCase{"NodeRunsPastLimit", Join({WithLength(Pci(1, 0), 200), End()}), 50, 0},
                      SizeCase{"NoRoomForTheEndAfterANode", Pci(1, 0), 8, 0},
                      SizeCase{"InstancesCountAsNodes", Join({PciRoot(0), EndInstance(), PciRoot(1), End()}), 64, 32},
                      SizeCase{"LargerLimitIsFine", Path({PciRoot(0), Pci(0x1F, 2)}), 4096, 22}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ValidSizeNull, IsZero) { EXPECT_EQ(ValidDevicePathSize(nullptr, 100), 0u); }

// The path is searched for a hard drive node that names the same partition as the node, wherever
// in the path it stands.
struct MatchCase {
  const char* name;
  Bytes path;
  Bytes node;
  bool matches;
};

// Both values are repeated in SataDisk as text: a1... for partition 1 and b2... for partition 2.
// Change them together or the expansion test finds nothing.
const Bytes kSigA = GptSignature(0xA1);
const Bytes kSigB = GptSignature(0xB2);

class HardDriveMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(HardDriveMatch, ComparesThePartitionNotItsPlace) {
  MatchCase c = GetParam();
  EXPECT_EQ(MatchHardDriveNode(AsPath(c.path), AsPath(c.node)), c.matches);
}

INSTANTIATE_TEST_SUITE_P(
    Nodes, HardDriveMatch,
    ::testing::Values(
        MatchCase{"SameNode", Path({PciRoot(0), HardDrive(1, 2048, 4096, kSigA)}), HardDrive(1, 2048, 4096, kSigA),
                  true},
        MatchCase{"DifferentStartAndSize", Path({PciRoot(0), HardDrive(1, 2048, 4096, kSigA), File(u"\\a")}),
                  HardDrive(1, 63, 99, kSigA), true},
        MatchCase{"DifferentPartitionNumber", Path({HardDrive(2, 2048, 4096, kSigA)}), HardDrive(1, 2048, 4096, kSigA),
                  false},
        MatchCase{"DifferentSignature", Path({HardDrive(1, 2048, 4096, kSigB)}), HardDrive(1, 2048, 4096, kSigA),
                  false},
        MatchCase{"DifferentSignatureType",
                  Path({HardDrive(1, 2048, 4096, kSigA, MBR_TYPE_EFI_PARTITION_TABLE_HEADER, SIGNATURE_TYPE_MBR)}),
                  HardDrive(1, 2048, 4096, kSigA), false},
        MatchCase{"DifferentMbrType", Path({HardDrive(1, 2048, 4096, kSigA, MBR_TYPE_PCAT, SIGNATURE_TYPE_GUID)}),
                  HardDrive(1, 2048, 4096, kSigA), false},
        MatchCase{"NoHardDriveInPath", Path({PciRoot(0), File(u"\\a")}), HardDrive(1, 2048, 4096, kSigA), false},
        // A node that is not a hard drive node names no partition, whatever its bytes.
        MatchCase{"NodeIsNotAHardDrive", Path({PciRoot(0)}), Path({PciRoot(0)}), false},
        MatchCase{"TruncatedHardDriveNode", Path({HardDrive(1, 2048, 4096, kSigA)}),
                  WithLength(HardDrive(1, 2048, 4096, kSigA), 20), false}),
    [](const auto& info) { return std::string(info.param.name); });

class DevicePathHelpers : public FirmwareTest {};

TEST_F(DevicePathHelpers, FileDevicePathFollowsTheDevicePath) {
  Start({{{"kind", "pci-root-bridge"}, {"name", "pci0"}, {"uid", 0}}});
  EFI_HANDLE root = HandlesWith(EFI_DEVICE_PATH_PROTOCOL_GUID).back();
  EXPECT_EQ(TakePath(BuildFileDevicePath(root, u"\\EFI\\x.efi")), Path({PciRoot(0), File(u"\\EFI\\x.efi")}));
  // With no handle there is no device part, and the result is the file node and the end node
  // alone.
  EXPECT_EQ(TakePath(BuildFileDevicePath(nullptr, u"a")), Path({File(u"a")}));
  // 2N + 6 bytes for the node of an N-character name.
  Bytes empty = TakePath(BuildFileDevicePath(nullptr, u""));
  EXPECT_EQ(empty, Path({File(u"")}));
  // The name's terminator is counted even when the name is empty: 2 * 0 + 6 = 6 bytes for the
  // node, plus 4 for the end node.
  EXPECT_EQ(empty.size(), 10u);
}

TEST_F(DevicePathHelpers, InstanceMembership) {
  Start();
  Bytes first = Join({PciRoot(0), Pci(2, 0)});
  Bytes second = Join({PciRoot(0), Pci(3, 0)});
  Bytes multi = Join({first, EndInstance(), second, End()});
  struct Case {
    Bytes path;
    bool member;
  } cases[] = {
      {Join({first, End()}), true},
      {Join({second, End()}), true},
      {Path({PciRoot(0), Pci(4, 0)}), false},
      {Path({PciRoot(0)}), false},                        // a leading part of an instance is not the instance
      {Path({PciRoot(0), Pci(2, 0), Pci(0, 0)}), false},  // nor is a longer path
  };
  for (Case& c : cases) EXPECT_EQ(IsDevicePathInstanceOf(AsPath(multi), AsPath(c.path)), c.member);
  EXPECT_FALSE(IsDevicePathInstanceOf(nullptr, AsPath(multi)));
  EXPECT_FALSE(IsDevicePathInstanceOf(AsPath(multi), nullptr));
}

// File names compare without regard to case; a path without a file node names no file;
// and a comparison that could not copy the names for want of pool is Unknown, never
// Different (which would make a second option for the same loader).
TEST_F(DevicePathHelpers, FileNamesCompareWithoutCaseAndUnknownWithoutPool) {
  Start({{{"kind", "unicode-collation"}, {"name", "collation"}}});
  Bytes loader = Path({HardDrive(1, 2048, 4096, kSigA), File(u"\\EFI\\Boot\\bootx64.efi")});
  struct Case {
    const char* name;
    Bytes other;
    FileNameMatch match;
  } cases[] = {
      {"same name in other case", Path({PciRoot(0), File(u"\\efi\\BOOT\\BOOTX64.EFI")}), FileNameMatch::Same},
      {"another file", Path({File(u"\\EFI\\Boot\\grubx64.efi")}), FileNameMatch::Different},
      {"no file node", Path({HardDrive(1, 2048, 4096, kSigA)}), FileNameMatch::Different},
  };
  for (Case& c : cases) EXPECT_EQ(CompareFileNames(AsPath(loader), AsPath(c.other)), c.match) << c.name;
  // Names as short as loader paths are compared without pool; a longer name is copied
  // into pool, and a copy that fails leaves the answer unknown.
  const std::u16string longName = u"\\EFI\\" + std::u16string(150, u'a') + u".efi";
  Bytes longLoader = Path({HardDrive(1, 2048, 4096, kSigA), File(longName)});
  Bytes longSame = Path({PciRoot(0), File(longName)});
  for (std::uint64_t nth : {1, 2}) {
    sim::AllocationFault fault;
    fault.nth = nth;
    Platform().Boot().InjectAllocationFault(fault);
    EXPECT_EQ(CompareFileNames(AsPath(longLoader), AsPath(longSame)), FileNameMatch::Unknown) << nth;
    Platform().Boot().ClearAllocationFaults();
    Platform().Boot().InjectAllocationFault(fault);
    EXPECT_EQ(CompareFileNames(AsPath(loader), AsPath(cases[0].other)), FileNameMatch::Same) << nth;
    Platform().Boot().ClearAllocationFaults();
  }
  EXPECT_EQ(CompareFileNames(AsPath(longLoader), AsPath(longSame)), FileNameMatch::Same);
}

// The controller's device number 0x17 and port 1 reappear in the disk path the expansion test
// expects, so they have to change together.
nlohmann::json SataDisk() {
  return nlohmann::json::array({
      {{"kind", "pci-root-bridge"}, {"name", "pci0"}},
      {{"kind", "pci-device"}, {"name", "ahci"}, {"parent", "pci0"}, {"device", 0x17}, {"class", "0x010601"}},
      {{"kind", "disk"},
       {"name", "ssd"},
       {"controller", "ahci"},
       {"bus", "sata"},
       {"port", 1},
       {"blocks", 100000},
       {"partitions",
        {{{"number", 1}, {"start", 2048}, {"size", 4096}, {"signature", "a1a1a1a1-a1a1-a1a1-a1a1-a1a1a1a1a1a1"}},
         {{"number", 2}, {"start", 8192}, {"size", 4096}, {"signature", "b2b2b2b2-b2b2-b2b2-b2b2-b2b2b2b2b2b2"}}}}},
  });
}

TEST_F(DevicePathHelpers, HardDriveShortFormExpandsToTheDiskHoldingThePartition) {
  Start(SataDisk());
  Bytes disk = Join({PciRoot(0), Pci(0x17, 0), Sata(1, 0xFFFF, 0)});
  // The short form's start and size need not match the partition's.
  Bytes short_form = Path({HardDrive(2, 1, 1, kSigB), File(u"\\EFI\\BOOT\\BOOTX64.EFI")});
  EXPECT_EQ(TakePath(ExpandHardDriveShortForm(AsPath(short_form))),
            Path({disk, HardDrive(2, 8192, 4096, kSigB), File(u"\\EFI\\BOOT\\BOOTX64.EFI")}));

  // kSigB is on the disk, but under number 2. A signature without its number is not enough.
  Bytes unknown = Path({HardDrive(3, 0, 1, kSigB)});
  EXPECT_EQ(ExpandHardDriveShortForm(AsPath(unknown)), nullptr);
  // Starts at the root bridge, so it is already a full path. Only a path that begins with the hard
  // drive node is expanded, and callers must be ready for null otherwise.
  Bytes not_short = Path({PciRoot(0), HardDrive(2, 8192, 4096, kSigB)});
  EXPECT_EQ(ExpandHardDriveShortForm(AsPath(not_short)), nullptr);
  EXPECT_EQ(ExpandHardDriveShortForm(nullptr), nullptr);
}

}  // namespace
}  // namespace device_paths_test
