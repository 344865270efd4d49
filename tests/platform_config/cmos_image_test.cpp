// The CMOS image: read from and written to the hardware, and filled from the flash
// backup records with both checksums deciding what survives.
#include <vector>

#include "sim/buses/cmos.h"
#include "support/platform_config/cmos_image.h"
#include "tests/boot_manager_core/firmware_fixture.h"

namespace {

using spine::testing::HexOf;
using spine::testing::PlatformTest;

// A backup copy: signature, then (index, value) records per bank.
struct Backup {
  std::vector<std::pair<UINT8, UINT8>> bank0;
  std::vector<std::pair<UINT8, UINT8>> bank1;
  bool signed_copy = true;

  // Renders the copy as the 0x1000 bytes of its flash window. The 0xFF fill has two jobs: a copy
  // without a signature shows erased bytes where the GUID would be, and the pair after a bank's
  // last record reads 0xFF, 0xFF, which ends the list.
  std::vector<std::uint8_t> Bytes() const {
    std::vector<std::uint8_t> bytes(0x1000, 0xFF);
    if (signed_copy) {
      const auto* guid = reinterpret_cast<const std::uint8_t*>(&kCmosBackupSignatureGuid);
      std::copy(guid, guid + 16, bytes.begin());
    }
    // Bank 0's pairs run from 0x20 up to 0x800, which leaves room for 0x7E0 / 2 = 1008 records.
    // Nothing here checks that limit, and further pairs would run into bank 1's area.
    std::size_t at = 0x20;
    for (auto [index, value] : bank0) bytes[at++] = index, bytes[at++] = value;
    at = 0x800;
    for (auto [index, value] : bank1) bytes[at++] = index, bytes[at++] = value;
    return bytes;
  }
};

class CmosBackupLoad : public PlatformTest {
 protected:
  // A null pointer leaves that window out of the configuration altogether, which differs from a
  // window holding an unsigned copy. The comma is added only when a primary entry precedes the
  // fallback, so each combination stays valid JSON.
  void UseBackups(const Backup* primary, const Backup* fallback) {
    std::string windows;
    if (primary)
      windows +=
          R"({"name": "primary", "base": "0xFF687000", "read_only": true, "data": ")" + HexOf(primary->Bytes()) + "\"}";
    if (fallback)
      windows += std::string(primary ? "," : "") +
                 R"({"name": "fallback", "base": "0xFF686000", "read_only": true, "data": ")" +
                 HexOf(fallback->Bytes()) + "\"}";
    Use(R"({"memory_windows": [)" + windows + "]}");
  }
};

TEST_F(CmosBackupLoad, WithoutASignedCopyTheImageIsClearedAndFlagged) {
  const Backup unsigned_copy{{{0x76, 1}}, {}, false};
  // The cast gives both list elements the same type; a bare nullptr beside a pointer would stop
  // the loop's initializer list from being deduced.
  for (const Backup* primary : {static_cast<const Backup*>(nullptr), &unsigned_copy}) {
    UseBackups(primary, nullptr);
    CmosImage image;
    // The 0xAB fill makes a byte that the load leaves untouched fail the zero check below.
    std::fill(std::begin(image.Bytes), std::end(image.Bytes), 0xAB);
    UINT8 no_backup = 0;
    EXPECT_EQ(LoadCmosBackup(image, &no_backup), EFI_SUCCESS);
    EXPECT_EQ(no_backup, 1);
    for (std::size_t i = 0; i < sizeof image.Bytes; ++i) {
      // The skipped offsets hold the low checksum bytes, checked after the loop. Bank 1 starts at
      // 0x100, so its checksum at 0x42 and 0x43 appears here as 0x142 and 0x143. Both cleared
      // banks store 0x0109, the checksum when all summed bytes are zero.
      if (i == 0x4E || i == 0x142) continue;
      if (i == 0x4F || i == 0x143) {
        EXPECT_EQ(image.Bytes[i], 0x01);
        continue;
      }
      ASSERT_EQ(image.Bytes[i], 0) << i;
    }
    EXPECT_EQ(image.Bytes[0x4E], 0x09);
    EXPECT_EQ(image.Bytes[0x142], 0x09);
  }
}

TEST_F(CmosBackupLoad, EachBankIsKeptSalvagedOrClearedByItsChecksums) {
  // Bank 0: records fail both checksums. Bank 1: valid checksum (0x79 = 2, sum 0x10B).
  Backup primary{{{0x76, 5}, {0x4E, 0x00}, {0x4F, 0x00}}, {{0x79, 2}, {0x42, 0x0B}, {0x43, 0x01}}};
  // Bank 0 would need 0x109 + 5 = 0x10E but stores 0, so neither checksum matches. Bank 1 stores
  // 0x109 + 2 = 0x10B and is kept. One bad bank therefore does not discard the other.
  UseBackups(&primary, nullptr);
  CmosImage image{};
  image.Bank(CmosBank::Lower)[0x20] = 7;  // an unrelated byte the image held
  UINT8 no_backup = 1;
  ASSERT_EQ(LoadCmosBackup(image, &no_backup), EFI_SUCCESS);
  EXPECT_EQ(no_backup, 0);
  for (std::size_t i = 0; i < 256; ++i)
    if (i != 0x4E && i != 0x4F) {
      ASSERT_EQ(image.Bank(CmosBank::Lower)[i], 0) << i;
    }
  // A cleared bank still gets a matching checksum: with no data left, the sum is the bare 0x109.
  EXPECT_EQ(CmosImageStoredChecksum(image, CmosBank::Lower), 0x109);
  EXPECT_EQ(image.Bank(CmosBank::Upper)[0x79], 2);
  EXPECT_TRUE(CmosImageChecksumValid(image, CmosBank::Upper));
}

TEST_F(CmosBackupLoad, FullBankChecksumSalvagesOnlyTheChecksummedBytes) {
  // Bank 0: 0x76 = 1 and 0x20 = 4 with the full-bank sum 0x109 + 5 = 0x10E stored.
  Backup primary{{{0x76, 1}, {0x20, 4}, {0x4E, 0x0E}, {0x4F, 0x01}}, {}};
  UseBackups(&primary, nullptr);
  CmosImage image{};
  UINT8 no_backup = 0;
  ASSERT_EQ(LoadCmosBackup(image, &no_backup), EFI_SUCCESS);
  EXPECT_EQ(image.Bank(CmosBank::Lower)[0x76], 1);
  EXPECT_EQ(image.Bank(CmosBank::Lower)[0x20], 0) << "bytes outside the checksum are cleared";
  // Once 0x20 is dropped only 0x76 = 1 counts, so the stored 0x10E becomes 0x109 + 1 = 0x10A.
  EXPECT_EQ(CmosImageStoredChecksum(image, CmosBank::Lower), 0x10A) << "the checksum is recomputed";
}

TEST_F(CmosBackupLoad, TheFallbackCopyIsUsedWhenThePrimaryIsNotSigned) {
  Backup primary{{{0x76, 9}}, {}, false};
  // The fallback's lower bank is valid by itself: 0x109 + 3 = 0x10C, stored low byte first.
  Backup fallback{{{0x77, 3}, {0x4E, 0x0C}, {0x4F, 0x01}}, {}};
  UseBackups(&primary, &fallback);
  CmosImage image{};
  UINT8 no_backup = 1;
  ASSERT_EQ(LoadCmosBackup(image, &no_backup), EFI_SUCCESS);
  EXPECT_EQ(no_backup, 0);
  EXPECT_EQ(image.Bank(CmosBank::Lower)[0x77], 3);
  EXPECT_EQ(image.Bank(CmosBank::Lower)[0x76], 0);
}

TEST_F(CmosBackupLoad, RecordsStopAtTheEndPairOrTheBankArea) {
  // Bank 0: a valid checksum first, then records up to the end of its area, no end pair.
  Backup primary;
  primary.bank0 = {{0x4E, 0x09}, {0x4F, 0x01}};
  // The size is read before the push, so each record's value is its own index, truncated to a
  // byte. All of them target 0x30, which lies outside the checksummed bytes, so the 0x109 stored
  // by the first two records stays valid.
  while (primary.bank0.size() < (0x800 - 0x20) / 2)
    primary.bank0.push_back({0x30, static_cast<UINT8>(primary.bank0.size())});
  // Bank 1: valid with 0x60 = 1; a record after the end pair would spoil it.
  primary.bank1 = {{0x60, 1}, {0x42, 0x0A}, {0x43, 0x01}, {0xFF, 0xFF}, {0x6E, 9}};
  UseBackups(&primary, nullptr);
  CmosImage image{};
  UINT8 no_backup = 0;
  ASSERT_EQ(LoadCmosBackup(image, &no_backup), EFI_SUCCESS);
  // Later records overwrite earlier ones, so the last index that fits decides: 1008 - 1 = 0x3EF,
  // stored as 0xEF. Stopping one record early would leave 0xEE.
  EXPECT_EQ(image.Bank(CmosBank::Lower)[0x30], static_cast<UINT8>((0x800 - 0x20) / 2 - 1));
  EXPECT_EQ(image.Bank(CmosBank::Lower)[0x60], 0) << "bank 1's records are not bank 0's";
  EXPECT_EQ(image.Bank(CmosBank::Upper)[0x60], 1);
  EXPECT_EQ(image.Bank(CmosBank::Upper)[0x6E], 0);
}

class CmosImageHardware : public PlatformTest {};

TEST_F(CmosImageHardware, WriteAndReadCoverTheChecksummedBytesAndTheChecksum) {
  // The locked pass expects 0 at offsets the unlocked pass wrote, so it relies on Use() starting
  // from fresh CMOS contents.
  for (bool locked : {false, true}) {
    SCOPED_TRACE(locked);
    Use(locked ? R"({"hobs": [{"guid": "72718569-8a91-4fad-833d-a61b782d73c4"}]})" : "{}");
    CmosImage image{};
    image.Bank(CmosBank::Lower)[0x7D] = 0x31;
    image.Bank(CmosBank::Lower)[0x10] = 0x99;  // not checksummed: never written
    image.Bank(CmosBank::Upper)[0x7B] = 0x32;
    // These values deliberately differ from the real sums (0x109 + 0x31 = 0x13A for the lower
    // bank), which shows that the write carries the stored checksum over without recomputing it.
    CmosImageStoreChecksum(image, CmosBank::Lower, 0x1234);
    CmosImageStoreChecksum(image, CmosBank::Upper, 0x5678);
    WriteImageToCmos(image);
    auto& cmos = Platform().CmosBanks();
    EXPECT_EQ(cmos.Read(0, 0x7D), locked ? 0 : 0x31);
    EXPECT_EQ(cmos.Read(0, 0x4E), locked ? 0 : 0x34);
    EXPECT_EQ(cmos.Read(0, 0x4F), locked ? 0 : 0x12);
    EXPECT_EQ(cmos.Read(0, 0x10), 0);
    EXPECT_EQ(cmos.Read(1, 0x7B), 0x32);
    EXPECT_EQ(cmos.Read(1, 0x42), 0x78);
    EXPECT_EQ(cmos.Read(1, 0x43), 0x56);

    CmosImage back{};
    // Reads the upper bank because it is written in both passes; the HOB holds back only the lower
    // one.
    ReadCmosIntoImage(back, CmosBank::Upper);
    EXPECT_EQ(back.Bank(CmosBank::Upper)[0x7B], 0x32);
    EXPECT_EQ(CmosImageStoredChecksum(back, CmosBank::Upper), 0x5678);
    EXPECT_EQ(back.Bank(CmosBank::Upper)[0x40], 0) << "only checksummed bytes and the checksum are read";
  }
}

}  // namespace
