// fwsim explain on the sample laptop, on the host-linked driver and on Selvane.efi: after a
// boot with the stick in, the next run tells why the stick's option went or stayed, for
// the Setup USB restriction switched on (as a user does in Setup between two boots) and
// for a platform removal handler that keeps the option of the stick taken out.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kSetupStateFile = "Setup-a04a27f4-df00-4d42-b552-39511302113d";
constexpr std::size_t kUsbBootRestrictionByte = 92;
constexpr std::size_t kVariableAttributesBytes = 4;

std::string Slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct FwsimResult {
  int status;
  std::string out;
};

FwsimResult Fwsim(const std::string& arguments, const fs::path& folder) {
  const fs::path out = folder / "stdout";
  const std::string command = std::string(FWSIM_PATH) + " " + arguments + " >" + out.string() + " 2>&1";
  int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(out)};
}

// A folder of its own per case and process (CTest runs cases side by side), holding a
// copy of the laptop's machine file and disks, so a changed copy reads the same volumes.
fs::path LaptopCopy(const std::string& name, const json& machine) {
  fs::path folder = fs::path(::testing::TempDir()) / ("explain_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::copy(fs::path(SELVANE_SOURCE_DIR) / "examples/machines/disks", folder / "disks", fs::copy_options::recursive);
  std::ofstream(folder / "laptop.json") << machine.dump(2);
  return folder;
}

json Laptop() { return json::parse(Slurp(fs::path(SELVANE_SOURCE_DIR) / "examples/machines/laptop.json")); }

// The explanation of the option whose path before the run was the stick's.
json StickOption(const json& explanation) {
  for (const auto& option : explanation["options"])
    if (!option["before"].is_null() && option["before"].value("device_path", "").rfind("UsbWwid(", 0) == 0)
      return option;
  return nullptr;
}

json OptionNumbered(const json& explanation, const std::string& number) {
  for (const auto& option : explanation["options"])
    if (option["option"] == number) return option;
  return nullptr;
}

class LaptopExplain : public ::testing::TestWithParam<bool> {
 protected:
  std::string Images() const { return GetParam() ? " --images " + std::string(SELVANE_EFI_DIR) : ""; }
};

TEST_P(LaptopExplain, SaysTheUsbOptionsWereDeletedByTheSetupRestriction) {
  const fs::path folder = LaptopCopy(std::string("restricted") + (GetParam() ? "_image" : "_host"), Laptop());
  const std::string state = (folder / "state").string();
  ASSERT_EQ(Fwsim("boot " + (folder / "laptop.json").string() + " --state " + state + Images(), folder).status, 0);

  // The user sets USB boot restriction in Setup: the stored variable changes.
  const fs::path setup = folder / "state" / kSetupStateFile;
  std::string bytes = Slurp(setup);
  ASSERT_GT(bytes.size(), kVariableAttributesBytes + kUsbBootRestrictionByte);
  bytes[kVariableAttributesBytes + kUsbBootRestrictionByte] = 1;
  std::ofstream(setup, std::ios::binary) << bytes;

  FwsimResult run =
      Fwsim("explain " + (folder / "laptop.json").string() + " --state " + state + " --boot" + Images() + " --json",
            folder);
  ASSERT_EQ(run.status, 0) << run.out;
  const json explanation = json::parse(run.out);
  const json stick = StickOption(explanation);
  ASSERT_FALSE(stick.is_null()) << run.out;
  EXPECT_TRUE(stick["after"].is_null());
  EXPECT_EQ(stick["decisions"], json::parse(R"([{"decision": "deleted", "rule": "USB boot restricted by setup"}])"));
  const json group = OptionNumbered(explanation, "2001");
  EXPECT_TRUE(group["after"].is_null()) << group;
  EXPECT_EQ(group["decisions"],
            json::parse(R"([{"decision": "deleted", "rule": "group option not allowed by setup"}])"));
  fs::remove_all(folder);
}

TEST_P(LaptopExplain, SaysThePlatformHandlerKeptTheRemovedSticksOption) {
  json machine = Laptop();
  // The platform's removal handler keeps every option the rules would delete.
  machine["devices"].push_back(json::parse(R"({"kind": "signal-handlers", "name": "keep-all", "handlers": [
      {"signal": "option-removal", "answer": {"status": 2, "keep": 1}}]})"));
  const fs::path folder = LaptopCopy(std::string("handler") + (GetParam() ? "_image" : "_host"), machine);
  const std::string state = (folder / "state").string();
  const std::string file = (folder / "laptop.json").string();
  ASSERT_EQ(Fwsim("boot " + file + " --state " + state + Images(), folder).status, 0);

  FwsimResult text =
      Fwsim("explain " + file + " --state " + state + " --boot" + Images() + " --unplug usb-stick", folder);
  ASSERT_EQ(text.status, 0) << text.out;
  EXPECT_NE(text.out.find("\"EFI USB Device\": unchanged\n  before: \"EFI USB Device\" UsbWwid("), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("  kept: by platform handler\n"), std::string::npos) << text.out;

  FwsimResult run =
      Fwsim("explain " + file + " --state " + state + " --boot" + Images() + " --unplug usb-stick --json", folder);
  ASSERT_EQ(run.status, 0) << run.out;
  const json stick = StickOption(json::parse(run.out));
  ASSERT_FALSE(stick.is_null()) << run.out;
  EXPECT_EQ(stick["after"], stick["before"]);
  EXPECT_EQ(stick["decisions"], json::parse(R"([{"decision": "kept", "rule": "by platform handler"}])"));
  fs::remove_all(folder);
}

std::map<std::string, std::string> FolderContents(const fs::path& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::directory_iterator(folder)) contents[entry.path().filename()] = Slurp(entry.path());
  return contents;
}

// Without --boot, explain reads the last run's report: the same story as the run told,
// and the state folder (variables, CMOS, report) exactly as it was.
TEST_P(LaptopExplain, ReadsTheLastRunWithoutChangingTheStateFolder) {
  const fs::path folder = LaptopCopy(std::string("read") + (GetParam() ? "_image" : "_host"), Laptop());
  const std::string state = (folder / "state").string();
  const std::string file = (folder / "laptop.json").string();
  ASSERT_EQ(Fwsim("boot " + file + " --state " + state + Images(), folder).status, 0);
  ASSERT_EQ(Fwsim("boot " + file + " --state " + state + Images() + " --unplug usb-stick", folder).status, 0);
  const auto before = FolderContents(folder / "state");

  FwsimResult text = Fwsim("explain " + file + " --state " + state, folder);
  ASSERT_EQ(text.status, 0) << text.out;
  EXPECT_NE(text.out.find("\"EFI USB Device\": deleted\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("  after:  (no option)\n  deleted: device not present\n"), std::string::npos) << text.out;
  EXPECT_EQ(text.out.find("reasons: none"), std::string::npos) << text.out;
  FwsimResult run = Fwsim("explain " + file + " --state " + state + " --json", folder);
  ASSERT_EQ(run.status, 0) << run.out;
  const json stick = StickOption(json::parse(run.out));
  ASSERT_FALSE(stick.is_null()) << run.out;
  EXPECT_EQ(stick["decisions"], json::parse(R"([{"decision": "deleted", "rule": "device not present"}])"));
  EXPECT_EQ(FolderContents(folder / "state"), before) << "explain changed the state folder";
  fs::remove_all(folder);
}

// An operating-system option that existed and only came back into BootOrder: the driver
// calls that "created: new device"; explain says it was listed again. The run is the
// laptop's, its report changed to say so (BootOrder at the start without Boot0001).
TEST_P(LaptopExplain, AnExistingOptionPutBackInBootOrderIsListedAgain) {
  const fs::path folder = LaptopCopy(std::string("relisted") + (GetParam() ? "_image" : "_host"), Laptop());
  const std::string state = (folder / "state").string();
  const std::string file = (folder / "laptop.json").string();
  ASSERT_EQ(Fwsim("boot " + file + " --state " + state + Images(), folder).status, 0);
  const fs::path report_file = folder / "state" / "report.json";
  json report = json::parse(Slurp(report_file));
  report["variables_at_start"] = report["variables"];
  for (auto& variable : report["variables_at_start"])
    if (variable["name"] == "BootOrder") variable["data"] = "0000012002200420";  // 0000,2001,2002,2004
  report["decisions"].push_back({{"option", "0001"}, {"decision", "created"}, {"rule", "new device"}});
  std::ofstream(report_file) << report.dump();

  FwsimResult run = Fwsim("explain " + file + " --state " + state + " --json", folder);
  ASSERT_EQ(run.status, 0) << run.out;
  const json explanation = json::parse(run.out);
  const json ubuntu = OptionNumbered(explanation, "0001");
  ASSERT_FALSE(ubuntu.is_null()) << run.out;
  EXPECT_TRUE(ubuntu["before"]["boot_order"].is_null()) << ubuntu;
  EXPECT_FALSE(ubuntu["after"]["boot_order"].is_null()) << ubuntu;
  ASSERT_FALSE(ubuntu["decisions"].empty()) << ubuntu;
  EXPECT_EQ(ubuntu["decisions"].back(),
            json::parse(R"({"decision": "listed again", "rule": "the option existed; BootOrder lists it"})"));
  const json created = explanation["created"];
  EXPECT_EQ(std::count(created.begin(), created.end(), "0001"), 0) << created;
  FwsimResult text = Fwsim("explain " + file + " --state " + state, folder);
  EXPECT_NE(text.out.find("Boot0001 \"ubuntu\": listed again\n"), std::string::npos) << text.out;
  fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Builds, LaptopExplain, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "image" : "host"; });

// A machine without a trace channel cannot tell the driver's reasons: explain says so
// instead of listing none. A missing or foreign report is a clear error.
TEST(Explain, SaysReasonsNeedATraceChannelAndRefusesAReportItCannotUse) {
  json machine = Laptop();
  json devices = json::array();
  for (const auto& device : machine["devices"])
    if (device["kind"] != "trace-channel") devices.push_back(device);
  machine["devices"] = devices;
  const fs::path folder = LaptopCopy("no_trace", machine);
  const std::string state = (folder / "state").string();
  const std::string file = (folder / "laptop.json").string();

  FwsimResult missing = Fwsim("explain " + file + " --state " + state, folder);
  EXPECT_EQ(missing.status, 2) << missing.out;
  EXPECT_NE(missing.out.find("report.json"), std::string::npos) << missing.out;

  ASSERT_EQ(Fwsim("boot " + file + " --state " + state, folder).status, 0);
  FwsimResult text = Fwsim("explain " + file + " --state " + state, folder);
  ASSERT_EQ(text.status, 0) << text.out;
  EXPECT_NE(text.out.find("reasons: none, the machine has no trace channel"), std::string::npos) << text.out;
  FwsimResult run = Fwsim("explain " + file + " --state " + state + " --json", folder);
  EXPECT_NE(json::parse(run.out).value("note", "").find("trace channel"), std::string::npos) << run.out;

  machine["name"] = "another";
  std::ofstream(folder / "other.json") << machine.dump();
  FwsimResult other = Fwsim("explain " + (folder / "other.json").string() + " --state " + state, folder);
  EXPECT_EQ(other.status, 2) << other.out;
  EXPECT_NE(other.out.find("the report of machine \"laptop\""), std::string::npos) << other.out;
  std::ofstream(folder / "state" / "report.json") << "{\"machine\": \"laptop\"";
  FwsimResult broken = Fwsim("explain " + file + " --state " + state, folder);
  EXPECT_EQ(broken.status, 2) << broken.out;
  EXPECT_NE(broken.out.find("not a run report"), std::string::npos) << broken.out;
  FwsimResult unplug = Fwsim("explain " + file + " --state " + state + " --unplug usb-stick", folder);
  EXPECT_EQ(unplug.status, 2) << unplug.out;
  EXPECT_NE(unplug.out.find("go with --boot"), std::string::npos) << unplug.out;
  fs::remove_all(folder);
}

}  // namespace
