#include "tests/enumeration/enumeration_fixture.h"
#include "tests/scenario_support/machine_parts.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "boot_manager/core/driver_state.h"
#include "boot_manager/core/platform_variables.h"
#include "boot_manager/enumeration/discovery/loader_list.h"
#include "sim/machine/machine.h"
#include "support/platform_config/platform_config_state.h"

namespace enumeration_test {

using namespace device_paths_test;
using namespace load_options_test;
namespace {

const char kEspSignature[] = "6b2d4a1e-93c5-4f0e-8a7d-2c1e5b9f0a31";
const char kDataSignature[] = "0c7e4d5a-1b2f-4a3e-9c8d-7e6f5a4b3c2d";

Bytes GuidBytes(const char* text) {
  EFI_GUID guid = {};
  unsigned a, b, c, d[8];
  std::sscanf(text, "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &a, &b, &c, &d[0], &d[1], &d[2], &d[3], &d[4], &d[5],
              &d[6], &d[7]);
  guid.Data1 = a;
  guid.Data2 = static_cast<UINT16>(b);
  guid.Data3 = static_cast<UINT16>(c);
  for (int i = 0; i < 8; ++i) guid.Data4[i] = static_cast<UINT8>(d[i]);
  Bytes bytes;
  sim::PutGuid(bytes, guid);
  return bytes;
}

EFI_STATUS EFIAPI RemovalHandler(EFI_EVENT, SignalPointHandler*) {
  SignalPointHeader* header = FindSignalPoint(&kBootOptionRemovalSignal);
  auto* context = reinterpret_cast<UINT8*>(header->Context);
  context[4] = 2;  // status: decided
  context[16] = EnumerationTestKeep();
  return EFI_SUCCESS;
}

}  // namespace

UINT8 EnumerationTest::removal_keep_ = 0;
UINT8 EnumerationTestKeep() { return EnumerationTest::removal_keep_; }

void EnumerationTest::SetUp() {
  root_ = std::filesystem::temp_directory_path() / ("selvane-enum-" + std::to_string(::getpid()) + "-" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(root_);
  for (const char* volume : {"esp", "stick", "data", "cd"}) std::filesystem::create_directories(root_ / volume);
}

void EnumerationTest::TearDown() {
  // The signal points and handlers the run created.
  while (signal_points_.ForwardLink != nullptr && !ListIsEmpty(&signal_points_)) {
    ListEntry* link = signal_points_.ForwardLink;
    ListRemove(link);
    auto* header = ListRecord<SignalPointHeader>(link, offsetof(SignalPointHeader, Link));
    for (ListEntry& list : header->Handlers) {
      while (!ListIsEmpty(&list)) {
        ListEntry* handler = list.ForwardLink;
        ListRemove(handler);
        FreePool(ListRecord<SignalPointHandler>(handler, offsetof(SignalPointHandler, Link)));
      }
    }
    FreePool(header);
  }
  signal_points_ = {};
  if (gDriverCore.SharedState != nullptr) {
    if (gDriverCore.SharedState->Handles != nullptr) FreePool(gDriverCore.SharedState->Handles);
    gDriverCore.SharedState->Handles = nullptr;
  }
  FirmwareTest::TearDown();
  ResetPlatformConfigState();
  std::filesystem::remove_all(root_);
}

void EnumerationTest::WriteFile(const std::string& volume, const std::string& path, const std::string& content) {
  std::filesystem::path file = root_ / volume / path;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

void EnumerationTest::RemoveFile(const std::string& volume, const std::string& path) {
  std::filesystem::remove(root_ / volume / path);
}

void EnumerationTest::StartTestMachine(const TestMachine& layout) {
  nlohmann::json devices = nlohmann::json::array();
  devices.push_back({{"kind", "unicode-collation"}});
  nlohmann::json managerOptions = layout.manager_options;
  if (managerOptions.is_null()) {
    managerOptions = nlohmann::json::array({{{"device_path", {{{"node", "acpi"}, {"hid", "PNP0A03"}, {"uid", 0}}}}}});
  }
  devices.push_back({{"kind", "boot-manager-services"}, {"options", managerOptions}});
  if (layout.presenter) devices.push_back({{"kind", "boot-order-presenter"}});
  if (layout.platform_services) {
    devices.push_back({{"kind", "platform-services"}, {"boot_mode", layout.boot_mode}});
    devices.push_back({{"kind", "storage-port-map"}, {"ports", layout.ports}});
  }
  nlohmann::json feature = {{"kind", "platform-feature-data"}, {"bytes", nlohmann::json::object()}};
  for (const auto& [offset, value] : layout.feature_bytes) feature["bytes"][offset] = value;
  devices.push_back(feature);
  devices.push_back({{"kind", "pci-root-bridge"}, {"name", "pci0"}, {"uid", 0}});
  nlohmann::json ahci = {{"kind", "pci-device"}, {"name", "ahci"}, {"parent", "pci0"},
                         {"device", 23},         {"function", 0},  {"class", "0x010601"}};
  if (layout.option_rom_on_disk_controller) ahci["option_rom_size"] = 65536;
  devices.push_back(ahci);
  devices.push_back({{"kind", "disk"},
                     {"name", "ssd"},
                     {"controller", "ahci"},
                     {"bus", "sata"},
                     {"port", 0},
                     {"blocks", 1000000},
                     {"partitions",
                      {{{"number", 1},
                        {"start", 2048},
                        {"size", 4096},
                        {"format", "gpt"},
                        {"signature", kEspSignature},
                        {"volume", {{"folder", (root_ / "esp").string()}, {"label", layout.esp_label}}}}}}});
  devices.push_back({{"kind", "disk"},
                     {"name", "data"},
                     {"controller", "ahci"},
                     {"bus", "sata"},
                     {"port", 2},
                     {"blocks", 1000000},
                     {"partitions",
                      {{{"number", 1},
                        {"start", 2048},
                        {"size", 4096},
                        {"format", "gpt"},
                        {"signature", kDataSignature},
                        {"volume", {{"folder", (root_ / "data").string()}, {"label", "DATA"}}}}}}});
  if (layout.cdrom) {
    devices.push_back({{"kind", "disk"},
                       {"name", "dvd"},
                       {"controller", "ahci"},
                       {"bus", "sata"},
                       {"port", 1},
                       {"media", "cdrom"},
                       {"blocks", 100000},
                       {"cdrom",
                        {{"boot_entry", 1},
                         {"start", 27},
                         {"size", 2880},
                         {"volume", {{"folder", (root_ / "cd").string()}, {"label", "DVD"}}}}}});
  }
  if (layout.stick) {
    devices.push_back(scenario_support::XhciController());
    devices.push_back(scenario_support::UsbStick(
        {{"blocks", 100000}, {"volume", {{"folder", (root_ / "stick").string()}, {"label", layout.stick_label}}}}));
  }
  nlohmann::json machine = {{"name", "enumeration-test"},
                            {"devices", devices},
                            {"variables", layout.variables},
                            {"pcds", layout.pcds},
                            {"hobs", layout.hobs}};
  ResetPlatformConfigState();
  StartMachine(sim::ParseMachine(machine.dump(), "enumeration-test.json", root_.string()));
  gDriverCore.Variables.RuntimeServices = Rt();
  ListInitialize(&signal_points_);
  gDriverCore.SignalPointList = &signal_points_;
}

Bytes EnumerationTest::EspPartition() const { return HardDrive(1, 2048, 4096, GuidBytes(kEspSignature)); }
Bytes EnumerationTest::EspFull() const { return Path({PciRoot(0), Pci(23, 0), Sata(0, 0xFFFF, 0), EspPartition()}); }
Bytes EnumerationTest::DataFull() const {
  return Path({PciRoot(0), Pci(23, 0), Sata(2, 0xFFFF, 0), HardDrive(1, 2048, 4096, GuidBytes(kDataSignature))});
}
Bytes EnumerationTest::StickFull() const { return Path({PciRoot(0), Pci(20, 0), Usb(2, 0)}); }

void EnumerationTest::SetSetup(std::map<UINTN, UINT8> bytes) {
  Bytes setup(300, 0);
  for (const auto& [offset, value] : bytes) setup[offset] = value;
  ASSERT_EQ(Rt()->SetVariable(u"Setup", &kSetupVariableGuid, 7, setup.size(), setup.data()), EFI_SUCCESS);
}

void EnumerationTest::AnswerRemovals(UINT8 keep) {
  removal_keep_ = keep;
  SignalPointHandler* handler = nullptr;
  ASSERT_EQ(RegisterSignalHandler(&kBootOptionRemovalSignal, 8, RemovalHandler, &handler), EFI_SUCCESS);
}

UINT64 EnumerationTest::RaiseCount(const EFI_GUID& point) {
  SignalPointHeader* header = FindSignalPoint(&point);
  return header == nullptr ? 0 : header->RaiseCount;
}

std::vector<UINT16> EnumerationTest::BootOrder() {
  std::vector<UINT16> order;
  if (auto bytes = Global(u"BootOrder")) {
    for (std::size_t i = 0; i + 1 < bytes->size(); i += 2) order.push_back((*bytes)[i] | ((*bytes)[i + 1] << 8));
  }
  return order;
}

std::optional<Bytes> EnumerationTest::Option(UINT16 number) {
  static const char16_t digits[] = u"0123456789ABCDEF";
  std::u16string text = u"Boot";
  for (int shift = 12; shift >= 0; shift -= 4) text.push_back(digits[(number >> shift) & 0xF]);
  return Global(text);
}

nlohmann::json LoaderPcd(unsigned token, const std::string& text) {
  return {{"space", "d5eac930-e571-4a98-a8b8-1d7999b01cbf"},
          {"token", token},
          {"type", "ptr"},
          {"value", {{"utf16z", text}}}};
}

}  // namespace enumeration_test
