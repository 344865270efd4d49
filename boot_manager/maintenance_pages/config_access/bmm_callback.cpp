// BmmCallback: the browser's current BmmData read in, the changing question tracked and
// dispatched or the commit/discard action run, and BmmData handed back to the browser.
#include "boot_manager/core/driver_state.h"
#include "boot_manager/maintenance_pages/config_access/config_access.h"
#include "boot_manager/maintenance_pages/config_access/page_actions.h"
#include "boot_manager/maintenance_pages/forms/form_data.h"
#include "boot_manager/maintenance_pages/legacy_order/legacy_device_menus.h"
#include "boot_manager/maintenance_pages/session/session.h"
#include "support/hii/config_strings.h"
#include "support/hii/hii_services.h"
#include "support/memory/memory.h"
#include "support/memory/pool.h"
#include "support/print/format.h"
#include "support/strings/strings.h"
#include "uefi/protocols/hii_config_routing.h"

namespace {

constexpr EFI_QUESTION_ID kFirstFileQuestion = 0x8000;
constexpr EFI_QUESTION_ID kFirstLegacyPosition = 0x1606;
constexpr EFI_QUESTION_ID kLastLegacyPosition = 0x17F9;

// The browser's current copy of BmmData, taken only when the whole block converts.
void ReadBrowserBmmData(MaintenanceContext* Context) {
  BmmData current;
  if (GetBrowserDataBlock(&kMaintFormsGuid, kBmmDataName, sizeof(current), reinterpret_cast<UINT8*>(&current))) {
    CopyBytes(&Context->BmmData, &current, sizeof(current));
  }
}

// BmmData as "OFFSET=0&WIDTH=...&VALUE=..." given to the browser as the varstore's
// current data, so what a page builder or commit put there shows when the callback returns.
void HandBackBmmData(MaintenanceContext* Context) {
  EFI_HII_CONFIG_ROUTING_PROTOCOL* routing = gHii.ConfigRouting;
  if (routing == nullptr) return;
  UINTN size = (WideLengthBounded(kPlaceholderConfigHeader, kStringLimit) + 64) * sizeof(CHAR16);
  PoolPtr<CHAR16> request(static_cast<CHAR16*>(PoolAllocZeroed(size)));
  if (!request) return;
  FormatToWideBuffer(request.Get(), size, u"%s&OFFSET=0&WIDTH=%016LX", kPlaceholderConfigHeader,
                     static_cast<UINT64>(sizeof(BmmData)));
  CHAR16* config = nullptr;
  CHAR16* progress = nullptr;
  EFI_STATUS status = routing->BlockToConfig(routing, request.Get(), reinterpret_cast<const UINT8*>(&Context->BmmData),
                                             sizeof(BmmData), &config, &progress);
  if (EFI_ERROR(status) || config == nullptr) return;
  PoolPtr<CHAR16> owner(config);
  const CHAR16* body = WideFind(config, u"OFFSET=");
  if (body != nullptr) BrowserData(&kMaintFormsGuid, kBmmDataName, body);
}

}  // namespace

[[nodiscard]] EFI_STATUS EFIAPI BmmCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL* This, EFI_BROWSER_ACTION Action,
                                            EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE* Value,
                                            EFI_BROWSER_ACTION_REQUEST* ActionRequest) {
  if (Action == EFI_BROWSER_ACTION_FORM_OPEN || Action == EFI_BROWSER_ACTION_FORM_CLOSE) {
    TrackBrowserForm(Action, QuestionId);
    return EFI_UNSUPPORTED;
  }
  if (Action != EFI_BROWSER_ACTION_CHANGING && Action != EFI_BROWSER_ACTION_CHANGED) return EFI_UNSUPPORTED;
  if (Value == nullptr || ActionRequest == nullptr) return EFI_INVALID_PARAMETER;
  MaintenanceContext* context = ContextOfBmmAccess(This);
  if (context == nullptr) return EFI_INVALID_PARAMETER;

  // The platform's browser may show these pages without the explorer having started a
  // session; the pages need its menus and opcode buffers. Such a session ends when the
  // browser leaves the main page for good (TrackBrowserForm).
  if (!SessionActive()) {
    (void)StartSession();  // as before: the pages show what a partial session built
    gMaintenanceSession.StartedByBrowser = true;
  }
  ReadBrowserBmmData(context);
  if (Action == EFI_BROWSER_ACTION_CHANGING) {
    NoteQuestionChanging();
    TrackPage(context, QuestionId);
    if (QuestionId >= kFirstLegacyPosition && QuestionId <= kLastLegacyPosition)
      EditLegacyOrder(QuestionId, context, Value);
    if (QuestionId < kFirstFileQuestion) DispatchQuestion(context, QuestionId);
  } else if (QuestionId == maint_question::ResetSystem) {
    gDriverCore.RuntimeServices->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
    return EFI_UNSUPPORTED;
  } else if (QuestionId == maint_question::CommitChanges) {
    EFI_STATUS status = CommitPage(context, context->PreviousPageId);
    if (EFI_ERROR(status)) return status;
    *ActionRequest = EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT;
  } else if (QuestionId == maint_question::DiscardChanges) {
    DiscardPage(context, context->PreviousPageId);
    *ActionRequest = EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT;
  }
  HandBackBmmData(context);
  return EFI_SUCCESS;
}
