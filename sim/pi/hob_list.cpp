/*
 * Lays out a hand-off block list in one allocation and can read it back. The constructor first
 * sums the sizes, then copies each GUID entry and the end HOB into place, and writes the PHIT last
 * because it records where the list ended. Walk depends only on the stored lengths, so it retraces
 * the layout from the bytes themselves.
 */
#include "sim/pi/hob_list.h"

#include <cstring>

namespace sim {
namespace {

constexpr std::size_t AlignUp8(std::size_t value) { return (value + 7) & ~std::size_t{7}; }
// Room after the end HOB that the PHIT reports as free memory.
constexpr std::size_t kFreeBytes = 4096;

}  // namespace

HobList::HobList(std::uint32_t boot_mode, const std::vector<HobSeed>& guid_hobs) {
  std::size_t total = sizeof(EFI_HOB_HANDOFF_INFO_TABLE);
  for (const auto& hob : guid_hobs) total += AlignUp8(sizeof(EFI_HOB_GUID_TYPE) + hob.data.size());
  total += sizeof(EFI_HOB_GENERIC_HEADER);
  size_ = total;
  // The block is zero-filled, so the padding after each payload reads as zero. Its size is final
  // from here on, which keeps the addresses stored in the PHIT valid.
  words_.assign((total + kFreeBytes) / 8, 0);
  auto* base = reinterpret_cast<std::uint8_t*>(words_.data());
  const auto address = [&](std::size_t offset) { return reinterpret_cast<EFI_PHYSICAL_ADDRESS>(base + offset); };

  std::size_t offset = sizeof(EFI_HOB_HANDOFF_INFO_TABLE);
  for (const auto& hob : guid_hobs) {
    EFI_HOB_GUID_TYPE header{};
    header.Header.HobType = EFI_HOB_TYPE_GUID_EXTENSION;
    // With the 24-byte GUID header, 5 bytes of data give 29, padded to 32, so the next HOB starts
    // 32 bytes on.
    header.Header.HobLength = static_cast<UINT16>(AlignUp8(sizeof header + hob.data.size()));
    header.Name = hob.guid;
    std::memcpy(base + offset, &header, sizeof header);
    if (!hob.data.empty()) std::memcpy(base + offset + sizeof header, hob.data.data(), hob.data.size());
    offset += header.Header.HobLength;
  }
  const std::size_t end_offset = offset;
  EFI_HOB_GENERIC_HEADER end{EFI_HOB_TYPE_END_OF_HOB_LIST, sizeof(EFI_HOB_GENERIC_HEADER), 0};
  std::memcpy(base + end_offset, &end, sizeof end);

  EFI_HOB_HANDOFF_INFO_TABLE phit{};
  phit.Header.HobType = EFI_HOB_TYPE_HANDOFF;
  phit.Header.HobLength = sizeof phit;
  phit.Version = EFI_HOB_HANDOFF_TABLE_VERSION;
  phit.BootMode = boot_mode;
  phit.EfiMemoryBottom = address(0);
  phit.EfiMemoryTop = address(words_.size() * 8);
  phit.EfiFreeMemoryBottom = address(end_offset + sizeof end);
  phit.EfiFreeMemoryTop = phit.EfiMemoryTop;
  phit.EfiEndOfHobList = address(end_offset);
  std::memcpy(base, &phit, sizeof phit);
}

std::vector<HobList::Entry> HobList::Walk() const {
  std::vector<Entry> entries;
  const auto* base = reinterpret_cast<const std::uint8_t*>(words_.data());
  std::size_t offset = 0;
  while (offset + sizeof(EFI_HOB_GENERIC_HEADER) <= size_) {
    EFI_HOB_GENERIC_HEADER header;
    std::memcpy(&header, base + offset, sizeof header);
    entries.push_back({header.HobType, header.HobLength, offset});
    // A length below the header size, zero included, would stall or misalign the walk, so it ends
    // there with that entry already listed.
    if (header.HobType == EFI_HOB_TYPE_END_OF_HOB_LIST || header.HobLength < sizeof header) break;
    offset += header.HobLength;
  }
  return entries;
}

}  // namespace sim
