// Device kind "serial-port": a PC serial port (a 16550-style UART, ACPI PNP0501) and the
// serial terminal on it, as the serial bus driver and the terminal driver of real
// firmware build them.
//
//   { "kind": "serial-port", "name": "com1", "parent": "pci0",
//     "path": [ {"node": "pci", "device": 31, "function": 0} ], "uid": 0,
//     "baud_rate": 115200, "data_bits": 8, "parity": "none", "stop_bits": "1",
//     "flow_control": "hardware", "terminal": "pc-ansi", "console": ["in", "out", "err"] }
//
// - The port's handle carries the parent's path, the nodes of `path` (the bridge the
//   port sits behind, default none), Acpi(PNP0501,uid) and Uart(baud,data,parity,stop),
//   with EFI_SERIAL_IO_PROTOCOL (revision 1.1). Its mode holds the attributes given
//   (`baud_rate` default 115200, `data_bits` 5 to 8, default 8, `parity` none, even,
//   odd, mark or space, default none, `stop_bits` "1", "1.5" or "2", default "1");
//   SetAttributes changes them (0 picks the default, as the UEFI specification says)
//   and the path is not rebuilt, as a real driver leaves it. GetControl reports
//   clear-to-send, data-set-ready, carrier detect and both buffers empty, and the
//   hardware flow control enable bit (0x4000) when `flow_control` is "hardware";
//   SetControl takes the settable bits and keeps the flow control bit as set. Write
//   keeps the bytes (the report's `written`, cut at 4 KiB); Read has no input and
//   answers EFI_TIMEOUT with no bytes.
// - `terminal` (pc-ansi, vt-100, vt-100-plus, vt-utf8, or "none"; default pc-ansi)
//   gives the terminal child handle the terminal driver makes: the port's path followed
//   by the terminal type's vendor messaging node (VenPcAnsi(), ...), with its device
//   path only (the machine's text console is the console the firmware writes to).
// - The terminal's path joins the console splitter's device sets named by `console`
//   ("in" ConInDev, "out" ConOutDev, "err" ErrOutDev; default all three), volatile
//   variables that the firmware's console pages list.
#include <algorithm>
#include <map>
#include <stdexcept>

#include "sim/boot_services/boot_services.h"
#include "sim/devices/pci/path_parent.h"
#include "sim/devices/serial/console_device_sets.h"
#include "sim/machine/config_node.h"
#include "sim/machine/device_path_builder.h"
#include "sim/platform/device.h"
#include "sim/platform/platform.h"
#include "sim/protocols/uefi_path_text.h"
#include "uefi/device_path_nodes.h"
#include "uefi/protocols/serial_io.h"

namespace sim {
namespace {

constexpr std::size_t kWrittenKept = 4096;
constexpr UINT32 kReceiveFifoDepth = 16;
constexpr UINT32 kTimeoutMicroseconds = 1000000;
constexpr UINT32 kSettableControl = EFI_SERIAL_REQUEST_TO_SEND | EFI_SERIAL_DATA_TERMINAL_READY |
                                    EFI_SERIAL_HARDWARE_LOOPBACK_ENABLE | EFI_SERIAL_SOFTWARE_LOOPBACK_ENABLE |
                                    EFI_SERIAL_HARDWARE_FLOW_CONTROL_ENABLE;
constexpr UINT32 kLineState = EFI_SERIAL_CLEAR_TO_SEND | EFI_SERIAL_DATA_SET_READY | EFI_SERIAL_CARRIER_DETECT |
                              EFI_SERIAL_INPUT_BUFFER_EMPTY | EFI_SERIAL_OUTPUT_BUFFER_EMPTY;

struct TerminalKind {
  const char* name;
  const EFI_GUID* guid;
};
constexpr TerminalKind kTerminals[] = {
    {"pc-ansi", &EFI_PC_ANSI_GUID},
    {"vt-100", &EFI_VT_100_GUID},
    {"vt-100-plus", &EFI_VT_100_PLUS_GUID},
    {"vt-utf8", &EFI_VT_UTF8_GUID},
};

const std::map<std::string, UINT32> kParities = {
    {"none", NoParity}, {"even", EvenParity}, {"odd", OddParity}, {"mark", MarkParity}, {"space", SpaceParity}};
const std::map<std::string, UINT32> kStopBits = {{"1", OneStopBit}, {"1.5", OneFiveStopBits}, {"2", TwoStopBits}};

struct SerialSettings {
  std::string parent;
  std::string json_path;
  PathBytes between;  // nodes between the parent and the ACPI node, without an end node
  UINT32 uid = 0;
  UINT64 baud_rate = 115200;
  UINT32 data_bits = 8;
  UINT32 parity = NoParity;
  UINT32 stop_bits = OneStopBit;
  bool hardware_flow_control = false;
  const EFI_GUID* terminal = &EFI_PC_ANSI_GUID;  // null: no terminal
  ConsoleRoles roles{true, true, true};
};

class SerialPort;

struct SerialIoInstance {
  EFI_SERIAL_IO_PROTOCOL protocol;
  SerialPort* owner;
};

class SerialPort : public Device, public PathParent {
 public:
  SerialPort(std::string name, SerialSettings settings)
      : Device("serial-port", std::move(name)), settings_(std::move(settings)) {
    mode_.ControlMask = kSettableControl | kLineState;
    mode_.Timeout = kTimeoutMicroseconds;
    mode_.BaudRate = settings_.baud_rate;
    mode_.ReceiveFifoDepth = kReceiveFifoDepth;
    mode_.DataBits = settings_.data_bits;
    mode_.Parity = settings_.parity;
    mode_.StopBits = settings_.stop_bits;
    control_ = EFI_SERIAL_REQUEST_TO_SEND | EFI_SERIAL_DATA_TERMINAL_READY |
               (settings_.hardware_flow_control ? EFI_SERIAL_HARDWARE_FLOW_CONTROL_ENABLE : 0);
    instance_.owner = this;
    EFI_SERIAL_IO_PROTOCOL& io = instance_.protocol;
    io.Revision = EFI_SERIAL_IO_PROTOCOL_REVISION1p1;
    io.Reset = Reset;
    io.SetAttributes = SetAttributes;
    io.SetControl = SetControl;
    io.GetControl = GetControl;
    io.Write = Write;
    io.Read = Read;
    io.Mode = &mode_;
    io.DeviceTypeGuid = &EFI_SERIAL_TERMINAL_DEVICE_TYPE_GUID;
  }

  void Install(Platform& platform) override {
    PathParent& parent = FindPathParent(platform, settings_.parent, settings_.json_path + "/parent");
    std::vector<std::uint8_t> acpi;
    PutU32(acpi, EISA_PNP_ID(0x0501));
    PutU32(acpi, settings_.uid);
    std::vector<std::uint8_t> uart;
    PutU32(uart, 0);
    PutU64(uart, settings_.baud_rate);
    PutU8(uart, static_cast<std::uint8_t>(settings_.data_bits));
    PutU8(uart, static_cast<std::uint8_t>(settings_.parity));
    PutU8(uart, static_cast<std::uint8_t>(settings_.stop_bits));
    PathBytes nodes = settings_.between;
    PathBytes acpiNode = MakeNode(ACPI_DEVICE_PATH, ACPI_DP, acpi);
    PathBytes uartNode = MakeNode(MESSAGING_DEVICE_PATH, MSG_UART_DP, uart);
    nodes.insert(nodes.end(), acpiNode.begin(), acpiNode.end());
    nodes.insert(nodes.end(), uartNode.begin(), uartNode.end());
    path_ = AppendNode(parent.DevicePath(), nodes);
    InstallDevicePath(platform, &handle_, path_);
    if (EFI_ERROR(platform.Boot().InstallProtocol(&handle_, EFI_SERIAL_IO_PROTOCOL_GUID, &instance_.protocol)))
      throw std::invalid_argument("the serial I/O protocol could not be installed");

    if (settings_.terminal == nullptr) return;
    std::vector<std::uint8_t> vendor;
    PutGuid(vendor, *settings_.terminal);
    terminal_path_ = AppendNode(path_, MakeNode(MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, vendor));
    InstallDevicePath(platform, &terminal_handle_, terminal_path_);
    PublishConsoleDevice(platform, terminal_path_, settings_.roles);
  }

  void Report(nlohmann::json& section) const override {
    section["path"] = UefiPathText(AsPath(path_), {});
    if (!terminal_path_.empty()) section["terminal_path"] = UefiPathText(AsPath(terminal_path_), {});
    section["console"] = ConsoleRoleNames(settings_.roles);
    section["mode"] = {{"baud_rate", mode_.BaudRate},
                       {"data_bits", mode_.DataBits},
                       {"parity", mode_.Parity},
                       {"stop_bits", mode_.StopBits}};
    section["control"] = control_;
    section["set_attributes"] = set_attributes_;
    section["written"] = written_;
  }

  const PathBytes& DevicePath() const override { return path_; }
  EFI_HANDLE Handle() const override { return handle_; }

 private:
  static SerialPort* Of(EFI_SERIAL_IO_PROTOCOL* This, const char* member) {
    if (Platform* platform = Platform::Active()) platform->Stats().Count(std::string("SerialIo.") + member);
    return This == nullptr ? nullptr : reinterpret_cast<SerialIoInstance*>(This)->owner;
  }

  static EFI_STATUS EFIAPI Reset(EFI_SERIAL_IO_PROTOCOL* This) {
    return Of(This, "Reset") == nullptr ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI SetAttributes(EFI_SERIAL_IO_PROTOCOL* This, UINT64 BaudRate, UINT32 ReceiveFifoDepth,
                                         UINT32 Timeout, UINT32 Parity, UINT8 DataBits, UINT32 StopBits) {
    SerialPort* port = Of(This, "SetAttributes");
    if (port == nullptr) return EFI_INVALID_PARAMETER;
    if (BaudRate == 0) BaudRate = 115200;
    if (ReceiveFifoDepth == 0) ReceiveFifoDepth = kReceiveFifoDepth;
    if (Timeout == 0) Timeout = kTimeoutMicroseconds;
    if (Parity == DefaultParity) Parity = NoParity;
    if (DataBits == 0) DataBits = 8;
    if (StopBits == DefaultStopBits) StopBits = OneStopBit;
    port->set_attributes_.push_back(
        {{"baud_rate", BaudRate}, {"data_bits", DataBits}, {"parity", Parity}, {"stop_bits", StopBits}});
    if (BaudRate > 115200 * 8 || ReceiveFifoDepth > kReceiveFifoDepth || Parity > SpaceParity || DataBits < 5 ||
        DataBits > 8 || StopBits > TwoStopBits || (DataBits == 5 && StopBits == TwoStopBits) ||
        (DataBits != 5 && StopBits == OneFiveStopBits))
      return EFI_INVALID_PARAMETER;
    SERIAL_IO_MODE& mode = port->mode_;
    mode.BaudRate = BaudRate;
    mode.ReceiveFifoDepth = ReceiveFifoDepth;
    mode.Timeout = Timeout;
    mode.Parity = Parity;
    mode.DataBits = DataBits;
    mode.StopBits = StopBits;
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI SetControl(EFI_SERIAL_IO_PROTOCOL* This, UINT32 Control) {
    SerialPort* port = Of(This, "SetControl");
    if (port == nullptr) return EFI_INVALID_PARAMETER;
    if ((Control & ~kSettableControl) != 0) return EFI_UNSUPPORTED;
    port->control_ = Control;
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI GetControl(EFI_SERIAL_IO_PROTOCOL* This, UINT32* Control) {
    SerialPort* port = Of(This, "GetControl");
    if (port == nullptr || Control == nullptr) return EFI_INVALID_PARAMETER;
    *Control = port->control_ | kLineState;
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI Write(EFI_SERIAL_IO_PROTOCOL* This, UINTN* BufferSize, void* Buffer) {
    SerialPort* port = Of(This, "Write");
    if (port == nullptr || BufferSize == nullptr || (*BufferSize != 0 && Buffer == nullptr))
      return EFI_INVALID_PARAMETER;
    const auto* bytes = static_cast<const char*>(Buffer);
    std::size_t room = kWrittenKept - std::min(kWrittenKept, port->written_.size());
    port->written_.append(bytes, std::min<std::size_t>(room, *BufferSize));
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI Read(EFI_SERIAL_IO_PROTOCOL* This, UINTN* BufferSize, void*) {
    SerialPort* port = Of(This, "Read");
    if (port == nullptr || BufferSize == nullptr) return EFI_INVALID_PARAMETER;
    if (*BufferSize == 0) return EFI_SUCCESS;
    *BufferSize = 0;  // nothing arrives on the line
    return EFI_TIMEOUT;
  }

  SerialSettings settings_;
  SERIAL_IO_MODE mode_{};
  UINT32 control_ = 0;
  SerialIoInstance instance_{};
  PathBytes path_;
  EFI_HANDLE handle_ = nullptr;
  PathBytes terminal_path_;
  EFI_HANDLE terminal_handle_ = nullptr;
  nlohmann::json set_attributes_ = nlohmann::json::array();
  std::string written_;
};

UINT32 Choice(const ConfigNode& config, std::string_view key, const std::map<std::string, UINT32>& choices,
              UINT32 fallback, const char* expected) {
  auto member = config.Get(key);
  if (!member) return fallback;
  auto found = choices.find(member->String());
  if (found == choices.end()) member->Fail(expected);
  return found->second;
}

std::unique_ptr<Device> MakeSerialPort(const ConfigNode& config, const std::string& name) {
  config.AllowOnly({"kind", "name", "parent", "path", "uid", "baud_rate", "data_bits", "parity", "stop_bits",
                    "flow_control", "terminal", "console"});
  SerialSettings settings;
  settings.parent = config["parent"].String();
  settings.json_path = config.Path();
  if (auto path = config.Get("path")) {
    settings.between = BuildDevicePath(*path);
    settings.between.resize(settings.between.size() - sizeof(EFI_DEVICE_PATH_PROTOCOL));  // its end node
  }
  settings.uid = static_cast<UINT32>(config.UnsignedOr("uid", 0, UINT32_MAX));
  settings.baud_rate = config.UnsignedOr("baud_rate", 115200);
  if (settings.baud_rate == 0) config["baud_rate"].Fail("a baud rate of 0 is no rate");
  settings.data_bits = static_cast<UINT32>(config.UnsignedOr("data_bits", 8, 8));
  if (settings.data_bits < 5) config["data_bits"].Fail("expected 5 to 8 data bits");
  settings.parity = Choice(config, "parity", kParities, NoParity, "expected none, even, odd, mark or space");
  settings.stop_bits = Choice(config, "stop_bits", kStopBits, OneStopBit, "expected \"1\", \"1.5\" or \"2\"");
  std::string flow = config.StringOr("flow_control", "none");
  if (flow != "none" && flow != "hardware") config["flow_control"].Fail("expected \"none\" or \"hardware\"");
  settings.hardware_flow_control = flow == "hardware";
  if (auto terminal = config.Get("terminal")) {
    std::string kind = terminal->String();
    settings.terminal = nullptr;
    if (kind != "none") {
      for (const TerminalKind& known : kTerminals)
        if (kind == known.name) settings.terminal = known.guid;
      if (settings.terminal == nullptr) terminal->Fail("expected pc-ansi, vt-100, vt-100-plus, vt-utf8 or none");
    }
  }
  settings.roles = ReadConsoleRoles(config, ConsoleRoles{true, true, true});
  return std::make_unique<SerialPort>(name, std::move(settings));
}
REGISTER_DEVICE_KIND("serial-port", MakeSerialPort);

}  // namespace
}  // namespace sim
