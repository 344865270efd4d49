// Decodes the x86-64 instruction that touched a trapped physical window, so the
// access can be emulated: the plain moves a compiler emits for volatile loads and
// stores (mov, movzx, movsx, mov of an immediate). Anything else is not decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace sim {

struct MemoryAccess {
  enum class Kind { Load, Store };
  enum class Extend { None, Zero, Sign };
  Kind kind;
  unsigned width;          // bytes moved to or from memory: 1, 2, 4 or 8
  unsigned length;         // bytes of the instruction
  int reg = -1;            // register operand (0 rax .. 15 r15); -1 for an immediate store
  bool high_byte = false;  // ah, ch, dh or bh (reg 4..7 without REX)
  unsigned reg_width = 0;  // width of the register operand (a load's destination)
  Extend extend = Extend::None;
  std::uint64_t immediate = 0;
};

// `code` holds `available` readable bytes starting at the instruction.
std::optional<MemoryAccess> DecodeMemoryAccess(const std::uint8_t* code, std::size_t available);

}  // namespace sim
