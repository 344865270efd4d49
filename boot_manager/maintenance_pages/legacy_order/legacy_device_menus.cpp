// The legacy device menus from the legacy BIOS's BBS table.
#include "boot_manager/maintenance_pages/legacy_order/legacy_device_menus.h"

#include "boot_manager/core/driver_state.h"
#include "boot_manager/enumeration/legacy/legacy_description.h"
#include "boot_manager/maintenance_pages/legacy_order/legacy_classes.h"
#include "boot_manager/maintenance_pages/menus/menu_entries.h"
#include "support/services.h"
#include "uefi/protocol_access.h"
#include "uefi/protocols/legacy_bios.h"

namespace {

constexpr UINTN kLastIdeIndex = 16;  // indexes 1 to 16 name the IDE devices, two per channel

void ResetLegacyMenus() {
  for (const LegacyOrderClass& legacyClass : kLegacyClasses) {
    FreeMenu(legacyClass.Menu);
    ListInitialize(&legacyClass.Menu->Head);
    legacyClass.Menu->Count = 0;
  }
}

// The HDD information for the description of BBS index Index: the model text of an IDE
// index is read from channel record (Index - 1) / 2, which must be one the legacy BIOS
// handed out; otherwise the description falls back to the generic name.
const HddInfoRecord* HddInfoFor(const HddInfoRecord* HddInfo, UINT16 HddCount, UINTN Index) {
  if (HddInfo == nullptr || Index == 0 || Index > kLastIdeIndex) return HddInfo;
  return (Index - 1) / 2 < HddCount ? HddInfo : nullptr;
}

}  // namespace

EFI_STATUS BuildLegacyDeviceMenus() {
  ResetLegacyMenus();
  EFI_LEGACY_BIOS_PROTOCOL* legacyBios =
      LocateProtocol<EFI_LEGACY_BIOS_PROTOCOL>(gSupportServices.BootServices).Interface;
  if (legacyBios == nullptr) return EFI_SUCCESS;

  UINT16 hddCount = 0;
  HddInfoRecord* hddInfo = nullptr;
  UINT16 bbsCount = 0;
  BbsTableEntry* bbsTable = nullptr;
  EFI_STATUS status = legacyBios->GetBbsInfo(legacyBios, &hddCount, &hddInfo, &bbsCount, &bbsTable);
  if (EFI_ERROR(status)) return status;
  if (bbsTable == nullptr) bbsCount = 0;

  UINTN counts[kLegacyClassCount] = {};
  for (UINT16 index = 0; index < bbsCount; ++index) {
    BbsTableEntry* bbs = &bbsTable[index];
    if (bbs->BootPriority == kBbsEmptyEntry || bbs->BootPriority == kBbsIgnoreEntry) continue;
    MenuEntry* entry = CreateMenuEntry(kLegacyDeviceContextKind);
    CHAR16* description =
        entry != nullptr ? LegacyDeviceDescription(bbs, HddInfoFor(hddInfo, hddCount, index), index) : nullptr;
    if (description == nullptr) {
      if (entry != nullptr) FreeMenuEntry(entry);
      ResetLegacyMenus();
      return EFI_OUT_OF_RESOURCES;
    }
    auto* device = static_cast<LegacyDeviceContext*>(entry->Context);
    device->BbsEntry = bbs;
    device->BbsIndex = index;
    device->BbsCount = bbsCount;
    device->Description = description;
    entry->DisplayString = description;
    const LegacyOrderClass* legacyClass = LegacyClassOfDeviceType(bbs->DeviceType);
    if (legacyClass == nullptr) {
      FreeMenuEntry(entry);
      continue;
    }
    UINTN slot = static_cast<UINTN>(legacyClass - kLegacyClasses);
    entry->OptionNumber = counts[slot]++;
    AppendMenuEntry(legacyClass->Menu, entry);
  }
  for (UINTN i = 0; i < kLegacyClassCount; ++i) kLegacyClasses[i].Menu->Count = counts[i];
  return EFI_SUCCESS;
}
