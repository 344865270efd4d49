// The platform's SMM variable service. Outside SMM the driver never holds its interface
// (its members are only called from inside SMM); its GUID also names the variable
// messages sent through SMM communication.
#pragma once

#include "uefi/tables.h"

struct SmmVariableProtocol {
  static constexpr EFI_GUID kGuid = {0xed32d533, 0x99e6, 0x4209, {0x9c, 0xc0, 0x2d, 0x72, 0xcd, 0xd9, 0x98, 0xa7}};
  decltype(EFI_RUNTIME_SERVICES::GetVariable) GetVariable;
  decltype(EFI_RUNTIME_SERVICES::GetNextVariableName) GetNextVariableName;
  decltype(EFI_RUNTIME_SERVICES::SetVariable) SetVariable;
  decltype(EFI_RUNTIME_SERVICES::QueryVariableInfo) QueryVariableInfo;
};
static_assert(offsetof(SmmVariableProtocol, SetVariable) == 16);

inline constexpr EFI_GUID kSmmVariableProtocolGuid = SmmVariableProtocol::kGuid;
// Installed by the platform once its variable service takes writes through SMM.
inline constexpr EFI_GUID kSmmVariableWriteReadyGuid = {
    0xcd3d0a05, 0x9e24, 0x437c, {0xa8, 0x91, 0x1e, 0xe0, 0x53, 0xdb, 0x76, 0x38}};
