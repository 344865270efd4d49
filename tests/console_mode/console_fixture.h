// A simulated machine for the console text mode: a display with the given graphics
// modes (and EDID), a text console with the given grid, the console resolution setting
// and the feature flag that enables it, and the platform's dialog and console control
// services when asked for.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/console/text_console.h"
#include "sim/platform/platform.h"
#include "support/hii/hii_services.h"
#include "support/hii/hii_strings.h"
#include "support/hii/library_strings.h"
#include "tests/boot_manager_core/firmware_fixture.h"
#include "uefi/protocols/simple_text.h"

namespace console_testing {

struct ConsoleMachine {
  std::vector<std::string> modes = {"640x480", "1024x768"};  // empty: no display
  std::string protocol = "gop";
  std::vector<std::uint8_t> edid = {};
  unsigned columns = 128, rows = 40;                       // the console's own mode after 80x25 and 80x50
  std::vector<std::uint32_t> setting = {0, 0, 1024, 768};  // empty: no setting
  bool setting_enabled = true;
  bool dialogs = false;
  bool dialog_properties = true;
  bool console_control = false;
};

class ConsoleTest : public spine::testing::PlatformTest {
 protected:
  void StartConsole(const ConsoleMachine& m) {
    nlohmann::json devices = nlohmann::json::array();
    devices.push_back({{"kind", "hii-database"}});
    if (!m.modes.empty()) {
      nlohmann::json display = {{"kind", "graphics"}, {"modes", m.modes}, {"protocol", m.protocol}};
      if (!m.edid.empty()) display["edid"] = {{"u8", m.edid}};
      devices.push_back(display);
    }
    nlohmann::json feature = {{"kind", "platform-feature-data"}, {"bytes", nlohmann::json::object()}};
    if (m.setting_enabled) feature["bytes"]["22"] = 4;
    devices.push_back(feature);
    if (m.dialogs) devices.push_back({{"kind", "dialog-service"}, {"properties", m.dialog_properties}});
    if (m.console_control) devices.push_back({{"kind", "console-control"}});
    nlohmann::json pcds = nlohmann::json::array();
    if (!m.setting.empty())
      pcds.push_back({{"space", "c51f1883-df00-4f6a-08a0-369f6098fdaf"},
                      {"token", "0x20000027"},
                      {"type", "ptr"},
                      {"value", {{"u32", m.setting}}}});
    nlohmann::json machine = {
        {"devices", devices}, {"pcds", pcds}, {"console", {{"columns", m.columns}, {"rows", m.rows}}}};
    Use(machine.dump());
    LocateHiiProtocols();
    gHii.LibraryStrings = AddHiiPackageList(&kBootLibPackageListGuid, nullptr, kBootLibStringPackages);
    ASSERT_NE(gHii.LibraryStrings, nullptr);
  }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* Out() { return Platform().SystemTable()->ConOut; }
};

}  // namespace console_testing
