// A simulated platform for the driver core's tests, with the firmware's module-wide
// state reset and pointed at the platform's tables, plus small builders for the byte
// layouts the tests hand to the firmware (flash maps, string texts).
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "boot_manager/core/driver_state.h"
#include "boot_manager/core/flash_map.h"
#include "boot_manager/maintenance_pages/opcodes/page_opcodes.h"
#include "boot_manager/maintenance_pages/session/maintenance_context.h"
#include "boot_manager/maintenance_pages/session/session.h"
#include "sim/boot_services/boot_services.h"
#include "sim/platform/platform.h"
#include "support/hii/hii_services.h"
#include "support/platform_config/platform_config_state.h"
#include "support/services.h"

namespace spine::testing {

inline std::unique_ptr<sim::Platform> MakePlatform(const std::string& json) {
  return std::make_unique<sim::Platform>(sim::ParseMachine(json, "test.json"));
}

// Forgets everything the firmware located or built before (tests share one process).
inline void ResetFirmwareState() {
  ResetDriverCoreState();
  ResetPlatformConfigState();
  ResetHiiServices();
  ResetMaintenanceContext();
  ResetMaintenanceSession();  // its menus and buffers belong to the platform's pool
  gPageOpcodes = {};          // its buffers belong to the platform's pool
  gSupportServices = {};
}

// Points the support library and the driver core at the platform, as the library
// initialisation's first step does, without running the rest.
inline void AttachFirmware(sim::Platform& platform) {
  ResetFirmwareState();
  SupportInitialize(platform.SystemTable());
  gDriverCore.ImageHandle = platform.FirmwareHandle();
}

// A platform with the firmware attached; the firmware state is reset again afterwards.
class PlatformTest : public ::testing::Test {
 protected:
  void Use(const std::string& machine) {
    platform_ = MakePlatform(machine);
    AttachFirmware(*platform_);
  }
  void TearDown() override { ResetFirmwareState(); }
  sim::Platform& Platform() { return *platform_; }
  EFI_BOOT_SERVICES* Boot() { return platform_->SystemTable()->BootServices; }

  std::unique_ptr<sim::Platform> platform_;
};

// ---- flash maps ----

struct FlashMapEntrySpec {
  EFI_GUID type;
  std::vector<std::uint8_t> id;  // up to 16 bytes, zero-filled
  std::uint64_t offset;
  std::uint64_t size;
  std::uint32_t attributes = 0;
};

// A well-formed map (checksum fixed in the reserved header bytes) with the given
// entries at offset 28, one per 56 bytes.
inline std::vector<std::uint8_t> BuildFlashMap(std::uint64_t flash_base, const std::vector<FlashMapEntrySpec>& entries,
                                               std::uint32_t stride = 56) {
  std::vector<std::uint8_t> map(sizeof(FlashMapHeader) + entries.size() * stride, 0);
  FlashMapHeader header{};
  std::memcpy(header.Signature, "QFDM", 4);
  header.TotalSize = static_cast<UINT32>(map.size());
  header.FirstEntryOffset = sizeof(FlashMapHeader);
  header.EntrySize = stride;
  header.FlashBase = flash_base;
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < sizeof header; ++i)
    sum = static_cast<std::uint8_t>(sum + reinterpret_cast<std::uint8_t*>(&header)[i]);
  header.Reserved[0] = static_cast<std::uint8_t>(0x100 - sum);
  std::memcpy(map.data(), &header, sizeof header);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    FlashMapEntry entry{};
    entry.Type = entries[i].type;
    if (!entries[i].id.empty())
      std::memcpy(entry.Id, entries[i].id.data(), std::min<std::size_t>(16, entries[i].id.size()));
    entry.Offset = entries[i].offset;
    entry.Size = entries[i].size;
    entry.Attributes = entries[i].attributes;
    std::memcpy(map.data() + sizeof header + i * stride, &entry, sizeof entry);
  }
  return map;
}

// Hex text of bytes, for machine descriptions.
inline std::string HexOf(const std::vector<std::uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : bytes) {
    text.push_back(digits[b >> 4]);
    text.push_back(digits[b & 15]);
  }
  return text;
}

inline std::u16string Text16(const CHAR16* text) {
  std::u16string out;
  if (text != nullptr)
    while (*text != 0) out.push_back(*text++);
  return out;
}

}  // namespace spine::testing
