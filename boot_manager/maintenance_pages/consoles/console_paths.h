// Reading the device paths of consoles and serial terminals: the PNP0501
// ACPI node of a serial port, its UART node, the UART flow control node and the
// terminal type node that a terminal's path ends with; building the two vendor nodes;
// and the console variables read as well-formed device paths.
//
// The walks stop at the end-of-entire-path node and at a node shorter than its header,
// and they look at a node's fields only when the node is long enough to hold them.
#pragma once

#include "uefi/device_path.h"
#include "uefi/device_path_nodes.h"

// A serial port's ACPI node: type 2, subtype 1, HID PNP0501.
bool IsSerialPortAcpiNode(const EFI_DEVICE_PATH_PROTOCOL* Node);
// A UART node (type 3, subtype 14) long enough for its fields.
bool IsUartNode(const EFI_DEVICE_PATH_PROTOCOL* Node);
// A messaging vendor node with the UART flow control GUID and its 32-bit map.
bool IsUartFlowControlNode(const EFI_DEVICE_PATH_PROTOCOL* Node);
// The terminal type (0 to 3) of a messaging vendor node with one of the four terminal
// GUIDs; false for any other node.
bool TerminalTypeOfNode(const EFI_DEVICE_PATH_PROTOCOL* Node, UINT8* Type);
// The ACPI UID of the serial port node (IsSerialPortAcpiNode).
UINT32 SerialPortUid(const EFI_DEVICE_PATH_PROTOCOL* AcpiNode);

// The first UART node of Path from its second node on, or null.
EFI_DEVICE_PATH_PROTOCOL* FindUartNode(EFI_DEVICE_PATH_PROTOCOL* Path);

// Whether Path is a serial port's: the node directly before its first UART node is a
// PNP0501 ACPI node, whose UID *Uid receives.
bool SerialPortOfPath(const EFI_DEVICE_PATH_PROTOCOL* Path, UINT32* Uid);

// TRUE when the last node of Path is a terminal type node (its type in *TerminalType),
// Path has a UART node and the node directly before its first UART node is a PNP0501
// ACPI node (its UID in *Uid). Either out pointer may be null.
BOOLEAN IsTerminalDevicePath(const EFI_DEVICE_PATH_PROTOCOL* Path, UINT8* TerminalType, UINT32* Uid);

// Fills a terminal type node (type 3, subtype 10, length 20) for Type; false for a type
// outside 0 to 3.
bool MakeTerminalTypeNode(UINT8 Type, VENDOR_DEVICE_PATH* Node);
// Fills a flow control node (type 3, subtype 10, length 24) carrying Map.
void MakeFlowControlNode(UINT32 Map, UART_FLOW_CONTROL_DEVICE_PATH* Node);
// Writes Map into a flow control node (IsUartFlowControlNode).
void SetFlowControlMap(EFI_DEVICE_PATH_PROTOCOL* Node, UINT32 Map);
// The map of a flow control node.
UINT32 FlowControlMap(const EFI_DEVICE_PATH_PROTOCOL* Node);

// The UART fields of a UART node, read and written byte-wise (device paths are packed).
struct UartValues {
  UINT64 BaudRate;
  UINT8 DataBits;
  UINT8 Parity;
  UINT8 StopBits;
};
UartValues ReadUartValues(const EFI_DEVICE_PATH_PROTOCOL* UartNode);
void WriteUartValues(EFI_DEVICE_PATH_PROTOCOL* UartNode, const UartValues& Values);

// A pool copy of the global variable Name when it exists and holds a well-formed device
// path (it may have several instances); null otherwise.
EFI_DEVICE_PATH_PROTOCOL* ReadConsoleVariable(const CHAR16* Name);
