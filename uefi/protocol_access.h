// Typed protocol lookups: the record names its GUID (P::kGuid), the lookup returns the
// interface as P* beside the status, so no call site goes through void* or casts.
#pragma once

#include "uefi/status.h"
#include "uefi/tables.h"

// The outcome of a lookup. Interface is null unless Status is a success; a success may
// still carry a null interface (a marker protocol installed without one).
template <typename P>
struct [[nodiscard]] ProtocolLookup {
  EFI_STATUS Status;
  P* Interface;

  bool Succeeded() const { return !EFI_ERROR(Status); }
  // Found and usable: a success with an interface.
  bool Found() const { return Succeeded() && Interface != nullptr; }
};

namespace protocol_access_detail {

template <typename P>
ProtocolLookup<P> Typed(EFI_STATUS Status, void* Interface) {
  if (EFI_ERROR(Status)) return {Status, nullptr};
  return {Status, static_cast<P*>(Interface)};
}

}  // namespace protocol_access_detail

// LocateProtocol for P. Guid defaults to P's own; it is named only for a record that
// serves under more than one GUID, or with P = void for a protocol that has no record.
template <typename P>
ProtocolLookup<P> LocateProtocol(EFI_BOOT_SERVICES* Boot, const EFI_GUID& Guid = P::kGuid) {
  void* interface = nullptr;
  const EFI_STATUS status = Boot->LocateProtocol(&Guid, nullptr, &interface);
  return protocol_access_detail::Typed<P>(status, interface);
}

// HandleProtocol for P on Handle; Guid as for LocateProtocol.
template <typename P>
ProtocolLookup<P> HandleProtocol(EFI_BOOT_SERVICES* Boot, EFI_HANDLE Handle, const EFI_GUID& Guid = P::kGuid) {
  void* interface = nullptr;
  const EFI_STATUS status = Boot->HandleProtocol(Handle, &Guid, &interface);
  return protocol_access_detail::Typed<P>(status, interface);
}
