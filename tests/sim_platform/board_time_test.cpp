// The board-time model of the virtual clock: what each variable service call, flash
// write, reclaim and boot-service call costs, and that the platform's own set-up is
// not charged. Small figures make the arithmetic of each step visible.
#include <gtest/gtest.h>

#include <algorithm>

#include "sim/runtime/variable_store.h"
#include "tests/sim_platform/platform_fixture.h"

namespace sim::testing {
namespace {

constexpr EFI_GUID kVendor = {0x12345678, 0x1234, 0x5678, {0x9a, 0xbc, 0xde, 0xf0, 0x12, 0x34, 0x56, 0x78}};
constexpr UINT32 NV = EFI_VARIABLE_NON_VOLATILE, BS = EFI_VARIABLE_BOOTSERVICE_ACCESS;

// A 512-byte store in 128-byte sectors and 64-byte pages; a record is 16 header bytes,
// the name with its NUL and the data. A program of n bytes in a page costs 10 µs + 2 µs
// for each byte after the first, at most the 100 µs of a whole page.
constexpr char kSmallFlash[] = R"({
  "variable_store": {"nv_storage_bytes": 512, "max_variable_bytes": 256},
  "costs": {"smi_round_trip_ns": 1000, "flash_page_program_ns": 100000, "flash_page_bytes": 64,
            "flash_first_byte_program_ns": 10000, "flash_next_byte_program_ns": 2000,
            "flash_sector_erase_ns": 10000000, "flash_sector_bytes": 128,
            "variable_record_header_bytes": 16, "boot_service_call_ns": 10}})";

// What a program of n bytes within one page costs on that flash.
constexpr std::uint64_t ProgramNs(std::uint64_t bytes) {
  return std::min<std::uint64_t>(10000 + 2000 * (bytes - 1), 100000);
}
constexpr std::uint64_t kStateNs = ProgramNs(1);  // the state byte that retires a record

TEST(BoardTime, EachVariableCallIsAnSmiAndEachFlashWriteProgramsThePagesItTouches) {
  auto platform = MakePlatform(kSmallFlash);
  EFI_RUNTIME_SERVICES* rt = platform->SystemTable()->RuntimeServices;
  std::vector<std::uint8_t> bytes(200, 0x5A);
  auto set = [&](const char16_t* name, UINT32 attributes, std::size_t size, std::uint8_t fill) {
    std::fill(bytes.begin(), bytes.end(), fill);
    return rt->SetVariable(name, &kVendor, attributes, size, size ? bytes.data() : nullptr);
  };
  struct Step {
    const char* label;
    std::function<EFI_STATUS()> call;
    EFI_STATUS status;
    std::uint64_t programs, program_ns, erases;
  };
  UINTN size = 0;
  CHAR16 name[32] = {0};
  EFI_GUID guid{};
  UINT64 maximum, remaining, largest;
  const Step steps[] = {
      {"a probe of a missing variable", [&] { return rt->GetVariable(u"Missing", &kVendor, nullptr, &size, nullptr); },
       EFI_NOT_FOUND, 0, 0, 0},
      {"a volatile write lives in SMRAM", [&] { return set(u"V", BS, 1, 1); }, EFI_SUCCESS, 0, 0, 0},
      // "A": 4 name bytes, 12 data bytes: a 32-byte record at 0, in page 0.
      {"a new record", [&] { return set(u"A", NV | BS, 12, 1); }, EFI_SUCCESS, 1, ProgramNs(32), 0},
      {"an identical rewrite programs nothing", [&] { return set(u"A", NV | BS, 12, 1); }, EFI_SUCCESS, 0, 0, 0},
      // At 32, still page 0, and the old record's state.
      {"an update retires the record it replaces", [&] { return set(u"A", NV | BS, 12, 2); }, EFI_SUCCESS, 2,
       ProgramNs(32) + kStateNs, 0},
      // "B": 60 bytes at 64, page 1: more than a whole page's program would take, so that.
      {"a second variable", [&] { return set(u"B", NV | BS, 40, 3); }, EFI_SUCCESS, 1, 100000, 0},
      // 64 bytes at 124: 4 in page 1, 60 in page 2, and the retired record.
      {"a record across a page boundary", [&] { return set(u"A", NV | BS, 44, 4); }, EFI_SUCCESS, 3,
       ProgramNs(4) + ProgramNs(60) + kStateNs, 0},
      {"a delete retires the record", [&] { return set(u"B", NV | BS, 0, 0); }, EFI_SUCCESS, 1, kStateNs, 0},
      {"QueryVariableInfo", [&] { return rt->QueryVariableInfo(NV | BS, &maximum, &remaining, &largest); }, EFI_SUCCESS,
       0, 0, 0},
      {"GetNextVariableName",
       [&] {
         size = sizeof name;
         return rt->GetNextVariableName(&size, name, &guid);
       },
       EFI_SUCCESS, 0, 0, 0},
      // "C": 220 bytes at 188: 4 in page 2, pages 3 to 5 whole, 24 in page 6.
      {"a large record fills the region", [&] { return set(u"C", NV | BS, 200, 5); }, EFI_SUCCESS, 5,
       ProgramNs(4) + 3 * 100000 + ProgramNs(24), 0},
      // 408 + 220 passes 512: the 4 sectors are erased, the live record of "A" (64
      // bytes, page 0) is programmed back, the new "C" goes at 64 (pages 1 to 3 whole, 28
      // bytes in page 4). The record it replaces went with the erase: no state to program.
      {"a write the region has no room for reclaims it", [&] { return set(u"C", NV | BS, 200, 6); }, EFI_SUCCESS, 5,
       100000 + 3 * 100000 + ProgramNs(28), 4},
  };
  for (const auto& step : steps) {
    const BoardTimeParts before = platform->ModelledTime().Parts();
    const std::uint64_t started = platform->Clock().NowNanoseconds();
    EXPECT_EQ(step.call(), step.status) << step.label;
    const BoardTimeParts parts = BoardTimeParts::Between(before, platform->ModelledTime().Parts());
    EXPECT_EQ(parts.smi_round_trips, 1u) << step.label;
    EXPECT_EQ(parts.page_programs, step.programs) << step.label;
    EXPECT_EQ(parts.sector_erases, step.erases) << step.label;
    EXPECT_EQ(parts.page_program_ns, step.program_ns) << step.label;
    EXPECT_EQ(platform->Clock().NowNanoseconds() - started, 1000 + step.program_ns + step.erases * 10000000)
        << step.label;
  }
  EXPECT_EQ(platform->ModelledTime().Parts().reclaims, 1u);
}

TEST(BoardTime, StateFolderContentLiesInFlashAlreadyAndCostsNothing) {
  std::filesystem::path state = FreshFolder("board_time_state");
  const std::string machine = std::string(kSmallFlash).insert(1, R"("variables": [{"name": "Seeded", "data": "01"}],)");
  for (int boot = 0; boot < 2; ++boot) {
    auto platform = MakePlatform(machine, {.state_dir = state});
    EXPECT_EQ(platform->Clock().NowNanoseconds(), 0u) << "boot " << boot << ": the platform's set-up is not charged";
    EXPECT_EQ(platform->ModelledTime().Parts().TotalNs(), 0u);
    // The first boot: the seed's record (16 + 14 + 1 bytes) lies at 0, and "Booted"'s
    // 31 bytes go at 31, page 0. The second: both lie packed (62 bytes), the new record
    // goes at 62, across pages 0 and 1, and the old one is retired.
    std::uint8_t byte = static_cast<std::uint8_t>(boot);
    ASSERT_EQ(platform->SystemTable()->RuntimeServices->SetVariable(u"Booted", &kVendor, NV | BS, 1, &byte),
              EFI_SUCCESS);
    EXPECT_EQ(platform->ModelledTime().Parts().page_programs, boot == 0 ? 1u : 3u)
        << "boot " << boot << ": the second boot's write also retires the first boot's record";
  }
}

TEST(BoardTime, BootServiceCallsPayTheirFixedCost) {
  auto platform = MakePlatform(kSmallFlash);
  EFI_BOOT_SERVICES* bs = platform->SystemTable()->BootServices;
  UINT32 crc = 0;
  std::uint8_t byte = 1;
  ASSERT_EQ(bs->CalculateCrc32(&byte, 1, &crc), EFI_SUCCESS);
  ASSERT_EQ(bs->Stall(5), EFI_SUCCESS);
  EXPECT_EQ(platform->ModelledTime().Parts().boot_service_calls, 2u);
  EXPECT_EQ(platform->Clock().NowNanoseconds(), 10u + 10u + 5000u) << "two calls and the stall itself";
}

TEST(BoardTime, TheClockStopsAtItsLastNanosecondInsteadOfWrapping) {
  VirtualClock clock;
  clock.AdvanceNanoseconds(UINT64_MAX - 10);
  BoardTime board(clock, BoardCosts{});
  board.SmiRoundTrip();
  board.PagePrograms(UINT64_MAX);
  EXPECT_EQ(clock.NowNanoseconds(), UINT64_MAX);
  EXPECT_EQ(board.Parts().page_program_ns, UINT64_MAX) << "the tally saturates too";
}

TEST(BoardTime, MachineFiguresOverrideTheDefaults) {
  auto defaults = MakePlatform("{}");
  const BoardCosts& figures = defaults->ModelledTime().Costs();
  EXPECT_EQ(figures.smi_round_trip_ns, 30'000u);
  EXPECT_EQ(figures.flash_page_program_ns, 400'000u);
  EXPECT_EQ(figures.flash_first_byte_program_ns, 30'000u);
  EXPECT_EQ(figures.flash_next_byte_program_ns, 2'500u);
  EXPECT_EQ(figures.flash_sector_erase_ns, 45'000'000u);
  auto overridden = MakePlatform(R"({"costs": {"smi_round_trip_ns": 0}})");
  EXPECT_EQ(overridden->ModelledTime().Costs().smi_round_trip_ns, 0u);
  EXPECT_EQ(overridden->ModelledTime().Costs().flash_page_program_ns, 400'000u) << "the others keep their defaults";
}

}  // namespace
}  // namespace sim::testing
