// Installing, reinstalling and uninstalling protocol interfaces.
#include <algorithm>

#include "sim/boot_services/impl.h"

namespace sim {

namespace {

// Keeps a handle from being deleted while an operation removes and may put back its
// interfaces.
class HandlePin {
 public:
  // A count rather than a flag, because pins nest: UninstallMultipleProtocolInterfaces holds one
  // while each UninstallProtocolInterface it calls takes and drops another. The count goes down
  // before DeleteIfEmpty, so the last pin to go is the one that lets an empty handle be deleted.
  HandlePin(HandleDatabase& db, HandleRecord* handle) : db_(db), handle_(handle) { ++handle_->pinned; }
  ~HandlePin() {
    --handle_->pinned;
    db_.DeleteIfEmpty(handle_);
  }

 private:
  HandleDatabase& db_;
  HandleRecord* handle_;
};

bool IsDriverOpen(const OpenRecord& open) { return (open.attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0; }

// Compares the whole attribute value instead of testing bits. An open by a child controller, or an
// exclusive one, is therefore not plain and makes ReleaseInterface refuse.
bool IsPlainOpen(const OpenRecord& open) {
  return open.attributes == EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL || open.attributes == EFI_OPEN_PROTOCOL_GET_PROTOCOL ||
         open.attributes == EFI_OPEN_PROTOCOL_TEST_PROTOCOL;
}

// The interface record that still carries `interface` for `protocol` on `handle`.
InterfaceRecord* Refind(const HandleDatabase& db, EFI_HANDLE handle, const EFI_GUID& protocol, void* interface) {
  // Looks everything up again from the handle, since a record pointer kept across a connect or
  // disconnect may no longer be valid. An entry with the same protocol but another interface
  // pointer counts as gone.
  HandleRecord* record = db.Lookup(handle);
  if (record == nullptr) return nullptr;
  InterfaceRecord* entry = db.Find(record, protocol);
  return entry != nullptr && entry->interface == interface ? entry : nullptr;
}

// Asks the drivers that use an interface to stop, and drops the plain opens of it, so
// that it can be removed or replaced. When a user remains, what was stopped is
// reconnected and the interface stays.
EFI_STATUS ReleaseInterface(BootServices::Impl& bs, EFI_HANDLE handle, const EFI_GUID& protocol, void* interface) {
  // Each agent is asked once, so the loop ends even when a driver declines to stop and its open
  // record remains.
  std::vector<EFI_HANDLE> tried;
  for (;;) {
    InterfaceRecord* entry = Refind(bs.db, handle, protocol, interface);
    if (entry == nullptr) return EFI_SUCCESS;
    auto user = std::find_if(entry->opens.begin(), entry->opens.end(), [&](const OpenRecord& open) {
      return IsDriverOpen(open) && std::find(tried.begin(), tried.end(), open.agent) == tried.end();
    });
    if (user == entry->opens.end()) break;
    // Noted before the disconnect, which may remove the open record that `user` points to.
    tried.push_back(user->agent);
    // The status is not looked at: the open records left afterwards decide whether the interface
    // is free.
    bs.DisconnectController(handle, user->agent, nullptr);
  }
  InterfaceRecord* entry = Refind(bs.db, handle, protocol, interface);
  // Success can also mean that the interface vanished while drivers stopped, so callers must use
  // Refind again before touching the entry.
  if (entry == nullptr) return EFI_SUCCESS;
  std::erase_if(entry->opens, IsPlainOpen);
  if (entry->opens.empty()) return EFI_SUCCESS;
  bs.ConnectController(handle, nullptr, nullptr, TRUE);
  return EFI_ACCESS_DENIED;
}

}  // namespace

EFI_STATUS BootServices::Impl::InstallProtocolInterface(EFI_HANDLE* handle, const EFI_GUID* protocol,
                                                        EFI_INTERFACE_TYPE type, void* interface) {
  if (handle == nullptr || protocol == nullptr || type != EFI_NATIVE_INTERFACE) return EFI_INVALID_PARAMETER;
  HandleRecord* record = nullptr;
  if (*handle != nullptr) {
    record = db.Lookup(*handle);
    // A handle carries at most one interface per protocol, so a second install of the same GUID is
    // refused.
    if (record == nullptr || db.Find(record, *protocol) != nullptr) return EFI_INVALID_PARAMETER;
  }
  DatabaseLock lock(events);
  // Reached only after the arguments have passed, so a refused call leaves no empty handle behind.
  if (record == nullptr) record = db.NewHandle();
  InterfaceRecord* entry = db.Add(record, db.Protocol(*protocol), interface);
  *handle = HandleDatabase::ToHandle(record);
  SignalAll(db.MarkFresh(entry));
  return EFI_SUCCESS;
}

EFI_STATUS BootServices::Impl::ReinstallProtocolInterface(EFI_HANDLE handle, const EFI_GUID* protocol,
                                                          void* old_interface, void* new_interface) {
  if (protocol == nullptr) return EFI_INVALID_PARAMETER;
  HandleRecord* record = db.Lookup(handle);
  if (record == nullptr) return EFI_INVALID_PARAMETER;
  if (Refind(db, handle, *protocol, old_interface) == nullptr) return EFI_NOT_FOUND;
  // Keeps `record` valid even if a stopping driver removes the last interface on the handle.
  HandlePin pin(db, record);
  EFI_STATUS status = ReleaseInterface(*this, handle, *protocol, old_interface);
  if (EFI_ERROR(status)) return status;
  InterfaceRecord* entry = Refind(db, handle, *protocol, old_interface);
  if (entry == nullptr) return EFI_NOT_FOUND;
  {
    // The lock covers only the swap and the notifications. Its block closes before
    // ConnectController, so drivers are not started under it.
    DatabaseLock lock(events);
    entry->interface = new_interface;
    auto& list = entry->protocol->interfaces;
    // Moves the entry to the end of its protocol's list, where the newest stands. The erase relies
    // on the entry being in that list.
    list.erase(std::find(list.begin(), list.end(), entry));
    list.push_back(entry);
    SignalAll(db.MarkFresh(entry));
  }
  // Give drivers the chance to manage the controller again through the new interface.
  ConnectController(handle, nullptr, nullptr, TRUE);
  return EFI_SUCCESS;
}

EFI_STATUS BootServices::Impl::UninstallProtocolInterface(EFI_HANDLE handle, const EFI_GUID* protocol,
                                                          void* interface) {
  if (protocol == nullptr) return EFI_INVALID_PARAMETER;
  HandleRecord* record = db.Lookup(handle);
  if (record == nullptr) return EFI_INVALID_PARAMETER;
  if (Refind(db, handle, *protocol, interface) == nullptr) return EFI_NOT_FOUND;
  HandlePin pin(db, record);
  EFI_STATUS status = ReleaseInterface(*this, handle, *protocol, interface);
  if (EFI_ERROR(status)) return status;
  // An interface that disappeared during the release is already what the caller wanted, so this
  // succeeds where ReinstallProtocolInterface returns EFI_NOT_FOUND.
  if (InterfaceRecord* entry = Refind(db, handle, *protocol, interface)) db.Remove(entry);
  return EFI_SUCCESS;
}

EFI_STATUS BootServices::Impl::InstallMultipleProtocolInterfaces(EFI_HANDLE* handle,
                                                                 const ProtocolInterfacePairs& pairs) {
  if (handle == nullptr) return EFI_INVALID_PARAMETER;
  // A device path that is already in the database names a device that already exists.
  for (const auto& [protocol, interface] : pairs) {
    if (!(*protocol == EFI_DEVICE_PATH_PROTOCOL_GUID) || interface == nullptr) continue;
    // LocateDevicePath advances this local pointer past the part it matched. Only an end node left
    // over means the full path exists; when just a parent device matches, further nodes remain and
    // the install goes on.
    auto* remaining = static_cast<EFI_DEVICE_PATH_PROTOCOL*>(interface);
    EFI_HANDLE device = nullptr;
    if (!EFI_ERROR(LocateDevicePath(&EFI_DEVICE_PATH_PROTOCOL_GUID, &remaining, &device)) && device != nullptr &&
        remaining->Type == END_DEVICE_PATH_TYPE)
      return EFI_ALREADY_STARTED;
  }
  // Held over all the installs and any rollback, while InstallProtocolInterface takes its own
  // inside, so DatabaseLock has to nest.
  DatabaseLock lock(events);
  // With a null handle the first install creates one and stores it in *handle, where the later
  // pairs find it. The saved value undoes that on failure.
  EFI_HANDLE original = *handle;
  std::size_t installed = 0;
  EFI_STATUS status = EFI_SUCCESS;
  // `installed` counts successes: if the pair at index 2 fails it stays 2, and the rollback
  // removes index 1, then 0.
  for (; installed < pairs.size(); ++installed) {
    status = InstallProtocolInterface(handle, pairs[installed].first, EFI_NATIVE_INTERFACE, pairs[installed].second);
    if (EFI_ERROR(status)) break;
  }
  if (!EFI_ERROR(status)) return EFI_SUCCESS;
  // All or nothing: take back what this call installed.
  while (installed > 0) {
    --installed;
    UninstallProtocolInterface(*handle, pairs[installed].first, pairs[installed].second);
  }
  *handle = original;
  return status;
}

EFI_STATUS BootServices::Impl::UninstallMultipleProtocolInterfaces(EFI_HANDLE handle,
                                                                   const ProtocolInterfacePairs& pairs) {
  HandleRecord* record = db.Lookup(handle);
  if (record == nullptr) return EFI_INVALID_PARAMETER;
  // Removing the pairs may empty the handle before a later one fails. Without this pin it would be
  // deleted then, and the reinstall below would be refused for an unknown handle.
  HandlePin pin(db, record);
  std::size_t removed = 0;
  for (; removed < pairs.size(); ++removed)
    if (EFI_ERROR(UninstallProtocolInterface(handle, pairs[removed].first, pairs[removed].second))) break;
  if (removed == pairs.size()) return EFI_SUCCESS;
  // All or nothing: put back what this call removed.
  for (std::size_t i = 0; i < removed; ++i) {
    EFI_HANDLE same = handle;
    InstallProtocolInterface(&same, pairs[i].first, EFI_NATIVE_INTERFACE, pairs[i].second);
  }
  // The status of the pair that failed, such as EFI_ACCESS_DENIED, is not passed on.
  return EFI_INVALID_PARAMETER;
}

}  // namespace sim
