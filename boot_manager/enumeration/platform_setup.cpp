/*
 * Decodes little-endian numbers from the Setup bytes and searches the device list, checking each
 * offset against the span before reading it.
 */
#include "boot_manager/enumeration/platform_setup.h"

UINT16 SetupVariableView::Read(SetupField Field) const {
  if (!Has(Field)) return 0;
  UINT16 value = bytes_[Field.Offset];
  // Bytes 0x34 0x12 give 0x1234.
  if (Field.Width >= 2) value = static_cast<UINT16>(value | bytes_[Field.Offset + 1] << 8);
  return value;
}

bool SetupVariableView::DeviceListAdmitsCdDvd() const {
  const SetupField list = setup_field::DeviceList;
  for (UINTN index = 0; index < list.Width; ++index) {
    UINTN offset = list.Offset + index;
    // The bound is tested per byte, so a list cut short is still searched up to the cut.
    if (offset < bytes_.size() && bytes_[offset] == kSetupDeviceCdDvd) return true;
  }
  return false;
}
