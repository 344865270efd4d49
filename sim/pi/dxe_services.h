// The DXE services table: the memory space map of the global coherency domain (GCD)
// and the dispatcher. The map covers the whole 48-bit physical address space: the
// machine's "memory_space" ranges, the memory windows (memory-mapped I/O, uncached,
// runtime-capable) where the machine does not describe them, and non-existent memory
// in between. GetMemorySpaceDescriptor, SetMemorySpaceAttributes (attributes must be
// within every covered range's capabilities; descriptors split at the range's edges),
// GetMemorySpaceMap and Dispatch are served; the services that add, allocate, free or
// remove space, the I/O space services and Schedule/Trust/ProcessFirmwareVolume answer
// EFI_UNSUPPORTED / EFI_NOT_FOUND, as on a platform whose map is fixed before DXE drivers
// run. Every call is counted as "DxeServices.<Name>".
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sim/core/instruments.h"
#include "sim/machine/machine.h"
#include "uefi/pi/dxe_services.h"

namespace sim {

class DxeServices {
 public:
  static constexpr std::uint64_t kAddressLimit = 1ULL << 48;

  DxeServices(Instruments& instruments, const Machine& machine, EFI_BOOT_SERVICES* boot_services,
              std::function<EFI_STATUS()> dispatch);
  ~DxeServices();

  EFI_DXE_SERVICES* Table() { return &table_; }
  void Activate();
  static DxeServices* Active();

  const std::vector<EFI_GCD_MEMORY_SPACE_DESCRIPTOR>& MemorySpace() const { return map_; }
  struct AttributeChange {
    EFI_PHYSICAL_ADDRESS base;
    UINT64 length;
    UINT64 attributes;
    EFI_STATUS status;
  };
  const std::vector<AttributeChange>& AttributeChanges() const { return changes_; }

  // Table glue.
  Instruments& instruments_;
  EFI_BOOT_SERVICES* boot_services_;
  std::function<EFI_STATUS()> dispatch_;
  EFI_STATUS GetDescriptor(EFI_PHYSICAL_ADDRESS base, EFI_GCD_MEMORY_SPACE_DESCRIPTOR* descriptor) const;
  EFI_STATUS SetAttributes(EFI_PHYSICAL_ADDRESS base, UINT64 length, UINT64 attributes);
  EFI_STATUS GetMap(UINTN* count, EFI_GCD_MEMORY_SPACE_DESCRIPTOR** map) const;

 private:
  void Insert(EFI_GCD_MEMORY_SPACE_DESCRIPTOR descriptor);
  void SplitAt(EFI_PHYSICAL_ADDRESS address);
  void Merge();

  std::vector<EFI_GCD_MEMORY_SPACE_DESCRIPTOR> map_;  // sorted, contiguous from 0 to kAddressLimit
  std::vector<AttributeChange> changes_;
  EFI_DXE_SERVICES table_{};
};

}  // namespace sim
