// The tables of the serial terminal attributes: the value behind each index
// that BmmData stores and the string each option shows, the four terminal types with
// the GUIDs of their vendor messaging nodes, and the two flow control choices.
#pragma once

#include "uefi/base_types.h"
#include "uefi/device_path_nodes.h"
#include "uefi/hii/ifr.h"

namespace console_table {

template <typename T>
struct Row {
  T Value;
  EFI_STRING_ID String;
};

inline constexpr Row<UINT64> kBaudRates[] = {
    {115200, 0x3F}, {57600, 0x40}, {38400, 0x41}, {19200, 0x42}, {9600, 0x43}, {7200, 0x44}, {4800, 0x45},
    {3600, 0x46},   {2400, 0x47},  {2000, 0x48},  {1800, 0x49},  {1200, 0x4A}, {600, 0x4B},  {300, 0x4C},
    {150, 0x4D},    {134, 0x4E},   {110, 0x4F},   {75, 0x50},    {50, 0x51},
};
inline constexpr Row<UINT8> kDataBits[] = {{5, 0x52}, {6, 0x53}, {7, 0x54}, {8, 0x55}};
// EFI_PARITY_TYPE values: none, even, odd, mark, space.
inline constexpr Row<UINT8> kParities[] = {{1, 0x56}, {2, 0x57}, {3, 0x58}, {4, 0x59}, {5, 0x5A}};
// EFI_STOP_BITS_TYPE values: one, one and a half, two.
inline constexpr Row<UINT8> kStopBits[] = {{1, 0x5B}, {2, 0x5C}, {3, 0x5D}};

inline constexpr UINTN kBaudRateCount = sizeof(kBaudRates) / sizeof(kBaudRates[0]);
inline constexpr UINTN kDataBitsCount = sizeof(kDataBits) / sizeof(kDataBits[0]);
inline constexpr UINTN kParityCount = sizeof(kParities) / sizeof(kParities[0]);
inline constexpr UINTN kStopBitsCount = sizeof(kStopBits) / sizeof(kStopBits[0]);
static_assert(kBaudRateCount == 19 && kDataBitsCount == 4 && kParityCount == 5 && kStopBitsCount == 3);

// Terminal type k: the vendor messaging node GUID and the option string.
struct TerminalType {
  const EFI_GUID* Guid;
  EFI_STRING_ID String;
};
inline constexpr TerminalType kTerminalTypes[] = {
    {&EFI_PC_ANSI_GUID, 0x5E},      // "PC_ANSI"
    {&EFI_VT_100_GUID, 0x5F},       // "VT_100"
    {&EFI_VT_100_PLUS_GUID, 0x60},  // "VT_100_PLUS"
    {&EFI_VT_UTF8_GUID, 0x61},      // "VT_UTF8"
};
inline constexpr UINTN kTerminalTypeCount = sizeof(kTerminalTypes) / sizeof(kTerminalTypes[0]);
static_assert(kTerminalTypeCount == 4);

// Flow control 0 "None", 1 "Hardware".
inline constexpr Row<UINT8> kFlowControls[] = {{0, 0x6B}, {1, 0x6A}};
inline constexpr UINTN kFlowControlCount = 2;

}  // namespace console_table

// Strings of the console pages' questions.
namespace console_string {
inline constexpr EFI_STRING_ID SetConsoleOutputMode = 0x37;
inline constexpr EFI_STRING_ID TerminalType = 0x39;
inline constexpr EFI_STRING_ID FlowControl = 0x3A;
inline constexpr EFI_STRING_ID BaudRate = 0x3B;
inline constexpr EFI_STRING_ID DataBits = 0x3C;
inline constexpr EFI_STRING_ID Parity = 0x3D;
inline constexpr EFI_STRING_ID StopBits = 0x3E;
}  // namespace console_string

// The ACPI HID of a PC serial port, EISA PNP0501.
inline constexpr UINT32 kSerialPortHid = EISA_PNP_ID(0x0501);
static_assert(kSerialPortHid == 0x050141D0);

// The dynamic PCDs of the console size (columns, rows).
inline constexpr EFI_GUID kConsoleSizePcdTokenSpace = {
    0xa1aff049, 0xfdeb, 0x442a, {0xb3, 0x20, 0x13, 0xab, 0x4c, 0xb7, 0x2b, 0xbc}};
inline constexpr UINTN kConsoleColumnsPcdToken = 0x4000000D;
inline constexpr UINTN kConsoleRowsPcdToken = 0x4000000E;
