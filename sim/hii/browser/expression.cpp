/*
 * Evaluates a form condition on a small stack machine and reduces it to true, false or undefined.
 * EvaluateCondition walks the opcodes in order: operands are decoded from the raw opcode bytes by
 * Field or fetched through the caller's reader, and operators pop theirs and push what they
 * compute. Numbers are unsigned 64-bit, and nonzero counts as true. Nothing is short-circuited: a
 * question without a value makes the whole result undefined, even where the other side of an OR is
 * already true.
 */
#include "sim/hii/browser/expression.h"

#include <vector>

#include "sim/core/hex_text.h"
#include "sim/hii/browser/ifr_opcodes.h"

namespace sim {
namespace {

// Reads a little-endian number of up to 8 bytes at offset `at`: with the bytes 34 12 at offset 2,
// Field(op, 2, 2) is 0x1234. Bytes past the end of the opcode count as zero, so a caller that must
// notice a short opcode has to check the length first, as EQ_ID_VAL_LIST does.
std::uint64_t Field(const std::vector<std::uint8_t>& op, std::size_t at, unsigned size) {
  std::uint64_t value = 0;
  for (unsigned i = 0; i < size && at + i < op.size(); ++i) value |= static_cast<std::uint64_t>(op[at + i]) << (8 * i);
  return value;
}

struct Value {
  bool is_bool;
  std::uint64_t number;
};

}  // namespace

// `error` must not be null. It is written on failure and left untouched when a result is returned.
std::optional<bool> EvaluateCondition(const Expression& expression, const QuestionValueReader& read,
                                      std::string* error) {
  std::vector<Value> stack;
  auto fail = [&](std::string why) -> std::optional<bool> {
    *error = std::move(why);
    return std::nullopt;
  };
  auto question = [&](std::uint64_t id) { return read(static_cast<EFI_QUESTION_ID>(id)); };
  for (const ExpressionOp& item : expression) {
    const auto& op = item.bytes;
    auto pop = [&](Value* value) {
      if (stack.empty()) return false;
      *value = stack.back();
      stack.pop_back();
      return true;
    };
    Value a{}, b{}, c{};
    switch (item.op) {
      case ifr::kTrue: stack.push_back({true, 1}); break;
      case ifr::kFalse: stack.push_back({true, 0}); break;
      case ifr::kZero: stack.push_back({false, 0}); break;
      case ifr::kOne: stack.push_back({false, 1}); break;
      case ifr::kOnes: stack.push_back({false, ~0ull}); break;
      case ifr::kUint8: stack.push_back({false, Field(op, 2, 1)}); break;
      case ifr::kUint16: stack.push_back({false, Field(op, 2, 2)}); break;
      case ifr::kUint32: stack.push_back({false, Field(op, 2, 4)}); break;
      case ifr::kUint64: stack.push_back({false, Field(op, 2, 8)}); break;
      case ifr::kQuestionRef1: {
        auto value = question(Field(op, 2, 2));
        if (!value) return fail("QUESTION_REF1 names question " + Hex(Field(op, 2, 2)) + ", which has no value");
        stack.push_back({false, *value});
        break;
      }
      case ifr::kEqIdVal: {
        auto value = question(Field(op, 2, 2));
        if (!value) return fail("EQ_ID_VAL names question " + Hex(Field(op, 2, 2)) + ", which has no value");
        stack.push_back({true, *value == Field(op, 4, 2)});
        break;
      }
      case ifr::kEqIdId: {
        auto first = question(Field(op, 2, 2));
        auto second = question(Field(op, 4, 2));
        if (!first || !second) return fail("EQ_ID_ID names a question without a value");
        stack.push_back({true, *first == *second});
        break;
      }
      case ifr::kEqIdValList: {
        auto value = question(Field(op, 2, 2));
        if (!value) return fail("EQ_ID_VAL_LIST names question " + Hex(Field(op, 2, 2)) + ", which has no value");
        const std::uint64_t count = Field(op, 4, 2);
        // Checked before the loop because Field would read absent entries as 0, and a question
        // whose value is 0 would then match them. Three values need 6 + 2 * 3 = 12 bytes.
        if (6 + 2 * count > op.size()) return fail("EQ_ID_VAL_LIST lists more values than its length holds");
        bool found = false;
        for (std::uint64_t i = 0; i < count; ++i) found = found || *value == Field(op, 6 + 2 * i, 2);
        stack.push_back({true, found});
        break;
      }
      case ifr::kNot:
      case ifr::kBitwiseNot:
      case ifr::kToBoolean:
      case ifr::kToUint:
      case ifr::kDup:
        if (!pop(&a)) return fail(std::string(ifr::OpName(item.op)) + " finds no operand");
        if (item.op == ifr::kNot) stack.push_back({true, a.number == 0});
        if (item.op == ifr::kBitwiseNot) stack.push_back({false, ~a.number});
        if (item.op == ifr::kToBoolean) stack.push_back({true, a.number != 0});
        if (item.op == ifr::kToUint) stack.push_back({false, a.number});
        // The operand was popped above, so two copies go back.
        if (item.op == ifr::kDup) stack.insert(stack.end(), {a, a});
        break;
      // clang-format off
      case ifr::kAnd: case ifr::kOr: case ifr::kEqual: case ifr::kNotEqual: case ifr::kGreaterThan:
      case ifr::kGreaterEqual: case ifr::kLessThan: case ifr::kLessEqual: case ifr::kBitwiseAnd:
      case ifr::kBitwiseOr: case ifr::kShiftLeft: case ifr::kShiftRight: case ifr::kAdd: case ifr::kSubtract:
      case ifr::kMultiply: case ifr::kDivide: case ifr::kModulo: {
        // clang-format on
        // The right operand is on top.
        if (!pop(&b) || !pop(&a)) return fail("an operator finds fewer than two operands");
        // For 7 - 2 the expression pushes 7, then 2, so x is 7 and y is 2. Subtraction wraps and
        // comparisons are unsigned, so the result of 2 - 7 compares greater than 7.
        const std::uint64_t x = a.number, y = b.number;
        switch (item.op) {
          case ifr::kAnd: stack.push_back({true, x != 0 && y != 0}); break;
          case ifr::kOr: stack.push_back({true, x != 0 || y != 0}); break;
          case ifr::kEqual: stack.push_back({true, x == y}); break;
          case ifr::kNotEqual: stack.push_back({true, x != y}); break;
          case ifr::kGreaterThan: stack.push_back({true, x > y}); break;
          case ifr::kGreaterEqual: stack.push_back({true, x >= y}); break;
          case ifr::kLessThan: stack.push_back({true, x < y}); break;
          case ifr::kLessEqual: stack.push_back({true, x <= y}); break;
          case ifr::kBitwiseAnd: stack.push_back({false, x & y}); break;
          case ifr::kBitwiseOr: stack.push_back({false, x | y}); break;
          // C++ leaves shifting a 64-bit number by 64 or more undefined, so such counts give 0: 1
          // shifted left by 63 sets the top bit, by 64 it gives 0.
          case ifr::kShiftLeft: stack.push_back({false, y >= 64 ? 0 : x << y}); break;
          case ifr::kShiftRight: stack.push_back({false, y >= 64 ? 0 : x >> y}); break;
          case ifr::kAdd: stack.push_back({false, x + y}); break;
          case ifr::kSubtract: stack.push_back({false, x - y}); break;
          case ifr::kMultiply: stack.push_back({false, x * y}); break;
          case ifr::kDivide:
          case ifr::kModulo:
            // Integer division by zero is undefined in C++, for % as well as /, so the test comes
            // before both.
            if (y == 0) return fail("division by zero");
            stack.push_back({false, item.op == ifr::kDivide ? x / y : x % y});
            break;
        }
        break;
      }
      case ifr::kConditional:
        // condition, then the value when true, then the value when false (on top).
        if (!pop(&c) || !pop(&b) || !pop(&a)) return fail("CONDITIONAL finds fewer than three operands");
        // With TRUE, 5 and 7 pushed in that order, a is 1, b is 5 and c is 7, and 5 goes back as
        // the result.
        stack.push_back(a.number != 0 ? b : c);
        break;
      // IsExpressionOp accepts more opcodes than this switch handles, kToLower and kMatch for
      // example; those end here.
      default: return fail("expression opcode " + Hex(item.op) + " is not supported by this browser");
    }
  }
  // An empty expression fails here too, with 0 values; two constants without an operator leave 2.
  if (stack.size() != 1) return fail("expression leaves " + std::to_string(stack.size()) + " values instead of one");
  return stack.back().number != 0;
}

}  // namespace sim
