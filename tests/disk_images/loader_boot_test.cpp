// GRUB from Debian's package, booted from BootOrder on the sample laptop, reads the
// grub.cfg placed in its prefix folder (\EFI\debian) on the system partition's folder:
// it finds the partition by reading the disk's GPT and the ESP's FAT by blocks, shows
// its menu on the console, counts down and boots its default entry, the Debian kernel's
// EFI stub, which exits boot services. On the host-linked drivers and with --images.
// And a USB stick given as a raw image, made here with sgdisk and mkfs.fat, whose option
// names only the stick, and an El Torito CD image made with xorriso, whose option names
// only the drive: the boot manager boots the \EFI\BOOT\BOOTX64.EFI (the kernel) of the
// stick's partition and of the CD's EFI boot image.
// When the loaders are missing the tests fail, saying how to fetch them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include <nlohmann/json.hpp>

#include "sim/core/tool_run.h"
#include "sim/scenario/scenario.h"
#include "tests/scenario_support/command_run.h"
#include "tests/scenario_support/machine_parts.h"
#include "tests/scenario_support/scenario_cases.h"

namespace {

namespace fs = std::filesystem;

constexpr char kGrubConfig[] =
    "set timeout=2\n"
    "menuentry 'Debian kernel (EFI stub)' {\n"
    "  chainloader /vmlinuz console=ttyS0\n"
    "}\n"
    "menuentry 'Second entry' {\n"
    "  echo second\n"
    "}\n";

class LoaderBoot : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("loader_boot_test." + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // A copy of the laptop whose ubuntu option's loader is GRUB, with the kernel at the
  // partition's root and the menu in GRUB's prefix folder.
  fs::path LaptopWithGrub() {
    const fs::path examples = fs::path(SELVANE_SOURCE_DIR) / "examples" / "machines";
    fs::copy(examples / "disks", folder_ / "disks", fs::copy_options::recursive);
    std::string laptop = scenario_support::ReadFile(examples / "laptop.json");
    // The stand-in loader the laptop places there would stand in for GRUB.
    laptop = std::regex_replace(laptop, std::regex(R"(,\s*"EFI/ubuntu/shimx64\.efi": "TakeoverLoader")"), "");
    std::ofstream(folder_ / "laptop.json") << laptop;
    const fs::path esp = folder_ / "disks" / "laptop-esp";
    fs::copy_file(Loaders() / "grubx64.efi", esp / "EFI" / "ubuntu" / "shimx64.efi",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(Loaders() / "vmlinuz.efi", esp / "vmlinuz");
    fs::create_directories(esp / "EFI" / "debian");
    std::ofstream(esp / "EFI" / "debian" / "grub.cfg") << kGrubConfig;
    return folder_ / "laptop.json";
  }

  static fs::path Loaders() { return fs::path(SELVANE_TEST_LOADERS_DIR); }

  fs::path folder_;
};

void ExpectLoaders() {
  for (const char* file : {"vmlinuz.efi", "grubx64.efi"})
    ASSERT_TRUE(fs::exists(fs::path(SELVANE_TEST_LOADERS_DIR) / file))
        << file << " is missing from " << SELVANE_TEST_LOADERS_DIR << ": run scripts/fetch-test-loaders (make test "
        << "runs it through scripts/install-deps); it needs the Debian archive";
}

void Tool(const std::vector<std::string>& arguments) {
  sim::ToolResult result = sim::RunTool(arguments);
  ASSERT_TRUE(result.Succeeded()) << result.Problem(arguments[0]) << "\n" << result.output;
}

TEST_P(LoaderBoot, GrubFromBootOrderReadsItsMenuFromTheSystemPartitionAndBootsTheKernel) {
  ExpectLoaders();
  const char* env = std::getenv("SELVANE_EFI_DIR");
  const std::string efi_dir = env ? env : SELVANE_EFI_DIR;
  const fs::path machine = LaptopWithGrub();
  const scenario_support::Outcome run =
      scenario_support::RunCommand(std::string(FWSIM_PATH) + " boot " + machine.string() + " --state " +
                                   (folder_ / "state").string() +
                                   (GetParam() ? " --images " + efi_dir : std::string()));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_THAT(run.output, testing::HasSubstr("booted Boot0001 \"ubuntu\""));
  const nlohmann::json report = nlohmann::json::parse(scenario_support::ReadFile(folder_ / "state" / "report.json"));

  const std::string transcript = report["console"]["transcript"].get<std::string>();
  for (const char* text :
       {"GNU GRUB", "*Debian kernel (EFI stub)", "Second entry",
        "The highlighted entry will be executed automatically in 0s.", "Booting `Debian kernel (EFI stub)'"})
    EXPECT_THAT(transcript, testing::HasSubstr(text));
  EXPECT_EQ(report["exit_boot_services"], true) << run.output;
  EXPECT_TRUE(report["faults"].empty()) << report["faults"].dump();
  // GRUB found its menu through the disk's blocks, not through a file system protocol.
  EXPECT_GT(report["devices"]["ssd"]["medium"]["reads"].get<int>(), 0);
}

// Boots a machine whose only option and BootOrder entry has `option_path`; the report.
nlohmann::json BootOnly(const fs::path& folder, const nlohmann::json& option_path, const nlohmann::json& device,
                        bool pe_images) {
  const nlohmann::json machine = {
      {"variables",
       {{{"name", "Boot0001"},
         {"data", {{"load_option", {{"description", "Removable media"}, {"device_path", option_path}}}}}},
        {{"name", "BootOrder"}, {"data", {{"u16", {1}}}}}}},
      {"devices",
       {{{"kind", "pci-root-bridge"}, {"name", "pci0"}},
        {{"kind", "pci-device"}, {"name", "xhci"}, {"parent", "pci0"}, {"device", 20}, {"class", "0x0C0330"}},
        {{"kind", "pci-device"}, {"name", "ahci"}, {"parent", "pci0"}, {"device", 23}, {"class", "0x010601"}},
        device}}};
  std::ofstream(folder / "machine.json") << machine.dump(2);
  std::ofstream(folder / "boot.json") << nlohmann::json{
      {"machine", "machine.json"},
      {"script", {{{"boot_options", true}}}}}.dump();
  sim::ScenarioOptions options;
  if (pe_images) options.images_dir = scenario_support::EfiFolder();
  return sim::RunScenario(sim::LoadScenario(folder / "boot.json"), options);
}

void ExpectBooted(const nlohmann::json& report, const std::string& file_path) {
  ASSERT_TRUE(report["boot"]["booted"].is_object()) << report["boot"].dump(2);
  const nlohmann::json& target = report["boot"]["booted"]["targets"][0];
  EXPECT_EQ(target["device_path"], file_path) << report["boot"].dump(2);
  EXPECT_EQ(target["load_image"], "EFI_SUCCESS");
  EXPECT_EQ(report["exit_boot_services"], true) << report["boot"].dump(2);
}

TEST_P(LoaderBoot, ARawImageStickBootsItsDefaultLoader) {
  ExpectLoaders();
  const fs::path image = folder_ / "usb.img";
  fs::resize_file((std::ofstream(image), image), 200000 * 512);
  ASSERT_NO_FATAL_FAILURE(Tool({"sgdisk", "-n", "1:2048:195999", "-t", "1:EF00", "-u",
                                "1:7A1C0E52-3B4D-4E6F-8A9B-0C1D2E3F4A5B", image.string()}));
  const std::string esp = image.string() + "@@" + std::to_string(2048 * 512);
  ASSERT_NO_FATAL_FAILURE(Tool({"mkfs.fat", "-F", "32", "-s", "1", "--offset", "2048", image.string(), "96976"}));
  ASSERT_NO_FATAL_FAILURE(Tool({"mmd", "-i", esp, "::/EFI", "::/EFI/BOOT"}));
  ASSERT_NO_FATAL_FAILURE(Tool({"mcopy", "-i", esp, (Loaders() / "vmlinuz.efi").string(), "::/EFI/BOOT/BOOTX64.EFI"}));
  const nlohmann::json stick = scenario_support::UsbStick({{"image", "usb.img"}});
  // UsbClass(0xFFFF,0xFFFF,0x8,0x6,0x50): any USB mass storage device.
  const nlohmann::json any_stick = {{{"node", "raw"}, {"type", 3}, {"subtype", 15}, {"data", "ffff ffff 08 06 50"}}};
  ExpectBooted(BootOnly(folder_, any_stick, stick, GetParam()),
               "PciRoot(0x0)/Pci(0x14,0x0)/USB(0x2,0x0)/HD(1,GPT,7A1C0E52-3B4D-4E6F-8A9B-0C1D2E3F4A5B,0x800,0x2F5A0)/"
               "\\EFI\\BOOT\\BOOTX64.EFI");
}

TEST_P(LoaderBoot, AnElToritoCdBootsItsEfiBootImage) {
  ExpectLoaders();
  const fs::path boot = folder_ / "cd" / "efi.img";
  fs::create_directories(boot.parent_path());
  ASSERT_NO_FATAL_FAILURE(Tool({"mkfs.fat", "-C", boot.string(), "16384"}));
  ASSERT_NO_FATAL_FAILURE(Tool({"mmd", "-i", boot.string(), "::/EFI", "::/EFI/BOOT"}));
  ASSERT_NO_FATAL_FAILURE(Tool({"mcopy", "-i", boot.string(), (Loaders() / "vmlinuz.efi").string(),
                                "::/EFI/BOOT/BOOTX64.EFI"}));
  ASSERT_NO_FATAL_FAILURE(Tool({"xorriso", "-as", "mkisofs", "-quiet", "-o", (folder_ / "cd.iso").string(), "-e",
                                "efi.img", "-no-emul-boot", (folder_ / "cd").string()}));
  const nlohmann::json dvd = {{"kind", "disk"}, {"name", "dvd"},    {"controller", "ahci"}, {"bus", "sata"},
                              {"port", 1},      {"media", "cdrom"}, {"image", "cd.iso"}};
  const nlohmann::json drive = {{{"node", "acpi"}, {"hid", "PNP0A03"}, {"uid", 0}},
                                {{"node", "pci"}, {"device", 23}},
                                {{"node", "sata"}, {"port", 1}}};
  const nlohmann::json report = BootOnly(folder_, drive, dvd, GetParam());
  ASSERT_NO_FATAL_FAILURE(ExpectBooted(report,
                                       report["boot"]["booted"]["targets"][0]["device_path"].get<std::string>()));
  const std::string path = report["boot"]["booted"]["targets"][0]["device_path"];
  EXPECT_EQ(path.rfind("PciRoot(0x0)/Pci(0x17,0x0)/Sata(0x1,0xFFFF,0x0)/CDROM(0x0,", 0), 0u) << path;
  EXPECT_NE(path.find(",0x2000)/\\EFI\\BOOT\\BOOTX64.EFI"), std::string::npos)
      << "16 MiB in 2048-byte blocks: " << path;
}

INSTANTIATE_TEST_SUITE_P(Builds, LoaderBoot, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "image" : "host"); });

}  // namespace
