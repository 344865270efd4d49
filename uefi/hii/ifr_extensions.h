// GUID opcodes that the platform's forms carry beside the standard IFR: labels that
// mark where generated opcodes are spliced into a form, the formset's class and
// subclass, and an extension addressed to the platform's forms browser.
#pragma once

#include "uefi/hii/ifr.h"

// Labels, class and subclass: a GUID opcode with this GUID, one extend-opcode byte and a
// 16-bit number.
inline constexpr EFI_GUID kIfrExtensionGuid = {
    0x0f0b1735, 0x87a0, 0x4193, {0xb2, 0x66, 0x53, 0x8c, 0x38, 0xaf, 0x48, 0xce}};
inline constexpr UINT8 kIfrExtendLabel = 0;
inline constexpr UINT8 kIfrExtendClass = 3;
inline constexpr UINT8 kIfrExtendSubclass = 4;
// The number of the label that closes every dynamic area.
inline constexpr UINT16 kIfrEndLabelNumber = 0xFFFF;

// Action questions carry this GUID opcode nested in their scope, with exactly the four
// data bytes below, for the platform's forms browser.
inline constexpr EFI_GUID kBrowserExtensionGuid = {
    0x38237648, 0x09cc, 0x47c4, {0x8b, 0x5f, 0xb0, 0x9f, 0x06, 0x89, 0x0d, 0xf7}};
inline constexpr UINT8 kBrowserExtensionData[4] = {0x06, 0x00, 0x05, 0x00};

#pragma pack(push, 1)
// A label (ExtendOpCode 0), class (3) or subclass (4) opcode.
struct IfrExtendOpcode {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  UINT8 ExtendOpCode;
  UINT16 Number;  // label number, class or subclass
};
#pragma pack(pop)
static_assert(sizeof(IfrExtendOpcode) == 21);
static_assert(offsetof(IfrExtendOpcode, ExtendOpCode) == 18);
static_assert(offsetof(IfrExtendOpcode, Number) == 19);
