// The opcodes of the page being built: StartOpcodes (its start label first, then the
// page's questions) and EndOpcodes (only the end label 0xFFFF), which a session
// allocates, and the appenders of questions, actions, gotos and subtitles that write
// into StartOpcodes. Every stored question uses varstore 0x1000 (BmmData or FeData).
#pragma once

#include "boot_manager/maintenance_pages/opcodes/opcode_buffer.h"

// Module-wide; zero at load and outside a session; tests reset it.
struct PageOpcodes {
  OpcodeBuffer* StartOpcodes;
  OpcodeBuffer* EndOpcodes;
  IfrExtendOpcode* StartLabel;  // at the head of StartOpcodes; its number names the page
  IfrExtendOpcode* EndLabel;    // in EndOpcodes, number 0xFFFF
};

extern constinit PageOpcodes gPageOpcodes;

// Frees both buffers and forgets them.
void ResetPageOpcodes();

// The header of a question stored in the formset's varstore (0x1000) at Offset, for the
// builders that write a whole question opcode themselves (numeric, ordered list).
EFI_IFR_QUESTION_HEADER StoredQuestionHeader(EFI_STRING_ID Prompt, EFI_STRING_ID Help, EFI_QUESTION_ID QuestionId,
                                             UINT16 Offset, UINT8 Flags);

// An action with the callback flag and help " " (string 0x05).
void AppendAction(EFI_QUESTION_ID QuestionId, EFI_STRING_ID Prompt);
void AppendSubtitle(EFI_STRING_ID Prompt);
void AppendGoto(EFI_FORM_ID FormId, EFI_STRING_ID Prompt, EFI_STRING_ID Help, UINT8 QuestionFlags,
                EFI_QUESTION_ID QuestionId);
void AppendCheckbox(EFI_QUESTION_ID QuestionId, UINT16 Offset, EFI_STRING_ID Prompt, EFI_STRING_ID Help,
                    UINT8 CheckboxFlags);
// A string question of 6 to 75 characters with help " ".
void AppendString(EFI_QUESTION_ID QuestionId, UINT16 Offset, EFI_STRING_ID Prompt);
// A one-of question whose value width the one-of flags give, followed by the options'
// opcodes and an END. Returns the ONE_OF opcode (valid until the next append), or null
// with nothing appended when Options is null or the buffer cannot grow.
EFI_IFR_ONE_OF* AppendOneOf(EFI_QUESTION_ID QuestionId, UINT16 Offset, EFI_STRING_ID Prompt, EFI_STRING_ID Help,
                            UINT8 QuestionFlags, UINT8 OneOfFlags, const OpcodeBuffer* Options);
