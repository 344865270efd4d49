/*
 * Keeps a memory copy of both CMOS banks, moves it to and from the hardware, and can fill it from
 * a flash backup. A bank's checksum word may cover either its checksummed indexes or the full
 * bank; loading a backup accepts both kinds but leaves the bank valid by the first. Hardware
 * transfers move the checksummed bytes and the checksum word, so the remaining image bytes exist
 * in memory alone.
 */
#include "support/platform_config/cmos_image.h"

#include "hw/hw.h"
#include "support/memory/memory.h"
#include "support/platform_config/hob_list.h"

namespace {

// Offsets from the backup base, indexed by CmosBank. At two bytes a record, the lower bank has
// room for 1008 records and the upper for 1024.
constexpr UINT64 kBackupBankRecords[2] = {0x020, 0x800};
constexpr UINT64 kBackupBankRecordsEnd[2] = {0x800, 0x1000};
constexpr UINT8 kBackupRecordEnd = 0xFF;
constexpr CmosBank kBanks[] = {CmosBank::Lower, CmosBank::Upper};

bool IsChecksumByte(CmosBank Bank, UINTN Index) {
  UINTN at = CmosChecksumIndex(Bank);
  return Index == at || Index == at + 1;
}

bool BackupSignatureAt(UINT64 Address) {
  const auto* expected = reinterpret_cast<const UINT8*>(&kCmosBackupSignatureGuid);
  // The GUID is compared in its little-endian memory layout, so the flash copy must begin with A1
  // 81 5D 73.
  for (UINTN offset = 0; offset < sizeof(EFI_GUID); ++offset)
    if (MmioRead8(Address + offset) != expected[offset]) return false;
  return true;
}

// Applies the (index, value) records of one bank from the backup at Base.
void ApplyBackupRecords(CmosImage& Image, CmosBank Bank, UINT64 Base) {
  UINT8* bank = Image.Bank(Bank);
  auto which = static_cast<UINTN>(Bank);
  for (UINT64 offset = kBackupBankRecords[which]; offset + 1 < kBackupBankRecordsEnd[which]; offset += 2) {
    UINT8 index = MmioRead8(Base + offset);
    UINT8 value = MmioRead8(Base + offset + 1);
    // Both bytes must be 0xFF to end the records, as in erased flash. A record for index 0xFF with
    // another value is still applied.
    if (index == kBackupRecordEnd && value == kBackupRecordEnd) return;
    // A later record for the same index wins, and an index without a record keeps what the image
    // already held.
    bank[index] = value;
  }
}

// Keeps a loaded bank whose checksum holds; salvages the checksummed bytes when only the
// full-bank checksum holds; otherwise clears the bank.
void SettleLoadedBank(CmosImage& Image, CmosBank Bank) {
  if (CmosImageChecksumValid(Image, Bank)) return;
  UINT8* bank = Image.Bank(Bank);
  if (CmosImageFullChecksumValid(Image, Bank)) {
    // This also clears the old full-bank checksum word, so the new checksum has to be stored after
    // the loop.
    for (UINTN index = 0; index < kCmosBankSize; ++index)
      if (!CmosIndexChecksummed(Bank, static_cast<UINT8>(index))) bank[index] = 0;
    CmosImageStoreChecksum(Image, Bank, CmosImageChecksum(Image, Bank));
    return;
  }
  ZeroBytes(bank, kCmosBankSize);
  // The seed is the checksum of an all-zero bank, so the cleared bank counts as valid: 0x09 at the
  // low byte and 0x01 at the high byte.
  CmosImageStoreChecksum(Image, Bank, kCmosChecksumSeed);
}

// The checksum word is copied as it stands in the image, not recomputed. Whoever changes a
// checksummed byte must call CmosImageStoreChecksum before writing back.
void WriteBankToCmos(const CmosImage& Image, CmosBank Bank) {
  const UINT8* bank = Image.Bank(Bank);
  for (UINT8 index : CmosChecksummedIndexes(Bank)) CmosBankWrite(Bank, index, bank[index]);
  UINT8 at = CmosChecksumIndex(Bank);
  CmosBankWrite(Bank, at, bank[at]);
  CmosBankWrite(Bank, static_cast<UINT8>(at + 1), bank[at + 1]);
}

}  // namespace

// The result points into Data and is not a copy, so changes made through it change the HOB itself.
CmosImage* CmosImageIn(std::span<UINT8> Data) {
  if (Data.size() < sizeof(CmosImage)) return nullptr;
  return reinterpret_cast<CmosImage*>(Data.data());
}

CmosImage* CmosImageFromHob() { return CmosImageIn(FindGuidHobData(kCmosImageHobGuid)); }

UINT16 CmosImageChecksum(const CmosImage& Image, CmosBank Bank) {
  UINT16 sum = kCmosChecksumSeed;
  for (UINT8 index : CmosChecksummedIndexes(Bank)) sum = static_cast<UINT16>(sum + Image.Bank(Bank)[index]);
  return sum;
}

UINT16 CmosImageFullChecksum(const CmosImage& Image, CmosBank Bank) {
  UINT16 sum = kCmosChecksumSeed;
  // The checksum word cannot be part of its own sum, which leaves 254 bytes per bank.
  for (UINTN index = 0; index < kCmosBankSize; ++index)
    if (!IsChecksumByte(Bank, index)) sum = static_cast<UINT16>(sum + Image.Bank(Bank)[index]);
  return sum;
}

UINT16 CmosImageStoredChecksum(const CmosImage& Image, CmosBank Bank) {
  const UINT8* bank = Image.Bank(Bank);
  UINT8 at = CmosChecksumIndex(Bank);
  return static_cast<UINT16>(bank[at] | bank[at + 1] << 8);
}

void CmosImageStoreChecksum(CmosImage& Image, CmosBank Bank, UINT16 Checksum) {
  UINT8* bank = Image.Bank(Bank);
  UINT8 at = CmosChecksumIndex(Bank);
  bank[at] = static_cast<UINT8>(Checksum);
  bank[at + 1] = static_cast<UINT8>(Checksum >> 8);
}

bool CmosImageChecksumValid(const CmosImage& Image, CmosBank Bank) {
  return CmosImageStoredChecksum(Image, Bank) == CmosImageChecksum(Image, Bank);
}

bool CmosImageFullChecksumValid(const CmosImage& Image, CmosBank Bank) {
  return CmosImageStoredChecksum(Image, Bank) == CmosImageFullChecksum(Image, Bank);
}

// Image bytes outside the checksummed set are left as they were, so a full-bank checksum need not
// hold afterwards.
void ReadCmosIntoImage(CmosImage& Image, CmosBank Bank) {
  UINT8* bank = Image.Bank(Bank);
  for (UINT8 index : CmosChecksummedIndexes(Bank)) bank[index] = CmosBankRead(Bank, index);
  UINT8 at = CmosChecksumIndex(Bank);
  bank[at] = CmosBankRead(Bank, at);
  bank[at + 1] = CmosBankRead(Bank, static_cast<UINT8>(at + 1));
}

void WriteImageToCmos(const CmosImage& Image) {
  if (FindGuidHob(kCmosLowerBankLockedHobGuid) == nullptr) WriteBankToCmos(Image, CmosBank::Lower);
  // The presence probe writes upper indexes 0x40 and 0x41, which are neither checksummed nor part
  // of the checksum word at 0x42.
  if (UpperCmosPresent()) WriteBankToCmos(Image, CmosBank::Upper);
}

EFI_STATUS LoadCmosBackup(CmosImage& Image, UINT8* NoBackup) {
  *NoBackup = 0;
  UINT64 base = kCmosBackupAddress;
  // The fallback address is tried when the first copy lacks its signature; if both copies exist,
  // the first one is used.
  if (!BackupSignatureAt(base)) base = kCmosBackupFallbackAddress;
  if (!BackupSignatureAt(base)) {
    // Without a backup the image is still usable: zeros with matching checksums. The status is
    // success here too, so callers must look at NoBackup to tell the cases apart.
    ZeroBytes(Image.Bytes, sizeof(Image.Bytes));
    CmosImageStoreChecksum(Image, CmosBank::Lower, kCmosChecksumSeed);
    CmosImageStoreChecksum(Image, CmosBank::Upper, kCmosChecksumSeed);
    *NoBackup = 1;
    return EFI_SUCCESS;
  }
  for (CmosBank bank : kBanks) {
    ApplyBackupRecords(Image, bank, base);
    // Settling has to wait until the bank's records are in, since they carry both the data and its
    // checksum word.
    SettleLoadedBank(Image, bank);
  }
  return EFI_SUCCESS;
}
