#include "boot_manager/core/spi_controller.h"

#include "boot_manager/core/driver_state.h"
#include "boot_manager/core/protocol_notification.h"
#include "boot_manager/core/runtime_registration.h"
#include "hw/hw.h"
#include "support/memory/memory.h"
#include "support/platform_config/debug_trace.h"
#include "support/platform_config/pcd_access.h"
#include "support/services.h"
#include "uefi/pi/dxe_services.h"
#include "uefi/protocol_access.h"
#include "uefi/protocols/smm_base2.h"
#include "uefi/protocols/spi_flash_service.h"

namespace {

constexpr UINT64 kPageMask = 0xFFF;
constexpr UINT64 kComponentUnit = 512 * 1024;
constexpr UINT64 kFourGiB = 0x100000000ULL;
constexpr UINT8 kRegionTableEnd = 0xFF;

UINT32 ReadDescriptor(UINT64 Registers, UINT32 Section, UINT32 Index) {
  MmioWrite32(Registers + kSpiDescriptorControl, (Section & 3) << 12 | (Index & 0x3FF) << 2);
  return MmioRead32(Registers + kSpiDescriptorData);
}

// A configuration read of an absent function answers all ones; a zero base was never
// assigned. Either way there are no registers to read.
bool RegisterBaseUsable(UINT32 Bar) { return Bar != 0xFFFFFFFF && (Bar & ~static_cast<UINT32>(kPageMask)) != 0; }

void ReadComponents(SpiControllerState& Spi, UINT64* TotalSize) {
  UINT32 map = ReadDescriptor(Spi.RegisterBase, kDescriptorMap, 1);
  Spi.ComponentCount = static_cast<UINT8>(((map >> 8) & 3) + 1);
  UINT32 densities = ReadDescriptor(Spi.RegisterBase, kDescriptorComponents, 0);
  UINT64 first = kComponentUnit << (densities & 0xF);
  UINT64 second = Spi.ComponentCount == 2 ? kComponentUnit << ((densities >> 4) & 0xF) : 0;
  *TotalSize = first + second;
}

void ReadRegions(SpiControllerState& Spi) {
  UINT16 access = MmioRead16(Spi.RegisterBase + kSpiRegionAccess);
  UINTN count = 0;
  for (UINT32 index = 0; index < kSpiRegionCount && count < kSpiRegionCount; ++index) {
    UINT32 region = ReadDescriptor(Spi.RegisterBase, kDescriptorRegions, index);
    UINT32 base = (region & 0x7FFF) << 12;
    UINT32 limit = ((region >> 16) & 0x7FFF) << 12;
    if (limit < base) continue;  // an unused region
    SpiRegionEntry& entry = Spi.Regions[count++];
    entry.Kind = static_cast<UINT8>(index == 5 ? 6 : index == 8 ? 5 : index);
    entry.Base = base;
    entry.Size = limit - base + 0x1000;
    bool readable = (access >> index & 1) != 0;
    bool writable = (access >> (index + 8) & 1) != 0;
    entry.Accessible = index >= 6 || (readable && writable) ? 1 : 0;
  }
  reinterpret_cast<UINT8*>(&Spi.Regions[count])[0] = kRegionTableEnd;
}

void ReportLayout(const SpiControllerState& Spi) {
  DebugLine("SPI: registers %lx, %d component(s), BIOS region %x, flash base %x\n", Spi.RegisterBase,
            static_cast<UINT32>(Spi.ComponentCount), Spi.BiosRegionStart, Spi.FlashBase);
  for (const SpiRegionEntry& entry : Spi.Regions) {
    if (entry.Kind == kRegionTableEnd) break;
    DebugLine("SPI: region %d base %x size %x accessible %d\n", static_cast<UINT32>(entry.Kind), entry.Base, entry.Size,
              static_cast<UINT32>(entry.Accessible));
  }
}

bool InSmm() {
  EFI_SMM_BASE2_PROTOCOL* protocol = LocateProtocol<EFI_SMM_BASE2_PROTOCOL>(gSupportServices.BootServices).Interface;
  if (protocol == nullptr) return false;
  BOOLEAN inSmram = 0;
  return !EFI_ERROR(protocol->InSmm(protocol, &inSmram)) && inSmram != 0;
}

// The flash window stays mapped for the OS's runtime calls into the flash services.
void MakeWindowRuntime(const SpiControllerState& Spi) {
  EFI_DXE_SERVICES* dxe = gDriverCore.DxeServices;
  if (dxe == nullptr) return;
  UINT64 base = Spi.WindowBase & ~kPageMask;
  EFI_GCD_MEMORY_SPACE_DESCRIPTOR descriptor;
  if (EFI_ERROR(dxe->GetMemorySpaceDescriptor(base, &descriptor))) return;
  UINT64 length = (Spi.WindowSize + kPageMask) & ~kPageMask;
  dxe->SetMemorySpaceAttributes(base, length, descriptor.Attributes | EFI_MEMORY_RUNTIME);
}

template <typename P>
void LocateInto(P** Pointer, const EFI_GUID& Guid = P::kGuid) {
  if (*Pointer != nullptr) return;
  const auto found = LocateProtocol<P>(gSupportServices.BootServices, Guid);
  if (found.Succeeded()) *Pointer = found.Interface;
}

void EFIAPI OnExitBootServices(EFI_EVENT Event, void* Context) {}

}  // namespace

[[nodiscard]] EFI_STATUS SetUpSpiController() {
  SpiControllerState& spi = gDriverCore.Spi;
  spi.WindowBase = kFlashWindowBase;
  spi.WindowSize = kFlashWindowSize;
  spi.SpiService = nullptr;
  spi.ComponentCount = 0;
  spi.BiosRegionStart = 0;
  ZeroBytes(spi.Regions, sizeof(spi.Regions));
  spi.Regions[0].Kind = kRegionTableEnd;

  EFI_STATUS status = EFI_SUCCESS;
  UINT32 bar = MmioRead32(kSpiControllerBarAddress);
  if (RegisterBaseUsable(bar)) {
    spi.RegisterBase = bar & ~static_cast<UINT32>(kPageMask);
    UINT64 total = 0;
    ReadComponents(spi, &total);
    spi.BiosRegionStart = (MmioRead32(spi.RegisterBase + kSpiBiosRegion) & 0x7FFF) << 12;
    // Components that do not fit below 4 GiB with the BIOS region give no flash base.
    if (total <= kFourGiB && kFourGiB - total + spi.BiosRegionStart < kFourGiB) {
      spi.FlashBase = static_cast<UINT32>(kFourGiB - total + spi.BiosRegionStart);
      PcdSet32(kFlashBasePcdTokenSpace, kFlashBasePcdToken, spi.FlashBase);
    } else {
      status = EFI_DEVICE_ERROR;
    }
    ReadRegions(spi);
    ReportLayout(spi);
  } else {
    status = EFI_NOT_FOUND;
    DebugLine("SPI: no controller (configuration register %x)\n", bar);
  }

  if (!InSmm()) {
    MakeWindowRuntime(spi);
    LocateInto(&spi.SpiService);
    gSupportServices.BootServices->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, OnExitBootServices, nullptr,
                                                 &EFI_EVENT_GROUP_EXIT_BOOT_SERVICES, &spi.ExitBootServicesEvent);
  }
  // Best effort, like every registration: EFI_ABORTED without a registration service.
  (void)RegisterRuntimeAddress(&spi.WindowBase);
  (void)RegisterRuntimeAddress(&spi.RegisterBase);
  (void)RegisterRuntimeAddress(&spi.SpiService);
  return status;
}

void LocateFlashServices() {
  if (InSmm()) return;
  SpiControllerState& spi = gDriverCore.Spi;
  LocateInto(&spi.FlashService, kFlashServiceProtocolGuid);
  LocateInto(&spi.SpiService);
}

void TearDownSpiController() {
  SpiControllerState& spi = gDriverCore.Spi;
  CloseDriverEvent(&spi.ExitBootServicesEvent);
  if (!RuntimeRegistrationActive()) return;
  UnregisterRuntimeAddress(&spi.WindowBase);
  UnregisterRuntimeAddress(&spi.RegisterBase);
  UnregisterRuntimeAddress(&spi.SpiService);
}
