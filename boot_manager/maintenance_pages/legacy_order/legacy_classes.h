// The five legacy device classes of the boot maintenance pages: for each BBS device
// class its order page, its menu, the texts of its positions, its first position
// question and where its 100 positions lie in BmmData.
#pragma once

#include "boot_manager/maintenance_pages/forms/form_data.h"
#include "boot_manager/maintenance_pages/menus/menu_types.h"

struct LegacyOrderClass {
  EFI_FORM_ID Page;
  UINT8 BbsType;
  MenuList* Menu;
  const CHAR16* PromptFormat;  // takes the position
  const CHAR16* HelpFormat;
  EFI_QUESTION_ID FirstQuestion;  // position i is FirstQuestion + i
  UINT16 Offset;                  // position i is stored at Offset + i
};

inline constexpr UINTN kLegacyClassCount = 5;
// Every class offers this many positions.
inline constexpr UINTN kLegacyPositions = kMaxMenuQuestions;
// A position value (and the high byte of a LegacyDevOrder entry) that marks a disabled
// device.
inline constexpr UINT8 kLegacyDisabled = 0xFF;

// The classes in page order: floppy, hard disk, CD-ROM, network, BEV.
extern const LegacyOrderClass kLegacyClasses[kLegacyClassCount];

// The class whose menu takes a BBS device of DeviceType; null for any other type.
const LegacyOrderClass* LegacyClassOfDeviceType(UINT16 DeviceType);
// The class of an order page; any id but the first four pages is the BEV class.
const LegacyOrderClass& LegacyClassOfPage(EFI_FORM_ID Page);
// The class of a position question (0x1606 to 0x17F9): the last class whose first
// position question is not above it.
const LegacyOrderClass& LegacyClassOfQuestion(EFI_QUESTION_ID QuestionId);

// The class's 100 positions in Data.
UINT8* LegacyPositions(BmmData& Data, const LegacyOrderClass& Class);

// The number of positions an edit or commit of the class works on: its menu's count,
// at most the 100 positions a page holds.
UINTN LegacyPositionCount(const LegacyOrderClass& Class);

// The disable map (in BmmOldData): one bit per BBS index.
bool LegacyIndexDisabled(const BmmData& OldData, UINT8 BbsIndex);
void SetLegacyIndexDisabled(BmmData& OldData, UINT8 BbsIndex, bool Disabled);
