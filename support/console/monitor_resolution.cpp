// ReadMonitorResolution: the attached monitor's preferred resolution from its EDID (the
// first detailed timing of the base block, or a DisplayID timing in an extension
// block), and its identity and size class kept in the upper CMOS bank.
#include "support/console/console_text_mode.h"
#include "support/platform_config/cmos.h"

namespace {

constexpr UINTN kEdidBlockBytes = 128;
constexpr UINT8 kDisplayIdExtensionTag = 0x70;
constexpr UINT8 kDisplayIdTypeITiming = 0x03;
constexpr UINT8 kDisplayIdTypeVIITiming = 0x22;
constexpr UINTN kDisplayIdSectionHeader = 5;  // extension tag, version, length, product type, extension count
constexpr UINTN kDisplayIdBlockHeader = 3;    // tag, revision, payload length
constexpr UINTN kTimingDescriptorBytes = 20;

UINT32 Little16(const UINT8* Bytes) { return static_cast<UINT32>(Bytes[0] | Bytes[1] << 8); }

// The first Type I or VII timing of the DisplayID section in Block (128 bytes). False
// when the section does not fit the block or holds no such timing.
bool DisplayIdResolution(const UINT8* Block, UINT32* Width, UINT32* Height) {
  const UINTN sectionLength = Block[2];
  if (sectionLength + kDisplayIdSectionHeader > kEdidBlockBytes) return false;
  const UINTN end = kDisplayIdSectionHeader + sectionLength;
  UINTN at = kDisplayIdSectionHeader;
  while (at + kDisplayIdBlockHeader <= end) {
    const UINT8 tag = Block[at];
    const UINT8 revision = Block[at + 1];
    const UINTN payloadLength = Block[at + 2];
    const UINT8* payload = Block + at + kDisplayIdBlockHeader;
    if (at + kDisplayIdBlockHeader + payloadLength > end) return false;
    UINTN descriptor = 0;
    if (tag == kDisplayIdTypeITiming) descriptor = kTimingDescriptorBytes;
    if (tag == kDisplayIdTypeVIITiming) descriptor = kTimingDescriptorBytes + ((revision >> 4) & 0x07);
    if (descriptor != 0 && payloadLength >= descriptor) {
      *Width = Little16(payload + 4) + 1;
      *Height = Little16(payload + 12) + 1;
      return true;
    }
    at += kDisplayIdBlockHeader + payloadLength;
  }
  return false;
}

// The size class of the monitor from EDID byte 0x76: 110, 125, 150 or 200 (per cent);
// 0 for anything else.
UINT8 SizeClass(UINT8 Byte) {
  const UINTN v = 2u * Byte;
  if (v >= 211 && v <= 229) return 110;
  if (v >= 241 && v <= 259) return 125;
  if (v >= 291 && v <= 309) return 150;
  if (v >= 391 && v <= 409) return 200;
  return 0;
}

}  // namespace

[[nodiscard]] EFI_STATUS ReadMonitorResolution(const EFI_EDID_DISCOVERED_PROTOCOL* EdidDiscovered, UINT32* Width,
                                               UINT32* Height) {
  if (EdidDiscovered == nullptr || Width == nullptr || Height == nullptr) return EFI_INVALID_PARAMETER;
  const UINT8* edid = EdidDiscovered->Edid;
  const UINTN size = EdidDiscovered->SizeOfEdid;
  if (edid == nullptr || size < kEdidBlockBytes) return EFI_INVALID_PARAMETER;

  UINT32 width = ((edid[0x3A] >> 4) << 8) + edid[0x38];
  UINT32 height = ((edid[0x3D] >> 4) << 8) + edid[0x3B];
  if ((width == 0 || height == 0) && size > kEdidBlockBytes) {
    UINTN last = edid[0x7E];
    if (last > size / kEdidBlockBytes - 1) last = size / kEdidBlockBytes - 1;
    for (UINTN block = 1; block <= last; ++block) {
      const UINT8* extension = edid + block * kEdidBlockBytes;
      if (extension[0] != kDisplayIdExtensionTag || extension[2] + kDisplayIdSectionHeader > kEdidBlockBytes) continue;
      DisplayIdResolution(extension, &width, &height);
      break;  // only the first DisplayID section that fits is read
    }
  }

  for (UINT8 i = 0; i < 4; ++i) CmosUpperWrite(static_cast<UINT8>(kCmosMonitorIdFirst + i), edid[8 + i]);
  CmosUpperWrite(kCmosMonitorSizeClass, SizeClass(edid[0x76]));
  *Width = width;
  *Height = height;
  return EFI_SUCCESS;
}
