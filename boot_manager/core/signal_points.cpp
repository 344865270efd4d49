#include "boot_manager/core/signal_points.h"

#include "boot_manager/load_options/pass_variables.h"

#include "boot_manager/core/driver_state.h"
#include "support/memory/pool.h"

namespace {

// Priority 8 gives list 2, for example, while an unlisted value such as 5 gives list 0 and so
// shares the first-run list with priority 16. Registration and removal both use this mapping, so
// they agree on the list.
UINTN PriorityListIndex(UINT32 Priority) {
  for (UINTN index = 0; index < kSignalPointPriorityLists; ++index)
    if (kSignalPointPriorities[index] == Priority) return index;
  return 0;
}

SignalPointHandler* HandlerOf(ListEntry* Link) {
  return ListRecord<SignalPointHandler>(Link, offsetof(SignalPointHandler, Link));
}

SignalPointHeader* CreateSignalPoint(const EFI_GUID* Guid) {
  auto* header = static_cast<SignalPointHeader*>(PoolAllocZeroed(sizeof(SignalPointHeader)));
  if (header == nullptr) return nullptr;
  header->Signature = kSignalPointHeaderSignature;
  for (ListEntry& list : header->Handlers) ListInitialize(&list);
  header->Guid = *Guid;
  ListInsertTail(gDriverCore.SignalPointList, &header->Link);
  return header;
}

bool ListContains(ListEntry* Head, ListEntry* Entry) {
  for (ListEntry* link = Head->ForwardLink; link != Head; link = link->ForwardLink)
    if (link == Entry) return true;
  return false;
}

// Calls every live handler in priority order until one asks to stop; whether any ran.
bool DispatchHandlers(SignalPointHeader* Header, SignalPointContext* Context) {
  bool called = false;
  for (ListEntry& list : Header->Handlers) {
    for (ListEntry* link = list.ForwardLink; link != &list;) {
      SignalPointHandler* handler = HandlerOf(link);
      // A handler may unregister itself; it stays linked until the dispatch ends.
      link = link->ForwardLink;
      if (handler->Removed) continue;
      handler->Function(nullptr, handler);
      called = true;
      if ((Context->Status & kSignalPointStopDispatch) != 0) {
        Context->Status &= ~kSignalPointStopDispatch;
        return called;
      }
    }
  }
  return called;
}

void FreeRemovedHandlers(SignalPointHeader* Header) {
  for (ListEntry& list : Header->Handlers) {
    for (ListEntry* link = list.ForwardLink; link != &list;) {
      SignalPointHandler* handler = HandlerOf(link);
      // The successor is read first because the current record may be freed below.
      link = link->ForwardLink;
      if (!handler->Removed) continue;
      ListRemove(&handler->Link);
      PoolFree(handler);
    }
  }
}

}  // namespace

SignalPointHeader* FindSignalPoint(const EFI_GUID* Guid) {
  ListEntry* head = gDriverCore.SignalPointList;
  if (head == nullptr || Guid == nullptr) return nullptr;
  for (ListEntry* link = head->ForwardLink; link != head; link = link->ForwardLink) {
    auto* header = ListRecord<SignalPointHeader>(link, offsetof(SignalPointHeader, Link));
    if (header->Guid == *Guid) return header;
  }
  return nullptr;
}

[[nodiscard]] EFI_STATUS RegisterSignalHandler(const EFI_GUID* Guid, UINT32 Priority, SignalPointFunction Function,
                                               SignalPointHandler** Handler) {
  if (Handler == nullptr || Guid == nullptr) return EFI_INVALID_PARAMETER;
  if (gDriverCore.SignalPointList == nullptr) return EFI_OUT_OF_RESOURCES;
  SignalPointHeader* header = FindSignalPoint(Guid);
  if (header == nullptr) header = CreateSignalPoint(Guid);
  if (header == nullptr) return EFI_OUT_OF_RESOURCES;

  auto* handler = static_cast<SignalPointHandler*>(PoolAllocZeroed(sizeof(SignalPointHandler)));
  if (handler == nullptr) return EFI_OUT_OF_RESOURCES;
  handler->Signature = kSignalPointHandlerSignature;
  handler->Guid = *Guid;
  handler->Priority = Priority;
  handler->Function = Function;
  ListInsertTail(&header->Handlers[PriorityListIndex(Priority)], &handler->Link);
  *Handler = handler;
  return header->RaiseCount != 0 ? kSignalPointAlreadyRaised : EFI_SUCCESS;
}

EFI_STATUS TriggerSignalPoint(const EFI_GUID* Guid, SignalPointContext* Context) {
  if (Guid == nullptr || Context == nullptr) return EFI_INVALID_PARAMETER;
  if (gDriverCore.SignalPointList == nullptr) return EFI_OUT_OF_RESOURCES;
  SignalPointHeader* header = FindSignalPoint(Guid);
  if (header == nullptr) {
    header = CreateSignalPoint(Guid);
    if (header == nullptr) return EFI_OUT_OF_RESOURCES;
    header->RaiseCount += 1;
    return EFI_SUCCESS;
  }

  SignalPointContext* outerContext = header->Context;
  header->Context = Context;
  header->DispatchDepth += 1;
  // Handlers read and write variables: they find the store up to date, and what this
  // pass holds is read again after any ran.
  FlushPassWrites();
  if (DispatchHandlers(header, Context)) ForgetPassVariables();
  header->RaiseCount += 1;
  header->Context = outerContext;
  header->DispatchDepth -= 1;
  if (header->DispatchDepth == 0) FreeRemovedHandlers(header);
  return EFI_SUCCESS;
}

void UnregisterSignalHandler(SignalPointHandler* Handler) {
  if (Handler == nullptr || Handler->Signature != kSignalPointHandlerSignature) return;
  SignalPointHeader* header = FindSignalPoint(&Handler->Guid);
  if (header == nullptr || header->Signature != kSignalPointHeaderSignature) return;
  ListEntry* list = &header->Handlers[PriorityListIndex(Handler->Priority)];
  // Only a handler found in its own list is unlinked, so the removal does not touch the links of a
  // record that is not there.
  if (!ListContains(list, &Handler->Link)) return;
  if (header->DispatchDepth != 0) {
    // The dispatch skips marked handlers from now on, and the outermost raise frees them.
    Handler->Removed = 1;
    return;
  }
  ListRemove(&Handler->Link);
  PoolFree(Handler);
}
