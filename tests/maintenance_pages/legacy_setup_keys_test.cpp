// The legacy device order pages as a person uses them: `fwsim setup` on the legacy
// desktop opens "Set Legacy HardDisk Drive Order", moves the third hard disk to the
// front, disables the last one and commits or discards, on the host-linked driver and
// on Selvane.efi alike. A commit rewrites the hard disk record of LegacyDevOrder and
// writes BootOrder back as it was; a discard writes neither.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/scenario_support/command_run.h"

namespace {

// The desktop's LegacyDevOrder as its legacy BIOS creates it: floppy 0; hard disks 1,
// 2, 6; CD-ROM 5; network 7; BEV 8.
constexpr char kCreated[] = "0104000000020800010002000600030400050006040007008004000800";
// The hard disks after the edits: 6, 1, then 2 disabled.
constexpr char kCommitted[] = "01040000000208000600010002ff030400050006040007008004000800";
constexpr char kBootOrder[] = "00000100";

constexpr char kEdits[] =
    "enter down*5 enter          # Boot Options, Set Legacy HardDisk Drive Order\n"
    "enter down*2 enter          # position 0: the third hard disk\n"
    "down*2 enter down*2 enter   # position 2: Disabled\n";

struct SetupRun {
  int status = -1;
  std::string output;
  nlohmann::json report;
};

class LegacySetupKeys : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("legacy_setup_keys_test." + std::to_string(getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // fwsim setup on a fresh state folder with the edits and then `last` keys.
  SetupRun Setup(const std::string& name, const std::string& last) {
    const std::filesystem::path run = folder_ / name;
    std::filesystem::create_directories(run);
    std::ofstream(run / "script.keys") << kEdits << last << "\n";
    const char* efi_dir = std::getenv("SELVANE_EFI_DIR");
    const std::string images = GetParam() ? " --images " + std::string(efi_dir ? efi_dir : SELVANE_EFI_DIR) : "";
    const std::string command = std::string(FWSIM_PATH) + " setup " + SELVANE_SOURCE_DIR +
                                "/examples/machines/legacy-desktop.json --state " + (run / "state").string() +
                                " --keys " + (run / "script.keys").string() + " --out " + (run / "out").string() +
                                images;
    const scenario_support::Outcome outcome = scenario_support::RunCommand(command);
    SetupRun result;
    result.status = outcome.status;
    result.output = outcome.output;
    std::ifstream in(run / "out" / "report.json");
    if (in) result.report = nlohmann::json::parse(in);
    return result;
  }

  // The data of a variable the run left (hex), "" when it is gone.
  static std::string Variable(const SetupRun& run, const std::string& name) {
    for (const auto& variable : run.report["variables"])
      if (variable["name"] == name) return variable["data"].get<std::string>();
    return "";
  }

  std::filesystem::path folder_;
};

TEST_P(LegacySetupKeys, CommitRewritesTheHardDiskRecordAndDiscardKeepsIt) {
  const SetupRun committed = Setup("commit", "down enter     # Commit Changes and Exit");
  ASSERT_EQ(committed.status, 0) << committed.output;
  const SetupRun discarded = Setup("discard", "down*2 enter  # Discard Changes and Exit");
  ASSERT_EQ(discarded.status, 0) << discarded.output;
  for (const SetupRun* run : {&committed, &discarded}) {
    EXPECT_EQ(run->report["setup"]["keys_left"], 0);
    EXPECT_EQ(run->report["images"][0]["status"], "EFI_SUCCESS");
    EXPECT_EQ(Variable(*run, "BootOrder"), kBootOrder);
  }
  EXPECT_EQ(Variable(committed, "LegacyDevOrder"), kCommitted);
  EXPECT_EQ(Variable(discarded, "LegacyDevOrder"), kCreated);
  EXPECT_EQ(committed.report["setup"]["variable_writes"].get<int>(),
            discarded.report["setup"]["variable_writes"].get<int>() + 2)
      << "the commit writes LegacyDevOrder and BootOrder, nothing else";
}

INSTANTIATE_TEST_SUITE_P(LegacyDesktop, LegacySetupKeys, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "image" : "host"); });

}  // namespace
