// A USB stick given as a raw image (made here with sgdisk and mkfs.fat) in the
// enumeration scenarios' machine: the boot option driver, linked into the test and as
// Selvane.efi, finds its \EFI\BOOT\BOOTX64.EFI through the partition the image's GPT
// gives and makes the stick's option as for the stick described with a whole-medium
// folder volume, its path now ending in the partition's node.
#include <fstream>

#include "sim/scenario/scenario.h"
#include "tests/disk_images/disk_fixture.h"
#include "tests/scenario_support/scenario_cases.h"

namespace disk_test {
namespace {

const fs::path kScenarios = fs::path(SELVANE_SOURCE_DIR) / "tests" / "enumeration" / "scenarios";

class RawImageBoot : public DiskFixture {
 protected:
  void SetUp() override {
    DiskFixture::SetUp();
    fs::copy(kScenarios / "volumes", base_ / "volumes", fs::copy_options::recursive);
    std::ifstream in(kScenarios / "machine.json");
    machine_ = json::parse(in);
    WriteFile(base_ / "first_boot.json",
              json{{"machine", "machine.json"}, {"script", {{{"dispatch", true}}, {{"boot_manager", true}}}}}.dump());
  }

  // The stick's folder as a GPT image's system partition, as a user makes one.
  void MakeStickImage() {
    fs::path image = base_ / "usb.img";
    fs::resize_file((std::ofstream(image), image), 100000 * 512);
    Tool({"sgdisk", "-n", "1:2048:99000", "-t", "1:EF00", "-u", "1:D03CDBFC-071F-4BEF-916F-70801D1792CF",
          image.string()});
    Tool({"mkfs.fat", "--offset", "2048", "-n", "STICK", image.string(), std::to_string((99000 - 2048 + 1) / 2)});
    Tool({"mcopy", "-s", "-i", image.string() + "@@" + std::to_string(2048 * 512),
          (base_ / "volumes" / "stick" / "EFI").string(), "::/"});
  }

  json Run(bool pe_images) {
    std::ofstream(base_ / "machine.json") << machine_.dump(2);
    sim::ScenarioOptions options;
    if (pe_images) options.images_dir = scenario_support::EfiFolder();
    return sim::RunScenario(sim::LoadScenario(base_ / "first_boot.json"), options);
  }

  json& Stick() {
    for (json& device : machine_["devices"])
      if (device["name"] == "stick") return device;
    throw std::runtime_error("the scenarios' machine has no stick");
  }

  json machine_;
};

TEST_F(RawImageBoot, TheStickAsARawImageGetsTheOptionsItsFolderGets) {
  for (bool pe_images : {false, true}) {
    SCOPED_TRACE(pe_images ? "Selvane.efi" : "host-linked driver");
    json folder_run = Run(pe_images);
    MakeStickImage();
    json described = Stick()["storage"];
    Stick()["storage"] = {{"image", "usb.img"}};
    json image_run = Run(pe_images);
    Stick()["storage"] = described;
    json expected = folder_run["boot_manager"]["runs"][0]["after"]["options"];
    for (json& option : expected)
      if (option["device_path"] == "UsbWwid(0x781,0x5581,0x0,\"4C530001\")")
        option["device_path"] =
            "UsbWwid(0x781,0x5581,0x0,\"4C530001\")/HD(1,GPT,D03CDBFC-071F-4BEF-916F-70801D1792CF,0x800,0x17AB9)";
    EXPECT_EQ(image_run["boot_manager"]["runs"][0]["after"]["options"], expected);
    EXPECT_EQ(image_run["decisions"], folder_run["decisions"]);
  }
}

}  // namespace
}  // namespace disk_test
