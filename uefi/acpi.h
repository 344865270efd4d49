// The ACPI tables a platform hands the operating system through the configuration
// table: the root system description pointer (ACPI 2.0 and later), the extended system
// description table and the fixed ACPI description table, with the generic address
// structure the FADT's extended fields use. Packed layouts as the ACPI specification's
// tables give them.
#pragma once

#include <cstddef>

#include "uefi/base_types.h"

// The configuration table entry of the ACPI 2.0+ RSDP.
inline constexpr EFI_GUID EFI_ACPI_20_TABLE_GUID = {
    0x8868e871, 0xe4f1, 0x11d3, {0xbc, 0x22, 0x00, 0x80, 0xc7, 0x3c, 0x88, 0x81}};

#pragma pack(push, 1)

struct ACPI_RSDP {
  char Signature[8];  // "RSD PTR "
  UINT8 Checksum;     // over the first 20 bytes
  char OemId[6];
  UINT8 Revision;  // 2 for ACPI 2.0 and later
  UINT32 RsdtAddress;
  UINT32 Length;  // of this structure
  UINT64 XsdtAddress;
  UINT8 ExtendedChecksum;  // over the whole structure
  UINT8 Reserved[3];
};

struct ACPI_TABLE_HEADER {
  char Signature[4];
  UINT32 Length;  // of the whole table, header included
  UINT8 Revision;
  UINT8 Checksum;  // the table's bytes sum to zero
  char OemId[6];
  char OemTableId[8];
  UINT32 OemRevision;
  UINT32 CreatorId;
  UINT32 CreatorRevision;
};

struct ACPI_GENERIC_ADDRESS {
  UINT8 AddressSpaceId;  // 0 system memory, 1 system I/O
  UINT8 RegisterBitWidth;
  UINT8 RegisterBitOffset;
  UINT8 AccessSize;  // 1 byte, 2 word, 3 dword, 4 qword
  UINT64 Address;
};

inline constexpr UINT8 ACPI_ADDRESS_SPACE_SYSTEM_IO = 1;
inline constexpr UINT8 ACPI_ACCESS_SIZE_DWORD = 3;

// The FADT of ACPI 6 (major revision 6).
struct ACPI_FADT {
  ACPI_TABLE_HEADER Header;
  UINT32 FirmwareCtrl;
  UINT32 Dsdt;
  UINT8 Reserved0;
  UINT8 PreferredPmProfile;
  UINT16 SciInt;
  UINT32 SmiCmd;
  UINT8 AcpiEnable;
  UINT8 AcpiDisable;
  UINT8 S4BiosReq;
  UINT8 PstateCnt;
  UINT32 Pm1aEvtBlk;
  UINT32 Pm1bEvtBlk;
  UINT32 Pm1aCntBlk;
  UINT32 Pm1bCntBlk;
  UINT32 Pm2CntBlk;
  UINT32 PmTmrBlk;
  UINT32 Gpe0Blk;
  UINT32 Gpe1Blk;
  UINT8 Pm1EvtLen;
  UINT8 Pm1CntLen;
  UINT8 Pm2CntLen;
  UINT8 PmTmrLen;
  UINT8 Gpe0BlkLen;
  UINT8 Gpe1BlkLen;
  UINT8 Gpe1Base;
  UINT8 CstCnt;
  UINT16 PLvl2Lat;
  UINT16 PLvl3Lat;
  UINT16 FlushSize;
  UINT16 FlushStride;
  UINT8 DutyOffset;
  UINT8 DutyWidth;
  UINT8 DayAlrm;
  UINT8 MonAlrm;
  UINT8 Century;
  UINT16 IaPcBootArch;
  UINT8 Reserved1;
  UINT32 Flags;  // bit 8 TMR_VAL_EXT: the PM timer counts 32 bits rather than 24
  ACPI_GENERIC_ADDRESS ResetReg;
  UINT8 ResetValue;
  UINT16 ArmBootArch;
  UINT8 MinorVersion;
  UINT64 XFirmwareCtrl;
  UINT64 XDsdt;
  ACPI_GENERIC_ADDRESS XPm1aEvtBlk;
  ACPI_GENERIC_ADDRESS XPm1bEvtBlk;
  ACPI_GENERIC_ADDRESS XPm1aCntBlk;
  ACPI_GENERIC_ADDRESS XPm1bCntBlk;
  ACPI_GENERIC_ADDRESS XPm2CntBlk;
  ACPI_GENERIC_ADDRESS XPmTmrBlk;
  ACPI_GENERIC_ADDRESS XGpe0Blk;
  ACPI_GENERIC_ADDRESS XGpe1Blk;
  ACPI_GENERIC_ADDRESS SleepControlReg;
  ACPI_GENERIC_ADDRESS SleepStatusReg;
  UINT64 HypervisorVendorIdentity;
};

#pragma pack(pop)

static_assert(sizeof(ACPI_RSDP) == 36 && offsetof(ACPI_RSDP, XsdtAddress) == 24 &&
              offsetof(ACPI_RSDP, ExtendedChecksum) == 32);
static_assert(sizeof(ACPI_TABLE_HEADER) == 36 && offsetof(ACPI_TABLE_HEADER, Checksum) == 9 &&
              offsetof(ACPI_TABLE_HEADER, OemRevision) == 24);
static_assert(sizeof(ACPI_GENERIC_ADDRESS) == 12);
static_assert(sizeof(ACPI_FADT) == 276 && offsetof(ACPI_FADT, PmTmrBlk) == 76 && offsetof(ACPI_FADT, PmTmrLen) == 91 &&
              offsetof(ACPI_FADT, Flags) == 112 && offsetof(ACPI_FADT, XDsdt) == 140 &&
              offsetof(ACPI_FADT, XPmTmrBlk) == 208 && offsetof(ACPI_FADT, HypervisorVendorIdentity) == 268);
