// EFI_SERIAL_IO_PROTOCOL (UEFI 2.x, revision 1.1 layout): a serial port's attributes,
// control bits and byte stream, as a serial bus driver publishes it on the port's handle.
#pragma once

#include "uefi/status.h"

// EFI_PARITY_TYPE.
inline constexpr UINT32 DefaultParity = 0;
inline constexpr UINT32 NoParity = 1;
inline constexpr UINT32 EvenParity = 2;
inline constexpr UINT32 OddParity = 3;
inline constexpr UINT32 MarkParity = 4;
inline constexpr UINT32 SpaceParity = 5;

// EFI_STOP_BITS_TYPE.
inline constexpr UINT32 DefaultStopBits = 0;
inline constexpr UINT32 OneStopBit = 1;
inline constexpr UINT32 OneFiveStopBits = 2;
inline constexpr UINT32 TwoStopBits = 3;

// Control bits (GetControl / SetControl).
inline constexpr UINT32 EFI_SERIAL_CLEAR_TO_SEND = 0x0010;
inline constexpr UINT32 EFI_SERIAL_DATA_SET_READY = 0x0020;
inline constexpr UINT32 EFI_SERIAL_RING_INDICATE = 0x0040;
inline constexpr UINT32 EFI_SERIAL_CARRIER_DETECT = 0x0080;
inline constexpr UINT32 EFI_SERIAL_REQUEST_TO_SEND = 0x0002;
inline constexpr UINT32 EFI_SERIAL_DATA_TERMINAL_READY = 0x0001;
inline constexpr UINT32 EFI_SERIAL_INPUT_BUFFER_EMPTY = 0x0100;
inline constexpr UINT32 EFI_SERIAL_OUTPUT_BUFFER_EMPTY = 0x0200;
inline constexpr UINT32 EFI_SERIAL_HARDWARE_LOOPBACK_ENABLE = 0x1000;
inline constexpr UINT32 EFI_SERIAL_SOFTWARE_LOOPBACK_ENABLE = 0x2000;
inline constexpr UINT32 EFI_SERIAL_HARDWARE_FLOW_CONTROL_ENABLE = 0x4000;

struct SERIAL_IO_MODE {
  UINT32 ControlMask;
  UINT32 Timeout;  // microseconds
  UINT64 BaudRate;
  UINT32 ReceiveFifoDepth;
  UINT32 DataBits;
  UINT32 Parity;    // EFI_PARITY_TYPE
  UINT32 StopBits;  // EFI_STOP_BITS_TYPE
};
static_assert(sizeof(SERIAL_IO_MODE) == 32);
static_assert(offsetof(SERIAL_IO_MODE, BaudRate) == 8 && offsetof(SERIAL_IO_MODE, ReceiveFifoDepth) == 16 &&
              offsetof(SERIAL_IO_MODE, DataBits) == 20 && offsetof(SERIAL_IO_MODE, Parity) == 24 &&
              offsetof(SERIAL_IO_MODE, StopBits) == 28);

inline constexpr UINT32 EFI_SERIAL_IO_PROTOCOL_REVISION = 0x00010000;
inline constexpr UINT32 EFI_SERIAL_IO_PROTOCOL_REVISION1p1 = 0x00010001;

struct EFI_SERIAL_IO_PROTOCOL {
  static constexpr EFI_GUID kGuid = {0xbb25cf6f, 0xf1d4, 0x11d2, {0x9a, 0x0c, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0xfd}};
  UINT32 Revision;
  EFI_STATUS(EFIAPI* Reset)(EFI_SERIAL_IO_PROTOCOL* This);
  EFI_STATUS(EFIAPI* SetAttributes)
  (EFI_SERIAL_IO_PROTOCOL* This, UINT64 BaudRate, UINT32 ReceiveFifoDepth, UINT32 Timeout, UINT32 Parity,
   UINT8 DataBits, UINT32 StopBits);
  EFI_STATUS(EFIAPI* SetControl)(EFI_SERIAL_IO_PROTOCOL* This, UINT32 Control);
  EFI_STATUS(EFIAPI* GetControl)(EFI_SERIAL_IO_PROTOCOL* This, UINT32* Control);
  EFI_STATUS(EFIAPI* Write)(EFI_SERIAL_IO_PROTOCOL* This, UINTN* BufferSize, void* Buffer);
  EFI_STATUS(EFIAPI* Read)(EFI_SERIAL_IO_PROTOCOL* This, UINTN* BufferSize, void* Buffer);
  SERIAL_IO_MODE* Mode;
  const EFI_GUID* DeviceTypeGuid;  // revision 1.1
};
static_assert(sizeof(EFI_SERIAL_IO_PROTOCOL) == 72);
static_assert(offsetof(EFI_SERIAL_IO_PROTOCOL, Reset) == 8 && offsetof(EFI_SERIAL_IO_PROTOCOL, GetControl) == 32 &&
              offsetof(EFI_SERIAL_IO_PROTOCOL, Mode) == 56 && offsetof(EFI_SERIAL_IO_PROTOCOL, DeviceTypeGuid) == 64);

inline constexpr EFI_GUID EFI_SERIAL_IO_PROTOCOL_GUID = EFI_SERIAL_IO_PROTOCOL::kGuid;
// DeviceTypeGuid of a serial port that a terminal is attached to.
inline constexpr EFI_GUID EFI_SERIAL_TERMINAL_DEVICE_TYPE_GUID = {
    0x6ad9a60f, 0x5815, 0x4c7c, {0x8a, 0x10, 0x50, 0x53, 0xd2, 0xbf, 0x7a, 0x1b}};
