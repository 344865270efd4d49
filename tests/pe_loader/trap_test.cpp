// Privileged instructions of a loaded image run against the installed bus: port I/O in
// the encodings hw/ emits, cli/sti and the read-and-clear sequence on the virtual
// interrupt flag, and loads and stores to a physical window. An instruction the trap
// does not know ends the run with a message naming the image and offset.
#include <gtest/gtest.h>

#include <map>

#include "hw/host/bus.h"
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
// mov edx, imm32 with the immediate in little-endian order: 0x1808 gives BA 08 18 00 00. The
// explicit casts keep the low byte of each shift, since narrowing inside braces would not compile.
Bytes MovEdx(std::uint32_t v) { return {0xBA, Bytes::value_type(v), Bytes::value_type(v >> 8), Bytes::value_type(v >> 16), Bytes::value_type(v >> 24)}; }
// mov rax, imm64: the REX.W prefix, the opcode, then eight bytes from the lowest up.
Bytes MovRax(std::uint64_t v) {
  Bytes b = {0x48, 0xB8};
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return b;
}
// The register is encoded in the opcode byte, so patching byte 1 after the prefix turns the rax
// form into the rcx form.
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

// Loads the code as the entry point of a fresh image and returns what it leaves in rax. The code
// must end in ret unless the run is meant to die, and must fit the 0x200 bytes before the raw data
// of .data. A failed load is reported as a test failure and gives 0, so no null image is called.
EFI_STATUS RunCode(const Bytes& code) {
  pe_test::SyntheticImage image = pe_test::BuildImage(code);
  sim::PeLoadResult loaded = sim::LoadPeImage(image.bytes, "trap-test");
  EXPECT_TRUE(loaded.image) << loaded.error;
  return loaded.image ? loaded.image->Entry()(nullptr, nullptr) : 0;
}

// ---- Port I/O ----

struct PortCase {
  const char* name;
  Bytes code;
  // The whole register, so bits that the instruction must leave alone are checked too.
  std::uint64_t expected_rax;
  HwAccess::Kind kind;
  unsigned width;
  std::uint32_t written;  // PortWrite value
};

// GoogleTest finds this overload by argument type and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }

class PortInstruction : public ::testing::TestWithParam<PortCase> {};

TEST_P(PortInstruction, ReachesTheBusWithItsWidthAndRegisterRules) {
  ScriptedBus bus;
  bus.ports[0x1808] = 0xA1B2C3D4;
  BusScope scope(&bus);
  const PortCase& c = GetParam();
  EXPECT_EQ(RunCode(c.code), c.expected_rax);
  // An ASSERT, because the lines below index log[0]. Exactly one entry also rules out a wide
  // access split into several narrow ones.
  ASSERT_EQ(bus.log.size(), 1u);
  EXPECT_EQ(bus.log[0].kind, c.kind);
  EXPECT_EQ(bus.log[0].address, 0x1808u);
  EXPECT_EQ(bus.log[0].width, c.width);
  if (c.kind == HwAccess::Kind::PortWrite) {
    EXPECT_EQ(bus.log[0].value, c.written);
  }
}

// All eight bytes differ, so a result or written value shows which part of rax was used.
const std::uint64_t kMarker = 0x1122334455667788;

// The port number does not fit the one-byte immediate forms, so each case takes it from dx. The
// 0x66 prefix selects the 16-bit form of the same opcode. The out cases expect rax unchanged and
// the low 1, 2 or 4 bytes of the marker on the bus.
INSTANTIATE_TEST_SUITE_P(
    Encodings, PortInstruction,
    ::testing::Values(
        // in al, dx keeps the rest of rax; in ax, dx keeps bits 16..63; in eax, dx clears 32..63.
        PortCase{"in_al", Concat({MovRax(kMarker), MovEdx(0x1808), {0xEC}, kRet}), 0x11223344556677D4,
                 HwAccess::Kind::PortRead, 1, 0},
        PortCase{"in_ax", Concat({MovRax(kMarker), MovEdx(0x1808), {0x66, 0xED}, kRet}), 0x112233445566C3D4,
                 HwAccess::Kind::PortRead, 2, 0},
        PortCase{"in_eax", Concat({MovRax(kMarker), MovEdx(0x1808), {0xED}, kRet}), 0xA1B2C3D4,
                 HwAccess::Kind::PortRead, 4, 0},
        PortCase{"out_al", Concat({MovRax(kMarker), MovEdx(0x1808), {0xEE}, kRet}), kMarker,
                 HwAccess::Kind::PortWrite, 1, 0x88},
        PortCase{"out_ax", Concat({MovRax(kMarker), MovEdx(0x1808), {0x66, 0xEF}, kRet}), kMarker,
                 HwAccess::Kind::PortWrite, 2, 0x7788},
        PortCase{"out_eax", Concat({MovRax(kMarker), MovEdx(0x1808), {0xEF}, kRet}), kMarker,
                 HwAccess::Kind::PortWrite, 4, 0x55667788}),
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
    ::testing::Values(FlagCase{"cli", {0xFA, 0xC3}, true, false, 0, 0},
                      FlagCase{"sti", {0xFB, 0xC3}, false, true, 0, 0},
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

// The ModRM byte 0x01 addresses [rcx] with al, ax, eax or rax; 0x11 uses the rdx family. 0x31
// without a REX prefix names dh, the second byte of rdx, hence 0x07. The 64-bit C7 form has only a
// 32-bit immediate, which is sign-extended: 0x80000000 is stored as 0xFFFFFFFF80000000.
INSTANTIATE_TEST_SUITE_P(
    Moves, WindowAccess,
    ::testing::Values(
        MemoryCase{"movzx_byte", {0x0F, 0xB6, 0x01}, 0xAB, HwAccess::Kind::MemoryRead, 1, 0},
        MemoryCase{"movzx_word", {0x0F, 0xB7, 0x01}, 0x97AB, HwAccess::Kind::MemoryRead, 2, 0},
        MemoryCase{"mov_dword", {0x8B, 0x01}, 0xB5A697AB, HwAccess::Kind::MemoryRead, 4, 0},
        MemoryCase{"mov_qword", {0x48, 0x8B, 0x01}, 0xF1E2D3C4B5A697AB, HwAccess::Kind::MemoryRead, 8, 0},
        MemoryCase{"movsx_byte_to_qword", {0x48, 0x0F, 0xBE, 0x01}, 0xFFFFFFFFFFFFFFAB, HwAccess::Kind::MemoryRead, 1, 0},
        MemoryCase{"mov_byte_keeps_the_rest", {0x8A, 0x01}, 0x11223344556677AB, HwAccess::Kind::MemoryRead, 1, 0},
        MemoryCase{"mov_byte_with_displacement", {0x8A, 0x41, 0x00}, 0x11223344556677AB, HwAccess::Kind::MemoryRead, 1, 0},
        MemoryCase{"store_byte", {0x88, 0x11}, kMarker, HwAccess::Kind::MemoryWrite, 1, 0x08},
        MemoryCase{"store_high_byte", {0x88, 0x31}, kMarker, HwAccess::Kind::MemoryWrite, 1, 0x07},
        MemoryCase{"store_word", {0x66, 0x89, 0x11}, kMarker, HwAccess::Kind::MemoryWrite, 2, 0x0708},
        MemoryCase{"store_dword", {0x89, 0x11}, kMarker, HwAccess::Kind::MemoryWrite, 4, 0x05060708},
        MemoryCase{"store_qword", {0x48, 0x89, 0x11}, kMarker, HwAccess::Kind::MemoryWrite, 8, 0x0102030405060708},
        MemoryCase{"store_immediate_dword", {0xC7, 0x01, 0x78, 0x56, 0x34, 0x12}, kMarker, HwAccess::Kind::MemoryWrite,
                   4, 0x12345678},
        MemoryCase{"store_immediate_qword_sign_extended", {0x48, 0xC7, 0x01, 0x00, 0x00, 0x00, 0x80}, kMarker,
                   HwAccess::Kind::MemoryWrite, 8, 0xFFFFFFFF80000000}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Refusal ----

TEST(PrivilegedTrapDeathTest, AnInstructionItCannotEmulateEndsTheRunWithItsPlace) {
  // This style starts the test program anew for the child instead of only forking, which avoids
  // inheriting the state of other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The nop takes RVA 0x1000, so the reported offset 0x1001 must be that of the hlt itself and not
  // of the entry point. The plus sign is escaped because the text is a regular expression.
  EXPECT_DEATH(RunCode({0x90, 0xF4, 0xC3}), "trap-test\\+0x1001: instruction not emulated");  // nop; hlt
}

}  // namespace
