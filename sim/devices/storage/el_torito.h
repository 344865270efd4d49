// The boot catalogue of an El Torito CD image, as firmware reads it to present a bootable
// CD: the boot record volume descriptor (block 17 of 2048-byte blocks) points at the
// catalogue; its default entry and its section entries for the EFI platform (0xEF) that
// are bootable give the boot images, numbered as the catalogue lists them (the default
// entry is 0). A FAT image's size comes from its boot sector when the entry's sector count
// is too small to hold it (images of more than 32 MiB give a count of 0 or 1).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/devices/storage/medium_reader.h"

namespace sim {

struct BootImage {
  std::uint32_t entry = 0;  // the catalogue entry number (the CD-ROM node's boot entry)
  std::uint64_t start = 0;  // in medium blocks
  std::uint64_t size = 0;
};

struct BootCatalogue {
  std::vector<BootImage> images;
  std::vector<std::string> notes;
};

inline constexpr std::uint64_t kBootRecordBlock = 17;
inline constexpr std::uint64_t kMaxCatalogueBlocks = 4;

BootCatalogue ReadBootCatalogue(const MediumReader& medium);

}  // namespace sim
