// Privileged instructions of a loaded image run against the installed bus: port I/O in
// the encodings hw/ emits, cli/sti and the read-and-clear sequence on the virtual
// interrupt flag, control registers, MSRs and the time-stamp counter on the bus's
// virtual processor, loads and stores to a physical window, and memory nothing owns
// (all ones). An instruction the trap does not know ends the run with a message naming
// the image and offset.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>

#include "hw/host/bus.h"
#include "sim/buses/system_bus.h"
#include "sim/pe/image_calls.h"
#include "sim/pe/pe_loader.h"
#include "sim/pe/physical_windows.h"
#include "tests/pe_loader/synthetic_image.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Answers port and memory reads with fixed values and records every access.
class ScriptedBus : public RecordingBus {
 public:
  // A port with no entry here reads as 0, because the lookup in PortRead inserts a zero value.
  std::map<std::uint16_t, std::uint32_t> ports;
  // Returned for a read at whatever address, cut to the access width.
  std::uint64_t memory_value = 0;

  std::uint32_t PortRead(std::uint16_t port, unsigned width) override {
    // The base call comes first so that log.back() is the entry of this access when its value is
    // filled in. The value is returned uncut whatever the width, so taking only al or ax from it
    // is left to the trap.
    RecordingBus::PortRead(port, width);
    log.back().value = ports[port];
    return ports[port];
  }
  std::uint64_t MemoryRead(std::uint64_t address, unsigned width) override {
    RecordingBus::MemoryRead(address, width);
    // Width 8 is a case of its own because shifting a 64-bit value by 64 is undefined. Width 2
    // gives (1 << 16) - 1 = 0xFFFF.
    const std::uint64_t mask = width == 8 ? ~0ull : (1ull << (8 * width)) - 1;
    log.back().value = memory_value & mask;
    return memory_value & mask;
  }
};

// Installs a bus for the length of a scope and puts the earlier one back at its end. Declare it
// after the bus it installs: locals are destroyed in reverse order, so the bus is uninstalled
// before it dies.
class BusScope {
 public:
  explicit BusScope(HwBus* bus) : previous_(HwSetBus(bus)) {}
  ~BusScope() { HwSetBus(previous_); }

 private:
  HwBus* previous_;
};

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
Bytes MovEdx(std::uint32_t v) {
  return {0xBA, Bytes::value_type(v), Bytes::value_type(v >> 8), Bytes::value_type(v >> 16),
          Bytes::value_type(v >> 24)};
}
Bytes MovRax(std::uint64_t v) {
  Bytes b = {0x48, 0xB8};
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return b;
}
Bytes MovRcx(std::uint64_t v) {
  Bytes b = MovRax(v);
  b[1] = 0xB9;
  return b;
}
Bytes MovRdx(std::uint64_t v) {
  Bytes b = MovRax(v);
  b[1] = 0xBA;
  return b;
}
const Bytes kRet = {0xC3};

// Runs `code` as an image's entry point, called as the platform calls image code
// (`then` runs in host code inside the same image call, afterwards).
EFI_STATUS RunCode(const Bytes& code, const std::function<void()>& then = {}) {
  pe_test::SyntheticImage image = pe_test::BuildImage(code);
  sim::PeLoadResult loaded = sim::LoadPeImage(image.bytes, "trap-test");
  EXPECT_TRUE(loaded.image) << loaded.error;
  if (!loaded.image) return 0;
  return sim::CallIntoImage([&] {
    const EFI_STATUS status = loaded.image->Entry()(nullptr, nullptr);
    if (then) then();
    return status;
  });
}

// The same with no image call to end: a fault the trap refuses kills the process, with
// the message naming the image and offset.
EFI_STATUS RunCodeOutsideAnImageCall(const Bytes& code) {
  pe_test::SyntheticImage image = pe_test::BuildImage(code);
  sim::PeLoadResult loaded = sim::LoadPeImage(image.bytes, "trap-test");
  return loaded.image ? loaded.image->Entry()(nullptr, nullptr) : 0;
}

// ---- Port I/O ----

struct PortCase {
  const char* name;
  Bytes code;
  std::uint64_t expected_rax;
  HwAccess::Kind kind;
  unsigned width;
  std::uint32_t written;  // PortWrite value
  std::uint16_t port = 0x1808;
};

// GoogleTest finds this overload by argument type and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }

class PortInstruction : public ::testing::TestWithParam<PortCase> {};

TEST_P(PortInstruction, ReachesTheBusWithItsWidthAndRegisterRules) {
  ScriptedBus bus;
  bus.ports[0x1808] = 0xA1B2C3D4;
  bus.ports[0x61] = 0xA1B2C3D4;
  BusScope scope(&bus);
  const PortCase& c = GetParam();
  EXPECT_EQ(RunCode(c.code), c.expected_rax);
  ASSERT_EQ(bus.log.size(), 1u);
  EXPECT_EQ(bus.log[0].kind, c.kind);
  EXPECT_EQ(bus.log[0].address, c.port);
  EXPECT_EQ(bus.log[0].width, c.width);
  if (c.kind == HwAccess::Kind::PortWrite) {
    EXPECT_EQ(bus.log[0].value, c.written);
  }
}

// All eight bytes differ, so a result or written value shows which part of rax was used.
const std::uint64_t kMarker = 0x1122334455667788;

INSTANTIATE_TEST_SUITE_P(Encodings, PortInstruction,
                         ::testing::Values(
                             // in al, dx keeps the rest of rax; in ax, dx keeps bits 16..63; in eax, dx clears 32..63.
                             PortCase{"in_al", Concat({MovRax(kMarker), MovEdx(0x1808), {0xEC}, kRet}),
                                      0x11223344556677D4, HwAccess::Kind::PortRead, 1, 0},
                             PortCase{"in_ax", Concat({MovRax(kMarker), MovEdx(0x1808), {0x66, 0xED}, kRet}),
                                      0x112233445566C3D4, HwAccess::Kind::PortRead, 2, 0},
                             PortCase{"in_eax", Concat({MovRax(kMarker), MovEdx(0x1808), {0xED}, kRet}), 0xA1B2C3D4,
                                      HwAccess::Kind::PortRead, 4, 0},
                             PortCase{"out_al", Concat({MovRax(kMarker), MovEdx(0x1808), {0xEE}, kRet}), kMarker,
                                      HwAccess::Kind::PortWrite, 1, 0x88},
                             PortCase{"out_ax", Concat({MovRax(kMarker), MovEdx(0x1808), {0x66, 0xEF}, kRet}), kMarker,
                                      HwAccess::Kind::PortWrite, 2, 0x7788},
                             PortCase{"out_eax", Concat({MovRax(kMarker), MovEdx(0x1808), {0xEF}, kRet}), kMarker,
                                      HwAccess::Kind::PortWrite, 4, 0x55667788},
                             // The same with the port as an immediate byte (a loader's in $0x61, %al); DX is
                             // not the port then.
                             PortCase{"in_al_immediate", Concat({MovRax(kMarker), MovEdx(0x1808), {0xE4, 0x61}, kRet}),
                                      0x11223344556677D4, HwAccess::Kind::PortRead, 1, 0, 0x61},
                             PortCase{"in_ax_immediate", Concat({MovRax(kMarker), {0x66, 0xE5, 0x61}, kRet}),
                                      0x112233445566C3D4, HwAccess::Kind::PortRead, 2, 0, 0x61},
                             PortCase{"in_eax_immediate", Concat({MovRax(kMarker), {0xE5, 0x61}, kRet}), 0xA1B2C3D4,
                                      HwAccess::Kind::PortRead, 4, 0, 0x61},
                             PortCase{"out_al_immediate", Concat({MovRax(kMarker), {0xE6, 0x61}, kRet}), kMarker,
                                      HwAccess::Kind::PortWrite, 1, 0x88, 0x61},
                             PortCase{"out_eax_immediate", Concat({MovRax(kMarker), {0xE7, 0x61}, kRet}), kMarker,
                                      HwAccess::Kind::PortWrite, 4, 0x55667788, 0x61}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Interrupt flag ----

struct FlagCase {
  const char* name;
  Bytes code;
  bool enabled_before;
  bool enabled_after;
  // A mask of 0 ignores the result, as for cli and sti alone, which load nothing into rax; the
  // expected value must then be 0 as well.
  std::uint64_t rax_mask;      // bits of the result that are checked
  std::uint64_t expected_rax;  // under the mask
};

void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.name; }

class InterruptFlag : public ::testing::TestWithParam<FlagCase> {};

// The flag lives in the bus, so it is set there before the run and read there afterwards. The
// disabled save case passes only if the pushed flags show the bus's flag.
TEST_P(InterruptFlag, FollowsTheVirtualFlag) {
  const FlagCase& c = GetParam();
  ScriptedBus bus;
  bus.SetInterruptsEnabled(c.enabled_before);
  BusScope scope(&bus);
  EXPECT_EQ(RunCode(c.code) & c.rax_mask, c.expected_rax);
  EXPECT_EQ(bus.InterruptsEnabled(), c.enabled_after);
}

// The interrupt flag is bit 9 of RFLAGS, 0x200.
constexpr std::uint64_t kIf = 1 << 9;
// The flags are pushed before cli, so rax holds the earlier state: the enabled case expects kIf
// although interrupts end up off.
const Bytes kSaveAndDisable = {0x9C, 0x58, 0xFA};  // pushfq; pop rax; cli

INSTANTIATE_TEST_SUITE_P(
    Sequences, InterruptFlag,
    ::testing::Values(
        FlagCase{"cli", {0xFA, 0xC3}, true, false, 0, 0}, FlagCase{"sti", {0xFB, 0xC3}, false, true, 0, 0},
        FlagCase{"save_and_disable_when_enabled", Concat({kSaveAndDisable, kRet}), true, false, kIf, kIf},
        FlagCase{"save_and_disable_when_disabled", Concat({kSaveAndDisable, kRet}), false, false, kIf, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Physical windows ----

// A device register page: under AddressSanitizer it lies in the shadow gap and is
// trapped in place, elsewhere it is reserved at its address.
constexpr std::uint64_t kWindow = 0xFE270000;

struct MemoryCase {
  const char* name;
  Bytes code;  // rcx = window address, rdx = a marker; then the instruction
  std::uint64_t expected_rax;
  HwAccess::Kind kind;
  unsigned width;
  // Compared only for MemoryWrite cases; reads leave it 0.
  std::uint64_t written;
};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }

class WindowAccess : public ::testing::TestWithParam<MemoryCase> {
 protected:
  // The window is placed once and shared by the cases of the suite. Place returns a string that
  // the test expects to be empty, and shows as the reason when it is not.
  static void SetUpTestSuite() {
    windows_ = new sim::PhysicalWindows();
    placement_ = windows_->Place(kWindow, 0x1000);
  }
  static void TearDownTestSuite() { delete windows_; }
  static sim::PhysicalWindows* windows_;
  static std::string placement_;
};
sim::PhysicalWindows* WindowAccess::windows_ = nullptr;
std::string WindowAccess::placement_;

TEST_P(WindowAccess, GoesToTheBus) {
  // Stops before the code touches an address that may not have been set up.
  ASSERT_TRUE(placement_.empty()) << placement_;
  const MemoryCase& c = GetParam();
  ScriptedBus bus;
  // The top bit of the low byte, word, dword and of the whole value is set, so zero and sign
  // extension give different results: 0xAB becomes 0xAB with movzx and 0xFFFFFFFFFFFFFFAB with
  // movsx.
  bus.memory_value = 0xF1E2D3C4B5A697AB;
  BusScope scope(&bus);
  // rax starts as the marker to reveal which bits a load replaces, and to show that stores leave
  // it alone.
  const Bytes code = Concat({MovRax(kMarker), MovRcx(kWindow + 0x380), MovRdx(0x0102030405060708), c.code, kRet});
  EXPECT_EQ(RunCode(code), c.expected_rax);
  ASSERT_EQ(bus.log.size(), 1u);
  EXPECT_EQ(bus.log[0].kind, c.kind);
  EXPECT_EQ(bus.log[0].address, kWindow + 0x380);
  EXPECT_EQ(bus.log[0].width, c.width);
  if (c.kind == HwAccess::Kind::MemoryWrite) {
    EXPECT_EQ(bus.log[0].value, c.written);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Moves, WindowAccess,
    ::testing::Values(
        MemoryCase{"movzx_byte", {0x0F, 0xB6, 0x01}, 0xAB, HwAccess::Kind::MemoryRead, 1, 0},
        MemoryCase{"movzx_word", {0x0F, 0xB7, 0x01}, 0x97AB, HwAccess::Kind::MemoryRead, 2, 0},
        MemoryCase{"mov_dword", {0x8B, 0x01}, 0xB5A697AB, HwAccess::Kind::MemoryRead, 4, 0},
        MemoryCase{"mov_qword", {0x48, 0x8B, 0x01}, 0xF1E2D3C4B5A697AB, HwAccess::Kind::MemoryRead, 8, 0},
        MemoryCase{
            "movsx_byte_to_qword", {0x48, 0x0F, 0xBE, 0x01}, 0xFFFFFFFFFFFFFFAB, HwAccess::Kind::MemoryRead, 1, 0},
        MemoryCase{"mov_byte_keeps_the_rest", {0x8A, 0x01}, 0x11223344556677AB, HwAccess::Kind::MemoryRead, 1, 0},
        MemoryCase{
            "mov_byte_with_displacement", {0x8A, 0x41, 0x00}, 0x11223344556677AB, HwAccess::Kind::MemoryRead, 1, 0},
        MemoryCase{"store_byte", {0x88, 0x11}, kMarker, HwAccess::Kind::MemoryWrite, 1, 0x08},
        MemoryCase{"store_high_byte", {0x88, 0x31}, kMarker, HwAccess::Kind::MemoryWrite, 1, 0x07},
        MemoryCase{"store_word", {0x66, 0x89, 0x11}, kMarker, HwAccess::Kind::MemoryWrite, 2, 0x0708},
        MemoryCase{"store_dword", {0x89, 0x11}, kMarker, HwAccess::Kind::MemoryWrite, 4, 0x05060708},
        MemoryCase{"store_qword", {0x48, 0x89, 0x11}, kMarker, HwAccess::Kind::MemoryWrite, 8, 0x0102030405060708},
        MemoryCase{"store_immediate_dword",
                   {0xC7, 0x01, 0x78, 0x56, 0x34, 0x12},
                   kMarker,
                   HwAccess::Kind::MemoryWrite,
                   4,
                   0x12345678},
        MemoryCase{"store_immediate_qword_sign_extended",
                   {0x48, 0xC7, 0x01, 0x00, 0x00, 0x00, 0x80},
                   kMarker,
                   HwAccess::Kind::MemoryWrite,
                   8,
                   0xFFFFFFFF80000000}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Processor registers and the time-stamp counter ----

// A processor with control registers, MSRs and a counter that reads a scripted value.
class ProcessorBus : public ScriptedBus {
 public:
  std::map<unsigned, std::uint64_t> control;
  std::map<std::uint32_t, std::uint64_t> msrs;
  std::uint64_t counter = 0;
  unsigned counter_reads = 0;

  std::uint64_t ReadControlRegister(unsigned number) override { return control[number]; }
  void WriteControlRegister(unsigned number, std::uint64_t value) override { control[number] = value; }
  std::uint64_t ReadMsr(std::uint32_t index) override { return msrs[index]; }
  void WriteMsr(std::uint32_t index, std::uint64_t value) override { msrs[index] = value; }
  std::uint64_t ReadTimeStampCounter() override {
    ++counter_reads;
    return counter;
  }
};

struct ProcessorCase {
  const char* name;
  Bytes code;
  std::uint64_t expected_rax;
  std::map<unsigned, std::uint64_t> control_after;  // registers checked afterwards
  std::map<std::uint32_t, std::uint64_t> msrs_after;
};

void PrintTo(const ProcessorCase& c, std::ostream* os) { *os << c.name; }

class ProcessorRegister : public ::testing::TestWithParam<ProcessorCase> {};

TEST_P(ProcessorRegister, UsesTheVirtualRegisters) {
  const ProcessorCase& c = GetParam();
  ProcessorBus bus;
  bus.control = {{0, 0x80010033}, {3, 0x7000}, {4, 0x668}, {8, 0x2}};
  bus.msrs = {{0xC0000080, 0xD01}};
  bus.counter = 0x0000001234567890;
  BusScope scope(&bus);
  EXPECT_EQ(RunCode(c.code), c.expected_rax);
  for (const auto& [number, value] : c.control_after) EXPECT_EQ(bus.control[number], value) << "CR" << number;
  for (const auto& [index, value] : c.msrs_after) EXPECT_EQ(bus.msrs[index], value) << "MSR " << index;
}

const Bytes kEdxEaxToRax = {0x48, 0xC1, 0xE2, 0x20, 0x48, 0x09, 0xD0};  // shl rdx, 32; or rax, rdx
Bytes MovEcx(std::uint32_t v) {
  Bytes b = MovEdx(v);
  b[0] = 0xB9;
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Instructions, ProcessorRegister,
    ::testing::Values(
        ProcessorCase{"read_cr0", {0x0F, 0x20, 0xC0, 0xC3}, 0x80010033, {}, {}},
        ProcessorCase{"read_cr3_into_rax", {0x0F, 0x20, 0xD8, 0xC3}, 0x7000, {}, {}},
        // REX.R picks CR8 (the task priority); REX.B a high general register.
        ProcessorCase{"read_cr8", {0x44, 0x0F, 0x20, 0xC0, 0xC3}, 0x2, {}, {}},
        ProcessorCase{"read_cr4_into_r9", {0x41, 0x0F, 0x20, 0xE1, 0x4C, 0x89, 0xC8, 0xC3}, 0x668, {}, {}},
        ProcessorCase{"write_cr4_from_rcx_then_read_it",
                      Concat({MovRcx(0x6F8), {0x0F, 0x22, 0xE1, 0x0F, 0x20, 0xE0}, kRet}),
                      0x6F8,
                      {{4, 0x6F8}},
                      {}},
        ProcessorCase{"write_cr3", Concat({MovRax(0x9000), {0x0F, 0x22, 0xD8}, kRet}), 0x9000, {{3, 0x9000}}, {}},
        ProcessorCase{
            "rdmsr_into_edx_eax", Concat({MovEcx(0xC0000080), {0x0F, 0x32}, kEdxEaxToRax, kRet}), 0xD01, {}, {}},
        ProcessorCase{"wrmsr_from_edx_eax",
                      Concat({MovEcx(0x1B), MovEdx(0x1), {0xB8, 0x00, 0x09, 0xE0, 0xFE, 0x0F, 0x30}, kRet}),
                      0xFEE00900,
                      {},
                      {{0x1B, 0x1FEE00900}}},
        ProcessorCase{"rdtsc_reads_the_virtual_counter",
                      Concat({MovRax(kMarker), {0x0F, 0x31}, kEdxEaxToRax, kRet}),
                      0x1234567890,
                      {},
                      {}},
        ProcessorCase{"rdtscp_also_clears_ecx",
                      Concat({MovRcx(kMarker), {0x0F, 0x01, 0xF9}, kEdxEaxToRax, {0x48, 0x01, 0xC8}, kRet}),
                      0x1234567890,
                      {},
                      {}},
        ProcessorCase{"wbinvd_does_nothing", Concat({MovRax(kMarker), {0x0F, 0x09}, kRet}), kMarker, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Inside an image call the process traps rdtsc; host code reading the clock there
// (through the C library, which reads the counter) still gets real, advancing time.
TEST(TimeStampCounter, HostClockStillAdvancesWhileImagesTrapTheCounter) {
  ProcessorBus bus;
  BusScope scope(&bus);
  std::chrono::steady_clock::time_point first, later;
  RunCode({0x0F, 0x31, 0xC3}, [&] {
    first = later = std::chrono::steady_clock::now();
    while (later == first) later = std::chrono::steady_clock::now();
  });
  EXPECT_EQ(bus.counter_reads, 1u) << "host reads do not reach the virtual counter";
  EXPECT_GT(later, first);
}

// ---- Memory nothing owns ----

// No window, no simulated RAM, no image: the image reads all ones and the bus records
// the access, as the host-linked code does through hw/; a store is recorded and lost.
constexpr std::uint64_t kNobodysAddress = 0xFE1000E8;

TEST(OpenBus, ReadsAllOnesAndIsRecorded) {
  sim::VirtualClock clock;
  sim::SystemBus bus(clock);
  BusScope scope(&bus);
  const Bytes load = Concat({MovRax(kMarker), MovRcx(kNobodysAddress), {0x8B, 0x01}, kRet});  // mov eax, [rcx]
  EXPECT_EQ(RunCode(load), 0xFFFFFFFFu);
  const Bytes store = Concat({MovRcx(kNobodysAddress), MovRdx(0x55), {0x89, 0x11}, MovRax(7), kRet});  // mov [rcx], edx
  EXPECT_EQ(RunCode(store), 7u);
  ASSERT_EQ(bus.Unmapped().size(), 2u);
  EXPECT_EQ(bus.Unmapped()[0].kind, sim::BusAccess::Kind::MemoryRead);
  EXPECT_EQ(bus.Unmapped()[0].address, kNobodysAddress);
  EXPECT_EQ(bus.Unmapped()[0].width, 4u);
  EXPECT_EQ(bus.Unmapped()[1].kind, sim::BusAccess::Kind::MemoryWrite);
  EXPECT_EQ(bus.Unmapped()[1].value, 0x55u);
}

// ---- Refusal ----

TEST(PrivilegedTrapDeathTest, AnInstructionItCannotEmulateEndsTheRunWithItsPlace) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(RunCodeOutsideAnImageCall({0x90, 0xF4, 0xC3}),
               "trap-test\\+0x1001: instruction not emulated");  // nop; hlt
  // CR5 does not exist: the move is refused (the processor reports it as undefined).
  EXPECT_DEATH(RunCodeOutsideAnImageCall({0x0F, 0x20, 0xE8, 0xC3}),
               "trap-test\\+0x1000: (instruction not emulated|invalid instruction)");
}

TEST(PrivilegedTrapDeathTest, MemoryNothingOwnsEndsTheRunWhenTheMachineAsksForIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  sim::VirtualClock clock;
  sim::SystemBus bus(clock);
  bus.SetUnclaimedMemoryEndsRun(true);
  BusScope scope(&bus);
  EXPECT_DEATH(RunCodeOutsideAnImageCall(Concat({MovRcx(kNobodysAddress), {0x8B, 0x01}, kRet})),
               "memory access at 0xfe1000e8 not emulated");
}

}  // namespace
