/*
 * Draws buffers from the active platform's AllocatePool service, so with no active platform the
 * result is null.
 */
#include "sim/protocols/firmware_pool.h"

#include <cstring>

#include "sim/boot_services/boot_services.h"

namespace sim {

void* AllocateFirmwarePool(std::size_t size, const void* bytes) {
  BootServices* boot = BootServices::Active();
  if (boot == nullptr) return nullptr;
  void* buffer = nullptr;
  if (EFI_ERROR(boot->Table()->AllocatePool(EfiBootServicesData, size, &buffer))) return nullptr;
  if (bytes != nullptr && size != 0) std::memcpy(buffer, bytes, size);
  return buffer;
}

CHAR16* FirmwarePoolString(std::u16string_view text) {
  // The extra unit is for the terminator: "abc" takes 4 units, 8 bytes.
  auto* copy = static_cast<CHAR16*>(AllocateFirmwarePool((text.size() + 1) * sizeof(CHAR16)));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text.data(), text.size() * sizeof(CHAR16));
  copy[text.size()] = 0;
  return copy;
}

}  // namespace sim
