// The Selvane driver core's module-wide state: zero at load, filled by the library
// initialisation steps of the entry point, reset by tests.
//
// The HII protocols and the library string handles live in the support library's HII
// state (support/hii/hii_services.h); the HOB list, PCD protocol and SMM communication
// pointers in its platform configuration state (support/platform_config/).
#pragma once

#include "boot_manager/core/flash_device.h"
#include "platform_records/shared_state.h"
#include "uefi/list_entry.h"
#include "uefi/tables.h"

struct EFI_DEVICE_PATH_UTILITIES_PROTOCOL;
struct EFI_DXE_SERVICES;
struct RuntimeAddressRegistrationProtocol;
struct BootManagerServicesProtocol;
struct SignalPointHandler;

// Access to the platform variables ("Setup", "TargetHddDevPath").
struct PlatformVariableAccessState {
  // The platform variable layer's copy of the runtime services pointer, registered for
  // conversion at the switch to virtual addressing. While a variable pass is open the
  // layer calls through gSupportServices instead, which then points at the pass table.
  EFI_RUNTIME_SERVICES* RuntimeServices;
  void* SmmVariable;     // SMM variable protocol: null outside SMM
  void* SmmSystemTable;  // SMM system table: null outside SMM
  bool AfterExitBootServices;
  EFI_EVENT ExitBootServicesEvent;
  UINT64 ZeroIdRegion;        // flash address of the all-zero-identifier region
  UINT64 VariableStoreStart;  // variable store inside its firmware volume
};

inline constexpr UINT64 kFlashMapExtentUnknown = ~0ULL;

struct FlashMapState {
  const void* Map;  // null when the platform gives none
  bool OnBus;       // Map is a physical address, read through the memory bus
  UINT64 Extent;    // bytes known to be readable at Map (kFlashMapExtentUnknown: the header tells)
  bool Closed;      // set at exit-boot-services: lookups then fail
  EFI_EVENT ExitBootServicesEvent;
  void* PartDescriptor;  // flash part descriptor pointer (registered for runtime)
};

// The shared S3 boot script table record (24 bytes).
struct BootScriptTableRecord;

// The system table and the service tables are the support library's (gSupportServices,
// support/services.h); the image handle stays here, the driver's own, since host-linked
// images share the support library's record.
struct DriverCoreState {
  EFI_HANDLE ImageHandle;
  EFI_DEVICE_PATH_UTILITIES_PROTOCOL* DevicePathUtilities;

  ListEntry* SignalPointList;  // head of the shared signal point list
  EFI_DXE_SERVICES* DxeServices;

  bool RuntimeCodeImage;  // the loaded image's code type is runtime services code
  RuntimeAddressRegistrationProtocol* AddressRegistration;
  EFI_EVENT AddressRegistrationEvent;

  FlashMapState Flash;
  PlatformVariableAccessState Variables;
  SpiControllerState Spi;
  FlashPartState Part;

  BootScriptTableRecord* BootScriptTable;
  EFI_EVENT ReadyToLockEvent;

  BootManagerSharedState* SharedState;
  // The entry found no pool for SharedState or the boot library strings: the
  // enumeration tries once more.
  bool SharedStateDeferred;

  BootManagerServicesProtocol* BootManagerServices;
  EFI_EVENT BootManagerServicesEvent;

  EFI_HANDLE LoadFileHandle;
  SignalPointHandler* SetupFormsHandler;

  bool ControllersConnected;  // every controller was connected once in this boot
};

extern constinit DriverCoreState gDriverCore;

// Back to the state at load (tests).
void ResetDriverCoreState();
