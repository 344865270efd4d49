// fwsim boot says what booted: the sample laptop boots its ubuntu option into the
// stand-in loader, which takes over; a machine whose options all fail says why, option
// by option. On the host-linked images and on the PE images.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/scenario_support/command_run.h"
#include "tests/scenario_support/scenario_cases.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using scenario_support::RunCommand;

// The parameter picks the build: false runs fwsim without extra arguments, true adds --images with
// the folder of PE images. Each test works inside folder_, which takes the report and, where a
// test makes its own machine, that machine and its disks.
class FwsimBoot : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    folder_ = fs::path(::testing::TempDir()) /
              ("fwsim_boot_" + std::string(GetParam() ? "image_" : "host_") + std::to_string(::getpid()));
    // Both tests of one build get the same folder name within a process, so leftovers go first;
    // the recursive copy of the disks would fail on files that already exist.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Images() const {
    return GetParam() ? " --images " + scenario_support::EfiFolder().string() : std::string();
  }
  scenario_support::Outcome Boot(const fs::path& machine) const {
    return RunCommand(std::string(FWSIM_PATH) + " boot " + machine.string() + " --report " +
                      (folder_ / "report.json").string() + Images());
  }
  // Parses the report the last Boot() wrote into folder_, so Boot() has to run first.
  json Report() const { return json::parse(scenario_support::ReadFile(folder_ / "report.json")); }

  fs::path folder_;
};

TEST_P(FwsimBoot, TheLaptopSaysWhichOptionBootedAndThatTheLoaderTookOver) {
  const scenario_support::Outcome run = Boot(fs::path(SELVANE_SOURCE_DIR) / "examples/machines/laptop.json");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("booted Boot0001 \"ubuntu\" \u2192 \\EFI\\ubuntu\\shimx64.efi: the loader took over "
                            "(ExitBootServices, map key 0x"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("boot services exited"), std::string::npos) << "the loader exited them, not fwsim";
  const json report = Report();
  EXPECT_TRUE(report["exit_boot_services"]);
  EXPECT_TRUE(report["faults"].empty()) << report["faults"];
  EXPECT_EQ(report["boot"]["booted"]["option"], "Boot0001");
  EXPECT_EQ(report["boot"]["attempts"][0]["option"], "Boot0000") << "the Windows option is tried first and fails";
}

TEST_P(FwsimBoot, AMachineWithNothingBootableSaysWhyForEachOption) {
  const fs::path scenarios = fs::path(SELVANE_SOURCE_DIR) / "tests/boot_phase/scenarios";
  // The disks are copied next to the machine.json written below, which keeps the layout of the
  // scenarios folder.
  fs::copy(scenarios / "disks", folder_ / "disks", fs::copy_options::recursive);
  json machine = json::parse(scenario_support::ReadFile(scenarios / "machine.json"));
  // The order picks three different failures: 7 has no Boot0007 variable, 2 names a file that is
  // not on the disk, and 8 exists but is not active.
  machine["variables"].push_back({{"name", "BootOrder"}, {"data", {{"u16", {7, 2, 8}}}}});
  machine["boot"] = {{"load_options", true}};
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before fwsim opens it.
  std::ofstream(folder_ / "machine.json") << machine.dump();

  const scenario_support::Outcome run = Boot(folder_ / "machine.json");
  // Finding nothing to boot still counts as a successful run with status 0; only the text and the
  // report tell the outcome.
  ASSERT_EQ(run.status, 0) << run.output;
  for (const char* line : {"nothing booted:", "  Boot0007: there is no such option",
                           "  Boot0002 \"Gone loader\" \u2192 \\EFI\\gone\\loader.efi, load_image EFI_NOT_FOUND",
                           "  Boot0008 \"Switched off\": skipped (not active)"})
    EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
  EXPECT_FALSE(Report()["exit_boot_services"]);
}

INSTANTIATE_TEST_SUITE_P(Builds, FwsimBoot, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "image" : "host"; });

}  // namespace
