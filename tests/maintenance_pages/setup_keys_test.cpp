// The boot maintenance pages as a person uses them: `fwsim setup` on the laptop plays a
// key script in the forms browser, on the host-linked driver and on Selvane.efi alike;
// the variables the pages changed come out in the report and in the state folder, where
// efibootmgr reads them: the boot pages on the laptop as it ships, the driver pages with
// two driver options put into its state folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/scenario_support/command_run.h"

namespace {

using scenario_support::Outcome;
using scenario_support::RunCommand;

struct KeysCase {
  const char* name;
  const char* keys;  // the script, or "@" and a key file below the source tree
  // name=after for each page variable (Timeout, BootNext, DriverOrder) the run changed
  // ("" after: deleted), in report order. The session's enumeration may reorder BootOrder.
  std::vector<std::string> changed;
  // Lines efibootmgr -v must print afterwards.
  std::vector<std::string> efibootmgr;
  int resets = 0;
  // PhysicalBootOrder afterwards ("" not checked). The laptop keeps BootOrder grouped, and
  // while it does its platform presents the devices' order as BootOrder: the order and
  // delete pages list the devices, and a commit that changes that order stores it as
  // BootOrder and PhysicalBootOrder (the grouped order waits in VirtualBootOrder until the
  // next boot groups the new order).
  std::string physical_order = "";
  // Text efibootmgr -v must not print afterwards.
  std::vector<std::string> absent = {};
};

// The laptop's main form: Boot Options, Driver Options, Console Options, Boot From File,
// Set Boot Next Value, Set Time Out Value, Reset System. Its Timeout is 2.
const KeysCase kCases[] = {
    {"time_out_committed",
     "down*5 enter   enter backspace*5 \"5\" enter   down enter",
     {"Timeout=0500"},
     {"Timeout: 5 seconds"}},
    {"time_out_discarded", "down*5 enter   enter backspace*5 \"9\" enter   down*2 enter", {}, {"Timeout: 2 seconds"}},
    // A commit leaves the page for the main form, where the selection stays on the page's goto.
    {"time_out_committed_twice",
     "down*5 enter enter backspace \"7\" enter down enter  enter down enter",
     {"Timeout=0700"},
     {"Timeout: 7 seconds"}},
    {"reset_system", "down*6 enter", {}, {"Timeout: 2 seconds"}, 1},
    // The devices as the pages list them: Windows 0000, ubuntu 0001, the USB stick 0002,
    // the DVD 0003, PXE 0004, the shell 0005. The order editor moves the selected item up
    // with +.
    {"boot_order_usb_first",
     "enter down*3 enter   enter down*2 +*2 enter   down enter",
     {},
     {"BootOrder: 0002,0000,0001,0003,0004,0005"},
     0,
     "0002,0000,0001,0003,0004,0005"},
    {"boot_order_discarded",
     "enter down*3 enter   enter down*2 +*2 enter   down*2 enter",
     {},
     {"BootOrder: 0000,0001,2001,2002,2004,0004,0005,3000"},
     0,
     "0000,0001,0002,0003,0004,0005"},
    // The DVD's option marked and deleted: its variable goes with its number.
    {"boot_option_deleted",
     "enter down*2 enter   down*3 enter   down*3 enter",
     {},
     {"BootOrder: 0000,0001,0002,0004,0005", "Boot0002* EFI USB Device", "Boot0004* EFI PXE"},
     0,
     "0000,0001,0002,0004,0005",
     {"Boot0003"}},
    {"boot_option_delete_discarded",
     "enter down*2 enter   down*3 enter   down*4 enter",
     {},
     {"Boot0003* EFI DVD/CDROM"},
     0,
     "0000,0001,0002,0003,0004,0005"},
    // From "NONE", four up is the USB stick.
    {"boot_next_committed", "down*4 enter   enter up*4 enter   down enter", {"BootNext=0200"}, {"BootNext: 0002"}},
    {"boot_next_discarded", "down*4 enter   enter up*4 enter   down*2 enter", {}, {"Timeout: 2 seconds"}},
    // The demo's script (a file below the source tree): the stick first, BootNext, Timeout 5.
    {"laptop_demo",
     "@examples/keys/laptop-demo.keys",
     {"Timeout=0500", "BootNext=0200"},
     {"BootNext: 0002", "Timeout: 5 seconds", "BootOrder: 0002,0000,0001,0003,0004,0005"},
     0,
     "0002,0000,0001,0003,0004,0005"},
};

class SetupKeys : public ::testing::TestWithParam<std::tuple<KeysCase, bool>> {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("setup_keys_test." + std::to_string(getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path folder_;
};

TEST_P(SetupKeys, TheVariablesComeOutAsThePagesLeftThem) {
  const auto& [c, image] = GetParam();
  const char* efi_dir = std::getenv("SELVANE_EFI_DIR");
  const std::string images = image ? " --images " + std::string(efi_dir ? efi_dir : SELVANE_EFI_DIR) : "";
  const auto state = folder_ / "state";
  auto setup = [&](const std::string& keys) {
    if (keys.rfind('@', 0) == 0) {
      std::filesystem::copy_file(std::filesystem::path(SELVANE_SOURCE_DIR) / keys.substr(1), folder_ / "script.keys");
    } else {
      std::ofstream(folder_ / "script.keys") << keys << "\n";
    }
    return RunCommand(std::string(FWSIM_PATH) + " setup " + SELVANE_SOURCE_DIR + "/examples/machines/laptop.json" +
                      " --state " + state.string() + " --keys " + (folder_ / "script.keys").string() + " --out " +
                      (folder_ / "out").string() + images);
  };
  const Outcome run = setup(c.keys);
  ASSERT_EQ(run.status, 0) << run.output;
  std::ifstream in(folder_ / "out" / "report.json");
  const nlohmann::json report = nlohmann::json::parse(in);
  EXPECT_EQ(report["setup"]["keys_left"], 0);
  EXPECT_EQ(report["resets"].size(), static_cast<std::size_t>(c.resets));
  std::vector<std::string> changed;
  for (const auto& variable : report["setup"]["variables_changed"])
    if (variable["name"] == "Timeout" || variable["name"] == "BootNext" || variable["name"] == "DriverOrder")
      changed.push_back(variable["name"].get<std::string>() + "=" +
                        (variable["after"].is_string() ? variable["after"].get<std::string>() : ""));
  EXPECT_EQ(changed, c.changed) << report["setup"].dump(1);

  if (!c.physical_order.empty()) {
    // efivarfs layout: four bytes of attributes, then the 16-bit numbers.
    std::ifstream file(state / "PhysicalBootOrder-59d1c24f-50f1-401a-b101-f33e0daed443", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::string numbers;
    for (std::size_t at = 4; at + 1 < bytes.size(); at += 2) {
      char number[8];
      std::snprintf(number, sizeof number, "%s%04X", numbers.empty() ? "" : ",",
                    static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8);
      numbers += number;
    }
    EXPECT_EQ(numbers, c.physical_order);
  }

  if (std::system("command -v efibootmgr >/dev/null 2>&1") != 0) GTEST_SKIP() << "efibootmgr is not installed";
  const Outcome listing = RunCommand("EFIVARFS_PATH='" + state.string() + "/' efibootmgr -v");
  for (const std::string& line : c.efibootmgr)
    EXPECT_NE(listing.output.find(line), std::string::npos) << listing.output;
  for (const std::string& text : c.absent) EXPECT_EQ(listing.output.find(text), std::string::npos) << listing.output;
  // A discarded page writes nothing: BootNext exists only when a row commits it.
  const bool boot_next_expected = std::any_of(c.efibootmgr.begin(), c.efibootmgr.end(),
                                              [](const std::string& line) { return line.rfind("BootNext", 0) == 0; });
  EXPECT_EQ(listing.output.find("BootNext:") != std::string::npos, boot_next_expected) << listing.output;
}

INSTANTIATE_TEST_SUITE_P(Laptop, SetupKeys, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_image" : "_host");
                         });

// The Driver Options pages on the laptop with two driver options in its state folder:
// Driver0000 "Storage Driver" and Driver0001 "Network Driver", DriverOrder 0000,0001.
struct DriverKeysCase {
  const char* name;
  const char* keys;
  std::vector<std::string> listing;  // lines efibootmgr -r -v prints afterwards
  std::vector<std::string> absent = {};
};

// The main form's second goto is Driver Options: back link, Add Driver Option, Delete
// Driver Option, Change Driver Order.
const DriverKeysCase kDriverCases[] = {
    {"driver_order_committed",
     "down enter  down*3 enter  enter down + enter  down enter",
     {"DriverOrder: 0001,0000", "Driver0000* Storage Driver", "Driver0001* Network Driver"}},
    {"driver_order_discarded",
     "down enter  down*3 enter  enter down + enter  down*2 enter",
     {"DriverOrder: 0000,0001"}},
    {"driver_option_deleted",
     "down enter  down*2 enter  down enter  down enter",
     {"DriverOrder: 0000", "Driver0000* Storage Driver"},
     {"Driver0001", "Network Driver"}},
    {"driver_option_delete_discarded",
     "down enter  down*2 enter  down enter  down*2 enter",
     {"DriverOrder: 0000,0001", "Driver0001* Network Driver"}},
};

// One variable in the efivarfs layout: attributes 7, then the data.
void WriteGlobalVariable(const std::filesystem::path& state, const std::string& name, const std::string& data) {
  std::ofstream file(state / (name + "-8be4df61-93ca-11d2-aa0d-00e098032b8c"), std::ios::binary);
  file << std::string("\x07\x00\x00\x00", 4) << data;
}

// An active driver option whose path is one file path node.
std::string DriverOption(const std::u16string& description, const std::u16string& file) {
  auto utf16 = [](const std::u16string& text) {
    std::string bytes;
    for (char16_t c : text) bytes += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    return bytes + std::string(2, '\0');
  };
  const std::string name = utf16(file);
  const std::size_t node = 4 + name.size();
  std::string path = {4, 4, static_cast<char>(node & 0xFF), static_cast<char>(node >> 8)};
  path += name + std::string("\x7f\xff\x04\x00", 4);
  std::string option = {1, 0, 0, 0, static_cast<char>(path.size() & 0xFF), static_cast<char>(path.size() >> 8)};
  return option + utf16(description) + path;
}

class DriverOptionKeys : public ::testing::TestWithParam<std::tuple<DriverKeysCase, bool>> {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("driver_keys_test." + std::to_string(getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ / "state");
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path folder_;
};

TEST_P(DriverOptionKeys, DriverOrderAndOptionsComeOutAsThePagesLeftThem) {
  const auto& [c, image] = GetParam();
  if (std::system("command -v efibootmgr >/dev/null 2>&1") != 0) GTEST_SKIP() << "efibootmgr is not installed";
  const char* efi_dir = std::getenv("SELVANE_EFI_DIR");
  const std::string images = image ? " --images " + std::string(efi_dir ? efi_dir : SELVANE_EFI_DIR) : "";
  const auto state = folder_ / "state";
  WriteGlobalVariable(state, "Driver0000", DriverOption(u"Storage Driver", u"\\EFI\\Drivers\\storage.efi"));
  WriteGlobalVariable(state, "Driver0001", DriverOption(u"Network Driver", u"\\EFI\\Drivers\\network.efi"));
  WriteGlobalVariable(state, "DriverOrder", std::string("\x00\x00\x01\x00", 4));
  std::ofstream(folder_ / "script.keys") << c.keys << "\n";
  const Outcome run = RunCommand(std::string(FWSIM_PATH) + " setup " + SELVANE_SOURCE_DIR +
                                 "/examples/machines/laptop.json --state " + state.string() + " --keys " +
                                 (folder_ / "script.keys").string() + " --out " + (folder_ / "out").string() + images);
  ASSERT_EQ(run.status, 0) << run.output;
  std::ifstream in(folder_ / "out" / "report.json");
  EXPECT_EQ(nlohmann::json::parse(in)["setup"]["keys_left"], 0);

  const Outcome listing = RunCommand("EFIVARFS_PATH='" + state.string() + "/' efibootmgr -r -v");
  for (const std::string& line : c.listing) EXPECT_NE(listing.output.find(line), std::string::npos) << listing.output;
  for (const std::string& text : c.absent) EXPECT_EQ(listing.output.find(text), std::string::npos) << listing.output;
}

INSTANTIATE_TEST_SUITE_P(Laptop, DriverOptionKeys,
                         ::testing::Combine(::testing::ValuesIn(kDriverCases), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_image" : "_host");
                         });

// One round of examples/keys/page-tour.keys, and the same round played again and again
// in one browser visit: what the pages hold when the browser leaves does not grow with
// the pages opened and committed.
class LongSetupSession : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("long_setup_test." + std::to_string(getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  struct Visit {
    std::uint64_t pool_in_use;
    std::size_t forms_opened;
    std::size_t commits;
  };
  Visit Run(int rounds) {
    std::ifstream in(std::filesystem::path(SELVANE_SOURCE_DIR) / "examples" / "keys" / "page-tour.keys");
    const std::string round((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto run = folder_ / std::to_string(rounds);
    std::filesystem::create_directories(run);
    std::ofstream keys(run / "script.keys");
    for (int i = 0; i < rounds; ++i) keys << round;
    keys.close();
    const char* efi_dir = std::getenv("SELVANE_EFI_DIR");
    const std::string images = GetParam() ? " --images " + std::string(efi_dir ? efi_dir : SELVANE_EFI_DIR) : "";
    const Outcome outcome =
        RunCommand(std::string(FWSIM_PATH) + " setup " + SELVANE_SOURCE_DIR +
                   "/examples/machines/laptop.json --state " + (run / "state").string() + " --keys " +
                   (run / "script.keys").string() + " --out " + (run / "out").string() + images);
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    std::ifstream report_file(run / "out" / "report.json");
    const nlohmann::json report = nlohmann::json::parse(report_file);
    EXPECT_EQ(report["setup"]["keys_left"], 0);
    Visit visit{report["memory"]["pool_bytes_in_use"].get<std::uint64_t>(), 0, 0};
    for (const auto& event : report["devices"]["hii"]["forms_browser"]) {
      if (event["event"] == "form_open") ++visit.forms_opened;
      if (event["event"] == "callback" && event["action"] == "CHANGED" && event["question"] == "0x110b")
        ++visit.commits;
    }
    return visit;
  }

  std::filesystem::path folder_;
};

TEST_P(LongSetupSession, PoolAfterManyRoundsIsPoolAfterOne) {
  const Visit one = Run(1);
  const Visit many = Run(4);
  EXPECT_EQ(one.commits, 3u);
  EXPECT_EQ(many.commits, 12u);
  EXPECT_GT(many.forms_opened, 3 * one.forms_opened);
  EXPECT_EQ(many.pool_in_use, one.pool_in_use);
}

INSTANTIATE_TEST_SUITE_P(Laptop, LongSetupSession, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "image" : "host"); });

}  // namespace
