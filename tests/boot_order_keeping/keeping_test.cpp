// What an operating system or the user sets survives the boots after it, on the sample
// laptop (whose platform keeps BootOrder grouped): the real fwsim on a state folder,
// with the host-linked driver and with Selvane.efi. Each case starts from the laptop
// booted once, changes its variables as an operating system would (or commits a page
// of the boot maintenance manager), and boots it again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <set>

#include "tests/boot_order_keeping/state_folder.h"

namespace {

using namespace keeping;

constexpr std::uint16_t kWindows = 0x0000;
constexpr std::uint16_t kUbuntu = 0x0001;
constexpr std::uint16_t kStick = 0x0002;
const Numbers kGroups = {0x2001, 0x2002, 0x2004};
// The grouped BootOrder the laptop keeps after its first boot.
const Numbers kWarmOrder = {0x0000, 0x0001, 0x2001, 0x2002, 0x2004, 0x0004, 0x0005, 0x3000};

// The laptop after one clean boot, in a folder of its own.
fs::path WarmLaptop(const std::string& name, bool pe_images, const fs::path& machine = LaptopFile()) {
  const fs::path state = FreshFolder(name + "_" + BuildName(pe_images));
  const BootRun first = Fwsim("boot", state, pe_images, {}, machine);
  EXPECT_EQ(first.status, 0) << first.output;
  EXPECT_EQ(ReadOrder(state), kWarmOrder) << OrderText(ReadOrder(state));
  return state;
}

// The internal disk options ("Internal Hard Disk or Solid State Disk") of the folder.
std::set<std::uint16_t> InternalDiskOptions(const fs::path& state) {
  std::set<std::uint16_t> numbers;
  for (const auto& [number, bytes] : Options(state))
    if (Description(bytes) == "Internal Hard Disk or Solid State Disk") numbers.insert(number);
  return numbers;
}

bool Lists(const std::optional<Numbers>& order, std::uint16_t number) {
  return order && std::find(order->begin(), order->end(), number) != order->end();
}

class Keeping : public ::testing::TestWithParam<bool> {
 protected:
  bool Images() const { return GetParam(); }
};

// What the operating system writes, and what must hold after the next boot (and the one
// after it: the state has settled).
struct OsWrite {
  const char* name;
  std::function<void(const fs::path&)> write;
  std::function<void(const fs::path&, const std::map<std::uint16_t, Bytes>& before)> check;
};

void ExpectOptionKept(const fs::path& state, const std::map<std::uint16_t, Bytes>& before, std::uint16_t number) {
  const auto options = Options(state);
  ASSERT_TRUE(options.count(number)) << OptionName(number) << " is gone";
  EXPECT_EQ(options.at(number), before.at(number)) << OptionName(number) << " was rewritten";
}

void ExpectGroupedWithOneInternalDiskOption(const fs::path& state) {
  const auto order = ReadOrder(state);
  for (std::uint16_t group : kGroups) EXPECT_TRUE(Lists(order, group)) << OrderText(order);
  const auto disks = InternalDiskOptions(state);
  ASSERT_EQ(disks.size(), 1u) << "internal disk options pile up";
  EXPECT_TRUE(Lists(order, *disks.begin())) << OrderText(order);
}

const OsWrite kOsWrites[] = {
    {"number_listed_twice",
     [](const fs::path& s) {
       WriteOrder(s, {0x0000, 0x0000, 0x0001, 0x2001, 0x2002, 0x2004, 0x0004, 0x0005, 0x3000});
     },
     [](const fs::path& s, const std::map<std::uint16_t, Bytes>& before) {
       ExpectOptionKept(s, before, kWindows);
       ExpectOptionKept(s, before, 0x3000);
       EXPECT_EQ(ReadOrder(s), kWarmOrder) << "the repeat is dropped and nothing moves";
       EXPECT_EQ(Options(s).size(), before.size()) << "no option made for the repeat";
     }},
    // efibootmgr -o 0001,...: Boot0000 stays as the operating system left it.
    {"option_taken_out_of_the_order",
     [](const fs::path& s) {
       WriteOrder(s, {0x0001, 0x2001, 0x2002, 0x2004, 0x0004, 0x0005, 0x3000});
     },
     [](const fs::path& s, const std::map<std::uint16_t, Bytes>& before) {
       ExpectOptionKept(s, before, kWindows);
       ExpectOptionKept(s, before, kUbuntu);
       ExpectGroupedWithOneInternalDiskOption(s);
     }},
    {"order_of_one_option", [](const fs::path& s) { WriteOrder(s, {0x0001}); },
     [](const fs::path& s, const std::map<std::uint16_t, Bytes>& before) {
       ExpectOptionKept(s, before, kWindows);
       ExpectOptionKept(s, before, kUbuntu);
       ExpectGroupedWithOneInternalDiskOption(s);
     }},
    {"order_of_one_byte", [](const fs::path& s) { WriteVariable(s, "BootOrder", Bytes{0x01}); },
     [](const fs::path& s, const std::map<std::uint16_t, Bytes>& before) {
       ExpectOptionKept(s, before, kWindows);
       ExpectOptionKept(s, before, kUbuntu);
       ExpectGroupedWithOneInternalDiskOption(s);
     }},
    // The first internal-disk option changes: its internal disk option is replaced, the
    // old one deleted.
    {"first_internal_disk_option_deleted",
     [](const fs::path& s) {
       fs::remove(VariableFile(s, "Boot0000"));
       WriteOrder(s, {0x0001, 0x2001, 0x2002, 0x2004, 0x0004, 0x0005, 0x3000});
     },
     [](const fs::path& s, const std::map<std::uint16_t, Bytes>& before) {
       ExpectOptionKept(s, before, kUbuntu);
       ExpectGroupedWithOneInternalDiskOption(s);
     }},
};

class OperatingSystemWrites : public ::testing::TestWithParam<std::tuple<std::size_t, bool>> {};

TEST_P(OperatingSystemWrites, CostNoOptionAndTheGroupsComeBack) {
  const auto [index, pe_images] = GetParam();
  const OsWrite& c = kOsWrites[index];
  const fs::path state = WarmLaptop(c.name, pe_images);
  const auto before = Options(state);
  c.write(state);
  for (int boot = 1; boot <= 2; ++boot) {
    SCOPED_TRACE("boot " + std::to_string(boot) + " after the write");
    const BootRun run = Boot(state, pe_images);
    ASSERT_EQ(run.status, 0) << run.output;
    c.check(state, before);
  }
  fs::remove_all(state);
}

INSTANTIATE_TEST_SUITE_P(Laptop, OperatingSystemWrites,
                         ::testing::Combine(::testing::Range<std::size_t>(0, std::size(kOsWrites)), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(kOsWrites[std::get<0>(info.param)].name) +
                                  (std::get<1>(info.param) ? "_image" : "_host");
                         });

// The internal disk option follows the first internal-disk option back and forth; at no
// point do two of them stand.
TEST_P(Keeping, InternalDiskOptionsDoNotPileUp) {
  const fs::path state = WarmLaptop("pile_up", Images());
  for (const Numbers& order : {Numbers{0x0001, 0x2001, 0x2002, 0x2004, 0x0004, 0x0005, 0x3000},
                               Numbers{0x0000, 0x0001, 0x2001, 0x2002, 0x2004, 0x0004, 0x0005, 0x3001},
                               Numbers{0x0001, 0x0000, 0x2001, 0x2002, 0x2004, 0x0004, 0x0005, 0x3000}}) {
    WriteOrder(state, order);
    ASSERT_EQ(Boot(state, Images()).status, 0);
    ExpectGroupedWithOneInternalDiskOption(state);
  }
  fs::remove_all(state);
}

// The laptop beside a copy of its disk folders, with a variable store that takes a
// BootOrder of every number an operating system can list.
fs::path LaptopWithLargeVariables(const fs::path& folder) {
  fs::create_directories(folder);
  fs::remove_all(folder / "disks");
  fs::copy(LaptopFile().parent_path() / "disks", folder / "disks", fs::copy_options::recursive);
  std::ifstream in(LaptopFile());
  nlohmann::json machine = nlohmann::json::parse(in);
  machine["variable_store"] = {{"nv_storage_bytes", 262144}, {"max_variable_bytes", 65600}};
  const fs::path file = folder / "laptop.json";
  std::ofstream(file) << machine.dump(2);
  return file;
}

// A BootOrder of 32,767 numbers whose options do not exist is written back once: the
// flash is programmed a few dozen times at most, not once per entry.
TEST_P(Keeping, AHostileBootOrderIsWrittenOncePerPass) {
  const fs::path machine = LaptopWithLargeVariables(FreshFolder("large_store_" + BuildName(Images())));
  const fs::path state = WarmLaptop("hostile_order", Images(), machine);
  Numbers hostile = kWarmOrder;
  for (std::uint32_t number = 0x4000; hostile.size() < 32767; ++number)
    hostile.push_back(static_cast<std::uint16_t>(number));
  WriteOrder(state, hostile);
  const BootRun run = Fwsim("boot", state, Images(), {}, machine);
  ASSERT_EQ(run.status, 0) << run.output;
  const auto programs = run.report["counts"]["flash_programs"].get<std::uint64_t>();
  std::printf("[ flash    ] %s: a BootOrder of %zu entries: %llu flash programs\n", BuildName(Images()).c_str(),
              hostile.size(), static_cast<unsigned long long>(programs));
  EXPECT_LE(programs, 48u);
  EXPECT_EQ(ReadOrder(state), kWarmOrder);
  fs::remove_all(state);
  fs::remove_all(machine.parent_path());
}

// A number listed hundreds of times: fwsim explain tells the dropped repeats once, with
// their count, and the option is kept.
TEST_P(Keeping, ExplainSaysARepeatedDecisionOnceWithItsCount) {
  const fs::path state = WarmLaptop("explain_repeats", Images());
  Numbers order = kWarmOrder;
  order.insert(order.begin() + 1, 300, kWindows);
  WriteOrder(state, order);
  const BootRun run = Fwsim("explain", state, Images(), "--boot");
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string line = "  kept: repeated entry dropped from BootOrder (300 times)\n";
  const auto first = run.output.find(line);
  EXPECT_NE(first, std::string::npos) << run.output;
  EXPECT_EQ(run.output.find(line, first + 1), std::string::npos) << run.output;
  EXPECT_LT(run.output.size(), 8000u) << "one line per decision, not per repeat";
  EXPECT_EQ(ReadOrder(state), kWarmOrder);
}

// fwsim setup on the folder, playing `keys` (a key script's text); the screens go to a
// folder beside it, removed again with the script.
BootRun PlayKeys(const fs::path& state, bool pe_images, const std::string& name, const std::string& keys) {
  const fs::path script = state.parent_path() / (name + "_" + BuildName(pe_images) + ".keys");
  const fs::path screens = state.parent_path() / (name + "_" + BuildName(pe_images) + "_screens");
  std::ofstream(script) << keys << "\n";
  BootRun run = Fwsim("setup", state, pe_images, "--keys '" + script.string() + "' --out '" + screens.string() + "'");
  fs::remove(script);
  fs::remove_all(screens);
  return run;
}

// The boot maintenance pages on the grouped laptop: what Commit stores is what the next
// boots keep.
TEST_P(Keeping, ChangedBootOrderSurvivesTheNextBoots) {
  const fs::path state = WarmLaptop("change_order", Images());
  // Boot Options, Change Boot Order, the USB stick (third) up twice, Commit.
  const BootRun setup =
      PlayKeys(state, Images(), "stick_first", "enter  down*3 enter  enter down*2 +*2 enter  down enter");
  ASSERT_EQ(setup.status, 0) << setup.output;
  const auto committed = ReadOrder(state);
  ASSERT_TRUE(committed && !committed->empty() && committed->front() == kStick) << OrderText(committed);

  const BootRun explained = Fwsim("explain", state, Images(), "--boot");
  ASSERT_EQ(explained.status, 0) << explained.output;
  EXPECT_NE(explained.output.find("moved: order changed in setup"), std::string::npos) << explained.output;
  for (int boot = 1; boot <= 2; ++boot) {
    SCOPED_TRACE("boot " + std::to_string(boot) + " after the commit");
    if (boot == 2) ASSERT_EQ(Boot(state, Images()).status, 0);
    const auto order = ReadOrder(state);
    const auto physical = ReadOrder(state, "PhysicalBootOrder", kPlatformOrders);
    ASSERT_TRUE(order && physical && !order->empty() && !physical->empty());
    EXPECT_EQ(order->front(), 0x2001) << OrderText(order);
    EXPECT_EQ(physical->front(), kStick) << OrderText(physical);
    EXPECT_FALSE(ReadVariable(state, "VirtualBootOrder", kPlatformOrders)) << "converted back";
  }
  fs::remove_all(state);
}

TEST_P(Keeping, AddedBootOptionStaysListed) {
  const fs::path state = WarmLaptop("add_option", Images());
  // Boot Options, Add Boot Option (the platform opens the explorer), SYSTEM, EFI, Tools,
  // hello.efi, its description, Commit Changes and Exit.
  const BootRun setup =
      PlayKeys(state, Images(), "add_option",
               "enter  down enter  enter  enter  down*4 enter  down*3 enter  enter \"Hello App\" enter  down*2 enter");
  ASSERT_EQ(setup.status, 0) << setup.output;
  std::uint16_t added = 0xFFFF;
  for (const auto& [number, bytes] : Options(state))
    if (Description(bytes) == "Hello App") added = number;
  ASSERT_NE(added, 0xFFFF) << "the page made no option";
  for (int boot = 1; boot <= 2; ++boot) {
    SCOPED_TRACE("boot " + std::to_string(boot) + " after the commit");
    ASSERT_EQ(Boot(state, Images()).status, 0);
    ASSERT_TRUE(Options(state).count(added));
    const auto order = ReadOrder(state);
    const auto physical = ReadOrder(state, "PhysicalBootOrder", kPlatformOrders);
    EXPECT_TRUE(Lists(order, added)) << OrderText(order);
    EXPECT_TRUE(Lists(physical, added)) << OrderText(physical);
  }
  fs::remove_all(state);
}

INSTANTIATE_TEST_SUITE_P(Laptop, Keeping, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "image" : "host"); });

}  // namespace
