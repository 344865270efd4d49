// `fwsim update` as a firmware engineer runs it: the pages of the laptop's update as PNG
// files and the exit status in the report; bad requests end with one line and status 2.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "tests/scenario_support/command_run.h"

namespace update_test {
namespace {

using scenario_support::Outcome;

// FWSIM_PATH is fixed when the test is built. The arguments are appended as they are, without
// quoting.
Outcome Fwsim(const std::string& arguments) {
  return scenario_support::RunCommand(std::string(FWSIM_PATH) + " " + arguments);
}

TEST(FwsimUpdateTest, WritesEachPageTheProgressStepsAndTheLastFrame) {
  // The process id keeps test runs at the same time out of each other's folders.
  const std::filesystem::path out =
      std::filesystem::temp_directory_path() / ("fwsim_update_test." + std::to_string(getpid()));
  // Pages left by an earlier run with the same id would satisfy the existence checks below even if
  // this run wrote nothing.
  std::filesystem::remove_all(out);
  const std::string laptop = std::string(SELVANE_SOURCE_DIR) + "/examples/machines/laptop.json";
  const Outcome run = Fwsim("update " + laptop + " --out " + out.string());
  ASSERT_EQ(run.status, 0) << run.output;
  for (const char* file : {"1-initializing.png", "2-progress.png", "3-completed.png", "progress-025.png",
                           "progress-050.png", "progress-075.png", "progress-100.png", "final.png"}) {
    EXPECT_TRUE(std::filesystem::exists(out / file)) << file;
    EXPECT_NE(run.output.find(file), std::string::npos) << "not listed: " << file;
  }
  std::ifstream in(out / "report.json");
  const nlohmann::json report = nlohmann::json::parse(in);
  EXPECT_EQ(report["update"]["status"], "EFI_SUCCESS");
  // Three pages, four progress steps and the last frame make the eight screens, the same files as
  // in the list above.
  EXPECT_EQ(report["update"]["screens"].size(), 8u);
  // The laptop's own resolution has to be back at the end of the run, whatever mode the update
  // pages were drawn in.
  EXPECT_EQ(report["devices"]["display"]["resolution"], "1920x1080") << "the mode was not restored";
  std::filesystem::remove_all(out);
}

TEST(FwsimUpdateTest, BadRequestsEndWithOneLine) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("fwsim_update_bad." + std::to_string(getpid()));
  // Made before the cases run, because the third one reads its machine file from here.
  std::filesystem::create_directories(folder);
  { std::ofstream(folder / "no-display.json") << R"({"name": "headless", "devices": []})"; }
  const std::string laptop = std::string(SELVANE_SOURCE_DIR) + "/examples/machines/laptop.json";
  const struct {
    const char* name;
    std::string arguments;
    const char* says;
  } cases[] = {
      {"no --out", "update " + laptop, "--out"},
      {"no machine", "update --out " + folder.string(), "machine file"},
      {"no display", "update " + (folder / "no-display.json").string() + " --out " + (folder / "shots").string(),
       "no \"graphics\" device"},
  };
  for (const auto& c : cases) {
    const Outcome run = Fwsim(c.arguments);
    EXPECT_EQ(run.status, 2) << c.name << ": " << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << c.name << ": " << run.output;
    // Exactly one newline in the whole output means one message line, with no usage text or second
    // error after it. The fragment checked above shows that the line names the right problem.
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << c.name << ": " << run.output;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace update_test
