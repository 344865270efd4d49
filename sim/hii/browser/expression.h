// Evaluates the IFR expressions of suppress-if, gray-out-if and disable-if. An
// expression is in postfix order: operands push values, operators pop theirs. The
// browser handles the simple expressions forms use: constants, question references and
// comparisons (EQ_ID_VAL, EQ_ID_ID, EQ_ID_VAL_LIST, QUESTION_REF1), the logical,
// comparison, bitwise and arithmetic operators and CONDITIONAL. Anything else, a stack
// that runs dry or a question that does not exist makes the result undefined, with the
// reason in `error`.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "sim/hii/browser/form_model.h"

namespace sim {

// The current value of a question (numbers, checkboxes, one-ofs), or nullopt.
using QuestionValueReader = std::function<std::optional<std::uint64_t>(EFI_QUESTION_ID)>;

// True or false, or nullopt when the expression is undefined.
std::optional<bool> EvaluateCondition(const Expression& expression, const QuestionValueReader& read,
                                      std::string* error);

}  // namespace sim
