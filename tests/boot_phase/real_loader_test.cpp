// Operating-system loaders nobody here wrote, booted by the platform's boot manager: the
// Linux kernel's EFI stub and GRUB, from Debian packages (scripts/fetch-test-loaders), as
// the laptop's ubuntu option on its system partition, on the host-linked images and on
// the PE images. The kernel reaches ExitBootServices and its takeover ends the run; GRUB
// shows its prompt and, with no key coming, the run ends as waiting for input inside it.
// When the loaders are missing the tests fail, saying how to fetch them.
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

struct RealLoader {
  const char* name;
  const char* file;  // in the loader cache, placed as \EFI\Loaders\<file>
  bool takes_over;
  const char* screen;  // text the console shows at the end; "" for none checked
};

const RealLoader kLoaders[] = {
    {"kernel_stub", "vmlinuz.efi", true, ""},
    {"grub", "grubx64.efi", false, "grub>"},
};

class RealLoaderBoot : public ::testing::TestWithParam<std::tuple<RealLoader, bool>> {
 protected:
  void SetUp() override {
    folder_ = fs::path(::testing::TempDir()) / ("real_loader_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // A copy of the laptop whose ubuntu option (Boot0001) names \EFI\Loaders\<file> on its
  // system partition, the loader copied there.
  fs::path LaptopBooting(const std::string& file) {
    const fs::path examples = fs::path(SELVANE_SOURCE_DIR) / "examples/machines";
    fs::copy(examples / "disks", folder_ / "disks", fs::copy_options::recursive);
    const fs::path loaders = folder_ / "disks/laptop-esp/EFI/Loaders";
    fs::create_directories(loaders);
    fs::copy_file(fs::path(SELVANE_TEST_LOADERS_DIR) / file, loaders / file);
    json machine = json::parse(scenario_support::ReadFile(examples / "laptop.json"));
    for (json& variable : machine["variables"])
      if (variable["name"] == "Boot0001")
        variable["data"]["load_option"]["device_path"][1]["path"] = "\\EFI\\Loaders\\" + file;
    std::ofstream(folder_ / "laptop.json") << machine.dump();
    return folder_ / "laptop.json";
  }

  fs::path folder_;
};

TEST_P(RealLoaderBoot, BootedAsTheLaptopsUbuntuOption) {
  const auto& [loader, pe_images] = GetParam();
  ASSERT_TRUE(fs::exists(fs::path(SELVANE_TEST_LOADERS_DIR) / loader.file))
      << SELVANE_TEST_LOADERS_DIR << "/" << loader.file << " is missing: run scripts/fetch-test-loaders (make test "
      << "runs it through scripts/install-deps); it needs the Debian archive";
  const fs::path machine = LaptopBooting(loader.file);
  const scenario_support::Outcome run =
      scenario_support::RunCommand(std::string(FWSIM_PATH) + " boot " + machine.string() + " --report " +
                                   (folder_ / "report.json").string() +
                                   (pe_images ? " --images " + scenario_support::EfiFolder().string() : std::string()));
  ASSERT_EQ(run.status, 0) << run.output;
  const json report = json::parse(scenario_support::ReadFile(folder_ / "report.json"));
  EXPECT_TRUE(report["faults"].empty()) << report["faults"].dump();
  const json& boot = report["boot"];
  ASSERT_GE(boot["attempts"].size(), 2u) << boot.dump(1);
  const json& ubuntu = boot["attempts"][1];
  EXPECT_EQ(ubuntu["option"], "Boot0001");
  EXPECT_EQ(ubuntu["targets"][0]["load_image"], "EFI_SUCCESS");
  EXPECT_EQ(report["exit_boot_services"], loader.takes_over);
  if (loader.takes_over) {
    EXPECT_NE(run.output.find(std::string("booted Boot0001 \"ubuntu\" \u2192 \\EFI\\Loaders\\") + loader.file +
                              ": the loader took over (ExitBootServices, map key 0x"),
              std::string::npos)
        << run.output;
    EXPECT_FALSE(boot["takeover"]["step"].get<std::string>().empty());
  } else {
    EXPECT_TRUE(boot["booted"].is_null());
    EXPECT_TRUE(ubuntu["targets"][0].value("run_ended", false)) << "the loader never returned";
    EXPECT_FALSE(report["waiting_for_input"].is_null()) << "the prompt waits for a key that does not come";
  }
  std::string screen;
  for (const json& line : report["console"]["screen"]) screen += line.get<std::string>() + "\n";
  EXPECT_NE(screen.find(loader.screen), std::string::npos) << screen;
}

INSTANTIATE_TEST_SUITE_P(Laptop, RealLoaderBoot, ::testing::Combine(::testing::ValuesIn(kLoaders), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_image" : "_host");
                         });

}  // namespace
