// Device kind "pci-device": one PCI function below a root bridge or a PCI bridge, with
// EFI_PCI_IO_PROTOCOL over its configuration space (identifiers, class code, header
// type) and, when it has one, an option ROM image of the given size.
//
//   { "kind": "pci-device", "name": "ahci", "parent": "pci0", "device": 23, "function": 0,
//     "vendor_id": "0x8086", "device_id": "0x02D3", "class": "0x010601",
//     "bus": 0, "revision": 0, "option_rom_size": 0 }
//
// "class" is base class, subclass and programming interface (0x010601: SATA AHCI). A
// bridge (base class 0x06, subclass 0x04) takes devices below it through "parent".
#include <cstring>

#include "sim/boot_services/boot_services.h"
#include "sim/devices/pci/path_parent.h"
#include "sim/machine/config_node.h"
#include "sim/platform/device.h"
#include "sim/platform/platform.h"
#include "uefi/device_path_nodes.h"
#include "uefi/protocols/pci_io.h"

namespace sim {
namespace {

// Returned by the Supported query, and also the limit on the bits that Set, Enable and Disable
// accept.
constexpr UINT64 kSupportedAttributes = 0x0100 /* memory */ | 0x0200 /* I/O */ | 0x0400 /* bus master */;

struct PciSettings {
  std::string parent;
  UINT8 bus = 0;
  UINT8 device = 0;
  UINT8 function = 0;
  UINT16 vendor_id = 0x8086;
  UINT16 device_id = 0xFFFF;
  UINT32 class_code = 0;
  UINT8 revision = 0;
  UINT64 option_rom_size = 0;
  // Kept from the configuration so that Install can say where a bad parent name stands.
  std::string json_path;
};

class PciDevice;

// PciDevice::Of casts the protocol pointer back to this struct to reach the owner, so protocol
// must remain the first member.
struct PciIoInstance {
  EFI_PCI_IO_PROTOCOL protocol;
  PciDevice* owner;
};

class PciDevice : public Device, public PathParent {
 public:
  PciDevice(std::string name, PciSettings settings)
      : Device("pci-device", std::move(name)), settings_(std::move(settings)) {
    BuildConfigSpace();
    instance_.owner = this;
    EFI_PCI_IO_PROTOCOL& io = instance_.protocol;
    io.PollMem = Poll;
    io.PollIo = Poll;
    io.Mem = {BarAccess, BarAccess};
    io.Io = {BarAccess, BarAccess};
    io.Pci = {ConfigRead, ConfigWrite};
    io.CopyMem = CopyBar;
    io.Map = Map;
    io.Unmap = Unmap;
    io.AllocateBuffer = AllocateBuffer;
    io.FreeBuffer = FreeBuffer;
    io.Flush = Flush;
    io.GetLocation = GetLocation;
    io.Attributes = Attributes;
    io.GetBarAttributes = GetBarAttributes;
    io.SetBarAttributes = SetBarAttributes;
    if (settings_.option_rom_size != 0) {
      rom_.assign(settings_.option_rom_size, 0);
      rom_[0] = 0x55;
      if (rom_.size() > 1) rom_[1] = 0xAA;
      io.RomSize = rom_.size();
      io.RomImage = rom_.data();
    }
  }

  void Install(Platform& platform) override {
    PathParent& parent = FindPathParent(platform, settings_.parent, settings_.json_path + "/parent");
    path_ = AppendNode(parent.DevicePath(),
                       MakeNode(HARDWARE_DEVICE_PATH, HW_PCI_DP, {settings_.function, settings_.device}));
    InstallDevicePath(platform, &handle_, path_);
    if (EFI_ERROR(platform.Boot().InstallProtocol(&handle_, EFI_PCI_IO_PROTOCOL_GUID, &instance_.protocol)))
      throw std::invalid_argument("the PCI I/O protocol could not be installed");
  }

  void Report(nlohmann::json& section) const override {
    char location[16];
    // The numbers are hexadecimal: bus 0, device 23, function 0 prints as 00:17.0.
    std::snprintf(location, sizeof location, "%02X:%02X.%X", settings_.bus, settings_.device, settings_.function);
    section["location"] = location;
    section["class"] = settings_.class_code;
    section["config_reads"] = config_reads_;
  }

  const PathBytes& DevicePath() const override { return path_; }
  EFI_HANDLE Handle() const override { return handle_; }

 private:
  // Counts the call under "PciIo." and the member name, even when This is null, and then recovers
  // the device. Functions that ignore the result call it for the count alone.
  static PciDevice* Of(EFI_PCI_IO_PROTOCOL* This, const char* member) {
    if (Platform* platform = Platform::Active()) platform->Stats().Count(std::string("PciIo.") + member);
    return This == nullptr ? nullptr : reinterpret_cast<PciIoInstance*>(This)->owner;
  }

  // Values are stored lowest byte first, so class 0x010601 becomes 01 06 01. Registers that are
  // not set here read as zero.
  void BuildConfigSpace() {
    config_.fill(0);
    auto put = [this](std::size_t offset, UINT64 value, std::size_t width) {
      for (std::size_t i = 0; i < width; ++i) config_[offset + i] = static_cast<UINT8>(value >> (8 * i));
    };
    put(PCI_VENDOR_ID_OFFSET, settings_.vendor_id, 2);
    put(PCI_DEVICE_ID_OFFSET, settings_.device_id, 2);
    put(PCI_REVISION_ID_OFFSET, settings_.revision, 1);
    put(PCI_CLASSCODE_OFFSET, settings_.class_code, 3);
    // The shift drops the programming interface: 0x060400 becomes 0x0604 and selects header type
    // 1, the PCI-to-PCI bridge layout.
    bool bridge = (settings_.class_code >> 8) == 0x0604;
    put(PCI_HEADER_TYPE_OFFSET, bridge ? 1 : 0, 1);
  }

  // The width enumeration runs in groups of four (plain, FIFO, fill), so its low two bits give the
  // size in each group: Uint32 is 2 and gives 4 bytes, FifoUint16 is 5 and gives 2.
  static std::size_t UnitBytes(EFI_PCI_IO_PROTOCOL_WIDTH Width) { return std::size_t{1} << (Width & 3); }

  static EFI_STATUS ConfigAccess(EFI_PCI_IO_PROTOCOL* This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset, UINTN Count,
                                 void* Buffer, bool write) {
    PciDevice* device = Of(This, write ? "Pci.Write" : "Pci.Read");
    if (device == nullptr || Buffer == nullptr || Width >= EfiPciIoWidthMaximum) return EFI_INVALID_PARAMETER;
    std::size_t unit = UnitBytes(Width);
    bool fifo = Width >= EfiPciIoWidthFifoUint8 && Width <= EfiPciIoWidthFifoUint64;
    bool fill = Width >= EfiPciIoWidthFillUint8;
    std::size_t span = fifo ? unit : unit * Count;
    if (Offset % unit != 0 || Offset + span > device->config_.size()) return EFI_UNSUPPORTED;
    auto* bytes = static_cast<UINT8*>(Buffer);
    for (UINTN i = 0; i < Count; ++i) {
      std::size_t at = Offset + (fifo ? 0 : i * unit);
      UINT8* data = bytes + (fill ? 0 : i * unit);
      if (write) {
        std::memcpy(&device->config_[at], data, unit);
      } else {
        std::memcpy(data, &device->config_[at], unit);
      }
    }
    if (!write) ++device->config_reads_;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI ConfigRead(EFI_PCI_IO_PROTOCOL* This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset,
                                      UINTN Count, void* Buffer) {
    return ConfigAccess(This, Width, Offset, Count, Buffer, false);
  }
  static EFI_STATUS EFIAPI ConfigWrite(EFI_PCI_IO_PROTOCOL* This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset,
                                       UINTN Count, void* Buffer) {
    // Only the command register is writable; identifiers and class code stay.
    if (Offset < 4 || Offset >= 6) {
      Of(This, "Pci.Write");
      return EFI_SUCCESS;
    }
    return ConfigAccess(This, Width, Offset, Count, Buffer, true);
  }

  // The model has no BARs: memory and I/O accesses are refused.
  static EFI_STATUS EFIAPI Poll(EFI_PCI_IO_PROTOCOL* This, EFI_PCI_IO_PROTOCOL_WIDTH, UINT8, UINT64, UINT64, UINT64,
                                UINT64, UINT64*) {
    Of(This, "Poll");
    return EFI_UNSUPPORTED;
  }
  static EFI_STATUS EFIAPI BarAccess(EFI_PCI_IO_PROTOCOL* This, EFI_PCI_IO_PROTOCOL_WIDTH, UINT8, UINT64, UINTN,
                                     void*) {
    Of(This, "BarAccess");
    return EFI_UNSUPPORTED;
  }
  static EFI_STATUS EFIAPI CopyBar(EFI_PCI_IO_PROTOCOL* This, EFI_PCI_IO_PROTOCOL_WIDTH, UINT8, UINT64, UINT8, UINT64,
                                   UINTN) {
    Of(This, "CopyMem");
    return EFI_UNSUPPORTED;
  }
  // DMA: host memory is device memory (identity mapping).
  static EFI_STATUS EFIAPI Map(EFI_PCI_IO_PROTOCOL* This, EFI_PCI_IO_PROTOCOL_OPERATION Operation, void* HostAddress,
                               UINTN* NumberOfBytes, EFI_PHYSICAL_ADDRESS* DeviceAddress, void** Mapping) {
    Of(This, "Map");
    if (Operation >= EfiPciIoOperationMaximum || HostAddress == nullptr || NumberOfBytes == nullptr ||
        DeviceAddress == nullptr || Mapping == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    *DeviceAddress = reinterpret_cast<EFI_PHYSICAL_ADDRESS>(HostAddress);
    *Mapping = HostAddress;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Unmap(EFI_PCI_IO_PROTOCOL* This, void*) {
    Of(This, "Unmap");
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI AllocateBuffer(EFI_PCI_IO_PROTOCOL* This, EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType,
                                          UINTN Pages, void** HostAddress, UINT64) {
    Of(This, "AllocateBuffer");
    if (HostAddress == nullptr) return EFI_INVALID_PARAMETER;
    if (MemoryType != EfiBootServicesData && MemoryType != EfiRuntimeServicesData) return EFI_INVALID_PARAMETER;
    EFI_PHYSICAL_ADDRESS address = 0xFFFFFFFF;
    EFI_STATUS status =
        BootServices::Active()->Table()->AllocatePages(Type == AllocateAddress ? AllocateAddress : AllocateMaxAddress,
                                                       MemoryType, Pages, &address);
    if (!EFI_ERROR(status)) *HostAddress = reinterpret_cast<void*>(address);
    return status;
  }
  static EFI_STATUS EFIAPI FreeBuffer(EFI_PCI_IO_PROTOCOL* This, UINTN Pages, void* HostAddress) {
    Of(This, "FreeBuffer");
    return BootServices::Active()->Table()->FreePages(reinterpret_cast<EFI_PHYSICAL_ADDRESS>(HostAddress), Pages);
  }
  static EFI_STATUS EFIAPI Flush(EFI_PCI_IO_PROTOCOL* This) {
    Of(This, "Flush");
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI GetLocation(EFI_PCI_IO_PROTOCOL* This, UINTN* Segment, UINTN* Bus, UINTN* Device,
                                       UINTN* Function) {
    PciDevice* device = Of(This, "GetLocation");
    if (device == nullptr || Segment == nullptr || Bus == nullptr || Device == nullptr || Function == nullptr)
      return EFI_INVALID_PARAMETER;
    *Segment = 0;
    *Bus = device->settings_.bus;
    *Device = device->settings_.device;
    *Function = device->settings_.function;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Attributes(EFI_PCI_IO_PROTOCOL* This, EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION Operation,
                                      UINT64 Attributes, UINT64* Result) {
    PciDevice* device = Of(This, "Attributes");
    if (device == nullptr) return EFI_INVALID_PARAMETER;
    switch (Operation) {
      case EfiPciIoAttributeOperationGet:
      case EfiPciIoAttributeOperationSupported:
        if (Result == nullptr) return EFI_INVALID_PARAMETER;
        *Result = Operation == EfiPciIoAttributeOperationGet ? device->attributes_ : kSupportedAttributes;
        return EFI_SUCCESS;
      case EfiPciIoAttributeOperationSet:
      case EfiPciIoAttributeOperationEnable:
      case EfiPciIoAttributeOperationDisable:
        if ((Attributes & ~kSupportedAttributes) != 0) return EFI_UNSUPPORTED;
        if (Operation == EfiPciIoAttributeOperationSet) device->attributes_ = Attributes;
        if (Operation == EfiPciIoAttributeOperationEnable) device->attributes_ |= Attributes;
        if (Operation == EfiPciIoAttributeOperationDisable) device->attributes_ &= ~Attributes;
        return EFI_SUCCESS;
      default: return EFI_INVALID_PARAMETER;
    }
  }
  static EFI_STATUS EFIAPI GetBarAttributes(EFI_PCI_IO_PROTOCOL* This, UINT8, UINT64*, void**) {
    Of(This, "GetBarAttributes");
    return EFI_UNSUPPORTED;
  }
  static EFI_STATUS EFIAPI SetBarAttributes(EFI_PCI_IO_PROTOCOL* This, UINT64, UINT8, UINT64*, UINT64*) {
    Of(This, "SetBarAttributes");
    return EFI_UNSUPPORTED;
  }

  PciSettings settings_;
  std::array<UINT8, 256> config_{};
  // Not to be resized after construction, since the protocol's RomImage points at its storage.
  std::vector<UINT8> rom_;
  // Starts with nothing enabled, so a driver that needs memory, I/O or bus mastering has to enable
  // it first.
  UINT64 attributes_ = 0;
  std::uint64_t config_reads_ = 0;
  PciIoInstance instance_{};
  // Its storage is the installed device path interface, so it must stay unchanged after Install.
  PathBytes path_;
  EFI_HANDLE handle_ = nullptr;
};

// Sets every field of PciSettings, so the defaults that count for configured devices are the ones
// given here.
std::unique_ptr<Device> MakePciDevice(const ConfigNode& config, const std::string& name) {
  config.AllowOnly({"kind", "name", "parent", "bus", "device", "function", "vendor_id", "device_id", "class",
                    "revision", "option_rom_size"});
  PciSettings settings;
  settings.parent = config["parent"].String();
  settings.bus = static_cast<UINT8>(config.UnsignedOr("bus", 0, 0xFF));
  // 31 and, below, 7 are the largest values of PCI's five-bit device and three-bit function
  // numbers.
  settings.device = static_cast<UINT8>(config["device"].Unsigned(31));
  settings.function = static_cast<UINT8>(config.UnsignedOr("function", 0, 7));
  settings.vendor_id = static_cast<UINT16>(config.UnsignedOr("vendor_id", 0x8086, 0xFFFF));
  settings.device_id = static_cast<UINT16>(config.UnsignedOr("device_id", 0xFFFF, 0xFFFF));
  settings.class_code = static_cast<UINT32>(config.UnsignedOr("class", 0, 0xFFFFFF));
  settings.revision = static_cast<UINT8>(config.UnsignedOr("revision", 0, 0xFF));
  // The limit of 16 MiB matters because the constructor really allocates an image of this size.
  settings.option_rom_size = config.UnsignedOr("option_rom_size", 0, 16 * 1024 * 1024);
  settings.json_path = config.Path();
  return std::make_unique<PciDevice>(name, std::move(settings));
}
REGISTER_DEVICE_KIND("pci-device", MakePciDevice);

}  // namespace
}  // namespace sim
