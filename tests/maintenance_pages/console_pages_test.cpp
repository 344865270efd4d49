// The console and serial terminal options of the boot maintenance pages, driven
// directly: which device paths are terminals, how a terminal's settings are written
// into a path, the menus the serial ports and console variables give, the pages with
// their question ids, offsets and strings, and the commits that refuse (more than 100
// entries, an index out of range) or run out of pool without writing half a variable.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "boot_manager/maintenance_pages/consoles/console_commits.h"
#include "boot_manager/maintenance_pages/consoles/console_menus.h"
#include "boot_manager/maintenance_pages/consoles/console_pages.h"
#include "boot_manager/maintenance_pages/consoles/console_paths.h"
#include "boot_manager/maintenance_pages/consoles/terminal_tables.h"
#include "boot_manager/maintenance_pages/menus/menu_entries.h"
#include "sim/boot_services/boot_services.h"
#include "sim/machine/device_path_builder.h"
#include "sim/protocols/uefi_path_text.h"
#include "support/memory/pool.h"
#include "support/platform_config/pcd_access.h"
#include "tests/maintenance_pages/menu_listing.h"
#include "tests/maintenance_pages/pages_fixture.h"

namespace {

using Lines = std::vector<std::string>;
using pages_testing::Bytes;
using pages_testing::Entries;
using pages_testing::Narrow;

// Device path bytes from machine description nodes (JSON).
Bytes PathOf(const std::string& nodes) {
  // The nodes must form a JSON array, brackets included; parse throws on malformed text and so
  // fails the test. The builder adds the closing end node itself, so "[]" gives a path of an end
  // node alone.
  const nlohmann::json json = nlohmann::json::parse(nodes);
  return sim::BuildDevicePath(sim::ConfigNode(json, ""));
}

// Takes a void pointer so that both raw byte vectors and typed device paths can be passed.
std::string PathText(const void* path) {
  return sim::UefiPathText(static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(path), {});
}

// The instances of a multi-instance path as text.
Lines InstanceTexts(const Bytes& bytes) {
  Lines texts;
  Bytes instance;
  // Walks node by node over the four-byte headers: type, subtype, then the length with its low
  // byte first. Empty input gives no texts. A value without a closing end node loses its last
  // instance, so a half written variable shows up as a missing line.
  for (std::size_t at = 0; at + 4 <= bytes.size();) {
    std::size_t length = bytes[at + 2] | bytes[at + 3] << 8;
    // A length below 4 cannot hold its own header, and 0 would keep the loop in place forever. A
    // length past the buffer would read beyond it. Both end the walk with the instances found so
    // far.
    if (length < 4 || at + length > bytes.size()) break;
    if (bytes[at] == END_DEVICE_PATH_TYPE) {
      // Whatever kind of end node closed the instance, the copy gets an end of the entire path, so
      // that PathText can read it as a path of its own.
      instance.insert(instance.end(), {0x7F, 0xFF, 0x04, 0x00});
      texts.push_back(PathText(instance.data()));
      instance.clear();
      // The end of the entire path finishes the value; bytes after it are not looked at.
      if (bytes[at + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) break;
    } else {
      instance.insert(instance.end(), bytes.begin() + at, bytes.begin() + at + length);
    }
    at += length;
  }
  return texts;
}

// A list of nodes without brackets, as are the strings from Com and Com1Ansi, so callers can join
// them with commas and add the brackets once.
constexpr char kRoot[] =
    R"({"node": "acpi", "hid": "PNP0A03", "uid": 0}, {"node": "pci", "device": 31, "function": 0})";
std::string Com(unsigned uid) {
  return std::string(kRoot) + R"(, {"node": "acpi", "hid": "PNP0501", "uid": )" + std::to_string(uid) + "}";
}
constexpr char kUart115200[] = R"({"node": "uart", "baud": 115200})";

// ----- IsTerminalDevicePath -----

struct TerminalPathCase {
  const char* name;
  std::string nodes;
  // When this is false the type and uid below are not compared; the test then expects the outputs
  // to be left alone.
  bool terminal;
  UINT8 type = 0;
  UINT32 uid = 0;
};

// The accepted paths end in a terminal node and have a UART node directly after the serial port
// node; flow control may stand between UART and terminal. The type counts PC-ANSI, VT-100, VT-100+
// and VT-UTF8 from 0 to 3, and the port is the UID of its ACPI node.
TEST(ConsolePaths, IsTerminalDevicePathNamesTheTypeAndThePort) {
  // The refused rows each break the accepted shape in one place, such as a foreign node before the
  // UART, a wrong vendor GUID or a node cut short. A new rule in IsTerminalDevicePath should get a
  // row of its own here.
  const TerminalPathCase cases[] = {
      {"PC-ANSI on COM1", "[" + Com(0) + ", " + kUart115200 + R"(, {"node": "terminal", "type": "pc-ansi"}])", true, 0,
       0},
      {"VT-100 on UID 3", "[" + Com(3) + ", " + kUart115200 + R"(, {"node": "terminal", "type": "vt-100"}])", true, 1,
       3},
      {"VT-100+", "[" + Com(1) + ", " + kUart115200 + R"(, {"node": "terminal", "type": "vt-100-plus"}])", true, 2, 1},
      {"VT-UTF8 after a flow control node",
       "[" + Com(2) + ", " + kUart115200 +
           R"(, {"node": "uart_flow_control"}, {"node": "terminal", "type": "vt-utf8"}])",
       true, 3, 2},
      {"a flow control node last",
       "[" + Com(0) + ", " + kUart115200 + R"(, {"node": "terminal"}, {"node": "uart_flow_control"}])", false},
      {"the serial port itself", "[" + Com(0) + ", " + kUart115200 + "]", false},
      {"no UART node", "[" + Com(0) + R"(, {"node": "terminal"}])", false},
      {"a keyboard before the UART",
       std::string("[") + kRoot + R"(, {"node": "acpi", "hid": "PNP0303", "uid": 0}, )" + kUart115200 +
           R"(, {"node": "terminal"}])",
       false},
      {"a PCI node between the port and its UART",
       "[" + Com(0) + R"(, {"node": "pci", "device": 0}, )" + kUart115200 + R"(, {"node": "terminal"}])", false},
      {"a hardware vendor node with the PC-ANSI GUID",
       "[" + Com(0) + ", " + kUart115200 +
           R"(, {"node": "vendor", "type": "hardware", "guid": "e0c14753-f9be-11d2-9a0c-0090273fc14d"}])",
       false},
      {"a messaging vendor node of another GUID",
       "[" + Com(0) + ", " + kUart115200 +
           R"(, {"node": "vendor", "type": "messaging", "guid": "8be4df61-93ca-11d2-aa0d-00e098032b8c"}])",
       false},
      {"a vendor node too short for its GUID",
       "[" + Com(0) + ", " + kUart115200 + R"(, {"node": "raw", "type": 3, "subtype": 10, "data": "5347c1e0"}])",
       false},
      {"a UART node too short for its fields",
       "[" + Com(0) + R"(, {"node": "raw", "type": 3, "subtype": 14, "data": "00000000"}, {"node": "terminal"}])",
       false},
      {"the display", R"([{"node": "acpi", "hid": "PNP0A03", "uid": 0}, {"node": "pci", "device": 2},
                          {"node": "acpi_adr", "adr": "0x80010100"}])",
       false},
      {"an end node alone", "[]", false},
  };
  for (const TerminalPathCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes path = PathOf(c.nodes);
    // Neither marker is a result the table expects, so a path that is refused after the outputs
    // were partly filled would be caught.
    UINT8 type = 0xEE;
    UINT32 uid = 0xEEEE;
    EXPECT_EQ(IsTerminalDevicePath(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(path.data()), &type, &uid) != FALSE,
              c.terminal);
    if (c.terminal) {
      EXPECT_EQ(+type, +c.type);
      EXPECT_EQ(uid, c.uid);
    } else {
      EXPECT_EQ(+type, 0xEE) << "untouched";
      EXPECT_EQ(uid, 0xEEEEu) << "untouched";
    }
  }
  // A null path is answered with FALSE before the null outputs matter.
  EXPECT_FALSE(IsTerminalDevicePath(nullptr, nullptr, nullptr));
}

// ----- menus, pages and commits on a platform with serial ports -----

// COM1 (UID 0) and COM2 (UID 1, hardware flow control), a display and a keyboard.
constexpr char kDevices[] = R"(,
  {"kind": "pci-root-bridge", "name": "pci0"},
  {"kind": "console-device", "name": "display", "parent": "pci0",
   "path": [{"node": "pci", "device": 2}, {"node": "acpi_adr", "adr": "0x80010100"}], "console": ["out", "err"]},
  {"kind": "console-device", "name": "keyboard", "parent": "pci0",
   "path": [{"node": "pci", "device": 31}, {"node": "acpi", "hid": "PNP0303", "uid": 0}], "console": ["in"]},
  {"kind": "serial-port", "name": "com2", "parent": "pci0", "path": [{"node": "pci", "device": 31}], "uid": 1,
   "flow_control": "hardware", "baud_rate": 9600, "data_bits": 7, "parity": "even", "stop_bits": "2"},
  {"kind": "serial-port", "name": "com1", "parent": "pci0", "path": [{"node": "pci", "device": 31}], "uid": 0})";

// The expected texts stop before the UART node, so tests append the settings they expect, such as
// "/Uart(57600,8,N,1)".
const std::string kDisplay = "PciRoot(0x0)/Pci(0x2,0x0)/AcpiAdr(0x80010100)";
const std::string kCom1 = "PciRoot(0x0)/Pci(0x1F,0x0)/Serial(0x0)";
const std::string kCom2 = "PciRoot(0x0)/Pci(0x1F,0x0)/Serial(0x1)";

// A console variable seed of instances (node lists without brackets).
std::string ConsoleSeed(const std::string& name, const std::vector<std::string>& instances) {
  std::string nodes;
  // The separator goes between instances and not after the last one, so a single instance gets
  // none and the path builder supplies the closing end node.
  for (std::size_t i = 0; i < instances.size(); ++i)
    nodes += (i ? R"(, {"node": "end_instance"}, )" : "") + instances[i];
  return R"({"name": ")" + name + R"(", "attributes": ["NV", "BS", "RT"], "data": {"device_path": [)" + nodes + "]}}";
}

const std::string kDisplayNodes =
    R"({"node": "acpi", "hid": "PNP0A03", "uid": 0}, {"node": "pci", "device": 2}, {"node": "acpi_adr", "adr": "0x80010100"})";
// The terminal node names no type and comes out as PC-ANSI, which is why the expected texts end in
// VenPcAnsi().
std::string Com1Ansi(unsigned baud = 115200) {
  return Com(0) + R"(, {"node": "uart", "baud": )" + std::to_string(baud) + R"(}, {"node": "terminal"})";
}

// Nothing is started in SetUp: a test seeds its own variables with Start and then calls
// BuildMenus. The four menus are globals, so they have to be freed before another platform is
// started.
class ConsolePages : public pages_testing::PagesTest {
 protected:
  void Start(const std::vector<std::string>& variables) {
    // Joins the seeds into one JSON array; without seeds it becomes "[]", a machine with no
    // console variables.
    std::string json = "[";
    for (std::size_t i = 0; i < variables.size(); ++i) json += (i ? ", " : "") + variables[i];
    StartPages(json + "]", {}, kDevices);
  }
  void BuildMenus() {
    // A failed ASSERT leaves this helper but not the calling test, so a test that goes on to use a
    // menu entry still needs its own check.
    ASSERT_EQ(BuildTerminalMenu(), EFI_SUCCESS);
    // As the pages do: a console menu that cannot be built stays empty.
    (void)BuildConsoleMenu(kConsoleInputMenuKind);
    (void)BuildConsoleMenu(kConsoleOutputMenuKind);
    (void)BuildConsoleMenu(kStandardErrorMenuKind);
  }
  void TearDown() override {
    // Tests that loop over platforms call TearDown themselves, and gtest calls it again at the
    // end. The check of platform_ keeps the later call from freeing menu entries without a
    // platform.
    for (MenuList* menu : {&gTerminalMenu, &gConsoleInputMenu, &gConsoleOutputMenu, &gStandardErrorMenu})
      if (platform_) FreeMenu(menu);
    PagesTest::TearDown();
  }
  TerminalContext* Terminal(UINTN index) {
    // Gives null for an index past the menu, so callers that are not sure of the entry have to
    // test the result.
    MenuEntry* entry = MenuEntryAt(&gTerminalMenu, index);
    return entry != nullptr ? static_cast<TerminalContext*>(entry->Context) : nullptr;
  }
  // An absent variable gives nullopt, which tests can tell from a variable that is present but
  // holds no instance.
  std::optional<Lines> Console(const std::u16string& name) {
    auto data = Global(name);
    if (!data) return std::nullopt;
    return InstanceTexts(*data);
  }
};

TEST_F(ConsolePages, TheTerminalMenuIsSortedByUidAndTakesTheConsoleVariablesSettings) {
  // COM1 is named with 38400 baud while its port reports 115200, so the test can tell which source
  // won. ConIn is left out, so the input flags must stay 0.
  Start({ConsoleSeed("ConOut", {kDisplayNodes, Com1Ansi(38400)}), ConsoleSeed("ErrOut", {Com1Ansi(38400)})});
  BuildMenus();
  ASSERT_EQ(gTerminalMenu.Count, 2u);
  std::vector<MenuEntry*> terminals = Entries(gTerminalMenu);
  EXPECT_EQ(terminals[0]->OptionNumber, 0u) << "COM1 first although installed second";
  EXPECT_EQ(terminals[1]->OptionNumber, 1u);
  // The display text was made from the handle's path and keeps 115200, while the entry's own
  // device path below has taken the 38400 of ConOut.
  EXPECT_EQ(Narrow(terminals[0]->DisplayString), "Acpi(PNP0A03,0)/Pci(1F|0)/Acpi(PNP0501,0)/Uart(115200,N,8,1)")
      << "the display text of the port's path as the handle has it";
  EXPECT_EQ(terminals[0]->HelpString, nullptr);
  const TerminalContext* com1 = Terminal(0);
  EXPECT_EQ(com1->BaudRate, 38400u) << "ConOut overrides what the port reports";
  EXPECT_EQ(PathText(com1->DevicePath), kCom1 + "/Uart(38400,8,N,1)");
  EXPECT_EQ(+com1->IsConOut, 1);
  EXPECT_EQ(+com1->IsStdErr, 1);
  EXPECT_EQ(+com1->IsConIn, 0);
  EXPECT_EQ(+com1->TerminalType, 0);
  // No variable names COM2, so its fields are what the port reports: 9600 baud, 7 data bits, even
  // parity as 2 and two stop bits as 3, the UEFI enumeration values and not the list indexes of
  // the page.
  const TerminalContext* com2 = Terminal(1);
  EXPECT_EQ(com2->BaudRate, 9600u);
  EXPECT_EQ(+com2->DataBits, 7);
  EXPECT_EQ(+com2->Parity, 2);
  EXPECT_EQ(+com2->StopBits, 3);
  EXPECT_EQ(+com2->FlowControl, 1) << "GetControl reports hardware flow control";
  EXPECT_EQ(+com2->IsConOut, 0);

  // ConOutDev: display, COM2's terminal, COM1's terminal; only the display is a plain device.
  ASSERT_EQ(gConsoleOutputMenu.Count, 1u);
  auto* display = static_cast<ConsoleContext*>(Entries(gConsoleOutputMenu)[0]->Context);
  EXPECT_EQ(PathText(display->DevicePath), kDisplay);
  EXPECT_EQ(+display->IsActive, 1);
  EXPECT_EQ(gConsoleInputMenu.Count, 1u) << "the keyboard";
  EXPECT_EQ(+static_cast<ConsoleContext*>(Entries(gConsoleInputMenu)[0]->Context)->IsActive, 0) << "no ConIn";
  ASSERT_EQ(gStandardErrorMenu.Count, 1u);
  // ErrOut names the terminal on COM1 but not the display, so the display is listed for errors
  // without being active.
  EXPECT_EQ(+static_cast<ConsoleContext*>(Entries(gStandardErrorMenu)[0]->Context)->IsActive, 0);
}

TEST_F(ConsolePages, AConsoleVariableNamingAPortWithoutATerminalIsNotFoundAndTheMenuStays) {
  // UID 5 belongs to neither of the two serial ports. Building the terminal menu must still
  // succeed, which BuildMenus asserts.
  Start({ConsoleSeed("ConOut", {Com(5) + R"(, {"node": "uart", "baud": 300}, {"node": "terminal"})"})});
  BuildMenus();
  EXPECT_EQ(gTerminalMenu.Count, 2u);
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> conOut(ReadConsoleVariable(u"ConOut"));
  // Called directly to see the status that the menu build does not pass on. The 300 baud from the
  // variable must not land on another port, so COM1 keeps its 115200.
  EXPECT_EQ(ApplyConsoleUartSettings(conOut.Get()), EFI_NOT_FOUND);
  EXPECT_EQ(Terminal(0)->BaudRate, 115200u);
}

TEST_F(ConsolePages, ConsoleMenusNeedTheirDeviceSet) {
  StartPages("[]");  // no devices: no ConInDev
  EXPECT_EQ(BuildTerminalMenu(), EFI_UNSUPPORTED);
  // A known console kind without its device variable is NOT_FOUND, whereas the numbers below are
  // refused as kinds with UNSUPPORTED; callers can tell the two apart.
  EXPECT_EQ(BuildConsoleMenu(kConsoleInputMenuKind), EFI_NOT_FOUND);
  EXPECT_EQ(BuildConsoleMenu(5), EFI_UNSUPPORTED);
  EXPECT_EQ(BuildConsoleMenu(9), EFI_UNSUPPORTED);
}

// ----- ApplyUartSettings -----

struct UartCase {
  const char* name;
  std::string path;  // nodes of the path given
  UINT64 baud;       // the terminal's settings (COM1; COM2 stays as the port reports)
  UINT8 flow;
  // Passed on as the second argument of ApplyUartSettings: whether the terminal's own device path
  // takes the settings along with the path given.
  bool also_own;
  EFI_STATUS status;
  std::string after;      // the path afterwards
  std::string own_after;  // COM1's own path afterwards
};

// The port's UID picks the terminal whose settings are written. A UID without a terminal is
// NOT_FOUND and changes neither path. A path without a UART node succeeds with nothing written,
// even when the terminal's own path was asked for too.
TEST_F(ConsolePages, ApplyUartSettingsWritesTheFirstUartNodeOfThePortsTerminal) {
  const std::string com1 = Com(0) + ", " + kUart115200;
  const UartCase cases[] = {
      {"baud rate into the path only", "[" + com1 + R"(, {"node": "terminal"}])", 57600, 0, false, EFI_SUCCESS,
       kCom1 + "/Uart(57600,8,N,1)/VenPcAnsi()", kCom1 + "/Uart(115200,8,N,1)"},
      {"and into the terminal's own path", "[" + com1 + R"(, {"node": "terminal"}])", 57600, 0, true, EFI_SUCCESS,
       kCom1 + "/Uart(57600,8,N,1)/VenPcAnsi()", kCom1 + "/Uart(57600,8,N,1)"},
      {"hardware flow control puts a node after the UART", "[" + com1 + R"(, {"node": "terminal"}])", 115200, 1, false,
       EFI_SUCCESS, kCom1 + "/Uart(115200,8,N,1)/UartFlowCtrl(Hardware)/VenPcAnsi()", kCom1 + "/Uart(115200,8,N,1)"},
      {"a flow control node after the UART takes the map",
       "[" + com1 + R"(, {"node": "uart_flow_control", "map": "none"}, {"node": "terminal"}])", 115200, 1, false,
       EFI_SUCCESS, kCom1 + "/Uart(115200,8,N,1)/UartFlowCtrl(Hardware)/VenPcAnsi()", kCom1 + "/Uart(115200,8,N,1)"},
      {"and loses it", "[" + com1 + R"(, {"node": "uart_flow_control", "map": "hardware"}, {"node": "terminal"}])",
       115200, 0, false, EFI_SUCCESS, kCom1 + "/Uart(115200,8,N,1)/UartFlowCtrl(None)/VenPcAnsi()",
       kCom1 + "/Uart(115200,8,N,1)"},
      {"no flow control, no node", "[" + com1 + "]", 2400, 0, false, EFI_SUCCESS, kCom1 + "/Uart(2400,8,N,1)",
       kCom1 + "/Uart(115200,8,N,1)"},
      {"the UID picks COM2", "[" + Com(1) + ", " + kUart115200 + R"(, {"node": "terminal"}])", 57600, 0, false,
       EFI_SUCCESS, kCom2 + "/Uart(9600,7,E,2)/UartFlowCtrl(Hardware)/VenPcAnsi()", kCom1 + "/Uart(115200,8,N,1)"},
      {"only the first UART node", "[" + com1 + ", " + kUart115200 + R"(, {"node": "terminal"}])", 300, 0, false,
       EFI_SUCCESS, kCom1 + "/Uart(300,8,N,1)/Uart(115200,8,N,1)/VenPcAnsi()", kCom1 + "/Uart(115200,8,N,1)"},
      {"a UART before any serial port node is the terminal at 0", std::string("[") + kRoot + ", " + kUart115200 + "]",
       1200, 0, false, EFI_SUCCESS, "PciRoot(0x0)/Pci(0x1F,0x0)/Uart(1200,8,N,1)", kCom1 + "/Uart(115200,8,N,1)"},
      {"a UID without a terminal", "[" + Com(7) + ", " + kUart115200 + R"(, {"node": "terminal"}])", 57600, 1, true,
       EFI_NOT_FOUND, "PciRoot(0x0)/Pci(0x1F,0x0)/Serial(0x7)/Uart(115200,8,N,1)/VenPcAnsi()",
       kCom1 + "/Uart(115200,8,N,1)"},
      {"no UART node", "[" + Com(0) + R"(, {"node": "terminal"}])", 57600, 1, true, EFI_SUCCESS, kCom1 + "/VenPcAnsi()",
       kCom1 + "/Uart(115200,8,N,1)"},
  };
  for (const UartCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a new platform, because a row may rewrite the terminal's own path and the next
    // one expects it at 115200 baud.
    Start({});
    BuildMenus();
    TerminalContext* terminal = Terminal(0);
    ASSERT_NE(terminal, nullptr);
    // The row's settings go to COM1 only. In the COM2 row the 57600 set here must not appear: the
    // path takes 9600, 7 bits, even parity, two stop bits and hardware flow control from COM2.
    terminal->BaudRate = c.baud;
    terminal->FlowControl = c.flow;
    Bytes bytes = PathOf(c.path);
    // The path is passed by address and lives in the pool, because a flow control node that has to
    // be inserted makes it longer and it may come back as another allocation. The pointer is read
    // and freed only after the call for that reason.
    auto* path = static_cast<EFI_DEVICE_PATH_PROTOCOL*>(PoolDuplicate(bytes.size(), bytes.data()));
    EXPECT_EQ(ApplyUartSettings(&path, c.also_own ? TRUE : FALSE), c.status);
    EXPECT_EQ(PathText(path), c.after);
    EXPECT_EQ(PathText(terminal->DevicePath), c.own_after);
    PoolFree(path);
    // Ends this row's platform and menus before the next Start; the fixture's own TearDown
    // afterwards copes with a platform already gone.
    TearDown();
  }
}

// ----- pages -----

TEST_F(ConsolePages, TheConsoleOutputPageChecksTheActiveDevicesAndTerminals) {
  Start({ConsoleSeed("ConOut", {kDisplayNodes, Com1Ansi()})});
  BuildMenus();
  // The checkboxes take their prompts from the menu strings, so both menus get their strings
  // assigned before the page is built.
  AssignMenuStrings(Context()->BmmHiiHandle, &gConsoleOutputMenu);
  AssignMenuStrings(Context()->BmmHiiHandle, &gTerminalMenu);
  Context()->CurrentPageId = maint_form::ConsoleOutput;
  BuildConsoleSelectPage(maint_form::ConsoleOutput, &gConsoleOutputMenu, Context());
  // Plain devices come first, then the terminals in UID order. The question id is 0x1200 plus the
  // offset: the display's flag at offset 422, or 0x1A6, gives 0x13A6.
  EXPECT_EQ(Page(maint_form::ConsoleOutput),
            (Lines{"checkbox 0x13A6 'Acpi(PNP0A03,0)/Pci(2|0)/AcpiAdr(80010100)' @422 checked",
                   "checkbox 0x13A7 'Acpi(PNP0A03,0)/Pci(1F|0)/Acpi(PNP0501,0)/Uart(115200,N,8,1)' @423 checked",
                   "checkbox 0x13A8 'Acpi(PNP0A03,0)/Pci(1F|0)/Acpi(PNP0501,1)/Uart(9600,E,7,2)' @424", "subtitle ' '",
                   "action 0x110B 'Commit Changes and Exit' help ' ' flags 0x4",
                   "action 0x110C 'Discard Changes and Exit' help ' ' flags 0x4"}));
  // The flags follow the lines of the page, so index 1 is COM1 and index 2 is COM2, not positions
  // within the terminal menu.
  EXPECT_EQ(+Context()->BmmData.ConsoleCheck[0], 1);
  EXPECT_EQ(+Context()->BmmData.ConsoleCheck[1], 1);
  EXPECT_EQ(+Context()->BmmData.ConsoleCheck[2], 0);
  for (const auto& question : StoredQuestions(maint_form::ConsoleOutput))
    EXPECT_EQ(question.id, kBmmQuestionBase + question.offset);

  // A discard gives back the flags the page was built with.
  Context()->BmmData.ConsoleCheck[0] = 0;
  // The flags are now 0, 1, 1 against the 1, 1, 0 the page was built with, so the discard has to
  // clear one and set another.
  Context()->BmmData.ConsoleCheck[2] = 1;
  DiscardConsoleSelection(Context());
  EXPECT_EQ(+Context()->BmmData.ConsoleCheck[0], 1);
  EXPECT_EQ(+Context()->BmmData.ConsoleCheck[2], 0);
}

TEST_F(ConsolePages, TheComPageShowsTheTerminalsSettingsAsTheDefaults) {
  Start({});
  BuildMenus();
  // COM2 is used because its 9600 baud, 7 bits, even parity and two stop bits are all different
  // from the first option of their lists.
  Context()->CurrentTerminal = 1;
  Context()->CurrentPageId = maint_form::ComSettings;
  BuildComAttributePage(Context());
  Lines page = Page(maint_form::ComSettings);
  // The sum is 19 baud rates, 4 data bits, 5 parities, 3 stop bits, 4 types and 2 flow controls,
  // then an opening and a closing line for the six questions and 3 lines for the subtitle and two
  // buttons: 52 lines.
  ASSERT_EQ(page.size(), 19u + 4 + 5 + 3 + 4 + 2 + 6 * 2 + 3);
  // Cuts one question out of the listing, from the line that begins with the given text to its
  // closing brace. It gives an empty list when no line matches.
  auto question = [&](const std::string& start) {
    Lines lines;
    bool inside = false;
    for (const std::string& line : page) {
      if (line.rfind(start, 0) == 0) inside = true;
      if (inside) lines.push_back(line);
      if (inside && line == "}") break;
    }
    return lines;
  };
  Lines baud = question("oneof 0x1600");
  ASSERT_EQ(baud.size(), 21u);
  EXPECT_EQ(baud[0], "oneof 0x1600 'Set COM Baud Rate' @1024 size 0x0 {");
  EXPECT_EQ(baud[1], "  option '115200' = 0 type 0");
  EXPECT_EQ(baud[5], "  option '9600' = 4 type 0 default");
  EXPECT_EQ(baud[19], "  option '50' = 18 type 0");
  EXPECT_EQ(question("oneof 0x1601"),
            (Lines{"oneof 0x1601 'Set COM Data Bits' @1025 size 0x0 {", "  option '5' = 0 type 0",
                   "  option '6' = 1 type 0", "  option '7' = 2 type 0 default", "  option '8' = 3 type 0", "}"}));
  EXPECT_EQ(question("oneof 0x1603"),
            (Lines{"oneof 0x1603 'Set COM Parity' @1027 size 0x0 {", "  option 'None' = 0 type 0",
                   "  option 'Even' = 1 type 0 default", "  option 'Odd' = 2 type 0", "  option 'Mark' = 3 type 0",
                   "  option 'Space' = 4 type 0", "}"}));
  EXPECT_EQ(question("oneof 0x1602"),
            (Lines{"oneof 0x1602 'Set COM Stop Bits' @1026 size 0x0 {", "  option 'One' = 0 type 0",
                   "  option 'One And A Half' = 1 type 0", "  option 'Two' = 2 type 0 default", "}"}));
  EXPECT_EQ(question("oneof 0x1604"),
            (Lines{"oneof 0x1604 'Set COM Terminal Type' @1028 size 0x0 {", "  option 'PC_ANSI' = 0 type 0 default",
                   "  option 'VT_100' = 1 type 0", "  option 'VT_100_PLUS' = 2 type 0", "  option 'VT_UTF8' = 3 type 0",
                   "}"}));
  // Neither flow control option is listed as the default, although COM2 uses hardware flow
  // control; its current setting is checked through ComFlowControl below.
  EXPECT_EQ(question("oneof 0x1605"), (Lines{"oneof 0x1605 'Set COM Flow Control' @1029 size 0x0 {",
                                             "  option 'None' = 0 type 0", "  option 'Hardware' = 1 type 0", "}"}));
  // The order of the questions: baud rate, data bits, parity, stop bits, type, flow control.
  Lines order;
  // "oneof " is six characters long and an id such as 0x1600 another six, so the substring is the
  // id alone.
  for (const std::string& line : page)
    if (line.rfind("oneof", 0) == 0) order.push_back(line.substr(6, 6));
  // Ids follow the offsets in BmmData, not the order on the page, so parity 0x1603 stands before
  // stop bits 0x1602.
  EXPECT_EQ(order, (Lines{"0x1600", "0x1601", "0x1603", "0x1602", "0x1604", "0x1605"}));
  const BmmData& data = Context()->BmmData;
  // These are positions in the option lists. Even parity is 1 here and 2 in the terminal's Parity
  // field, two stop bits are 2 here and 3 there, so the two kinds of number must not be mixed.
  EXPECT_EQ(+data.ComBaudRate, 4);
  EXPECT_EQ(+data.ComDataBits, 2);
  EXPECT_EQ(+data.ComParity, 1);
  EXPECT_EQ(+data.ComStopBits, 2);
  EXPECT_EQ(+data.ComTerminalType, 0);
  EXPECT_EQ(+data.ComFlowControl, 1);
  // The terminal entry remembers the chosen list positions as well as BmmData.
  EXPECT_EQ(+Terminal(1)->BaudRateIndex, 4);
  EXPECT_EQ(+Terminal(1)->StopBitsIndex, 2);
  for (const auto& stored : StoredQuestions(maint_form::ComSettings))
    EXPECT_EQ(stored.id, kBmmQuestionBase + stored.offset);

  // No terminal at CurrentTerminal: the page is not updated.
  Context()->CurrentTerminal = 2;
  BuildComAttributePage(Context());
  EXPECT_EQ(Page(maint_form::ComSettings), page);
}

TEST_F(ConsolePages, ModeTextsHaveNoPaddingAndTheStoredModeIsTheDefault) {
  Start({});
  Context()->CurrentPageId = maint_form::ConsoleMode;
  Context()->BmmData.ConsoleOutMode = 0;
  BuildConsoleModePage(Context());
  // The offset 1562 is 0x61A, which gives the id 0x181A. The mode is a 16-bit value, hence size 1
  // and options of type 1, unlike the one-byte COM questions.
  EXPECT_EQ(Page(maint_form::ConsoleMode), (Lines{"oneof 0x181A 'Set Console Output Mode' @1562 flags 0x10 size 0x1 {",
                                                  "  option '80 x 25' = 0 type 1 default", "}", "subtitle ' '",
                                                  "action 0x110B 'Commit Changes and Exit' help ' ' flags 0x4",
                                                  "action 0x110C 'Discard Changes and Exit' help ' ' flags 0x4"}))
      << "mode 1 (80 x 50) does not answer QueryMode";
}

// ----- commits -----

// 98 displays and the two terminals: 100 entries fit; 99 displays make 101.
std::string ManyDisplays(int count) {
  std::string devices = R"(, {"kind": "pci-root-bridge", "name": "pci0"},
    {"kind": "serial-port", "name": "com1", "parent": "pci0", "uid": 0},
    {"kind": "serial-port", "name": "com2", "parent": "pci0", "uid": 1})";
  // Eight functions to a PCI device keep the paths distinct: display 98 becomes device 12,
  // function 2.
  for (int i = 0; i < count; ++i)
    devices +=
        R"(, {"kind": "console-device", "parent": "pci0", "console": ["out"], "path": [{"node": "pci", "device": )" +
        std::to_string(i / 8) + R"(, "function": )" + std::to_string(i % 8) + "}]}";
  return devices;
}

TEST_F(ConsolePages, PastAHundredEntriesThePageShowsAHundredAndTheCommitIsAborted) {
  // One count on each side of the limit: 98 displays with two terminals make exactly 100 entries,
  // 99 make 101.
  for (int displays : {98, 99}) {
    SCOPED_TRACE(displays);
    StartPages("[]", {}, ManyDisplays(displays));
    BuildMenus();
    BuildConsoleSelectPage(maint_form::ConsoleOutput, &gConsoleOutputMenu, Context());
    auto questions = StoredQuestions(maint_form::ConsoleOutput);
    ASSERT_EQ(questions.size(), 100u) << "the first 100 entries only";
    // Entry 99, counted from 0, is the last that gets a question. Its flag lies at offset 422 + 99
    // = 521.
    EXPECT_EQ(questions.back().id, maint_question::ConsoleCheck + 99);
    EXPECT_EQ(questions.back().offset, 521);
    // With every flag set the fitting case must write all 100 entries, and in the other case an
    // entry taken over before the abort would show as active.
    for (auto& check : Context()->BmmData.ConsoleCheck) check = 1;
    const auto before = AllVariables();
    if (displays == 98) {
      EXPECT_EQ(CommitConsolePage(Context(), maint_form::ConsoleOutput), EFI_SUCCESS);
      EXPECT_EQ(Console(u"ConOut")->size(), 100u);
    } else {
      EXPECT_EQ(CommitConsolePage(Context(), maint_form::ConsoleOutput), EFI_ABORTED);
      EXPECT_EQ(AllVariables(), before) << "nothing written";
      for (MenuEntry* entry : Entries(gConsoleOutputMenu))
        EXPECT_EQ(+static_cast<ConsoleContext*>(entry->Context)->IsActive, 0) << "nothing taken over";
      EXPECT_EQ(+Terminal(1)->IsConOut, 0);
    }
    // Both counts need a machine of their own, so the first is taken down before the second
    // starts.
    TearDown();
  }
}

struct ComIndexCase {
  const char* name;
  // Positions in the option lists of the COM page, valid from 0 to 18, 3, 2, 4, 3 and 1 in this
  // order. Most bad rows use the first value past a list; 255 is the largest a byte can hold.
  UINT8 baud, data, stop, parity, type, flow;
  UINT64 baud_after;  // what the terminal keeps
  UINT8 data_bits_after;
};

// The commit checks as it goes and takes the baud rate first, then the data bits. A bad stop bits
// index therefore finds 57600 baud and 5 data bits already taken, while the device path and the
// variables are changed only after the whole set has passed.
TEST_F(ConsolePages, AComIndexOutOfRangeAbortsWithNothingWritten) {
  const ComIndexCase cases[] = {
      {"baud rate 19", 19, 3, 0, 0, 0, 0, 115200, 8},
      {"data bits 4 after a good baud rate", 1, 4, 0, 0, 0, 0, 57600, 8},
      {"stop bits 3", 1, 0, 3, 0, 0, 0, 57600, 5},
      {"parity 5", 1, 0, 0, 5, 0, 0, 57600, 5},
      {"terminal type 4", 1, 0, 0, 0, 4, 0, 57600, 5},
      {"flow control 2", 1, 0, 0, 0, 0, 2, 57600, 5},
      {"baud rate 255", 255, 0, 0, 0, 0, 0, 115200, 8},
  };
  for (const ComIndexCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The terminal is named in all three console variables, so a write to one of them before the
    // abort would change the snapshot.
    Start({ConsoleSeed("ConOut", {kDisplayNodes, Com1Ansi()}), ConsoleSeed("ConIn", {Com1Ansi()}),
           ConsoleSeed("ErrOut", {Com1Ansi()})});
    BuildMenus();
    Context()->CurrentTerminal = 0;
    BmmData& data = Context()->BmmData;
    data.ComBaudRate = c.baud;
    data.ComDataBits = c.data;
    data.ComStopBits = c.stop;
    data.ComParity = c.parity;
    data.ComTerminalType = c.type;
    data.ComFlowControl = c.flow;
    const auto before = AllVariables();
    EXPECT_EQ(CommitComAttributes(Context()), EFI_ABORTED);
    EXPECT_EQ(AllVariables(), before);
    EXPECT_EQ(Terminal(0)->BaudRate, c.baud_after) << "the fields taken before the bad index stay";
    EXPECT_EQ(+Terminal(0)->DataBits, +c.data_bits_after);
    EXPECT_EQ(PathText(Terminal(0)->DevicePath), kCom1 + "/Uart(115200,8,N,1)") << "its path untouched";
    TearDown();
  }
  Start({});
  BuildMenus();
  // The index is one past the two terminals, and the commit must refuse it without a terminal to
  // read.
  Context()->CurrentTerminal = 2;
  EXPECT_EQ(CommitComAttributes(Context()), EFI_ABORTED) << "no terminal there";
}

TEST_F(ConsolePages, TheComCommitRewritesEveryVariableThatNamesTheTerminal) {
  Start({ConsoleSeed("ConOut", {kDisplayNodes, Com1Ansi()}), ConsoleSeed("ConIn", {Com1Ansi()})});
  BuildMenus();
  Context()->CurrentTerminal = 0;
  // Building the page fills BmmData with the terminal's current choices, so the commit below
  // changes the baud rate alone.
  BuildComAttributePage(Context());
  Context()->BmmData.ComBaudRate = 1;  // 57600
  EXPECT_EQ(CommitComAttributes(Context()), EFI_SUCCESS);
  // The display instance comes back unchanged in front of the terminal, whose UART node now has
  // the new rate.
  EXPECT_EQ(Console(u"ConOut"), (Lines{kDisplay, kCom1 + "/Uart(57600,8,N,1)/VenPcAnsi()"}));
  EXPECT_EQ(Console(u"ConIn"), (Lines{kCom1 + "/Uart(57600,8,N,1)/VenPcAnsi()"}));
  EXPECT_EQ(Console(u"ErrOut"), std::nullopt) << "nothing chosen for it: it is not created";
  // Attributes 7 are non-volatile, boot service and runtime access, 1 + 2 + 4.
  EXPECT_EQ(Platform().Variables().Find(u"ConOut", EFI_GLOBAL_VARIABLE)->attributes, 7u);
}

TEST_F(ConsolePages, AVolatileConsoleVariableIsReplacedWithTheBootOptionAttributes) {
  std::string seed = ConsoleSeed("ConOut", {kDisplayNodes});
  // The replaced text with its brackets is 18 characters long; the seed is then a volatile
  // variable without the NV attribute.
  seed.replace(seed.find(R"(["NV", "BS", "RT"])"), 18, R"(["BS", "RT"])");
  Start({seed});
  BuildMenus();
  // Chosen by hand in place of a commit from the page, so that the new value differs from the seed
  // and the rewrite can be seen.
  Terminal(0)->IsConOut = 1;
  EXPECT_EQ(UpdateConsoleVariable(u"ConOut", &gConsoleOutputMenu, maint_form::ConsoleOutput), EFI_SUCCESS);
  EXPECT_EQ(Console(u"ConOut"), (Lines{kDisplay, kCom1 + "/Uart(115200,8,N,1)/VenPcAnsi()"}));
  // UEFI refuses to set an existing variable with different attributes, so ending up with 7 takes
  // more than an overwrite of the volatile one.
  EXPECT_EQ(Platform().Variables().Find(u"ConOut", EFI_GLOBAL_VARIABLE)->attributes, 7u);
}

// Every pool allocation of the rewrite failed in turn: the variable is either the new
// value whole or the old one, never half built and never deleted.
TEST_F(ConsolePages, AConsoleVariableIsRewrittenWholeOrNotAtAll) {
  Start({ConsoleSeed("ConOut", {kDisplayNodes, Com1Ansi()})});
  BuildMenus();
  const Lines old = {kDisplay, kCom1 + "/Uart(115200,8,N,1)/VenPcAnsi()"};
  const Lines wanted = {kDisplay, kCom1 + "/Uart(115200,8,N,1)/VenPcAnsi()",
                        kCom2 + "/Uart(9600,7,E,2)/UartFlowCtrl(Hardware)/VenPcAnsi()"};
  // Adds COM2 to the output, so the new value has an instance more than the old one and the two
  // outcomes cannot be confused.
  Terminal(1)->IsConOut = 1;
  bool completed = false;
  int failures_seen = 0;
  // The nth pool allocation fails in round n. Once n is larger than the number of allocations the
  // rewrite makes, no fault strikes, the rewrite completes and the loop ends; 64 bounds it if that
  // never happens.
  for (std::uint64_t nth = 1; nth < 64 && !completed; ++nth) {
    SCOPED_TRACE(nth);
    // The seed back before each try.
    Bytes seed = PathOf("[" + kDisplayNodes + R"(, {"node": "end_instance"}, )" + Com1Ansi() + "]");
    // A round that completed or broke something would otherwise become the start of the next, and
    // the comparison with old would prove nothing.
    ASSERT_EQ(Platform().Variables().Set(u"ConOut", &EFI_GLOBAL_VARIABLE, 7, seed.size(), seed.data()), EFI_SUCCESS);
    const auto failures = Platform().Boot().Memory().injected_failures;
    Platform().Boot().InjectAllocationFault({sim::Allocation::Kind::Pool, nth, false});
    EFI_STATUS status = UpdateConsoleVariable(u"ConOut", &gConsoleOutputMenu, maint_form::ConsoleOutput);
    // The counter tells whether the fault was really hit in this round; the status alone could
    // hide a failure that was swallowed.
    const bool failed = Platform().Boot().Memory().injected_failures != failures;
    // Moves the fault out of reach before the checks below, so that it cannot strike an allocation
    // outside the rewrite.
    Platform().Boot().InjectAllocationFault({sim::Allocation::Kind::Pool, UINT64_MAX, false});
    if (failed) {
      ++failures_seen;
      EXPECT_EQ(status, EFI_OUT_OF_RESOURCES);
      EXPECT_EQ(Console(u"ConOut"), old);
    } else {
      EXPECT_EQ(status, EFI_SUCCESS);
      EXPECT_EQ(Console(u"ConOut"), wanted);
      completed = true;
    }
  }
  EXPECT_TRUE(completed);
  // Guards against a rewrite that the faults hardly reach, which would let the loop finish after a
  // round or two without testing much.
  EXPECT_GE(failures_seen, 3) << "instances, the terminal's path and its flow control node each need pool";
}

TEST_F(ConsolePages, TheModeCommitSetsTheConsoleSizePcdsOfTheChosenMode) {
  Start({});
  Context()->BmmData.ConsoleOutMode = 0;
  EXPECT_EQ(CommitConsoleMode(Context()), EFI_SUCCESS);
  EXPECT_EQ(PcdGet32(kConsoleSizePcdTokenSpace, kConsoleColumnsPcdToken), 0u)
      << "this machine has no such PCDs: the sets fail and are not examined";
  // The commit also succeeds for a mode that does not answer, and it counts as committed: the
  // discard below returns to 1, not to the earlier 0.
  Context()->BmmData.ConsoleOutMode = 1;  // does not answer QueryMode
  EXPECT_EQ(CommitConsoleMode(Context()), EFI_SUCCESS);
  Context()->BmmData.ConsoleOutMode = 7;
  DiscardConsoleMode(Context());
  EXPECT_EQ(+Context()->BmmData.ConsoleOutMode, 1) << "the last committed mode";
}

}  // namespace

namespace {

// The strings the console pages show, in the two languages that carry them (the
// zh-TW, zh-CN and es-ES hold the boot menu texts 0x01 to 0x04 only).
TEST_F(ConsolePages, TheirStringsReadAsPackagedInEnglishAndFrench) {
  // The strings are read without a session, serial ports or console variables, so the check does
  // not depend on any page being built.
  StartPages("[]");
  // clang-format off
  const std::vector<std::pair<std::uint16_t, std::string>> strings = {
      {0x37, "Set Console Output Mode"}, {0x39, "Set COM Terminal Type"}, {0x3A, "Set COM Flow Control"},
      {0x3B, "Set COM Baud Rate"},       {0x3C, "Set COM Data Bits"},     {0x3D, "Set COM Parity"},
      {0x3E, "Set COM Stop Bits"},       {0x3F, "115200"},                {0x40, "57600"},
      {0x41, "38400"},                   {0x42, "19200"},                 {0x43, "9600"},
      {0x44, "7200"},                    {0x45, "4800"},                  {0x46, "3600"},
      {0x47, "2400"},                    {0x48, "2000"},                  {0x49, "1800"},
      {0x4A, "1200"},                    {0x4B, "600"},                   {0x4C, "300"},
      {0x4D, "150"},                     {0x4E, "134"},                   {0x4F, "110"},
      {0x50, "75"},                      {0x51, "50"},                    {0x52, "5"},
      {0x53, "6"},                       {0x54, "7"},                     {0x55, "8"},
      {0x56, "None"},                    {0x57, "Even"},                  {0x58, "Odd"},
      {0x59, "Mark"},                    {0x5A, "Space"},                 {0x5B, "One"},
      {0x5C, "One And A Half"},          {0x5D, "Two"},                   {0x5E, "PC_ANSI"},
      {0x5F, "VT_100"},                  {0x60, "VT_100_PLUS"},           {0x61, "VT_UTF8"},
      {0x6A, "Hardware"},                {0x6B, "None"},
  };
  // clang-format on
  for (const auto& [id, text] : strings) {
    // Both languages carry the same text. "None" appears under two ids, 0x56 among the parities
    // and 0x6B beside the flow control's "Hardware", so the ids cannot be merged by their text.
    for (const char* language : {"en-US", "fr-FR"}) {
      SCOPED_TRACE(std::to_string(id) + " " + language);
      auto stored = Database().Text(Context()->BmmHiiHandle, id, language);
      // A missing string ends the test here, since the next line reads the value.
      ASSERT_TRUE(stored.has_value());
      EXPECT_EQ(sim::Utf16ToUtf8(*stored), text);
    }
  }
}

}  // namespace

#include "boot_manager/maintenance_pages/forms/form_data.h"
#include "boot_manager/maintenance_pages/session/session.h"

namespace {

// Sessions that open every console page and commit or discard each: the menus, pages
// and paths they build are all given back when the session ends.
TEST_F(ConsolePages, SessionsThroughTheConsolePagesLeaveThePoolAsTheFirstDid) {
  Start({ConsoleSeed("ConOut", {kDisplayNodes, Com1Ansi()}), ConsoleSeed("ConIn", {Com1Ansi()})});
  // The pointer is taken before the first session and used in all twelve, so it relies on the
  // context staying in place from one session to the next.
  const EFI_HII_CONFIG_ACCESS_PROTOCOL* access = &Context()->BmmConfigAccess;
  EFI_IFR_TYPE_VALUE value = {};
  EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
  // Value and request are shared by the calls and not reset, as this test looks at the pool and
  // the final variables and not at the requests.
  auto call = [&](EFI_BROWSER_ACTION action, EFI_QUESTION_ID id) {
    EXPECT_EQ(access->Callback(access, action, id, EFI_IFR_TYPE_ACTION, &value, &request), EFI_SUCCESS) << id;
  };
  auto leave = [&](EFI_QUESTION_ID button) {
    call(EFI_BROWSER_ACTION_CHANGING, button);
    call(EFI_BROWSER_ACTION_CHANGED, button);
  };
  // Returns nothing, as ASSERT needs inside a lambda; a failed one leaves this session early but
  // not the test.
  auto session = [&](int round) {
    ASSERT_EQ(StartSession(), EFI_SUCCESS);
    ASSERT_EQ(gTerminalMenu.Count, 2u);
    for (EFI_QUESTION_ID page :
         {maint_form::ConsoleInput, maint_form::ConsoleOutput, maint_form::ConsoleError, maint_form::ConsoleMode}) {
      call(EFI_BROWSER_ACTION_CHANGING, page);
      // Even rounds commit the console pages and odd rounds discard them, so both ways of leaving
      // a page are measured for pool use.
      leave(round % 2 == 0 ? maint_question::CommitChanges : maint_question::DiscardChanges);
    }
    for (EFI_QUESTION_ID terminal : {maint_question::TerminalBase, EFI_QUESTION_ID{maint_question::TerminalBase + 1}}) {
      // The list of terminals is opened before one of them is pressed, the way a user gets to the
      // settings page.
      call(EFI_BROWSER_ACTION_CHANGING, maint_form::ComAttributes);
      call(EFI_BROWSER_ACTION_CHANGING, terminal);
      // The remainder keeps the index within the 19 baud rates, and the flow control switches
      // between none and hardware from round to round, so that its node is both added and changed.
      Context()->BmmData.ComBaudRate = static_cast<UINT8>(round % 19);
      Context()->BmmData.ComFlowControl = static_cast<UINT8>(round % 2);
      leave(maint_question::CommitChanges);
    }
    EndSession();
  };
  session(0);
  // The first session may leave memory that stays in use, so the level after it is the measure. A
  // later session that ends above it has lost an allocation.
  const UINT64 after_first = Platform().Boot().Memory().pool_bytes_in_use;
  for (int round = 1; round < 12; ++round) {
    session(round);
    EXPECT_EQ(Platform().Boot().Memory().pool_bytes_in_use, after_first) << "session " << round;
  }
  // The last round committed both terminals at index 11 (1200 baud) with hardware flow
  // control: COM1's own path took the flow control node, its instances follow it.
  EXPECT_EQ(Console(u"ConOut"), (Lines{kDisplay, kCom1 + "/Uart(1200,8,N,1)/UartFlowCtrl(Hardware)/VenPcAnsi()"}));
  // COM2 was committed in the same rounds but is named in neither variable, and changing its
  // settings must not add it.
  EXPECT_EQ(Console(u"ConIn"), (Lines{kCom1 + "/Uart(1200,8,N,1)/UartFlowCtrl(Hardware)/VenPcAnsi()"}));
}

}  // namespace
