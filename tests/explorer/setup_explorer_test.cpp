// The file explorer as a person uses it: `fwsim setup` on the sample laptop, whose
// system partition holds two sample applications placed from the build's images and
// whose platform setup routes the maintenance pages to the explorer. Browse the
// partition and start an application that returns (the list stays), start one that
// fails (the dialog), and add a boot or a driver option from a file (efibootmgr reads it
// from the state folder); on the host-linked driver and on Selvane.efi alike.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/scenario_support/command_run.h"

namespace {

namespace fs = std::filesystem;

using scenario_support::Outcome;
using scenario_support::RunCommand;

constexpr char kExplorerFormSet[] = "1f2d63e1-febd-4dc7-9cc5-ba2b1cef9c5b";

struct ExplorerCase {
  const char* name;
  bool explorer_formset;                    // open the explorer itself, else the maintenance pages
  const char* keys;                         // the keys, or "@" and a key script of the source tree
  std::vector<std::string> last_screen;     // texts the last screen shows
  std::vector<std::string> started;         // StartImage statuses, in order
  std::vector<std::string> dialogs;         // bodies of the dialogs shown
  std::vector<std::string> efibootmgr;      // lines efibootmgr -v prints afterwards
  bool drivers = false;                     // efibootmgr lists the driver options (-r)
  std::vector<std::string> closed_by = {};  // the key that closed each dialog
};

// The explorer lists SYSTEM, SANDISK, DEBIAN; the partition's root holds EFI; EFI holds
// ., .., BOOT, Microsoft, Tools, ubuntu; Tools holds ., .., fail.efi, hello.efi.
const ExplorerCase kCases[] = {
    {"start_returning_application",
     true,
     "enter  enter  down*4 enter  down*3 enter",
     {"hello.efi", "fail.efi"},
     {"EFI_SUCCESS"},
     {},
     {}},
    {"start_failing_application",
     true,
     "enter  enter  down*4 enter  down*2 enter",
     {"hello.efi", "fail.efi"},
     {"EFI_ABORTED"},
     {"The selected boot device failed. Press <Enter> to Continue."},
     {},
     false,
     {"no key"}},
    // The dialog is on the screen and takes the Enter that follows; the browser then
    // shows the explorer again.
    {"failing_application_dialog_closed_with_enter",
     true,
     "enter  enter  down*4 enter  down*2 enter  enter",
     {"hello.efi", "fail.efi"},
     {"EFI_ABORTED"},
     {"The selected boot device failed. Press <Enter> to Continue."},
     {},
     false,
     {"enter"}},
    // Boot From File on the main page (the platform opens the explorer), then the file;
    // when the keys run out the browser leaves the explorer for the main page.
    {"boot_from_file_on_the_main_page",
     false,
     "down*3 enter  enter  enter  down*4 enter  down*3 enter",
     {"Boot Maintenance Manager"},
     {"EFI_SUCCESS"},
     {},
     {}},
    // The demo's script (a file below the source tree): the same walk, with comments.
    {"boot_from_file_demo_script",
     false,
     "@examples/keys/boot-from-file.keys",
     {"Boot Maintenance Manager"},
     {"EFI_SUCCESS"},
     {},
     {}},
    // Boot Options, Add Boot Option (the platform opens the explorer), the file, its
    // description, Commit Changes and Exit.
    {"add_boot_option_from_file",
     false,
     "enter  down enter  enter  enter  down*4 enter  down*3 enter  enter \"Hello App\" enter  down*2 enter",
     {},
     {},
     {},
     {"Hello App", "\\EFI\\Tools\\hello.efi"}},
    // Driver Options, Add Driver Option, Add Driver Option Using File (the platform opens
    // the explorer), the file, its description, Commit Changes and Exit.
    {"add_driver_option_from_file",
     false,
     "down enter  down enter  down enter  enter  enter  down*4 enter  down*3 enter  enter \"Hello Driver\" enter  "
     "down*3 enter",
     {},
     {},
     {},
     {"DriverOrder: 0000", "Driver0000* Hello Driver", "\\EFI\\Tools\\hello.efi"},
     true},
};

// A key script of the machine's console and the StartImage statuses it leads to.
struct LoadFileCase {
  const char* name;
  std::vector<std::string> keys;
  std::vector<std::string> started;
};

// Through the boot maintenance option the explorer opens on the file systems: SYSTEM,
// its EFI directory, Tools, then an application started.
const LoadFileCase kLoadFileCases[] = {
    {"start_returning_application",
     {"enter", "enter", "down", "down", "down", "down", "enter", "down", "down", "down", "enter"},
     {"EFI_SUCCESS"}},
    {"start_failing_application",
     {"enter", "enter", "down", "down", "down", "down", "enter", "down", "down", "enter"},
     {"EFI_ABORTED"}},
    {"leave_at_once", {"esc"}, {}},
};

class ExplorerLaptop : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("setup_explorer_test." + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The sample laptop itself.
  static fs::path Laptop() { return fs::path(SELVANE_SOURCE_DIR) / "examples" / "machines" / "laptop.json"; }

  // A copy of the laptop (beside a copy of its volume folders) whose console plays `keys`.
  fs::path LaptopWithConsoleKeys(const std::vector<std::string>& keys) {
    const fs::path examples = Laptop().parent_path();
    fs::copy(examples / "disks", folder_ / "disks", fs::copy_options::recursive);
    std::ifstream in(Laptop());
    nlohmann::json machine = nlohmann::json::parse(in, nullptr, true, true);
    machine["console"]["keys"] = keys;
    const fs::path file = folder_ / "laptop.json";
    std::ofstream(file) << machine.dump(2);
    return file;
  }

  fs::path folder_;
};

class SetupExplorer : public ExplorerLaptop, public ::testing::WithParamInterface<std::tuple<ExplorerCase, bool>> {};

TEST_P(SetupExplorer, ThroughTheBrowser) {
  const auto& [c, image] = GetParam();
  const char* env = std::getenv("SELVANE_EFI_DIR");
  const std::string efi_dir = image ? std::string(env ? env : SELVANE_EFI_DIR) : "";
  const fs::path machine = Laptop();
  const fs::path state = folder_ / "state";
  // "@file": a key script of the source tree; else the keys themselves.
  const std::string keys_text = c.keys;
  fs::path keys = folder_ / "script.keys";
  if (keys_text.starts_with("@")) keys = fs::path(SELVANE_SOURCE_DIR) / keys_text.substr(1);
  else std::ofstream(keys) << keys_text << "\n";
  const Outcome run = RunCommand(std::string(FWSIM_PATH) + " setup " + machine.string() + " --state " + state.string() +
                                 " --keys " + keys.string() + " --out " + (folder_ / "out").string() +
                                 (c.explorer_formset ? std::string(" --formset ") + kExplorerFormSet : std::string()) +
                                 (image ? " --images " + efi_dir : std::string()));
  ASSERT_EQ(run.status, 0) << run.output;
  std::ifstream in(folder_ / "out" / "report.json");
  const nlohmann::json report = nlohmann::json::parse(in);
  EXPECT_EQ(report["setup"]["keys_left"], 0) << report["devices"]["hii"]["forms_browser"].dump(1);

  std::vector<std::string> started;
  for (const auto& call : report["devices"]["boot-manager"]["calls"])
    if (call["member"] == "StartImage") started.push_back(call["status"]);
  // Every image the explorer started is handed back to the boot manager, which releases it.
  for (const auto& call : report["devices"]["boot-manager"]["calls"])
    if (call["member"] == "Release" && call["what"] == "image") {
      EXPECT_EQ(call["status"], "EFI_SUCCESS");
    }
  EXPECT_EQ(started, c.started);
  std::vector<std::string> dialogs;
  for (const auto& dialog : report["devices"]["dialogs"]["dialogs"]) dialogs.push_back(dialog["body"]);
  EXPECT_EQ(dialogs, c.dialogs);
  std::vector<std::string> closed_by;
  for (const auto& dialog : report["devices"]["dialogs"]["dialogs"]) closed_by.push_back(dialog["closed_by"]);
  EXPECT_EQ(closed_by, c.closed_by);
  // Each dialog is drawn on a screen of its own, framed.
  for (const std::string& body : c.dialogs) {
    bool shown = false;
    for (const auto& name : report["setup"]["screens"]) {
      std::ifstream screen(folder_ / "out" / (name.get<std::string>() + ".txt"));
      const std::string text((std::istreambuf_iterator<char>(screen)), std::istreambuf_iterator<char>());
      shown = shown || text.find("\u2502 " + body) != std::string::npos;
    }
    EXPECT_TRUE(shown) << body;
  }

  // The last screen the browser drew before the keys ran out.
  const auto& screens = report["setup"]["screens"];
  ASSERT_FALSE(screens.empty());
  std::ifstream last(folder_ / "out" / (screens.back().get<std::string>() + ".txt"));
  const std::string text((std::istreambuf_iterator<char>(last)), std::istreambuf_iterator<char>());
  for (const auto& line : c.last_screen) EXPECT_THAT(text, testing::HasSubstr(line)) << text;

  if (c.efibootmgr.empty()) return;
  if (std::system("command -v efibootmgr >/dev/null 2>&1") != 0) GTEST_SKIP() << "efibootmgr is not installed";
  const Outcome listing =
      RunCommand("EFIVARFS_PATH='" + state.string() + "/' efibootmgr -v" + (c.drivers ? " -r" : ""));
  for (const std::string& line : c.efibootmgr) EXPECT_THAT(listing.output, testing::HasSubstr(line));
}

INSTANTIATE_TEST_SUITE_P(Laptop, SetupExplorer, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_image" : "_host");
                         });

// The laptop's boot manager boots the driver's load-file option: the explorer opens on
// the file systems, and the console's keys walk to an application and start it.
class BootMaintenanceExplorer : public ExplorerLaptop,
                                public ::testing::WithParamInterface<std::tuple<LoadFileCase, bool>> {};

TEST_P(BootMaintenanceExplorer, OpensOnTheFileSystems) {
  const auto& [c, image] = GetParam();
  const char* env = std::getenv("SELVANE_EFI_DIR");
  const std::string efi_dir = image ? std::string(env ? env : SELVANE_EFI_DIR) : "";
  const fs::path machine = LaptopWithConsoleKeys(c.keys);
  const fs::path state = folder_ / "state";
  const Outcome run = RunCommand(std::string(FWSIM_PATH) + " boot " + machine.string() + " --state " + state.string() +
                                 (image ? " --images " + efi_dir : std::string()));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_THAT(run.output, testing::HasSubstr("LoadFile EFI_NOT_FOUND"));
  std::ifstream in(state / "report.json");
  const nlohmann::json report = nlohmann::json::parse(in);
  std::vector<std::string> started;
  for (const auto& call : report["devices"]["boot-manager"]["calls"])
    if (call["member"] == "StartImage") started.push_back(call["status"]);
  EXPECT_EQ(started, c.started) << report["devices"]["hii"]["forms_browser"].dump(1);
}

INSTANTIATE_TEST_SUITE_P(Laptop, BootMaintenanceExplorer,
                         ::testing::Combine(::testing::ValuesIn(kLoadFileCases), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_image" : "_host");
                         });

}  // namespace
