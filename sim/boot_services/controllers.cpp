// ConnectController and DisconnectController over the driver binding protocols in the
// database, and the C++ registration of drivers that take part in them.
#include <algorithm>
#include <set>

#include "sim/boot_services/impl.h"
#include "sim/pe/image_calls.h"

namespace sim {

namespace {

bool Contains(const std::vector<EFI_HANDLE>& handles, EFI_HANDLE handle) {
  return std::find(handles.begin(), handles.end(), handle) != handles.end();
}

// Children a driver (or, with a null agent, any driver) created for a controller:
// the handles that opened the controller's protocols BY_CHILD_CONTROLLER.
std::vector<EFI_HANDLE> ChildrenOf(const HandleDatabase& db, EFI_HANDLE controller, EFI_HANDLE agent) {
  std::vector<EFI_HANDLE> children;
  // The child and agent lists are built as copies, so a Stop or Start that changes the open
  // records does not disturb a loop over the result. An unknown controller gives an empty list,
  // which lets ConnectController ask even after a driver has removed the controller.
  HandleRecord* record = db.Lookup(controller);
  if (record == nullptr) return children;
  // One child may have opened several of the controller's protocols, so it is listed once, at its
  // first open record. Opens whose child handle is no longer in the database are passed over.
  for (const auto& entry : record->interfaces)
    for (const OpenRecord& open : entry->opens)
      if ((open.attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) != 0 && (agent == nullptr || open.agent == agent) &&
          db.Lookup(open.controller) != nullptr && !Contains(children, open.controller))
        children.push_back(open.controller);
  return children;
}

// Drivers managing a controller: the agents that opened its protocols BY_DRIVER.
std::vector<EFI_HANDLE> DriversOf(const HandleDatabase& db, EFI_HANDLE controller) {
  std::vector<EFI_HANDLE> drivers;
  HandleRecord* record = db.Lookup(controller);
  if (record == nullptr) return drivers;
  // The test is on the BY_DRIVER bit alone, so an open with BY_DRIVER and EXCLUSIVE together (0x10
  // | 0x20 = 0x30) counts too.
  for (const auto& entry : record->interfaces)
    for (const OpenRecord& open : entry->opens)
      if ((open.attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0 && !Contains(drivers, open.agent))
        drivers.push_back(open.agent);
  return drivers;
}

// Null covers both an unknown handle and a handle without a driver binding; callers skip the
// driver in either case.
EFI_DRIVER_BINDING_PROTOCOL* BindingOn(const HandleDatabase& db, EFI_HANDLE handle) {
  HandleRecord* record = db.Lookup(handle);
  InterfaceRecord* entry = record == nullptr ? nullptr : db.Find(record, EFI_DRIVER_BINDING_PROTOCOL_GUID);
  return entry == nullptr ? nullptr : static_cast<EFI_DRIVER_BINDING_PROTOCOL*>(entry->interface);
}

// The order drivers are tried in: the ones the caller named, then every other one by
// descending version (install order among equals).
std::vector<EFI_DRIVER_BINDING_PROTOCOL*> CandidateDrivers(const BootServices::Impl& bs, EFI_HANDLE* driver_images) {
  // The caller's array ends at its first null entry, and a null array names nobody. With A named
  // and B (0x20), C (0x10) and D (0x20) installed in that order, the result is A, B, D, C: A leads
  // whatever its version is.
  std::vector<EFI_DRIVER_BINDING_PROTOCOL*> named;
  for (EFI_HANDLE* image = driver_images; image != nullptr && *image != nullptr; ++image)
    if (EFI_DRIVER_BINDING_PROTOCOL* binding = BindingOn(bs.db, *image)) named.push_back(binding);
  std::vector<EFI_DRIVER_BINDING_PROTOCOL*> others;
  for (EFI_HANDLE handle : bs.HandlesByProtocol(EFI_DRIVER_BINDING_PROTOCOL_GUID)) {
    EFI_DRIVER_BINDING_PROTOCOL* binding = BindingOn(bs.db, handle);
    if (binding != nullptr && std::find(named.begin(), named.end(), binding) == named.end()) others.push_back(binding);
  }
  std::stable_sort(others.begin(), others.end(), [](const auto* a, const auto* b) { return a->Version > b->Version; });
  named.insert(named.end(), others.begin(), others.end());
  return named;
}

// The binding's address is the key into the active instance's drivers, because the EFIAPI
// callbacks below receive nothing else that leads to their C++ callbacks.
DriverRecord* FindDriver(EFI_DRIVER_BINDING_PROTOCOL* binding) {
  BootServices* active = BootServices::Active();
  if (active == nullptr) return nullptr;
  auto& drivers = active->impl().drivers;
  auto found = drivers.find(binding);
  return found == drivers.end() ? nullptr : found->second.get();
}

// Without a supported callback the driver declines every controller, so ConnectController never
// reaches its Start.
EFI_STATUS EFIAPI RegisteredSupported(EFI_DRIVER_BINDING_PROTOCOL* binding, EFI_HANDLE controller,
                                      EFI_DEVICE_PATH_PROTOCOL* remaining) {
  DriverRecord* driver = FindDriver(binding);
  if (driver == nullptr || !driver->callbacks.supported) return EFI_UNSUPPORTED;
  return driver->callbacks.supported(binding->DriverBindingHandle, controller, remaining);
}

// EFI_UNSUPPORTED from here counts as a failed Start: ConnectController moves on to the next
// candidate and does not ask this driver again in the same call.
EFI_STATUS EFIAPI RegisteredStart(EFI_DRIVER_BINDING_PROTOCOL* binding, EFI_HANDLE controller,
                                  EFI_DEVICE_PATH_PROTOCOL* remaining) {
  DriverRecord* driver = FindDriver(binding);
  if (driver == nullptr || !driver->callbacks.start) return EFI_UNSUPPORTED;
  return driver->callbacks.start(binding->DriverBindingHandle, controller, remaining);
}

// A driver registered without a stop callback cannot be disconnected: the error returned here
// makes DisconnectController end with EFI_DEVICE_ERROR.
EFI_STATUS EFIAPI RegisteredStop(EFI_DRIVER_BINDING_PROTOCOL* binding, EFI_HANDLE controller, UINTN child_count,
                                 EFI_HANDLE* children) {
  DriverRecord* driver = FindDriver(binding);
  if (driver == nullptr || !driver->callbacks.stop) return EFI_UNSUPPORTED;
  return driver->callbacks.stop(binding->DriverBindingHandle, controller, child_count, children);
}

}  // namespace

EFI_HANDLE BootServices::Impl::RegisterDriver(DriverCallbacks callbacks) {
  auto driver = std::make_unique<DriverRecord>();
  driver->callbacks = std::move(callbacks);
  // The record is on the heap, so this reference stays valid when the owning pointer moves into
  // the map.
  EFI_DRIVER_BINDING_PROTOCOL& binding = driver->binding;
  binding.Supported = RegisteredSupported;
  binding.Start = RegisteredStart;
  binding.Stop = RegisteredStop;
  binding.Version = driver->callbacks.version;
  // Entered before the install, so FindDriver can resolve the binding as soon as the database
  // shows it.
  drivers[&binding] = std::move(driver);
  EFI_HANDLE handle = nullptr;
  if (EFI_ERROR(InstallProtocolInterface(&handle, &EFI_DRIVER_BINDING_PROTOCOL_GUID, EFI_NATIVE_INTERFACE, &binding))) {
    // Erasing frees the record and the binding inside it; the binding must not be used after this.
    drivers.erase(&binding);
    return nullptr;
  }
  // The new handle serves as image handle and binding handle alike. A driver that opens protocols
  // with it as agent can be found again by DisconnectController, which looks for the binding on
  // the agent's handle.
  binding.ImageHandle = handle;
  binding.DriverBindingHandle = handle;
  return handle;
}

EFI_STATUS BootServices::Impl::ConnectController(EFI_HANDLE controller, EFI_HANDLE* driver_images,
                                                 EFI_DEVICE_PATH_PROTOCOL* remaining, BOOLEAN recursive) {
  if (db.Lookup(controller) == nullptr) return EFI_INVALID_PARAMETER;
  // Each driver gets one Start per call; passes repeat while drivers start, because a
  // started driver may have installed what another one needs.
  std::set<EFI_DRIVER_BINDING_PROTOCOL*> tried;
  bool any_started = false;
  // The loop ends after a pass that starts nothing, or when the controller's handle is gone. If B
  // (0x20) needs what A (0x10) installs, pass one sees B decline and A start, pass two starts B,
  // and pass three finds nothing more.
  for (bool started = true; started && db.Lookup(controller) != nullptr;) {
    started = false;
    // The candidates are collected anew in each pass, so a binding installed by a started driver
    // joins in. The break after a successful Start matters for the same reason: the old list may
    // no longer match the database.
    for (EFI_DRIVER_BINDING_PROTOCOL* binding : CandidateDrivers(*this, driver_images)) {
      if (tried.count(binding) != 0 ||
          CallIntoImage([&] { return binding->Supported(binding, controller, remaining); }) != EFI_SUCCESS)
        continue;
      // Marked before Start runs, so a failing Start is not repeated. A driver that merely
      // declined in Supported stays unmarked and is asked again in the next pass.
      tried.insert(binding);
      if (!EFI_ERROR(CallIntoImage([&] { return binding->Start(binding, controller, remaining); }))) {
        started = any_started = true;
        break;
      }
    }
  }
  // Children are visited even if nothing was started now, since earlier calls may have created
  // them. They get neither the caller's driver list nor the remaining path, and their results do
  // not affect the status returned here.
  if (recursive)
    for (EFI_HANDLE child : ChildrenOf(db, controller, nullptr))
      if (child != controller) ConnectController(child, nullptr, nullptr, TRUE);
  if (any_started) return EFI_SUCCESS;
  // An end node as remaining path asks for no child to be created, so having started nothing is
  // still a success.
  if (remaining != nullptr && remaining->Type == END_DEVICE_PATH_TYPE) return EFI_SUCCESS;
  return EFI_NOT_FOUND;
}

// A null driver_image selects every managing driver and a null child selects all children. Drivers
// are stopped one by one, and the first failure returns at once, leaving those already stopped
// disconnected. A controller that no driver manages gives EFI_SUCCESS.
EFI_STATUS BootServices::Impl::DisconnectController(EFI_HANDLE controller, EFI_HANDLE driver_image, EFI_HANDLE child) {
  if (db.Lookup(controller) == nullptr || (driver_image != nullptr && db.Lookup(driver_image) == nullptr) ||
      (child != nullptr && db.Lookup(child) == nullptr))
    return EFI_INVALID_PARAMETER;
  for (EFI_HANDLE driver : DriversOf(db, controller)) {
    if (driver_image != nullptr && driver != driver_image) continue;
    EFI_DRIVER_BINDING_PROTOCOL* binding = BindingOn(db, driver);
    if (binding == nullptr) continue;
    // Only the children this driver created are collected, as a driver can be asked to destroy no
    // others.
    std::vector<EFI_HANDLE> children = ChildrenOf(db, controller, driver);
    if (child != nullptr) {
      // Only that child is destroyed; the driver keeps the controller.
      if (!Contains(children, child)) continue;
      if (EFI_ERROR(CallIntoImage([&] { return binding->Stop(binding, controller, 1, &child); })))
        return EFI_DEVICE_ERROR;
      continue;
    }
    // Stopping takes two steps: first the children, then the controller itself with a count of
    // zero. A driver with two children gets Stop with 2 and then Stop with 0; one without children
    // gets only the second call.
    if (!children.empty() &&
        EFI_ERROR(CallIntoImage([&] { return binding->Stop(binding, controller, children.size(), children.data()); })))
      return EFI_DEVICE_ERROR;
    if (EFI_ERROR(CallIntoImage([&] { return binding->Stop(binding, controller, 0, nullptr); })))
      return EFI_DEVICE_ERROR;
  }
  return EFI_SUCCESS;
}

}  // namespace sim
