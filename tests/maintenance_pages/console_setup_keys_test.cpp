// The console pages as a person uses them: `fwsim setup` plays a key script in the forms
// browser on tests/maintenance_pages/machines/serial-consoles.json (COM1 a PC-ANSI
// terminal in ConIn, ConOut and ErrOut; COM2 with hardware flow control in none of
// them; a keyboard and a display), on the host-linked driver and on Selvane.efi alike.
// The console variables the pages leave are read back as device path text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/protocols/uefi_path_text.h"
#include "tests/scenario_support/command_run.h"
#include "uefi/device_path.h"

namespace {

using Lines = std::vector<std::string>;

using scenario_support::Outcome;
using scenario_support::ReadFile;
using scenario_support::RunCommand;

std::vector<std::uint8_t> FromHex(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// The instances of a multi-instance device path as standard text, one per entry.
Lines InstanceTexts(const std::vector<std::uint8_t>& bytes) {
  Lines texts;
  std::vector<std::uint8_t> instance;
  for (std::size_t at = 0; at + 4 <= bytes.size();) {
    std::size_t length = bytes[at + 2] | bytes[at + 3] << 8;
    if (length < 4 || at + length > bytes.size()) break;
    if (bytes[at] == END_DEVICE_PATH_TYPE) {
      instance.insert(instance.end(), {0x7F, 0xFF, 0x04, 0x00});
      texts.push_back(sim::UefiPathText(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(instance.data()), {}));
      instance.clear();
      if (bytes[at + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) break;
    } else {
      instance.insert(instance.end(), bytes.begin() + at, bytes.begin() + at + length);
    }
    at += length;
  }
  return texts;
}

// The machine's device paths as text.
const std::string kDisplay = "PciRoot(0x0)/Pci(0x2,0x0)/AcpiAdr(0x80010100)";
const std::string kKeyboard = "PciRoot(0x0)/Pci(0x1F,0x0)/Acpi(PNP0303,0x0)";
const std::string kCom1 = "PciRoot(0x0)/Pci(0x1F,0x0)/Serial(0x0)";
const std::string kCom2 = "PciRoot(0x0)/Pci(0x1F,0x0)/Serial(0x1)";
const std::string kAnsi115200 = "/Uart(115200,8,N,1)/VenPcAnsi()";
const std::string kUart115200Flow = "/Uart(115200,8,N,1)/UartFlowCtrl(Hardware)";

// A variable left as the machine seeds it.
const std::map<std::string, Lines> kSeeded = {
    {"ConIn", {kKeyboard, kCom1 + kAnsi115200}},
    {"ConOut", {kDisplay, kCom1 + kAnsi115200}},
    {"ErrOut", {kDisplay, kCom1 + kAnsi115200}},
};

struct ConsoleKeysCase {
  const char* name;
  const char* keys;
  // Lines (white space runs squeezed) that one screen of the run shows, in this order.
  Lines screen;
  // The console variables afterwards (nullopt: gone); those not named stay as seeded.
  std::map<std::string, std::optional<Lines>> variables;
  // The console size PCDs set by the run: "columns x rows", or "" for none.
  std::string console_size = "";
  // The checkboxes of the screen that shows `screen` (-1: not counted).
  int checkboxes = -1;
};

// Console Options is the main form's third goto; on it: the back link, ConIn, ConOut,
// ErrOut, the mode page and the COM page. The COM page lists COM1, then COM2.
const char kConOutPage[] = "down*2 enter  down*2 enter  ";
const char kCom1Page[] = "down*2 enter  down*5 enter  down enter  ";
const char kCom2Page[] = "down*2 enter  down*5 enter  down*2 enter  ";

const ConsoleKeysCase kCases[] = {
    // The display, then COM1 and COM2 once each as terminals: the two terminal
    // instances of ConOutDev are not listed among the plain devices.
    {"con_out_lists_each_terminal_once",
     "down*2 enter  down*2 enter",
     // Each path wrapped whole in the prompt column: COM1 and COM2 told apart.
     {"Console Output Device Select", "> Acpi(PNP0A03,0)/Pci(2|0)/ [X]", "AcpiAdr(80010100)",
      "Acpi(PNP0A03,0)/Pci(1F|0)/ [X]", "Acpi(PNP0501,0)/Uart(115200,N,8,1)", "Acpi(PNP0A03,0)/Pci(1F|0)/ [ ]",
      "Acpi(PNP0501,1)/Uart(115200,N,8,1)", "Commit Changes and Exit", "Discard Changes and Exit"},
     {},
     "",
     3},
    {"com1_reads_its_settings_from_con_out",
     "down*2 enter  down*5 enter  down enter",
     {"Set COM Attributes", "> Set COM Baud Rate <115200>", "Set COM Data Bits <8>", "Set COM Parity <None>",
      "Set COM Stop Bits <One>", "Set COM Terminal Type <PC_ANSI>", "Set COM Flow Control <None>"},
     {}},
    {"com2_reports_hardware_flow_control",
     "down*2 enter  down*5 enter  down*2 enter",
     {"Set COM Attributes", "Set COM Terminal Type <PC_ANSI>", "Set COM Flow Control <Hardware>"},
     {}},
    // Every device unchecked: ConOut goes. The COM page's commit then rewrites all three
    // console variables, and ConOut stays gone.
    {"unchecking_every_device_deletes_con_out",
     "down*2 enter  down*2 enter  enter down enter  down*2 enter    down*3 enter down enter  down*6 enter",
     {},
     {{"ConOut", std::nullopt}}},
    {"unchecked_devices_discarded", "down*2 enter  down*2 enter  enter down enter  down*3 enter", {}, {}},
    // 57600 baud on COM1: every console variable's COM1 instance carries it.
    {"com1_at_57600_rewrites_every_console_variable",
     "down*2 enter  down*5 enter  down enter  enter down enter  down*6 enter",
     {"┌ Set COM Baud Rate ┐", "│ 115200 │", "│>57600 │"},
     {{"ConIn", Lines{kKeyboard, kCom1 + "/Uart(57600,8,N,1)/VenPcAnsi()"}},
      {"ConOut", Lines{kDisplay, kCom1 + "/Uart(57600,8,N,1)/VenPcAnsi()"}},
      {"ErrOut", Lines{kDisplay, kCom1 + "/Uart(57600,8,N,1)/VenPcAnsi()"}}}},
    {"com1_at_57600_discarded", "down*2 enter  down*5 enter  down enter  enter down enter  down*7 enter", {}, {}},
    // COM2's port has hardware flow control on and no console variable names it: chosen
    // for ConOut, its instance gets a flow control node with map 1, after its UART node.
    {"com2_chosen_for_con_out_gets_a_flow_control_node",
     "down*2 enter  down*2 enter  down*2 enter  down enter",
     {},
     {{"ConOut", Lines{kDisplay, kCom1 + kAnsi115200, kCom2 + kUart115200Flow + "/VenPcAnsi()"}}}},
    // The modes of the 100 x 31 console: 80 x 25 (mode 0) and 100 x 31 (mode 2, the
    // stored one); mode 1 does not answer QueryMode.
    {"console_modes_read_80_x_25",
     "down*2 enter  down*4 enter  enter",
     {"┌ Set Console Output Mode ┐", "│ 80 x 25 │", "│>100 x 31 │"},
     {}},
    {"console_mode_80_x_25_committed", "down*2 enter  down*4 enter  enter up enter  down enter", {}, {}, "80 x 25"},
    {"console_mode_discarded", "down*2 enter  down*4 enter  enter up enter  down*2 enter", {}, {}},
    // VT-UTF8 with hardware flow control for COM1: its own path takes the flow control
    // node after its UART node, and the terminal type node follows in every variable.
    {"com1_as_vt_utf8_with_flow_control",
     "down*2 enter  down*5 enter  down enter  down*4 enter down*3 enter  down enter down enter  down enter",
     {"Set COM Terminal Type <VT_UTF8>", "Set COM Flow Control <Hardware>"},
     {{"ConIn", Lines{kKeyboard, kCom1 + "/Uart(115200,8,N,1)/UartFlowCtrl(Hardware)/VenUtf8()"}},
      {"ConOut", Lines{kDisplay, kCom1 + "/Uart(115200,8,N,1)/UartFlowCtrl(Hardware)/VenUtf8()"}},
      {"ErrOut", Lines{kDisplay, kCom1 + "/Uart(115200,8,N,1)/UartFlowCtrl(Hardware)/VenUtf8()"}}}},
};

std::string Squeezed(const std::string& line) {
  std::string out = std::regex_replace(line, std::regex("[ ]+"), " ");
  out = std::regex_replace(out, std::regex("^ +| +$"), "");
  return out;
}

// Whether one screen shows `wanted` in order, each line somewhere in a screen line.
bool ScreenShows(const std::string& screen, const Lines& wanted) {
  std::stringstream in(screen);
  std::string line;
  std::size_t next = 0;
  while (next < wanted.size() && std::getline(in, line)) {
    // The help panel on the right is not part of the question.
    auto bar = line.find("\u2502");
    std::string left =
        Squeezed(bar == std::string::npos || wanted[next].find("\u2502") != std::string::npos ? line
                                                                                              : line.substr(0, bar));
    if (left.find(wanted[next]) != std::string::npos) ++next;
  }
  return next == wanted.size();
}

void PrintTo(const ConsoleKeysCase& c, std::ostream* out) { *out << c.name; }

class ConsoleSetupKeys : public ::testing::TestWithParam<std::tuple<ConsoleKeysCase, bool>> {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("console_setup_keys_test." + std::to_string(getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string Images() const {
    const char* efi_dir = std::getenv("SELVANE_EFI_DIR");
    return std::get<1>(GetParam()) ? " --images " + std::string(efi_dir ? efi_dir : SELVANE_EFI_DIR) : "";
  }

  Outcome Setup(const std::string& machine, const std::string& keys, const std::filesystem::path& out) {
    std::ofstream(folder_ / "script.keys") << keys << "\n";
    return RunCommand(std::string(FWSIM_PATH) + " setup " + machine + " --state " + (folder_ / "state").string() +
                      " --keys " + (folder_ / "script.keys").string() + " --out " + out.string() + Images());
  }

  std::filesystem::path folder_;
};

TEST_P(ConsoleSetupKeys, ThePagesShowAndLeaveTheConsoles) {
  const ConsoleKeysCase& c = std::get<0>(GetParam());
  const std::string machine =
      std::string(SELVANE_SOURCE_DIR) + "/tests/maintenance_pages/machines/serial-consoles.json";
  const Outcome run = Setup(machine, c.keys, folder_ / "out");
  ASSERT_EQ(run.status, 0) << run.output;
  const nlohmann::json report = nlohmann::json::parse(ReadFile(folder_ / "out" / "report.json"));
  EXPECT_EQ(report["setup"]["keys_left"], 0);
  EXPECT_EQ(report["images"][0]["status"], "EFI_SUCCESS");

  if (!c.screen.empty()) {
    bool shown = false;
    std::string last;
    for (const auto& name : report["setup"]["screens"]) {
      last = ReadFile(folder_ / "out" / (name.get<std::string>() + ".txt"));
      if (!ScreenShows(last, c.screen)) continue;
      shown = true;
      if (c.checkboxes >= 0) {
        const std::regex mark("\\[[X ]\\]");
        EXPECT_EQ(std::distance(std::sregex_iterator(last.begin(), last.end(), mark), std::sregex_iterator()),
                  c.checkboxes)
            << last;
      }
    }
    EXPECT_TRUE(shown) << "no screen shows the expected lines; the last one:\n" << last;
  }

  std::map<std::string, std::optional<Lines>> expected;
  for (const auto& [name, lines] : kSeeded) expected[name] = lines;
  for (const auto& [name, lines] : c.variables) expected[name] = lines;
  std::map<std::string, std::optional<Lines>> actual = {{"ConIn", {}}, {"ConOut", {}}, {"ErrOut", {}}};
  for (const auto& variable : report["variables"]) {
    const std::string name = variable["name"];
    if (actual.count(name) != 0 && variable["guid"] == "8be4df61-93ca-11d2-aa0d-00e098032b8c") {
      actual[name] = InstanceTexts(FromHex(variable["data"].get<std::string>()));
      EXPECT_EQ(variable["attributes"], "0x00000007") << name;
    }
  }
  for (const auto& [name, lines] : expected) {
    SCOPED_TRACE(name);
    ASSERT_EQ(actual[name].has_value(), lines.has_value());
    if (lines) {
      EXPECT_EQ(*actual[name], *lines);
    }
  }

  std::string size;
  std::map<std::string, unsigned> set;
  for (const auto& token : report["pcd"]["set_tokens"]) {
    const auto bytes = FromHex(token["value"].get<std::string>());
    set[token["token"].get<std::string>()] = bytes.at(0) | bytes.at(1) << 8;
  }
  if (set.count("0x4000000d") != 0 && set.count("0x4000000e") != 0)
    size = std::to_string(set["0x4000000d"]) + " x " + std::to_string(set["0x4000000e"]);
  EXPECT_EQ(size, c.console_size);

  // The device sets stay the console splitter's: volatile, and not rewritten.
  for (const auto& variable : report["variables"]) {
    if (variable["name"] != "ConOutDev") continue;
    EXPECT_EQ(variable["attributes"], "0x00000006");
    EXPECT_EQ(InstanceTexts(FromHex(variable["data"].get<std::string>())),
              (Lines{kDisplay, kCom1 + kAnsi115200, kCom2 + kAnsi115200}));
  }
}

INSTANTIATE_TEST_SUITE_P(SerialConsoles, ConsoleSetupKeys,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()), [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_image" : "_host");
                         });

// A terminal chosen with hardware flow control is read back as chosen by the next
// sessions: COM2 stays checked on the ConOut page and its COM page still says Hardware.
class FlowControlRoundTrip : public ConsoleSetupKeys {
 protected:
  bool AScreenShows(const std::string& keys, const std::string& out, const Lines& wanted) {
    const Outcome run = Setup(machine_, keys, folder_ / out);
    EXPECT_EQ(run.status, 0) << run.output;
    const nlohmann::json report = nlohmann::json::parse(ReadFile(folder_ / out / "report.json"));
    for (const auto& name : report["setup"]["screens"])
      if (ScreenShows(ReadFile(folder_ / out / (name.get<std::string>() + ".txt")), wanted)) return true;
    return false;
  }
  const std::string machine_ =
      std::string(SELVANE_SOURCE_DIR) + "/tests/maintenance_pages/machines/serial-consoles.json";
};

TEST_P(FlowControlRoundTrip, ATerminalChosenWithFlowControlIsCheckedInTheNextSession) {
  ASSERT_TRUE(AScreenShows(std::string(kConOutPage) + "down*2 enter  down enter", "first",
                           {"Console Output Device Select", "Acpi(PNP0A03,0)/Pci(1F|0)/ [X]",
                            "Acpi(PNP0501,0)/Uart(115200,N,8,1)", "Acpi(PNP0A03,0)/Pci(1F|0)/ [X]",
                            "Acpi(PNP0501,1)/Uart(115200,N,8,1)"}));
  EXPECT_TRUE(AScreenShows(kConOutPage, "second",
                           {"Console Output Device Select", "Acpi(PNP0A03,0)/Pci(1F|0)/ [X]",
                            "Acpi(PNP0501,0)/Uart(115200,N,8,1)", "Acpi(PNP0A03,0)/Pci(1F|0)/ [X]",
                            "Acpi(PNP0501,1)/Uart(115200,N,8,1)"}));
  EXPECT_TRUE(AScreenShows(kCom2Page, "third", {"Set COM Attributes", "Set COM Flow Control <Hardware>"}));
}

INSTANTIATE_TEST_SUITE_P(SerialConsoles, FlowControlRoundTrip,
                         ::testing::Combine(::testing::Values(kCases[0]), ::testing::Bool()),
                         [](const auto& info) { return std::string(std::get<1>(info.param) ? "image" : "host"); });

// The sample laptop: COM1 a PC-ANSI terminal beside the panel and the keyboard. Its
// ConOut page checks the panel and COM1 (listed once, as a terminal); 57600 baud on the
// COM page rewrites the three console variables.
class LaptopConsoleKeys : public ConsoleSetupKeys {};

TEST_P(LaptopConsoleKeys, Com1At57600RewritesTheLaptopsConsoleVariables) {
  const std::string machine = std::string(SELVANE_SOURCE_DIR) + "/examples/machines/laptop.json";
  const Outcome run = Setup(machine,
                            "down*2 enter  down*2 enter  down*3 enter   down*3 enter down enter  enter down enter  "
                            "down*6 enter",
                            folder_ / "out");
  ASSERT_EQ(run.status, 0) << run.output;
  const nlohmann::json report = nlohmann::json::parse(ReadFile(folder_ / "out" / "report.json"));
  EXPECT_EQ(report["setup"]["keys_left"], 0);
  bool shown = false;
  for (const auto& name : report["setup"]["screens"])
    shown = shown || ScreenShows(ReadFile(folder_ / "out" / (name.get<std::string>() + ".txt")),
                                 {"Console Output Device Select", "> Acpi(PNP0A03,0)/Pci(2|0)/ [X]",
                                  "AcpiAdr(80010400)", "Acpi(PNP0A03,0)/Pci(1F|0)/ [X]", "Acpi(PNP0501,0)/",
                                  "Uart(115200,N,8,1)", "Commit Changes and Exit"});
  EXPECT_TRUE(shown);
  const std::string panel = "PciRoot(0x0)/Pci(0x2,0x0)/AcpiAdr(0x80010400)";
  const std::string com1 = kCom1 + "/Uart(57600,8,N,1)/VenPcAnsi()";
  std::map<std::string, Lines> actual;
  for (const auto& variable : report["variables"])
    if (variable["name"] == "ConIn" || variable["name"] == "ConOut" || variable["name"] == "ErrOut")
      actual[variable["name"]] = InstanceTexts(FromHex(variable["data"].get<std::string>()));
  EXPECT_EQ(actual, (std::map<std::string, Lines>{
                        {"ConIn", {kKeyboard, com1}}, {"ConOut", {panel, com1}}, {"ErrOut", {panel, com1}}}));
}

INSTANTIATE_TEST_SUITE_P(Laptop, LaptopConsoleKeys, ::testing::Combine(::testing::Values(kCases[0]), ::testing::Bool()),
                         [](const auto& info) { return std::string(std::get<1>(info.param) ? "image" : "host"); });

// A machine whose ConOutDev holds 101 plain devices: the page shows the first 100, and
// its commit stops with EFI_ABORTED before anything is written; the browser keeps the
// page, so the run leaves without saving.
class ConsoleSetupKeysPastAHundred : public ConsoleSetupKeys {};

TEST_P(ConsoleSetupKeysPastAHundred, TheCommitIsAbortedAndWritesNothing) {
  nlohmann::json machine = {{"name", "hundred-and-one-displays"},
                            {"images", {"Selvane"}},
                            {"variables", {{{"name", "PlatformLang"}, {"data", {{"asciiz", "en-US"}}}}}},
                            // The image's debug lines need the trace channel's window.
                            {"devices",
                             {{{"kind", "hii-database"}, {"name", "hii"}},
                              {{"kind", "trace-channel"}, {"name", "trace"}},
                              {{"kind", "pci-root-bridge"}, {"name", "pci0"}}}}};
  for (int i = 0; i < 101; ++i)
    machine["devices"].push_back({{"kind", "console-device"},
                                  {"parent", "pci0"},
                                  {"path", {{{"node", "pci"}, {"device", i / 8}, {"function", i % 8}}}},
                                  {"console", {"out"}}});
  std::ofstream(folder_ / "machine.json") << machine.dump(1);
  // The first display checked, then "Commit Changes and Exit" (the last question but one).
  const Outcome run =
      Setup((folder_ / "machine.json").string(), "down*2 enter  down*2 enter  enter  end up enter", folder_ / "out");
  ASSERT_EQ(run.status, 0) << run.output;
  const nlohmann::json report = nlohmann::json::parse(ReadFile(folder_ / "out" / "report.json"));
  for (const auto& variable : report["setup"]["variables_changed"]) EXPECT_NE(variable["name"], "ConOut");
  for (const auto& variable : report["variables"]) EXPECT_NE(variable["name"], "ConOut");
  bool aborted = false;
  unsigned checkboxes = 0;
  for (const auto& event : report["devices"]["hii"]["forms_browser"]) {
    if (event.value("event", "") == "callback" && event.value("question", "") == "0x110b" &&
        event.value("action", "") == "CHANGED")
      aborted = event["status"] == "EFI_ABORTED";
  }
  for (const auto& name : report["setup"]["screens"]) {
    const std::string screen = ReadFile(folder_ / "out" / (name.get<std::string>() + ".txt"));
    if (screen.find("Console Output Device Select") == std::string::npos) continue;
    std::regex mark("\\[[X ]\\]");
    checkboxes = std::max<unsigned>(checkboxes, std::distance(std::sregex_iterator(screen.begin(), screen.end(), mark),
                                                              std::sregex_iterator()));
  }
  EXPECT_TRUE(aborted) << report["devices"]["hii"]["forms_browser"].dump(1);
  EXPECT_GT(checkboxes, 0u);
}

INSTANTIATE_TEST_SUITE_P(HundredAndOne, ConsoleSetupKeysPastAHundred,
                         ::testing::Combine(::testing::Values(kCases[0]), ::testing::Bool()),
                         [](const auto& info) { return std::string(std::get<1>(info.param) ? "image" : "host"); });

}  // namespace
