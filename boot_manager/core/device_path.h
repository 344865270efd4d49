// Device path helpers of the driver on top of the platform's device path utilities
// (gDriverCore.DevicePathUtilities): file paths, checks of untrusted paths, instance
// membership and hard-drive short forms. Returned paths are pool owned by the caller.
#pragma once

#include "support/memory/pool.h"
#include "uefi/device_path.h"
#include "uefi/device_path_nodes.h"

// The device path installed on Handle (the interface itself, not a copy), or null.
EFI_DEVICE_PATH_PROTOCOL* DevicePathFromHandle(EFI_HANDLE Handle);

// The device path of Device (none when Device is null) followed by one file path node
// for FileName. Null when memory runs out.
EFI_DEVICE_PATH_PROTOCOL* BuildFileDevicePath(EFI_HANDLE Device, const CHAR16* FileName);

// Size in bytes, end node included, of the device path at Path when it is well-formed
// and lies within MaxSize bytes; 0 otherwise. Reads nothing at or past Path + MaxSize.
UINTN ValidDevicePathSize(const EFI_DEVICE_PATH_PROTOCOL* Path, UINTN MaxSize);

// Whether Path equals one of the instances of MultiPath.
bool IsDevicePathInstanceOf(const EFI_DEVICE_PATH_PROTOCOL* MultiPath, const EFI_DEVICE_PATH_PROTOCOL* Path);

// Whether Path holds a hard drive node naming the same partition as HardDriveNode
// (partition number, MBR type, signature type and signature; start and size ignored).
bool MatchHardDriveNode(const EFI_DEVICE_PATH_PROTOCOL* Path, const EFI_DEVICE_PATH_PROTOCOL* HardDriveNode);

// The full device path for a path that begins with a hard drive node: the block I/O
// device holding that partition followed by the rest of ShortPath. Null when none.
EFI_DEVICE_PATH_PROTOCOL* ExpandHardDriveShortForm(const EFI_DEVICE_PATH_PROTOCOL* ShortPath);

// The first node of Path with this type and subtype, or null. Stops at the end node
// and at a node too short to step over.
const EFI_DEVICE_PATH_PROTOCOL* FindDevicePathNode(const EFI_DEVICE_PATH_PROTOCOL* Path, UINT8 Type, UINT8 SubType);

// A node is a usable hard drive node when it has that type and its full length.
bool IsHardDriveNode(const EFI_DEVICE_PATH_PROTOCOL* Node);

// Whether the first file path nodes of A and B name the same file, compared without
// regard to case by the platform's Unicode collation: Different without one, or when
// either path has no file path node; Unknown when pool ran short for the copies of the
// names, which tells nothing about them.
enum class FileNameMatch { Same, Different, Unknown };
[[nodiscard]] FileNameMatch CompareFileNames(const EFI_DEVICE_PATH_PROTOCOL* A, const EFI_DEVICE_PATH_PROTOCOL* B);

// The path name of a file path node as a new NUL-terminated, aligned pool string (the
// node's text need not be terminated or aligned). Null when memory runs out or the
// node is shorter than its header.
CHAR16* DuplicateFilePathName(const EFI_DEVICE_PATH_PROTOCOL* FileNode);

// The same text for a caller that only passes it on (to a file open, a comparison, the
// print engine): held by the record itself when it is as short as loader paths are, in
// pool otherwise, so a look at a name takes no pool round trip. Text() is null when the
// node is shorter than its header or memory runs out.
class FilePathName {
 public:
  explicit FilePathName(const EFI_DEVICE_PATH_PROTOCOL* FileNode);
  FilePathName(const FilePathName&) = delete;
  FilePathName& operator=(const FilePathName&) = delete;
  CHAR16* Text() const { return text_; }

 private:
  static constexpr UINTN kInlineCharacters = 128;
  CHAR16 inline_[kInlineCharacters + 1];
  PoolPtr<CHAR16> pool_;
  CHAR16* text_ = nullptr;
};
