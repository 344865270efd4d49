// Messages to SMM handlers through EFI_SMM_COMMUNICATION_PROTOCOL (located on first use
// and kept), built in the communication buffer that the SMM communication region table
// names.
#pragma once

#include "uefi/status.h"

struct EFI_SMM_COMMUNICATION_PROTOCOL;

// The located protocol, or null.
EFI_SMM_COMMUNICATION_PROTOCOL* SmmCommunication();

// The first conventional-memory region of at least kSmmCommunicationBufferMinimum bytes
// in the region table (searched once and kept); null without one.
inline constexpr UINTN kSmmCommunicationBufferMinimum = 80;
void* SmmCommunicationBuffer();
