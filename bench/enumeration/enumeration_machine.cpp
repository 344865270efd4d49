#include "bench/enumeration/enumeration_machine.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace enumeration_bench {
namespace {

using json = nlohmann::json;

std::string PartitionGuid(int index) {
  char text[40];
  std::snprintf(text, sizeof text, "5e1a0000-0000-4000-8000-%012x", index + 1);
  return text;
}

constexpr long kPartitionBlocks = 2048;

json Partition(int index, const std::filesystem::path& folder) {
  return {{"number", index + 1},
          {"start", 2048 + index * kPartitionBlocks},
          {"size", kPartitionBlocks},
          {"format", "gpt"},
          {"signature", PartitionGuid(index)},
          {"volume", {{"folder", folder.string()}, {"label", "VOL" + std::to_string(index)}}}};
}

// An option an operating system made for the partition's default loader: a hard drive
// short form and the file.
json OsOption(int index) {
  char name[9];
  std::snprintf(name, sizeof name, "Boot%04X", index);
  return {{"name", name},
          {"data",
           {{"load_option",
             {{"description", "OS " + std::to_string(index)},
              {"device_path",
               {{{"node", "hd"},
                 {"partition", index + 1},
                 {"start", 2048 + index * kPartitionBlocks},
                 {"size", kPartitionBlocks},
                 {"format", "gpt"},
                 {"signature", PartitionGuid(index)}},
                {{"node", "file"}, {"path", "\\EFI\\BOOT\\BOOTX64.EFI"}}}}}}}}};
}

// The platform "Setup" variable: network boot on, PXE over IPv4, CD-ROM boot allowed.
json SetupVariable() {
  std::vector<int> bytes(300, 0);
  bytes[101] = 1;  // no operating-system hand-over check
  bytes[111] = 1;
  bytes[235] = 1;
  return {{"name", "Setup"}, {"guid", "a04a27f4-df00-4d42-b552-39511302113d"}, {"data", {{"u8", bytes}}}};
}

}  // namespace

std::filesystem::path DefaultBootVolume() {
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "selvane-enumeration-bench-volume";
  std::filesystem::create_directories(folder / "EFI" / "BOOT");
  std::ofstream(folder / "EFI" / "BOOT" / "BOOTX64.EFI", std::ios::binary) << "MZ";
  return folder;
}

json EnumerationMachine(int volumes, const std::filesystem::path& volume_folder, bool without_last) {
  json partitions = json::array();
  // LastEnumLang as an earlier enumeration in this language left it: a later session of
  // the same boot that finds the same handles takes the short way.
  json variables = json::array({{{"name", "PlatformLang"}, {"data", {{"asciiz", "en-US"}}}},
                                {{"name", "LastEnumLang"},
                                 {"guid", "0e8c545b-a2ee-470d-8e26-bda1a13c0aa3"},
                                 {"attributes", {"NV", "BS"}},
                                 {"data", {{"asciiz", "en-US"}}}},
                                {{"name", "PlatformLangCodes"},
                                 {"attributes", {"BS", "RT"}},
                                 {"read_only", true},
                                 {"data", {{"asciiz", "en-US;fr-FR;zh-TW;zh-CN;es-ES"}}}},
                                SetupVariable()});
  std::vector<int> order;
  for (int i = 0; i < volumes; ++i) {
    if (!(without_last && i == volumes - 1)) partitions.push_back(Partition(i, volume_folder));
    variables.push_back(OsOption(i));
    order.push_back(i);
  }
  variables.push_back({{"name", "BootOrder"}, {"data", {{"u16", order}}}});
  json devices = json::array({
      {{"kind", "hii-database"}, {"name", "hii"}},
      {{"kind", "unicode-collation"}, {"name", "collation"}},
      {{"kind", "platform-services"}, {"name", "platform-services"}},
      {{"kind", "platform-feature-data"}, {"name", "feature-data"}},
      {{"kind", "boot-manager-services"}, {"name", "boot-manager"}},
      {{"kind", "boot-device-priority"}, {"name", "boot-priority"}},
      {{"kind", "storage-port-map"}, {"name", "port-map"}},
      {{"kind", "pci-root-bridge"}, {"name", "pci0"}},
      {{"kind", "pci-device"}, {"name", "ahci"}, {"parent", "pci0"}, {"device", 23}, {"class", "0x010601"}},
      {{"kind", "disk"},
       {"name", "disk"},
       {"controller", "ahci"},
       {"bus", "sata"},
       {"port", 0},
       {"blocks", 2048 + (volumes + 1) * kPartitionBlocks},
       {"partitions", partitions}},
  });
  return {{"name", "enumeration-" + std::to_string(volumes)},
          {"variable_store", {{"nv_storage_bytes", 4 * 1024 * 1024}}},
          {"variables", variables},
          {"images", {"Selvane"}},
          {"boot", {{"maintenance", true}}},
          {"devices", devices}};
}

MachineWithFolder OsOptionLaptop(const std::filesystem::path& source_dir, int options, bool without_stick) {
  const std::filesystem::path examples = source_dir / "examples" / "machines";
  std::ifstream in(examples / "laptop.json");
  json laptop = json::parse(in);
  const std::string folder_name = "selvane-os-option-laptop-" + std::to_string(options) +
                                  (without_stick ? "-changed-" : "-") + std::to_string(getpid());
  const std::filesystem::path base = std::filesystem::temp_directory_path() / folder_name;
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base);
  std::filesystem::copy(examples / "disks", base / "disks", std::filesystem::copy_options::recursive);

  // The system partition: the laptop's first partition of its SSD.
  json esp;
  for (const auto& device : laptop["devices"])
    if (device["kind"] == "disk" && device.contains("partitions")) esp = device["partitions"][0];
  const std::filesystem::path esp_folder = base / esp["volume"]["folder"].get<std::string>();
  json& variables = laptop["variables"];
  json* order = nullptr;
  for (auto& variable : variables)
    if (variable["name"] == "BootOrder") order = &variable["data"]["u16"];
  for (int i = 0; i < options; ++i) {
    const std::string folder = "os" + std::to_string(i);
    std::filesystem::create_directories(esp_folder / "EFI" / folder);
    std::ofstream(esp_folder / "EFI" / folder / "loader.efi", std::ios::binary) << "MZ";
    char name[16];
    std::snprintf(name, sizeof name, "Boot%04X", kFirstOsOption + i);
    variables.push_back(
        {{"name", name},
         {"data",
          {{"load_option",
            {{"attributes", 1},
             {"description", "OS " + std::to_string(i)},
             {"device_path",
              {{{"node", "hd"},
                {"partition", esp["number"]},
                {"start", esp["start"]},
                {"size", esp["size"]},
                {"format", "gpt"},
                {"signature", esp["signature"]}},
               {{"node", "file"}, {"path", "\\EFI\\" + folder + "\\loader.efi"}}}}}}}}});
    order->push_back(kFirstOsOption + i);
  }
  // Room for the options in the store, as the volume machine has.
  laptop["variable_store"]["nv_storage_bytes"] = 4 * 1024 * 1024;
  laptop["name"] = "laptop-" + std::to_string(options) + "-os-options";
  if (without_stick) {
    json devices = json::array();
    for (const auto& device : laptop["devices"])
      if (device["name"] != "usb-stick") devices.push_back(device);
    laptop["devices"] = devices;
  }
  return {laptop, base};
}

}  // namespace enumeration_bench
