// The records behind every list the boot maintenance pages show: a MenuList of MenuEntry
// records, each owning one context record of its kind (load option, console, file,
// driver handle, serial terminal, legacy device), the string id pools, and the fourteen
// menus of a session. Entries and contexts are pool, allocated zeroed; an entry owns its
// DisplayString, HelpString and context.
#pragma once

#include "platform_records/signature.h"
#include "uefi/base_types.h"
#include "uefi/device_path.h"
#include "uefi/legacy_boot_records.h"
#include "uefi/list_entry.h"
#include "uefi/protocols/simple_file_system.h"

inline constexpr UINTN kMenuListSignature = SignatureOf('m', 'e', 'n', 'u');
inline constexpr UINTN kMenuEntrySignature = SignatureOf('e', 'n', 't', 'r');

// MenuEntry::ContextKind.
inline constexpr UINTN kLoadOptionContextKind = 0;
inline constexpr UINTN kConsoleContextKind = 1;
inline constexpr UINTN kFileContextKind = 2;
inline constexpr UINTN kHandleContextKind = 3;
inline constexpr UINTN kTerminalContextKind = 5;
inline constexpr UINTN kLegacyDeviceContextKind = 9;

struct MenuEntry {
  UINTN Signature;
  ListEntry Link;
  UINTN OptionNumber;  // Boot####/Driver#### number of a load option; position for the other kinds
  CHAR16* DisplayString;
  CHAR16* HelpString;  // may be null
  UINT16 DisplayStringId;
  UINT16 HelpStringId;  // DisplayStringId when HelpString is null
  UINTN ContextKind;
  void* Context;
};

struct MenuList {
  UINTN Signature;
  ListEntry Head;
  UINTN Count;
};

// Kind 0: a Boot#### or Driver#### option, parsed from a private copy of the variable.
struct LoadOptionContext {
  UINT8 IsBootNext;      // the option is the current BootNext target
  UINT8 Deleted;         // delete mark
  UINT8 IsLegacy;        // first device path node is a BBS node (type 5, subtype 1)
  UINT8 IsActive;        // attribute bit 0
  UINT8 ForceReconnect;  // attribute bit 1
  UINTN OptionalDataSize;
  UINTN LoadOptionSize;
  void* LoadOption;  // the whole variable (own copy)
  UINT32 Attributes;
  UINT16 FilePathListLength;
  CHAR16* Description;                     // the same buffer as the entry's DisplayString
  EFI_DEVICE_PATH_PROTOCOL* FilePathList;  // own copy
  void* OptionalData;                      // own copy or null
};

// Kind 1: one instance of a console device set variable.
struct ConsoleContext {
  UINT8 IsActive;  // the path is an instance of the active console variable
  UINT8 IsTerminal;
  EFI_DEVICE_PATH_PROTOCOL* DevicePath;  // own copy
};

// Kind 2: a file system, load-file device, directory or file of the file explorer.
struct FileContext {
  EFI_HANDLE Handle;
  EFI_DEVICE_PATH_PROTOCOL* DevicePath;
  EFI_FILE_PROTOCOL* FileHandle;
  CHAR16* FileName;
  EFI_FILE_SYSTEM_INFO* Info;
  UINT8 IsRoot;
  UINT8 IsDir;
  UINT8 IsRemovableMedia;
  UINT8 IsLoadFile;
};

// Kind 3: a handle that can take a driver option (has a device path, no file system,
// no load file).
struct HandleContext {
  EFI_HANDLE Handle;
  EFI_DEVICE_PATH_PROTOCOL* DevicePath;  // not owned
};

// Kind 5: a serial terminal and its attributes.
struct TerminalContext {
  UINT64 BaudRate;
  UINT8 DataBits;
  UINT8 Parity;    // EFI_PARITY_TYPE
  UINT8 StopBits;  // EFI_STOP_BITS_TYPE
  UINT8 BaudRateIndex;
  UINT8 DataBitsIndex;
  UINT8 ParityIndex;
  UINT8 StopBitsIndex;
  UINT8 FlowControl;  // 0 none, 1 hardware
  UINT8 IsConIn;
  UINT8 IsConOut;
  UINT8 IsStdErr;
  UINT8 TerminalType;                    // 0 PC-ANSI, 1 VT-100, 2 VT-100+, 3 VT-UTF8
  EFI_DEVICE_PATH_PROTOCOL* DevicePath;  // own copy
};

// Kind 9: a device of the legacy BIOS's BBS table.
struct LegacyDeviceContext {
  BbsTableEntry* BbsEntry;
  UINT16 BbsIndex;
  UINT16 BbsCount;
  CHAR16* Description;  // the same buffer as the entry's DisplayString
};

// A pool of HII string ids in BmmHiiHandle, handed out one after another.
struct StringIdNode {
  UINT16 StringId;
  StringIdNode* Next;
};

struct StringIdPool {
  UINTN TotalNodes;
  StringIdNode* CurrentNode;
  StringIdNode* ListHead;
};

// The eight pools of a session (allocated as one zeroed array) and what they serve.
inline constexpr UINTN kStringIdPoolCount = 8;
inline constexpr UINTN kDirectoryStringPool = 0;
inline constexpr UINTN kBootOptionDisplayPool = 2;
inline constexpr UINTN kBootOptionHelpPool = 3;
inline constexpr UINTN kDriverOptionDisplayPool = 4;
inline constexpr UINTN kDriverOptionHelpPool = 5;

// The fourteen menus of a session, module-wide.
extern constinit MenuList gDirectoryMenu;
extern constinit MenuList gFileSystemMenu;
extern constinit MenuList gBootOptionMenu;
extern constinit MenuList gDriverOptionMenu;
extern constinit MenuList gDriverHandleMenu;
extern constinit MenuList gLegacyFloppyMenu;
extern constinit MenuList gLegacyHardDiskMenu;
extern constinit MenuList gLegacyCdRomMenu;
extern constinit MenuList gLegacyNetworkMenu;
extern constinit MenuList gLegacyBevMenu;
extern constinit MenuList gConsoleOutputMenu;
extern constinit MenuList gConsoleInputMenu;
extern constinit MenuList gStandardErrorMenu;
extern constinit MenuList gTerminalMenu;

// The session's string id pools (null outside a session).
extern constinit StringIdPool* gStringIdPools;

// The menu's entry at Index (0-based), or null past its end.
MenuEntry* MenuEntryAt(MenuList* Menu, UINTN Index);

// The entry that holds the list link.
inline MenuEntry* MenuEntryOfLink(ListEntry* Link) { return ListRecord<MenuEntry>(Link, offsetof(MenuEntry, Link)); }
