// Two operating-system loaders nobody here wrote, run as binaries on the sample laptop:
// the Linux kernel's EFI stub and GRUB, from Debian packages (scripts/fetch-test-loaders),
// placed on the laptop's system partition and started from the file explorer, on the
// host-linked driver and on Selvane.efi. The kernel reaches ExitBootServices with a valid
// map key (boot services are exited) and its first step after it is recorded; GRUB draws
// its prompt on the console and, with no key coming, the run ends as waiting for input.
// A loader that faults when the explorer starts it is recorded and the report written.
// When the loaders are missing the tests fail, saying how to fetch them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/pe_loader/synthetic_image.h"
#include "tests/scenario_support/command_run.h"

namespace {

namespace fs = std::filesystem;

using scenario_support::Outcome;
using scenario_support::RunCommand;

constexpr char kExplorerFormSet[] = "1f2d63e1-febd-4dc7-9cc5-ba2b1cef9c5b";

// The explorer lists SYSTEM first; its root holds EFI; EFI holds ., .., BOOT, Loaders,
// ... ; Loaders holds ., .., crash.efi, grubx64.efi, vmlinuz.efi. Entering a folder
// keeps the line the cursor was on (Loaders, the fourth), so "up" and "down" from there.
constexpr char kToLoaders[] = "enter  enter  down*3 enter  ";

struct LoaderCase {
  const char* name;
  const char* keys;                 // after kToLoaders
  std::vector<std::string> screen;  // lines the console shows at the end
  bool exits_boot_services;
  bool waits_for_input;
  // The image the one recorded fault names; "" for none; null when not checked (what
  // follows the kernel's ExitBootServices is its takeover of the machine).
  const char* fault_image;
  const char* started;  // the StartImage record of the boot manager services
};

const LoaderCase kCases[] = {
    {"kernel_stub_exits_boot_services", "down enter", {}, true, false, nullptr, "the run ended inside the image"},
    {"grub_reaches_its_prompt",
     "enter",
     {"GNU GRUB  version", "grub>"},
     false,
     true,
     "",
     "the run ended inside the image"},
    {"a_faulting_loader_is_recorded", "up enter", {}, false, false, "crash.efi", "the run ended inside the image"},
};

fs::path LoadersDir() { return fs::path(SELVANE_TEST_LOADERS_DIR); }

class OsLoader : public ::testing::TestWithParam<std::tuple<LoaderCase, bool>> {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("os_loader_test." + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // A copy of the laptop whose system partition holds the loaders in \EFI\Loaders.
  fs::path LaptopWithLoaders() {
    const fs::path examples = fs::path(SELVANE_SOURCE_DIR) / "examples" / "machines";
    fs::copy(examples / "disks", folder_ / "disks", fs::copy_options::recursive);
    fs::copy_file(examples / "laptop.json", folder_ / "laptop.json");
    const fs::path loaders = folder_ / "disks" / "laptop-esp" / "EFI" / "Loaders";
    fs::create_directories(loaders);
    for (const char* file : {"vmlinuz.efi", "grubx64.efi"}) fs::copy_file(LoadersDir() / file, loaders / file);
    // ud2 at its entry point.
    const pe_test::SyntheticImage crash = pe_test::BuildImage({0x0F, 0x0B});
    std::ofstream(loaders / "crash.efi", std::ios::binary)
        .write(reinterpret_cast<const char*>(crash.bytes.data()), static_cast<std::streamsize>(crash.bytes.size()));
    return folder_ / "laptop.json";
  }

  fs::path folder_;
};

TEST_P(OsLoader, StartedFromTheFileExplorer) {
  for (const char* file : {"vmlinuz.efi", "grubx64.efi"})
    ASSERT_TRUE(fs::exists(LoadersDir() / file))
        << (LoadersDir() / file).string() << " is missing: run scripts/fetch-test-loaders (make test runs it through "
        << "scripts/install-deps); it needs the Debian archive";
  const auto& [c, image] = GetParam();
  const char* env = std::getenv("SELVANE_EFI_DIR");
  const std::string efi_dir = env ? env : SELVANE_EFI_DIR;
  const fs::path machine = LaptopWithLoaders();
  std::ofstream(folder_ / "script.keys") << kToLoaders << c.keys << "\n";
  const Outcome run =
      RunCommand(std::string(FWSIM_PATH) + " setup " + machine.string() + " --state " + (folder_ / "state").string() +
                 " --keys " + (folder_ / "script.keys").string() + " --out " + (folder_ / "out").string() +
                 " --formset " + kExplorerFormSet + (image ? " --images " + efi_dir : std::string()));
  ASSERT_EQ(run.status, 0) << run.output;
  std::ifstream in(folder_ / "out" / "report.json");
  ASSERT_TRUE(in) << run.output;
  const nlohmann::json report = nlohmann::json::parse(in);

  EXPECT_EQ(report["exit_boot_services"], c.exits_boot_services) << run.output;
  EXPECT_EQ(!report["waiting_for_input"].is_null(), c.waits_for_input) << run.output;
  if (c.fault_image != nullptr && *c.fault_image == 0) {
    EXPECT_TRUE(report["faults"].empty()) << report["faults"].dump();
  } else if (c.fault_image != nullptr) {
    ASSERT_EQ(report["faults"].size(), 1u) << run.output;
    EXPECT_EQ(report["faults"][0]["image"], c.fault_image);
  }
  std::vector<std::string> started;
  for (const auto& call : report["devices"]["boot-manager"]["calls"])
    if (call["member"] == "StartImage") started.push_back(call["status"]);
  EXPECT_THAT(started, testing::ElementsAre(c.started));
  std::string screen;
  for (const auto& line : report["console"]["screen"]) screen += line.get<std::string>() + "\n";
  for (const std::string& text : c.screen) EXPECT_THAT(screen, testing::HasSubstr(text));
}

INSTANTIATE_TEST_SUITE_P(Laptop, OsLoader, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_image" : "_host");
                         });

}  // namespace
