// The grouped boot order's building blocks on a simulated platform: group membership,
// the physical/grouped test, the EFI/legacy partition, the grouped order built from a
// physical one and the place of a new option next to its group.
#include <algorithm>
#include <optional>
#include <vector>

#include "boot_manager/core/driver_state.h"
#include "boot_manager/core/platform_variables.h"
#include "boot_manager/enumeration/grouped_order.h"
#include "boot_manager/enumeration/grouped_order/group_options.h"
#include "boot_manager/enumeration/grouped_order/group_table.h"
#include "boot_manager/enumeration/grouped_order/grouped_rebuild.h"
#include "boot_manager/enumeration/grouped_order/order_conversion.h"
#include "boot_manager/enumeration/grouped_order/order_markers.h"
#include "boot_manager/enumeration/grouped_order/physical_order.h"
#include "boot_manager/load_options/load_option_record.h"
#include "tests/device_paths/firmware_fixture.h"
#include "tests/load_options/option_bytes.h"

namespace boot_order_test {

using namespace device_paths_test;
using namespace load_options_test;
namespace {

using List = std::vector<UINT16>;

// The port number goes into both the USB node and the GPT signature, so UsbDisk(1) and UsbDisk(2)
// differ in the port and in the partition they name.
Bytes UsbDisk(std::uint8_t port) {
  return Path({PciRoot(0), Pci(20, 0), Usb(port, 0), HardDrive(1, 2048, 4096, GptSignature(port))});
}
// The path has a lone USB class node, with no PCI root and no port node. GroupOfOptions uses it to
// show that a USB messaging node alone does not make an option a member of group 0x2001.
Bytes UsbClass() {
  return Path({Node(MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP, Fields().U16(0xFFFF).U16(0xFFFF).U32(0x080650).Raw({}))});
}
// Same SATA controller as InternalDisk but port 1, and a CD-ROM media node in place of the hard
// drive node.
Bytes CdRom() {
  return Path({PciRoot(0), Pci(23, 0), Sata(1, 0xFFFF, 0),
               Node(MEDIA_DEVICE_PATH, MEDIA_CDROM_DP, Fields().U32(1).U64(27).U64(2880))});
}
// Signature 9 lies outside the ports 1 to 4 given to UsbDisk, so this partition is never mistaken
// for one of the USB disks.
Bytes InternalDisk() {
  return Path({PciRoot(0), Pci(23, 0), Sata(0, 0xFFFF, 0), HardDrive(1, 2048, 4096, GptSignature(9))});
}
Bytes Legacy() { return Path({Node(BBS_DEVICE_PATH, BBS_BBS_DP, Fields().U16(2).U16(0).Raw({'H', 'D', 0}))}); }
// A path with nothing but its end node: the group options and the internal disk option 3003 are
// stored with it, so they name no device of their own.
Bytes EndOnly() { return End(); }

class GroupedOrderTest : public FirmwareTest {
 protected:
  // Options: 0001 and 0004 USB disks, 0002 a CD, 0003 the internal disk, 0005 a legacy
  // disk, 0006 a USB class path, and the three group options. No option 0099.
  void Begin(std::optional<Bytes> setup = Bytes(300, 0)) {
    // The platform has to be started first: the next line hands its runtime services to the driver
    // state, and the SetGlobal calls store into its variables.
    Start();
    gDriverCore.Variables.RuntimeServices = Rt();
    SetGlobal(u"Boot0001", OptionBytes(1, u"USB 1", UsbDisk(1)));
    SetGlobal(u"Boot0002", OptionBytes(1, u"CD", CdRom()));
    SetGlobal(u"Boot0003", OptionBytes(1, u"Disk", InternalDisk()));
    SetGlobal(u"Boot0004", OptionBytes(1, u"USB 2", UsbDisk(2)));
    SetGlobal(u"Boot0005", OptionBytes(1, u"Legacy", Legacy()));
    SetGlobal(u"Boot0006", OptionBytes(1, u"USB class", UsbClass()));
    SetGlobal(u"Boot2001", OptionBytes(1, u"EFI USB Device", EndOnly(), kRc));
    SetGlobal(u"Boot2002", OptionBytes(1, u"EFI DVD/CDROM", EndOnly(), kRc));
    SetGlobal(u"Boot2004", OptionBytes(1, u"USB Network Adapter (UEFI)", EndOnly(), kRc));
    // Passing std::nullopt leaves the Setup variable out altogether, which the tests tell apart
    // from a Setup full of zeros.
    if (setup) SetPlatform(kSetupVariableName, kSetupVariableGuid, *setup);
  }
  // Stores a variable with attributes 7 (non-volatile, boot service and runtime access). The
  // assertion ends this helper alone, so after a failed write the calling test still runs on. The
  // casts are there because SetVariable takes pointers to non-const data.
  void SetPlatform(const CHAR16* name, const EFI_GUID& guid, const Bytes& data) {
    ASSERT_EQ(Rt()->SetVariable(const_cast<CHAR16*>(name), const_cast<EFI_GUID*>(&guid), 7, data.size(),
                                const_cast<UINT8*>(data.data())),
              EFI_SUCCESS);
  }
  // Builds a Setup image that is zero except for the 16-bit boot type at offset 125, low byte
  // first, and the legacy-first byte at offset 117. Setup(2, 0) therefore puts 2 at 125 and 0 at
  // 126; the tests use boot type 2 as the one with grouping on.
  static Bytes Setup(UINT16 bootType, UINT8 legacyFirst) {
    Bytes setup(300, 0);
    setup[125] = static_cast<UINT8>(bootType);
    setup[126] = static_cast<UINT8>(bootType >> 8);
    setup[117] = legacyFirst;
    return setup;
  }
  // Encodes a list as the order variables hold it, two bytes per number with the low byte first:
  // 0x2001 becomes 01 20. ToList is the reverse.
  static Bytes Numbers(const List& list) {
    Bytes bytes;
    for (UINT16 n : list) {
      bytes.push_back(static_cast<UINT8>(n));
      bytes.push_back(static_cast<UINT8>(n >> 8));
    }
    return bytes;
  }
  // Runs BuildVirtualOrder and copies its result into a vector, then frees the pool buffer, which
  // belongs to the caller. Since result and count start as null and 0, a failing call that leaves
  // them alone gives an empty list, as VirtualOrderNeedsTheSetupVariable expects.
  List Build(const List& physical, const List* previous, EFI_STATUS expected = EFI_SUCCESS) {
    UINT16* result = nullptr;
    UINTN count = 0;
    // Both lengths here are counts of numbers, not bytes; a missing previous order is passed as
    // null with length 0.
    EXPECT_EQ(BuildVirtualOrder(physical.data(), physical.size(), previous ? previous->data() : nullptr,
                                previous ? previous->size() : 0, &result, &count),
              expected);
    List out(result, result + count);
    if (result != nullptr) FreePool(result);
    return out;
  }
};

TEST_F(GroupedOrderTest, GroupOfOptions) {
  Begin();
  struct Case {
    UINT16 option;
    UINT16 group;
  };
  // Membership comes from the device path stored in the option, so 0099, which has no variable,
  // has no group. A group option is not a member of itself either: 0x2001 gives kNoGroup.
  const Case cases[] = {
      {0x0001, 0x2001},   {0x0004, 0x2001},   {0x0002, 0x2002},
      {0x0003, kNoGroup}, {0x0005, kNoGroup}, {0x0006, kNoGroup},  // a USB class path is no USB storage member
      {0x0099, kNoGroup}, {0x2001, kNoGroup},
  };
  for (const Case& c : cases) EXPECT_EQ(GroupOf(c.option), c.group) << std::hex << c.option;
}

// There is no Begin here: OrderIsPhysical judges the numbers alone and needs neither a platform
// nor the options behind them.
TEST_F(GroupedOrderTest, OrderIsPhysicalTellsGroupNumbers) {
  struct Case {
    List list;
    BOOLEAN physical;
  };
  // One group number anywhere makes the list grouped, whether first or last. The final case holds
  // the neighbours 0x2000 and 0x2005 and the internal disk option 0x3003, none of which counts as
  // a group number.
  const Case cases[] = {
      {{1, 2, 3}, TRUE},
      {{1, 0x2001}, FALSE},
      {{0x2003}, FALSE},
      {{0x2004, 5}, FALSE},
      {{0x2000, 0x2005, 0x3003}, TRUE},
  };
  for (const Case& c : cases) {
    // The value 2 is neither TRUE nor FALSE, so a call that returns success without writing its
    // output fails the comparison below.
    BOOLEAN physical = 2;
    EXPECT_EQ(OrderIsPhysical(c.list.data(), c.list.size(), &physical), EFI_SUCCESS);
    EXPECT_EQ(physical, c.physical);
  }
  UINT16 one = 1;
  BOOLEAN physical = FALSE;
  // A null list, a length of zero and a null output are each refused, with the other arguments
  // kept valid so that a single cause is tested at a time.
  EXPECT_EQ(OrderIsPhysical(nullptr, 1, &physical), EFI_INVALID_PARAMETER);
  EXPECT_EQ(OrderIsPhysical(&one, 0, &physical), EFI_INVALID_PARAMETER);
  EXPECT_EQ(OrderIsPhysical(&one, 1, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(GroupedOrderTest, PartitionKeepsTheOrderWithinEachPart) {
  Begin();
  // 0005 is legacy and 0099 does not exist: both are not EFI options.
  List list = {5, 3, 0x99, 1, 0x2001};
  // TRUE puts the EFI options first, rearranging the list in place: 3, 1 and 0x2001 move ahead in
  // their old order, and 5 and 0x99 follow in theirs.
  EXPECT_EQ(PartitionEfiFirst(TRUE, list.size(), list.data()), EFI_SUCCESS);
  EXPECT_EQ(list, (List{3, 1, 0x2001, 5, 0x99}));
  // This call works on the result of the previous one, {3, 1, 0x2001, 5, 0x99}, so it also shows
  // that going back keeps the order inside both parts.
  EXPECT_EQ(PartitionEfiFirst(FALSE, list.size(), list.data()), EFI_SUCCESS);
  EXPECT_EQ(list, (List{5, 0x99, 3, 1, 0x2001}));
  EXPECT_EQ(PartitionEfiFirst(TRUE, 0, list.data()), EFI_INVALID_PARAMETER);
  EXPECT_EQ(PartitionEfiFirst(TRUE, 1, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(GroupedOrderTest, VirtualOrderFromPhysicalOrder) {
  struct Case {
    const char* name;
    Bytes setup;
    List physical;
    std::optional<List> previous;
    List grouped;
  };
  // In the first case 1 becomes 0x2001, 3 has no group and stays, 4 folds into the 0x2001 already
  // listed, 2 becomes 0x2002, and the memberless 0x2004 goes last. In the second, 0x2002 has no
  // member but stood before 3 in the previous order, so it is put before 3 again. When its
  // follower 0x77 is gone, it goes to the end with the other memberless groups. With {0x2002, 2,
  // 1} the listed number stays and option 2 adds another 0x2002.
  const Case cases[] = {
      {"a group stands at its first member", Setup(0, 0), {1, 3, 4, 2}, std::nullopt, {0x2001, 3, 0x2002, 0x2004}},
      {"a memberless group keeps its previous place",
       Setup(0, 0),
       {1, 3, 4},
       List{0x2002, 3, 0x2001},
       {0x2001, 0x2002, 3, 0x2004}},
      {"previous group whose followers are all gone",
       Setup(0, 0),
       {3},
       List{0x2002, 0x77},
       {3, 0x2001, 0x2002, 0x2004}},
      {"by priority before a legacy entry", Setup(2, 0), {3, 5}, std::nullopt, {3, 0x2001, 0x2002, 0x2004, 5}},
      {"legacy first", Setup(0, 1), {3, 5}, std::nullopt, {5, 3, 0x2001, 0x2002, 0x2004}},
      {"group numbers of the physical list are kept",
       Setup(0, 0),
       {0x2002, 2, 1},
       std::nullopt,
       {0x2002, 0x2002, 0x2001, 0x2004}},
      {"empty physical order", Setup(0, 0), {}, std::nullopt, {0x2001, 0x2002, 0x2004}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a platform of its own, so no variable of one case reaches the next. The
    // framework calls TearDown once more after the last case, so it has to bear being run twice.
    Begin(c.setup);
    EXPECT_EQ(Build(c.physical, c.previous ? &*c.previous : nullptr), c.grouped);
    TearDown();
  }
}

TEST_F(GroupedOrderTest, VirtualOrderNeedsTheSetupVariable) {
  Begin(std::nullopt);
  // Even a valid physical list gives EFI_NOT_FOUND and no result when Setup is missing.
  EXPECT_EQ(Build({1, 3}, nullptr, EFI_NOT_FOUND), List{});
}

TEST_F(GroupedOrderTest, NewOptionGoesToItsGroupsPlace) {
  Begin(Setup(2, 0));
  // The stored grouped order supplies the places of groups that have no member in the list: here
  // the CD group stood before 3, and the USB group stood last.
  SetPlatform(kVirtualBootOrderName, kPlatformBootVariableGuid, Numbers({0x2002, 3, 0x2001}));
  const List order = {3, 1};
  struct Case {
    UINT16 option;
    EFI_STATUS status;
    UINTN position;
  };
  // The positions are indexes into {3, 1}. Option 4 shares group 0x2001 with option 1 and goes to
  // index 1, where 1 stands; option 2 finds no CD in the list and takes index 0, the place of 3.
  const Case cases[] = {
      {4, EFI_SUCCESS, 1},    // beside the USB disk 0001
      {2, EFI_SUCCESS, 0},    // no CD yet: before 0003, which followed the CD group
      {3, EFI_NOT_FOUND, 0},  // no group
      {6, EFI_NOT_FOUND, 0},
  };
  for (const Case& c : cases) {
    UINTN position = 0;
    // The list length is in bytes here, hence the factor 2, while PartitionEfiFirst and
    // BuildVirtualOrder take a count of numbers.
    EXPECT_EQ(FindGroupInsertPosition(c.option, order.data(), order.size() * 2, &position), c.status) << c.option;
    // The position means something on success alone, so it is not compared for options without a
    // group.
    if (c.status == EFI_SUCCESS) {
      EXPECT_EQ(position, c.position) << c.option;
    }
    // For these options both functions agree: the group is reported present exactly where a
    // position was found.
    EXPECT_EQ(GroupPresentInVirtualOrder(c.option), c.status == EFI_SUCCESS ? TRUE : FALSE) << c.option;
  }
  // Nothing of the group in the list: appended; a null list counts as empty.
  UINTN position = 9;
  const List others = {3};
  // Option 4 belongs to 0x2001, which nothing followed in the stored order, and {3} holds no USB
  // disk, so the position is 1, the end of the list.
  EXPECT_EQ(FindGroupInsertPosition(4, others.data(), others.size() * 2, &position), EFI_SUCCESS);
  EXPECT_EQ(position, 1u);
  EXPECT_EQ(FindGroupInsertPosition(4, nullptr, 0, &position), EFI_SUCCESS);
  EXPECT_EQ(position, 0u);
}

TEST_F(GroupedOrderTest, PlacementNeedsGroupingAndAPreviousOrder) {
  Begin(Setup(0, 0));
  SetPlatform(kVirtualBootOrderName, kPlatformBootVariableGuid, Numbers({0x2001, 3}));
  // Group 0x2001 is in the stored order, so boot type 0 alone is what makes the answer FALSE.
  EXPECT_FALSE(GroupPresentInVirtualOrder(1));  // boot type is not grouping
  UINTN position = 0;
  EXPECT_EQ(FindGroupInsertPosition(2, nullptr, 0, &position), EFI_NOT_FOUND);  // CD group not in it
  // A new platform drops the stored grouped order, so the second half has boot type 2 but no
  // previous order: the reverse of the first half.
  TearDown();

  Begin(Setup(2, 0));
  EXPECT_FALSE(GroupPresentInVirtualOrder(1));  // no previous grouped order
  EXPECT_EQ(FindGroupInsertPosition(1, nullptr, 0, &position), EFI_NOT_FOUND);
}

TEST_F(GroupedOrderTest, PreviousOrderFromAGroupedBootOrderUnderThePhysicalMarker) {
  Begin(Setup(2, 0));
  SetGlobal(u"BootOrder", Numbers({3, 0x2001}));
  SetPlatform(kVirtualBootOrderName, kPlatformBootVariableGuid, Numbers({0x2002}));
  // The marker is installed before the call to show that the source of the previous order follows
  // from what BootOrder holds: the same marker is still there below, when the stored order is
  // returned.
  ASSERT_EQ(InstallVirtualMarker(), EFI_SUCCESS);
  UINTN count = 0;
  UINT16* list = nullptr;
  // BootOrder holds the group number 0x2001, so it is itself taken as the previous grouped order,
  // ahead of the stored {0x2002}. The returned list is a pool buffer that the caller frees.
  ASSERT_EQ(GetPreviousVirtualOrder(&count, &list), EFI_SUCCESS);
  EXPECT_EQ(List(list, list + count), (List{3, 0x2001}));
  FreePool(list);
  EXPECT_EQ(HandlesWith(kVirtualOrderMarkerGuid).size(), 1u);
  EXPECT_TRUE(HandlesWith(kPhysicalOrderMarkerGuid).empty());

  // A physical BootOrder: the stored previous order.
  SetGlobal(u"BootOrder", Numbers({3, 1}));
  ASSERT_EQ(GetPreviousVirtualOrder(&count, &list), EFI_SUCCESS);
  EXPECT_EQ(List(list, list + count), (List{0x2002}));
  FreePool(list);
  ASSERT_EQ(InstallPhysicalMarker(), EFI_SUCCESS);
  // The repeated call is deliberate: it must succeed without adding a second handle. Installing
  // the physical marker also removes the virtual one, so at most one of the two kinds is present.
  ASSERT_EQ(InstallPhysicalMarker(), EFI_SUCCESS);
  EXPECT_EQ(HandlesWith(kPhysicalOrderMarkerGuid).size(), 1u);
  EXPECT_TRUE(HandlesWith(kVirtualOrderMarkerGuid).empty());
}

// Decodes an order variable, low byte first, and drops an odd last byte. A missing variable stays
// std::nullopt, so the tests can tell a deleted order from an empty one.
std::optional<List> ToList(const std::optional<Bytes>& bytes) {
  if (!bytes) return std::nullopt;
  List list;
  for (std::size_t i = 0; i + 1 < bytes->size(); i += 2)
    list.push_back(static_cast<UINT16>((*bytes)[i] | ((*bytes)[i + 1] << 8)));
  return list;
}

class PhysicalOrderTest : public GroupedOrderTest {
 protected:
  // Reads a platform order variable back and checks its attributes on the way. Any read error
  // counts as absent, including a value larger than the buffer, which has room for 128 numbers.
  std::optional<List> Stored(const CHAR16* name) {
    UINT8 buffer[256];
    UINTN size = sizeof buffer;
    UINT32 attributes = 0;
    if (EFI_ERROR(Rt()->GetVariable(const_cast<CHAR16*>(name), const_cast<EFI_GUID*>(&kPlatformBootVariableGuid),
                                    &attributes, &size, buffer)))
      return std::nullopt;
    EXPECT_EQ(attributes, 7u);
    return ToList(Bytes(buffer, buffer + size));
  }
  // An empty optional writes nothing, so the variable stays absent as Begin left it.
  void Put(const CHAR16* name, std::optional<List> list) {
    if (list) SetPlatform(name, kPlatformBootVariableGuid, Numbers(*list));
  }
};

TEST_F(PhysicalOrderTest, SyncAtStart) {
  struct Case {
    const char* name;
    std::optional<List> boot, physical, previous;
    std::optional<List> physicalOut, previousOut;
  };
  // In the first case 0x2001 takes the USB disks 7 and 8 from the old physical order, 5 stands for
  // itself, and 6, which is in no group and not listed, is dropped. In the second, 2 is not asked
  // for either, but it belongs to the CD group and so is kept at the end: {3, 1, 4, 2}. In the
  // case with previous {0x2002, 3}, 1 becomes 0x2001, 0x2002 returns to its place before 3, and
  // 0x2004 is appended.
  const Case cases[] = {
      {"groups resolved to their leading run", List{0x2001, 5}, List{7, 8, 5, 6}, List{0x2002}, List{7, 8, 5},
       std::nullopt},
      {"members of a group taken wherever they stand", List{3, 0x2001}, List{3, 2, 1, 4}, std::nullopt,
       List{3, 1, 4, 2}, std::nullopt},
      {"listed members are not repeated; unasked members kept", List{0x2001, 4}, List{1, 4, 2}, std::nullopt,
       List{1, 4, 2}, std::nullopt},
      {"no physical order: only explicit numbers", List{0x2001, 3}, std::nullopt, std::nullopt, List{3}, std::nullopt},
      {"the internal disk option names no device", List{0x2001, 3, 0x3003}, List{1, 3}, std::nullopt, List{1, 3},
       std::nullopt},
      {"physical BootOrder copied, previous rebuilt", List{1, 3}, List{9}, List{0x2002, 3}, List{1, 3},
       List{0x2001, 0x2002, 3, 0x2004}},
      {"no BootOrder deletes the physical order", std::nullopt, List{1, 2}, std::nullopt, std::nullopt, std::nullopt},
      // The internal disk option of an entry of the old physical order stands: the
      // grouped order was lost (an operating system wrote BootOrder), and comes back.
      {"physical BootOrder over a lost grouped order", List{7}, List{7, 3}, std::nullopt, List{7},
       List{0x2001, 0x2002, 0x2004, 0x3003}},
      {"no BootOrder over a lost grouped order", std::nullopt, List{1, 3}, std::nullopt, std::nullopt,
       List{0x2001, 0x2002, 0x2004, 0x3003}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Begin(Setup(0, 0));
    // Options 7 and 8 are further USB disks for the case of a leading run. Boot3003 exists in
    // every case, but it enters the rebuilt order just where the old physical order held the
    // internal disk 3.
    SetGlobal(u"Boot0007", OptionBytes(1, u"USB 3", UsbDisk(3)));
    SetGlobal(u"Boot0008", OptionBytes(1, u"USB 4", UsbDisk(4)));
    SetGlobal(u"Boot3003", OptionBytes(1, u"Internal Hard Disk or Solid State Disk", EndOnly(), kRc));
    if (c.boot) SetGlobal(u"BootOrder", Numbers(*c.boot));
    Put(kPhysicalBootOrderName, c.physical);
    Put(kVirtualBootOrderName, c.previous);
    EXPECT_EQ(SyncPhysicalOrderAtStart(), EFI_SUCCESS);
    EXPECT_EQ(Stored(kPhysicalBootOrderName), c.physicalOut);
    EXPECT_EQ(Stored(kVirtualBootOrderName), c.previousOut);
    // The conversion at start changes the two platform orders alone; BootOrder has to read back as
    // it was, including when it was absent.
    EXPECT_EQ(ToList(Global(u"BootOrder")), c.boot);
    TearDown();
  }
}

// Failing each allocation in turn: the conversion either completes or writes nothing.
TEST_F(PhysicalOrderTest, SyncIsAllOrNothing) {
  struct Case {
    List boot, physical, previous;
    List physicalOut;
    std::optional<List> previousOut;
  };
  const Case cases[] = {
      {{0x2001, 5}, {1, 4, 5, 6}, {0x2002}, {1, 4, 5}, std::nullopt},
      {{1, 3}, {9}, {0x2002, 3}, {1, 3}, List{0x2001, 0x2002, 3, 0x2004}},
  };
  for (const Case& c : cases) {
    // The case is run again from a new platform for each position of the failing allocation. Where
    // the conversion does not reach that allocation, it succeeds and the second branch checks its
    // full result.
    for (std::uint64_t nth = 1; nth <= 16; ++nth) {
      SCOPED_TRACE(nth);
      Begin(Setup(0, 0));
      SetGlobal(u"BootOrder", Numbers(c.boot));
      Put(kPhysicalBootOrderName, c.physical);
      Put(kVirtualBootOrderName, c.previous);
      sim::AllocationFault fault;
      fault.kind = sim::Allocation::Kind::Pool;
      fault.nth = nth;
      // The fault is set after the variables are stored and cleared before they are read back, so
      // that it falls on the conversion and not on the setup or the checks.
      Platform().Boot().InjectAllocationFault(fault);
      EFI_STATUS status = SyncPhysicalOrderAtStart();
      Platform().Boot().ClearAllocationFaults();
      if (EFI_ERROR(status)) {
        // On an error both variables must still hold their input; one changed without the other
        // would leave a physical and a grouped order that do not belong together.
        EXPECT_EQ(Stored(kPhysicalBootOrderName), c.physical);
        EXPECT_EQ(Stored(kVirtualBootOrderName), c.previous);
      } else {
        EXPECT_EQ(Stored(kPhysicalBootOrderName), c.physicalOut);
        EXPECT_EQ(Stored(kVirtualBootOrderName), c.previousOut);
      }
      TearDown();
    }
  }
}

TEST_F(PhysicalOrderTest, NothingWhileTheVirtualMarkerIsInstalled) {
  Begin(Setup(0, 0));
  SetGlobal(u"BootOrder", Numbers({1, 3}));
  Put(kPhysicalBootOrderName, List{9});
  // Without the marker, the physical BootOrder {1, 3} would replace the stored {9}, as SyncAtStart
  // and UpdateAtEnd show. With it, both functions return success and write nothing.
  ASSERT_EQ(InstallVirtualMarker(), EFI_SUCCESS);
  EXPECT_EQ(SyncPhysicalOrderAtStart(), EFI_SUCCESS);
  EXPECT_EQ(UpdatePhysicalOrderAtEnd(), EFI_SUCCESS);
  EXPECT_EQ(Stored(kPhysicalBootOrderName), List{9});
}

TEST_F(PhysicalOrderTest, UpdateAtEnd) {
  struct Case {
    std::optional<List> boot;
    std::optional<List> physicalOut;
  };
  // A physical BootOrder is copied, a grouped one leaves the stored {9} alone since it does not
  // list the single devices, and a missing one deletes the stored order.
  const Case cases[] = {
      {List{1, 3}, List{1, 3}},
      {List{0x2001, 3}, List{9}},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    Begin(Setup(0, 0));
    if (c.boot) SetGlobal(u"BootOrder", Numbers(*c.boot));
    Put(kPhysicalBootOrderName, List{9});
    EXPECT_EQ(UpdatePhysicalOrderAtEnd(), EFI_SUCCESS);
    EXPECT_EQ(Stored(kPhysicalBootOrderName), c.physicalOut);
    TearDown();
  }
}

// The fixed group options follow the Setup settings; an existing one is left as it is.
TEST_F(GroupedOrderTest, GroupOptionsFollowTheSettings) {
  struct Case {
    const char* name;
    UINT8 usbRestriction, cdListed, cdBoot, usbNetwork;
    bool usb, cd, network;
  };
  // Each case after the first changes one setting from the all-allowed row 0, 3, 1, 1. The CD
  // group depends on two settings, and either of them is enough to remove it.
  const Case cases[] = {
      {"all allowed", 0, 3, 1, 1, true, true, true},
      {"USB restriction 1 deletes the USB group", 1, 3, 1, 1, false, true, true},
      {"USB restriction 2 keeps it", 2, 3, 1, 1, true, true, true},
      {"CD/DVD not in the device list", 0, 2, 1, 1, true, false, true},
      {"CD-ROM boot off", 0, 3, 0, 1, true, false, true},
      {"USB network boot off", 0, 3, 1, 0, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes setup(300, 0);
    setup[92] = c.usbRestriction;
    setup[150] = c.cdListed;
    setup[235] = c.cdBoot;
    setup[255] = c.usbNetwork;
    Begin(setup);
    // The odd description shows whether an existing option is rewritten: it must survive byte for
    // byte when the USB group is allowed.
    SetGlobal(u"Boot2001", OptionBytes(1, u"Kept as it is", EndOnly(), kRc));
    // Writing zero bytes deletes the variable, so Boot2002 has to be created by the call when CD
    // boot is allowed, while Boot2001 and Boot2004 are already there.
    Rt()->SetVariable(const_cast<CHAR16*>(u"Boot2002"), const_cast<EFI_GUID*>(&EFI_GLOBAL_VARIABLE), 7, 0, nullptr);
    EXPECT_EQ(MaintainGroupOptions(), EFI_SUCCESS);
    EXPECT_EQ(Global(u"Boot2001").has_value(), c.usb);
    if (c.usb) {
      EXPECT_EQ(*Global(u"Boot2001"), OptionBytes(1, u"Kept as it is", EndOnly(), kRc));
    }
    EXPECT_EQ(Global(u"Boot2002").has_value(), c.cd);
    if (c.cd) {
      EXPECT_EQ(*Global(u"Boot2002"), OptionBytes(1, u"EFI DVD/CDROM", EndOnly(), kRc));
      EXPECT_EQ(GlobalAttributes(u"Boot2002"), 7u);
    }
    EXPECT_EQ(Global(u"Boot2004").has_value(), c.network);
    TearDown();
  }
  // Without a Setup variable nothing is touched.
  Begin(std::nullopt);
  EXPECT_EQ(MaintainGroupOptions(), EFI_NOT_FOUND);
  EXPECT_TRUE(Global(u"Boot2004").has_value());
}

TEST_F(PhysicalOrderTest, RebuildGroupedBootOrder) {
  struct Case {
    const char* name;
    Bytes setup;
    List boot;
    std::optional<List> previous;
    bool diskOptionExists;
    List grouped;
  };
  // The result goes back into BootOrder. Option 0x3003 is appended when the order holds the
  // internal disk 3 and does not list 0x3003 yet; {2, 1} has no internal disk and gets none. In
  // {1, 3, 0x3003, 4, 2} it stays right after 3, and 4 folds into the 0x2001 made from 1.
  const Case cases[] = {
      {"groups at their first members, the internal disk option added",
       Setup(0, 0),
       {1, 3, 4, 2},
       std::nullopt,
       false,
       {0x2001, 3, 0x2002, 0x2004, 0x3003}},
      {"an existing internal disk option is listed, not written again",
       Setup(0, 0),
       {1, 3, 4, 2},
       std::nullopt,
       true,
       {0x2001, 3, 0x2002, 0x2004, 0x3003}},
      {"listed internal disk option keeps its place",
       Setup(0, 0),
       {1, 3, 0x3003, 4, 2},
       std::nullopt,
       true,
       {0x2001, 3, 0x3003, 0x2002, 0x2004}},
      {"a memberless group goes before what followed it",
       Setup(0, 0),
       {1, 3, 4},
       List{0x2002, 3, 0x2001},
       false,
       {0x2001, 0x2002, 3, 0x2004, 0x3003}},
      {"legacy options first", Setup(0, 1), {5, 3, 1}, std::nullopt, false, {5, 3, 0x2001, 0x2002, 0x2004, 0x3003}},
      {"no internal disk", Setup(0, 0), {2, 1}, std::nullopt, false, {0x2002, 0x2001, 0x2004}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Begin(c.setup);
    SetGlobal(u"BootOrder", Numbers(c.boot));
    Put(kVirtualBootOrderName, c.previous);
    if (c.diskOptionExists)
      SetGlobal(u"Boot3003", OptionBytes(1, u"Internal Hard Disk or Solid State Disk", EndOnly(), kRc));
    EXPECT_EQ(RebuildGroupedBootOrder(), EFI_SUCCESS);
    EXPECT_EQ(ToList(Global(u"BootOrder")), c.grouped);
    // Boot3003 must exist if it was there before or if the new order lists it, so that BootOrder
    // never names an internal disk option that has no variable.
    bool diskOption = c.diskOptionExists || std::count(c.grouped.begin(), c.grouped.end(), 0x3003) > 0;
    EXPECT_EQ(Global(u"Boot3003").has_value(), diskOption);
    if (diskOption) {
      EXPECT_EQ(*Global(u"Boot3003"), OptionBytes(1, u"Internal Hard Disk or Solid State Disk", EndOnly(), kRc));
    }
    // The stored grouped order is used up by the rebuild and deleted, because BootOrder itself now
    // carries the grouping.
    EXPECT_EQ(Stored(kVirtualBootOrderName), std::nullopt);
    EXPECT_EQ(HandlesWith(kPhysicalOrderMarkerGuid).size(), 1u);
    // Grouped now: a second rebuild leaves BootOrder as it is.
    EXPECT_EQ(RebuildGroupedBootOrder(), EFI_SUCCESS);
    EXPECT_EQ(ToList(Global(u"BootOrder")), c.grouped);
    TearDown();
  }
  Begin(Setup(0, 0));
  // With no BootOrder there is nothing to convert and the call says so, but the physical marker is
  // installed all the same.
  EXPECT_EQ(RebuildGroupedBootOrder(), EFI_NOT_FOUND);
  EXPECT_EQ(HandlesWith(kPhysicalOrderMarkerGuid).size(), 1u);
}

// Failing each allocation in turn: BootOrder, VirtualBootOrder and the internal disk
// option either all change or none does.
TEST_F(PhysicalOrderTest, RebuildIsAllOrNothing) {
  const List boot = {1, 3, 4, 2};
  const List previous = {0x2002, 3, 0x2001};
  // Both previous and boot mention 3, but boot has a CD, so 0x2002 stands at its member 2 and not
  // at its old place before 3.
  const List grouped = {0x2001, 3, 0x2002, 0x2004, 0x3003};
  bool completed = false;
  // The failing allocation moves one step further each round until a round ends without any
  // injected failure, which means that every allocation of the rebuild has been tried. The limit
  // of 200 keeps the loop finite.
  for (std::uint64_t nth = 1; nth <= 200 && !completed; ++nth) {
    SCOPED_TRACE(nth);
    Begin(Setup(0, 0));
    SetGlobal(u"BootOrder", Numbers(boot));
    Put(kVirtualBootOrderName, previous);
    sim::AllocationFault fault;
    fault.kind = sim::Allocation::Kind::Pool;
    fault.nth = nth;
    Platform().Boot().InjectAllocationFault(fault);
    EFI_STATUS status = RebuildGroupedBootOrder();
    // The count of injected failures is read before the faults are cleared. Judging by the status
    // instead would end the loop early if the rebuild succeeded in spite of a failed allocation.
    completed = Platform().Boot().Memory().injected_failures == 0;
    Platform().Boot().ClearAllocationFaults();
    if (EFI_ERROR(status)) {
      EXPECT_EQ(status, EFI_OUT_OF_RESOURCES);
      EXPECT_EQ(ToList(Global(u"BootOrder")), boot);
      EXPECT_EQ(Stored(kVirtualBootOrderName), previous);
      EXPECT_FALSE(Global(u"Boot3003").has_value());
    } else {
      EXPECT_EQ(ToList(Global(u"BootOrder")), grouped);
      EXPECT_EQ(Stored(kVirtualBootOrderName), std::nullopt);
      EXPECT_TRUE(Global(u"Boot3003").has_value());
    }
    TearDown();
  }
  // Fails if the limit was reached first, since later allocations would then have gone untested.
  EXPECT_TRUE(completed);
}

}  // namespace
}  // namespace boot_order_test
