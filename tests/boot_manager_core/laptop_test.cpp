// The sample laptop boots with Selvane, host-linked and as the shipped Selvane.efi: the
// run report shows the load-file handle, the shared records, the library package lists
// with the flash map's build information, and the boot script table saved in the lock
// box at ready-to-lock.
#include <cstdlib>
#include <filesystem>

#include "sim/platform/platform.h"
#include "tests/boot_manager_core/firmware_fixture.h"

namespace {

using nlohmann::json;

// Every test below takes one of these values as its parameter. HostLinked leaves the platform
// options at their defaults, while PeImage points images_dir at the folder that holds Selvane.efi.
// BootLaptop turns the value into a run report, and the tests make the same assertions on it
// either way, so the two builds have to show the same behaviour.
enum class Build { HostLinked, PeImage };

// The environment variable wins over the path compiled in through the macro of the same name, so a
// run can use another image folder without a rebuild. A variable that is set but empty still
// counts as set.
std::filesystem::path EfiFolder() {
  const char* dir = std::getenv("SELVANE_EFI_DIR");
  return dir != nullptr ? std::filesystem::path(dir) : std::filesystem::path(SELVANE_EFI_DIR);
}

// Firmware state lives in globals, so it is reset before the machine starts and again once the
// report is taken; otherwise one boot would leak into the next test. The report is held by value
// and outlives the platform.
json BootLaptop(Build build) {
  spine::testing::ResetFirmwareState();
  sim::Machine machine =
      sim::LoadMachineFile(std::filesystem::path(SELVANE_SOURCE_DIR) / "examples/machines/laptop.json");
  sim::PlatformOptions options;
  if (build == Build::PeImage) {
    options.images_dir = EfiFolder();
    // EXPECT rather than ASSERT, because the fatal macros can only be used in functions that
    // return void.
    EXPECT_TRUE(std::filesystem::exists(options.images_dir / "Selvane.efi"))
        << options.images_dir << " has no Selvane.efi; build the firmware images first";
  }
  sim::Platform platform(machine, options);
  platform.Dispatch();
  EXPECT_EQ(platform.ExitBootServices(), EFI_SUCCESS);
  json report = platform.Report();
  spine::testing::ResetFirmwareState();
  return report;
}

// Returns the first match as a pointer into the list, so the caller must keep the report alive
// while using it. The contains check comes first because indexing a const object with a missing
// key is undefined.
const json* FindBy(const json& list, const char* key, const std::string& value) {
  for (const auto& entry : list)
    if (entry.contains(key) && entry[key] == value) return &entry;
  return nullptr;
}

class Laptop : public ::testing::TestWithParam<Build> {};

TEST_P(Laptop, SelvaneLoadsAndItsRecordsShowInTheRunReport) {
  const json report = BootLaptop(GetParam());
  const json* selvane = FindBy(report["images"], "name", "Selvane");
  ASSERT_NE(selvane, nullptr);
  EXPECT_EQ((*selvane)["status"], "EFI_SUCCESS");

  const json& devices = report["devices"];
  const json* load_file = FindBy(devices["handles"]["handles"], "device_path",
                                 "0104140033c3541cff240645a9d60a624e09ae7e7fff0400");
  ASSERT_NE(load_file, nullptr);
  EXPECT_EQ((*load_file)["protocols"], json({"DevicePath", "LoadFile"}));

  const json& records = devices["shared-records"];
  EXPECT_EQ(records["boot_manager_shared_state"]["bytes_0_to_4"], "0000010100");
  EXPECT_EQ(records["flash_map_copy"]["signature"], "QFDM");
  const json* setup_forms = FindBy(records["signal_points"], "guid", "d74ef78e-c75b-4786-ba79-d2c2b6725250");
  ASSERT_NE(setup_forms, nullptr);
  EXPECT_EQ((*setup_forms)["handlers"], json::parse(R"([{"priority": 8, "removed": false}])"));
}

TEST_P(Laptop, BuildInformationTextsReplaceTheBootLibStrings) {
  const json report = BootLaptop(GetParam());
  const json* boot_lib =
      FindBy(report["devices"]["hii"]["package_lists"], "guid", "3b4d9b23-95ac-44f6-9fcd-0e9594586c72");
  ASSERT_NE(boot_lib, nullptr);
  // The whole array is compared, so an extra, missing or reordered changed string fails as well.
  EXPECT_EQ((*boot_lib)["changed_strings"], json::parse(R"([
    {"language": "en-US", "id": 25, "text": "QV14 1.07.2"},
    {"language": "en-US", "id": 26, "text": "LTP14 Rev B"},
    {"language": "en-US", "id": 27, "text": "Quorvanta Core 5.32"}])"));
  std::vector<std::string> languages;
  for (const auto& language : (*boot_lib)["languages"]) languages.push_back(language["language"]);
  EXPECT_EQ(languages, (std::vector<std::string>{"en-US", "fr-FR", "es-ES", "zh-TW", "zh-CN"}));
  EXPECT_NE(FindBy(report["devices"]["hii"]["package_lists"], "guid", "55f53162-7301-48a2-892d-97ecead6c8f2"),
            nullptr);
}

TEST_P(Laptop, ReadyToLockSavesTheBootScriptTable) {
  const json report = BootLaptop(GetParam());
  const json& messages = report["devices"]["smm"]["lock_box_messages"];
  ASSERT_EQ(messages.size(), 4u);
  // The messages come in pairs, a save followed by its attributes: 0 and 1 for the table, 2 and 3
  // for the 8-byte base address.
  EXPECT_EQ(messages[0]["command"], "save");
  EXPECT_EQ(messages[0]["entry"], "aea6b965-dcf5-4311-b4b8-0f12464494d2");
  EXPECT_EQ(messages[1]["command"], "set attributes");
  EXPECT_EQ(messages[2]["entry"], "1810ab4a-2314-4df6-81eb-67c6ec058591");
  EXPECT_EQ(messages[2]["length"], 8);
  for (const auto& message : messages) EXPECT_EQ(message["status"], "EFI_SUCCESS");
}

// The lambda gives each case a readable suffix, such as
// SelvaneLoadsAndItsRecordsShowInTheRunReport/host, in place of an index.
INSTANTIATE_TEST_SUITE_P(Builds, Laptop, ::testing::Values(Build::HostLinked, Build::PeImage),
                         [](const auto& info) { return info.param == Build::HostLinked ? "host" : "image"; });

}  // namespace
