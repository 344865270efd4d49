// The handle and protocol database: handles in creation order, the protocol interfaces
// on each handle in install order, who has each interface open, and the protocol
// notify registrations with the interfaces each has not yet been told about.
//
// This layer keeps the records consistent; the rules of the services that use it
// (parameter checks, notifications, driver disconnects) live in the service files.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "sim/boot_services/guid.h"
#include "uefi/tables.h"

namespace sim {

struct HandleRecord;
struct ProtocolRecord;

struct OpenRecord {
  EFI_HANDLE agent;
  EFI_HANDLE controller;
  UINT32 attributes;
  UINT32 open_count;
};

struct InterfaceRecord {
  HandleRecord* handle;
  ProtocolRecord* protocol;
  void* interface;
  std::vector<OpenRecord> opens;
};

struct HandleRecord {
  std::uint64_t sequence;
  bool live = true;
  int pinned = 0;                                            // kept alive while a multi-step operation may empty it
  std::vector<std::unique_ptr<InterfaceRecord>> interfaces;  // install order
};

struct NotifyRegistration {
  ProtocolRecord* protocol;
  EFI_EVENT event;
  std::deque<InterfaceRecord*> fresh;  // installed since registration, not yet located
  bool live = true;
};

struct ProtocolRecord {
  EFI_GUID guid;                             // stable address: ProtocolsPerHandle hands out pointers to it
  std::vector<InterfaceRecord*> interfaces;  // install order
  std::vector<NotifyRegistration*> notifies;
};

class HandleDatabase {
 public:
  // Null unless `handle` is a live handle of this database.
  HandleRecord* Lookup(EFI_HANDLE handle) const;
  static EFI_HANDLE ToHandle(HandleRecord* record) { return record; }

  HandleRecord* NewHandle();
  // Deletes the handle once its last interface is gone.
  void DeleteIfEmpty(HandleRecord* handle);
  std::vector<HandleRecord*> Handles() const { return live_handles_; }

  ProtocolRecord& Protocol(const EFI_GUID& guid);  // created on first use
  ProtocolRecord* FindProtocol(const EFI_GUID& guid) const;
  InterfaceRecord* Find(const HandleRecord* handle, const EFI_GUID& guid) const;
  InterfaceRecord* Add(HandleRecord* handle, ProtocolRecord& protocol, void* interface);
  // Removes the interface from its handle, its protocol and every registration queue.
  void Remove(InterfaceRecord* record);
  // Queues an installed or reinstalled interface as new for every notify registration
  // of its protocol; returns the registrations' events, to be signalled.
  std::vector<EFI_EVENT> MarkFresh(InterfaceRecord* record);

  NotifyRegistration* Register(ProtocolRecord& protocol, EFI_EVENT event);
  NotifyRegistration* LookupRegistration(const void* key) const;
  void DropRegistrations(EFI_EVENT event);

 private:
  std::uint64_t next_sequence_ = 1;
  std::vector<std::unique_ptr<HandleRecord>> all_handles_;  // deleted ones stay, so stale handles are refused
  std::vector<HandleRecord*> live_handles_;
  std::unordered_map<const void*, HandleRecord*> by_address_;
  std::map<EFI_GUID, std::unique_ptr<ProtocolRecord>, GuidLess> protocols_;
  std::vector<std::unique_ptr<NotifyRegistration>> registrations_;  // closed ones stay, marked dead
  std::unordered_map<const void*, NotifyRegistration*> registration_by_key_;
};

}  // namespace sim
