// A checked reader of PE32+ files: every header and directory is validated against the
// file's bytes before it is used, so a malformed image gives an error, never a crash.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "uefi/pe.h"

namespace sim {

struct PeSection {
  std::string name;
  IMAGE_SECTION_HEADER header;

  // Bytes the section takes in memory: its VirtualSize (raw data past it is not
  // loaded), or its SizeOfRawData when VirtualSize is 0.
  std::uint32_t MemorySize() const { return header.VirtualSize != 0 ? header.VirtualSize : header.SizeOfRawData; }
};

struct PeFile {
  IMAGE_FILE_HEADER file_header;
  IMAGE_OPTIONAL_HEADER64 optional_header;
  std::vector<PeSection> sections;

  std::uint16_t Machine() const { return file_header.Machine; }
  std::uint16_t Subsystem() const { return optional_header.Subsystem; }
  std::uint32_t EntryPointRva() const { return optional_header.AddressOfEntryPoint; }
  IMAGE_DATA_DIRECTORY Directory(std::uint32_t index) const;
  bool HasDirectory(std::uint32_t index) const;
  // The section whose memory holds the RVA, or null.
  const PeSection* SectionAt(std::uint32_t rva) const;
};

struct PeParseResult {
  std::optional<PeFile> file;
  std::string error;  // empty on success
};

PeParseResult ParsePeFile(std::span<const std::uint8_t> bytes);

}  // namespace sim
