#include "boot_manager/entry/maintenance_entry.h"

#include "boot_manager/core/driver_state.h"
#include "boot_manager/maintenance_pages/config_access/config_access.h"
#include "boot_manager/maintenance_pages/explorer/explorer.h"
#include "boot_manager/maintenance_pages/forms/form_packages.h"
#include "boot_manager/maintenance_pages/session/maintenance_context.h"
#include "boot_manager/maintenance_pages/session/session.h"
#include "support/memory/pool.h"
#include "uefi/protocols/form_browser2.h"

namespace {

[[nodiscard]] EFI_STATUS InstallConfigAccess(EFI_HANDLE* Handle, FormsHandleDevicePath* Path,
                                             EFI_HII_CONFIG_ACCESS_PROTOCOL* ConfigAccess) {
  *Handle = nullptr;
  return gDriverCore.BootServices->InstallMultipleProtocolInterfaces(
      Handle, &EFI_DEVICE_PATH_PROTOCOL::kGuid, Path, &EFI_HII_CONFIG_ACCESS_PROTOCOL::kGuid, ConfigAccess, nullptr);
}

}  // namespace

[[nodiscard]] EFI_STATUS EFIAPI InstallMaintenanceForms(EFI_EVENT Event, SignalPointHandler* Handler) {
  UnregisterSignalHandler(gDriverCore.SetupFormsHandler);
  gDriverCore.SetupFormsHandler = nullptr;

  auto* context = static_cast<MaintenanceContext*>(PoolAllocZeroed(sizeof(MaintenanceContext)));
  if (context == nullptr) return EFI_SUCCESS;  // no pages in this boot
  gMaintenanceContext = context;
  context->Signature = kMaintenanceContextSignature;
  context->BmmConfigAccess = {BmmExtractConfig, MaintRouteConfig, BmmCallback};
  EFI_STATUS status = InstallConfigAccess(&context->BmmDriverHandle, &gMaintFormsDevicePath, &context->BmmConfigAccess);
  if (EFI_ERROR(status)) return status;
  context->FeConfigAccess = {ExplorerExtractConfig, MaintRouteConfig, ExplorerCallback};
  status = InstallConfigAccess(&context->FeDriverHandle, &gExplorerFormsDevicePath, &context->FeConfigAccess);
  if (EFI_ERROR(status)) return status;

  // Both lists carry the same picture; the database keeps its own copies.
  PoolPtr<UINT8> images = ExpandSelvaneImages();
  context->BmmHiiHandle = AddMaintFormsPackageList(context->BmmDriverHandle, images.Get());
  context->FeHiiHandle = AddExplorerFormsPackageList(context->FeDriverHandle, images.Get());
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS EFIAPI MaintenanceLoadFile(EFI_LOAD_FILE_PROTOCOL* This, EFI_DEVICE_PATH_PROTOCOL* FilePath,
                                                    BOOLEAN BootPolicy, UINTN* BufferSize, void* Buffer) {
  if (!EFI_ERROR(StartSession())) {
    MaintenanceContext* context = gMaintenanceContext;
    context->ExplorerState = ExplorerBootFromFile;
    // The explorer's own form-open event does nothing while LoadFile shows it: its first
    // list, the file systems, is built here before the form is shown.
    UpdateFileExplorer(context, 0);
    EFI_HII_HANDLE handles[] = {context->FeHiiHandle};
    EFI_GUID formset = kExplorerFormsGuid;
    EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
    EFI_FORM_BROWSER2_PROTOCOL* browser = gMaintenanceSession.FormBrowser;
    gMaintenanceSession.ExplorerViaLoadFile = true;
    browser->SendForm(browser, handles, 1, &formset, 0, nullptr, &request);
    // The reset is left to the platform's boot manager, which reads the shared record.
    if (request == EFI_BROWSER_ACTION_REQUEST_RESET && gDriverCore.SharedState != nullptr) {
      gDriverCore.SharedState->ResetRequested = 1;
    }
    gMaintenanceSession.ExplorerViaLoadFile = false;
  }
  EndSession();
  return EFI_NOT_FOUND;  // the caller never receives an image
}
