// The file explorer on a simulated machine whose volumes are folders the test fills: an
// internal disk with a system partition, optionally a USB stick and a network adapter,
// the explorer formset installed, a session started and the explorer opened in the
// state the test names. Selections go through the explorer's configuration access as
// the browser sends them; the list reads back from the menus and from the form.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "boot_manager/core/driver_state.h"
#include "boot_manager/core/platform_variables.h"
#include "boot_manager/entry/maintenance_entry.h"
#include "boot_manager/maintenance_pages/config_access/config_access.h"
#include "boot_manager/maintenance_pages/explorer/explorer.h"
#include "boot_manager/maintenance_pages/menus/menu_entries.h"
#include "sim/hii/database/hii_database_device.h"
#include "sim/machine/machine.h"
#include "support/hii/hii_services.h"
#include "support/hii/hii_strings.h"
#include "support/hii/library_strings.h"
#include "tests/boot_manager_core/firmware_fixture.h"
#include "tests/maintenance_pages/ifr_walk.h"
#include "tests/maintenance_pages/menu_listing.h"
#include "tests/scenario_support/machine_parts.h"
#include "uefi/protocols/device_path_utilities.h"

namespace explorer_testing {

struct ExplorerMachine {
  std::string esp_label = "SYSTEM";
  bool stick = false;
  bool network = false;
  bool usb_boot_restricted = false;
  nlohmann::json extra_devices = nlohmann::json::array();
  nlohmann::json extra_pcds = nlohmann::json::array();
  nlohmann::json console = nlohmann::json::object();
};

class ExplorerTest : public spine::testing::PlatformTest {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    root_ = std::filesystem::temp_directory_path() /
            ("selvane-explorer-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(root_);
    for (const char* volume : {"esp", "stick"}) std::filesystem::create_directories(root_ / volume);
  }
  void TearDown() override {
    if (platform_) EndSession();
    PlatformTest::TearDown();
    std::filesystem::remove_all(root_);
  }

  std::filesystem::path Volume(const std::string& volume) const { return root_ / volume; }
  void WriteFile(const std::string& volume, const std::string& path, const std::string& content = "x") {
    std::filesystem::path file = root_ / volume / path;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
  }
  void MakeDirectory(const std::string& volume, const std::string& path) {
    std::filesystem::create_directories(root_ / volume / path);
  }

  void Start(const ExplorerMachine& layout = {}) {
    nlohmann::json devices = nlohmann::json::array();
    devices.push_back({{"kind", "hii-database"}});
    devices.push_back({{"kind", "unicode-collation"}});
    devices.push_back({{"kind", "boot-manager-services"}});
    devices.push_back({{"kind", "pci-root-bridge"}, {"name", "pci0"}, {"uid", 0}});
    devices.push_back({{"kind", "pci-device"},
                       {"name", "ahci"},
                       {"parent", "pci0"},
                       {"device", 23},
                       {"function", 0},
                       {"class", "0x010601"}});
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
                          {"signature", "6b2d4a1e-93c5-4f0e-8a7d-2c1e5b9f0a31"},
                          {"volume", {{"folder", (root_ / "esp").string()}, {"label", layout.esp_label}}}}}}});
    if (layout.stick) {
      devices.push_back(scenario_support::XhciController());
      devices.push_back(scenario_support::UsbStick(
          {{"blocks", 100000}, {"volume", {{"folder", (root_ / "stick").string()}, {"label", "STICK"}}}}));
    }
    if (layout.network) {
      devices.push_back({{"kind", "pci-device"},
                         {"name", "lan-pci"},
                         {"parent", "pci0"},
                         {"device", 31},
                         {"function", 6},
                         {"class", "0x020000"}});
      devices.push_back({{"kind", "network-adapter"},
                         {"name", "lan"},
                         {"controller", "lan-pci"},
                         {"mac", "3c5282a1b2c3"},
                         {"boot_paths", {{{"ip", 4}}}}});
    }
    for (const auto& device : layout.extra_devices) devices.push_back(device);
    nlohmann::json variables = nlohmann::json::array();
    if (layout.usb_boot_restricted) {
      variables.push_back({{"name", "Setup"},
                           {"guid", "a04a27f4-df00-4d42-b552-39511302113d"},
                           {"attributes", {"NV", "BS", "RT"}},
                           {"data",
                            {{"concat",
                              {{{"repeat", {{"byte", 0}, {"count", 92}}}},
                               {{"u8", 1}},
                               {{"repeat", {{"byte", 0}, {"count", 137}}}}}}}}});
    }
    nlohmann::json machine = {
        {"name", "explorer-test"}, {"devices", devices}, {"variables", variables}, {"pcds", layout.extra_pcds}};
    if (!layout.console.empty()) machine["console"] = layout.console;
    platform_ = std::make_unique<sim::Platform>(sim::ParseMachine(machine.dump(), "explorer-test.json"));
    spine::testing::AttachFirmware(*platform_);
    void* utilities = nullptr;
    ASSERT_EQ(Boot()->LocateProtocol(&EFI_DEVICE_PATH_UTILITIES_PROTOCOL_GUID, nullptr, &utilities), EFI_SUCCESS);
    gDriverCore.DevicePathUtilities = static_cast<EFI_DEVICE_PATH_UTILITIES_PROTOCOL*>(utilities);
    gDriverCore.Variables.RuntimeServices = platform_->SystemTable()->RuntimeServices;
    ListInitialize(&signal_points_);
    gDriverCore.SignalPointList = &signal_points_;
    LocateHiiProtocols();
    gHii.LibraryStrings = AddHiiPackageList(&kBootLibPackageListGuid, nullptr, kBootLibStringPackages);
    ASSERT_NE(gHii.LibraryStrings, nullptr);
    ASSERT_EQ(InstallMaintenanceForms(nullptr, nullptr), EFI_SUCCESS);
    ASSERT_NE(gMaintenanceContext, nullptr);
  }

  MaintenanceContext* Context() { return gMaintenanceContext; }

  // A session with the explorer opened for State and its file system list built.
  void Open(UINT32 State = ExplorerBootFromFile) {
    ASSERT_EQ(StartSession(), EFI_SUCCESS);
    Context()->ExplorerState = State;
    EXPECT_FALSE(UpdateFileExplorer(Context(), 0));
    ASSERT_EQ(Context()->ExplorerView, ViewFileSystems);
  }

  MenuList& Shown() { return Context()->ExplorerView == ViewDirectory ? gDirectoryMenu : gFileSystemMenu; }

  // The display texts of the list the explorer shows now.
  std::vector<std::string> List() {
    std::vector<std::string> texts;
    for (MenuEntry* entry : pages_testing::Entries(Shown()))
      texts.push_back(pages_testing::Narrow(entry->DisplayString));
    return texts;
  }
  FileContext* EntryNamed(const std::string& text) {
    for (MenuEntry* entry : pages_testing::Entries(Shown()))
      if (pages_testing::Narrow(entry->DisplayString) == text) return static_cast<FileContext*>(entry->Context);
    return nullptr;
  }

  // Selects the entry shown as Text the way the browser does (CHANGING on its
  // question); returns the action request. An unknown text selects past the end.
  EFI_BROWSER_ACTION_REQUEST Select(const std::string& text) {
    UINTN index = 0;
    const auto texts = List();
    while (index < texts.size() && texts[index] != text) ++index;
    return SelectIndex(index);
  }
  EFI_BROWSER_ACTION_REQUEST SelectIndex(UINTN index) {
    EFI_IFR_TYPE_VALUE value = {};
    EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
    EXPECT_EQ(Callback(EFI_BROWSER_ACTION_CHANGING, static_cast<EFI_QUESTION_ID>(0x8000 + index), &value, &request),
              EFI_SUCCESS);
    return request;
  }
  EFI_STATUS Callback(EFI_BROWSER_ACTION action, EFI_QUESTION_ID id, EFI_IFR_TYPE_VALUE* value,
                      EFI_BROWSER_ACTION_REQUEST* request) {
    EFI_HII_CONFIG_ACCESS_PROTOCOL* access = &Context()->FeConfigAccess;
    return access->Callback(access, action, id, EFI_IFR_TYPE_ACTION, value, request);
  }

  // The dynamic area of an explorer form: "action 0x8000 '<EFI>'" or "goto 0x8001 'x.efi' -> 0x101F".
  std::vector<std::string> Form(std::uint16_t form = 0x101E) {
    std::vector<std::string> lines;
    auto& database = platform_->FirstDevice<sim::HiiDatabaseDevice>()->Database();
    for (const auto& package : database.Find(Context()->FeHiiHandle)->packages) {
      if (package.type != EFI_HII_PACKAGE_FORMS) continue;
      bool inside = false;
      for (const auto& op : forms_testing::WalkFormsPackage(package.bytes.data(), package.bytes.size())) {
        if (op.form != form) continue;
        if (op.IsLabel()) {
          inside = op.Number() == form;
          continue;
        }
        if (!inside) continue;
        auto text = database.Text(Context()->FeHiiHandle, op.U16(2), "en-US");
        const std::string prompt = text ? sim::Utf16ToUtf8(*text) : "?";
        char id[16];
        std::snprintf(id, sizeof id, "0x%X", op.U16(6));
        if (op.code == EFI_IFR_ACTION_OP) lines.push_back(std::string("action ") + id + " '" + prompt + "'");
        else if (op.code == EFI_IFR_REF_OP) {
          char target[16];
          std::snprintf(target, sizeof target, "0x%X", op.U16(13));
          lines.push_back(std::string("goto ") + id + " '" + prompt + "' -> " + target);
        } else if (op.code == EFI_IFR_SUBTITLE_OP) lines.push_back("subtitle '" + prompt + "'");
      }
    }
    return lines;
  }

  std::filesystem::path root_;
  ListEntry signal_points_{};
};

}  // namespace explorer_testing
