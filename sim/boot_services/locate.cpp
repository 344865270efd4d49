// Finding handles and interfaces: by protocol, by notify registration, by device path.
#include <algorithm>
#include <cstring>

#include "sim/boot_services/device_path_walk.h"
#include "sim/boot_services/impl.h"

namespace sim {

namespace {

// Answers searches over the handle database with a list of handles, a single interface pointer or
// the best device path match. Search builds the complete answer first; LocateHandle then copies it
// into the caller's buffer, LocateHandleBuffer into a newly allocated one. A search by
// registration is stateful: the registration's fresh queue loses its front entry only once
// delivery has succeeded. LocateProtocol takes entries from the same queues, so one it has handed
// out is gone for the handle searches too.
struct SearchResult {
  EFI_STATUS status = EFI_SUCCESS;
  std::vector<EFI_HANDLE> handles;
  NotifyRegistration* registration = nullptr;  // for ByRegisterNotify: consume on success
};

SearchResult Search(const BootServices::Impl& bs, EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID* protocol,
                    const void* search_key) {
  SearchResult result;
  switch (type) {
    case AllHandles:
      for (HandleRecord* record : bs.db.Handles()) result.handles.push_back(HandleDatabase::ToHandle(record));
      break;
    case ByRegisterNotify:
      // One handle at a time: the next one installed since the last search.
      result.registration = bs.db.LookupRegistration(search_key);
      if (result.registration == nullptr) {
        result.status = EFI_INVALID_PARAMETER;
      } else if (!result.registration->fresh.empty()) {
        result.handles.push_back(HandleDatabase::ToHandle(result.registration->fresh.front()->handle));
      }
      break;
    case ByProtocol:
      if (protocol == nullptr) result.status = EFI_INVALID_PARAMETER;
      else result.handles = bs.HandlesByProtocol(*protocol);
      break;
    default: result.status = EFI_INVALID_PARAMETER;
  }
  if (!EFI_ERROR(result.status) && result.handles.empty()) result.status = EFI_NOT_FOUND;
  return result;
}

// Must run only after a successful Search and after the handle has been delivered. For the other
// search types registration is null and nothing happens.
void Consume(const SearchResult& result) {
  if (result.registration != nullptr) result.registration->fresh.pop_front();
}

}  // namespace

// Returns a separate list, in the order of the protocol's interface records. A protocol with no
// record gives an empty list, not an error.
std::vector<EFI_HANDLE> BootServices::Impl::HandlesByProtocol(const EFI_GUID& protocol) const {
  std::vector<EFI_HANDLE> handles;
  if (ProtocolRecord* record = db.FindProtocol(protocol))
    for (InterfaceRecord* entry : record->interfaces) handles.push_back(HandleDatabase::ToHandle(entry->handle));
  return handles;
}

EFI_STATUS BootServices::Impl::RegisterProtocolNotify(const EFI_GUID* protocol, EFI_EVENT event, void** registration) {
  if (protocol == nullptr || registration == nullptr || events.Lookup(event) == nullptr) return EFI_INVALID_PARAMETER;
  *registration = db.Register(db.Protocol(*protocol), event);
  return EFI_SUCCESS;
}

EFI_STATUS BootServices::Impl::LocateHandle(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID* protocol, void* search_key,
                                            UINTN* buffer_size, EFI_HANDLE* buffer) {
  if (buffer_size == nullptr) return EFI_INVALID_PARAMETER;
  SearchResult result = Search(*this, type, protocol, search_key);
  if (EFI_ERROR(result.status)) return result.status;
  UINTN needed = result.handles.size() * sizeof(EFI_HANDLE);
  // With 3 matches and 8-byte handles, needed is 24; a caller passing 0 gets 24 back and can
  // retry. Returning before Consume keeps a queued registration entry available for that retry.
  if (*buffer_size < needed) {
    *buffer_size = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  // Checked after the size, so a null buffer with a size of 0 works as a size query.
  if (buffer == nullptr) return EFI_INVALID_PARAMETER;
  std::copy(result.handles.begin(), result.handles.end(), buffer);
  *buffer_size = needed;
  Consume(result);
  return EFI_SUCCESS;
}

EFI_STATUS BootServices::Impl::LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID* protocol,
                                                  void* search_key, UINTN* count, EFI_HANDLE** buffer) {
  // Both outputs are cleared before the search, so a caller sees a count of 0 and a null buffer on
  // any later failure.
  if (count == nullptr || buffer == nullptr) return EFI_INVALID_PARAMETER;
  *count = 0;
  *buffer = nullptr;
  SearchResult result = Search(*this, type, protocol, search_key);
  if (EFI_ERROR(result.status)) return result.status;
  void* memory = nullptr;
  // An allocation failure returns before Consume, so the queued entry can be fetched by another
  // call.
  if (EFI_ERROR(AllocateResult(result.handles.size() * sizeof(EFI_HANDLE), &memory))) return EFI_OUT_OF_RESOURCES;
  std::copy(result.handles.begin(), result.handles.end(), static_cast<EFI_HANDLE*>(memory));
  *buffer = static_cast<EFI_HANDLE*>(memory);
  *count = result.handles.size();
  Consume(result);
  return EFI_SUCCESS;
}

EFI_STATUS BootServices::Impl::LocateProtocol(const EFI_GUID* protocol, void* registration, void** interface) {
  if (protocol == nullptr || interface == nullptr) return EFI_INVALID_PARAMETER;
  *interface = nullptr;
  if (registration != nullptr) {
    NotifyRegistration* notify = db.LookupRegistration(registration);
    // The registration must have been made for this very protocol; a mismatch, an unknown key and
    // an empty queue all give the same status.
    if (notify == nullptr || !(notify->protocol->guid == *protocol) || notify->fresh.empty()) return EFI_NOT_FOUND;
    *interface = notify->fresh.front()->interface;
    notify->fresh.pop_front();
    return EFI_SUCCESS;
  }
  // Without a registration the first interface record is returned and nothing is consumed, so
  // repeated calls give the same answer while the records stay unchanged.
  ProtocolRecord* record = db.FindProtocol(*protocol);
  if (record == nullptr || record->interfaces.empty()) return EFI_NOT_FOUND;
  *interface = record->interfaces.front()->interface;
  return EFI_SUCCESS;
}

// Finds the longest matching path among the handles that carry the protocol. On success
// *device_path is advanced past the matched part: if 20 bytes match, it points 20 bytes further
// into the caller's own path. On failure neither output is written.
EFI_STATUS BootServices::Impl::LocateDevicePath(const EFI_GUID* protocol, EFI_DEVICE_PATH_PROTOCOL** device_path,
                                                EFI_HANDLE* device) {
  if (protocol == nullptr || device_path == nullptr || *device_path == nullptr || device == nullptr)
    return EFI_INVALID_PARAMETER;
  std::optional<DevicePathShape> wanted = MeasureDevicePath(*device_path);
  if (!wanted) return EFI_NOT_FOUND;
  const auto& boundaries = wanted->node_offsets;
  std::optional<std::size_t> best_size;
  EFI_HANDLE best = nullptr;
  for (EFI_HANDLE handle : HandlesByProtocol(*protocol)) {
    InterfaceRecord* path = db.Find(db.Lookup(handle), EFI_DEVICE_PATH_PROTOCOL_GUID);
    if (path == nullptr) continue;
    std::optional<DevicePathShape> shape = MeasureDevicePath(static_cast<EFI_DEVICE_PATH_PROTOCOL*>(path->interface));
    if (!shape) continue;
    std::size_t size = shape->instance_bytes;
    // The handle's path must be a whole-node prefix of the first instance asked for.
    if (size > wanted->instance_bytes) continue;
    // Equal bytes alone are not enough, since a match could end inside a node. With node
    // boundaries at 12 and 20, a 16-byte path is skipped, while 12 or 20 may go on to the
    // comparison. The binary search needs node_offsets in ascending order.
    if (size != wanted->instance_bytes && !std::binary_search(boundaries.begin(), boundaries.end(), size)) continue;
    if (std::memcmp(*device_path, path->interface, size) != 0) continue;
    // The strict comparison lets the first handle win when two paths have equal length.
    if (!best_size || size > *best_size) {
      best_size = size;
      best = handle;
    }
  }
  if (!best_size) return EFI_NOT_FOUND;
  *device = best;
  *device_path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(reinterpret_cast<UINT8*>(*device_path) + *best_size);
  return EFI_SUCCESS;
}

}  // namespace sim
