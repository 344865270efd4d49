// The public face of the simulated boot services: activation and the C++ helpers.
#include "sim/boot_services/boot_services.h"

#include "sim/boot_services/impl.h"
#include "sim/pe/image_calls.h"

namespace sim {

namespace {

// Not owned: Activate overwrites it with no regard for the instance it named before, so the caller
// must keep the activated instance alive while the table is in use.
BootServices* active_instance = nullptr;

}  // namespace

BootServices::BootServices(VirtualClock& clock, Instruments& instruments)
    : impl_(std::make_unique<Impl>(clock, instruments)) {
  ArmLoaderTakeover(false);
}

BootServices::~BootServices() {
  if (active_instance == this) active_instance = nullptr;
  ArmLoaderTakeover(false);
}

EFI_BOOT_SERVICES* BootServices::Table() { return &impl_->table; }
void BootServices::Activate() { active_instance = this; }
BootServices* BootServices::Active() { return active_instance; }

void BootServices::AttachSystemTable(EFI_SYSTEM_TABLE* system_table) {
  impl_->system_table = system_table;
  if (system_table == nullptr) return;
  system_table->NumberOfTableEntries = impl_->configuration_tables.size();
  system_table->ConfigurationTable = impl_->configuration_tables.empty() ? nullptr : impl_->configuration_tables.data();
  impl_->UpdateSystemTableCrc();
  for (auto& [handle, image] : impl_->images) image->loaded_image.SystemTable = system_table;
}

EFI_SYSTEM_TABLE* BootServices::SystemTable() const { return impl_->system_table; }

bool BootServices::AddMemoryRange(EFI_PHYSICAL_ADDRESS base, UINT64 pages, EFI_MEMORY_TYPE type) {
  return impl_->memory.AddRange(base, pages, type);
}

bool BootServices::AddFirmwareMemory(EFI_PHYSICAL_ADDRESS base, UINT64 pages, EFI_MEMORY_TYPE type) {
  return impl_->memory.AddFirmwareRange(base, pages, type);
}

void BootServices::SetCallerTag(std::string tag) { impl_->caller_tag = std::move(tag); }
void BootServices::InjectAllocationFault(const AllocationFault& fault) { impl_->memory.InjectFault(fault); }
void BootServices::ClearAllocationFaults() { impl_->memory.ClearFaults(); }
MemoryStats BootServices::Memory() const { return impl_->memory.Stats(); }
std::vector<Allocation> BootServices::Leaks() const { return impl_->memory.Leaks(); }
const std::vector<LoadedImageRecord>& BootServices::LoadedImages() const { return impl_->loaded_images; }

std::vector<const void*> BootServices::InstalledInterfaces() const {
  std::vector<const void*> interfaces;
  for (HandleRecord* record : impl_->db.Handles())
    for (const auto& entry : record->interfaces) interfaces.push_back(entry->interface);
  return interfaces;
}
std::vector<EFI_MEMORY_DESCRIPTOR> BootServices::MemoryMap() { return impl_->memory.Map(); }

EFI_STATUS BootServices::InstallProtocol(EFI_HANDLE* handle, const EFI_GUID& protocol, void* interface) {
  return impl_->InstallProtocolInterface(handle, &protocol, EFI_NATIVE_INTERFACE, interface);
}

// The null handle asks for a new one to be created. The status is reduced to null or not null;
// call InstallProtocol when the reason for a failure matters.
EFI_HANDLE BootServices::InstallOnNewHandle(const EFI_GUID& protocol, void* interface) {
  EFI_HANDLE handle = nullptr;
  return EFI_ERROR(InstallProtocol(&handle, protocol, interface)) ? nullptr : handle;
}

EFI_STATUS BootServices::UninstallProtocol(EFI_HANDLE handle, const EFI_GUID& protocol, void* interface) {
  return impl_->UninstallProtocolInterface(handle, &protocol, interface);
}

std::vector<EFI_HANDLE> BootServices::FindHandles(const EFI_GUID& protocol) const {
  return impl_->HandlesByProtocol(protocol);
}

// Builds a separate list of opaque handles, so the caller can install or uninstall protocols while
// walking it.
std::vector<EFI_HANDLE> BootServices::AllHandles() const {
  std::vector<EFI_HANDLE> handles;
  for (HandleRecord* record : impl_->db.Handles()) handles.push_back(HandleDatabase::ToHandle(record));
  return handles;
}

// Null has three causes: an unknown handle, a protocol that is not on the handle, or one installed
// with a null interface. ProtocolsOn tells the last two apart.
void* BootServices::FindProtocol(EFI_HANDLE handle, const EFI_GUID& protocol) const {
  HandleRecord* record = impl_->db.Lookup(handle);
  InterfaceRecord* entry = record == nullptr ? nullptr : impl_->db.Find(record, protocol);
  return entry == nullptr ? nullptr : entry->interface;
}

std::vector<EFI_GUID> BootServices::ProtocolsOn(EFI_HANDLE handle) const {
  std::vector<EFI_GUID> guids;
  if (HandleRecord* record = impl_->db.Lookup(handle))
    for (const auto& entry : record->interfaces) guids.push_back(entry->protocol->guid);
  return guids;
}

bool BootServices::IsHandle(EFI_HANDLE handle) const { return impl_->db.Lookup(handle) != nullptr; }
EFI_HANDLE BootServices::CoreImageHandle() const { return impl_->core_image; }

void BootServices::SignalEventGroup(const EFI_GUID& group) { impl_->events.SignalGroup(group); }
void BootServices::SetBoardTime(BoardTime* board_time) { impl_->board_time = board_time; }
void BootServices::AdvanceTime(std::uint64_t nanoseconds) { impl_->AdvanceTime(nanoseconds); }
EFI_TPL BootServices::CurrentTpl() const { return impl_->events.Current(); }
void BootServices::SetIdleHook(std::function<bool()> idle) { impl_->idle = std::move(idle); }
std::size_t BootServices::OpenEventCount() const { return impl_->events.OpenCount(); }

void BootServices::AddImageProvider(ImageProvider provider) { impl_->image_providers.push_back(std::move(provider)); }
void BootServices::SetImageVerifier(ImageVerifier verifier) { impl_->image_verifier = std::move(verifier); }
EFI_HANDLE BootServices::RegisterDriver(DriverCallbacks driver) { return impl_->RegisterDriver(std::move(driver)); }

// Returns nullopt for a handle that is not an image, which keeps that case distinct from an image
// whose name is empty.
std::optional<std::string> BootServices::ImageName(EFI_HANDLE image) const {
  ImageRecord* record = impl_->FindImage(image);
  if (record == nullptr) return std::nullopt;
  return record->info.name;
}

bool BootServices::ExitedBootServices() const { return impl_->exited; }
void BootServices::SetExitHook(std::function<void()> hook) { impl_->exit_hook = std::move(hook); }
const std::optional<BootServices::LoaderExit>& BootServices::LoaderExitRecord() const { return impl_->loader_exit; }
const std::vector<std::string>& BootServices::CallsAfterExit() const { return impl_->calls_after_exit; }
const std::vector<std::string>& BootServices::ExitNotifyViolations() const { return impl_->exit_notify_violations; }
BootServices::WatchdogState BootServices::Watchdog() const { return impl_->watchdog; }

}  // namespace sim
