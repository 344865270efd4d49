// EFI_SMM_COMMUNICATION_PROTOCOL (PI): hands a message buffer to an SMM handler named by
// the header GUID. Also the communication region table that tells where messages may
// be built.
#pragma once

#include "uefi/tables.h"

struct EFI_SMM_COMMUNICATION_PROTOCOL {
  static constexpr EFI_GUID kGuid = {0xc68ed8e2, 0x9dc6, 0x4cbd, {0x9d, 0x94, 0xdb, 0x65, 0xac, 0xc5, 0xc3, 0x32}};
  EFI_STATUS(EFIAPI* Communicate)(const EFI_SMM_COMMUNICATION_PROTOCOL* This, void* CommBuffer, UINTN* CommSize);
};
static_assert(sizeof(EFI_SMM_COMMUNICATION_PROTOCOL) == 8);

struct EFI_SMM_COMMUNICATE_HEADER {
  EFI_GUID HeaderGuid;
  UINTN MessageLength;
  // UINT8 Data[MessageLength] follows.
};
static_assert(sizeof(EFI_SMM_COMMUNICATE_HEADER) == 24);

inline constexpr EFI_GUID EFI_SMM_COMMUNICATION_PROTOCOL_GUID = EFI_SMM_COMMUNICATION_PROTOCOL::kGuid;

// Configuration table: the memory that the SMM side accepts communication buffers in.
// EFI_MEMORY_DESCRIPTOR entries of DescriptorSize bytes follow the header.
struct SmmCommunicationRegionTable {
  UINT32 Version;
  UINT32 NumberOfEntries;
  UINT32 DescriptorSize;
  UINT32 Reserved;
};
static_assert(sizeof(SmmCommunicationRegionTable) == 16);

inline constexpr EFI_GUID kSmmCommunicationRegionTableGuid = {
    0x4e28ca50, 0xd582, 0x44ac, {0xa1, 0x1f, 0xe3, 0xd5, 0x65, 0x26, 0xdb, 0x34}};
