// The platform's list of operating-system loaders: UTF-16 PCD entries of one token
// space, read in token order. An entry is
//   field 1 "\t" field 2 [ "\t" field 3 ]
// where "\t" is the two characters backslash and t, a doubled backslash stands for one,
// field 1 holds loader paths separated by "|" ("$cpu$" stands for "x64"), field 2 is the
// option description and a field 3 other than "SECURE" puts the entry in the second pass.
#pragma once

#include "uefi/device_path.h"
#include "uefi/status.h"

inline constexpr EFI_GUID kLoaderListTokenSpace = {
    0xd5eac930, 0xe571, 0x4a98, {0xa8, 0xb8, 0x1d, 0x79, 0x99, 0xb0, 0x1c, 0xbf}};
// Offered only to internal disks (and to USB disks when a USB class option exists).
inline constexpr UINTN kLoaderTokenInternalDisk = 1;
// Used only in the platform's tools boot mode.
inline constexpr UINTN kLoaderTokenToolsMode = 0x102;

enum class LoaderEntryPass : UINT8 { First = 0, Second = 1, Unreadable = 2 };

// One entry split into its fields, escapes resolved: the fields lie one after another
// in Text, each ended by a NUL.
struct LoaderEntry {
  CHAR16* Text;  // pool, owned
  UINTN FieldCount;
};

// Reads and splits the entry of Token; false when it cannot be read (no entry, an
// empty one, no memory). The caller frees Entry->Text.
bool ReadLoaderEntry(UINTN Token, LoaderEntry* Entry);
// Field Index (0 is field 1) of a split entry, or null beyond the last.
const CHAR16* LoaderEntryField(const LoaderEntry& Entry, UINTN Index);

LoaderEntryPass EntryPass(UINTN Token);

// The option description (field 2) as new pool text; null without a field separator or
// without memory.
CHAR16* LoaderDescription(UINTN Token);

// The loader paths of Token as device paths: each non-empty path of field 1 becomes a
// file path node after Handle's device path (a bare file path when Handle is null). The
// caller frees the array and every path with FreeLoaderCandidates. EFI_OUT_OF_RESOURCES
// (nothing returned) when memory runs out, EFI_NOT_FOUND for an unreadable entry.
[[nodiscard]] EFI_STATUS LoaderCandidates(EFI_HANDLE Handle, UINTN Token, EFI_DEVICE_PATH_PROTOCOL*** Paths,
                                          UINTN* Count);
void FreeLoaderCandidates(EFI_DEVICE_PATH_PROTOCOL** Paths, UINTN Count);

// The first token (first-pass entries before second-pass ones) one of whose loader
// paths names the same file as DevicePath's first file path node, without regard to
// case; 0 when none or when DevicePath has no file path node.
UINTN FindLoaderToken(const EFI_DEVICE_PATH_PROTOCOL* DevicePath);
