#include "sim/pe/pe_file.h"

#include <cstring>

namespace sim {
namespace {

template <typename T>
bool ReadAt(std::span<const std::uint8_t> bytes, std::uint64_t offset, T* out) {
  // Comparing the remaining bytes avoids offset + sizeof(T), which could wrap. The memcpy copes
  // with headers at unaligned offsets.
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
  std::memcpy(out, bytes.data() + offset, sizeof(T));
  return true;
}

PeParseResult Fail(std::string message) { return PeParseResult{std::nullopt, std::move(message)}; }

}  // namespace

IMAGE_DATA_DIRECTORY PeFile::Directory(std::uint32_t index) const {
  // Both limits matter: the count comes from the file, while the array has a fixed size.
  if (index >= optional_header.NumberOfRvaAndSizes || index >= IMAGE_NUMBER_OF_DIRECTORY_ENTRIES) return {0, 0};
  return optional_header.DataDirectory[index];
}

bool PeFile::HasDirectory(std::uint32_t index) const {
  IMAGE_DATA_DIRECTORY d = Directory(index);
  return d.VirtualAddress != 0 && d.Size != 0;
}

const PeSection* PeFile::SectionAt(std::uint32_t rva) const {
  for (const PeSection& s : sections) {
    std::uint64_t start = s.header.VirtualAddress;
    if (rva >= start && rva < start + s.MemorySize()) return &s;
  }
  return nullptr;
}

PeParseResult ParsePeFile(std::span<const std::uint8_t> bytes) {
  IMAGE_DOS_HEADER dos;
  if (!ReadAt(bytes, 0, &dos)) return Fail("file shorter than a DOS header");
  if (dos.e_magic != IMAGE_DOS_SIGNATURE) return Fail("no MZ signature");

  PeFile pe{};
  std::uint32_t signature = 0;
  if (!ReadAt(bytes, dos.e_lfanew, &signature)) return Fail("e_lfanew points past the file");
  if (signature != IMAGE_NT_SIGNATURE) return Fail("no PE signature");
  std::uint64_t file_header_at = std::uint64_t{dos.e_lfanew} + 4;
  if (!ReadAt(bytes, file_header_at, &pe.file_header)) return Fail("truncated file header");

  std::uint64_t optional_at = file_header_at + sizeof(IMAGE_FILE_HEADER);
  std::uint16_t magic = 0;
  if (!ReadAt(bytes, optional_at, &magic)) return Fail("truncated optional header");
  if (magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) return Fail("not a PE32+ image");
  constexpr std::uint32_t kFixedPart = offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory);
  if (pe.file_header.SizeOfOptionalHeader < kFixedPart) return Fail("optional header too small");
  std::uint64_t available =
      std::min<std::uint64_t>(pe.file_header.SizeOfOptionalHeader, sizeof(IMAGE_OPTIONAL_HEADER64));
  if (optional_at + available > bytes.size()) return Fail("truncated optional header");
  std::memcpy(&pe.optional_header, bytes.data() + optional_at, available);
  std::uint32_t directories_present =
      static_cast<std::uint32_t>((available - kFixedPart) / sizeof(IMAGE_DATA_DIRECTORY));
  if (pe.optional_header.NumberOfRvaAndSizes > directories_present)
    pe.optional_header.NumberOfRvaAndSizes = directories_present;

  std::uint64_t section_at = optional_at + pe.file_header.SizeOfOptionalHeader;
  for (std::uint16_t i = 0; i < pe.file_header.NumberOfSections; ++i) {
    PeSection section;
    if (!ReadAt(bytes, section_at + std::uint64_t{i} * sizeof(IMAGE_SECTION_HEADER), &section.header))
      return Fail("truncated section table");
    const auto& h = section.header;
    if (h.SizeOfRawData != 0 && (std::uint64_t{h.PointerToRawData} + h.SizeOfRawData > bytes.size()))
      return Fail("section data past the end of the file");
    if (std::uint64_t{h.VirtualAddress} + std::max(h.VirtualSize, h.SizeOfRawData) > pe.optional_header.SizeOfImage)
      return Fail("section past SizeOfImage");
    section.name.assign(reinterpret_cast<const char*>(h.Name), strnlen(reinterpret_cast<const char*>(h.Name), 8));
    pe.sections.push_back(std::move(section));
  }
  return PeParseResult{std::move(pe), {}};
}

}  // namespace sim
