// The legacy class table and the disable map's bits.
#include "boot_manager/maintenance_pages/legacy_order/legacy_classes.h"

#include "uefi/legacy_boot_records.h"

constexpr LegacyOrderClass kLegacyClasses[kLegacyClassCount] = {
    {maint_form::LegacyFloppyOrder, kBbsTypeFloppy, &gLegacyFloppyMenu, u"Floppy Drive #%02x",
     u"Select Floppy Drive #%02x", 0x1606, offsetof(BmmData, LegacyFloppyOrder)},
    {maint_form::LegacyHardDiskOrder, kBbsTypeHarddisk, &gLegacyHardDiskMenu, u"HardDisk Drive #%02x",
     u"Select HardDisk Drive #%02x", 0x166A, offsetof(BmmData, LegacyHardDiskOrder)},
    {maint_form::LegacyCdRomOrder, kBbsTypeCdrom, &gLegacyCdRomMenu, u"ATAPI CDROM Drive #%02x",
     u"Select ATAPI CDROM Drive #%02x", 0x16CE, offsetof(BmmData, LegacyCdRomOrder)},
    // The network and BEV positions' help repeats their prompt.
    {maint_form::LegacyNetworkOrder, kBbsTypeEmbeddedNetwork, &gLegacyNetworkMenu, u"NET Drive #%02x",
     u"NET Drive #%02x", 0x1732, offsetof(BmmData, LegacyNetworkOrder)},
    {maint_form::LegacyBevOrder, static_cast<UINT8>(kBbsTypeBev), &gLegacyBevMenu, u"BEV Drive #%02x",
     u"BEV Drive #%02x", 0x1796, offsetof(BmmData, LegacyBevOrder)},
};

const LegacyOrderClass* LegacyClassOfDeviceType(UINT16 DeviceType) {
  for (const LegacyOrderClass& legacyClass : kLegacyClasses)
    if (legacyClass.BbsType == DeviceType) return &legacyClass;
  return nullptr;
}

const LegacyOrderClass& LegacyClassOfPage(EFI_FORM_ID Page) {
  for (UINTN i = 0; i + 1 < kLegacyClassCount; ++i)
    if (kLegacyClasses[i].Page == Page) return kLegacyClasses[i];
  return kLegacyClasses[kLegacyClassCount - 1];
}

const LegacyOrderClass& LegacyClassOfQuestion(EFI_QUESTION_ID QuestionId) {
  UINTN found = 0;
  for (UINTN i = 1; i < kLegacyClassCount; ++i)
    if (QuestionId >= kLegacyClasses[i].FirstQuestion) found = i;
  return kLegacyClasses[found];
}

UINT8* LegacyPositions(BmmData& Data, const LegacyOrderClass& Class) {
  return reinterpret_cast<UINT8*>(&Data) + Class.Offset;
}

UINTN LegacyPositionCount(const LegacyOrderClass& Class) {
  return Class.Menu->Count < kLegacyPositions ? Class.Menu->Count : kLegacyPositions;
}

bool LegacyIndexDisabled(const BmmData& OldData, UINT8 BbsIndex) {
  return (OldData.DisableMap[BbsIndex / 8] & (0x80u >> (BbsIndex % 8))) != 0;
}

void SetLegacyIndexDisabled(BmmData& OldData, UINT8 BbsIndex, bool Disabled) {
  const UINT8 bit = static_cast<UINT8>(0x80u >> (BbsIndex % 8));
  if (Disabled) OldData.DisableMap[BbsIndex / 8] |= bit;
  else OldData.DisableMap[BbsIndex / 8] &= static_cast<UINT8>(~bit);
}
