// Marker protocol installation and the read of the previous grouped order.
#include "boot_manager/enumeration/grouped_order/order_markers.h"

#include "boot_manager/core/driver_state.h"
#include "boot_manager/core/platform_variables.h"
#include "boot_manager/enumeration/grouped_order/order_conversion.h"
#include "boot_manager/load_options/pass_variables.h"
#include "boot_manager/load_options/variable_buffer.h"
#include "support/memory/pool.h"
#include "support/services.h"
#include "uefi/handle_buffer.h"
#include "uefi/protocol_access.h"
#include "uefi/tables.h"

namespace {

bool MarkerPresent(const EFI_GUID& Marker) {
  EFI_BOOT_SERVICES* boot = gSupportServices.BootServices;
  return boot != nullptr && LocateProtocol<void>(boot, Marker).Succeeded();
}

[[nodiscard]] EFI_STATUS InstallMarker(const EFI_GUID& Marker, const EFI_GUID& Other) {
  EFI_BOOT_SERVICES* boot = gSupportServices.BootServices;
  if (boot == nullptr) return EFI_NOT_READY;
  // The markers tell the platform which form BootOrder holds, and the platform presents
  // the order lists by them: what the pass holds of those lists is read again after the
  // switch. Nothing else changes with a marker.
  FlushPassWrites();
  struct ForgetOnReturn {
    ~ForgetOnReturn() { ForgetPassOrderLists(); }
  } forget;
  {  // the list of marked handles goes before the marker is looked for and installed
    const HandleBuffer marked = HandleBuffer::Locate(boot, ByProtocol, &Other);
    // Without the list the other marker may stay installed: the switch has failed.
    if (EFI_ERROR(marked.Status()) && marked.Status() != EFI_NOT_FOUND) return marked.Status();
    EFI_STATUS first = EFI_SUCCESS;
    for (UINTN index = 0; index < marked.Count() && !EFI_ERROR(first); ++index) {
      first = boot->UninstallProtocolInterface(marked[index], &Other, nullptr);
    }
    if (EFI_ERROR(first)) return first;
  }
  if (MarkerPresent(Marker)) return EFI_SUCCESS;
  EFI_HANDLE handle = nullptr;
  return boot->InstallProtocolInterface(&handle, &Marker, EFI_NATIVE_INTERFACE, nullptr);
}

// A variable that exists but could not be read into pool.
bool VariableUnreadable(const CHAR16* Name, const EFI_GUID& Guid) {
  UINTN size = 0;
  EFI_STATUS status =
      gSupportServices.RuntimeServices->GetVariable(const_cast<CHAR16*>(Name), const_cast<EFI_GUID*>(&Guid), nullptr,
                                                    &size, nullptr);
  return status == EFI_BUFFER_TOO_SMALL;
}

}  // namespace

[[nodiscard]] EFI_STATUS InstallVirtualMarker() {
  return InstallMarker(kVirtualOrderMarkerGuid, kPhysicalOrderMarkerGuid);
}
[[nodiscard]] EFI_STATUS InstallPhysicalMarker() {
  return InstallMarker(kPhysicalOrderMarkerGuid, kVirtualOrderMarkerGuid);
}
bool VirtualMarkerPresent() { return MarkerPresent(kVirtualOrderMarkerGuid); }

[[nodiscard]] EFI_STATUS GetPreviousVirtualOrder(UINTN* Count, UINT16** List) {
  *Count = 0;
  *List = nullptr;
  bool switched = VirtualMarkerPresent();
  if (switched) {
    // Read under the virtual marker, BootOrder would not be the stored grouped form.
    EFI_STATUS status = InstallPhysicalMarker();
    if (EFI_ERROR(status)) {
      (void)InstallVirtualMarker();  // the failed switch is what is reported
      return status == EFI_NOT_FOUND ? EFI_DEVICE_ERROR : status;
    }
  }
  UINTN size = 0;
  PoolPtr<UINT16> order{static_cast<UINT16*>(ReadVariableToBuffer(u"BootOrder", &EFI_GLOBAL_VARIABLE, &size))};
  bool unreadable = !order && VariableUnreadable(u"BootOrder", EFI_GLOBAL_VARIABLE);
  if (switched) (void)InstallVirtualMarker();  // best effort, as before: the read has its own result
  if (unreadable) return EFI_OUT_OF_RESOURCES;
  BOOLEAN physical = TRUE;
  if (order && size >= sizeof(UINT16) && !EFI_ERROR(OrderIsPhysical(order.Get(), size / sizeof(UINT16), &physical)) &&
      !physical) {
    *Count = size / sizeof(UINT16);
    *List = order.Release();
    return EFI_SUCCESS;
  }
  PoolPtr<UINT16> previous{
      static_cast<UINT16*>(ReadVariableToBuffer(kVirtualBootOrderName, &kPlatformBootVariableGuid, &size))};
  if (!previous && VariableUnreadable(kVirtualBootOrderName, kPlatformBootVariableGuid)) return EFI_OUT_OF_RESOURCES;
  if (!previous || size < sizeof(UINT16)) return EFI_NOT_FOUND;
  *Count = size / sizeof(UINT16);
  *List = previous.Release();
  return EFI_SUCCESS;
}
