/*
 * Raises one signal point from outside the registry: it finds the registry's list through its
 * protocol, searches it for the point's GUID and calls that point's handlers list by list.
 * Meanwhile the point's header refers to a context on this function's stack, through which a
 * handler can ask to stop. The result tells a missing registry, an unknown point and a point
 * without handlers apart.
 */
#include "sim/platform/signal_point_raise.h"

#include "platform_records/signal_points.h"
#include "sim/boot_services/boot_services.h"
#include "sim/pe/image_calls.h"
#include "sim/platform/platform.h"

namespace sim {
namespace {

// The registry's lists are walked only as far as a sane list goes.
constexpr int kMaxListEntries = 256;

// Steps back from an embedded link to its record: a link at 0x1010 with offset 0x10 belongs to the
// record at 0x1000.
template <typename Record>
Record* RecordOf(ListEntry* link, std::size_t offset) {
  return reinterpret_cast<Record*>(reinterpret_cast<std::uint8_t*>(link) - offset);
}

}  // namespace

SignalPointRaise RaiseSignalPoint(Platform& platform, const EFI_GUID& point) {
  SignalPointRaise result;
  auto handles = platform.Boot().FindHandles(kSignalPointListProtocolGuid);
  auto* head =
      handles.empty()
          ? nullptr
          : static_cast<ListEntry*>(platform.Boot().FindProtocol(handles.front(), kSignalPointListProtocolGuid));
  if (head == nullptr) return result;
  result.registry_found = true;
  SignalPointHeader* header = nullptr;
  int count = 0;
  for (ListEntry* link = head->ForwardLink; link != head && count < kMaxListEntries;
       link = link->ForwardLink, ++count) {
    auto* candidate = RecordOf<SignalPointHeader>(link, offsetof(SignalPointHeader, Link));
    if (candidate->Guid == point) {
      header = candidate;
      break;
    }
  }
  if (header == nullptr) return result;
  result.point_found = true;
  SignalPointContext context{sizeof(SignalPointContext), 0};
  // A handler may raise the same point again, so the previous context is kept and put back before
  // `context` goes out of scope.
  SignalPointContext* outer = header->Context;
  header->Context = &context;
  header->DispatchDepth += 1;
  bool stop = false;
  for (ListEntry& list : header->Handlers) {
    int inner = 0;
    for (ListEntry* link = list.ForwardLink; link != &list && !stop && inner < kMaxListEntries; ++inner) {
      auto* handler = RecordOf<SignalPointHandler>(link, offsetof(SignalPointHandler, Link));
      link = link->ForwardLink;  // a handler may unregister itself; it stays linked
      if (handler->Removed) continue;
      CallIntoImage([&] { handler->Function(nullptr, handler); });
      ++result.handlers_called;
      if ((context.Status & kSignalPointStopDispatch) != 0) stop = true;
    }
    if (stop) break;
  }
  header->RaiseCount += 1;
  header->Context = outer;
  header->DispatchDepth -= 1;
  return result;
}

}  // namespace sim
