#include "support/platform_config/pcd_access.h"

#include "support/platform_config/platform_config_state.h"
#include "support/services.h"
#include "uefi/protocol_access.h"
#include "uefi/protocols/pcd.h"

namespace {

EFI_PCD_PROTOCOL* Pcd() {
  if (gPlatformConfig.Pcd == nullptr && gSupportServices.BootServices != nullptr) {
    const auto pcd = LocateProtocol<EFI_PCD_PROTOCOL>(gSupportServices.BootServices);
    if (pcd.Succeeded()) gPlatformConfig.Pcd = pcd.Interface;
  }
  return gPlatformConfig.Pcd;
}

}  // namespace

void* PcdGetPointer(const EFI_GUID& TokenSpace, UINTN Token) {
  EFI_PCD_PROTOCOL* pcd = Pcd();
  return pcd != nullptr ? pcd->GetPtr(&TokenSpace, Token) : nullptr;
}

UINTN PcdGetSize(const EFI_GUID& TokenSpace, UINTN Token) {
  EFI_PCD_PROTOCOL* pcd = Pcd();
  return pcd != nullptr ? pcd->GetSize(&TokenSpace, Token) : 0;
}

UINT32 PcdGet32(const EFI_GUID& TokenSpace, UINTN Token) {
  EFI_PCD_PROTOCOL* pcd = Pcd();
  return pcd != nullptr ? pcd->Get32(&TokenSpace, Token) : 0;
}

UINT64 PcdGet64(const EFI_GUID& TokenSpace, UINTN Token) {
  EFI_PCD_PROTOCOL* pcd = Pcd();
  return pcd != nullptr ? pcd->Get64(&TokenSpace, Token) : 0;
}

EFI_STATUS PcdSet32(const EFI_GUID& TokenSpace, UINTN Token, UINT32 Value) {
  EFI_PCD_PROTOCOL* pcd = Pcd();
  return pcd != nullptr ? pcd->Set32(&TokenSpace, Token, Value) : EFI_NOT_FOUND;
}

[[nodiscard]] EFI_STATUS PcdSet64(const EFI_GUID& TokenSpace, UINTN Token, UINT64 Value) {
  EFI_PCD_PROTOCOL* pcd = Pcd();
  return pcd != nullptr ? pcd->Set64(&TokenSpace, Token, Value) : EFI_NOT_FOUND;
}

// The protocol overwrites the token it is given, hence the local copy. With tokens 5 and 9,
// passing 0 gives 5, 5 gives 9, and 9 gives 0, whether the protocol reports the end as an error or
// as 0.
UINTN PcdNextToken(const EFI_GUID& TokenSpace, UINTN Token) {
  EFI_PCD_PROTOCOL* pcd = Pcd();
  if (pcd == nullptr) return 0;
  UINTN next = Token;
  if (EFI_ERROR(pcd->GetNextToken(&TokenSpace, &next))) return 0;
  return next;
}
