#include "sim/devices/spi_flash/spi_flash_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "sim/boot_services/boot_services.h"
#include "sim/buses/pci_config_window.h"
#include "sim/core/hex_text.h"
#include "sim/core/status_names.h"
#include "sim/machine/config_node.h"
#include "sim/machine/machine_error.h"
#include "sim/platform/platform.h"

namespace sim {
namespace {

// Hardware sequencing status and control.
constexpr std::uint32_t kDone = 1u << 0;
constexpr std::uint32_t kCycleError = 1u << 1;
constexpr std::uint32_t kAccessError = 1u << 2;
constexpr std::uint32_t kInProgress = 1u << 5;
constexpr std::uint32_t kDescriptorValid = 1u << 14;
constexpr std::uint32_t kGo = 1u << 16;
constexpr std::uint32_t kStatusWriteClear = kDone | kCycleError | kAccessError;
constexpr unsigned kCycleShift = 17;
constexpr unsigned kByteCountShift = 24;

// Register offsets.
constexpr std::uint64_t kBiosRegion = 0x00;
constexpr std::uint64_t kStatusControl = 0x04;
constexpr std::uint64_t kFlashAddress = 0x08;
constexpr std::uint64_t kData = 0x10;
constexpr std::uint64_t kDataEnd = 0x50;
constexpr std::uint64_t kRegionAccess = 0x50;
constexpr std::uint64_t kRegions = 0x54;
constexpr unsigned kRegionRegisters = 12;
constexpr std::uint64_t kDescriptorControl = 0xB4;
constexpr std::uint64_t kDescriptorData = 0xB8;

constexpr std::uint32_t kDescriptorSignature = 0x0FF0A55A;
constexpr std::uint32_t kUnusedRegion = 0x00007FFF;
constexpr std::uint64_t kFourGiB = 0x100000000ULL;
constexpr std::uint64_t kDecodeSize = 16u << 20;
constexpr std::uint64_t kSfdpSpace = 1u << 24;
constexpr std::uint64_t kCycleTimeoutUs = 10'000;

const char* CycleName(unsigned cycle) {
  switch (cycle) {
    case SpiFlashDevice::kRead: return "read";
    case SpiFlashDevice::kWrite: return "write";
    case SpiFlashDevice::kErase4K: return "erase_4k";
    case SpiFlashDevice::kErase64K: return "erase_64k";
    case SpiFlashDevice::kReadSfdp: return "read_sfdp";
    case SpiFlashDevice::kReadJedecId: return "read_jedec_id";
    default: return "refused";
  }
}

}  // namespace

SpiFlashDevice::SpiFlashDevice(std::string name, FlashPartModel part, std::vector<std::uint8_t> image,
                               std::uint64_t registers, std::uint16_t region_access, bool never_finish,
                               std::string path)
    : Device("spi-flash", std::move(name)),
      path_(std::move(path)),
      part_(std::move(part)),
      image_(std::move(image)),
      registers_(registers),
      region_access_(region_access),
      never_finish_(never_finish) {
  service_.protocol.ReadSfdp = ReadSfdp;
  service_.protocol.ReadId = ReadId;
  service_.device = this;
}

std::uint8_t SpiFlashDevice::FlashByte(std::uint64_t address) const {
  return address < image_.size() ? image_[address] : 0xFF;
}

std::uint32_t SpiFlashDevice::DescriptorDword(std::uint64_t offset) const {
  std::uint32_t value = 0;
  for (unsigned i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(FlashByte(offset + i)) << (8 * i);
  return value;
}

bool SpiFlashDevice::DescriptorValid() const { return DescriptorDword(0x10) == kDescriptorSignature; }

std::uint32_t SpiFlashDevice::RegionRegister(unsigned index) const {
  if (!DescriptorValid()) {
    // Without a descriptor the whole part is the BIOS region.
    if (index != 1) return kUnusedRegion;
    return static_cast<std::uint32_t>(((part_.size_bytes - 1) >> 12) & 0x7FFF) << 16;
  }
  std::uint64_t region_base = ((DescriptorDword(0x14) >> 16) & 0xFF) << 4;
  return DescriptorDword(region_base + 4 * index);
}

// The descriptor dword that the observability control selects: map, components,
// regions or masters, each section found through the descriptor map.
std::uint32_t SpiFlashDevice::ObservedDescriptor() const {
  const unsigned section = (descriptor_control_ >> 12) & 7;
  const unsigned index = (descriptor_control_ >> 2) & 0x3FF;
  const std::uint32_t map0 = DescriptorDword(0x14);
  const std::uint32_t map1 = DescriptorDword(0x18);
  std::uint64_t base = 0;
  switch (section) {
    case 0: base = 0x10; break;
    case 1: base = (map0 & 0xFF) << 4; break;
    case 2: base = ((map0 >> 16) & 0xFF) << 4; break;
    case 3: base = (map1 & 0xFF) << 4; break;
    default: return 0;
  }
  return DescriptorDword(base + 4ull * index);
}

void SpiFlashDevice::Install(Platform& platform) {
  platform_ = &platform;
  const std::uint32_t bios = RegionRegister(1);
  const std::uint64_t base = static_cast<std::uint64_t>(bios & 0x7FFF) << 12;
  const std::uint64_t limit = (static_cast<std::uint64_t>((bios >> 16) & 0x7FFF) << 12) | 0xFFF;
  if (limit > base) {
    bios_size_ = std::min(limit + 1 - base, kDecodeSize);
    bios_flash_address_ = limit + 1 - bios_size_;
  }
  try {
    platform.Bus().ClaimMemory(registers_, kRegisterSize, *this, Name());
    platform.Bus().ClaimMemory(kFourGiB - kDecodeSize, kDecodeSize, *this, Name());
  } catch (const std::invalid_argument& overlap) {
    throw MachineError(path_, overlap.what());
  }
  platform.PciConfig().AddFunction(0, 31, 5, *this);
  platform.Boot().InstallOnNewHandle(kSpiFlashServiceProtocolGuid, &service_.protocol);
}

// The top 16 MiB below 4 GiB decode to the flash: the BIOS region at the top, erased
// bytes below it.
std::uint8_t SpiFlashDevice::DecodedByte(std::uint64_t address) const {
  const std::uint64_t bios_start = kFourGiB - bios_size_;
  if (address < bios_start) return 0xFF;
  return FlashByte(bios_flash_address_ + (address - bios_start));
}

std::uint32_t SpiFlashDevice::RegisterRead(std::uint64_t offset) const {
  if (offset >= kData && offset < kDataEnd) {
    std::uint32_t value;
    std::memcpy(&value, data_ + (offset - kData), 4);
    return value;
  }
  if (offset >= kRegions && offset < kRegions + 4 * kRegionRegisters)
    return RegionRegister(static_cast<unsigned>((offset - kRegions) / 4));
  switch (offset) {
    case kBiosRegion: return RegionRegister(1);
    case kStatusControl: return status_ | (DescriptorValid() ? kDescriptorValid : 0);
    case kFlashAddress: return address_;
    case kRegionAccess: return region_access_;
    case kDescriptorControl: return descriptor_control_;
    case kDescriptorData: return ObservedDescriptor();
    default: return 0;
  }
}

std::uint64_t SpiFlashDevice::MemoryRead(std::uint64_t address, unsigned width) {
  std::uint64_t value = 0;
  for (unsigned i = 0; i < width; ++i) {
    const std::uint64_t at = address + i;
    std::uint8_t byte = 0xFF;
    if (at >= kConfigBase && at < kConfigBase + 0x1000) {
      const std::uint64_t offset = at - kConfigBase;
      std::uint32_t dword = 0xFFFFFFFF;
      if (offset < 4) dword = 0x9DA48086;  // vendor and device
      else if (offset >= 0x10 && offset < 0x14) dword = static_cast<std::uint32_t>(registers_);
      else if (offset >= 8 && offset < 0x0C) dword = 0x0C800000;  // serial bus controller
      else dword = 0;
      byte = static_cast<std::uint8_t>(dword >> (8 * (offset & 3)));
    } else if (at >= kFourGiB - kDecodeSize) {
      byte = DecodedByte(at);
    } else if (at >= registers_ && at < registers_ + kRegisterSize) {
      const std::uint64_t offset = at - registers_;
      byte = static_cast<std::uint8_t>(RegisterRead(offset & ~3ull) >> (8 * (offset & 3)));
    }
    value |= static_cast<std::uint64_t>(byte) << (8 * i);
  }
  return value;
}

void SpiFlashDevice::MemoryWrite(std::uint64_t address, unsigned width, std::uint64_t value) {
  if (address >= kFourGiB - kDecodeSize) {
    ++decode_writes_;  // the flash is not written through the window
    return;
  }
  if (address < registers_ || address >= registers_ + kRegisterSize) return;  // configuration space is fixed
  std::uint64_t offset = address - registers_;
  // Split into the dwords the access touches.
  while (width > 0) {
    const unsigned shift = 8 * static_cast<unsigned>(offset & 3);
    const unsigned bytes = std::min(width, 4 - static_cast<unsigned>(offset & 3));
    const std::uint64_t mask = (bytes == 4 ? 0xFFFFFFFFull : ((1ull << (8 * bytes)) - 1)) << shift;
    RegisterWrite(offset & ~3ull, bytes, ((value << shift) & mask) | (mask << 32));
    value >>= 8 * bytes;
    offset += bytes;
    width -= bytes;
  }
}

// `value` carries the written bits in its low half and their mask in its high half.
void SpiFlashDevice::RegisterWrite(std::uint64_t offset, unsigned width, std::uint64_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  const auto mask = static_cast<std::uint32_t>(value >> 32);
  auto merge = [&](std::uint32_t old) { return (old & ~mask) | (bits & mask); };
  if (offset >= kData && offset < kDataEnd) {
    std::uint32_t word;
    std::memcpy(&word, data_ + (offset - kData), 4);
    word = merge(word);
    std::memcpy(data_ + (offset - kData), &word, 4);
    return;
  }
  switch (offset) {
    case kStatusControl: {
      status_ &= ~(bits & mask & kStatusWriteClear);
      const std::uint32_t control = merge(status_) & 0xFFFF0000u;
      status_ = (status_ & 0xFFFFu) | (control & ~kGo);
      if ((control & kGo) != 0 && (status_ & kInProgress) == 0) StartCycle(control);
      return;
    }
    case kFlashAddress: address_ = merge(address_) & 0x07FFFFFF; return;
    case kDescriptorControl: descriptor_control_ = merge(descriptor_control_) & 0x7FFC; return;
    default: return;
  }
}

void SpiFlashDevice::StartCycle(std::uint32_t control) {
  const unsigned cycle = (control >> kCycleShift) & 0xF;
  const unsigned bytes = ((control >> kByteCountShift) & 0x3F) + 1;
  ++cycles_[CycleName(cycle)];
  if (never_finish_) {
    status_ |= kInProgress;
    return;
  }
  bool ok = true;
  switch (cycle) {
    case kRead:
      ok = address_ + bytes <= part_.size_bytes;
      for (unsigned i = 0; ok && i < bytes; ++i) data_[i] = FlashByte(address_ + i);
      break;
    case kReadSfdp:
      for (unsigned i = 0; i < bytes; ++i)
        data_[i] = address_ + i < part_.sfdp.size() ? part_.sfdp[address_ + i] : 0xFF;
      break;
    case kReadJedecId:
      for (unsigned i = 0; i < bytes; ++i) data_[i] = i < part_.jedec_id.size() ? part_.jedec_id[i] : 0xFF;
      break;
    case kWrite:
    case kErase4K:
    case kErase64K: {
      const std::uint64_t block = cycle == kErase4K ? 0x1000 : 0x10000;
      const std::uint64_t first = cycle == kWrite ? address_ : address_ & ~(block - 1);
      const std::uint64_t count = cycle == kWrite ? bytes : block;
      ok = first + count <= part_.size_bytes;
      if (!ok) break;
      if (image_.size() < first + count) image_.resize(first + count, 0xFF);
      for (std::uint64_t i = 0; i < count; ++i) {
        std::uint8_t& cell = image_[first + i];
        cell = cycle == kWrite ? static_cast<std::uint8_t>(cell & data_[i]) : 0xFF;  // programs only clear bits
      }
      break;
    }
    default: ok = false; break;
  }
  status_ |= ok ? kDone : (kDone | kCycleError);
}

std::uint64_t SpiFlashDevice::ProgramCycles() const {
  std::uint64_t count = 0;
  for (const char* kind : {"write", "erase_4k", "erase_64k"}) {
    auto found = cycles_.find(kind);
    if (found != cycles_.end()) count += found->second;
  }
  return count + decode_writes_;
}

EFI_STATUS SpiFlashDevice::RunCycle(unsigned cycle, std::uint32_t address, unsigned bytes, std::uint8_t* data) {
  SystemBus& bus = platform_->Bus();
  VirtualClock& clock = platform_->Clock();
  auto wait = [&](std::uint32_t until) {
    const std::uint64_t deadline = clock.NowMicroseconds() + kCycleTimeoutUs;
    for (;;) {
      const auto status = static_cast<std::uint32_t>(bus.MemoryRead(registers_ + kStatusControl, 4));
      if (until == 0 ? (status & kInProgress) == 0 : (status & until) != 0) return status;
      if (clock.NowMicroseconds() >= deadline) return 0xFFFFFFFFu;
      clock.AdvanceMicroseconds(1);
    }
  };
  if (wait(0) == 0xFFFFFFFFu) return EFI_TIMEOUT;  // an earlier cycle never ended
  bus.MemoryWrite(registers_ + kFlashAddress, 4, address);
  const std::uint32_t control =
      kStatusWriteClear | kGo | cycle << kCycleShift | static_cast<std::uint32_t>(bytes - 1) << kByteCountShift;
  bus.MemoryWrite(registers_ + kStatusControl, 4, control);
  const std::uint32_t status = wait(kDone | kCycleError);
  if (status == 0xFFFFFFFFu) return EFI_TIMEOUT;
  if ((status & (kCycleError | kAccessError)) != 0) return EFI_DEVICE_ERROR;
  for (unsigned i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>(bus.MemoryRead(registers_ + kData + i, 1));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SpiFlashDevice::ReadSfdp(SpiFlashServiceProtocol* This, UINTN Component, UINT32 Address, UINTN Length,
                                           void* Buffer) {
  if (This == nullptr) return EFI_INVALID_PARAMETER;
  auto* device = reinterpret_cast<ServiceProtocol*>(This)->device;
  device->platform_->Stats().Count("SpiFlashService.ReadSfdp");
  EFI_STATUS status = EFI_SUCCESS;
  if (Component != 0 || (Buffer == nullptr && Length != 0) || Address >= kSfdpSpace) {
    status = EFI_INVALID_PARAMETER;
  } else {
    auto* bytes = static_cast<std::uint8_t*>(Buffer);
    for (UINTN done = 0; done < Length && !EFI_ERROR(status);) {
      const unsigned chunk = static_cast<unsigned>(std::min<UINTN>(Length - done, sizeof(device->data_)));
      status = device->RunCycle(kReadSfdp, static_cast<std::uint32_t>(Address + done), chunk, bytes + done);
      done += chunk;
    }
  }
  device->service_calls_.push_back("ReadSfdp(" + Hex(Address) + ", " + std::to_string(Length) +
                                   "): " + StatusName(status));
  return status;
}

EFI_STATUS EFIAPI SpiFlashDevice::ReadId(SpiFlashServiceProtocol* This, UINTN Component, UINTN ReadIdMode, UINT32* Id) {
  if (This == nullptr) return EFI_INVALID_PARAMETER;
  auto* device = reinterpret_cast<ServiceProtocol*>(This)->device;
  device->platform_->Stats().Count("SpiFlashService.ReadId");
  EFI_STATUS status = EFI_SUCCESS;
  std::uint8_t bytes[3] = {};
  if (Component != 0 || Id == nullptr) status = EFI_INVALID_PARAMETER;
  else if (ReadIdMode != 0) status = EFI_UNSUPPORTED;
  else status = device->RunCycle(kReadJedecId, 0, sizeof(bytes), bytes);
  if (!EFI_ERROR(status)) *Id = bytes[0] | bytes[1] << 8 | bytes[2] << 16;
  device->service_calls_.push_back("ReadId(mode " + std::to_string(ReadIdMode) + "): " + StatusName(status) +
                                   (EFI_ERROR(status) ? "" : " " + Hex(*Id)));
  return status;
}

void SpiFlashDevice::Report(nlohmann::json& section) const {
  std::string id;
  for (std::uint8_t byte : part_.jedec_id) {
    char text[4];
    std::snprintf(text, sizeof text, "%02x", byte);
    id += (id.empty() ? "" : " ") + std::string(text);
  }
  section["part"] = {{"name", part_.name}, {"jedec_id", id}, {"size", Hex(part_.size_bytes)}};
  section["registers"] = Hex(registers_);
  section["descriptor_valid"] = DescriptorValid();
  if (bios_size_ != 0)
    section["bios_window"] = {
        {"base", Hex(kFourGiB - bios_size_)}, {"size", Hex(bios_size_)}, {"flash_address", Hex(bios_flash_address_)}};
  section["cycles"] = cycles_;
  section["program_cycles"] = ProgramCycles();
  section["service_calls"] = service_calls_;
}

namespace {

FlashPartModel PartOf(const ConfigNode& node) {
  if (!node.IsObject()) {
    const FlashPartModel* part = FindFlashPart(node.String());
    if (part == nullptr) {
      std::string known;
      for (const std::string& name : FlashPartNames()) known += (known.empty() ? "" : ", ") + name;
      node.Fail("unknown flash part (known: " + known + ")");
    }
    return *part;
  }
  node.AllowOnly({"name", "jedec_id", "size", "sfdp"});
  FlashPartModel part;
  part.name = node.StringOr("name", "custom");
  part.jedec_id = node["jedec_id"].Bytes();
  if (part.jedec_id.size() > 3) node["jedec_id"].Fail("a JEDEC ID has at most 3 bytes");
  part.size_bytes = node["size"].Unsigned(1ull << 27);
  if (part.size_bytes < 0x1000) node["size"].Fail("a part holds at least 4 KiB");
  if (auto sfdp = node.Get("sfdp")) part.sfdp = sfdp->Bytes();
  if (part.sfdp.size() > kSfdpSpace) node["sfdp"].Fail("longer than the 16 MiB SFDP space");
  return part;
}

std::unique_ptr<Device> Make(const ConfigNode& config, const std::string& name) {
  config.AllowOnly({"kind", "name", "part", "image", "registers", "region_access", "cycles"});
  FlashPartModel part = PartOf(config["part"]);
  std::vector<std::uint8_t> image;
  if (auto node = config.Get("image")) {
    image = node->Bytes();
    if (image.size() > part.size_bytes) node->Fail("longer than the part");
  }
  const std::uint64_t registers = config.UnsignedOr("registers", 0xFE010000, 0xFFFFF000);
  if ((registers & 0xFFF) != 0 || registers == 0) config["registers"].Fail("a register base is 4 KiB aligned, not 0");
  const auto access = static_cast<std::uint16_t>(config.UnsignedOr("region_access", 0x0A0B, 0xFFFF));
  const std::string cycles = config.StringOr("cycles", "complete");
  if (cycles != "complete" && cycles != "never-finish") config["cycles"].Fail("\"complete\" or \"never-finish\"");
  return std::make_unique<SpiFlashDevice>(name, std::move(part), std::move(image), registers, access,
                                          cycles == "never-finish", config.Path());
}
REGISTER_DEVICE_KIND("spi-flash", Make);

}  // namespace
}  // namespace sim
