#include "boot_manager/maintenance_pages/opcodes/page_opcodes.h"

#include "boot_manager/maintenance_pages/forms/form_data.h"

constinit PageOpcodes gPageOpcodes = {};

namespace {

// The help text of generated actions and strings: " ".
constexpr EFI_STRING_ID kBlankString = 0x05;
constexpr UINT8 kStringMinimum = 6;
constexpr UINT8 kStringMaximum = 75;

EFI_IFR_QUESTION_HEADER Question(EFI_STRING_ID Prompt, EFI_STRING_ID Help, EFI_QUESTION_ID QuestionId,
                                 EFI_VARSTORE_ID VarStore, UINT16 Offset, UINT8 Flags) {
  EFI_IFR_QUESTION_HEADER header = {};
  header.Header.Prompt = Prompt;
  header.Header.Help = Help;
  header.QuestionId = QuestionId;
  header.VarStoreId = VarStore;
  header.VarStoreInfo.VarOffset = Offset;
  header.Flags = Flags;
  return header;
}

template <typename Record>
UINT8* Append(Record& record, UINT8 Opcode, UINTN Size = sizeof(Record), bool Scope = false) {
  return AppendOpcode(gPageOpcodes.StartOpcodes, &record, Opcode, Size, 0, Scope);
}

}  // namespace

void ResetPageOpcodes() {
  FreeOpcodeBuffer(gPageOpcodes.StartOpcodes);
  FreeOpcodeBuffer(gPageOpcodes.EndOpcodes);
  gPageOpcodes = PageOpcodes{};
}

EFI_IFR_QUESTION_HEADER StoredQuestionHeader(EFI_STRING_ID Prompt, EFI_STRING_ID Help, EFI_QUESTION_ID QuestionId,
                                             UINT16 Offset, UINT8 Flags) {
  return Question(Prompt, Help, QuestionId, kFormsVarStoreId, Offset, Flags);
}

void AppendAction(EFI_QUESTION_ID QuestionId, EFI_STRING_ID Prompt) {
  EFI_IFR_ACTION action = {};
  action.Question = Question(Prompt, kBlankString, QuestionId, kIfrNoVarStore, 0, EFI_IFR_FLAG_CALLBACK);
  action.QuestionConfig = 0;
  Append(action, EFI_IFR_ACTION_OP);
}

void AppendSubtitle(EFI_STRING_ID Prompt) {
  EFI_IFR_SUBTITLE subtitle = {};
  subtitle.Statement.Prompt = Prompt;
  Append(subtitle, EFI_IFR_SUBTITLE_OP);
}

void AppendGoto(EFI_FORM_ID FormId, EFI_STRING_ID Prompt, EFI_STRING_ID Help, UINT8 QuestionFlags,
                EFI_QUESTION_ID QuestionId) {
  EFI_IFR_REF ref = {};
  ref.Question = Question(Prompt, Help, QuestionId, kIfrNoVarStore, 0, QuestionFlags);
  ref.FormId = FormId;
  Append(ref, EFI_IFR_REF_OP);
}

void AppendCheckbox(EFI_QUESTION_ID QuestionId, UINT16 Offset, EFI_STRING_ID Prompt, EFI_STRING_ID Help,
                    UINT8 CheckboxFlags) {
  EFI_IFR_CHECKBOX checkbox = {};
  checkbox.Question = Question(Prompt, Help, QuestionId, kFormsVarStoreId, Offset, 0);
  checkbox.Flags = CheckboxFlags;
  Append(checkbox, EFI_IFR_CHECKBOX_OP);
}

void AppendString(EFI_QUESTION_ID QuestionId, UINT16 Offset, EFI_STRING_ID Prompt) {
  EFI_IFR_STRING string = {};
  string.Question = Question(Prompt, kBlankString, QuestionId, kFormsVarStoreId, Offset, 0);
  string.MinSize = kStringMinimum;
  string.MaxSize = kStringMaximum;
  Append(string, EFI_IFR_STRING_OP);
}

EFI_IFR_ONE_OF* AppendOneOf(EFI_QUESTION_ID QuestionId, UINT16 Offset, EFI_STRING_ID Prompt, EFI_STRING_ID Help,
                            UINT8 QuestionFlags, UINT8 OneOfFlags, const OpcodeBuffer* Options) {
  OpcodeBuffer* buffer = gPageOpcodes.StartOpcodes;
  if (Options == nullptr || buffer == nullptr) return nullptr;
  EFI_IFR_ONE_OF oneOf = {};
  oneOf.Question = Question(Prompt, Help, QuestionId, kFormsVarStoreId, Offset, QuestionFlags);
  oneOf.Flags = OneOfFlags;
  // Minimum, maximum and step stay zero, each in the width the flags give.
  UINTN size = offsetof(EFI_IFR_ONE_OF, data) + 3 * (UINTN{1} << (OneOfFlags & EFI_IFR_NUMERIC_SIZE));
  UINTN start = buffer->Position;
  if (Append(oneOf, EFI_IFR_ONE_OF_OP, size, true) == nullptr) return nullptr;
  AppendRawOpcodes(buffer, Options);
  AppendEndOpcode(buffer);
  if (buffer->Position != start + size + Options->Position + sizeof(EFI_IFR_END)) {
    buffer->Position = start;  // the buffer could not grow: leave no open scope behind
    return nullptr;
  }
  // The options may have moved the buffer: point into where it is now.
  return reinterpret_cast<EFI_IFR_ONE_OF*>(buffer->Buffer + start);
}
