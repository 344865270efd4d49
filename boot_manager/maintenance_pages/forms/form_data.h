// The data the boot maintenance pages share: the two formsets' GUIDs, their varstores
// (BmmData, FeData) with every field at its fixed offset, and the form, question and
// label numbers of the forms packages and of the questions built at run time.
#pragma once

#include "uefi/hii/ifr.h"

// Each formset GUID is also the formset's class GUID, its varstore's GUID and the GUID
// of its package list.
inline constexpr EFI_GUID kMaintFormsGuid = {
    0x642237c7, 0x35d4, 0x472d, {0x83, 0x65, 0x12, 0xe0, 0xcc, 0xf2, 0x7a, 0x22}};
inline constexpr EFI_GUID kExplorerFormsGuid = {
    0x1f2d63e1, 0xfebd, 0x4dc7, {0x9c, 0xc5, 0xba, 0x2b, 0x1c, 0xef, 0x9c, 0x5b}};

// Both formsets keep their buffer varstore under this id.
inline constexpr EFI_VARSTORE_ID kFormsVarStoreId = 0x1000;
inline constexpr CHAR16 kBmmDataName[] = u"BmmData";
inline constexpr CHAR16 kFeDataName[] = u"FeData";

// Room for the entries of one page's array questions.
inline constexpr UINTN kMaxMenuQuestions = 100;

#pragma pack(push, 1)
// The MaintForms varstore; travels as one block at offset 0.
struct BmmData {
  UINT16 BootTimeOut;  // seconds
  UINT16 BootNext;     // boot option menu position; the entry count for "NONE"
  UINT8 Unused4[10];
  CHAR16 DriverAddDescription[100];  // a driver option added by handle
  CHAR16 DriverAddOptionalData[100];
  UINT8 Unused414;
  UINT8 DriverAddReconnect;
  UINT8 Unused416[6];
  UINT8 ConsoleCheck[kMaxMenuQuestions];  // console menu entries, then terminals
  UINT8 Unused522[2];
  UINT32 OptionOrder[kMaxMenuQuestions];  // option number + 1 per position; 0 = empty
  UINT8 OptionDelete[kMaxMenuQuestions];  // one mark per boot or driver option
  UINT8 ComBaudRate;
  UINT8 ComDataBits;
  UINT8 ComStopBits;
  UINT8 ComParity;
  UINT8 ComTerminalType;                       // 0 PC-ANSI, 1 VT-100, 2 VT-100+, 3 VT-UTF8
  UINT8 ComFlowControl;                        // 0 none, 1 hardware
  UINT8 LegacyFloppyOrder[kMaxMenuQuestions];  // BBS index per position, 0xFF = disabled
  UINT8 LegacyHardDiskOrder[kMaxMenuQuestions];
  UINT8 LegacyCdRomOrder[kMaxMenuQuestions];
  UINT8 LegacyNetworkOrder[kMaxMenuQuestions];
  UINT8 LegacyBevOrder[kMaxMenuQuestions];
  UINT8 DisableMap[32];  // bit 7 - index % 8 of byte index / 8, per BBS index
  UINT16 ConsoleOutMode;
};

// The ExplorerForms varstore; only the browser's own storage carries it.
struct FeData {
  CHAR16 Description[75];
  CHAR16 OptionalData[127];
  UINT8 Unused404;
  UINT8 Reconnect;
};
#pragma pack(pop)

static_assert(sizeof(BmmData) == 1564);
static_assert(offsetof(BmmData, BootTimeOut) == 0);
static_assert(offsetof(BmmData, BootNext) == 2);
static_assert(offsetof(BmmData, DriverAddDescription) == 14);
static_assert(offsetof(BmmData, DriverAddOptionalData) == 214);
static_assert(offsetof(BmmData, DriverAddReconnect) == 415);
static_assert(offsetof(BmmData, ConsoleCheck) == 422);
static_assert(offsetof(BmmData, OptionOrder) == 524);
static_assert(offsetof(BmmData, OptionDelete) == 924);
static_assert(offsetof(BmmData, ComBaudRate) == 1024);
static_assert(offsetof(BmmData, ComDataBits) == 1025);
static_assert(offsetof(BmmData, ComStopBits) == 1026);
static_assert(offsetof(BmmData, ComParity) == 1027);
static_assert(offsetof(BmmData, ComTerminalType) == 1028);
static_assert(offsetof(BmmData, ComFlowControl) == 1029);
static_assert(offsetof(BmmData, LegacyFloppyOrder) == 1030);
static_assert(offsetof(BmmData, LegacyHardDiskOrder) == 1130);
static_assert(offsetof(BmmData, LegacyCdRomOrder) == 1230);
static_assert(offsetof(BmmData, LegacyNetworkOrder) == 1330);
static_assert(offsetof(BmmData, LegacyBevOrder) == 1430);
static_assert(offsetof(BmmData, DisableMap) == 1530);
static_assert(offsetof(BmmData, ConsoleOutMode) == 1562);

static_assert(sizeof(FeData) == 406);
static_assert(offsetof(FeData, Description) == 0);
static_assert(offsetof(FeData, OptionalData) == 150);
static_assert(offsetof(FeData, Reconnect) == 405);

// A question stored in BmmData has the id 0x1200 + its offset.
inline constexpr EFI_QUESTION_ID kBmmQuestionBase = 0x1200;
constexpr EFI_QUESTION_ID BmmQuestionId(UINTN Offset) {
  return static_cast<EFI_QUESTION_ID>(kBmmQuestionBase + Offset);
}

// Forms of MaintForms; a page's start label carries its form id unless noted.
namespace maint_form {
inline constexpr EFI_FORM_ID Main = 0x1001;
inline constexpr EFI_FORM_ID AddBootOption = 0x1002;  // named by a goto, defined by neither formset
inline constexpr EFI_FORM_ID DeleteBootOption = 0x1003;
inline constexpr EFI_FORM_ID ChangeBootOrder = 0x1004;
inline constexpr EFI_FORM_ID AddDriverOption = 0x1005;
inline constexpr EFI_FORM_ID DeleteDriverOption = 0x1006;
inline constexpr EFI_FORM_ID ChangeDriverOrder = 0x1007;
inline constexpr EFI_FORM_ID ConsoleOptions = 0x1008;
inline constexpr EFI_FORM_ID ConsoleInput = 0x1009;
inline constexpr EFI_FORM_ID ConsoleOutput = 0x100A;
inline constexpr EFI_FORM_ID ConsoleError = 0x100B;
inline constexpr EFI_FORM_ID AddBootOptionFile = 0x100C;
inline constexpr EFI_FORM_ID AddBootOptionDescription = 0x100D;
inline constexpr EFI_FORM_ID AddDriverOptionFile = 0x100E;  // named by a goto, defined by neither formset
inline constexpr EFI_FORM_ID AddDriverOptionHandle = 0x100F;
inline constexpr EFI_FORM_ID DriverOptionDescription = 0x1010;
inline constexpr EFI_FORM_ID BootNext = 0x1011;
inline constexpr EFI_FORM_ID TimeOut = 0x1012;
inline constexpr EFI_FORM_ID BootOptions = 0x1014;
inline constexpr EFI_FORM_ID DriverOptions = 0x1015;
inline constexpr EFI_FORM_ID ComAttributes = 0x1017;
inline constexpr EFI_FORM_ID ComSettings = 0x1018;
inline constexpr EFI_FORM_ID LegacyFloppyOrder = 0x1019;
inline constexpr EFI_FORM_ID LegacyHardDiskOrder = 0x101A;
inline constexpr EFI_FORM_ID LegacyCdRomOrder = 0x101B;
inline constexpr EFI_FORM_ID LegacyNetworkOrder = 0x101C;
inline constexpr EFI_FORM_ID LegacyBevOrder = 0x101D;
inline constexpr EFI_FORM_ID ConsoleMode = 0x1021;
inline constexpr EFI_FORM_ID BootFromFile = 0x1022;  // named by a goto, defined by neither formset
}  // namespace maint_form

// Forms of ExplorerForms; each start label carries its form id.
namespace explorer_form {
inline constexpr EFI_FORM_ID FileExplorer = 0x101E;
inline constexpr EFI_FORM_ID BootOptionDescription = 0x101F;
inline constexpr EFI_FORM_ID DriverOptionDescription = 0x1020;
}  // namespace explorer_form

// Labels that are not a form id.
inline constexpr UINT16 kLegacyOrderGotosLabel = 0x1016;  // on form 0x1014

// Each goto list built at run time (maint_question::TerminalBase, DriverHandleBase) has
// this many question ids, one per entry.
inline constexpr UINTN kGotoListQuestions = 0x1000;

// Question ids of the static forms and of the questions built at run time.
namespace maint_question {
inline constexpr EFI_QUESTION_ID BootFromFile = 0x110D;
inline constexpr EFI_QUESTION_ID ResetSystem = 0x1013;
inline constexpr EFI_QUESTION_ID BackToMainFromBootOptions = 0x1023;
inline constexpr EFI_QUESTION_ID BackToMainFromDriverOptions = 0x1024;
inline constexpr EFI_QUESTION_ID BackToMainFromAddDriver = 0x1025;
inline constexpr EFI_QUESTION_ID BackToMainFromConsoleOptions = 0x1026;
inline constexpr EFI_QUESTION_ID BackToMain = 0x1001;  // on pages built with a back link
inline constexpr EFI_QUESTION_ID CommitChanges = 0x110B;
inline constexpr EFI_QUESTION_ID DiscardChanges = 0x110C;
inline constexpr EFI_QUESTION_ID TerminalBase = 0x5000;      // + terminal index, goto form 0x1018
inline constexpr EFI_QUESTION_ID DriverHandleBase = 0x7000;  // + handle index, goto form 0x1010
inline constexpr EFI_QUESTION_ID BootTimeOut = BmmQuestionId(offsetof(BmmData, BootTimeOut));
inline constexpr EFI_QUESTION_ID BootNext = BmmQuestionId(offsetof(BmmData, BootNext));
inline constexpr EFI_QUESTION_ID DriverAddDescription = BmmQuestionId(offsetof(BmmData, DriverAddDescription));
inline constexpr EFI_QUESTION_ID DriverAddOptionalData = BmmQuestionId(offsetof(BmmData, DriverAddOptionalData));
inline constexpr EFI_QUESTION_ID DriverAddReconnect = BmmQuestionId(offsetof(BmmData, DriverAddReconnect));
inline constexpr EFI_QUESTION_ID ConsoleCheck = BmmQuestionId(offsetof(BmmData, ConsoleCheck));
inline constexpr EFI_QUESTION_ID OptionOrder = BmmQuestionId(offsetof(BmmData, OptionOrder));
inline constexpr EFI_QUESTION_ID OptionDelete = BmmQuestionId(offsetof(BmmData, OptionDelete));
inline constexpr EFI_QUESTION_ID ComBaudRate = BmmQuestionId(offsetof(BmmData, ComBaudRate));
inline constexpr EFI_QUESTION_ID ComDataBits = BmmQuestionId(offsetof(BmmData, ComDataBits));
inline constexpr EFI_QUESTION_ID ComStopBits = BmmQuestionId(offsetof(BmmData, ComStopBits));
inline constexpr EFI_QUESTION_ID ComParity = BmmQuestionId(offsetof(BmmData, ComParity));
inline constexpr EFI_QUESTION_ID ComTerminalType = BmmQuestionId(offsetof(BmmData, ComTerminalType));
inline constexpr EFI_QUESTION_ID ComFlowControl = BmmQuestionId(offsetof(BmmData, ComFlowControl));
inline constexpr EFI_QUESTION_ID LegacyFloppyOrder = BmmQuestionId(offsetof(BmmData, LegacyFloppyOrder));
inline constexpr EFI_QUESTION_ID LegacyHardDiskOrder = BmmQuestionId(offsetof(BmmData, LegacyHardDiskOrder));
inline constexpr EFI_QUESTION_ID LegacyCdRomOrder = BmmQuestionId(offsetof(BmmData, LegacyCdRomOrder));
inline constexpr EFI_QUESTION_ID LegacyNetworkOrder = BmmQuestionId(offsetof(BmmData, LegacyNetworkOrder));
inline constexpr EFI_QUESTION_ID LegacyBevOrder = BmmQuestionId(offsetof(BmmData, LegacyBevOrder));
inline constexpr EFI_QUESTION_ID ConsoleOutMode = BmmQuestionId(offsetof(BmmData, ConsoleOutMode));
}  // namespace maint_question

namespace explorer_question {
inline constexpr EFI_QUESTION_ID CommitBootOption = 0x1000;
inline constexpr EFI_QUESTION_ID DiscardBootOption = 0x1001;
inline constexpr EFI_QUESTION_ID CommitDriverOption = 0x1002;
inline constexpr EFI_QUESTION_ID DiscardDriverOption = 0x1003;
inline constexpr EFI_QUESTION_ID BootDescription = 0x107A;
inline constexpr EFI_QUESTION_ID DriverDescription = 0x107B;
inline constexpr EFI_QUESTION_ID BootOptionalData = 0x107C;
inline constexpr EFI_QUESTION_ID DriverOptionalData = 0x107D;
inline constexpr EFI_QUESTION_ID DriverReconnect = 0x107E;
inline constexpr EFI_QUESTION_ID FormEvents = 0x1117;  // hidden; only its form open and close events
inline constexpr EFI_QUESTION_ID EntryBase = 0x8000;   // + file explorer entry index
}  // namespace explorer_question

static_assert(maint_question::LegacyHardDiskOrder + 2 == 0x166C);
static_assert(maint_question::ConsoleOutMode == 0x181A);
