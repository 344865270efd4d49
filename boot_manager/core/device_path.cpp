#include "boot_manager/core/device_path.h"

#include "boot_manager/core/device_path_nodes.h"
#include "boot_manager/core/driver_state.h"
#include "boot_manager/core/pass_handles.h"
#include "support/memory/memory.h"
#include "support/memory/pool.h"
#include "support/services.h"
#include "support/strings/strings.h"
#include "uefi/handle_buffer.h"
#include "uefi/protocol_access.h"
#include "uefi/protocols/block_io.h"
#include "uefi/protocols/device_path_utilities.h"
#include "uefi/protocols/unicode_collation.h"

namespace {

// The largest file name a file path node can carry: its Length is 16 bits.
constexpr UINTN kMaxFileNameCharacters = (0xFFFF - sizeof(FILEPATH_DEVICE_PATH)) / sizeof(CHAR16) - 1;

}  // namespace

EFI_DEVICE_PATH_PROTOCOL* DevicePathFromHandle(EFI_HANDLE Handle) {
  return HandleProtocol<EFI_DEVICE_PATH_PROTOCOL>(gSupportServices.BootServices, Handle).Interface;
}

EFI_DEVICE_PATH_PROTOCOL* BuildFileDevicePath(EFI_HANDLE Device, const CHAR16* FileName) {
  EFI_DEVICE_PATH_UTILITIES_PROTOCOL* utilities = gDriverCore.DevicePathUtilities;
  if (utilities == nullptr || FileName == nullptr) return nullptr;
  UINTN characters = WideLengthBounded(FileName, kMaxFileNameCharacters + 1);
  if (characters > kMaxFileNameCharacters) return nullptr;

  UINTN nameBytes = (characters + 1) * sizeof(CHAR16);
  PoolPtr<UINT8> filePath(
      static_cast<UINT8*>(PoolAllocZeroed(nameBytes + sizeof(FILEPATH_DEVICE_PATH) + END_DEVICE_PATH_LENGTH)));
  if (!filePath) return nullptr;
  auto* node = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(filePath.Get());
  node->Type = MEDIA_DEVICE_PATH;
  node->SubType = MEDIA_FILEPATH_DP;
  SetDevicePathNodeLength(node, static_cast<UINT16>(sizeof(FILEPATH_DEVICE_PATH) + nameBytes));
  CopyBytes(filePath.Get() + sizeof(FILEPATH_DEVICE_PATH), FileName, nameBytes);
  SetDevicePathEndEntire(NextDevicePathNode(node));

  EFI_DEVICE_PATH_PROTOCOL* device = Device != nullptr ? DevicePathFromHandle(Device) : nullptr;
  return utilities->AppendDevicePath(device, node);
}

UINTN ValidDevicePathSize(const EFI_DEVICE_PATH_PROTOCOL* Path, UINTN MaxSize) {
  if (Path == nullptr) return 0;
  const UINT8* start = reinterpret_cast<const UINT8*>(Path);
  UINTN total = 0;
  // Every header is read only once it is known to lie within MaxSize; a header that
  // does not could not be followed by the end node in time either.
  while (total <= MaxSize && MaxSize - total >= END_DEVICE_PATH_LENGTH) {
    const auto* node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(start + total);
    UINTN length = DevicePathNodeLength(node);
    // The end node is recognised before the general length check, because its length must be
    // exact. An end-of-instance node is stepped over like an ordinary one, so a path with several
    // instances is measured up to its final end.
    if (IsDevicePathEndEntire(node)) {
      if (length != END_DEVICE_PATH_LENGTH) return 0;
      return total + length;
    }
    // A length of 0 would keep the walk on the same node for ever, and 1 to 3 would land inside
    // the current header.
    if (length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) return 0;
    total += length;
    // There must still be room for an end node. After a 20-byte node, a MaxSize of 24 leaves the 4
    // bytes needed, while 23 leaves 3 and the path is refused.
    if (total > MaxSize || MaxSize - total < END_DEVICE_PATH_LENGTH) return 0;
  }
  return 0;
}

bool IsDevicePathInstanceOf(const EFI_DEVICE_PATH_PROTOCOL* MultiPath, const EFI_DEVICE_PATH_PROTOCOL* Path) {
  EFI_DEVICE_PATH_UTILITIES_PROTOCOL* utilities = gDriverCore.DevicePathUtilities;
  if (MultiPath == nullptr || Path == nullptr || utilities == nullptr) return false;
  UINTN pathSize = utilities->GetDevicePathSize(Path);
  // The cast serves the protocol's signature; the call moves this local pointer on to the next
  // instance and sets it to null after the last.
  auto* remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL*>(MultiPath);
  while (remaining != nullptr) {
    UINTN size = 0;
    // The utilities return each instance as a new pool copy with its own end node, so it compares
    // directly with a complete Path and is freed on every pass.
    PoolPtr<EFI_DEVICE_PATH_PROTOCOL> instance(utilities->GetNextDevicePathInstance(&remaining, &size));
    if (!instance) break;
    // A Path shorter than the instance differs from it before its own end node, so
    // the comparison never needs bytes past Path.
    if (size == 0 || (size <= pathSize && CompareBytes(instance.Get(), Path, size) == 0)) return true;
  }
  return false;
}

const EFI_DEVICE_PATH_PROTOCOL* FindDevicePathNode(const EFI_DEVICE_PATH_PROTOCOL* Path, UINT8 Type, UINT8 SubType) {
  if (Path == nullptr) return nullptr;
  // The end test comes first, so the final end node itself is never returned. End-of-instance
  // nodes do not stop the search, which therefore goes on into later instances.
  for (const auto* node = Path; !IsDevicePathEndEntire(node) && DevicePathNodeIsWalkable(node);
       node = NextDevicePathNode(node)) {
    if (IsDevicePathNode(node, Type, SubType)) return node;
  }
  return nullptr;
}

bool IsHardDriveNode(const EFI_DEVICE_PATH_PROTOCOL* Node) {
  return Node != nullptr && IsDevicePathNode(Node, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP) &&
         DevicePathNodeLength(Node) >= sizeof(HARDDRIVE_DEVICE_PATH);
}

namespace {

bool SamePartition(const HARDDRIVE_DEVICE_PATH* A, const HARDDRIVE_DEVICE_PATH* B) {
  return A->PartitionNumber == B->PartitionNumber && A->MBRType == B->MBRType && A->SignatureType == B->SignatureType &&
         CompareBytes(A->Signature, B->Signature, sizeof(A->Signature)) == 0;
}

}  // namespace

bool MatchHardDriveNode(const EFI_DEVICE_PATH_PROTOCOL* Path, const EFI_DEVICE_PATH_PROTOCOL* HardDriveNode) {
  // Only a complete hard drive node names a partition; any other node would have its
  // neighbours' bytes read as partition fields.
  if (Path == nullptr || !IsHardDriveNode(HardDriveNode)) return false;
  const auto* wanted = reinterpret_cast<const HARDDRIVE_DEVICE_PATH*>(HardDriveNode);
  for (const auto* node = Path; !IsDevicePathEndEntire(node) && DevicePathNodeIsWalkable(node);
       node = NextDevicePathNode(node)) {
    if (IsHardDriveNode(node) && SamePartition(reinterpret_cast<const HARDDRIVE_DEVICE_PATH*>(node), wanted)) {
      return true;
    }
  }
  return false;
}

EFI_DEVICE_PATH_PROTOCOL* ExpandHardDriveShortForm(const EFI_DEVICE_PATH_PROTOCOL* ShortPath) {
  EFI_DEVICE_PATH_UTILITIES_PROTOCOL* utilities = gDriverCore.DevicePathUtilities;
  if (ShortPath == nullptr || utilities == nullptr ||
      !IsDevicePathNode(ShortPath, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP)) {
    return nullptr;
  }
  const EFI_DEVICE_PATH_PROTOCOL* rest = NextDevicePathNode(ShortPath);
  // Within a pass the block I/O handles and their paths are found once.
  if (const BlockIoHandleTable* table = PassBlockIoHandles()) {
    for (UINTN i = 0; i < table->Count; ++i) {
      if (table->Paths[i] != nullptr && MatchHardDriveNode(table->Paths[i], ShortPath))
        return utilities->AppendDevicePath(table->Paths[i], rest);
    }
    return nullptr;
  }
  const HandleBuffer handles = HandleBuffer::Carrying<EFI_BLOCK_IO_PROTOCOL>(gSupportServices.BootServices);
  for (EFI_HANDLE handle : handles) {
    EFI_DEVICE_PATH_PROTOCOL* devicePath = DevicePathFromHandle(handle);
    if (devicePath != nullptr && MatchHardDriveNode(devicePath, ShortPath)) {
      return utilities->AppendDevicePath(devicePath, rest);
    }
  }
  return nullptr;
}

CHAR16* DuplicateFilePathName(const EFI_DEVICE_PATH_PROTOCOL* FileNode) {
  if (FileNode == nullptr || DevicePathNodeLength(FileNode) < sizeof(FILEPATH_DEVICE_PATH)) return nullptr;
  // The count comes from the node length, not from a terminator, and an odd last byte is dropped:
  // 7 bytes of text give 3 characters. The extra zeroed character below terminates the name.
  UINTN characters = (DevicePathNodeLength(FileNode) - sizeof(FILEPATH_DEVICE_PATH)) / sizeof(CHAR16);
  auto* name = static_cast<CHAR16*>(PoolAllocZeroed((characters + 1) * sizeof(CHAR16)));
  if (name == nullptr) return nullptr;
  CopyBytes(name, reinterpret_cast<const UINT8*>(FileNode) + sizeof(FILEPATH_DEVICE_PATH), characters * sizeof(CHAR16));
  return name;
}

FilePathName::FilePathName(const EFI_DEVICE_PATH_PROTOCOL* FileNode) {
  if (FileNode == nullptr || DevicePathNodeLength(FileNode) < sizeof(FILEPATH_DEVICE_PATH)) return;
  UINTN characters = (DevicePathNodeLength(FileNode) - sizeof(FILEPATH_DEVICE_PATH)) / sizeof(CHAR16);
  if (characters > kInlineCharacters) {
    pool_.Reset(DuplicateFilePathName(FileNode));
    text_ = pool_.Get();
    return;
  }
  CopyBytes(inline_, reinterpret_cast<const UINT8*>(FileNode) + sizeof(FILEPATH_DEVICE_PATH),
            characters * sizeof(CHAR16));
  inline_[characters] = 0;
  text_ = inline_;
}

FileNameMatch CompareFileNames(const EFI_DEVICE_PATH_PROTOCOL* A, const EFI_DEVICE_PATH_PROTOCOL* B) {
  const auto found = LocateProtocol<EFI_UNICODE_COLLATION_PROTOCOL>(gSupportServices.BootServices);
  if (!found.Succeeded()) return FileNameMatch::Different;
  EFI_UNICODE_COLLATION_PROTOCOL* collation = found.Interface;
  const EFI_DEVICE_PATH_PROTOCOL* fileA = FindDevicePathNode(A, MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP);
  const EFI_DEVICE_PATH_PROTOCOL* fileB = FindDevicePathNode(B, MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP);
  auto named = [](const EFI_DEVICE_PATH_PROTOCOL* Node) {
    return Node != nullptr && DevicePathNodeLength(Node) >= sizeof(FILEPATH_DEVICE_PATH);
  };
  if (!named(fileA) || !named(fileB)) return FileNameMatch::Different;
  FilePathName nameA(fileA);
  FilePathName nameB(fileB);
  if (nameA.Text() == nullptr || nameB.Text() == nullptr) return FileNameMatch::Unknown;
  return collation->StriColl(collation, nameA.Text(), nameB.Text()) == 0 ? FileNameMatch::Same
                                                                         : FileNameMatch::Different;
}
