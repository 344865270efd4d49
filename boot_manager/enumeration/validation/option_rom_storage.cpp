#include "boot_manager/enumeration/validation/option_rom_storage.h"

#include "boot_manager/core/platform_variables.h"
#include "support/memory/pool.h"
#include "support/services.h"
#include "uefi/handle_buffer.h"
#include "uefi/protocol_access.h"
#include "uefi/protocols/pci_io.h"

namespace {

constexpr UINT32 kPciClassCodeBaseOffset = 0x0B;
constexpr UINT8 kPciClassMassStorage = 0x01;

bool LocationOf(EFI_PCI_IO_PROTOCOL* PciIo, PciLocation* Location) {
  UINTN segment = 0, bus = 0, device = 0, function = 0;
  if (EFI_ERROR(PciIo->GetLocation(PciIo, &segment, &bus, &device, &function))) return false;
  *Location = {segment, bus, device, function};
  return true;
}

EFI_PCI_IO_PROTOCOL* PciIoOf(EFI_HANDLE Handle) {
  return HandleProtocol<EFI_PCI_IO_PROTOCOL>(gSupportServices.BootServices, Handle).Interface;
}

}  // namespace

void BuildOptionRomStorageList(OptionRomStorageList* List) {
  *List = {};
  UINTN size = 0;
  if (gSupportServices.RuntimeServices->GetVariable(kDisableOpromStorageDevBootName, &kPlatformBootVariableGuid,
                                                    nullptr, &size, nullptr) != EFI_BUFFER_TOO_SMALL) {
    return;
  }
  List->Exists = true;
  const HandleBuffer handles = HandleBuffer::Carrying<EFI_PCI_IO_PROTOCOL>(gSupportServices.BootServices);
  for (UINTN i = 0; i < handles.Count() && List->Count < kOptionRomStorageMaxControllers; ++i) {
    EFI_PCI_IO_PROTOCOL* pciIo = PciIoOf(handles[i]);
    if (pciIo == nullptr || pciIo->RomSize == 0) continue;
    UINT8 baseClass = 0;
    if (EFI_ERROR(pciIo->Pci.Read(pciIo, EfiPciIoWidthUint8, kPciClassCodeBaseOffset, 1, &baseClass))) continue;
    if (baseClass != kPciClassMassStorage) continue;
    if (LocationOf(pciIo, &List->Controllers[List->Count])) List->Count += 1;
  }
}

bool PassesThroughListedController(const OptionRomStorageList& List, const EFI_DEVICE_PATH_PROTOCOL* DevicePath) {
  if (List.Count == 0 || DevicePath == nullptr) return false;
  auto* remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL*>(DevicePath);
  EFI_HANDLE controller = nullptr;
  EFI_BOOT_SERVICES* boot = gSupportServices.BootServices;
  if (EFI_ERROR(boot->LocateDevicePath(&EFI_PCI_IO_PROTOCOL::kGuid, &remaining, &controller))) {
    return false;
  }
  EFI_PCI_IO_PROTOCOL* pciIo = PciIoOf(controller);
  PciLocation location = {};
  if (pciIo == nullptr || !LocationOf(pciIo, &location)) return false;
  for (UINTN i = 0; i < List.Count; ++i) {
    const PciLocation& listed = List.Controllers[i];
    if (listed.Segment == location.Segment && listed.Bus == location.Bus && listed.Device == location.Device &&
        listed.Function == location.Function) {
      return true;
    }
  }
  return false;
}
