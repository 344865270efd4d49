/*
 * Turns the bytes of one forms package into formsets in a single forward pass. Parser::Run checks
 * the framing of an opcode and hands it to Step, which closes scopes on END, gathers the
 * expression opcodes of a condition and passes the rest to Declare. The stack of frames mirrors
 * the open scopes, and through it a later opcode finds the question or conditions it belongs to.
 * Appending goes to the last formset and its last form, guarded by two flags that tell whether
 * these are still open. The first failure writes the message and drops everything built so far.
 * The lookups at the end serve both the parser's duplicate checks and users of the model.
 */
#include "sim/hii/browser/ifr_parser.h"

#include <algorithm>
#include <cstring>

#include "sim/core/hex_text.h"
#include "sim/hii/browser/ifr_opcodes.h"
#include "uefi/hii/packages.h"

namespace sim {
namespace {

using Bytes = std::span<const std::uint8_t>;

// A little-endian field of an opcode; fields past the opcode's end read as zero (the
// caller has checked the layout's minimum length, optional tails may be absent).
std::uint64_t Field(Bytes op, std::size_t at, unsigned size) {
  // Bytes 34 12 give 0x1234. The size must not exceed 8, as a larger one would shift by 64 bits or
  // more, so callers cap wider types.
  std::uint64_t value = 0;
  for (unsigned i = 0; i < size && at + i < op.size(); ++i) value |= static_cast<std::uint64_t>(op[at + i]) << (8 * i);
  return value;
}

// Copies the bytes because a GUID may start at an unaligned offset. One that does not fit whole
// comes back as all zeros, never partly filled.
EFI_GUID GuidAt(Bytes op, std::size_t at) {
  EFI_GUID guid{};
  if (at + sizeof guid <= op.size()) std::memcpy(&guid, op.data() + at, sizeof guid);
  return guid;
}

// One open scope. The opcode and offset are kept so that a scope left open can be named in the
// error message.
struct Frame {
  enum class Role { kFormSet, kForm, kQuestion, kCondition, kExpression, kOther } role;
  std::uint8_t op;
  std::size_t offset;
  // An index survives the growth of the statement and condition vectors, where a pointer could
  // dangle. Frames of the expression role carry the index of the condition they feed.
  std::size_t index = 0;    // statement index (questions) or condition index
  // Cleared by the first opcode that is not part of an expression; what follows in the scope is
  // guarded by the condition.
  bool collecting = false;  // a condition still reading its expression
};

// Serves one package: Run moves the result out, so each package needs a new Parser. The package
// bytes and the error string must outlive the run.
class Parser {
 public:
  Parser(Bytes package, std::string* error) : package_(package), error_(error) {}

  std::optional<std::vector<FormSet>> Run() {
    // The header can be copied only once its bytes are known to be there.
    if (package_.size() < sizeof(EFI_HII_PACKAGE_HEADER)) return Fail(0, "forms package shorter than its header");
    EFI_HII_PACKAGE_HEADER header;
    std::memcpy(&header, package_.data(), sizeof header);
    const std::size_t length = HiiPackageLength(header);
    if (header.Type != EFI_HII_PACKAGE_FORMS)
      return Fail(0, "package type " + std::to_string(header.Type) + " is not a forms package");
    // The length in the header, not the size of the span, bounds the walk below, so bytes after
    // the declared end are ignored.
    if (length < sizeof header || length > package_.size())
      return Fail(0, "forms package length " + std::to_string(length) + " does not fit its " +
                         std::to_string(package_.size()) + " bytes");
    std::size_t at = sizeof header;
    while (at < length) {
      if (length - at < 2) return Fail(at, "opcode header runs past the package end");
      const std::uint8_t op = package_[at];
      // A second byte of 0x8E means 14 bytes with a scope; 0x0E means 14 bytes without one.
      const std::size_t size = package_[at + 1] & 0x7F;
      const bool scope = (package_[at + 1] & 0x80) != 0;
      // A length of 0 would keep the loop on the same opcode forever, and 1 would not even cover
      // the header.
      if (size < 2)
        return Fail(at, std::string(ifr::OpName(op)) + " (" + Hex(op) + ") has length " + std::to_string(size));
      if (size > length - at)
        return Fail(at, std::string(ifr::OpName(op)) + " (" + Hex(op) + ") of " + std::to_string(size) +
                            " bytes runs past the package end at " + std::to_string(length));
      // Declare and its helpers index fixed positions such as op[12] or op[22] without a check of
      // their own; they rely on this one.
      if (size < ifr::MinimumLength(op))
        return Fail(at, std::string(ifr::OpName(op)) + " is " + std::to_string(size) + " bytes, shorter than its " +
                            std::to_string(ifr::MinimumLength(op)) + "-byte layout");
      if (!Step(Bytes(package_.data() + at, size), at, scope)) return std::nullopt;
      at += size;
    }
    // The innermost open scope is the one reported. Leftover scopes mean that some END is absent,
    // so the nesting cannot be trusted.
    if (!stack_.empty())
      return Fail(stack_.back().offset,
                  std::string("scope of ") + ifr::OpName(stack_.back().op) + " never closes before the package end");
    return std::move(formsets_);
  }

 private:
  // Returns nullopt so that Run can return the call directly; the bool methods call it and then
  // return false themselves.
  std::nullopt_t Fail(std::size_t at, std::string what) {
    *error_ = "forms package offset " + std::to_string(at) + ": " + std::move(what);
    return std::nullopt;
  }

  // With 64 scopes open the next one is refused, and the message points at the opcode that tried
  // to open it.
  bool Push(Frame frame) {
    if (stack_.size() >= kMaxIfrNesting) {
      Fail(frame.offset, "scopes nested deeper than " + std::to_string(kMaxIfrNesting));
      return false;
    }
    stack_.push_back(frame);
    return true;
  }

  // The last formset counts only while its flag is set. The pointer lasts until another formset is
  // appended, so it is fetched anew for each opcode.
  FormSet* CurrentFormSet() { return formsets_.empty() || !in_formset_ ? nullptr : &formsets_.back(); }
  Form* CurrentForm() {
    FormSet* set = CurrentFormSet();
    return set == nullptr || !in_form_ || set->forms.empty() ? nullptr : &set->forms.back();
  }
  // Searches from the innermost scope outwards, passing through conditions and other scopes, and
  // stops at the form. A question frame is pushed only while a form is open, which is why
  // CurrentForm is used unchecked here.
  Statement* CurrentQuestion() {
    for (auto frame = stack_.rbegin(); frame != stack_.rend(); ++frame) {
      if (frame->role == Frame::Role::kQuestion) return &CurrentForm()->statements[frame->index];
      if (frame->role == Frame::Role::kForm || frame->role == Frame::Role::kFormSet) break;
    }
    return nullptr;
  }
  // Lists condition indexes from the outermost inwards. Conditions around a whole form are on the
  // stack too, so the statements of that form inherit them; the form itself records none.
  std::vector<std::size_t> OpenConditions() const {
    std::vector<std::size_t> open;
    for (const auto& frame : stack_)
      if (frame.role == Frame::Role::kCondition) open.push_back(frame.index);
    return open;
  }

  // Handles one opcode whose framing Run has checked. False means that Fail has already written
  // the message.
  bool Step(Bytes op, std::size_t at, bool scope) {
    const std::uint8_t code = op[0];
    if (code == ifr::kEnd) {
      if (stack_.empty()) {
        Fail(at, "END closes no open scope");
        return false;
      }
      Frame frame = stack_.back();
      stack_.pop_back();
      // The END of a scoped operator is stored with the expression, keeping its nesting readable
      // from the flat list: NOT with a scope, TRUE, END is stored as these three. The END of the
      // condition itself is not stored.
      if (frame.role == Frame::Role::kExpression) AppendExpression(frame.index, op);
      if (frame.role == Frame::Role::kForm) in_form_ = false;
      // A form that opened no scope has no frame of its own, so the end of the formset clears its
      // flag as well.
      if (frame.role == Frame::Role::kFormSet) in_formset_ = in_form_ = false;
      return true;
    }
    // Inside a condition's expression (or a scoped operator of one): collect.
    if (!stack_.empty()) {
      Frame& top = stack_.back();
      // Within a scoped operator all opcodes but END are collected, without asking whether they
      // belong to an expression.
      if (top.role == Frame::Role::kExpression) {
        AppendExpression(top.index, op);
        // The nested frame takes over the condition index, so operators at any depth append to the
        // same list.
        return scope ? Push({Frame::Role::kExpression, code, at, top.index}) : true;
      }
      if (top.role == Frame::Role::kCondition && top.collecting) {
        if (ifr::IsExpressionOp(code)) {
          AppendExpression(top.index, op);
          return scope ? Push({Frame::Role::kExpression, code, at, top.index}) : true;
        }
        // For SUPPRESS_IF, EQ_ID_VAL, NUMERIC, the second opcode is collected and the third
        // arrives here, ends the expression and is declared as a statement. Collecting does not
        // resume in this scope.
        top.collecting = false;
      }
    }
    return Declare(op, at, scope);
  }

  // A condition frame exists only if Declare found an open formset, so there is a last formset to
  // append to.
  void AppendExpression(std::size_t condition, Bytes op) {
    formsets_.back().conditions[condition].expression.push_back({op[0], {op.begin(), op.end()}});
  }

  bool NeedForm(Bytes op, std::size_t at) {
    if (CurrentForm() != nullptr) return true;
    Fail(at, std::string(ifr::OpName(op[0])) + " lies outside a form");
    return false;
  }

  // Records what an opcode declares. The role and index chosen in the switch describe the frame
  // pushed at the end; opcodes that keep the default role still get a frame, so that their END has
  // a partner.
  bool Declare(Bytes op, std::size_t at, bool scope) {
    const std::uint8_t code = op[0];
    Frame::Role role = Frame::Role::kOther;
    std::size_t index = 0;
    switch (code) {
      case ifr::kFormSet: {
        if (in_formset_) {
          Fail(at, "FORM_SET inside a formset");
          return false;
        }
        FormSet set;
        set.guid = GuidAt(op, 2);
        set.title = static_cast<EFI_STRING_ID>(Field(op, 18, 2));
        set.help = static_cast<EFI_STRING_ID>(Field(op, 20, 2));
        // The low two bits count the class GUIDs that follow the fixed part, 0 to 3. Two of them
        // need 23 + 32 = 55 bytes, which the minimum length cannot express, hence the extra check.
        const unsigned classes = op[22] & 3;
        if (op.size() < 23 + 16u * classes) {
          Fail(at, "FORM_SET names " + std::to_string(classes) + " class GUIDs but is " + std::to_string(op.size()) +
                       " bytes");
          return false;
        }
        for (unsigned i = 0; i < classes; ++i) set.class_guids.push_back(GuidAt(op, 23 + 16 * i));
        formsets_.push_back(std::move(set));
        in_formset_ = true;
        role = Frame::Role::kFormSet;
        break;
      }
      case ifr::kForm:
      // Both opcodes keep the id at byte 2 and are read alike; the title is 0 when a FORM_MAP ends
      // right after its id.
      case ifr::kFormMap: {
        FormSet* set = CurrentFormSet();
        if (set == nullptr || in_form_) {
          Fail(at, std::string(ifr::OpName(code)) + (set == nullptr ? " outside a formset" : " inside a form"));
          return false;
        }
        Form form;
        form.id = static_cast<EFI_FORM_ID>(Field(op, 2, 2));
        form.title = static_cast<EFI_STRING_ID>(Field(op, 4, 2));
        // FindForm returns the first match, so a second form with the same id could never be
        // reached.
        if (set->FindForm(form.id) != nullptr) {
          Fail(at, "form " + Hex(form.id) + " is defined twice");
          return false;
        }
        set->forms.push_back(std::move(form));
        in_form_ = true;
        role = Frame::Role::kForm;
        break;
      }
      case ifr::kSuppressIf:
      case ifr::kGrayOutIf:
      case ifr::kDisableIf: {
        FormSet* set = CurrentFormSet();
        if (set == nullptr) {
          Fail(at, std::string(ifr::OpName(code)) + " outside a formset");
          return false;
        }
        if (!scope) return true;  // a condition without a scope guards nothing
        auto kind = code == ifr::kSuppressIf  ? Condition::Kind::kSuppress
                    : code == ifr::kGrayOutIf ? Condition::Kind::kGrayOut
                                              : Condition::Kind::kDisable;
        // The condition starts with an empty expression, which Step fills from the opcodes that
        // follow. It returns with its own Push because this frame alone starts out collecting.
        set->conditions.push_back({kind, {}});
        return Push({Frame::Role::kCondition, code, at, set->conditions.size() - 1, true});
      }
      case ifr::kVarstore:
      case ifr::kVarstoreEfi:
      case ifr::kVarstoreNameValue:
        if (!AddVarstore(op, at)) return false;
        break;
      case ifr::kDefaultStore:
        // In the opcode the name comes before the default id, so the id is read from byte 4 and
        // the name from byte 2. Outside a formset the opcode is passed over.
        if (FormSet* set = CurrentFormSet())
          set->default_stores.push_back({static_cast<std::uint16_t>(Field(op, 4, 2)),
                                         static_cast<EFI_STRING_ID>(Field(op, 2, 2))});
        break;
      case ifr::kOneOfOption:
        if (!AddOption(op, at)) return false;
        break;
      case ifr::kDefault:
        // A DEFAULT with a scope takes its value from the opcodes inside, so there is no constant
        // to record. One outside a question is skipped as well.
        if (Statement* question = CurrentQuestion(); question != nullptr && !scope) {
          const unsigned width = ifr::TypeWidth(op[4]);
          // Types without a fixed width yield 0, and the 22-byte type keeps its first 8 bytes.
          question->defaults.emplace_back(static_cast<std::uint16_t>(Field(op, 2, 2)),
                                          Field(op, 5, width > 8 ? 8 : width));
        }
        break;
      case ifr::kGuid:
        if (!AddGuid(op, at)) return false;
        break;
      case ifr::kImage:
        // An image belongs to the innermost thing around it: the enclosing question, else the
        // form, where it becomes a statement of its own, else the formset. Subtitles and texts are
        // not questions, so an image in their scope also becomes a separate statement.
        if (Statement* question = CurrentQuestion()) {
          question->image_id = static_cast<std::uint16_t>(Field(op, 2, 2));
        } else if (Form* form = CurrentForm()) {
          ::sim::Statement image;
          image.kind = StatementKind::kImage;
          image.package_offset = at;
          image.opcode = code;
          image.image_id = static_cast<std::uint16_t>(Field(op, 2, 2));
          image.conditions = OpenConditions();
          form->statements.push_back(std::move(image));
        } else if (FormSet* set = CurrentFormSet()) {
          set->image_id = static_cast<std::uint16_t>(Field(op, 2, 2));
        }
        break;
      default:
        // Opcodes without a statement kind add nothing to the model, but their scope is still
        // tracked below.
        if (auto kind = StatementKindOf(code)) {
          if (!NeedForm(op, at)) return false;
          Form* form = CurrentForm();
          form->statements.push_back(ReadStatement(*kind, op, at));
          index = form->statements.size() - 1;
          role = form->statements.back().is_question ? Frame::Role::kQuestion : Frame::Role::kOther;
        }
        break;
    }
    // A question without a scope gets no frame, so options and defaults after it are not attached
    // to it.
    return scope ? Push({role, code, at, index}) : true;
  }

  static std::optional<StatementKind> StatementKindOf(std::uint8_t code) {
    switch (code) {
      case ifr::kSubtitle: return StatementKind::kSubtitle;
      case ifr::kText: return StatementKind::kText;
      case ifr::kRef: return StatementKind::kGoto;
      case ifr::kOneOf: return StatementKind::kOneOf;
      case ifr::kCheckbox: return StatementKind::kCheckbox;
      case ifr::kNumeric: return StatementKind::kNumeric;
      case ifr::kString: return StatementKind::kString;
      case ifr::kPassword: return StatementKind::kPassword;
      case ifr::kAction: return StatementKind::kAction;
      case ifr::kOrderedList: return StatementKind::kOrderedList;
      case ifr::kResetButton: return StatementKind::kResetButton;
      case ifr::kDate: return StatementKind::kDate;
      case ifr::kTime: return StatementKind::kTime;
      default: return std::nullopt;
    }
  }

  ::sim::Statement ReadStatement(StatementKind kind, Bytes op, std::size_t at) {
    ::sim::Statement s;
    // Prompt and help lie at bytes 2 and 4 in all the statement kinds read here.
    s.kind = kind;
    s.opcode = op[0];
    s.package_offset = at;
    s.prompt = static_cast<EFI_STRING_ID>(Field(op, 2, 2));
    s.help = static_cast<EFI_STRING_ID>(Field(op, 4, 2));
    s.conditions = OpenConditions();
    // These three have no question header; their own fields begin at byte 6. For the others the
    // header runs through byte 12 and their own fields begin at 13.
    const bool question =
        kind != StatementKind::kSubtitle && kind != StatementKind::kText && kind != StatementKind::kResetButton;
    if (question) {
      s.is_question = true;
      s.question_id = static_cast<EFI_QUESTION_ID>(Field(op, 6, 2));
      s.varstore_id = static_cast<std::uint16_t>(Field(op, 8, 2));
      s.var_offset = static_cast<std::uint16_t>(Field(op, 10, 2));
      s.question_flags = op[12];
    }
    switch (kind) {
      case StatementKind::kSubtitle: s.flags = op[6]; break;
      case StatementKind::kText: s.text_two = static_cast<EFI_STRING_ID>(Field(op, 6, 2)); break;
      // The id of the default store to reset to travels as the only entry in the defaults; its
      // value of 0 carries no meaning.
      case StatementKind::kResetButton: s.defaults.emplace_back(static_cast<std::uint16_t>(Field(op, 6, 2)), 0); break;
      case StatementKind::kGoto:
        s.ref_form = static_cast<EFI_FORM_ID>(Field(op, 13, 2));
        s.ref_question = static_cast<EFI_QUESTION_ID>(Field(op, 15, 2));
        // The formset GUID takes bytes 17 to 32, so only a REF of at least 33 bytes has one. In a
        // shorter layout the question id before it may read as 0 too.
        if (op.size() >= 33) s.ref_formset = GuidAt(op, 17);
        break;
      case StatementKind::kOneOf:
      case StatementKind::kNumeric: {
        s.flags = op[13];
        // Size codes 0 to 3 give 1, 2, 4 and 8 bytes. With code 1 the minimum is at byte 14, the
        // maximum at 16 and the step at 18.
        s.width = 1u << (s.flags & ifr::kNumericSizeMask);
        s.minimum = Field(op, 14, s.width);
        s.maximum = op.size() >= 14 + 2 * s.width ? Field(op, 14 + s.width, s.width) : 0;
        s.step = Field(op, 14 + 2 * s.width, s.width);
        // A maximum of 0, declared or absent, becomes the largest unsigned value of the width,
        // such as 255 for one byte. Width 8 is separate because shifting by 64 bits is undefined.
        if (s.maximum == 0 && kind == StatementKind::kNumeric)
          s.maximum = s.width == 8 ? ~0ull : (1ull << (8 * s.width)) - 1;
        break;
      }
      case StatementKind::kCheckbox:
        s.flags = op[13];
        s.width = 1;
        // The flag bits become ordinary entries in the defaults, so a checkbox carries them in the
        // same form as other questions.
        if (s.flags & ifr::kCheckboxDefault) s.defaults.emplace_back(ifr::kDefaultStandard, 1);
        if (s.flags & ifr::kCheckboxDefaultMfg) s.defaults.emplace_back(ifr::kDefaultManufacturing, 1);
        break;
      case StatementKind::kString:
        s.min_size = op[13];
        s.max_size = op[14];
        s.flags = op[15];
        // A character takes two bytes, so a maximum of 20 characters makes a value of 40 bytes.
        s.width = 2u * s.max_size;
        break;
      case StatementKind::kPassword:
        // The opcode has 16-bit sizes but the model keeps them in a byte. Without the cap a size
        // of 256 would turn into 0.
        s.min_size = static_cast<std::uint8_t>(std::min<std::uint64_t>(Field(op, 13, 2), 255));
        s.max_size = static_cast<std::uint8_t>(std::min<std::uint64_t>(Field(op, 15, 2), 255));
        s.width = 2u * s.max_size;
        break;
      // The width of an element is not in this opcode; AddOption takes it from the options.
      case StatementKind::kOrderedList:
        s.max_containers = op[13];
        s.flags = op[14];
        break;
      case StatementKind::kDate:
        s.flags = op[13];
        s.width = 4;
        break;
      case StatementKind::kTime:
        s.flags = op[13];
        s.width = 3;
        break;
      default: break;
    }
    return s;
  }

  bool AddOption(Bytes op, std::size_t at) {
    Statement* question = CurrentQuestion();
    if (question == nullptr) return true;  // an option outside a question has nothing to offer
    OneOfOption option;
    option.text = static_cast<EFI_STRING_ID>(Field(op, 2, 2));
    option.flags = op[4];
    option.type = op[5];
    const unsigned width = ifr::TypeWidth(option.type);
    // The value starts at byte 6, so a four-byte type needs at least 10 bytes. Types without a
    // fixed width are refused, since the value could not be delimited.
    if (width == 0 || op.size() < 6 + width) {
      Fail(at, "ONE_OF_OPTION of type " + std::to_string(option.type) + " is " + std::to_string(op.size()) + " bytes");
      return false;
    }
    option.value = Field(op, 6, width > 8 ? 8 : width);
    // Covers conditions inside the question's scope as well as those around the question.
    option.conditions = OpenConditions();
    // The first option settles the element width; later ones leave it alone.
    if (question->kind == StatementKind::kOrderedList && question->width == 0) question->width = width;
    // An option flagged for both stores adds two entries with the same value.
    if (option.flags & ifr::kOptionDefault) question->defaults.emplace_back(ifr::kDefaultStandard, option.value);
    if (option.flags & ifr::kOptionDefaultMfg)
      question->defaults.emplace_back(ifr::kDefaultManufacturing, option.value);
    question->options.push_back(option);
    return true;
  }

  bool AddVarstore(Bytes op, std::size_t at) {
    FormSet* set = CurrentFormSet();
    if (set == nullptr) {
      Fail(at, std::string(ifr::OpName(op[0])) + " outside a formset");
      return false;
    }
    Varstore store;
    // Zero stands for no name, which is free to use because a name cannot start inside the header.
    std::size_t name_at = 0;
    if (op[0] == ifr::kVarstore) {
      store.kind = Varstore::Kind::kBuffer;
      store.guid = GuidAt(op, 2);
      store.id = static_cast<std::uint16_t>(Field(op, 18, 2));
      store.size = static_cast<std::uint16_t>(Field(op, 20, 2));
      name_at = 22;
    } else if (op[0] == ifr::kVarstoreEfi) {
      store.kind = Varstore::Kind::kEfi;
      store.id = static_cast<std::uint16_t>(Field(op, 2, 2));
      store.guid = GuidAt(op, 4);
      store.attributes = static_cast<std::uint32_t>(Field(op, 20, 4));
      store.size = static_cast<std::uint16_t>(Field(op, 24, 2));
      // The name is optional in this layout; an opcode of 26 bytes or fewer goes without, and a
      // size field that is absent reads as 0.
      name_at = op.size() > 26 ? 26 : 0;
    } else {
      store.kind = Varstore::Kind::kNameValue;
      store.id = static_cast<std::uint16_t>(Field(op, 2, 2));
      store.guid = GuidAt(op, 4);
    }
    if (name_at != 0) {
      // The search stays within the opcode, so an unterminated name cannot run into the next one.
      // The terminator is left out of the stored name.
      auto end = std::find(op.begin() + static_cast<std::ptrdiff_t>(name_at), op.end(), 0);
      if (end == op.end()) {
        Fail(at, std::string(ifr::OpName(op[0])) + " name is not terminated inside the opcode");
        return false;
      }
      store.name.assign(op.begin() + static_cast<std::ptrdiff_t>(name_at), end);
    }
    // FindVarstore returns the first match, so a repeated id would leave questions unable to reach
    // the second store.
    if (store.id == 0 || set->FindVarstore(store.id) != nullptr) {
      Fail(at, "varstore id " + Hex(store.id) + (store.id == 0 ? " is reserved" : " is declared twice"));
      return false;
    }
    set->varstores.push_back(std::move(store));
    return true;
  }

  bool AddGuid(Bytes op, std::size_t at) {
    const EFI_GUID guid = GuidAt(op, 2);
    // Byte 18 tells the extensions apart and needs 19 bytes; the number after it needs 21, which
    // is checked next.
    if (guid == ifr::kLabelExtensionGuid && op.size() >= 19) {
      const std::uint8_t extend = op[18];
      const auto number = static_cast<std::uint16_t>(Field(op, 19, 2));
      if (op.size() < 21) {
        Fail(at, "label extension of " + std::to_string(op.size()) + " bytes has no number");
        return false;
      }
      // A label is stored as a statement among the others, which preserves its position in the
      // form.
      if (extend == ifr::kExtendLabel) {
        if (!NeedForm(op, at)) return false;
        ::sim::Statement label;
        label.kind = StatementKind::kLabel;
        label.opcode = op[0];
        label.package_offset = at;
        label.label = number;
        label.conditions = OpenConditions();
        CurrentForm()->statements.push_back(std::move(label));
      } else if (FormSet* set = CurrentFormSet(); set != nullptr && extend == ifr::kExtendClass) {
        set->class_id = number;
      } else if (set != nullptr && extend == ifr::kExtendSubclass) {
        set->subclass_id = number;
      }
      return true;
    }
    // Other GUID opcodes are kept whole, header included, on the enclosing question; outside a
    // question they are dropped.
    if (Statement* question = CurrentQuestion()) question->extensions.emplace_back(op.begin(), op.end());
    return true;
  }

  Bytes package_;
  std::string* error_;
  std::vector<FormSet> formsets_;
  std::vector<Frame> stack_;
  // Set by Declare when the opcode is read and cleared by Step on END. The vectors keep closed
  // formsets and forms, so only the flags tell whether the last one is open.
  bool in_formset_ = false;
  bool in_form_ = false;
};

}  // namespace

// The error pointer must be valid, as Fail writes through it unchecked; on success the string is
// left untouched.
std::optional<std::vector<FormSet>> ParseFormsPackage(std::span<const std::uint8_t> package, std::string* error) {
  return Parser(package, error).Run();
}

const Form* FormSet::FindForm(EFI_FORM_ID id) const {
  for (const auto& form : forms)
    if (form.id == id) return &form;
  return nullptr;
}

const Varstore* FormSet::FindVarstore(std::uint16_t id) const {
  for (const auto& store : varstores)
    if (store.id == id) return &store;
  return nullptr;
}

// Searches all forms of the formset, and the first match wins, because the parser does not refuse
// repeated question ids.
const Statement* FormSet::FindQuestion(EFI_QUESTION_ID id) const {
  for (const auto& form : forms)
    for (const auto& statement : form.statements)
      if (statement.is_question && statement.question_id == id) return &statement;
  return nullptr;
}

// The switch has no default, so a compiler can warn about a kind without a name; the last return
// covers values outside the enum.
const char* StatementKindName(StatementKind kind) {
  switch (kind) {
    case StatementKind::kSubtitle: return "subtitle";
    case StatementKind::kText: return "text";
    case StatementKind::kGoto: return "goto";
    case StatementKind::kOneOf: return "one-of";
    case StatementKind::kCheckbox: return "checkbox";
    case StatementKind::kNumeric: return "numeric";
    case StatementKind::kString: return "string";
    case StatementKind::kPassword: return "password";
    case StatementKind::kAction: return "action";
    case StatementKind::kOrderedList: return "ordered-list";
    case StatementKind::kResetButton: return "reset-button";
    case StatementKind::kDate: return "date";
    case StatementKind::kTime: return "time";
    case StatementKind::kLabel: return "label";
    case StatementKind::kImage: return "image";
  }
  return "statement";
}

}  // namespace sim
