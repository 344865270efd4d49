// The fields of the platform's "Setup" variable that the boot policy reads, as a
// bounds-checked view over the bytes read (the whole variable or its 230-byte copy).
// A field that lies beyond the bytes read is absent and reads as 0.
#pragma once

#include <span>

#include "uefi/base_types.h"

struct SetupField {
  UINT16 Offset;
  UINT8 Width;  // bytes; 1 and 2 are read as little-endian numbers
};

namespace setup_field {
// Non-zero: USB options removed and USB volumes skipped; 1: also the USB group option.
inline constexpr SetupField UsbBootRestriction = {92, 1};
inline constexpr SetupField NetworkBootPolicy = {100, 1};        // 0 to 10
inline constexpr SetupField WindowsBootManagerCheck = {101, 1};  // 0: run the target check
inline constexpr SetupField NetworkBoot = {111, 1};
inline constexpr SetupField LegacyFirst = {117, 1};
inline constexpr SetupField BootType = {125, 2};  // 2: grouped boot order policy
inline constexpr SetupField DeviceList = {141, 16};
inline constexpr SetupField CdRomBoot = {235, 1};
inline constexpr SetupField UsbNetworkBoot = {255, 1};
inline constexpr SetupField HandOverBlock = {281, 1};
}  // namespace setup_field

inline constexpr UINT16 kSetupBootTypeGrouped = 2;
inline constexpr UINT8 kSetupDeviceCdDvd = 3;

class SetupVariableView {
 public:
  SetupVariableView() = default;
  explicit SetupVariableView(std::span<const UINT8> Bytes) : bytes_(Bytes) {}

  bool Present() const { return !bytes_.empty(); }
  bool Has(SetupField Field) const { return Field.Offset + static_cast<UINTN>(Field.Width) <= bytes_.size(); }
  // A 1- or 2-byte field as a number; 0 when absent.
  UINT16 Read(SetupField Field) const;
  // A byte of value 3 anywhere in the device list admits the CD/DVD group option.
  bool DeviceListAdmitsCdDvd() const;

 private:
  std::span<const UINT8> bytes_;
};
