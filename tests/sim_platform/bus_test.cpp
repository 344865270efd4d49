// The I/O port and memory buses as firmware reaches them through hw/: CMOS banks and the
// NMI bit, the POST code port, the PM timer running with virtual time, memory windows,
// and accesses nobody decodes.
#include <gtest/gtest.h>

#include "hw/hw.h"
#include "sim/buses/cmos.h"
#include "sim/buses/post_code_port.h"
#include "sim/buses/system_bus.h"
#include "tests/sim_platform/platform_fixture.h"

namespace sim::testing {
namespace {

// Drives the simulated port and memory buses with the access functions firmware uses, then
// compares the values returned with what the platform's objects recorded. Each test builds its
// platform from JSON text and keeps it alive during the accesses, which take no platform argument.
// Time is virtual and advances through port accesses, stalls and direct clock calls, so timer
// results can be checked exactly or within a few ticks.
TEST(PmTimer, CountsAt3579545HzAndWrapsAt24Bits) {
  struct Point {
    std::uint64_t read_at_ns;  // virtual time at which the port read samples the counter
    std::uint32_t expected;
  };
  const Point points[] = {
      {1'000'000'000, 3'579'545},
      {4'000'000'000, 14'318'180},
      {5'000'000'000, 17'897'725 - 16'777'216},  // wrapped once
      {10'000'000'000, 35'795'450 - 2 * 16'777'216},
  };
  for (const auto& point : points) {
    // A new platform for each point starts the clock afresh, so the points do not add up. At 5 s
    // the count 17,897,725 less 2^24 leaves 1,120,509.
    auto platform = MakePlatform("{}");
    // The read itself costs one port access of virtual time before it samples.
    platform->Clock().AdvanceNanoseconds(point.read_at_ns - SystemBus::kPortAccessNs);
    EXPECT_EQ(IoRead32(0x1808), point.expected) << point.read_at_ns;
  }
}

TEST(PmTimer, StallMovesTheTimer) {
  // The Stall call itself is charged nothing here, so only the stall moves the timer.
  auto platform = MakePlatform(R"({"costs": {"boot_service_call_ns": 0}})");
  EFI_BOOT_SERVICES* bs = platform->SystemTable()->BootServices;
  UINT32 before = IoRead32(0x1808);
  ASSERT_EQ(bs->Stall(1000), EFI_SUCCESS);
  UINT32 after = IoRead32(0x1808);
  // 1 ms is 3579.5 ticks; the second read adds half a microsecond.
  EXPECT_GE(after - before, 3579u);
  EXPECT_LE(after - before, 3582u);
  UINT32 wide = IoRead32(0x1808);
  UINT16 narrow = IoRead16(0x1808);  // half a microsecond later: at most two ticks on
  EXPECT_LE(static_cast<UINT16>(narrow - static_cast<UINT16>(wide)), 2) << "narrow reads see the low bytes";
  EXPECT_EQ(IoRead8(0x180B), 0) << "bits 24..31 read as zero";
}

TEST(PmTimer, PollingLoopSeesTimePass) {
  // The calibration wait firmware runs with interrupts off: read, add 363 ticks, poll
  // with a pause until bit 23 of (target - reading) is set.
  auto platform = MakePlatform("{}");
  bool was_enabled = SaveAndDisableInterrupts();
  std::uint64_t start = platform->Clock().NowNanoseconds();
  UINT32 target = IoRead32(0x1808) + 363;
  int reads = 0;
  // While the target is ahead, the difference runs from 363 down to 0 and bit 23 is clear. One
  // tick past it the difference is -1, or 0xFFFFFFFF unsigned, and the bit is set. The read limit
  // turns a stuck timer into a failure instead of a hang.
  while (((target - IoRead32(0x1808)) & 0x800000) == 0 && reads < 100000) {
    CpuPause();
    ++reads;
  }
  RestoreInterrupts(was_enabled);
  ASSERT_LT(reads, 100000) << "the timer never passed the target";
  std::uint64_t elapsed = platform->Clock().NowNanoseconds() - start;
  EXPECT_GE(elapsed, 101'000u);  // 363 ticks = 101.4 us
  // The loop ends at the first reading past the target, at least 364 ticks or 101.7 us on. The
  // rest of the range allows for the first read and the last polling step.
  EXPECT_LE(elapsed, 103'000u);
  EXPECT_TRUE(platform->Bus().InterruptsEnabled());
  EXPECT_EQ(platform->Bus().InterruptDisableCount(), 1u);
}

TEST(Cmos, TwoBanksAndTheNmiBit) {
  auto platform = MakePlatform(R"({"cmos": {"bank0": {"0x10": 17}, "bank1": {"0x10": 34, "0x90": 51}}})");
  Cmos& cmos = platform->CmosBanks();

  IoWrite8(0x70, 0x80 | 0x10);  // NMI masked, index 0x10
  EXPECT_EQ(IoRead8(0x71), 17);
  IoWrite8(0x71, 0x5A);
  EXPECT_EQ(cmos.Read(0, 0x10), 0x5A);
  EXPECT_TRUE(cmos.NmiMasked());
  EXPECT_EQ(IoRead8(0x70), 0x90) << "the index port reads back with the NMI bit";
  // The write through port 0x71 has to land at 0x10. Had the NMI bit been kept in the index, it
  // would show up here at 0x90.
  EXPECT_EQ(cmos.Read(0, 0x90), 0) << "bit 7 is not part of the bank 0 index";

  IoWrite8(0x72, 0x90);  // bank 1 takes the full 8-bit index
  EXPECT_EQ(IoRead8(0x73), 51);
  IoWrite8(0x73, 0xA5);
  EXPECT_EQ(cmos.Read(1, 0x90), 0xA5);
  IoWrite8(0x72, 0x10);
  EXPECT_EQ(IoRead8(0x73), 34) << "bank 1 index 0x10 is not bank 0 index 0x10";

  // Selecting the same index without bit 7 unmasks the NMI and still reaches the cell written
  // earlier.
  IoWrite8(0x70, 0x10);
  EXPECT_FALSE(cmos.NmiMasked());
  EXPECT_EQ(IoRead8(0x71), 0x5A);
  // Just the two data writes are logged, not the writes that select an index.
  ASSERT_EQ(cmos.Writes().size(), 2u);
  EXPECT_EQ(cmos.Writes()[1].bank, 1);
  EXPECT_EQ(cmos.Writes()[1].index, 0x90);
}

TEST(Cmos, PersistsInTheStateFolder) {
  std::filesystem::path state = FreshFolder("cmos");
  {
    auto platform = MakePlatform(R"({"cmos": {"bank1": {"0x79": 1}}})", {.state_dir = state});
    IoWrite8(0x72, 0x79);
    IoWrite8(0x73, 7);
    // The state is saved before the scope ends, so the second platform is built from the folder
    // after the first is gone. The description still says 1, which means the 7 can come from the
    // saved state alone.
    platform->SaveState();
  }
  auto platform = MakePlatform(R"({"cmos": {"bank1": {"0x79": 1}}})", {.state_dir = state});
  EXPECT_EQ(platform->CmosBanks().Read(1, 0x79), 7) << "saved CMOS wins over the description";
}

TEST(PostCodes, LoggedWithTimeAndLatched) {
  auto platform = MakePlatform("{}");
  IoWrite8(0x80, 0x10);
  platform->Clock().AdvanceMicroseconds(5);
  IoWrite8(0x80, 0xA0);
  const auto& codes = platform->PostCodes().Codes();
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_EQ(codes[0].value, 0x10u);
  EXPECT_EQ(codes[1].value, 0xA0u);
  EXPECT_GT(codes[1].time_ns, codes[0].time_ns);
  // Reading the port gives back the last code written.
  EXPECT_EQ(IoRead8(0x80), 0xA0);
}

TEST(SystemBus, UnclaimedAccessesReadOnesAndAreRecorded) {
  auto platform = MakePlatform("{}");
  struct Access {
    unsigned width;
    std::uint64_t expected;
  };
  for (const Access& access : {Access{1, 0xFF}, Access{2, 0xFFFF}, Access{4, 0xFFFFFFFF}}) {
    std::uint64_t value = access.width == 1 ? IoRead8(0x1234) : access.width == 2 ? IoRead16(0x1234) : IoRead32(0x1234);
    EXPECT_EQ(value, access.expected) << access.width;
  }
  EXPECT_EQ(MmioRead64(0xDEAD0000), ~0ULL);
  EXPECT_EQ(MmioRead8(0xDEAD0000), 0xFF);
  IoWrite32(0x1234, 0x11223344);
  MmioWrite16(0xDEAD0002, 0xBEEF);
  const auto& unmapped = platform->Bus().Unmapped();
  ASSERT_EQ(unmapped.size(), 7u);
  EXPECT_EQ(unmapped[5].kind, BusAccess::Kind::PortWrite);
  EXPECT_EQ(unmapped[5].value, 0x11223344u);
  EXPECT_EQ(unmapped[6].kind, BusAccess::Kind::MemoryWrite);
  EXPECT_EQ(unmapped[6].address, 0xDEAD0002u);
}

TEST(SystemBus, MemoryWindows) {
  auto platform = MakePlatform(R"({"memory_windows": [
      {"name": "scratch", "base": "0xFE000000", "data": "11 22 33 44", "size": 8},
      {"name": "flash", "base": "0xFF000000", "data": "aa bb", "read_only": true}]})");
  EXPECT_EQ(MmioRead32(0xFE000000), 0x44332211u);
  MmioWrite16(0xFE000004, 0x6655);
  // Little-endian order puts the 16-bit write in bytes 4 and 5. Bytes 6 and 7 were given no data
  // and read as zero.
  EXPECT_EQ(MmioRead64(0xFE000000), 0x0000665544332211ULL);
  // The read starts at offset 6 of an 8-byte window: its low half is the last two zero bytes, its
  // high half lies outside.
  EXPECT_EQ(MmioRead32(0xFE000006), 0xFFFF0000u) << "bytes past the window's end read as ones";

  MmioWrite8(0xFF000000, 0x00);
  EXPECT_EQ(MmioRead16(0xFF000000), 0xBBAA) << "a read-only window ignores writes";
  const MemoryWindow* flash = platform->Bus().FindWindow("flash");
  ASSERT_NE(flash, nullptr);
  // The ignored write and the read after it make two entries.
  ASSERT_EQ(flash->Accesses().size(), 2u);
  EXPECT_EQ(flash->Accesses()[0].kind, BusAccess::Kind::MemoryWrite) << "but records them";
  // The read that ran past the end of scratch is not listed as unmapped either.
  EXPECT_TRUE(platform->Bus().Unmapped().empty());
}

TEST(SystemBus, OverlappingClaimsAreRefused) {
  auto platform = MakePlatform("{}");
  PostCodePort extra(platform->Clock());
  try {
    // Ports 0x72 and 0x73 already belong to CMOS bank 1.
    platform->Bus().ClaimPorts(0x72, 2, extra, "second CMOS");
    FAIL() << "overlap accepted";
  } catch (const std::invalid_argument& error) {
    EXPECT_NE(std::string(error.what()).find("CMOS"), std::string::npos) << error.what();
  }
  // A claim may begin directly after the last claimed port, so ranges that touch do not count as
  // overlapping.
  EXPECT_NO_THROW(platform->Bus().ClaimPorts(0x74, 2, extra, "next to CMOS"));
}

}  // namespace
}  // namespace sim::testing
