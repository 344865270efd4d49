#include "sim/signal_points/registry.h"

#include <cstring>

#include "sim/boot_services/boot_services.h"
#include "sim/pe/image_calls.h"
#include "sim/platform/platform.h"
#include "sim/protocols/firmware_pool.h"

namespace sim {
namespace {

// No sane registry has more entries in one list; a longer walk means a broken list.
constexpr int kMaxListEntries = 4096;

template <typename Record>
Record* RecordOf(ListEntry* link) {
  return ListRecord<Record>(link, offsetof(Record, Link));
}

UINTN PriorityList(UINT32 priority) {
  for (UINTN i = 0; i < kSignalPointPriorityLists; ++i)
    if (kSignalPointPriorities[i] == priority) return i;
  return 0;
}

}  // namespace

ListEntry* SignalPointRegistry::List() const {
  for (EFI_HANDLE handle : platform_.Boot().FindHandles(kSignalPointListProtocolGuid))
    if (void* head = platform_.Boot().FindProtocol(handle, kSignalPointListProtocolGuid))
      return static_cast<ListEntry*>(head);
  return nullptr;
}

ListEntry* SignalPointRegistry::FindOrCreateList() {
  if (ListEntry* head = List()) return head;
  auto* head = static_cast<ListEntry*>(AllocateFirmwarePool(sizeof(ListEntry)));
  if (head == nullptr) return nullptr;
  ListInitialize(head);
  if (platform_.Boot().InstallOnNewHandle(kSignalPointListProtocolGuid, head) == nullptr) {
    platform_.SystemTable()->BootServices->FreePool(head);
    return nullptr;
  }
  return head;
}

SignalPointHeader* SignalPointRegistry::Find(const EFI_GUID& guid) const {
  ListEntry* head = List();
  if (head == nullptr) return nullptr;
  int count = 0;
  for (ListEntry* link = head->ForwardLink; link != head && count < kMaxListEntries;
       link = link->ForwardLink, ++count) {
    auto* header = RecordOf<SignalPointHeader>(link);
    if (header->Signature == kSignalPointHeaderSignature && std::memcmp(&header->Guid, &guid, sizeof guid) == 0)
      return header;
  }
  return nullptr;
}

SignalPointHeader* SignalPointRegistry::CreateHeader(const EFI_GUID& guid) {
  ListEntry* head = FindOrCreateList();
  if (head == nullptr) return nullptr;
  auto* header = static_cast<SignalPointHeader*>(AllocateFirmwarePool(sizeof(SignalPointHeader)));
  if (header == nullptr) return nullptr;
  std::memset(header, 0, sizeof *header);
  header->Signature = kSignalPointHeaderSignature;
  for (ListEntry& list : header->Handlers) ListInitialize(&list);
  std::memcpy(&header->Guid, &guid, sizeof guid);
  ListInsertTail(head, &header->Link);
  return header;
}

SignalPointHandler* SignalPointRegistry::Register(const EFI_GUID& guid, UINT32 priority, SignalPointFunction function,
                                                  bool* already_raised) {
  SignalPointHeader* header = Find(guid);
  if (header == nullptr) header = CreateHeader(guid);
  if (header == nullptr) return nullptr;
  auto* handler = static_cast<SignalPointHandler*>(AllocateFirmwarePool(sizeof(SignalPointHandler)));
  if (handler == nullptr) return nullptr;
  std::memset(handler, 0, sizeof *handler);
  handler->Signature = kSignalPointHandlerSignature;
  std::memcpy(&handler->Guid, &guid, sizeof guid);
  handler->Priority = priority;
  handler->Function = function;
  ListInsertTail(&header->Handlers[PriorityList(priority)], &handler->Link);
  if (already_raised != nullptr) *already_raised = header->RaiseCount != 0;
  return handler;
}

EFI_STATUS SignalPointRegistry::Raise(const EFI_GUID& guid, SignalPointContext* context) {
  if (context == nullptr) return EFI_INVALID_PARAMETER;
  SignalPointHeader* header = Find(guid);
  if (header == nullptr) {
    header = CreateHeader(guid);
    if (header == nullptr) return EFI_OUT_OF_RESOURCES;
    ++header->RaiseCount;
    return EFI_SUCCESS;
  }
  SignalPointContext* saved = header->Context;
  header->Context = context;
  ++header->DispatchDepth;
  bool stopped = false;
  for (ListEntry& list : header->Handlers) {
    int count = 0;
    for (ListEntry* link = list.ForwardLink; link != &list && !stopped && count < kMaxListEntries; ++count) {
      auto* handler = RecordOf<SignalPointHandler>(link);
      // The next link is taken after the call: a handler may add handlers behind itself.
      if (handler->Removed == 0 && handler->Function != nullptr) {
        CallIntoImage([&] { handler->Function(nullptr, handler); });
        if ((context->Status & kSignalPointStopDispatch) != 0) {
          context->Status &= ~kSignalPointStopDispatch;
          stopped = true;
        }
      }
      link = link->ForwardLink;
    }
    if (stopped) break;
  }
  ++header->RaiseCount;
  header->Context = saved;
  --header->DispatchDepth;
  if (header->DispatchDepth == 0) {
    for (ListEntry& list : header->Handlers) {
      int count = 0;
      for (ListEntry* link = list.ForwardLink; link != &list && count < kMaxListEntries; ++count) {
        ListEntry* next = link->ForwardLink;
        auto* handler = RecordOf<SignalPointHandler>(link);
        if (handler->Removed != 0) {
          ListRemove(link);
          platform_.SystemTable()->BootServices->FreePool(handler);
        }
        link = next;
      }
    }
  }
  return EFI_SUCCESS;
}

}  // namespace sim
