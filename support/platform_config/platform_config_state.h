// Module-wide state of the platform configuration channels: what was located or built
// on first use and is kept afterwards. Zero at load; tests reset it.
#pragma once

#include "uefi/base_types.h"

struct EFI_PCD_PROTOCOL;
struct EFI_SMM_COMMUNICATION_PROTOCOL;

struct PlatformConfigState {
  const void* HobList;  // start of the HOB list; null when the platform gives none
  bool HobListSearched;
  EFI_PCD_PROTOCOL* Pcd;
  EFI_SMM_COMMUNICATION_PROTOCOL* SmmCommunication;
  void* CommunicationBuffer;  // from the SMM communication region table; null: none
  bool CommunicationBufferSearched;
  void* TraceHandle;  // runtime pool record of the trace channel
  bool TraceHandleFailed;
};

extern constinit PlatformConfigState gPlatformConfig;

void ResetPlatformConfigState();
