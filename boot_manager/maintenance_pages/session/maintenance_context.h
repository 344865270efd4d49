// The boot maintenance pages' one MaintenanceContext: the two installed formsets (HII
// handles, driver handles, configuration access protocols), the page state and the
// images of the BmmData and FeData varstores. Allocated zeroed when the forms are
// installed and never freed.
#pragma once

#include "boot_manager/maintenance_pages/forms/form_data.h"
#include "platform_records/signature.h"
#include "uefi/device_path.h"
#include "uefi/protocols/hii_config_access.h"

struct MenuEntry;
struct HandleContext;
struct FileContext;
struct LoadOptionContext;

inline constexpr UINTN kMaintenanceContextSignature = SignatureOf('C', 'b', 'c', 'k');

// What the file explorer is doing for the user.
inline constexpr UINT32 ExplorerInactive = 0;
inline constexpr UINT32 ExplorerBootFromFile = 1;
inline constexpr UINT32 ExplorerAddBootOption = 2;
inline constexpr UINT32 ExplorerAddDriverOption = 3;
// What the file explorer's list shows.
inline constexpr UINT32 ViewFileSystems = 0;
inline constexpr UINT32 ViewDirectory = 1;
inline constexpr UINT32 ViewNotBuilt = 2;

struct MaintenanceContext {
  UINTN Signature;
  MenuEntry* CurrentEntry;
  HandleContext* CurrentHandleContext;
  FileContext* CurrentFileContext;
  LoadOptionContext* WorkLoadContext;
  UINTN CurrentTerminal;
  UINT8 CurrentLegacyType;
  EFI_HII_HANDLE BmmHiiHandle;
  EFI_HANDLE BmmDriverHandle;
  EFI_HII_CONFIG_ACCESS_PROTOCOL BmmConfigAccess;
  UINT16 CurrentPageId;
  UINT16 PreviousPageId;
  UINT8 PageHasCommit;
  ::BmmData BmmData;
  ::BmmData BmmOldData;
  EFI_HII_HANDLE FeHiiHandle;
  EFI_HANDLE FeDriverHandle;
  EFI_HII_CONFIG_ACCESS_PROTOCOL FeConfigAccess;
  UINT32 ExplorerState;
  UINT32 ExplorerView;
  ::FeData FeData;
};

// Null until the forms are installed.
extern constinit MaintenanceContext* gMaintenanceContext;

// The device path of a formset's configuration access handle: a hardware vendor node
// with the formset GUID, then the end node.
#pragma pack(push, 1)
struct FormsHandleDevicePath {
  EFI_DEVICE_PATH_PROTOCOL Vendor;
  EFI_GUID Guid;
  EFI_DEVICE_PATH_PROTOCOL End;
};
#pragma pack(pop)
static_assert(sizeof(FormsHandleDevicePath) == 24);

extern constinit FormsHandleDevicePath gMaintFormsDevicePath;
extern constinit FormsHandleDevicePath gExplorerFormsDevicePath;

// Forgets the context (tests; the context itself belongs to the platform's pool).
void ResetMaintenanceContext();
