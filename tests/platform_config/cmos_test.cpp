// The CMOS banks: index/data pairs with interrupts off, the NMI mask kept, the presence
// test, and both checksum kinds on the hardware and on images.
#include <algorithm>
#include <vector>

#include "hw/hw.h"
#include "sim/buses/cmos.h"
#include "sim/buses/system_bus.h"
#include "support/platform_config/cmos.h"
#include "support/platform_config/cmos_image.h"
#include "tests/boot_manager_core/firmware_fixture.h"

namespace {

using spine::testing::PlatformTest;

class CmosAccess : public PlatformTest {
 protected:
  // Each bank gets one known byte, at different indexes, so a read from the wrong bank does not
  // return the expected value.
  void SetUp() override { Use(R"({"cmos": {"bank0": {"0x10": "0x5A"}, "bank1": {"0x90": "0xA5"}}})"); }
  sim::Cmos& Cmos() { return Platform().CmosBanks(); }
};

TEST_F(CmosAccess, EachPairRunsWithInterruptsOffAndRestoresTheFlag) {
  struct Case {
    const char* name;
    void (*access)();
  };
  // Lambdas without captures convert to plain function pointers, which gives the four accesses one
  // signature.
  const Case cases[] = {
      {"lower read", [] { CmosRead(0x10); }},
      {"lower write", [] { CmosWrite(0x11, 1); }},
      {"upper read", [] { CmosUpperRead(0x90); }},
      {"upper write", [] { CmosUpperWrite(0x91, 2); }},
  };
  for (const Case& c : cases) {
    for (bool enabled : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (enabled ? " enabled" : " disabled"));
      Platform().Bus().SetInterruptsEnabled(enabled);
      // Taken after the flag is set up, so only what the access does is counted.
      std::uint64_t disables = Platform().Bus().InterruptDisableCount();
      c.access();
      EXPECT_EQ(Platform().Bus().InterruptsEnabled(), enabled);
      // An access that starts with interrupts on turns them off exactly once, around the whole
      // index/data pair. One that starts with them off adds nothing to the count and must not turn
      // them on.
      EXPECT_EQ(Platform().Bus().InterruptDisableCount(), disables + (enabled ? 1 : 0));
    }
  }
}

TEST_F(CmosAccess, BanksReachTheirBytesAndTheLowerIndexKeepsTheNmiMask) {
  EXPECT_EQ(CmosRead(0x10), 0x5A);
  // An index cut to seven bits would reach 0x10 here.
  EXPECT_EQ(CmosUpperRead(0x90), 0xA5) << "the upper bank takes a full 8-bit index";
  CmosWrite(0x20, 0x33);
  CmosUpperWrite(0xF0, 0x44);
  EXPECT_EQ(Cmos().Read(0, 0x20), 0x33);
  EXPECT_EQ(Cmos().Read(1, 0xF0), 0x44);

  // Bit 7 of the index port is the NMI mask and shares the byte with the lower bank's index. Each
  // lower access writes that port, so it has to carry the bit over.
  IoWrite8(0x70, 0x80);  // NMI masked by the platform
  CmosWrite(0x21, 0x55);
  EXPECT_TRUE(Cmos().NmiMasked());
  EXPECT_EQ(CmosRead(0x21), 0x55);
  EXPECT_TRUE(Cmos().NmiMasked());
  // The opposite direction: with the mask clear, an access must not set it.
  IoWrite8(0x70, 0x00);
  CmosRead(0x21);
  EXPECT_FALSE(Cmos().NmiMasked());
}

// The presence test leaves its pattern in indexes 0x40 and 0x41, which lie outside both the
// checksummed bytes and the stored checksum at 0x42.
TEST_F(CmosAccess, UpperBankPresenceTest) {
  EXPECT_TRUE(UpperCmosPresent());
  EXPECT_EQ(Cmos().Read(1, 0x40), 0x88);
  EXPECT_EQ(Cmos().Read(1, 0x41), 0x77);
}

TEST_F(CmosAccess, HardwareChecksumCoversTheChecksummedBytes) {
  struct Case {
    CmosBank bank;
    int sim_bank;
    UINT8 index;
    // Index of the low checksum byte; the high byte follows it.
    UINT8 at;
  };
  for (const Case& c : {Case{CmosBank::Lower, 0, 0x7D, 0x4E}, Case{CmosBank::Upper, 1, 0x46, 0x42}}) {
    SCOPED_TRACE(c.sim_bank);
    // One checksummed byte of 3 gives 0x109 + 3 = 0x10C, stored as 0x0C and 0x01. Changing it to 4
    // later makes the sum 0x10D, so the check must fail.
    Cmos().Write(c.sim_bank, c.index, 3);
    Cmos().Write(c.sim_bank, c.at, 0x0C);
    Cmos().Write(c.sim_bank, c.at + 1, 0x01);
    EXPECT_TRUE(CmosChecksumValid(c.bank));
    Cmos().Write(c.sim_bank, 0x30, 9);  // not checksummed
    EXPECT_TRUE(CmosChecksumValid(c.bank));
    Cmos().Write(c.sim_bank, c.index, 4);
    EXPECT_FALSE(CmosChecksumValid(c.bank));
  }
}

TEST(CmosChecksums, ChecksummedIndexesOfEachBank) {
  const std::vector<UINT8> lower = {0x76, 0x77, 0x7D};
  const std::vector<UINT8> upper = {0x46, 0x60, 0x6E, 0x77, 0x78, 0x79, 0x7A, 0x7B};
  // The counter is wider than UINT8, which would wrap from 255 to 0 and never end the loop.
  for (unsigned index = 0; index < 256; ++index) {
    auto i = static_cast<UINT8>(index);
    EXPECT_EQ(CmosIndexChecksummed(CmosBank::Lower, i), std::count(lower.begin(), lower.end(), i) == 1) << index;
    EXPECT_EQ(CmosIndexChecksummed(CmosBank::Upper, i), std::count(upper.begin(), upper.end(), i) == 1) << index;
  }
}

TEST(CmosChecksums, ImageChecksumsOfBothKinds) {
  CmosImage image{};
  image.Bank(CmosBank::Upper)[0x46] = 1;
  image.Bank(CmosBank::Upper)[0x60] = 2;
  // 0x109 + 1 + 2 = 0x10C; the lower bank has no bytes set and gives the bare start value.
  EXPECT_EQ(CmosImageChecksum(image, CmosBank::Upper), 0x010C);
  EXPECT_EQ(CmosImageChecksum(image, CmosBank::Lower), 0x0109);

  image.Bank(CmosBank::Upper)[0x10] = 0x20;  // counts only in the full-bank sum
  // 0x10C + 0x20 = 0x12C. Storing this value makes the full-bank check pass and the other one
  // fail, as that still computes 0x10C.
  EXPECT_EQ(CmosImageFullChecksum(image, CmosBank::Upper), 0x012C);
  CmosImageStoreChecksum(image, CmosBank::Upper, 0x012C);
  EXPECT_EQ(image.Bytes[0x142], 0x2C);
  EXPECT_EQ(image.Bytes[0x143], 0x01);
  EXPECT_TRUE(CmosImageFullChecksumValid(image, CmosBank::Upper));
  EXPECT_FALSE(CmosImageChecksumValid(image, CmosBank::Upper));

  // The stored checksum bytes themselves never count.
  CmosImageStoreChecksum(image, CmosBank::Lower, 0x0109);
  EXPECT_EQ(image.Bytes[0x4E], 0x09);
  EXPECT_TRUE(CmosImageChecksumValid(image, CmosBank::Lower));
  // Counting the stored bytes 0x09 and 0x01 would give 0x113 and break the match.
  EXPECT_TRUE(CmosImageFullChecksumValid(image, CmosBank::Lower));
}

}  // namespace
