// Device kind "spi-flash": the chipset's SPI flash controller with one serial flash
// part behind it, and the platform's SPI flash service protocol that drives it.
//
//   { "kind": "spi-flash", "part": "W25Q128JV", "image": { ...bytes... },
//     "registers": "0xFE010000", "region_access": "0x0A0B", "cycles": "complete" }
//
// - The part is a built-in model (FlashPartNames) or an object
//   {"name", "jedec_id": "ef 40 18", "size": bytes, "sfdp": bytes} for parts of one's own.
// - The image is the flash contents from linear address 0 (the flash descriptor first);
//   bytes past it read as erased (0xFF). The top 16 MiB below 4 GiB decode to the flash:
//   with a valid descriptor (signature 0x0FF0A55A at 0x10) the BIOS region is mapped
//   there, its top at 4 GiB (at most 16 MiB of it), without one the whole part is
//   (non-descriptor mode); addresses below it read as erased. Stores there are ignored
//   and counted.
// - Configuration space of bus 0, device 31, function 5 at 0xC00FD000 in the enhanced
//   configuration window; its BAR 0 holds the register base.
// - Registers: BIOS region (0x00), hardware sequencing status and control (0x04),
//   flash address (0x08), 64 data bytes (0x10), region access rights (0x50, 16 bits),
//   region registers 0 to 11 (0x54...), descriptor observability control and data
//   (0xB4, 0xB8).
// - Hardware sequencing cycles (read, write, 4 KiB and 64 KiB erase, read SFDP, read
//   JEDEC ID) run when the go bit is written and finish at once, unless "cycles" is
//   "never-finish": then a started cycle stays in progress for ever.
// - The SPI flash service protocol reads the JEDEC ID (read-ID mode 0) and the SFDP
//   space through those registers, waiting at most 10 ms (virtual) for each cycle:
//   EFI_TIMEOUT when the controller never finishes, EFI_DEVICE_ERROR for a cycle error.
//
// The run report lists the part, the cycles by kind, program and erase cycles (stores
// into the mapped flash count as programs too) and the service calls.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/buses/system_bus.h"
#include "sim/devices/spi_flash/flash_parts.h"
#include "sim/platform/device.h"
#include "uefi/protocols/spi_flash_service.h"

namespace sim {

class SpiFlashDevice : public Device, public MemoryDevice {
 public:
  static constexpr std::uint64_t kConfigBase = 0xC00FD000;  // bus 0, device 31, function 5
  static constexpr std::uint64_t kRegisterSize = 0x1000;

  // Hardware sequencing cycle kinds (status and control bits 17 to 20).
  enum Cycle : unsigned { kRead = 0, kWrite = 2, kErase4K = 3, kErase64K = 4, kReadSfdp = 5, kReadJedecId = 6 };

  SpiFlashDevice(std::string name, FlashPartModel part, std::vector<std::uint8_t> image, std::uint64_t registers,
                 std::uint16_t region_access, bool never_finish, std::string path);

  void Install(Platform& platform) override;
  void Report(nlohmann::json& section) const override;
  std::uint64_t MemoryRead(std::uint64_t address, unsigned width) override;
  void MemoryWrite(std::uint64_t address, unsigned width, std::uint64_t value) override;

  std::uint64_t ProgramCycles() const;
  const std::map<std::string, std::uint64_t>& Cycles() const { return cycles_; }

 private:
  std::uint32_t DescriptorDword(std::uint64_t offset) const;
  bool DescriptorValid() const;
  std::uint32_t RegionRegister(unsigned index) const;
  std::uint32_t ObservedDescriptor() const;
  std::uint8_t FlashByte(std::uint64_t address) const;
  std::uint8_t DecodedByte(std::uint64_t address) const;
  void StartCycle(std::uint32_t control);
  std::uint32_t RegisterRead(std::uint64_t offset) const;
  void RegisterWrite(std::uint64_t offset, unsigned width, std::uint64_t value);

  // The SPI flash service: one hardware sequencing cycle through the registers.
  EFI_STATUS RunCycle(unsigned cycle, std::uint32_t address, unsigned bytes, std::uint8_t* data);
  static EFI_STATUS EFIAPI ReadSfdp(SpiFlashServiceProtocol* This, UINTN Component, UINT32 Address, UINTN Length,
                                    void* Buffer);
  static EFI_STATUS EFIAPI ReadId(SpiFlashServiceProtocol* This, UINTN Component, UINTN ReadIdMode, UINT32* Id);

  struct ServiceProtocol {
    SpiFlashServiceProtocol protocol;
    SpiFlashDevice* device;
  };

  std::string path_;  // of the device's entry, for errors
  FlashPartModel part_;
  std::vector<std::uint8_t> image_;
  std::uint64_t registers_;
  std::uint16_t region_access_;
  bool never_finish_;
  Platform* platform_ = nullptr;
  std::uint64_t bios_size_ = 0;           // bytes of the BIOS region mapped below 4 GiB
  std::uint64_t bios_flash_address_ = 0;  // linear flash address of the first of them
  std::uint64_t decode_writes_ = 0;       // stores into the mapped flash

  std::uint32_t status_ = 0;  // hardware sequencing status and control
  std::uint32_t address_ = 0;
  std::uint8_t data_[64] = {};
  std::uint32_t descriptor_control_ = 0;

  ServiceProtocol service_{};
  std::map<std::string, std::uint64_t> cycles_;
  std::vector<std::string> service_calls_;
};

}  // namespace sim
