#include "boot_manager/maintenance_pages/consoles/console_paths.h"

#include "boot_manager/core/device_path.h"
#include "boot_manager/core/device_path_nodes.h"
#include "boot_manager/load_options/variable_buffer.h"
#include "boot_manager/maintenance_pages/consoles/terminal_tables.h"
#include "support/memory/memory.h"
#include "support/memory/pool.h"
#include "uefi/tables.h"

namespace {

constexpr UINTN kVendorGuidOffset = offsetof(VENDOR_DEVICE_PATH, Guid);
constexpr UINTN kFlowControlMapOffset = offsetof(UART_FLOW_CONTROL_DEVICE_PATH, FlowControlMap);

bool VendorGuidIs(const EFI_DEVICE_PATH_PROTOCOL* Node, const EFI_GUID& Guid) {
  return CompareBytes(reinterpret_cast<const UINT8*>(Node) + kVendorGuidOffset, &Guid, sizeof(EFI_GUID)) == 0;
}

bool IsMessagingVendorNode(const EFI_DEVICE_PATH_PROTOCOL* Node, UINTN MinimumLength) {
  return IsDevicePathNode(Node, MESSAGING_DEVICE_PATH, MSG_VENDOR_DP) && DevicePathNodeLength(Node) >= MinimumLength;
}

bool Walkable(const EFI_DEVICE_PATH_PROTOCOL* Node) {
  return !IsDevicePathEndEntire(Node) && DevicePathNodeIsWalkable(Node);
}

}  // namespace

bool IsSerialPortAcpiNode(const EFI_DEVICE_PATH_PROTOCOL* Node) {
  return Node != nullptr && IsDevicePathNode(Node, ACPI_DEVICE_PATH, ACPI_DP) &&
         DevicePathNodeLength(Node) >= sizeof(ACPI_HID_DEVICE_PATH) &&
         ReadLe32(reinterpret_cast<const UINT8*>(Node) + offsetof(ACPI_HID_DEVICE_PATH, HID)) == kSerialPortHid;
}

UINT32 SerialPortUid(const EFI_DEVICE_PATH_PROTOCOL* AcpiNode) {
  return ReadLe32(reinterpret_cast<const UINT8*>(AcpiNode) + offsetof(ACPI_HID_DEVICE_PATH, UID));
}

bool IsUartNode(const EFI_DEVICE_PATH_PROTOCOL* Node) {
  return Node != nullptr && IsDevicePathNode(Node, MESSAGING_DEVICE_PATH, MSG_UART_DP) &&
         DevicePathNodeLength(Node) >= sizeof(UART_DEVICE_PATH);
}

bool IsUartFlowControlNode(const EFI_DEVICE_PATH_PROTOCOL* Node) {
  return Node != nullptr && IsMessagingVendorNode(Node, sizeof(UART_FLOW_CONTROL_DEVICE_PATH)) &&
         VendorGuidIs(Node, DEVICE_PATH_MESSAGING_UART_FLOW_CONTROL);
}

bool TerminalTypeOfNode(const EFI_DEVICE_PATH_PROTOCOL* Node, UINT8* Type) {
  if (Node == nullptr || !IsMessagingVendorNode(Node, sizeof(VENDOR_DEVICE_PATH))) return false;
  for (UINTN k = 0; k < console_table::kTerminalTypeCount; ++k) {
    if (VendorGuidIs(Node, *console_table::kTerminalTypes[k].Guid)) {
      if (Type != nullptr) *Type = static_cast<UINT8>(k);
      return true;
    }
  }
  return false;
}

EFI_DEVICE_PATH_PROTOCOL* FindUartNode(EFI_DEVICE_PATH_PROTOCOL* Path) {
  if (Path == nullptr || !Walkable(Path)) return nullptr;
  for (EFI_DEVICE_PATH_PROTOCOL* node = NextDevicePathNode(Path); Walkable(node); node = NextDevicePathNode(node))
    if (IsUartNode(node)) return node;
  return nullptr;
}

bool SerialPortOfPath(const EFI_DEVICE_PATH_PROTOCOL* Path, UINT32* Uid) {
  if (Path == nullptr) return false;
  const EFI_DEVICE_PATH_PROTOCOL* previous = nullptr;
  for (const auto* node = Path; Walkable(node); node = NextDevicePathNode(node)) {
    if (IsUartNode(node)) {
      if (!IsSerialPortAcpiNode(previous)) return false;
      if (Uid != nullptr) *Uid = SerialPortUid(previous);
      return true;
    }
    previous = node;
  }
  return false;
}

BOOLEAN IsTerminalDevicePath(const EFI_DEVICE_PATH_PROTOCOL* Path, UINT8* TerminalType, UINT32* Uid) {
  if (Path == nullptr) return FALSE;
  const EFI_DEVICE_PATH_PROTOCOL* last = nullptr;
  for (const auto* node = Path; Walkable(node); node = NextDevicePathNode(node)) last = node;
  UINT8 type = 0;
  if (last == nullptr || !TerminalTypeOfNode(last, &type)) return FALSE;
  UINT32 uid = 0;
  if (!SerialPortOfPath(Path, &uid)) return FALSE;
  if (TerminalType != nullptr) *TerminalType = type;
  if (Uid != nullptr) *Uid = uid;
  return TRUE;
}

bool MakeTerminalTypeNode(UINT8 Type, VENDOR_DEVICE_PATH* Node) {
  if (Type >= console_table::kTerminalTypeCount) return false;
  ZeroBytes(Node, sizeof(*Node));
  Node->Header.Type = MESSAGING_DEVICE_PATH;
  Node->Header.SubType = MSG_VENDOR_DP;
  SetDevicePathNodeLength(&Node->Header, sizeof(VENDOR_DEVICE_PATH));
  CopyBytes(&Node->Guid, console_table::kTerminalTypes[Type].Guid, sizeof(EFI_GUID));
  return true;
}

void MakeFlowControlNode(UINT32 Map, UART_FLOW_CONTROL_DEVICE_PATH* Node) {
  ZeroBytes(Node, sizeof(*Node));
  Node->Header.Type = MESSAGING_DEVICE_PATH;
  Node->Header.SubType = MSG_VENDOR_DP;
  SetDevicePathNodeLength(&Node->Header, sizeof(UART_FLOW_CONTROL_DEVICE_PATH));
  CopyBytes(&Node->Guid, &DEVICE_PATH_MESSAGING_UART_FLOW_CONTROL, sizeof(EFI_GUID));
  Node->FlowControlMap = Map;
}

void SetFlowControlMap(EFI_DEVICE_PATH_PROTOCOL* Node, UINT32 Map) {
  CopyBytes(reinterpret_cast<UINT8*>(Node) + kFlowControlMapOffset, &Map, sizeof(Map));
}

UINT32 FlowControlMap(const EFI_DEVICE_PATH_PROTOCOL* Node) {
  return ReadLe32(reinterpret_cast<const UINT8*>(Node) + kFlowControlMapOffset);
}

UartValues ReadUartValues(const EFI_DEVICE_PATH_PROTOCOL* UartNode) {
  const auto* bytes = reinterpret_cast<const UINT8*>(UartNode);
  UartValues values;
  values.BaudRate = ReadLe64(bytes + offsetof(UART_DEVICE_PATH, BaudRate));
  values.DataBits = bytes[offsetof(UART_DEVICE_PATH, DataBits)];
  values.Parity = bytes[offsetof(UART_DEVICE_PATH, Parity)];
  values.StopBits = bytes[offsetof(UART_DEVICE_PATH, StopBits)];
  return values;
}

void WriteUartValues(EFI_DEVICE_PATH_PROTOCOL* UartNode, const UartValues& Values) {
  auto* bytes = reinterpret_cast<UINT8*>(UartNode);
  CopyBytes(bytes + offsetof(UART_DEVICE_PATH, BaudRate), &Values.BaudRate, sizeof(Values.BaudRate));
  bytes[offsetof(UART_DEVICE_PATH, DataBits)] = Values.DataBits;
  bytes[offsetof(UART_DEVICE_PATH, Parity)] = Values.Parity;
  bytes[offsetof(UART_DEVICE_PATH, StopBits)] = Values.StopBits;
}

EFI_DEVICE_PATH_PROTOCOL* ReadConsoleVariable(const CHAR16* Name) {
  UINTN size = 0;
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> path(
      static_cast<EFI_DEVICE_PATH_PROTOCOL*>(ReadVariableToBuffer(Name, &EFI_GLOBAL_VARIABLE, &size)));
  if (!path || ValidDevicePathSize(path.Get(), size) == 0) return nullptr;
  return path.Release();
}
