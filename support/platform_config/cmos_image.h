// The 512-byte CMOS image (bank 0 then bank 1) kept in a HOB or pointed to by the
// K27CmosToRom variable, its two checksum kinds, and its flash backup records.
#pragma once

#include <span>

#include "support/platform_config/cmos.h"
#include "uefi/status.h"

struct CmosImage {
  UINT8 Bytes[2 * kCmosBankSize];

  UINT8* Bank(CmosBank Which) { return Bytes + static_cast<UINTN>(Which) * kCmosBankSize; }
  const UINT8* Bank(CmosBank Which) const { return Bytes + static_cast<UINTN>(Which) * kCmosBankSize; }
};
static_assert(sizeof(CmosImage) == 512);

// The CMOS image HOB; its data is a CmosImage.
inline constexpr EFI_GUID kCmosImageHobGuid = {
    0xe5e3f883, 0xf2aa, 0x4a64, {0x82, 0x99, 0x97, 0xc2, 0x9a, 0x64, 0xff, 0xfc}};
// While this HOB exists the lower bank is never written back from an image.
inline constexpr EFI_GUID kCmosLowerBankLockedHobGuid = {
    0x72718569, 0x8a91, 0x4fad, {0x83, 0x3d, 0xa6, 0x1b, 0x78, 0x2d, 0x73, 0xc4}};
// Signature of a CMOS backup copy in flash.
inline constexpr EFI_GUID kCmosBackupSignatureGuid = {
    0x735d81a1, 0x080c, 0x4b58, {0xa1, 0x31, 0x51, 0x61, 0xf0, 0xcd, 0x42, 0x81}};
inline constexpr UINT64 kCmosBackupAddress = 0xFF687000;
inline constexpr UINT64 kCmosBackupFallbackAddress = 0xFF686000;

// The image in a HOB's data, or null when the data is too short to hold one.
CmosImage* CmosImageIn(std::span<UINT8> Data);
// The image in the CMOS image HOB, or null.
CmosImage* CmosImageFromHob();

UINT16 CmosImageChecksum(const CmosImage& Image, CmosBank Bank);
UINT16 CmosImageFullChecksum(const CmosImage& Image, CmosBank Bank);
UINT16 CmosImageStoredChecksum(const CmosImage& Image, CmosBank Bank);
void CmosImageStoreChecksum(CmosImage& Image, CmosBank Bank, UINT16 Checksum);
bool CmosImageChecksumValid(const CmosImage& Image, CmosBank Bank);
bool CmosImageFullChecksumValid(const CmosImage& Image, CmosBank Bank);

// Copies the bank's checksummed bytes and its checksum word from the hardware.
void ReadCmosIntoImage(CmosImage& Image, CmosBank Bank);
// Writes the checksummed bytes and checksum word of bank 0 (unless the lock HOB exists)
// and of bank 1 (when the upper bank is present) to the hardware.
void WriteImageToCmos(const CmosImage& Image);
// Fills the image from the flash backup copy; NoBackup tells that neither copy exists.
EFI_STATUS LoadCmosBackup(CmosImage& Image, UINT8* NoBackup);
