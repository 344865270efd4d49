#include "tests/policy_record/policy_machines.h"

#include <cstdio>
#include <fstream>
#include <set>

namespace policy_machines {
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

json VolumeMachine(int volumes, const std::filesystem::path& volume_folder, bool without_last) {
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
      // The platform's debug trace channel, enabled: the driver tells its decisions there.
      {{"kind", "trace-channel"}, {"name", "trace"}, {"enable", "0x05"}},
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

json LaptopWithOsOptions(const std::filesystem::path& laptop_file, int options) {
  std::ifstream in(laptop_file);
  json machine = json::parse(in);
  json& variables = machine.at("variables");
  json* order = nullptr;
  for (json& variable : variables)
    if (variable.at("name") == "BootOrder") order = &variable.at("data").at("u16");
  // The system partition of the laptop's disk and two loaders on it.
  static constexpr const char* kLoaders[] = {"\\EFI\\ubuntu\\shimx64.efi", "\\EFI\\ubuntu\\grubx64.efi"};
  for (int i = 0; i < options; ++i) {
    char name[9];
    std::snprintf(name, sizeof name, "Boot%04X", static_cast<unsigned>((0x100 + i) & 0xFFFF));
    variables.push_back({{"name", name},
                         {"attributes", {"NV", "BS", "RT"}},
                         {"data",
                          {{"load_option",
                            {{"attributes", 1},
                             {"description", "OS " + std::to_string(i)},
                             {"device_path",
                              {{{"node", "hd"},
                                {"partition", 1},
                                {"start", 2048},
                                {"size", 532480},
                                {"format", "gpt"},
                                {"signature", "6b2d4a1e-93c5-4f0e-8a7d-2c1e5b9f0a31"}},
                               {{"node", "file"}, {"path", kLoaders[i % 2]}}}}}}}}});
    if (order != nullptr) order->push_back(0x100 + i);
  }
  return machine;
}

json WithoutDevice(const json& machine, const std::string& name) {
  json result = machine;
  std::set<std::string> gone{name};
  json kept = json::array();
  for (const json& device : machine.at("devices")) {
    bool below = false;
    for (const char* link : {"parent", "controller"})
      below = below || (device.contains(link) && device[link].is_string() && gone.count(device[link].get<std::string>()) != 0);
    if (below || device.value("name", "") == name) {
      gone.insert(device.value("name", ""));
      continue;
    }
    kept.push_back(device);
  }
  result["devices"] = kept;
  return result;
}

}  // namespace policy_machines
