// The HOB list the PEI phase would hand to DXE: the hand-off information table (PHIT)
// with the boot mode, one GUID extension HOB per machine entry (lengths padded to 8
// bytes, as HOBs are 8-byte aligned), and the end HOB. It lives in one 8-byte aligned
// block whose address goes into the configuration table under EFI_HOB_LIST_GUID.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/machine/machine.h"
#include "uefi/hob.h"

namespace sim {

inline constexpr UINT32 EFI_HOB_HANDOFF_TABLE_VERSION = 0x0009;

class HobList {
 public:
  HobList(std::uint32_t boot_mode, const std::vector<HobSeed>& guid_hobs);

  void* Start() { return words_.data(); }
  const void* Start() const { return words_.data(); }
  // Bytes from the first HOB to the end of the end HOB.
  std::size_t Size() const { return size_; }

  struct Entry {
    UINT16 type;
    UINT16 length;
    std::size_t offset;
  };
  // Walks the list by the HOBs' own lengths, as a consumer would.
  std::vector<Entry> Walk() const;

 private:
  std::vector<std::uint64_t> words_;  // 8-byte alignment for every HOB
  std::size_t size_ = 0;
};

}  // namespace sim
