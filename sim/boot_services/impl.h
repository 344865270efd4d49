// The state behind one BootServices instance and the services themselves, with the
// parameters of the EFI_BOOT_SERVICES members. The EFIAPI glue (table.cpp) counts each
// call and forwards here; the C++ helpers of BootServices use the same functions, so
// both paths follow the same rules and raise the same notifications.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/boot_services/boot_services.h"
#include "sim/boot_services/events.h"
#include "sim/boot_services/handle_database.h"
#include "sim/boot_services/memory.h"
#include "uefi/protocols/driver_binding.h"
#include "uefi/protocols/loaded_image.h"

namespace sim {

using ProtocolInterfacePairs = std::vector<std::pair<const EFI_GUID*, void*>>;

struct ImageRecord {
  EFI_HANDLE handle = nullptr;
  LoadedImageInfo info;
  EFI_LOADED_IMAGE_PROTOCOL loaded_image{};
  std::vector<UINT8> file_path;    // LoadedImage.FilePath points here
  std::vector<UINT8> device_path;  // the loaded-image device path
  bool started = false;
  bool refused = false;  // verification refused it: StartImage gives EFI_SECURITY_VIOLATION
};

class ImageContext;

// One StartImage in progress; Exit leaves the image's context for it.
struct RunningImage {
  ImageRecord* image = nullptr;
  ImageContext* context = nullptr;
  bool exited = false;  // by Exit, not by the entry point's return
  EFI_STATUS exit_status = EFI_SUCCESS;
  UINTN exit_data_size = 0;
  CHAR16* exit_data = nullptr;
};

struct DriverRecord {
  EFI_DRIVER_BINDING_PROTOCOL binding{};
  DriverCallbacks callbacks;
};

class BootServices::Impl {
 public:
  Impl(VirtualClock& clock, Instruments& instruments);

  VirtualClock& clock;
  Instruments& instruments;
  BoardTime* board_time = nullptr;
  HandleDatabase db;
  EventSystem events;
  MemoryManager memory;
  EFI_BOOT_SERVICES table{};
  EFI_SYSTEM_TABLE* system_table = nullptr;

  // Who is calling: the return address of the EFIAPI call in progress and the tag.
  const void* return_address = nullptr;
  std::string caller_tag;
  // With the outer return addresses of the host stack (backtrace) when the caller is host
  // code; an image's stack has no unwind information the host can walk.
  AllocationCaller Caller() const;
  std::vector<LoadedImageRecord> loaded_images;  // every LoadImage that succeeded

  // Exit boot services state.
  bool exited = false;
  bool before_exit_signaled = false;
  bool in_exit_notify = false;
  std::vector<std::string> calls_after_exit;
  std::function<void()> exit_hook;
  std::optional<BootServices::LoaderExit> loader_exit;
  std::vector<std::string> exit_notify_violations;

  // ---- Memory (impl.cpp; the work is in MemoryManager) ----
  EFI_STATUS AllocatePages(EFI_ALLOCATE_TYPE how, EFI_MEMORY_TYPE type, UINTN pages, EFI_PHYSICAL_ADDRESS* memory);
  EFI_STATUS FreePages(EFI_PHYSICAL_ADDRESS memory, UINTN pages);
  EFI_STATUS GetMemoryMap(UINTN* map_size, EFI_MEMORY_DESCRIPTOR* map, UINTN* map_key, UINTN* descriptor_size,
                          UINT32* descriptor_version);
  EFI_STATUS AllocatePool(EFI_MEMORY_TYPE type, UINTN size, void** buffer);
  EFI_STATUS FreePool(void* buffer);

  // ---- Protocol interfaces (protocol_interfaces.cpp) ----
  EFI_STATUS InstallProtocolInterface(EFI_HANDLE* handle, const EFI_GUID* protocol, EFI_INTERFACE_TYPE type,
                                      void* interface);
  EFI_STATUS ReinstallProtocolInterface(EFI_HANDLE handle, const EFI_GUID* protocol, void* old_interface,
                                        void* new_interface);
  EFI_STATUS UninstallProtocolInterface(EFI_HANDLE handle, const EFI_GUID* protocol, void* interface);
  EFI_STATUS InstallMultipleProtocolInterfaces(EFI_HANDLE* handle, const ProtocolInterfacePairs& pairs);
  EFI_STATUS UninstallMultipleProtocolInterfaces(EFI_HANDLE handle, const ProtocolInterfacePairs& pairs);

  // ---- Opening protocols (open_protocol.cpp) ----
  EFI_STATUS HandleProtocol(EFI_HANDLE handle, const EFI_GUID* protocol, void** interface);
  EFI_STATUS OpenProtocol(EFI_HANDLE handle, const EFI_GUID* protocol, void** interface, EFI_HANDLE agent,
                          EFI_HANDLE controller, UINT32 attributes);
  EFI_STATUS CloseProtocol(EFI_HANDLE handle, const EFI_GUID* protocol, EFI_HANDLE agent, EFI_HANDLE controller);
  EFI_STATUS OpenProtocolInformation(EFI_HANDLE handle, const EFI_GUID* protocol,
                                     EFI_OPEN_PROTOCOL_INFORMATION_ENTRY** entries, UINTN* count);
  EFI_STATUS ProtocolsPerHandle(EFI_HANDLE handle, EFI_GUID*** protocols, UINTN* count);

  // ---- Finding handles and interfaces (locate.cpp) ----
  EFI_STATUS RegisterProtocolNotify(const EFI_GUID* protocol, EFI_EVENT event, void** registration);
  EFI_STATUS LocateHandle(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID* protocol, void* search_key, UINTN* buffer_size,
                          EFI_HANDLE* buffer);
  EFI_STATUS LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID* protocol, void* search_key, UINTN* count,
                                EFI_HANDLE** buffer);
  EFI_STATUS LocateDevicePath(const EFI_GUID* protocol, EFI_DEVICE_PATH_PROTOCOL** device_path, EFI_HANDLE* device);
  EFI_STATUS LocateProtocol(const EFI_GUID* protocol, void* registration, void** interface);

  // ---- Events and time (event_services.cpp) ----
  EFI_STATUS CreateEvent(UINT32 type, EFI_TPL notify_tpl, EFI_EVENT_NOTIFY notify, void* context, EFI_EVENT* event);
  EFI_STATUS CreateEventEx(UINT32 type, EFI_TPL notify_tpl, EFI_EVENT_NOTIFY notify, const void* context,
                           const EFI_GUID* group, EFI_EVENT* event);
  EFI_STATUS SetTimer(EFI_EVENT event, EFI_TIMER_DELAY type, UINT64 trigger_time);
  EFI_STATUS SignalEvent(EFI_EVENT event);
  EFI_STATUS CheckEvent(EFI_EVENT event);
  EFI_STATUS CloseEvent(EFI_EVENT event);
  EFI_STATUS WaitForEvent(UINTN count, EFI_EVENT* events, UINTN* index);
  EFI_STATUS Stall(UINTN microseconds);
  void AdvanceTime(std::uint64_t nanoseconds);
  void CheckWatchdog();
  EFI_STATUS SetWatchdogTimer(UINTN timeout, UINT64 code, UINTN data_size, CHAR16* data);
  std::function<bool()> idle;
  BootServices::WatchdogState watchdog;

  // ---- Images (images.cpp) ----
  EFI_STATUS LoadImage(BOOLEAN boot_policy, EFI_HANDLE parent, EFI_DEVICE_PATH_PROTOCOL* device_path, void* source,
                       UINTN source_size, EFI_HANDLE* image_handle);
  EFI_STATUS StartImage(EFI_HANDLE image_handle, UINTN* exit_data_size, CHAR16** exit_data);
  void RunImage(RunningImage& frame, EFI_HANDLE image_handle);
  void HandOverExitData(RunningImage& frame, UINTN* exit_data_size, CHAR16** exit_data);
  std::optional<std::vector<UINT8>> ReadImageFile(EFI_DEVICE_PATH_PROTOCOL* device_path, EFI_STATUS* error);
  EFI_STATUS Exit(EFI_HANDLE image_handle, EFI_STATUS status, UINTN exit_data_size, CHAR16* exit_data);
  EFI_STATUS UnloadImage(EFI_HANDLE image_handle);
  ImageRecord* FindImage(EFI_HANDLE handle) const;
  void UnloadAndClose(ImageRecord* image);
  EFI_HANDLE CreateCoreImage();
  EFI_HANDLE core_image = nullptr;
  std::vector<ImageProvider> image_providers;
  ImageVerifier image_verifier;
  std::map<EFI_HANDLE, std::unique_ptr<ImageRecord>> images;
  std::vector<RunningImage*> running;

  // ---- Controllers (controllers.cpp) ----
  EFI_STATUS ConnectController(EFI_HANDLE controller, EFI_HANDLE* driver_images, EFI_DEVICE_PATH_PROTOCOL* remaining,
                               BOOLEAN recursive);
  EFI_STATUS DisconnectController(EFI_HANDLE controller, EFI_HANDLE driver_image, EFI_HANDLE child);
  EFI_HANDLE RegisterDriver(DriverCallbacks callbacks);
  std::map<const EFI_DRIVER_BINDING_PROTOCOL*, std::unique_ptr<DriverRecord>> drivers;

  // ---- Everything else (misc.cpp, exit_boot_services.cpp) ----
  EFI_STATUS CalculateCrc32(void* data, UINTN size, UINT32* crc);
  EFI_STATUS GetNextMonotonicCount(UINT64* count);
  EFI_STATUS InstallConfigurationTable(const EFI_GUID* guid, void* table);
  EFI_STATUS ExitBootServices(EFI_HANDLE image_handle, UINTN map_key);
  UINT64 monotonic_count = 0;
  std::vector<EFI_CONFIGURATION_TABLE> configuration_tables;

  // Shared helpers.
  EFI_STATUS AllocateResult(UINTN size, void** buffer);  // pool for buffers handed to the caller
  void SignalAll(const std::vector<EFI_EVENT>& events_to_signal);
  std::vector<EFI_HANDLE> HandlesByProtocol(const EFI_GUID& protocol) const;
  void UpdateSystemTableCrc();
  void BuildTable();  // table.cpp
};

// Holds the TPL at TPL_NOTIFY (or higher, if already there) while the protocol database
// changes; notifications signalled meanwhile run when it is released.
class DatabaseLock {
 public:
  explicit DatabaseLock(EventSystem& events) : events_(events), saved_(events.Lock(TPL_NOTIFY)) {}
  ~DatabaseLock() { events_.Restore(saved_); }
  DatabaseLock(const DatabaseLock&) = delete;
  DatabaseLock& operator=(const DatabaseLock&) = delete;

 private:
  EventSystem& events_;
  EFI_TPL saved_;
};

}  // namespace sim
