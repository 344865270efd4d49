// `fwsim setup` as a firmware engineer runs it: the laptop booted, its formsets listed,
// requests that cannot run ending with one line and status 2.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

struct Outcome {
  int status;
  std::string output;
};

Outcome Fwsim(const std::string& arguments) {
  const std::string command = std::string(FWSIM_PATH) + " " + arguments + " 2>&1";
  Outcome outcome{-1, ""};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return outcome;
  char buffer[512];
  while (fgets(buffer, sizeof(buffer), pipe) != nullptr) outcome.output += buffer;
  const int status = pclose(pipe);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

class FwsimSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("fwsim_setup_test." + std::to_string(getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path Write(const std::string& name, const std::string& text) {
    std::ofstream(folder_ / name) << text;
    return folder_ / name;
  }

  std::filesystem::path folder_;
  const std::string laptop_ = std::string(SELVANE_SOURCE_DIR) + "/examples/machines/laptop.json";
};

TEST_F(FwsimSetup, BadRequestsEndWithOneLine) {
  const auto bad_keys = Write("bad.keys", "down\nenter bogus\n");
  Outcome run = Fwsim("setup " + laptop_ + " --keys " + bad_keys.string() + " --out " + (folder_ / "out").string());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, "fwsim: " + bad_keys.string() + ": line 2: unknown key \"bogus\"\n");

  run = Fwsim("setup " + laptop_);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.output.find("--out DIR"), std::string::npos) << run.output;

  run = Fwsim("setup " + laptop_ + " --out " + (folder_ / "out").string() + " --formset not-a-guid");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.output.find("not a GUID"), std::string::npos) << run.output;

  const auto headless = Write("headless.json", R"({"name": "headless", "devices": []})");
  run = Fwsim("setup " + headless.string() + " --list");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.output.find("no \"hii-database\" device"), std::string::npos) << run.output;
}

TEST_F(FwsimSetup, AFormsetNobodyInstalledIsNotFoundAndTheReportIsStillWritten) {
  const auto out = folder_ / "out";
  Outcome run = Fwsim("setup " + laptop_ + " --out " + out.string() + " --formset 5e1a0000-0000-0000-0000-000000000000");
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_NE(run.output.find("no installed formset has the GUID 5e1a0000-0000-0000-0000-000000000000"), std::string::npos)
      << run.output;
  std::ifstream in(out / "report.json");
  ASSERT_TRUE(in) << "the report is written before the error";
  const nlohmann::json report = nlohmann::json::parse(in);
  EXPECT_EQ(report["setup"]["send_form"], "EFI_NOT_FOUND");
  EXPECT_GE(report["setup"]["setup_forms_signal"]["handlers_called"].get<int>(), 1)
      << "the driver's setup-forms handler ran";
}

}  // namespace
