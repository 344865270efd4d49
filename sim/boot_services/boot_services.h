// The simulated platform's boot services: a real EFI_BOOT_SERVICES table of EFIAPI
// functions with the semantics real firmware gives them (protocol database, events and
// task priority levels, timers on the virtual clock, pool and pages with a memory map,
// images, controllers), plus the C++ hooks the rest of the simulator plugs into.
//
// The EFIAPI functions carry no instance pointer, so they serve the instance that was
// last activated: one simulated platform is active at a time. Every call through the
// table is counted in Instruments::calls as "BootServices.<Name>".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/core/board_time.h"
#include "sim/core/instruments.h"
#include "sim/core/virtual_clock.h"
#include "uefi/pe.h"
#include "uefi/tables.h"

namespace sim {

// UEFI revision the table headers carry (2.70).
inline constexpr UINT32 kBootServicesRevision = (2u << 16) | 70u;

// Event group signalled before the memory map key is checked by ExitBootServices.
inline constexpr EFI_GUID kEventGroupBeforeExitBootServices = {
    0x8be0e274, 0x3970, 0x4b44, {0x80, 0xc5, 0x1a, 0xb9, 0x50, 0x2f, 0x3b, 0xfc}};

// What an image provider hands back for an image it knows. The simulator creates the
// image handle and its loaded-image protocols from it.
// The subsystem decides the image's memory types (ImageMemoryTypes) and whether it
// leaves memory when its entry point returns (applications do).
struct LoadedImageInfo {
  std::string name;  // shown in leak lists and call records
  EFI_IMAGE_ENTRY_POINT entry = nullptr;
  void* image_base = nullptr;  // the memory map shows [base, base + size) as
  UINT64 image_size = 0;       // the image's code type while it is loaded
  UINT16 subsystem = IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER;
  bool pe_file = false;             // mapped from a PE file: its code runs inside the image
  std::function<void()> on_unload;  // releases what the provider set up (may be empty)
};

// The memory an image of a subsystem is loaded into and allocates by default:
// applications loader memory, boot service drivers boot services memory, runtime
// drivers runtime services memory.
struct ImageMemoryTypes {
  EFI_MEMORY_TYPE code;
  EFI_MEMORY_TYPE data;
};
constexpr ImageMemoryTypes MemoryTypesOf(UINT16 subsystem) {
  switch (subsystem) {
    case IMAGE_SUBSYSTEM_EFI_APPLICATION: return {EfiLoaderCode, EfiLoaderData};
    case IMAGE_SUBSYSTEM_EFI_RUNTIME_DRIVER: return {EfiRuntimeServicesCode, EfiRuntimeServicesData};
    default: return {EfiBootServicesCode, EfiBootServicesData};
  }
}

// Asked by LoadImage with the file's device path (may be null) and the source buffer
// (may be null). Returns nothing when it does not know the image; the next provider is
// asked. A provider that knows the image but cannot load it returns `error`.
struct ImageRequest {
  const EFI_DEVICE_PATH_PROTOCOL* device_path;
  const void* source;
  UINTN source_size;
  BOOLEAN boot_policy;
};
struct ImageProviderResult {
  std::optional<LoadedImageInfo> image;
  EFI_STATUS error = EFI_SUCCESS;  // used when `image` is empty
};
using ImageProvider = std::function<std::optional<ImageProviderResult>(const ImageRequest&)>;

// The platform's image verification, asked by LoadImage for every image a provider
// knows: EFI_SUCCESS lets it be started; EFI_SECURITY_VIOLATION loads it (with a handle,
// as the UEFI specification defers the refusal) but StartImage refuses it; any other
// error refuses the load.
using ImageVerifier = std::function<EFI_STATUS(const ImageRequest&)>;

// A driver that ConnectController may bind to controllers. RegisterDriver installs an
// EFI_DRIVER_BINDING_PROTOCOL for it on a new handle, so it takes part in
// ConnectController/DisconnectController exactly as a driver image's binding does.
struct DriverCallbacks {
  std::string name;
  UINT32 version = 0x10;  // higher versions are tried first
  std::function<EFI_STATUS(EFI_HANDLE driver, EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining)> supported;
  std::function<EFI_STATUS(EFI_HANDLE driver, EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining)> start;
  std::function<EFI_STATUS(EFI_HANDLE driver, EFI_HANDLE controller, UINTN child_count, EFI_HANDLE* children)> stop;
};

// Who made an allocation: the image tag in force (SetCallerTag, or the image StartImage
// runs), the return address of the EFIAPI call (or null for C++ helper calls) and, for
// host code, the return addresses of the calls around it (innermost first), so a leak
// can be told by the function that asked a pool helper for the memory.
struct AllocationCaller {
  std::string tag;
  const void* return_address = nullptr;
  std::vector<const void*> outer_returns;
  std::string Describe() const;  // "Tag (module+0x1234)", usable with addr2line
};

struct Allocation {
  enum class Kind { Pool, Pages };
  Kind kind;
  EFI_PHYSICAL_ADDRESS address;
  UINT64 bytes;  // pool: requested size; pages: pages * 4096
  EFI_MEMORY_TYPE type;
  AllocationCaller caller;
  std::uint64_t sequence;  // 1 for the first allocation of the run
};

// Fails allocations on purpose so tests can drive out-of-resources paths. `nth` counts
// the allocations of `kind` made after the fault was armed, from 1.
// An image LoadImage loaded in this run (it may have been unloaded since).
struct LoadedImageRecord {
  std::string name;
  std::uint64_t base;
  std::uint64_t size;
  bool pe_file;
  bool loaded;  // not unloaded since

  bool Holds(const void* address) const {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    return at >= base && at - base < size;
  }
};

struct AllocationFault {
  Allocation::Kind kind = Allocation::Kind::Pool;
  std::uint64_t nth = 1;
  bool every_later = false;  // also fail every one after the n-th
};

struct MemoryStats {
  UINT64 pool_bytes_in_use = 0;
  UINT64 pool_bytes_peak = 0;
  UINT64 pool_allocations = 0;  // successful AllocatePool, including internal ones
  UINT64 pages_in_use = 0;
  UINT64 pages_peak = 0;
  UINT64 page_allocations = 0;
  UINT64 injected_failures = 0;
  std::vector<std::string> injected_failure_callers;  // who asked, per failure made
};

class BootServices {
 public:
  // Physical memory the machine has unless AddMemoryRange describes it: 1 MiB .. 1 GiB
  // of conventional memory.
  static constexpr EFI_PHYSICAL_ADDRESS kDefaultMemoryBase = 0x00100000;
  static constexpr UINT64 kDefaultMemoryPages = (0x40000000 - 0x00100000) / 4096;

  BootServices(VirtualClock& clock, Instruments& instruments);
  ~BootServices();
  // Each call served through the table charges `board_time` (null, the default: calls
  // take no virtual time).
  void SetBoardTime(BoardTime* board_time);
  BootServices(const BootServices&) = delete;
  BootServices& operator=(const BootServices&) = delete;

  // The table to put into the system table (header CRC computed).
  EFI_BOOT_SERVICES* Table();
  // Makes this instance the one the EFIAPI functions serve.
  void Activate();
  static BootServices* Active();

  // The system table images receive; InstallConfigurationTable updates its
  // NumberOfTableEntries/ConfigurationTable and CRC, ExitBootServices clears its boot
  // time members.
  void AttachSystemTable(EFI_SYSTEM_TABLE* system_table);
  EFI_SYSTEM_TABLE* SystemTable() const;

  // ---- Memory ----
  // Describes physical memory (call before the first allocation). Conventional ranges
  // are what AllocatePages hands out; other types only appear in the memory map. False
  // when the range is empty, not page aligned or overlaps one already described. A
  // conventional range whose addresses the host process already uses is moved
  // (counted as "BootServices.MemoryRangeRelocated").
  bool AddMemoryRange(EFI_PHYSICAL_ADDRESS base, UINT64 pages, EFI_MEMORY_TYPE type);
  // Host memory the platform filled for the operating system (ACPI tables), shown in the
  // map with its type beside the machine's memory.
  bool AddFirmwareMemory(EFI_PHYSICAL_ADDRESS base, UINT64 pages, EFI_MEMORY_TYPE type);
  // Tag for allocations that follow ("" to go back to return addresses only).
  void SetCallerTag(std::string tag);
  void InjectAllocationFault(const AllocationFault& fault);
  void ClearAllocationFaults();
  MemoryStats Memory() const;
  // Pool buffers and pages still allocated, oldest first.
  std::vector<Allocation> Leaks() const;
  // Every image loaded in the run, in load order.
  const std::vector<LoadedImageRecord>& LoadedImages() const;
  // The interface pointers installed in the protocol database now.
  std::vector<const void*> InstalledInterfaces() const;
  // The map GetMemoryMap reports (without counting a call): the described ranges,
  // allocated pages, the pages of live pool blocks and of loaded images, in address order.
  std::vector<EFI_MEMORY_DESCRIPTOR> MemoryMap();

  // ---- Protocol database ----
  // Same rules and notifications as InstallProtocolInterface; *handle may be null
  // (a new handle is created).
  EFI_STATUS InstallProtocol(EFI_HANDLE* handle, const EFI_GUID& protocol, void* interface);
  EFI_HANDLE InstallOnNewHandle(const EFI_GUID& protocol, void* interface);  // null on failure
  EFI_STATUS UninstallProtocol(EFI_HANDLE handle, const EFI_GUID& protocol, void* interface);
  std::vector<EFI_HANDLE> FindHandles(const EFI_GUID& protocol) const;    // install order
  std::vector<EFI_HANDLE> AllHandles() const;                             // creation order
  void* FindProtocol(EFI_HANDLE handle, const EFI_GUID& protocol) const;  // null if absent
  std::vector<EFI_GUID> ProtocolsOn(EFI_HANDLE handle) const;
  bool IsHandle(EFI_HANDLE handle) const;
  // The image handle of the platform core itself (agent of HandleProtocol).
  EFI_HANDLE CoreImageHandle() const;

  // ---- Events and time ----
  void SignalEventGroup(const EFI_GUID& group);
  // Advances the virtual clock, firing timers (and dispatching their notifications) as
  // their trigger times pass. Timers fire on a 1 ms timer tick, at most once per tick.
  void AdvanceTime(std::uint64_t nanoseconds);
  EFI_TPL CurrentTpl() const;
  // Asked by WaitForEvent each time none of its events is ready: returns true when it
  // changed something (fed input, advanced time) so the events are checked again.
  // Otherwise armed timers run to their next tick; with none armed, or after ten
  // minutes of virtual time, WaitForEvent gives up with EFI_NOT_READY (counted as
  // "BootServices.WaitForEvent.Stuck") instead of hanging the run.
  void SetIdleHook(std::function<bool()> idle);
  std::size_t OpenEventCount() const;

  // ---- Images and drivers ----
  void AddImageProvider(ImageProvider provider);
  void SetImageVerifier(ImageVerifier verifier);
  EFI_HANDLE RegisterDriver(DriverCallbacks driver);  // returns the driver binding handle
  std::optional<std::string> ImageName(EFI_HANDLE image) const;

  // ---- Exit boot services ----
  bool ExitedBootServices() const;
  // Runs once ExitBootServices has succeeded, whoever called it (the platform finishes
  // the hand-over there: runtime rules for variables, the devices' own exit steps).
  void SetExitHook(std::function<void()> hook);
  // A started image (an operating-system loader) called ExitBootServices itself and it
  // succeeded: which image, and the map key it held. From then on its next boot service
  // call or privileged step ends the run as its takeover (image_calls.h).
  struct LoaderExit {
    std::string image;
    UINTN map_key;
    std::uint64_t time_ns;
  };
  const std::optional<LoaderExit>& LoaderExitRecord() const;
  // Calls made through the table after ExitBootServices, by name (they were refused).
  const std::vector<std::string>& CallsAfterExit() const;
  // Memory services called from exit-boot-services notify functions, which must not
  // change the memory map (the calls were carried out).
  const std::vector<std::string>& ExitNotifyViolations() const;

  struct WatchdogState {
    bool armed = false;
    std::uint64_t deadline_ns = 0;
    UINT64 code = 0;
    bool expired = false;  // the virtual clock passed the deadline while armed
  };
  WatchdogState Watchdog() const;

  class Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace sim
