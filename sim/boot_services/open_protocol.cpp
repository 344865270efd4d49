// OpenProtocol and its bookkeeping: who has which interface open, with what attributes.
#include <algorithm>
#include <cstring>

#include "sim/boot_services/impl.h"

namespace sim {

namespace {

// Decides whether an agent may open an interface and keeps the list of opens on each interface
// record. OpenProtocol validates the request, resolves conflicts with existing opens and then adds
// or counts a record. CloseProtocol erases records from that list, and OpenProtocolInformation
// copies it out. Exclusive requests may call DisconnectController, which can change the records
// being examined, so they are looked up again afterwards.
constexpr UINT32 kByDriverExclusive = EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE;

struct OpenSummary {
  bool driver_same_agent = false;
  bool driver_other_agent = false;
  bool exclusive = false;
};

// Groups the opens by agent only; the controller plays no part. A driver open by the same agent
// for another controller still sets driver_same_agent.
OpenSummary Summarize(const InterfaceRecord& entry, EFI_HANDLE agent) {
  OpenSummary summary;
  for (const OpenRecord& open : entry.opens) {
    if ((open.attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0)
      (open.agent == agent ? summary.driver_same_agent : summary.driver_other_agent) = true;
    if ((open.attributes & EFI_OPEN_PROTOCOL_EXCLUSIVE) != 0) summary.exclusive = true;
  }
  return summary;
}

}  // namespace

// Opens on behalf of core_image with no controller, so these calls share one record per interface,
// whose open_count grows.
EFI_STATUS BootServices::Impl::HandleProtocol(EFI_HANDLE handle, const EFI_GUID* protocol, void** interface) {
  return OpenProtocol(handle, protocol, interface, core_image, nullptr, EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL);
}

EFI_STATUS BootServices::Impl::OpenProtocol(EFI_HANDLE handle, const EFI_GUID* protocol, void** interface,
                                            EFI_HANDLE agent, EFI_HANDLE controller, UINT32 attributes) {
  bool test_only = attributes == EFI_OPEN_PROTOCOL_TEST_PROTOCOL;
  if (protocol == nullptr || (interface == nullptr && !test_only)) return EFI_INVALID_PARAMETER;
  if (interface != nullptr && !test_only) *interface = nullptr;
  HandleRecord* record = db.Lookup(handle);
  if (record == nullptr) return EFI_INVALID_PARAMETER;
  bool agent_valid = db.Lookup(agent) != nullptr;
  bool controller_valid = db.Lookup(controller) != nullptr;
  switch (attributes) {
    case EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER:
      if (!agent_valid || !controller_valid || handle == controller) return EFI_INVALID_PARAMETER;
      break;
    case EFI_OPEN_PROTOCOL_BY_DRIVER:
    case kByDriverExclusive:
      if (!agent_valid || !controller_valid) return EFI_INVALID_PARAMETER;
      break;
    case EFI_OPEN_PROTOCOL_EXCLUSIVE:
      if (!agent_valid) return EFI_INVALID_PARAMETER;
      break;
    case EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL:
    case EFI_OPEN_PROTOCOL_GET_PROTOCOL:
    case EFI_OPEN_PROTOCOL_TEST_PROTOCOL: break;
    default: return EFI_INVALID_PARAMETER;
  }
  InterfaceRecord* entry = db.Find(record, *protocol);
  if (entry == nullptr) return EFI_UNSUPPORTED;

  if ((attributes & (EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE)) != 0) {
    OpenSummary summary = Summarize(*entry, agent);
    bool wants_exclusive = (attributes & EFI_OPEN_PROTOCOL_EXCLUSIVE) != 0;
    if (attributes == EFI_OPEN_PROTOCOL_BY_DRIVER || (attributes == kByDriverExclusive && summary.exclusive)) {
      if (summary.driver_same_agent) {
        *interface = entry->interface;
        return EFI_ALREADY_STARTED;
      }
    }
    if (summary.exclusive || (!wants_exclusive && summary.driver_other_agent)) return EFI_ACCESS_DENIED;
    if (wants_exclusive && (summary.driver_other_agent || summary.driver_same_agent)) {
      // Exclusive access first asks the drivers that use the interface to let it go.
      std::vector<EFI_HANDLE> drivers;
      for (const OpenRecord& open : entry->opens)
        if ((open.attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0 && open.agent != agent) drivers.push_back(open.agent);
      for (EFI_HANDLE driver : drivers) DisconnectController(handle, driver, nullptr);
      record = db.Lookup(handle);
      entry = record == nullptr ? nullptr : db.Find(record, *protocol);
      if (entry == nullptr) return EFI_UNSUPPORTED;
      if (Summarize(*entry, agent).driver_other_agent) return EFI_ACCESS_DENIED;
    }
  }

  if (!test_only) {
    auto same = std::find_if(entry->opens.begin(), entry->opens.end(), [&](const OpenRecord& open) {
      return open.agent == agent && open.controller == controller && open.attributes == attributes;
    });
    if (same != entry->opens.end()) ++same->open_count;
    else entry->opens.push_back({agent, controller, attributes, 1});
    *interface = entry->interface;
  }
  return EFI_SUCCESS;
}

// Erases every record of this agent and controller, whatever its attributes or open_count. After
// two identical opens, one close succeeds and a second returns EFI_NOT_FOUND. An open made with a
// null controller must be closed with a null one.
EFI_STATUS BootServices::Impl::CloseProtocol(EFI_HANDLE handle, const EFI_GUID* protocol, EFI_HANDLE agent,
                                             EFI_HANDLE controller) {
  HandleRecord* record = db.Lookup(handle);
  if (protocol == nullptr || record == nullptr || db.Lookup(agent) == nullptr ||
      (controller != nullptr && db.Lookup(controller) == nullptr))
    return EFI_INVALID_PARAMETER;
  InterfaceRecord* entry = db.Find(record, *protocol);
  if (entry == nullptr) return EFI_NOT_FOUND;
  std::size_t removed = std::erase_if(entry->opens, [&](const OpenRecord& open) {
    return open.agent == agent && open.controller == controller;
  });
  return removed == 0 ? EFI_NOT_FOUND : EFI_SUCCESS;
}

EFI_STATUS BootServices::Impl::OpenProtocolInformation(EFI_HANDLE handle, const EFI_GUID* protocol,
                                                       EFI_OPEN_PROTOCOL_INFORMATION_ENTRY** entries, UINTN* count) {
  if (protocol == nullptr || entries == nullptr || count == nullptr) return EFI_INVALID_PARAMETER;
  HandleRecord* record = db.Lookup(handle);
  InterfaceRecord* entry = record == nullptr ? nullptr : db.Find(record, *protocol);
  if (entry == nullptr) return EFI_NOT_FOUND;
  void* buffer = nullptr;
  if (EFI_ERROR(AllocateResult(entry->opens.size() * sizeof(EFI_OPEN_PROTOCOL_INFORMATION_ENTRY), &buffer)))
    return EFI_OUT_OF_RESOURCES;
  auto* out = static_cast<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY*>(buffer);
  for (std::size_t i = 0; i < entry->opens.size(); ++i) {
    const OpenRecord& open = entry->opens[i];
    out[i] = {open.agent, open.controller, open.attributes, open.open_count};
  }
  *entries = out;
  *count = entry->opens.size();
  return EFI_SUCCESS;
}

EFI_STATUS BootServices::Impl::ProtocolsPerHandle(EFI_HANDLE handle, EFI_GUID*** protocols, UINTN* count) {
  HandleRecord* record = db.Lookup(handle);
  if (record == nullptr || protocols == nullptr || count == nullptr) return EFI_INVALID_PARAMETER;
  void* buffer = nullptr;
  if (EFI_ERROR(AllocateResult(record->interfaces.size() * sizeof(EFI_GUID*), &buffer))) return EFI_OUT_OF_RESOURCES;
  auto* out = static_cast<EFI_GUID**>(buffer);
  // The array holds pointers to the GUIDs inside the protocol records, not copies, so they are
  // valid only as long as those records exist.
  for (std::size_t i = 0; i < record->interfaces.size(); ++i) out[i] = &record->interfaces[i]->protocol->guid;
  *protocols = out;
  *count = record->interfaces.size();
  return EFI_SUCCESS;
}

}  // namespace sim
