/*
 * Answers three questions about an IFR opcode byte from fixed tables: the least length it must
 * have, whether it belongs in an expression, and what to call it in messages. The functions keep
 * no state and accept any byte value, with a general answer for opcodes they do not list. OpName
 * relies on IsExpressionOp for its general answer.
 */
#include "sim/hii/browser/ifr_opcodes.h"

namespace sim::ifr {

// Lengths include the 2-byte opcode header and cover the fixed part, so UINT64 needs 2 + 8 = 10.
// An opcode not listed gets 2, the header alone, which does not mean that it carries nothing more.
unsigned MinimumLength(std::uint8_t op) {
  switch (op) {
    case kFormSet: return 23;
    case kForm: return 6;
    case kFormMap: return 4;
    case kSubtitle: return 7;
    case kText: return 8;
    case kImage: return 4;
    case kOneOf:
    case kNumeric: return 14;
    case kCheckbox: return 14;
    case kPassword: return 17;
    case kAction: return 13;
    // 13 is the header plus the fields questions share: five of 2 bytes (prompt, help, question
    // id, varstore id, offset) and 1 byte of flags. What follows, such as the target form, needs a
    // length check of its own.
    case kRef: return 13;
    case kResetButton: return 8;
    case kString: return 16;
    case kOrderedList: return 15;
    case kDate:
    case kTime: return 14;
    case kOneOfOption: return 6;
    case kVarstore: return 22;
    case kVarstoreEfi: return 26;
    case kVarstoreNameValue: return 20;
    case kDefaultStore: return 6;
    case kDefault: return 4;
    case kGuid: return 18;
    case kEqIdVal:
    case kEqIdId:
    // 6 reaches the end of the 2-byte field at offset 4. For EQ_ID_VAL_LIST that field is the
    // count, and EvaluateCondition checks the values after it against the real length.
    case kEqIdValList: return 6;
    case kQuestionRef1: return 4;
    case kUint8: return 3;
    case kUint16: return 4;
    case kUint32: return 6;
    case kUint64: return 10;
    default: return 2;
  }
}

bool IsExpressionOp(std::uint8_t op) {
  switch (op) {
    // clang-format off
    case kEqIdVal: case kEqIdId: case kEqIdValList: case kAnd: case kOr: case kNot: case kToLower:
    case kToUpper: case kMap: case kMatch: case kGet: case kRead: case kEqual: case kNotEqual:
    case kGreaterThan: case kGreaterEqual: case kLessThan: case kLessEqual: case kBitwiseAnd:
    case kBitwiseOr: case kBitwiseNot: case kShiftLeft: case kShiftRight: case kAdd: case kSubtract:
    case kMultiply: case kDivide: case kModulo: case kRuleRef: case kQuestionRef1: case kQuestionRef2:
    case kUint8: case kUint16: case kUint32: case kUint64: case kTrue: case kFalse: case kToUint:
    case kToString: case kToBoolean: case kMid: case kFind: case kToken: case kStringRef1:
    case kStringRef2: case kConditional: case kQuestionRef3: case kZero: case kOne: case kOnes:
    case kUndefined: case kLength: case kDup: case kThis: case kSpan: case kCatenate: case kSecurity:
    case kMatch2: case kSet: case kVersion:
      return true;
    default:
      return false;
      // clang-format on
  }
}

const char* OpName(std::uint8_t op) {
  switch (op) {
    case kForm: return "FORM";
    case kSubtitle: return "SUBTITLE";
    case kText: return "TEXT";
    case kImage: return "IMAGE";
    case kOneOf: return "ONE_OF";
    case kCheckbox: return "CHECKBOX";
    case kNumeric: return "NUMERIC";
    case kPassword: return "PASSWORD";
    case kOneOfOption: return "ONE_OF_OPTION";
    case kSuppressIf: return "SUPPRESS_IF";
    case kAction: return "ACTION";
    case kResetButton: return "RESET_BUTTON";
    case kFormSet: return "FORM_SET";
    case kRef: return "REF";
    case kGrayOutIf: return "GRAY_OUT_IF";
    case kDisableIf: return "DISABLE_IF";
    case kString: return "STRING";
    case kOrderedList: return "ORDERED_LIST";
    case kDate: return "DATE";
    case kTime: return "TIME";
    case kVarstore: return "VARSTORE";
    case kVarstoreEfi: return "VARSTORE_EFI";
    case kVarstoreNameValue: return "VARSTORE_NAME_VALUE";
    case kDefaultStore: return "DEFAULTSTORE";
    case kDefault: return "DEFAULT";
    case kGuid: return "GUID";
    case kEnd: return "END";
    case kFormMap: return "FORM_MAP";
    // Expression opcodes have no case above, so a NOT without an operand is reported as
    // "expression finds no operand".
    default: return IsExpressionOp(op) ? "expression" : "opcode";
  }
}

}  // namespace sim::ifr
