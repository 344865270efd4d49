// What the commits share about option variables: deleting a global variable only when
// it exists, free option numbers (order list and orphan variables both block a number),
// reading an order list, and the placement of a page's order into an order list.
#include <gtest/gtest.h>

#include <vector>

#include "boot_manager/maintenance_pages/commits/option_variables.h"
#include "boot_manager/maintenance_pages/commits/order_placement.h"
#include "support/memory/pool.h"
#include "tests/device_paths/firmware_fixture.h"
#include "tests/load_options/option_bytes.h"

namespace pages_testing {

using namespace device_paths_test;
using namespace load_options_test;
namespace {

const Bytes kLoader = Path({HardDrive(1, 2048, 4096, GptSignature(0xA1)), File(u"\\EFI\\BOOT\\BOOTX64.EFI")});

class OptionVariables : public FirmwareTest {};

TEST_F(OptionVariables, DeleteGlobalVariableDeletesOnlyWhatExists) {
  Start();
  SetGlobal(u"BootNext", U16List({3}));
  auto writes = Platform().Stats().variable_writes;
  EXPECT_EQ(DeleteGlobalVariable(u"BootNext"), EFI_SUCCESS);
  EXPECT_FALSE(Global(u"BootNext"));
  EXPECT_EQ(DeleteGlobalVariable(u"BootNext"), EFI_NOT_FOUND);
  EXPECT_EQ(Platform().Stats().variable_writes, writes + 1);
}

TEST_F(OptionVariables, FindFreeOptionNumberSkipsListedNumbersAndOrphanVariables) {
  struct Case {
    const char* name;
    OptionKind kind;
    std::vector<std::uint16_t> order;  // empty: no order variable
    std::vector<std::u16string> variables;
    std::uint16_t expected;
  } cases[] = {
      {"nothing stored", OptionKind::Boot, {}, {}, 0},
      {"listed numbers", OptionKind::Boot, {0, 1}, {u"Boot0000", u"Boot0001"}, 2},
      {"an orphan Boot0002", OptionKind::Boot, {0, 1}, {u"Boot0000", u"Boot0001", u"Boot0002"}, 3},
      {"a gap in the list", OptionKind::Boot, {0, 2}, {u"Boot0000", u"Boot0002"}, 1},
      {"a dangling number blocks", OptionKind::Boot, {0, 1}, {u"Boot0001"}, 2},
      {"driver kind", OptionKind::Driver, {0}, {u"Driver0000", u"Driver0001", u"Boot0002"}, 2},
      {"boot options do not block drivers", OptionKind::Driver, {}, {u"Boot0000"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    Bytes option = OptionBytes(1, u"x", kLoader);
    for (const auto& name : c.variables) SetGlobal(name, option);
    if (!c.order.empty()) {
      Fields list;
      for (auto n : c.order) list.U16(n);
      SetGlobal(c.kind == OptionKind::Boot ? u"BootOrder" : u"DriverOrder", list);
    }
    UINT16 number = 0xAAAA;
    EXPECT_EQ(FindFreeOptionNumber(c.kind, &number), EFI_SUCCESS);
    EXPECT_EQ(number, c.expected);
    TearDown();
  }
}

TEST_F(OptionVariables, FindFreeOptionNumberWithoutPoolForTheOrderKnowsNothing) {
  Start();
  SetGlobal(u"BootOrder", U16List({0}));
  Platform().Boot().InjectAllocationFault({});
  UINT16 number = 0xAAAA;
  EXPECT_EQ(FindFreeOptionNumber(OptionKind::Boot, &number), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(number, 0xAAAA);
}

TEST_F(OptionVariables, ReadOrderListTellsAMissingListFromOneThatCannotBeRead) {
  Start();
  UINT16* order = reinterpret_cast<UINT16*>(1);
  UINTN count = 9;
  EXPECT_EQ(ReadOrderList(OptionKind::Driver, &order, &count), EFI_SUCCESS);
  EXPECT_EQ(order, nullptr);
  EXPECT_EQ(count, 0u);

  SetGlobal(u"DriverOrder", Bytes{1, 0, 2, 0, 7});  // an odd trailing byte is not an entry
  ASSERT_EQ(ReadOrderList(OptionKind::Driver, &order, &count), EFI_SUCCESS);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(TakeBytes(order, 4), (Bytes{1, 0, 2, 0}));

  Platform().Boot().InjectAllocationFault({});
  EXPECT_EQ(ReadOrderList(OptionKind::Driver, &order, &count), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(order, nullptr);
}

TEST(PlacePageOrder, MovesThePlacedNumbersToTheFrontAndKeepsTheRestBehind) {
  struct Case {
    const char* name;
    std::vector<std::uint16_t> order;
    std::vector<std::uint32_t> page;  // option number + 1 per position
    std::size_t positions;
    std::vector<std::uint16_t> expected;
  } cases[] = {
      {"unchanged", {0, 1, 2}, {1, 2, 3}, 3, {0, 1, 2}},
      {"reversed", {0, 1, 2}, {3, 2, 1}, 3, {2, 1, 0}},
      {"inactive 1 not shown stays behind", {0, 1, 2, 3}, {4, 1, 3}, 3, {3, 0, 2, 1}},
      {"an empty position ends the page", {0, 1, 2}, {3, 0, 1}, 3, {2, 0, 1}},
      {"only the first positions count", {0, 1, 2}, {3, 2, 1}, 1, {2, 0, 1}},
      {"a number the list does not hold is passed over", {0, 1}, {6, 2}, 2, {0, 1}},
      {"high bits of an element are ignored", {5, 7}, {0x10008, 6}, 2, {7, 5}},
      {"a page longer than the list", {4}, {5, 9, 9}, 3, {4}},
      {"a duplicate in the page loses nothing", {0, 1, 2}, {2, 2, 1}, 3, {1, 0, 2}},
      {"duplicates in the list", {3, 1, 3}, {4, 4, 2}, 3, {3, 3, 1}},
      {"an empty list", {}, {1}, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<UINT16> order(c.order.begin(), c.order.end());
    std::vector<UINT32> page(c.page.begin(), c.page.end());
    PlacePageOrder(order.data(), order.size(), page.data(), c.positions);
    EXPECT_EQ(std::vector<std::uint16_t>(order.begin(), order.end()), c.expected);
  }
}

}  // namespace
}  // namespace pages_testing
