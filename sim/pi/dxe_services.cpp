#include "sim/pi/dxe_services.h"

#include <algorithm>

#include "sim/boot_services/crc32.h"
#include "sim/pe/image_calls.h"

namespace sim {
namespace {

DxeServices* g_active = nullptr;

// The count, under a name such as DxeServices.Dispatch, is made before any argument is checked, so
// failing calls count too.
DxeServices& Current(const char* name) {
  g_active->instruments_.Count(std::string("DxeServices.") + name);
  return *g_active;
}

constexpr UINT64 kPageMask = 0xFFF;

EFI_STATUS EFIAPI AddMemorySpace(EFI_GCD_MEMORY_TYPE, EFI_PHYSICAL_ADDRESS, UINT64, UINT64) {
  Current("AddMemorySpace");
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI AllocateMemorySpace(EFI_GCD_ALLOCATE_TYPE, EFI_GCD_MEMORY_TYPE, UINTN, UINT64, EFI_PHYSICAL_ADDRESS*,
                                      EFI_HANDLE, EFI_HANDLE) {
  Current("AllocateMemorySpace");
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI FreeMemorySpace(EFI_PHYSICAL_ADDRESS, UINT64) {
  Current("FreeMemorySpace");
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI RemoveMemorySpace(EFI_PHYSICAL_ADDRESS, UINT64) {
  Current("RemoveMemorySpace");
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI GetMemorySpaceDescriptor(EFI_PHYSICAL_ADDRESS BaseAddress,
                                           EFI_GCD_MEMORY_SPACE_DESCRIPTOR* Descriptor) {
  return Current("GetMemorySpaceDescriptor").GetDescriptor(BaseAddress, Descriptor);
}
EFI_STATUS EFIAPI SetMemorySpaceAttributes(EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length, UINT64 Attributes) {
  return Current("SetMemorySpaceAttributes").SetAttributes(BaseAddress, Length, Attributes);
}
EFI_STATUS EFIAPI GetMemorySpaceMap(UINTN* NumberOfDescriptors, EFI_GCD_MEMORY_SPACE_DESCRIPTOR** MemorySpaceMap) {
  return Current("GetMemorySpaceMap").GetMap(NumberOfDescriptors, MemorySpaceMap);
}
EFI_STATUS EFIAPI AddIoSpace(EFI_GCD_IO_TYPE, EFI_PHYSICAL_ADDRESS, UINT64) {
  Current("AddIoSpace");
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI AllocateIoSpace(EFI_GCD_ALLOCATE_TYPE, EFI_GCD_IO_TYPE, UINTN, UINT64, EFI_PHYSICAL_ADDRESS*,
                                  EFI_HANDLE, EFI_HANDLE) {
  Current("AllocateIoSpace");
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI FreeIoSpace(EFI_PHYSICAL_ADDRESS, UINT64) {
  Current("FreeIoSpace");
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI RemoveIoSpace(EFI_PHYSICAL_ADDRESS, UINT64) {
  Current("RemoveIoSpace");
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI GetIoSpaceDescriptor(EFI_PHYSICAL_ADDRESS, EFI_GCD_IO_SPACE_DESCRIPTOR*) {
  Current("GetIoSpaceDescriptor");
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI GetIoSpaceMap(UINTN*, EFI_GCD_IO_SPACE_DESCRIPTOR**) {
  Current("GetIoSpaceMap");
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI Dispatch() {
  auto& self = Current("Dispatch");
  return ServeImage(__builtin_return_address(0), [&] { return self.dispatch_ ? self.dispatch_() : EFI_NOT_FOUND; });
}
EFI_STATUS EFIAPI Schedule(EFI_HANDLE, const EFI_GUID*) {
  Current("Schedule");
  return EFI_NOT_FOUND;
}
EFI_STATUS EFIAPI Trust(EFI_HANDLE, const EFI_GUID*) {
  Current("Trust");
  return EFI_NOT_FOUND;
}
EFI_STATUS EFIAPI ProcessFirmwareVolume(const void*, UINTN, EFI_HANDLE*) {
  Current("ProcessFirmwareVolume");
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI SetMemorySpaceCapabilities(EFI_PHYSICAL_ADDRESS, UINT64, UINT64) {
  Current("SetMemorySpaceCapabilities");
  return EFI_UNSUPPORTED;
}

// Leaves out base and length, as Merge asks whether two neighbours could be one entry.
bool SameKind(const EFI_GCD_MEMORY_SPACE_DESCRIPTOR& a, const EFI_GCD_MEMORY_SPACE_DESCRIPTOR& b) {
  return a.GcdMemoryType == b.GcdMemoryType && a.Capabilities == b.Capabilities && a.Attributes == b.Attributes &&
         a.ImageHandle == b.ImageHandle && a.DeviceHandle == b.DeviceHandle;
}

}  // namespace

DxeServices::DxeServices(Instruments& instruments, const Machine& machine, EFI_BOOT_SERVICES* boot_services,
                         std::function<EFI_STATUS()> dispatch)
    : instruments_(instruments), boot_services_(boot_services), dispatch_(std::move(dispatch)) {
  // One nonexistent entry from 0 to kAddressLimit, so that an address no later range describes
  // still has a descriptor.
  map_.push_back({0, kAddressLimit, 0, 0, EfiGcdMemoryTypeNonExistent, nullptr, nullptr});
  // Where ranges overlap the later one wins, because Insert replaces what it covers.
  for (const auto& range : machine.memory_space) {
    Insert({range.base, range.length, range.capabilities, range.attributes,
            static_cast<EFI_GCD_MEMORY_TYPE>(range.type), nullptr, nullptr});
  }
  // Memory windows the machine leaves undescribed are uncached memory-mapped I/O.
  for (const auto& window : machine.memory_windows) {
    // Widens the window to whole 4 KiB pages: base 0x1010 with 0x20 bytes gives base 0x1000 and
    // end 0x2000.
    EFI_PHYSICAL_ADDRESS base = window.base & ~kPageMask;
    UINT64 end = (window.base + window.bytes.size() + kPageMask) & ~kPageMask;
    bool described = false;
    // A partial overlap already counts as described; inserting the window would overwrite what the
    // machine states for those pages.
    for (const auto& range : machine.memory_space)
      described = described || (base < range.base + range.length && range.base < end);
    if (!described && end <= kAddressLimit)
      Insert({base, end - base, EFI_MEMORY_UC | EFI_MEMORY_RUNTIME, EFI_MEMORY_UC, EfiGcdMemoryTypeMemoryMappedIo,
              nullptr, nullptr});
  }
  Merge();

  table_.Hdr.Signature = DXE_SERVICES_SIGNATURE;
  table_.Hdr.Revision = (1u << 16) | 70u;
  table_.Hdr.HeaderSize = sizeof table_;
  table_.AddMemorySpace = AddMemorySpace;
  table_.AllocateMemorySpace = AllocateMemorySpace;
  table_.FreeMemorySpace = FreeMemorySpace;
  table_.RemoveMemorySpace = RemoveMemorySpace;
  table_.GetMemorySpaceDescriptor = GetMemorySpaceDescriptor;
  table_.SetMemorySpaceAttributes = SetMemorySpaceAttributes;
  table_.GetMemorySpaceMap = GetMemorySpaceMap;
  table_.AddIoSpace = AddIoSpace;
  table_.AllocateIoSpace = AllocateIoSpace;
  table_.FreeIoSpace = FreeIoSpace;
  table_.RemoveIoSpace = RemoveIoSpace;
  table_.GetIoSpaceDescriptor = GetIoSpaceDescriptor;
  table_.GetIoSpaceMap = GetIoSpaceMap;
  table_.Dispatch = Dispatch;
  table_.Schedule = Schedule;
  table_.Trust = Trust;
  table_.ProcessFirmwareVolume = ProcessFirmwareVolume;
  table_.SetMemorySpaceCapabilities = SetMemorySpaceCapabilities;
  // Computed last because it covers the function pointers and header fields set above.
  table_.Hdr.CRC32 = Crc32(&table_, sizeof table_);
}

DxeServices::~DxeServices() {
  // Destroying an object that is no longer the active one leaves the current one in place.
  if (g_active == this) g_active = nullptr;
}

void DxeServices::Activate() { g_active = this; }
DxeServices* DxeServices::Active() { return g_active; }

// Cuts the entry that contains the address so that one starts exactly there: [0, 0x10000) split at
// 0x4000 becomes [0, 0x4000) and [0x4000, 0x10000). An address already on a boundary, or outside
// the map, changes nothing.
void DxeServices::SplitAt(EFI_PHYSICAL_ADDRESS address) {
  for (std::size_t i = 0; i < map_.size(); ++i) {
    auto& d = map_[i];
    if (address > d.BaseAddress && address < d.BaseAddress + d.Length) {
      EFI_GCD_MEMORY_SPACE_DESCRIPTOR upper = d;
      upper.BaseAddress = address;
      upper.Length = d.BaseAddress + d.Length - address;
      d.Length = address - d.BaseAddress;
      // The insertion may move the vector's storage and leave d dangling, so both lengths are
      // settled first and the function returns right after.
      map_.insert(map_.begin() + static_cast<std::ptrdiff_t>(i) + 1, upper);
      return;
    }
  }
}

void DxeServices::Insert(EFI_GCD_MEMORY_SPACE_DESCRIPTOR descriptor) {
  SplitAt(descriptor.BaseAddress);
  SplitAt(descriptor.BaseAddress + descriptor.Length);
  std::erase_if(map_, [&](const EFI_GCD_MEMORY_SPACE_DESCRIPTOR& d) {
    return d.BaseAddress >= descriptor.BaseAddress && d.BaseAddress < descriptor.BaseAddress + descriptor.Length;
  });
  auto at =
      std::lower_bound(map_.begin(), map_.end(), descriptor.BaseAddress,
                       [](const EFI_GCD_MEMORY_SPACE_DESCRIPTOR& d, UINT64 base) { return d.BaseAddress < base; });
  map_.insert(at, descriptor);
}

// After a merge i stays put, so the grown entry is compared with its next neighbour and a run of
// equal entries folds into one. Addresses are not compared: this relies on neighbours in map_
// touching.
void DxeServices::Merge() {
  for (std::size_t i = 1; i < map_.size();) {
    if (SameKind(map_[i - 1], map_[i])) {
      map_[i - 1].Length += map_[i].Length;
      map_.erase(map_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

EFI_STATUS DxeServices::GetDescriptor(EFI_PHYSICAL_ADDRESS base, EFI_GCD_MEMORY_SPACE_DESCRIPTOR* descriptor) const {
  if (descriptor == nullptr) return EFI_INVALID_PARAMETER;
  for (const auto& d : map_) {
    // Subtracting first avoids computing base plus length, which could wrap.
    if (base >= d.BaseAddress && base - d.BaseAddress < d.Length) {
      *descriptor = d;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;  // beyond the processor's address space
}

// Checks everything before the first change, so a refused call leaves map_ as it was. Refused
// calls are still added to changes_, with their status.
EFI_STATUS DxeServices::SetAttributes(EFI_PHYSICAL_ADDRESS base, UINT64 length, UINT64 attributes) {
  auto record = [&](EFI_STATUS status) {
    changes_.push_back({base, length, attributes, status});
    return status;
  };
  if (length == 0) return record(EFI_INVALID_PARAMETER);
  // The range must be page aligned, must not wrap past 2^64 and must end within the limit: length
  // 0x1800 fails since 0x1800 & 0xFFF is 0x800.
  if ((base & kPageMask) || (length & kPageMask) || base + length < base || base + length > kAddressLimit)
    return record(EFI_UNSUPPORTED);
  // The range may span several entries, and each must exist and support the requested bits:
  // attributes 0x3 against capabilities 0x9 leave 0x2 and are refused.
  for (const auto& d : map_) {
    bool overlaps = base < d.BaseAddress + d.Length && d.BaseAddress < base + length;
    if (!overlaps) continue;
    if (d.GcdMemoryType == EfiGcdMemoryTypeNonExistent) return record(EFI_UNSUPPORTED);
    if ((attributes & ~d.Capabilities) != 0) return record(EFI_UNSUPPORTED);
  }
  SplitAt(base);
  SplitAt(base + length);
  // Replaces the old attributes rather than adding to them; the splits keep the change off
  // addresses outside the range.
  for (auto& d : map_)
    if (d.BaseAddress >= base && d.BaseAddress < base + length) d.Attributes = attributes;
  // Rejoins pieces whose attributes now match a neighbour's, so repeated changes do not fragment
  // the map.
  Merge();
  return record(EFI_SUCCESS);
}

// Hands out a copy in pool memory that the caller then owns, so its edits do not reach map_. The
// outputs are written only on success.
EFI_STATUS DxeServices::GetMap(UINTN* count, EFI_GCD_MEMORY_SPACE_DESCRIPTOR** map) const {
  if (count == nullptr || map == nullptr) return EFI_INVALID_PARAMETER;
  void* buffer = nullptr;
  EFI_STATUS status = boot_services_->AllocatePool(EfiBootServicesData, map_.size() * sizeof map_[0], &buffer);
  if (EFI_ERROR(status)) return EFI_OUT_OF_RESOURCES;
  std::copy(map_.begin(), map_.end(), static_cast<EFI_GCD_MEMORY_SPACE_DESCRIPTOR*>(buffer));
  *count = map_.size();
  *map = static_cast<EFI_GCD_MEMORY_SPACE_DESCRIPTOR*>(buffer);
  return EFI_SUCCESS;
}

}  // namespace sim
