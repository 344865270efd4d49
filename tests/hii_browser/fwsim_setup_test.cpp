// `fwsim setup` as a firmware engineer runs it: the laptop's Boot Maintenance Manager
// shown and walked through by the example key script, on the host-linked driver and on
// Selvane.efi alike; its formsets listed; requests that cannot run ending with one line
// and status 2.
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

using scenario_support::Outcome;

// Runs the fwsim binary as a separate command and checks its exit status, its printed output and
// the files it leaves behind. Tests assemble an argument string and hand it to Fwsim, which puts
// the compiled-in FWSIM_PATH in front. The fixture gives each test an emptied scratch folder for
// scripts, machine files and reports, plus the path of the example laptop machine. Where a run
// plays keys, the test reads report.json first and finds the screen files through the names listed
// there.
Outcome Fwsim(const std::string& arguments) {
  return scenario_support::RunCommand(std::string(FWSIM_PATH) + " " + arguments);
}

class FwsimSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart. Tests of one process share
    // the name, which is why the folder is emptied before each of them.
    folder_ = std::filesystem::temp_directory_path() / ("fwsim_setup_test." + std::to_string(getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path Write(const std::string& name, const std::string& text) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file, so a command started afterwards reads the complete text.
    std::ofstream(folder_ / name) << text;
    return folder_ / name;
  }

  std::filesystem::path folder_;
  const std::string laptop_ = std::string(SELVANE_SOURCE_DIR) + "/examples/machines/laptop.json";
};

// A file that cannot be opened yields an empty string, not an error, so a missing screen shows up
// later as a title that was not found.
std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(FwsimSetup, WalksTheBootMaintenancePagesOnTheHostDriverAndTheImage) {
  const std::string keys = std::string(SELVANE_SOURCE_DIR) + "/examples/keys/boot-maintenance.keys";
  std::vector<std::vector<std::string>> runs;
  const char* efi_dir = std::getenv("SELVANE_EFI_DIR");
  // The empty string selects the host-linked driver; the second pass adds --images. The
  // environment variable SELVANE_EFI_DIR, when set, overrides the directory compiled in under the
  // same name.
  for (const std::string& images : {std::string(), " --images " + std::string(efi_dir ? efi_dir : SELVANE_EFI_DIR)}) {
    // Separate folders keep the second pass from reading a report or screen left by the first.
    const auto out = folder_ / (images.empty() ? "host" : "image");
    const Outcome run = Fwsim("setup " + laptop_ + " --keys " + keys + " --out " + out.string() + images);
    ASSERT_EQ(run.status, 0) << run.output;
    std::ifstream in(out / "report.json");
    const nlohmann::json report = nlohmann::json::parse(in);
    EXPECT_EQ(report["setup"]["send_form"], "EFI_SUCCESS");
    // Zero keys left means the script was consumed to its end; a browser that closed early would
    // leave some over.
    EXPECT_EQ(report["setup"]["keys_left"], 0);
    std::vector<std::string> screens;
    for (const auto& name : report["setup"]["screens"]) {
      screens.push_back(ReadFile(out / (name.get<std::string>() + ".txt")));
      EXPECT_TRUE(std::filesystem::exists(out / (name.get<std::string>() + ".png"))) << name;
    }
    // front() on an empty vector is undefined. This assertion also leaves the test at once, so
    // reaching the comparison after the loop means both passes stored their screens.
    ASSERT_FALSE(screens.empty());
    EXPECT_NE(screens.front().find("Boot Maintenance Manager"), std::string::npos) << screens.front();
    EXPECT_NE(screens.front().find("> \u25B6 Boot Options"), std::string::npos) << screens.front();
    // The first line of a screen is its form's title (one title line, the formset's
    // only above its main form): every page the script opens.
    std::string titles;
    for (const auto& screen : screens) {
      // The separator stops a page name from matching across the end of one title and the start of
      // the next.
      titles += screen.substr(0, screen.find('\n')) + "|";
      // Both searches must land on the same newline. With the title "Boot Options" that is
      // position 12, followed directly by the horizontal rule; a second title line would move the
      // rule to a later newline.
      EXPECT_EQ(screen.find("\n\u2500"), screen.find('\n')) << "the rule follows the one title line:\n" << screen;
    }
    // Titles are searched as one joined string, so neither the order of the pages nor repeated
    // visits matter here.
    for (const char* page : {"Boot Options", "Change Boot Order", "Driver Options", "Console Options",
                             "Console Input Device Select", "Set Time Out Value"})
      EXPECT_NE(titles.find(page), std::string::npos) << page << " never shown: " << titles;
    runs.push_back(screens);
  }
  // Whole screen texts are compared in order, so an extra screen, a missing one or a single
  // differing character fails.
  EXPECT_EQ(runs[0], runs[1]) << "the image shows the same pages as the host-linked driver";
}

TEST_F(FwsimSetup, ListsTheInstalledFormsets) {
  const Outcome run = Fwsim("setup " + laptop_ + " --list");
  ASSERT_EQ(run.status, 0) << run.output;
  for (const char* line :
       {"formset 642237c7-35d4-472d-8365-12e0ccf27a22 \"Boot Maintenance Manager\"",
        "varstore 0x1000 \"BmmData\" 1564 bytes", "form 0x1014 \"Boot Options\"",
        "goto 0x1004 \"Change Boot Order\" -> form 0x1004", "label 0x1016",
        "formset 1f2d63e1-febd-4dc7-9cc5-ba2b1cef9c5b \"File Explorer\"", "varstore 0x1000 \"FeData\" 406 bytes"})
    EXPECT_NE(run.output.find(line), std::string::npos) << line;
}

TEST_F(FwsimSetup, BadRequestsEndWithOneLine) {
  // The first line is valid and so is "enter" on the second, so the error has to single out both
  // the line and the word.
  const auto bad_keys = Write("bad.keys", "down\nenter bogus\n");
  Outcome run = Fwsim("setup " + laptop_ + " --keys " + bad_keys.string() + " --out " + (folder_ / "out").string());
  EXPECT_EQ(run.status, 2);
  // Exact equality, rather than a search, is what proves that nothing else is printed before or
  // after the line.
  EXPECT_EQ(run.output, "fwsim: " + bad_keys.string() + ": line 2: unknown key \"bogus\"\n");

  // Without a terminal (the test's output is a pipe) the keys must come from a script.
  for (const std::string& out : {std::string(), " --out " + (folder_ / "out").string()}) {
    // Standard input is redirected too, and the message must be the same whether or not --out is
    // given.
    run = Fwsim("setup " + laptop_ + out + " </dev/null");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output,
              "fwsim: setup runs on a terminal or plays a key script: give --keys SCRIPT (and --out DIR)\n");
  }

  // This request lacks --keys as well, yet the expected complaint is about the GUID.
  run = Fwsim("setup " + laptop_ + " --out " + (folder_ / "out").string() + " --formset not-a-guid");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.output.find("not a GUID"), std::string::npos) << run.output;

  // Well-formed JSON with an empty device list, so the failure comes from the absent database and
  // not from parsing.
  const auto headless = Write("headless.json", R"({"name": "headless", "devices": []})");
  run = Fwsim("setup " + headless.string() + " --list");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.output.find("no \"hii-database\" device"), std::string::npos) << run.output;
}

TEST_F(FwsimSetup, AFormsetNobodyInstalledIsNotFoundAndTheReportIsStillWritten) {
  const auto out = folder_ / "out";
  // An empty script is still a script: it meets the need for --keys while supplying no key.
  const auto no_keys = Write("none.keys", "");
  Outcome run = Fwsim("setup " + laptop_ + " --keys " + no_keys.string() + " --out " + out.string() +
                      " --formset 5e1a0000-0000-0000-0000-000000000000");
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_NE(run.output.find("no installed formset has the GUID 5e1a0000-0000-0000-0000-000000000000"),
            std::string::npos)
      << run.output;
  std::ifstream in(out / "report.json");
  // Parsing a stream that failed to open would throw, so the file's existence is asserted first.
  ASSERT_TRUE(in) << "the report is written before the error";
  const nlohmann::json report = nlohmann::json::parse(in);
  EXPECT_EQ(report["setup"]["send_form"], "EFI_NOT_FOUND");
  EXPECT_GE(report["setup"]["setup_forms_signal"]["handlers_called"].get<int>(), 1)
      << "the driver's setup-forms handler ran";
}

}  // namespace
