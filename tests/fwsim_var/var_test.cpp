// fwsim var on a state folder: the byte forms of the machine description in, whole files
// out (a shorter value leaves no tail), clear errors that change nothing; and the boot's
// warning for an order list whose tail an in-place rewrite left behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/scenario_support/command_run.h"

namespace {

namespace fs = std::filesystem;
using scenario_support::ReadFile;
using scenario_support::RunCommand;

constexpr const char* kGlobal = "8be4df61-93ca-11d2-aa0d-00e098032b8c";

fs::path FreshFolder(const std::string& name) {
  fs::path folder = fs::path(::testing::TempDir()) / ("fwsim_var_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

scenario_support::Outcome Var(const std::string& arguments) {
  return RunCommand(std::string(FWSIM_PATH) + " var " + arguments);
}

std::string BootOrderFile(const fs::path& state) { return (state / (std::string("BootOrder-") + kGlobal)).string(); }

std::map<std::string, std::string> FolderContents(const fs::path& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::directory_iterator(folder)) contents[entry.path().filename()] = ReadFile(entry.path());
  return contents;
}

TEST(FwsimVar, SetTakesTheMachineDescriptionsByteFormsAndGetShowsThem) {
  const fs::path folder = FreshFolder("forms");
  std::ofstream(folder / "data.bin", std::ios::binary) << std::string("\x01\x02\x03", 3);
  struct Case {
    std::string data;
    std::string hex;
  };
  const Case cases[] = {
      {"'0500 0400'", "05000400"},
      {R"('{"u16": [5, "0x2001"]}')", "05000120"},
      {R"('{"utf16z": "Hi"}')", "480069000000"},
      {"'{\"file\": \"" + (folder / "data.bin").string() + "\"}'", "010203"},
  };
  const std::string state = (folder / "state").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    auto set = Var("set " + state + " Test --data " + c.data);
    ASSERT_EQ(set.status, 0) << set.output;
    auto get = Var("get " + state + " Test");
    ASSERT_EQ(get.status, 0) << get.output;
    const auto entry = nlohmann::json::parse(get.output);
    EXPECT_EQ(entry["data"], c.hex);
    EXPECT_EQ(entry["name"], "Test");
    EXPECT_EQ(entry["guid"], kGlobal);
    EXPECT_EQ(entry["attributes"], nlohmann::json::parse(R"(["NV", "BS", "RT"])"));
  }
  auto list = Var("list " + state);
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.output.find("Test"), std::string::npos) << list.output;
  EXPECT_NE(list.output.find("NV,BS,RT  3 bytes"), std::string::npos) << list.output;
  fs::remove_all(folder);
}

// What efibootmgr -o does to a folder (a shorter write over the old file) against fwsim var.
TEST(FwsimVar, AShorterValueReplacesTheWholeFile) {
  const fs::path folder = FreshFolder("shorter");
  const std::string state = (folder / "state").string();
  ASSERT_EQ(
      Var("set " + state + R"( BootOrder --data '{"u16": ["0x2001", "0x2002", "0x2004", 4, 5, "0x3000"]}')").status, 0);
  ASSERT_EQ(Var("set " + state + R"( BootOrder --data '{"u16": [5, 4]}')").status, 0);
  EXPECT_EQ(ReadFile(BootOrderFile(state)), std::string("\x07\x00\x00\x00\x05\x00\x04\x00", 8));

  // New attributes replace the variable (delete, then write).
  ASSERT_EQ(Var("set " + state + " BootOrder --data 0100 --attributes NV,BS").status, 0);
  EXPECT_EQ(ReadFile(BootOrderFile(state)), std::string("\x03\x00\x00\x00\x01\x00", 6));

  ASSERT_EQ(Var("delete " + state + " BootOrder").status, 0);
  EXPECT_FALSE(fs::exists(BootOrderFile(state)));
  fs::remove_all(folder);
}

TEST(FwsimVar, BadRequestsFailClearlyAndChangeNothing) {
  const fs::path folder = FreshFolder("errors");
  const fs::path state = folder / "state";
  ASSERT_EQ(Var("set " + state.string() + " Timeout --data 0500").status, 0);
  struct Case {
    std::string arguments;
    const char* message;
  };
  const Case cases[] = {
      {"get STATE Missing", "no variable Missing-8be4df61"},
      {"delete STATE Missing", "no variable Missing-8be4df61"},
      {"get STATE Timeout not-a-guid", "not a GUID"},
      {"set STATE Timeout", "needs --data"},
      {"set STATE Timeout --data 05zz", "--data"},
      {"set STATE Timeout --data '{\"u16\": [70000]}'", "--data"},
      {"set STATE Timeout --data '{oops'", "not valid JSON"},
      {"set STATE Timeout --data 05 --attributes NV,XX", "unknown attribute \"XX\""},
      {"set STATE Timeout --data 05 --attributes BS,RT", "only non-volatile"},
      {"get STATE Timeout --data 05", "belong to var set"},
      {"frob STATE", "unknown action"},
      {"list /no/such/folder", "not a folder"},
  };
  const auto before = FolderContents(state);
  for (const auto& c : cases) {
    std::string arguments = c.arguments;
    if (auto at = arguments.find("STATE"); at != std::string::npos) arguments.replace(at, 5, state.string());
    auto run = Var(arguments);
    EXPECT_EQ(run.status, 2) << arguments << ": " << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << arguments << ": " << run.output;
  }
  EXPECT_EQ(FolderContents(state), before);

  // A malformed file in the folder is named, and nothing is written.
  std::ofstream(state / (std::string("Broken-") + kGlobal), std::ios::binary) << std::string("\x07\x00", 2);
  const auto with_broken = FolderContents(state);
  auto run = Var("set " + state.string() + " Timeout --data 0100");
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_NE(run.output.find("Broken-"), std::string::npos) << run.output;
  EXPECT_EQ(FolderContents(state), with_broken);
  fs::remove_all(folder);
}

// efibootmgr -o 0005,0004 on a folder, as reported: the file rewritten in place, its tail
// kept. The boot warns about the repeated numbers and uses the data as it stands.
TEST(FwsimVar, BootWarnsAboutAnOrderListsLeftOverTail) {
  const fs::path folder = FreshFolder("tail");
  const fs::path state = folder / "state";
  const std::string machine = std::string(SELVANE_SOURCE_DIR) + "/examples/machines/laptop.json";
  ASSERT_EQ(Var("set " + state.string() +
                R"( BootOrder --data '{"u16": ["0x2001", "0x2002", "0x2004", 4, 5, "0x3000"]}')")
                .status,
            0);
  {
    std::fstream file(BootOrderFile(state), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(4);
    file.write("\x05\x00\x04\x00", 4);  // 0005,0004 over the first two numbers, no truncation
  }
  auto boot = RunCommand(std::string(FWSIM_PATH) + " boot " + machine + " --state " + state.string());
  ASSERT_EQ(boot.status, 0) << boot.output;
  const std::string expected =
      "warning: BootOrder-8be4df61-93ca-11d2-aa0d-00e098032b8c lists 0004,0005 again from position 4 "
      "(0005,0004,2004,0004,0005,3000)";
  EXPECT_NE(boot.output.find(expected), std::string::npos) << boot.output;
  const auto report = nlohmann::json::parse(ReadFile(state / "report.json"));
  ASSERT_EQ(report["warnings"].size(), 1u);
  EXPECT_EQ(report["warnings"][0].get<std::string>().rfind(expected.substr(9), 0), 0u);
  // The run started from the list as it stood.
  bool found = false;
  for (const auto& variable : report["variables_at_start"])
    if (variable["name"] == "BootOrder") found = variable["data"] == "050004000420040005000030";
  EXPECT_TRUE(found);

  // A list without repeats draws no warning.
  auto again = RunCommand(std::string(FWSIM_PATH) + " boot " + machine + " --state " + state.string());
  EXPECT_EQ(again.output.find("warning:"), std::string::npos) << again.output;
  fs::remove_all(folder);
}

}  // namespace
