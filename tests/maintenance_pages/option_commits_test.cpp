// The commits of the option pages, variables and BmmData in, variables out: deleting
// marked options, the boot and driver order, BootNext and a new driver or boot option.
// A commit whose write fails leaves every variable as it was.
#include <gtest/gtest.h>

#include <cstring>

#include "boot_manager/maintenance_pages/commits/boot_next_commit.h"
#include "boot_manager/maintenance_pages/commits/option_add.h"
#include "boot_manager/maintenance_pages/commits/option_delete.h"
#include "boot_manager/maintenance_pages/commits/option_order_commit.h"
#include "boot_manager/maintenance_pages/pages/order_page.h"
#include "tests/maintenance_pages/option_menus_fixture.h"

namespace {

using pages_testing::Bytes;
using pages_testing::Option;
using pages_testing::U16s;
using Numbers = std::vector<std::uint16_t>;

// Adds access to the order array of the order page. A place in that array holds an option number
// plus 1, which leaves 0 free to mean an unused place.
class OptionCommits : public pages_testing::OptionMenusTest {
 protected:
  // BmmData is packed: its order array is written byte-wise.
  void SetPageOrder(std::vector<std::uint32_t> page) {
    // The array has 100 places of four bytes, hence the 400 bytes copied; places a test does not
    // name are filled with 0.
    page.resize(100, 0);
    std::memcpy(Context()->BmmData.OptionOrder, page.data(), 400);
  }
  std::vector<std::uint32_t> PageOrder() {
    std::vector<std::uint32_t> page(100);
    std::memcpy(page.data(), Context()->BmmData.OptionOrder, 400);
    return page;
  }
};

// Marks are menu positions, not option numbers. In the first case Boot0001 is inactive and not in
// the menu, so position 1 is Boot0002: that variable goes, BootOrder becomes 0, 1 and the menu
// keeps only 0.
TEST_F(OptionCommits, DeleteMarkedBootOptionsRemovesOnlyTheMarkedOptions) {
  struct Case {
    const char* name;
    std::vector<Option> options;
    Numbers order;
    std::optional<std::uint16_t> boot_next;
    std::initializer_list<std::size_t> marks;  // menu positions
    // An empty optional stands for a variable that must not exist, as when the last option is
    // deleted and BootOrder goes with it.
    std::optional<Bytes> order_after;
    std::vector<std::u16string> gone;
    std::vector<std::u16string> kept;
    Numbers menu_after;
  } cases[] = {
      {"an inactive option keeps its place",
       {Option::Efi(0, u"A"), Option::Efi(1, u"B", false), Option::Efi(2, u"C")},
       {0, 1, 2},
       {},
       {1},
       U16s({0, 1}),
       {u"Boot0002"},
       {u"Boot0000", u"Boot0001"},
       {0}},
      {"no mark rewrites the same order",
       {Option::Efi(0, u"A"), Option::Efi(1, u"B")},
       {1, 0},
       {},
       {},
       U16s({1, 0}),
       {},
       {u"Boot0000", u"Boot0001"},
       {1, 0}},
      {"a dangling number stays",
       {Option::Efi(0, u"A"), Option::Efi(2, u"C")},
       {0, 7, 2},
       {},
       {0},
       U16s({7, 2}),
       {u"Boot0000"},
       {u"Boot0002"},
       {2}},
      {"the BootNext target takes BootNext along",
       {Option::Efi(0, u"A"), Option::Efi(1, u"B")},
       {0, 1},
       1,
       {1},
       U16s({0}),
       {u"Boot0001", u"BootNext"},
       {u"Boot0000"},
       {0}},
      {"another BootNext stays",
       {Option::Efi(0, u"A"), Option::Efi(1, u"B")},
       {0, 1},
       0,
       {1},
       U16s({0}),
       {u"Boot0001"},
       {u"Boot0000", u"BootNext"},
       {0}},
      {"deleting every option deletes BootOrder",
       {Option::Efi(0, u"A"), Option::Efi(1, u"B")},
       {0, 1},
       {},
       {0, 1},
       std::nullopt,
       {u"Boot0000", u"Boot0001", u"BootOrder"},
       {},
       {}},
      {"a marked legacy option is not deleted",
       {Option::Legacy(0, u"HDD", 2), Option::Efi(1, u"B")},
       {0, 1},
       {},
       {0, 1},
       U16s({0}),
       {u"Boot0001"},
       {u"Boot0000"},
       {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The arguments are the boot options and BootOrder, the driver options and DriverOrder, and
    // last the BootNext target, where an empty value creates no BootNext.
    StartOptions(c.options, c.order, {}, {}, c.boot_next);
    Mark(&gBootOptionMenu, c.marks);
    EXPECT_EQ(DeleteMarkedBootOptions(), EFI_SUCCESS);
    EXPECT_EQ(Global(u"BootOrder"), c.order_after);
    for (const auto& name : c.gone) EXPECT_FALSE(Global(name)) << sim::Utf16ToUtf8(name);
    for (const auto& name : c.kept) EXPECT_TRUE(Global(name)) << sim::Utf16ToUtf8(name);
    EXPECT_EQ(MenuNumbers(&gBootOptionMenu), c.menu_after);
    EXPECT_EQ(gBootOptionMenu.Count, c.menu_after.size());
  }
}

TEST_F(OptionCommits, DeleteMarkedDriverOptionsKeepsInactiveDriversInTheMenu) {
  StartOptions({}, {}, {Option::Efi(0, u"A"), Option::Efi(1, u"B", false), Option::Efi(2, u"C")}, {2, 1, 0});
  // The menu follows DriverOrder 2, 1, 0 and lists the inactive driver as well, so position 0 is
  // Driver0002 and the menu afterwards still equals the order.
  Mark(&gDriverOptionMenu, {0});
  EXPECT_EQ(DeleteMarkedDriverOptions(), EFI_SUCCESS);
  EXPECT_EQ(Global(u"DriverOrder"), U16s({1, 0}));
  EXPECT_FALSE(Global(u"Driver0002"));
  EXPECT_EQ(MenuNumbers(&gDriverOptionMenu), (Numbers{1, 0}));
}

TEST_F(OptionCommits, AFailedOrderWriteDeletesNothing) {
  for (bool boot : {true, false}) {
    SCOPED_TRACE(boot ? "boot" : "driver");
    std::vector<Option> options = {Option::Efi(0, u"A"), Option::Efi(1, u"B")};
    // BootNext names the marked option, so a commit that went on after the failed write would lose
    // BootNext too.
    if (boot) StartOptions(options, {0, 1}, {}, {}, 1);
    else StartOptions({}, {}, options, {0, 1});
    MenuList* menu = boot ? &gBootOptionMenu : &gDriverOptionMenu;
    Mark(menu, {1});
    auto before = AllVariables();
    // Only the first SetVariable call fails. As all variables stay the same, the commit must write
    // the order first and stop there, before it deletes an option that the stored order still
    // names.
    FailSetVariableCall(1);
    EXPECT_EQ(boot ? DeleteMarkedBootOptions() : DeleteMarkedDriverOptions(), EFI_DEVICE_ERROR);
    RestoreSetVariable();
    EXPECT_EQ(AllVariables(), before);
    EXPECT_EQ(menu->Count, 2u);
  }
}

// The new order is the page's choice followed by every number the page did not show, in their old
// sequence. With BootOrder 0, 1, 2 and page values 3, 1 the options 2 and 0 come first and the
// inactive 1 goes behind them: 2, 0, 1. Of the two legacy hard disks the page names only the
// first, so 5 ends up after 4.
TEST_F(OptionCommits, CommitBootOrderPlacesThePagesOrderAndKeepsTheRestBehind) {
  struct Case {
    const char* name;
    std::vector<Option> options;
    Numbers order;
    std::vector<std::uint32_t> page;  // number + 1 per position
    Numbers after;
  } cases[] = {
      {"reversed", {Option::Efi(0, u"A"), Option::Efi(1, u"B"), Option::Efi(2, u"C")}, {0, 1, 2}, {3, 2, 1}, {2, 1, 0}},
      {"an inactive option stays behind",
       {Option::Efi(0, u"A"), Option::Efi(1, u"Off", false), Option::Efi(2, u"C")},
       {0, 1, 2},
       {3, 1},
       {2, 0, 1}},
      {"later legacy options of a run follow",
       {Option::Legacy(4, u"HDD0", 2), Option::Legacy(5, u"HDD1", 2), Option::Efi(0, u"A")},
       {4, 5, 0},
       {1, 5},
       {0, 4, 5}},
      {"a dangling number stays behind", {Option::Efi(0, u"A"), Option::Efi(1, u"B")}, {9, 0, 1}, {2, 1}, {1, 0, 9}},
      {"the USB stick to the top",
       {Option::Efi(0, u"Ubuntu"), Option::Efi(1, u"Windows"), Option::Efi(3, u"USB")},
       {0, 1, 3},
       {4, 1, 2},
       {3, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartOptions(c.options, c.order);
    // BuildOrderPage fills the order array from the menu, so the case's own order has to be set
    // after it.
    BuildOrderPage(&gBootOptionMenu, Context());
    SetPageOrder(c.page);
    EXPECT_EQ(CommitBootOrder(Context()), EFI_SUCCESS);
    EXPECT_EQ(Global(u"BootOrder"), U16s(c.after));
    // 7 combines non-volatile, boot service and runtime access (1 + 2 + 4).
    EXPECT_EQ(Platform().Variables().Find(u"BootOrder", EFI_GLOBAL_VARIABLE)->attributes, 7u);
    // The menu was rebuilt in the new order.
    Numbers active;
    // Works out the menu expected from the new order: a number counts only if it belongs to a
    // fixture option with attributes 1. Dangling and inactive numbers thus stay in BootOrder
    // without an entry, so 2, 0, 1 with an inactive 1 gives the menu 2, 0.
    for (std::uint16_t n : c.after)
      for (const Option& o : c.options)
        if (o.number == n && o.attributes == 1) active.push_back(n);
    EXPECT_EQ(MenuNumbers(&gBootOptionMenu), active);
  }
}

TEST_F(OptionCommits, CommitBootOrderWithoutBootOrderOrWithAFailedWriteChangesNothing) {
  StartOptions({Option::Efi(0, u"A")}, {});
  auto before = AllVariables();
  SetPageOrder({1});
  // A missing BootOrder is reported as EFI_OUT_OF_RESOURCES, whereas CommitDriverOrder takes a
  // missing DriverOrder as success.
  EXPECT_EQ(CommitBootOrder(Context()), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(AllVariables(), before);

  StartOptions({Option::Efi(0, u"A"), Option::Efi(1, u"B")}, {0, 1});
  BuildOrderPage(&gBootOptionMenu, Context());
  SetPageOrder({2, 1});
  before = AllVariables();
  FailSetVariableCall(1);
  EXPECT_EQ(CommitBootOrder(Context()), EFI_DEVICE_ERROR);
  RestoreSetVariable();
  EXPECT_EQ(AllVariables(), before);
  // The menu must also keep its old sequence, so that it still agrees with the variable.
  EXPECT_EQ(MenuNumbers(&gBootOptionMenu), (Numbers{0, 1}));
}

TEST_F(OptionCommits, CommitDriverOrderKeepsEveryDriverNumber) {
  // 102 drivers: the page orders the first hundred, the last two stay behind.
  std::vector<Option> drivers;
  Numbers order;
  for (std::uint16_t n = 0; n < 102; ++n) {
    drivers.push_back(Option::Efi(n, u"D"));
    order.push_back(n);
  }
  StartOptions({}, {}, drivers, order);
  BuildOrderPage(&gDriverOptionMenu, Context());
  std::vector<std::uint32_t> page = PageOrder();
  // Swaps the first and last place of the page, the values 1 and 100. DriverOrder then starts with
  // 99, has 0 at index 99 and keeps 100 and 101 at the end.
  std::swap(page[0], page[99]);
  SetPageOrder(page);
  EXPECT_EQ(CommitDriverOrder(Context()), EFI_SUCCESS);
  Numbers expected = order;
  std::swap(expected[0], expected[99]);
  EXPECT_EQ(Global(u"DriverOrder"), U16s(expected));
  // The limit of 100 applies to the page only; the rebuilt menu holds every driver.
  EXPECT_EQ(gDriverOptionMenu.Count, 102u);
}

TEST_F(OptionCommits, CommitDriverOrderWithoutDriverOrderOrWithAFailedWriteChangesNothing) {
  StartOptions({}, {});
  auto before = AllVariables();
  EXPECT_EQ(CommitDriverOrder(Context()), EFI_SUCCESS);
  EXPECT_EQ(AllVariables(), before);

  StartOptions({}, {}, {Option::Efi(0, u"A"), Option::Efi(1, u"B")}, {0, 1});
  BuildOrderPage(&gDriverOptionMenu, Context());
  SetPageOrder({2, 1});
  before = AllVariables();
  FailSetVariableCall(1);
  EXPECT_EQ(CommitDriverOrder(Context()), EFI_DEVICE_ERROR);
  RestoreSetVariable();
  EXPECT_EQ(AllVariables(), before);
}

// BmmData.BootNext is a position in the boot menu, and the position just past the last entry means
// no BootNext. With two options 0 stands for Boot0000, 1 for Boot0003 and 2 for none.
TEST_F(OptionCommits, CommitBootNextWritesTheChoiceOrDeletesItForNone) {
  StartOptions({Option::Efi(0, u"A"), Option::Efi(3, u"USB")}, {0, 3}, {}, {}, 3);
  Context()->BmmData.BootNext = 1;  // already the target: written again
  EXPECT_EQ(CommitBootNext(Context()), EFI_SUCCESS);
  EXPECT_EQ(Global(u"BootNext"), U16s({3}));
  EXPECT_EQ(Platform().Variables().Find(u"BootNext", EFI_GLOBAL_VARIABLE)->attributes, 7u);

  Context()->BmmData.BootNext = 0;
  EXPECT_EQ(CommitBootNext(Context()), EFI_SUCCESS);
  EXPECT_EQ(Global(u"BootNext"), U16s({0}));
  // The mark has to move with the variable: it is set on the new target and taken off the old one.
  EXPECT_EQ(static_cast<LoadOptionContext*>(MenuEntryAt(&gBootOptionMenu, 0)->Context)->IsBootNext, 1);
  EXPECT_EQ(static_cast<LoadOptionContext*>(MenuEntryAt(&gBootOptionMenu, 1)->Context)->IsBootNext, 0);
  // After a successful commit the old data takes over the choice, so the two copies agree again.
  // The unary plus passes a plain value, because EXPECT_EQ binds its arguments by reference and a
  // packed field cannot be bound that way.
  EXPECT_EQ(+Context()->BmmOldData.BootNext, 0);

  Context()->BmmData.BootNext = 2;  // "NONE"
  EXPECT_EQ(CommitBootNext(Context()), EFI_SUCCESS);
  EXPECT_FALSE(Global(u"BootNext"));
  EXPECT_EQ(CommitBootNext(Context()), EFI_SUCCESS) << "NONE without a BootNext";
  EXPECT_EQ(static_cast<LoadOptionContext*>(MenuEntryAt(&gBootOptionMenu, 0)->Context)->IsBootNext, 0);
}

TEST_F(OptionCommits, CommitBootNextOutOfRangeOrFailingChangesNothing) {
  StartOptions({Option::Efi(0, u"A"), Option::Efi(3, u"USB")}, {0, 3}, {}, {}, 3);
  auto before = AllVariables();
  // Two options allow 0 and 1 for the entries and 2 for none, so 3 is the first value out of
  // range.
  Context()->BmmData.BootNext = 3;
  EXPECT_EQ(CommitBootNext(Context()), EFI_INVALID_PARAMETER);
  EXPECT_EQ(AllVariables(), before);

  // Makes the old data match the stored BootNext, so the check below can tell whether a failed
  // commit touched it.
  Context()->BmmOldData.BootNext = 1;
  // Choice 0 takes the path that writes BootNext and choice 2 the one that deletes it. Deleting is
  // a SetVariable call as well, so the same fault hits both.
  for (std::uint16_t choice : {0, 2}) {
    Context()->BmmData.BootNext = choice;
    FailSetVariableCall(1);
    EXPECT_EQ(CommitBootNext(Context()), EFI_DEVICE_ERROR);
    RestoreSetVariable();
    EXPECT_EQ(AllVariables(), before);
    EXPECT_EQ(static_cast<LoadOptionContext*>(MenuEntryAt(&gBootOptionMenu, 1)->Context)->IsBootNext, 1);
    EXPECT_EQ(+Context()->BmmOldData.BootNext, 1);
  }
}

// Sets up what the add pages need besides variables: a chosen device in WorkLoadContext and the
// texts typed for the new option.
class AddOptions : public pages_testing::OptionMenusTest {
 protected:
  // The device path of the option being added, as the driver handle list sets it.
  void ChooseDevice() {
    work_ = {};
    path_ = device_paths_test::Path({device_paths_test::PciRoot(0), device_paths_test::Pci(0x1C, 0)});
    // FilePathList points into path_, so both the path and the context are members that live as
    // long as the test; path_ must not be changed after this line.
    work_.FilePathList = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(path_.data());
    Context()->WorkLoadContext = &work_;
  }
  void TearDown() override {
    // Takes the pointer to work_ out of the session before the base teardown runs, as work_ is a
    // fixture member and not pool memory. The context is only touched if a session was started.
    if (gMaintenanceContext != nullptr) Context()->WorkLoadContext = nullptr;
    OptionMenusTest::TearDown();
  }
  // BmmData is packed: its texts are written byte-wise.
  static void SetText(void* buffer, std::u16string text) {
    // Copies one character more than the text holds, so the terminator goes along and an empty
    // text still writes a 0.
    std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  }
  // Enough to tell a cleared text, whose first character is 0, from one that was kept.
  std::u16string::value_type FirstCharacter(const void* buffer) {
    char16_t c;
    std::memcpy(&c, buffer, sizeof c);
    return c;
  }

  LoadOptionContext work_ = {};
  Bytes path_;
};

// An empty description is replaced by the variable's name, and reconnect turns attributes 1 into
// 3. The optional text is stored as 16-bit characters with its terminator, so "abc" takes 8 bytes,
// while an empty text stores no data at all.
TEST_F(AddOptions, AddDriverOptionWritesTheOptionAndAppendsItsNumber) {
  struct Case {
    const char* name;
    std::u16string description;
    std::u16string optional;
    std::uint8_t reconnect;
    std::u16string stored_description;
    std::uint32_t attributes;
    Bytes optional_bytes;
  } cases[] = {
      {"named after its variable", u"", u"", 0, u"Driver0002", 1, {}},
      {"reconnect", u"Net boot driver", u"", 1, u"Net boot driver", 3, {}},
      {"optional data", u"Disk driver", u"abc", 0, u"Disk driver", 1, {0x61, 0, 0x62, 0, 0x63, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Driver0001 is an orphan: its number is not free either.
    StartOptions({}, {}, {Option::Efi(0, u"Old")}, {0});
    // Driver0001 exists but DriverOrder does not name it. The new option must therefore take 2,
    // and the order becomes 0, 2 without picking up the orphan.
    SetGlobal(u"Driver0001", load_options_test::OptionBytes(1, u"Orphan", Option::Efi(1, u"x").path));
    ChooseDevice();
    SetText(Context()->BmmData.DriverAddDescription, c.description);
    SetText(Context()->BmmData.DriverAddOptionalData, c.optional);
    // The two sizes are the buffers' sizes in bytes, as the sizeof arguments in the other tests
    // show.
    EXPECT_EQ(AddDriverOption(Context(), Context()->BmmData.DriverAddDescription, 200,
                              Context()->BmmData.DriverAddOptionalData, 200, c.reconnect),
              EFI_SUCCESS);
    EXPECT_EQ(Global(u"Driver0002"),
              load_options_test::OptionBytes(c.attributes, c.stored_description, path_, c.optional_bytes));
    EXPECT_EQ(Platform().Variables().Find(u"Driver0002", EFI_GLOBAL_VARIABLE)->attributes, 7u);
    EXPECT_EQ(Global(u"DriverOrder"), U16s({0, 2}));
    // Both texts are emptied after success, so the next option starts from a blank page.
    EXPECT_EQ(FirstCharacter(Context()->BmmData.DriverAddDescription), 0);
    EXPECT_EQ(FirstCharacter(Context()->BmmData.DriverAddOptionalData), 0);
  }
}

TEST_F(AddOptions, AddBootOptionIsActiveOnlyAndGoesLast) {
  StartOptions({Option::Efi(0, u"A"), Option::Efi(1, u"B")}, {1, 0});
  ChooseDevice();
  // No text was entered, so the description falls back to Boot0002. There is no reconnect argument
  // here, and the attributes are just active.
  EXPECT_EQ(AddBootOption(Context(), Context()->FeData.Description, sizeof(Context()->FeData.Description),
                          Context()->FeData.OptionalData, sizeof(Context()->FeData.OptionalData)),
            EFI_SUCCESS);
  EXPECT_EQ(Global(u"Boot0002"), load_options_test::OptionBytes(1, u"Boot0002", path_));
  EXPECT_EQ(Global(u"BootOrder"), U16s({1, 0, 2}));
}

TEST_F(AddOptions, ATextWithoutATerminatorIsCutAtItsBuffer) {
  StartOptions({}, {});
  ChooseDevice();
  // Neither array has room for a terminator. The last character gives way to it, so "abcd" is
  // stored as "abc", and "xy" as "x" with its terminator, four bytes.
  CHAR16 description[4] = {u'a', u'b', u'c', u'd'};
  CHAR16 optional[2] = {u'x', u'y'};
  EXPECT_EQ(AddDriverOption(Context(), description, sizeof description, optional, sizeof optional, 0), EFI_SUCCESS);
  EXPECT_EQ(Global(u"Driver0000"), load_options_test::OptionBytes(1, u"abc", path_, {0x78, 0, 0, 0}));
  EXPECT_EQ(Global(u"DriverOrder"), U16s({0}));
}

TEST_F(AddOptions, AFailedWriteLeavesNoOptionBehind) {
  // If the second write fails, the new option is already stored, and it has to be deleted again
  // for the variables to equal the snapshot. Otherwise its number would stay taken by an option
  // that no order names.
  for (int failing : {1, 2}) {
    SCOPED_TRACE(failing == 1 ? "the option's write" : "the order's write");
    StartOptions({}, {}, {Option::Efi(0, u"Old")}, {0});
    ChooseDevice();
    SetText(Context()->BmmData.DriverAddDescription, u"New driver");
    auto before = AllVariables();
    FailSetVariableCall(failing);
    EXPECT_EQ(AddDriverOption(Context(), Context()->BmmData.DriverAddDescription, 200,
                              Context()->BmmData.DriverAddOptionalData, 200, 0),
              EFI_DEVICE_ERROR);
    RestoreSetVariable();
    EXPECT_EQ(AllVariables(), before);
    EXPECT_EQ(FirstCharacter(Context()->BmmData.DriverAddDescription), u'N') << "the text stays for another try";
  }
}

TEST_F(AddOptions, WithoutAChosenDeviceOrPoolNothingIsWritten) {
  StartOptions({}, {}, {Option::Efi(0, u"Old")}, {0});
  auto before = AllVariables();
  // No device has been chosen yet, so there is no path to store and the call is rejected as an
  // invalid parameter.
  EXPECT_EQ(AddDriverOption(Context(), Context()->BmmData.DriverAddDescription, 200,
                            Context()->BmmData.DriverAddOptionalData, 200, 0),
            EFI_INVALID_PARAMETER);
  ChooseDevice();
  Platform().Boot().InjectAllocationFault({});
  EXPECT_EQ(AddDriverOption(Context(), Context()->BmmData.DriverAddDescription, 200,
                            Context()->BmmData.DriverAddOptionalData, 200, 0),
            EFI_OUT_OF_RESOURCES);
  Platform().Boot().ClearAllocationFaults();
  // One comparison covers both refused calls, since the snapshot was taken before the first of
  // them.
  EXPECT_EQ(AllVariables(), before);
}

}  // namespace
