#include "boot_manager/enumeration/naming/controller_names.h"

#include "boot_manager/core/device_path.h"
#include "boot_manager/core/device_path_nodes.h"
#include "boot_manager/core/driver_state.h"
#include "boot_manager/load_options/pass_variables.h"
#include "support/memory/memory.h"
#include "support/memory/pool.h"
#include "support/services.h"
#include "support/strings/strings.h"
#include "uefi/device_path_nodes.h"
#include "uefi/handle_buffer.h"
#include "uefi/protocol_access.h"
#include "uefi/protocols/block_io.h"
#include "uefi/protocols/component_name.h"
#include "uefi/protocols/device_path_utilities.h"
#include "uefi/tables.h"

namespace {

constexpr UINTN kGrowBy = 10;

bool HasMediaNode(const EFI_DEVICE_PATH_PROTOCOL* Path) {
  for (const EFI_DEVICE_PATH_PROTOCOL* node = Path; !IsDevicePathEndEntire(node) && DevicePathNodeIsWalkable(node);
       node = NextDevicePathNode(node))
    if (node->Type == MEDIA_DEVICE_PATH) return true;
  return false;
}

// A copy of Path without its last node, and whether that node was a PCI node. Null
// when the path has no node to drop or memory runs out.
EFI_DEVICE_PATH_PROTOCOL* DropLastNode(const EFI_DEVICE_PATH_PROTOCOL* Path, bool* DroppedPci) {
  const EFI_DEVICE_PATH_PROTOCOL* last = nullptr;
  const EFI_DEVICE_PATH_PROTOCOL* node = Path;
  for (; !IsDevicePathEndEntire(node) && DevicePathNodeIsWalkable(node); node = NextDevicePathNode(node)) last = node;
  if (last == nullptr || !IsDevicePathEndEntire(node)) return nullptr;
  *DroppedPci = IsDevicePathNode(last, HARDWARE_DEVICE_PATH, HW_PCI_DP);
  UINTN keep = DevicePathOffset(Path, last);
  auto* copy = static_cast<EFI_DEVICE_PATH_PROTOCOL*>(PoolAlloc(keep + END_DEVICE_PATH_LENGTH));
  if (copy == nullptr) return nullptr;
  CopyBytes(copy, Path, keep);
  SetDevicePathEndEntire(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(reinterpret_cast<UINT8*>(copy) + keep));
  return copy;
}

bool IsEmptyText(const CHAR16* Text) { return Text == nullptr || Text[0] == 0; }

// The name one driver gives disk Disk below controller Parent (driver-owned text), or
// null. A driver that answers the same text whoever asks names nothing.
const CHAR16* AskDriver(EFI_COMPONENT_NAME2_PROTOCOL* Driver, EFI_HANDLE Parent, EFI_HANDLE Disk) {
  CHAR8* languages = Driver->SupportedLanguages;
  CHAR16* name = nullptr;
  if (EFI_ERROR(Driver->GetControllerName(Driver, Parent, Disk, languages, &name)) || name == nullptr) {
    name = nullptr;
    if (EFI_ERROR(Driver->GetControllerName(Driver, Disk, Disk, languages, &name)) || name == nullptr) return nullptr;
  }
  CHAR16* childOnly = nullptr;
  CHAR16* nothing = nullptr;
  if (!EFI_ERROR(Driver->GetControllerName(Driver, nullptr, Disk, languages, &childOnly)) &&
      !EFI_ERROR(Driver->GetControllerName(Driver, nullptr, nullptr, languages, &nothing))) {
    if (IsEmptyText(childOnly)) return nullptr;
    if (!IsEmptyText(nothing) && WideCompare(childOnly, nothing) == 0) return nullptr;
  }
  return name;
}

// The first name any component name driver (version 2 first) gives.
const CHAR16* AskDrivers(const HandleBuffer& Drivers2, const HandleBuffer& Drivers1, EFI_HANDLE Parent,
                         EFI_HANDLE Disk) {
  const HandleBuffer* lists[] = {&Drivers2, &Drivers1};
  const EFI_GUID* guids[] = {&EFI_COMPONENT_NAME2_PROTOCOL::kGuid, &EFI_COMPONENT_NAME_PROTOCOL_GUID};
  for (UINTN list = 0; list < 2; ++list) {
    for (EFI_HANDLE handle : *lists[list]) {
      auto* driver =
          HandleProtocol<EFI_COMPONENT_NAME2_PROTOCOL>(gSupportServices.BootServices, handle, *guids[list]).Interface;
      if (driver == nullptr) continue;
      if (const CHAR16* name = AskDriver(driver, Parent, Disk)) return name;
    }
  }
  return nullptr;
}

// A pool copy of Text without leading and trailing spaces.
CHAR16* TrimmedCopy(const CHAR16* Text) {
  UINTN length = WideLengthBounded(Text, kStringLimit);
  UINTN start = 0;
  while (start < length && Text[start] == u' ') ++start;
  while (length > start && Text[length - 1] == u' ') --length;
  auto* copy = static_cast<CHAR16*>(PoolAllocZeroed((length - start + 1) * sizeof(CHAR16)));
  if (copy != nullptr) CopyBytes(copy, Text + start, (length - start) * sizeof(CHAR16));
  return copy;
}

// The model name of Disk: climbs from the disk towards its PCI controller, asking the
// drivers about each parent on the way.
CHAR16* NameOfDisk(const HandleBuffer& Drivers2, const HandleBuffer& Drivers1, EFI_HANDLE Disk) {
  EFI_HANDLE current = Disk;
  for (;;) {
    EFI_DEVICE_PATH_PROTOCOL* path = DevicePathFromHandle(current);
    if (path == nullptr) return nullptr;
    bool droppedPci = false;
    PoolPtr<EFI_DEVICE_PATH_PROTOCOL> shortened(DropLastNode(path, &droppedPci));
    if (!shortened) return nullptr;
    EFI_DEVICE_PATH_PROTOCOL* remaining = shortened.Get();
    EFI_HANDLE parent = nullptr;
    EFI_BOOT_SERVICES* boot = gSupportServices.BootServices;
    if (EFI_ERROR(boot->LocateDevicePath(&EFI_DEVICE_PATH_PROTOCOL::kGuid, &remaining, &parent))) return nullptr;
    if (const CHAR16* name = AskDrivers(Drivers2, Drivers1, parent, Disk)) return TrimmedCopy(name);
    if (droppedPci || parent == current) return nullptr;
    current = parent;
  }
}

bool Append(ControllerNameList* List, EFI_DEVICE_PATH_PROTOCOL* DevicePath, CHAR16* Name) {
  if (List->Count == List->Capacity) {
    UINTN capacity = List->Capacity + kGrowBy;
    void* grown =
        PoolResize(List->Capacity * sizeof(ControllerNameEntry), capacity * sizeof(ControllerNameEntry), List->Entries);
    if (grown == nullptr) return false;
    List->Entries = static_cast<ControllerNameEntry*>(grown);
    List->Capacity = capacity;
  }
  List->Entries[List->Count++] = {DevicePath, Name};
  return true;
}

}  // namespace

[[nodiscard]] EFI_STATUS BuildControllerNameList(ControllerNameList* List) {
  *List = {};
  EFI_BOOT_SERVICES* boot = gSupportServices.BootServices;
  const HandleBuffer disks = HandleBuffer::Carrying<EFI_BLOCK_IO_PROTOCOL>(boot);
  if (disks.Empty()) return EFI_NOT_FOUND;
  const HandleBuffer drivers2 = HandleBuffer::Carrying<EFI_COMPONENT_NAME2_PROTOCOL>(boot);
  const HandleBuffer drivers1 = HandleBuffer::Locate(boot, ByProtocol, &EFI_COMPONENT_NAME_PROTOCOL_GUID);
  for (EFI_HANDLE disk : disks) {
    EFI_DEVICE_PATH_PROTOCOL* path = DevicePathFromHandle(disk);
    if (path == nullptr || HasMediaNode(path)) continue;
    CHAR16* name = NameOfDisk(drivers2, drivers1, disk);
    if (name == nullptr) continue;
    if (!Append(List, path, name)) {
      PoolFree(name);
      return EFI_OUT_OF_RESOURCES;
    }
  }
  return EFI_SUCCESS;
}

void FreeControllerNameList(ControllerNameList* List) {
  for (UINTN i = 0; i < List->Count; ++i) PoolFree(List->Entries[i].Name);
  PoolFree(List->Entries);
  *List = {};
}

namespace {

constinit ControllerNameList gPassNames = {};
constinit bool gPassNamesBuilt = false;

}  // namespace

const ControllerNameList* PassControllerNames() {
  if (!VariablePassOpen()) return nullptr;
  if (!gPassNamesBuilt) {
    if (!ReleaseWithPass(ForgetPassControllerNames)) return nullptr;
    // A list cut short by a lack of memory is not kept: the next naming tries again.
    if (BuildControllerNameList(&gPassNames) == EFI_OUT_OF_RESOURCES) {
      FreeControllerNameList(&gPassNames);
      return nullptr;
    }
    gPassNamesBuilt = true;
  }
  return &gPassNames;
}

void ForgetPassControllerNames() {
  FreeControllerNameList(&gPassNames);
  gPassNamesBuilt = false;
}

namespace {

// Whether every node of Prefix (up to its end) equals the node at the same place of Path.
bool IsNodePrefix(const EFI_DEVICE_PATH_PROTOCOL* Prefix, const EFI_DEVICE_PATH_PROTOCOL* Path) {
  const EFI_DEVICE_PATH_PROTOCOL* a = Prefix;
  const EFI_DEVICE_PATH_PROTOCOL* b = Path;
  for (; !IsDevicePathEndEntire(a); a = NextDevicePathNode(a), b = NextDevicePathNode(b)) {
    if (!DevicePathNodeIsWalkable(a) || !DevicePathNodeIsWalkable(b) || IsDevicePathEndEntire(b)) return false;
    UINT16 length = DevicePathNodeLength(a);
    if (DevicePathNodeLength(b) != length || CompareBytes(a, b, length) != 0) return false;
  }
  return true;
}

}  // namespace

const ControllerNameEntry* FindControllerName(const ControllerNameList& List,
                                              const EFI_DEVICE_PATH_PROTOCOL* DevicePath) {
  if (DevicePath == nullptr) return nullptr;
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> expanded;
  if (IsHardDriveNode(DevicePath)) expanded.Reset(ExpandHardDriveShortForm(DevicePath));
  const EFI_DEVICE_PATH_PROTOCOL* path = expanded ? expanded.Get() : DevicePath;
  for (UINTN i = 0; i < List.Count; ++i)
    if (IsNodePrefix(List.Entries[i].DevicePath, path)) return &List.Entries[i];
  return nullptr;
}
