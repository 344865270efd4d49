/*
 * Decodes one x86-64 move that has a memory operand into its direction, widths, register or
 * immediate, and length. DecodeMemoryAccess reads in encoding order (prefixes, REX, opcode, ModRM,
 * address bytes, immediate) through one Cursor, whose final position is the instruction's length.
 * The address is stepped over, not computed. Running out of bytes or meeting another form gives
 * nullopt.
 */
#include "sim/pe/memory_access_decoder.h"

namespace sim {
namespace {

struct Cursor {
  const std::uint8_t* code;
  std::size_t available;
  std::size_t at = 0;
  bool Take(std::uint8_t* out) {
    if (at >= available) return false;
    *out = code[at++];
    return true;
  }
  bool Skip(std::size_t n) {
    // The position never passes available, so this subtraction cannot wrap, whereas at + n could.
    if (available - at < n) return false;
    at += n;
    return true;
  }
  bool TakeLe(unsigned n, std::uint64_t* out) {
    if (available - at < n) return false;
    *out = 0;
    for (unsigned i = 0; i < n; ++i) *out |= std::uint64_t{code[at + i]} << (8 * i);
    at += n;
    return true;
  }
};

// Steps over ModRM, SIB and displacement; false for a register operand (no memory).
bool SkipMemoryOperand(Cursor& c, std::uint8_t modrm) {
  const unsigned mod = modrm >> 6, rm = modrm & 7;
  if (mod == 3) return false;
  // An rm of 4 means a SIB byte follows; with mod 0, base 5 in it means a 32-bit displacement and
  // no base register. REX.B does not change this, so r12 as a base needs a SIB too.
  if (rm == 4) {
    std::uint8_t sib;
    if (!c.Take(&sib)) return false;
    if (mod == 0 && (sib & 7) == 5) return c.Skip(4);
  }
  // RIP-relative: a 32-bit displacement without a base register.
  if (mod == 0 && rm == 5) return c.Skip(4);
  if (mod == 1) return c.Skip(1);
  if (mod == 2) return c.Skip(4);
  return true;
}

std::uint64_t SignExtend(std::uint64_t value, unsigned from_bytes) {
  const unsigned shift = 64 - 8 * from_bytes;
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(value << shift) >> shift);
}

}  // namespace

std::optional<MemoryAccess> DecodeMemoryAccess(const std::uint8_t* code, std::size_t available) {
  Cursor c{code, available};
  bool operand16 = false;
  std::uint8_t rex = 0, op = 0;
  for (;;) {
    if (!c.Take(&op)) return std::nullopt;
    if (op == 0x66) operand16 = true;
    else if (op == 0x67) continue;
    else break;
  }
  // REX counts only directly before the opcode, so it is read after the prefix loop.
  if ((op & 0xF0) == 0x40) {
    rex = op;
    if (!c.Take(&op)) return std::nullopt;
  }
  const bool rex_w = rex & 8;
  const unsigned operand_width = rex_w ? 8 : operand16 ? 2 : 4;

  MemoryAccess access{};
  bool two_byte = false;
  if (op == 0x0F) {
    two_byte = true;
    if (!c.Take(&op)) return std::nullopt;
  }
  std::uint8_t modrm;
  if (!c.Take(&modrm)) return std::nullopt;
  const int reg = ((modrm >> 3) & 7) | ((rex & 4) ? 8 : 0);
  auto byte_register = [&](MemoryAccess& a) {
    a.reg = reg;
    // Without REX, byte registers 4 to 7 are ah, ch, dh and bh; subtracting 4 gives the register
    // containing them, so ah becomes 0, rax.
    if (rex == 0 && reg >= 4 && reg <= 7) {
      a.high_byte = true;
      a.reg = reg - 4;
    }
  };

  if (!two_byte && (op == 0x88 || op == 0x8A)) {  // mov r/m8, r8 | mov r8, r/m8
    access.kind = op == 0x88 ? MemoryAccess::Kind::Store : MemoryAccess::Kind::Load;
    access.width = access.reg_width = 1;
    byte_register(access);
  } else if (!two_byte && (op == 0x89 || op == 0x8B)) {  // mov r/m, r | mov r, r/m
    access.kind = op == 0x89 ? MemoryAccess::Kind::Store : MemoryAccess::Kind::Load;
    access.width = access.reg_width = operand_width;
    access.reg = reg;
  } else if (!two_byte && (op == 0xC6 || op == 0xC7)) {  // mov r/m, imm
    if (((modrm >> 3) & 7) != 0) return std::nullopt;
    access.kind = MemoryAccess::Kind::Store;
    access.width = op == 0xC6 ? 1 : operand_width;
  } else if (two_byte && (op == 0xB6 || op == 0xB7 || op == 0xBE || op == 0xBF)) {  // movzx | movsx
    access.kind = MemoryAccess::Kind::Load;
    access.width = (op & 1) ? 2 : 1;
    access.reg_width = operand_width;
    access.reg = reg;
    access.extend = op <= 0xB7 ? MemoryAccess::Extend::Zero : MemoryAccess::Extend::Sign;
  } else {
    return std::nullopt;
  }

  if (!SkipMemoryOperand(c, modrm)) return std::nullopt;
  // The immediate follows the displacement, so the operand must be skipped first. C7 40 04 01 00
  // 00 00 stores a 4-byte 1 and has length 7. An 8-byte store encodes only 4 bytes, sign-extended:
  // 0xFFFFFFFF becomes 0xFFFFFFFFFFFFFFFF.
  if (access.reg < 0) {
    const unsigned immediate_bytes = access.width == 8 ? 4 : access.width;
    if (!c.TakeLe(immediate_bytes, &access.immediate)) return std::nullopt;
    if (access.width == 8) access.immediate = SignExtend(access.immediate, 4);
  }
  access.length = static_cast<unsigned>(c.at);
  return access;
}

}  // namespace sim
