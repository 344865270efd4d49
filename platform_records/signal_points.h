// The signal point registry shared by the platform's drivers: a list of headers, one
// per signal point GUID, each with five handler lists by priority. Other drivers read
// and write the same records, so every offset is fixed.
#pragma once

#include "platform_records/signature.h"
#include "uefi/list_entry.h"
#include "uefi/status.h"

inline constexpr UINT32 kSignalPointHeaderSignature = SignatureOf('Q', 'V', 'C', 'H');
inline constexpr UINT32 kSignalPointHandlerSignature = SignatureOf('Q', 'V', 'C', 'P');
inline constexpr UINTN kSignalPointPriorityLists = 5;
// The priority that each handler list holds; other priorities go to list 0.
inline constexpr UINT32 kSignalPointPriorities[kSignalPointPriorityLists] = {16, 9, 8, 7, 6};

// A handler's Status bit that stops the dispatch (the registry clears it again).
inline constexpr UINT32 kSignalPointStopDispatch = 0x80;
// Status value by which a handler tells the raiser that it changed the payload.
inline constexpr UINT32 kSignalPointPayloadChanged = 2;
// Returned by registration when the signal point has already been raised.
inline constexpr EFI_STATUS kSignalPointAlreadyRaised = 5;

struct SignalPointHandler;
using SignalPointFunction = EFI_STATUS(EFIAPI*)(EFI_EVENT Event, SignalPointHandler* Handler);

#pragma pack(push, 1)
struct SignalPointHeader {
  UINT32 Signature;
  UINT8 Reserved0[4];
  ListEntry Link;
  ListEntry Handlers[kSignalPointPriorityLists];
  UINT8 Reserved1[184 - 104];
  UINT64 RaiseCount;
  UINT8 Reserved2[4];
  EFI_GUID Guid;
  UINT8 Reserved3[4];
  struct SignalPointContext* Context;  // context of the raise in progress
  UINT64 DispatchDepth;
};

struct SignalPointHandler {
  UINT32 Signature;
  UINT8 Reserved0[4];
  ListEntry Link;
  UINT8 Reserved1[16];
  EFI_GUID Guid;
  UINT32 Priority;
  UINT8 Reserved2[4];
  SignalPointFunction Function;
  UINT8 Reserved3[24];
  UINT8 Removed;
  UINT8 Reserved4[7];
};

struct SignalPointContext {
  UINT32 Size;
  UINT32 Status;
};
#pragma pack(pop)

static_assert(sizeof(SignalPointHeader) == 232);
static_assert(offsetof(SignalPointHeader, Link) == 8);
static_assert(offsetof(SignalPointHeader, Handlers) == 24);
static_assert(offsetof(SignalPointHeader, RaiseCount) == 184);
static_assert(offsetof(SignalPointHeader, Guid) == 196);
static_assert(offsetof(SignalPointHeader, Context) == 216);
static_assert(offsetof(SignalPointHeader, DispatchDepth) == 224);
static_assert(sizeof(SignalPointHandler) == 104);
static_assert(offsetof(SignalPointHandler, Link) == 8);
static_assert(offsetof(SignalPointHandler, Guid) == 40);
static_assert(offsetof(SignalPointHandler, Priority) == 56);
static_assert(offsetof(SignalPointHandler, Function) == 64);
static_assert(offsetof(SignalPointHandler, Removed) == 96);
static_assert(sizeof(SignalPointContext) == 8);

inline constexpr EFI_GUID kSignalPointListProtocolGuid = {
    0xf4540d21, 0x18c6, 0x4e74, {0xbc, 0x2d, 0x3c, 0x6f, 0xa0, 0x8d, 0x8b, 0xc6}};

// Signal points this driver serves or raises.
inline constexpr EFI_GUID kSetupFormsSignal = {
    0xd74ef78e, 0xc75b, 0x4786, {0xba, 0x79, 0xd2, 0xc2, 0xb6, 0x72, 0x52, 0x50}};
inline constexpr UINT32 kSetupFormsPriority = 8;
inline constexpr EFI_GUID kBootOptionRemovalSignal = {
    0x5a5c6d88, 0x3ad9, 0x4e43, {0xb1, 0xb7, 0x98, 0x31, 0x57, 0x42, 0xad, 0x4c}};
inline constexpr EFI_GUID kBootFailureSignal = {
    0xd4e5b97d, 0xb7de, 0x469b, {0xb7, 0xe3, 0x2a, 0x9c, 0x27, 0x6a, 0x11, 0xe8}};
inline constexpr EFI_GUID kEnumerationStartSignal = {
    0xe94da155, 0x331a, 0x4944, {0xb8, 0x21, 0xe1, 0x68, 0xdd, 0x30, 0xdc, 0xbc}};
inline constexpr EFI_GUID kEnumerationEndSignal = {
    0x16bb17c5, 0x5757, 0x46fc, {0xa3, 0xef, 0xdb, 0x00, 0xbd, 0xc0, 0xab, 0xb1}};
