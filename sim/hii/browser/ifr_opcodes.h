// IFR opcode numbers, flags and the fixed sizes of the opcode layouts the browser reads,
// as the UEFI specification's forms chapter lists them. Every opcode starts with a
// two-byte header: the opcode, then a byte whose low seven bits are the opcode's length
// (header included) and whose top bit opens a scope that an END opcode closes.
#pragma once

#include <cstdint>

#include "uefi/base_types.h"

namespace sim::ifr {

// clang-format off
enum Op : std::uint8_t {
  kForm = 0x01, kSubtitle = 0x02, kText = 0x03, kImage = 0x04, kOneOf = 0x05, kCheckbox = 0x06,
  kNumeric = 0x07, kPassword = 0x08, kOneOfOption = 0x09, kSuppressIf = 0x0A, kLocked = 0x0B,
  kAction = 0x0C, kResetButton = 0x0D, kFormSet = 0x0E, kRef = 0x0F, kNoSubmitIf = 0x10,
  kInconsistentIf = 0x11, kEqIdVal = 0x12, kEqIdId = 0x13, kEqIdValList = 0x14, kAnd = 0x15, kOr = 0x16,
  kNot = 0x17, kRule = 0x18, kGrayOutIf = 0x19, kDate = 0x1A, kTime = 0x1B, kString = 0x1C,
  kRefresh = 0x1D, kDisableIf = 0x1E, kAnimation = 0x1F, kToLower = 0x20, kToUpper = 0x21, kMap = 0x22,
  kOrderedList = 0x23, kVarstore = 0x24, kVarstoreNameValue = 0x25, kVarstoreEfi = 0x26,
  kVarstoreDevice = 0x27, kVersion = 0x28, kEnd = 0x29, kMatch = 0x2A, kGet = 0x2B, kSet = 0x2C,
  kRead = 0x2D, kWrite = 0x2E, kEqual = 0x2F, kNotEqual = 0x30, kGreaterThan = 0x31,
  kGreaterEqual = 0x32, kLessThan = 0x33, kLessEqual = 0x34, kBitwiseAnd = 0x35, kBitwiseOr = 0x36,
  kBitwiseNot = 0x37, kShiftLeft = 0x38, kShiftRight = 0x39, kAdd = 0x3A, kSubtract = 0x3B,
  kMultiply = 0x3C, kDivide = 0x3D, kModulo = 0x3E, kRuleRef = 0x3F, kQuestionRef1 = 0x40,
  kQuestionRef2 = 0x41, kUint8 = 0x42, kUint16 = 0x43, kUint32 = 0x44, kUint64 = 0x45, kTrue = 0x46,
  kFalse = 0x47, kToUint = 0x48, kToString = 0x49, kToBoolean = 0x4A, kMid = 0x4B, kFind = 0x4C,
  kToken = 0x4D, kStringRef1 = 0x4E, kStringRef2 = 0x4F, kConditional = 0x50, kQuestionRef3 = 0x51,
  kZero = 0x52, kOne = 0x53, kOnes = 0x54, kUndefined = 0x55, kLength = 0x56, kDup = 0x57, kThis = 0x58,
  kSpan = 0x59, kValue = 0x5A, kDefault = 0x5B, kDefaultStore = 0x5C, kFormMap = 0x5D, kCatenate = 0x5E,
  kGuid = 0x5F, kSecurity = 0x60, kModalTag = 0x61, kRefreshId = 0x62, kWarningIf = 0x63, kMatch2 = 0x64,
};
// clang-format on

// Question header flags.
inline constexpr std::uint8_t kFlagReadOnly = 0x01;
inline constexpr std::uint8_t kFlagCallback = 0x04;
inline constexpr std::uint8_t kFlagResetRequired = 0x10;
// One-of and numeric flags: size of the value in the low two bits, display in 0x30.
inline constexpr std::uint8_t kNumericSizeMask = 0x03;
inline constexpr std::uint8_t kDisplayMask = 0x30;
inline constexpr std::uint8_t kDisplayUintHex = 0x20;
inline constexpr std::uint8_t kDisplayIntDec = 0x00;
inline constexpr std::uint8_t kDisplayUintDec = 0x10;
// One-of option flags.
inline constexpr std::uint8_t kOptionDefault = 0x10;
inline constexpr std::uint8_t kOptionDefaultMfg = 0x20;
// Checkbox flags.
inline constexpr std::uint8_t kCheckboxDefault = 0x01;
inline constexpr std::uint8_t kCheckboxDefaultMfg = 0x02;

// The GUID opcode extension of the platform's forms tooling: labels, class, subclass.
inline constexpr EFI_GUID kLabelExtensionGuid = {
    0x0f0b1735, 0x87a0, 0x4193, {0xb2, 0x66, 0x53, 0x8c, 0x38, 0xaf, 0x48, 0xce}};
inline constexpr std::uint8_t kExtendLabel = 0;
inline constexpr std::uint8_t kExtendClass = 3;
inline constexpr std::uint8_t kExtendSubclass = 4;

// Standard and manufacturing default stores.
inline constexpr std::uint16_t kDefaultStandard = 0;
inline constexpr std::uint16_t kDefaultManufacturing = 1;

// Bytes of a value of each EFI_IFR_TYPE_* (0 for types without a fixed width).
constexpr unsigned TypeWidth(std::uint8_t type) {
  constexpr unsigned kWidths[] = {1, 2, 4, 8, 1, 3, 4, 2, 0, 0, 2, 0, 22};
  return type < sizeof kWidths / sizeof kWidths[0] ? kWidths[type] : 0;
}

// The smallest length of an opcode's layout that the browser reads fields from; 2 for
// opcodes read by their header alone.
unsigned MinimumLength(std::uint8_t op);
// Whether an opcode is part of an expression (operand or operator).
bool IsExpressionOp(std::uint8_t op);
const char* OpName(std::uint8_t op);

}  // namespace sim::ifr
