// PlatformServicesProtocol: an outside component of the platform, located by GUID. Its
// interface is a packed table; only the members below are called, at the byte offsets
// the platform fixes (some of them odd). Members take no interface pointer unless their
// first parameter says so.
#pragma once

#include "uefi/device_path.h"
#include "uefi/status.h"

struct StoragePortMapProtocol;

#pragma pack(push, 1)
struct PlatformServicesProtocol {
  static constexpr EFI_GUID kGuid = {0xfde4ddf3, 0x2e37, 0x43f5, {0x91, 0x6a, 0xa1, 0x47, 0x6c, 0xca, 0x7a, 0x3c}};
  UINT8 Reserved0[93];
  // Second end-of-enumeration step, called after EnumerationEnding; result ignored. The
  // two steps let the platform act on the enumeration's result: they may change the
  // platform's settings and order lists, never a load option (Boot####, Driver####).
  EFI_STATUS(EFIAPI* EnumerationEnded)(PlatformServicesProtocol* This);
  UINT8 Reserved1[173 - 101];
  // Filled by the boot manager with the storage port map interface when it is null.
  StoragePortMapProtocol* StoragePortMap;
  UINT8 Reserved2[261 - 181];
  // Vendor device kind of a device path: 3 internal CD/DVD, 7 USB disk, 8 USB CD/DVD.
  UINT16(EFIAPI* GetVendorDeviceKind)(EFI_DEVICE_PATH_PROTOCOL* DevicePath);
  UINT8 Reserved3[313 - 269];
  // First end-of-enumeration step; result ignored.
  EFI_STATUS(EFIAPI* EnumerationEnding)(PlatformServicesProtocol* This);
  UINT8 Reserved4[385 - 321];
  // A platform setting by number and instance; SettingSync asks (19, 1).
  UINT8(EFIAPI* QuerySetting)(UINT32 Setting, UINT32 Instance);
  UINT8 Reserved5[625 - 393];
  // Stores the platform boot mode; 9 is the manufacturing/tools mode.
  EFI_STATUS(EFIAPI* GetBootMode)(UINT8* BootMode);
};
#pragma pack(pop)
static_assert(offsetof(PlatformServicesProtocol, EnumerationEnded) == 93);
static_assert(offsetof(PlatformServicesProtocol, StoragePortMap) == 173);
static_assert(offsetof(PlatformServicesProtocol, GetVendorDeviceKind) == 261);
static_assert(offsetof(PlatformServicesProtocol, EnumerationEnding) == 313);
static_assert(offsetof(PlatformServicesProtocol, QuerySetting) == 385);
static_assert(offsetof(PlatformServicesProtocol, QuerySetting) == 0x181);
static_assert(offsetof(PlatformServicesProtocol, GetBootMode) == 625);
static_assert(sizeof(PlatformServicesProtocol) == 633);

inline constexpr EFI_GUID kPlatformServicesProtocolGuid = PlatformServicesProtocol::kGuid;

// Vendor device kinds answered by GetVendorDeviceKind.
inline constexpr UINT16 kVendorKindInternalCdDvd = 3;
inline constexpr UINT16 kVendorKindUsbDisk = 7;
inline constexpr UINT16 kVendorKindUsbCdDvd = 8;

// The boot mode that enables the tools-volume test and loader token 0x102.
inline constexpr UINT8 kPlatformBootModeTools = 9;

// The setting SettingSync asks for.
inline constexpr UINT32 kPlatformSettingSyncTarget = 19;
inline constexpr UINT32 kPlatformSettingSyncInstance = 1;
