// ExplorerScreenProtocol: the platform's component that owns the screen around the file
// explorer, an outside component located by GUID. Only the members below are called;
// the slots between them are the component's own. Packed.
#pragma once

#include "uefi/status.h"

// The component's state record as the explorer reads and writes it; the component may
// keep more after byte 27, which the explorer never touches.
#pragma pack(push, 1)
struct ExplorerScreenState {
  UINT32 Reserved0;
  UINT32 Flags;      // a failed start sets kExplorerScreenRedrawFlags
  UINT8 KeepScreen;  // not 0: the screen is let go before a file is started
  UINT8 Reserved9[11];
  UINT32 ScrollOffset;  // cleared after a failed start
  UINT32 SelectedItem;  // cleared after a failed start
};
#pragma pack(pop)
static_assert(sizeof(ExplorerScreenState) == 28);
static_assert(offsetof(ExplorerScreenState, Flags) == 4);
static_assert(offsetof(ExplorerScreenState, KeepScreen) == 8);
static_assert(offsetof(ExplorerScreenState, ScrollOffset) == 20);
static_assert(offsetof(ExplorerScreenState, SelectedItem) == 24);

inline constexpr UINT32 kExplorerScreenRedrawFlags = 0x81000000;
// The window the explorer asks for after a failed start.
inline constexpr UINTN kExplorerScreenWidth = 720;
inline constexpr UINTN kExplorerScreenHeight = 475;

struct ExplorerScreenProtocol;
using ExplorerScreenCall = EFI_STATUS(EFIAPI*)(ExplorerScreenProtocol* This);

#pragma pack(push, 1)
struct ExplorerScreenProtocol {
  static constexpr EFI_GUID kGuid = {0xec002edf, 0x15e9, 0x499e, {0xad, 0xb1, 0x3d, 0x7b, 0xb1, 0x29, 0x47, 0xf5}};
  UINT8 Reserved0[8];
  ExplorerScreenCall Show;  // draws the explorer's screen again
  ExplorerScreenCall Hide;  // lets the screen go before a file is started
  UINT8 Reserved24[8];
  EFI_STATUS(EFIAPI* SetWindow)(ExplorerScreenProtocol* This, UINTN Width, UINTN Height);
  ExplorerScreenCall Release;  // gives up what the component holds on the screen
  UINT8 Reserved48[8];
  EFI_STATUS(EFIAPI* SetState)(ExplorerScreenProtocol* This, const ExplorerScreenState* State);
  EFI_STATUS(EFIAPI* GetState)(ExplorerScreenProtocol* This, ExplorerScreenState* State);
};
#pragma pack(pop)
static_assert(offsetof(ExplorerScreenProtocol, Show) == 8);
static_assert(offsetof(ExplorerScreenProtocol, Hide) == 16);
static_assert(offsetof(ExplorerScreenProtocol, SetWindow) == 32);
static_assert(offsetof(ExplorerScreenProtocol, Release) == 40);
static_assert(offsetof(ExplorerScreenProtocol, SetState) == 56);
static_assert(offsetof(ExplorerScreenProtocol, GetState) == 64);
static_assert(sizeof(ExplorerScreenProtocol) == 72);

inline constexpr EFI_GUID kExplorerScreenProtocolGuid = ExplorerScreenProtocol::kGuid;
