/*
 * Keeps handles, protocols, interfaces and notify registrations linked to each other. An interface
 * record is owned by its handle, listed by its protocol and, until located, queued in that
 * protocol's registrations, so adding or removing one touches several lists. Handles and
 * registrations are known by the address of their record; dead ones leave the address maps but
 * keep their memory, so a stale pointer finds nothing and is not dereferenced.
 */
#include "sim/boot_services/handle_database.h"

#include <algorithm>

namespace sim {

namespace {

template <typename T>
void Erase(std::vector<T>& items, const T& item) {
  items.erase(std::remove(items.begin(), items.end(), item), items.end());
}

}  // namespace

HandleRecord* HandleDatabase::Lookup(EFI_HANDLE handle) const {
  auto found = by_address_.find(handle);
  return found == by_address_.end() ? nullptr : found->second;
}

HandleRecord* HandleDatabase::NewHandle() {
  auto record = std::make_unique<HandleRecord>();
  record->sequence = next_sequence_++;
  HandleRecord* raw = record.get();
  all_handles_.push_back(std::move(record));
  live_handles_.push_back(raw);
  by_address_[raw] = raw;
  return raw;
}

void HandleDatabase::DeleteIfEmpty(HandleRecord* handle) {
  // A pinned handle survives being empty, so this has to be called again after the pin is released
  // for the handle to go.
  if (!handle->interfaces.empty() || !handle->live || handle->pinned > 0) return;
  handle->live = false;
  by_address_.erase(handle);
  Erase(live_handles_, handle);
}

ProtocolRecord& HandleDatabase::Protocol(const EFI_GUID& guid) {
  // Protocol records are not erased, so the plain pointers to them in interfaces and registrations
  // stay good.
  auto& slot = protocols_[guid];
  if (!slot) {
    slot = std::make_unique<ProtocolRecord>();
    slot->guid = guid;
  }
  return *slot;
}

ProtocolRecord* HandleDatabase::FindProtocol(const EFI_GUID& guid) const {
  auto found = protocols_.find(guid);
  return found == protocols_.end() ? nullptr : found->second.get();
}

InterfaceRecord* HandleDatabase::Find(const HandleRecord* handle, const EFI_GUID& guid) const {
  for (const auto& record : handle->interfaces)
    if (record->protocol->guid == guid) return record.get();
  return nullptr;
}

InterfaceRecord* HandleDatabase::Add(HandleRecord* handle, ProtocolRecord& protocol, void* interface) {
  auto record = std::make_unique<InterfaceRecord>();
  record->handle = handle;
  record->protocol = &protocol;
  record->interface = interface;
  InterfaceRecord* raw = record.get();
  handle->interfaces.push_back(std::move(record));
  protocol.interfaces.push_back(raw);
  return raw;
}

void HandleDatabase::Remove(InterfaceRecord* record) {
  ProtocolRecord& protocol = *record->protocol;
  // The lists with plain pointers are cleared first, because the erase from the handle at the end
  // destroys the record. The handle stays even if this empties it; DeleteIfEmpty is a separate
  // step.
  Erase(protocol.interfaces, record);
  for (NotifyRegistration* registration : protocol.notifies) {
    auto& fresh = registration->fresh;
    fresh.erase(std::remove(fresh.begin(), fresh.end(), record), fresh.end());
  }
  auto& interfaces = record->handle->interfaces;
  interfaces.erase(std::find_if(interfaces.begin(), interfaces.end(),
                                [record](const auto& owned) { return owned.get() == record; }));
}

std::vector<EFI_EVENT> HandleDatabase::MarkFresh(InterfaceRecord* record) {
  std::vector<EFI_EVENT> events;
  for (NotifyRegistration* registration : record->protocol->notifies) {
    auto& fresh = registration->fresh;
    // An interface reinstalled before it was located is still in the queue. It is not queued
    // twice, but the event is returned again.
    if (std::find(fresh.begin(), fresh.end(), record) == fresh.end()) fresh.push_back(record);
    events.push_back(registration->event);
  }
  return events;
}

NotifyRegistration* HandleDatabase::Register(ProtocolRecord& protocol, EFI_EVENT event) {
  auto registration = std::make_unique<NotifyRegistration>();
  registration->protocol = &protocol;
  registration->event = event;
  NotifyRegistration* raw = registration.get();
  registrations_.push_back(std::move(registration));
  // The address of the registration is the key that LookupRegistration accepts.
  registration_by_key_[raw] = raw;
  protocol.notifies.push_back(raw);
  return raw;
}

NotifyRegistration* HandleDatabase::LookupRegistration(const void* key) const {
  auto found = registration_by_key_.find(key);
  return found == registration_by_key_.end() ? nullptr : found->second;
}

void HandleDatabase::DropRegistrations(EFI_EVENT event) {
  for (auto& registration : registrations_) {
    // The loop goes on after a match, since one event can be registered for several protocols.
    if (!registration->live || registration->event != event) continue;
    registration->live = false;
    registration->fresh.clear();
    registration_by_key_.erase(registration.get());
    Erase(registration->protocol->notifies, registration.get());
  }
}

}  // namespace sim
