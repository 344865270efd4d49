// The configuration of the two formsets: BmmData handed to the browser as one block,
// FeData left to the browser, routed configuration accepted for either formset.
#include "boot_manager/maintenance_pages/config_access/config_access.h"
#include "boot_manager/maintenance_pages/forms/form_data.h"
#include "boot_manager/maintenance_pages/session/maintenance_context.h"
#include "support/hii/config_strings.h"
#include "support/hii/hii_services.h"
#include "support/memory/pool.h"
#include "support/print/format.h"
#include "support/strings/strings.h"
#include "uefi/protocols/hii_config_routing.h"

namespace {

CHAR16* EndOf(const CHAR16* Text) { return const_cast<CHAR16*>(Text + WideLengthBounded(Text, kStringLimit)); }

// "<header>&OFFSET=0&WIDTH=<16 digits>" for the whole BmmData block.
CHAR16* BuildWholeBlockRequest(const MaintenanceContext* Context) {
  PoolPtr<CHAR16> header(BuildConfigHeader(&kMaintFormsGuid, kBmmDataName, Context->BmmDriverHandle));
  if (!header) return nullptr;
  UINTN size = (WideLengthBounded(header.Get(), kStringLimit) + 64) * sizeof(CHAR16);
  auto* request = static_cast<CHAR16*>(PoolAllocZeroed(size));
  if (request == nullptr) return nullptr;
  FormatToWideBuffer(request, size, u"%s&OFFSET=0&WIDTH=%016LX", header.Get(), static_cast<UINT64>(sizeof(BmmData)));
  return request;
}

}  // namespace

MaintenanceContext* ContextOfBmmAccess(const EFI_HII_CONFIG_ACCESS_PROTOCOL* This) {
  MaintenanceContext* context = gMaintenanceContext;
  return context != nullptr && This == &context->BmmConfigAccess ? context : nullptr;
}

MaintenanceContext* ContextOfExplorerAccess(const EFI_HII_CONFIG_ACCESS_PROTOCOL* This) {
  MaintenanceContext* context = gMaintenanceContext;
  return context != nullptr && This == &context->FeConfigAccess ? context : nullptr;
}

[[nodiscard]] EFI_STATUS EFIAPI BmmExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL* This, const CHAR16* Request,
                                                 CHAR16** Progress, CHAR16** Results) {
  if (Progress == nullptr || Results == nullptr) return EFI_INVALID_PARAMETER;
  *Results = nullptr;
  MaintenanceContext* context = ContextOfBmmAccess(This);
  if (context == nullptr) return EFI_INVALID_PARAMETER;
  EFI_HII_CONFIG_ROUTING_PROTOCOL* routing = gHii.ConfigRouting;
  if (routing == nullptr) return EFI_NOT_READY;
  *Progress = const_cast<CHAR16*>(Request);
  if (Request != nullptr && !ConfigHeaderMatches(Request, &kMaintFormsGuid, kBmmDataName)) return EFI_NOT_FOUND;

  bool namesOffset = Request != nullptr && WideFind(Request, u"OFFSET") != nullptr;
  PoolPtr<CHAR16> built;
  if (!namesOffset) {
    built.Reset(BuildWholeBlockRequest(context));
    if (!built) return EFI_OUT_OF_RESOURCES;
  }
  const CHAR16* request = namesOffset ? Request : built.Get();
  EFI_STATUS status = routing->BlockToConfig(routing, request, reinterpret_cast<const UINT8*>(&context->BmmData),
                                             sizeof(BmmData), Results, Progress);
  if (Request == nullptr) {
    *Progress = nullptr;
  } else if (!namesOffset) {
    *Progress = EndOf(Request);
  }
  return status;
}

[[nodiscard]] EFI_STATUS EFIAPI ExplorerExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL* This, const CHAR16* Request,
                                                      CHAR16** Progress, CHAR16** Results) {
  if (Progress == nullptr || Results == nullptr) return EFI_INVALID_PARAMETER;
  *Results = nullptr;
  *Progress = const_cast<CHAR16*>(Request);
  return EFI_NOT_FOUND;  // the explorer's data lives only in the browser
}

[[nodiscard]] EFI_STATUS EFIAPI MaintRouteConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL* This,
                                                 const CHAR16* Configuration, CHAR16** Progress) {
  if (Configuration == nullptr || Progress == nullptr) return EFI_INVALID_PARAMETER;
  *Progress = const_cast<CHAR16*>(Configuration);
  if (!ConfigHeaderMatches(Configuration, &kMaintFormsGuid, kBmmDataName) &&
      !ConfigHeaderMatches(Configuration, &kExplorerFormsGuid, kFeDataName)) {
    return EFI_NOT_FOUND;
  }
  *Progress = EndOf(Configuration);
  return EFI_SUCCESS;
}
