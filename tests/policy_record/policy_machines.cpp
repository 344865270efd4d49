#include "tests/policy_record/policy_machines.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <vector>

namespace policy_machines {
namespace {

using json = nlohmann::json;

std::string PartitionGuid(int index) {
  char text[40];
  std::snprintf(text, sizeof text, "5e1a0000-0000-4000-8000-%012x", index + 1);
  return text;
}

constexpr long kPartitionBlocks = 2048;
// A GPT holds at most 128 partitions: the volumes fill disks of 100 each.
constexpr int kPartitionsPerDisk = 100;
constexpr long kStoreBytes = 4 * 1024 * 1024;

int NumberOnDisk(int index) { return index % kPartitionsPerDisk + 1; }
long StartOnDisk(int index) { return 2048 + (index % kPartitionsPerDisk) * kPartitionBlocks; }

json Partition(int index, const std::filesystem::path& folder) {
  return {{"number", NumberOnDisk(index)},
          {"start", StartOnDisk(index)},
          {"size", kPartitionBlocks},
          {"format", "gpt"},
          {"signature", PartitionGuid(index)},
          {"volume", {{"folder", folder.string()}, {"label", "VOL" + std::to_string(index)}}}};
}

std::string OptionName(int number) {
  char name[9];
  std::snprintf(name, sizeof name, "Boot%04X", static_cast<unsigned>(number & 0xFFFF));
  return name;
}

// An option an operating system made for the partition's default loader: a hard drive
// short form and the file.
json OsOption(int index) {
  return {{"name", OptionName(index)},
          {"data",
           {{"load_option",
             {{"description", "OS " + std::to_string(index)},
              {"device_path",
               {{{"node", "hd"},
                 {"partition", NumberOnDisk(index)},
                 {"start", StartOnDisk(index)},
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

// The disks, named "disk" when one holds every volume (as the recorded machines have
// it), "disk<n>" otherwise.
json VolumeDisks(int volumes, const std::vector<json>& partitions) {
  const int disks = static_cast<int>(partitions.size());
  json devices = json::array();
  for (int disk = 0; disk < disks; ++disk) {
    const int on_disk = std::min(kPartitionsPerDisk, volumes - disk * kPartitionsPerDisk);
    devices.push_back({{"kind", "disk"},
                       {"name", disks == 1 ? std::string("disk") : "disk" + std::to_string(disk)},
                       {"controller", "ahci"},
                       {"bus", "sata"},
                       {"port", disk},
                       {"blocks", 2048 + (on_disk + 1) * kPartitionBlocks},
                       {"partitions", partitions[disk]}});
  }
  return devices;
}

// The system partition: the first partition of the laptop's first partitioned disk.
json SystemPartition(const json& laptop) {
  for (const json& device : laptop.at("devices"))
    if (device.at("kind") == "disk" && device.contains("partitions")) return device["partitions"][0];
  return json();
}

// A copy of the laptop's disks under the temporary folder, with a loader per option
// on the system partition; the folder the volume folders are then relative to.
std::filesystem::path DisksWithOwnLoaders(const std::filesystem::path& laptop_file, const json& esp, int options) {
  const std::filesystem::path examples = laptop_file.parent_path();
  const std::filesystem::path base =
      std::filesystem::temp_directory_path() /
      ("selvane-os-option-laptop-" + std::to_string(options) + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base);
  std::filesystem::copy(examples / "disks", base / "disks", std::filesystem::copy_options::recursive);
  const std::filesystem::path esp_folder = base / esp.at("volume").at("folder").get<std::string>();
  for (int i = 0; i < options; ++i) {
    const std::filesystem::path folder = esp_folder / "EFI" / ("os" + std::to_string(i));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "loader.efi", std::ios::binary) << "MZ";
  }
  return base;
}

}  // namespace

std::filesystem::path DefaultBootVolume() {
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "selvane-enumeration-bench-volume";
  const std::filesystem::path boot = folder / "EFI" / "BOOT";
  std::filesystem::create_directories(boot);
  // Tests that run at the same time share the folder: each writes its own copy and
  // renames it into place, so a reader never finds the loader half written.
  const std::filesystem::path own =
      std::filesystem::temp_directory_path() / ("selvane-bootx64-" + std::to_string(getpid()) + ".efi");
  std::ofstream(own, std::ios::binary) << "MZ";
  std::filesystem::rename(own, boot / "BOOTX64.EFI");
  return folder;
}

json VolumeMachine(int volumes, const std::filesystem::path& volume_folder, bool without_last, DecisionTrace trace) {
  const int disks = std::max(1, (volumes + kPartitionsPerDisk - 1) / kPartitionsPerDisk);
  std::vector<json> partitions(static_cast<std::size_t>(disks), json::array());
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
    if (!(without_last && i == volumes - 1)) partitions[i / kPartitionsPerDisk].push_back(Partition(i, volume_folder));
    variables.push_back(OsOption(i));
    order.push_back(i);
  }
  variables.push_back({{"name", "BootOrder"}, {"data", {{"u16", order}}}});
  json devices = json::array({{{"kind", "hii-database"}, {"name", "hii"}}});
  if (trace == DecisionTrace::Told) {
    // The platform's debug trace channel, enabled: the driver tells its decisions there.
    devices.push_back({{"kind", "trace-channel"}, {"name", "trace"}, {"enable", "0x05"}});
  }
  for (json device : json::array({
           {{"kind", "unicode-collation"}, {"name", "collation"}},
           {{"kind", "platform-services"}, {"name", "platform-services"}},
           {{"kind", "platform-feature-data"}, {"name", "feature-data"}},
           {{"kind", "boot-manager-services"}, {"name", "boot-manager"}},
           {{"kind", "boot-device-priority"}, {"name", "boot-priority"}},
           {{"kind", "storage-port-map"}, {"name", "port-map"}},
           {{"kind", "pci-root-bridge"}, {"name", "pci0"}},
           {{"kind", "pci-device"}, {"name", "ahci"}, {"parent", "pci0"}, {"device", 23}, {"class", "0x010601"}},
       }))
    devices.push_back(device);
  for (json& disk : VolumeDisks(volumes, partitions)) devices.push_back(disk);
  return {{"name", "enumeration-" + std::to_string(volumes)},
          {"variable_store", {{"nv_storage_bytes", kStoreBytes}}},
          {"variables", variables},
          {"images", {"Selvane"}},
          {"boot", {{"maintenance", true}}},
          {"devices", devices}};
}

MachineWithFolder LaptopWithOsOptions(const std::filesystem::path& laptop_file, int options, OsLoaders loaders) {
  std::ifstream in(laptop_file);
  json machine = json::parse(in);
  const json esp = SystemPartition(machine);
  std::filesystem::path base = laptop_file.parent_path();
  if (loaders == OsLoaders::OwnEach) base = DisksWithOwnLoaders(laptop_file, esp, options);
  json& variables = machine.at("variables");
  json* order = nullptr;
  for (json& variable : variables)
    if (variable.at("name") == "BootOrder") order = &variable.at("data").at("u16");
  static constexpr const char* kSharedLoaders[] = {"\\EFI\\ubuntu\\shimx64.efi", "\\EFI\\ubuntu\\grubx64.efi"};
  for (int i = 0; i < options; ++i) {
    const std::string loader =
        loaders == OsLoaders::Shared ? kSharedLoaders[i % 2] : "\\EFI\\os" + std::to_string(i) + "\\loader.efi";
    variables.push_back({{"name", OptionName(kFirstOsOption + i)},
                         {"attributes", {"NV", "BS", "RT"}},
                         {"data",
                          {{"load_option",
                            {{"attributes", 1},
                             {"description", "OS " + std::to_string(i)},
                             {"device_path",
                              {{{"node", "hd"},
                                {"partition", esp.at("number")},
                                {"start", esp.at("start")},
                                {"size", esp.at("size")},
                                {"format", "gpt"},
                                {"signature", esp.at("signature")}},
                               {{"node", "file"}, {"path", loader}}}}}}}}});
    if (order != nullptr) order->push_back(kFirstOsOption + i);
  }
  if (loaders == OsLoaders::OwnEach) {
    // Room in the store for thousands of options, as the volume machine has.
    machine["variable_store"]["nv_storage_bytes"] = kStoreBytes;
    machine["name"] = "laptop-" + std::to_string(options) + "-os-options";
  }
  return {machine, base};
}

json WithoutDevice(const json& machine, const std::string& name) {
  json result = machine;
  std::set<std::string> gone{name};
  json kept = json::array();
  for (const json& device : machine.at("devices")) {
    bool below = false;
    for (const char* link : {"parent", "controller"})
      below = below ||
              (device.contains(link) && device[link].is_string() && gone.count(device[link].get<std::string>()) != 0);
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
