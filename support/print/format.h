// The formatted print engine shared by Selvane and UpdateProgress.
//
// Arguments travel as consecutive 64-bit slots, as the x86-64 UEFI calling convention
// passes variable arguments. The C++ front ends below pack each argument into one slot
// (signed integers sign-extended, unsigned integers, characters and enums zero-extended,
// pointers as their address); every directive then reads its slot exactly as the
// directive table says (the low 32 bits without `l`, and so on). A directive that runs
// past the last slot reads 0.
#pragma once

#include <type_traits>

#include "uefi/base_types.h"

// Engine flags.
inline constexpr UINTN kFormatWideOutput = 0x0040;
inline constexpr UINTN kFormatWideFormat = 0x0100;
inline constexpr UINTN kFormatWide = kFormatWideOutput | kFormatWideFormat;  // 0x0140

// Size of the engine's scratch text, in characters.
inline constexpr UINTN kFormatScratchCharacters = 38;

struct FormatArguments {
  const UINT64* Slots;
  UINTN Count;
};

// The engine. Buffer receives 8-bit or 16-bit characters (kFormatWideOutput), Format is
// 8-bit or 16-bit text (kFormatWideFormat). BufferSize counts characters of the output
// width, terminator included. Returns the characters written, terminator not counted.
UINTN FormatCore(void* Buffer, UINTN BufferSize, UINTN Flags, const void* Format, FormatArguments Arguments);

// 16-bit format into 16-bit output; BufferSize in bytes.
UINTN FormatToWideBufferV(CHAR16* Buffer, UINTN BufferSize, const CHAR16* Format, FormatArguments Arguments);
// Output of the width Flags selects; BufferSize in characters of that width.
UINTN FormatToNarrowBufferV(void* Buffer, UINTN BufferSize, UINTN Flags, const void* Format, FormatArguments Arguments);

// Converts one signed 64-bit value to 16-bit text. Flags: 0x01 left-justify (no
// effect), 0x08 comma grouping, 0x20 zero prefix, 0x80 hexadecimal. BufferSize in bytes.
inline constexpr UINTN kValueLeftJustify = 0x01;
inline constexpr UINTN kValueCommaGrouping = 0x08;
inline constexpr UINTN kValueZeroPrefix = 0x20;
inline constexpr UINTN kValueHexadecimal = 0x80;
[[nodiscard]] EFI_STATUS ValueToWideText(CHAR16* Buffer, UINTN BufferSize, UINTN Flags, INT64 Value, UINTN Width);

// Writes Character Count times (nothing for Count <= 0), stopping before End; a
// CharacterSize of 2 writes the low byte then the high byte. Returns the new position.
UINT8* FillCharacters(UINT8* Position, UINT8* End, INTN Count, UINT16 Character, UINTN CharacterSize);

namespace format_detail {
template <typename T>
constexpr UINT64 ToSlot(T value) {
  if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>) {
    return static_cast<UINT64>(reinterpret_cast<std::uintptr_t>(value));
  } else if constexpr (std::is_enum_v<T>) {
    return static_cast<UINT64>(static_cast<std::make_unsigned_t<std::underlying_type_t<T>>>(value));
  } else if constexpr (std::is_signed_v<T>) {
    return static_cast<UINT64>(static_cast<INT64>(value));
  } else {
    static_assert(std::is_integral_v<T>, "format arguments are integers, characters and pointers");
    return static_cast<UINT64>(value);
  }
}
}  // namespace format_detail

template <typename... Args>
UINTN FormatToWideBuffer(CHAR16* Buffer, UINTN BufferSize, const CHAR16* Format, Args... arguments) {
  const UINT64 slots[sizeof...(Args) + 1] = {format_detail::ToSlot(arguments)..., 0};
  return FormatToWideBufferV(Buffer, BufferSize, Format, FormatArguments{slots, sizeof...(Args)});
}

template <typename... Args>
UINTN FormatToNarrowBuffer(void* Buffer, UINTN BufferSize, UINTN Flags, const void* Format, Args... arguments) {
  const UINT64 slots[sizeof...(Args) + 1] = {format_detail::ToSlot(arguments)..., 0};
  return FormatToNarrowBufferV(Buffer, BufferSize, Flags, Format, FormatArguments{slots, sizeof...(Args)});
}
