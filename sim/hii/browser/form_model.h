// The forms as the browser keeps them after parsing a forms package: formsets with
// their varstores, default stores and forms; forms with their statements in package
// order; questions with their storage, options, defaults and the conditions
// (suppress-if, gray-out-if, disable-if) that enclose them. Expressions stay as the
// opcode bytes they were given in, evaluated when a form is drawn.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "uefi/protocols/hii_config_access.h"

namespace sim {

// One opcode of an expression: the opcode and its bytes (header included).
struct ExpressionOp {
  std::uint8_t op;
  std::vector<std::uint8_t> bytes;
};
using Expression = std::vector<ExpressionOp>;

struct Condition {
  enum class Kind { kSuppress, kGrayOut, kDisable } kind;
  Expression expression;
};

struct OneOfOption {
  EFI_STRING_ID text = 0;
  std::uint8_t flags = 0;
  std::uint8_t type = 0;
  std::uint64_t value = 0;
  std::vector<std::size_t> conditions;  // indexes into FormSet::conditions
};

enum class StatementKind {
  kSubtitle,
  kText,
  kGoto,
  kOneOf,
  kCheckbox,
  kNumeric,
  kString,
  kPassword,
  kAction,
  kOrderedList,
  kResetButton,
  kDate,
  kTime,
  kLabel,
  kImage,
};

struct Statement {
  StatementKind kind = StatementKind::kText;
  std::uint8_t opcode = 0;
  std::size_t package_offset = 0;  // of the opcode in the forms package
  EFI_STRING_ID prompt = 0, help = 0, text_two = 0;
  // Questions.
  bool is_question = false;
  EFI_QUESTION_ID question_id = 0;
  std::uint16_t varstore_id = 0;
  std::uint16_t var_offset = 0;  // offset in a buffer varstore (or name string id)
  std::uint8_t question_flags = 0;
  std::uint8_t flags = 0;  // the opcode's own flags
  unsigned width = 0;      // bytes of the stored value (per element for ordered lists)
  std::uint64_t minimum = 0, maximum = 0, step = 0;
  std::vector<OneOfOption> options;
  std::vector<std::pair<std::uint16_t, std::uint64_t>> defaults;  // default store id, value
  // Goto.
  EFI_FORM_ID ref_form = 0;
  EFI_QUESTION_ID ref_question = 0;
  std::optional<EFI_GUID> ref_formset;
  // String and password lengths in characters; ordered list capacity.
  std::uint8_t min_size = 0, max_size = 0, max_containers = 0;
  std::uint16_t label = 0;                            // kLabel
  std::uint16_t image_id = 0;                         // kImage
  std::vector<std::size_t> conditions;                // enclosing conditions, outermost first
  std::vector<std::vector<std::uint8_t>> extensions;  // GUID opcodes inside the question
};

struct Form {
  EFI_FORM_ID id = 0;
  EFI_STRING_ID title = 0;
  std::vector<Statement> statements;
};

struct Varstore {
  enum class Kind { kBuffer, kEfi, kNameValue } kind = Kind::kBuffer;
  std::uint16_t id = 0;
  EFI_GUID guid{};
  std::string name;  // ASCII as the opcode carries it
  std::uint16_t size = 0;
  std::uint32_t attributes = 0;  // EFI varstores
};

struct DefaultStore {
  std::uint16_t id = 0;
  EFI_STRING_ID name = 0;
};

struct FormSet {
  EFI_GUID guid{};
  EFI_STRING_ID title = 0, help = 0;
  std::vector<EFI_GUID> class_guids;
  std::optional<std::uint16_t> class_id, subclass_id;
  std::uint16_t image_id = 0;
  std::vector<Varstore> varstores;
  std::vector<DefaultStore> default_stores;
  std::vector<Form> forms;
  std::vector<Condition> conditions;

  const Form* FindForm(EFI_FORM_ID id) const;
  const Varstore* FindVarstore(std::uint16_t id) const;
  // The question with this id anywhere in the formset, or null.
  const Statement* FindQuestion(EFI_QUESTION_ID id) const;
};

const char* StatementKindName(StatementKind kind);

}  // namespace sim
