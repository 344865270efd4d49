// The edit rule of the legacy order pages: after every change a page is again a
// permutation of its class's devices, with the disabled ones gathered at its end.
#include "boot_manager/maintenance_pages/legacy_order/legacy_device_menus.h"

#include "boot_manager/maintenance_pages/legacy_order/legacy_classes.h"
#include "support/memory/memory.h"

namespace {

// Moves every disabled position behind the enabled ones, keeping the enabled ones'
// order.
void GatherDisabled(UINT8* New, UINTN Count) {
  for (UINTN c = 0; c < Count; ++c) {
    if (New[c] != kLegacyDisabled) continue;
    for (UINTN k = c + 1; k < Count; ++k) {
      if (New[k] == kLegacyDisabled) continue;
      New[c] = New[k];
      New[k] = kLegacyDisabled;
      break;
    }
  }
}

}  // namespace

void EditLegacyOrder(EFI_QUESTION_ID QuestionId, MaintenanceContext* Context, EFI_IFR_TYPE_VALUE* Value) {
  const LegacyOrderClass& legacyClass = LegacyClassOfQuestion(QuestionId);
  const UINTN count = LegacyPositionCount(legacyClass);
  UINT8* next = LegacyPositions(Context->BmmData, legacyClass);
  const UINT8* old = LegacyPositions(Context->BmmOldData, legacyClass);

  // A browser asks before it stores the new value: BmmData takes it here.
  const UINTN changed = static_cast<UINTN>(QuestionId - legacyClass.FirstQuestion);
  if (changed < kLegacyPositions && Value != nullptr) next[changed] = Value->u8;

  UINTN i = 0;
  while (i < count && next[i] == old[i]) ++i;
  if (i == count) return;
  const UINT8 replaced = old[i];
  const UINT8 chosen = next[i];

  if (chosen == kLegacyDisabled) {
    SetLegacyIndexDisabled(Context->BmmOldData, replaced, true);
    for (UINTN k = i; k + 1 < count; ++k) next[k] = next[k + 1];
    next[count - 1] = kLegacyDisabled;
  } else {
    UINTN from = 0;
    while (from < count && (from == i || old[from] != chosen)) ++from;
    if (from == count) {
      // The chosen device was disabled: it comes back and takes the place of the one
      // shown there, which becomes disabled.
      SetLegacyIndexDisabled(Context->BmmOldData, chosen, false);
      if (replaced != kLegacyDisabled) SetLegacyIndexDisabled(Context->BmmOldData, replaced, true);
    } else if (from < i) {
      for (UINTN k = from; k < i; ++k) next[k] = old[k + 1];
    } else {
      for (UINTN k = from; k > i; --k) next[k] = old[k - 1];
    }
  }
  GatherDisabled(next, count);
  CopyBytes(LegacyPositions(Context->BmmOldData, legacyClass), next, count);
  if (Value != nullptr) Value->u8 = next[i];
}
