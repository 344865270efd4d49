#include "sim/pe/pe_loader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "sim/core/hex_text.h"
#include "sim/pe/pe_file.h"
#include "sim/pe/privileged_trap.h"

namespace sim {
namespace {

std::size_t PageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }
// Rounds up to whole pages: with 4096-byte pages 5000 becomes 8192, 4096 stays 4096 and 0 stays 0.
std::size_t RoundUpToPage(std::uint64_t size) {
  const std::size_t page = PageSize();
  return static_cast<std::size_t>((size + page - 1) / page * page);
}

PeLoadResult Refuse(std::string reason) {
  PeLoadResult result;
  result.status = EFI_LOAD_ERROR;
  result.error = std::move(reason);
  return result;
}

bool IsEfiSubsystem(std::uint16_t subsystem) {
  return subsystem == IMAGE_SUBSYSTEM_EFI_APPLICATION || subsystem == IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER ||
         subsystem == IMAGE_SUBSYSTEM_EFI_RUNTIME_DRIVER;
}

// Header checks beyond what the reader does: only what this loader can place and run.
std::string CheckHeaders(const PeFile& pe, std::size_t file_size) {
  const IMAGE_OPTIONAL_HEADER64& opt = pe.optional_header;
  if (pe.Machine() != IMAGE_FILE_MACHINE_X64) return "not an x86-64 image";
  if (!IsEfiSubsystem(pe.Subsystem())) return "not an EFI subsystem (" + std::to_string(pe.Subsystem()) + ")";
  if (opt.SizeOfImage == 0 || opt.SizeOfImage > kMaxImageSize) return "SizeOfImage out of range";
  if (opt.SectionAlignment == 0 || !std::has_single_bit(opt.SectionAlignment)) return "bad section alignment";
  if (opt.SizeOfHeaders > file_size || opt.SizeOfHeaders > opt.SizeOfImage) return "SizeOfHeaders out of range";
  if (pe.HasDirectory(IMAGE_DIRECTORY_ENTRY_IMPORT)) return "the image imports from other modules";
  const PeSection* entry = pe.SectionAt(pe.EntryPointRva());
  if (entry == nullptr || (entry->header.Characteristics & IMAGE_SCN_MEM_EXECUTE) == 0)
    return "entry point outside the image's code";
  for (std::size_t i = 0; i < pe.sections.size(); ++i) {
    const PeSection& s = pe.sections[i];
    if (s.MemorySize() == 0) continue;
    if (s.header.VirtualAddress < opt.SizeOfHeaders) return "section " + s.name + " overlaps the headers";
    const std::uint64_t start = s.header.VirtualAddress, end = start + s.MemorySize();
    for (std::size_t k = 0; k < i; ++k) {
      const PeSection& other = pe.sections[k];
      const std::uint64_t other_start = other.header.VirtualAddress, other_end = other_start + other.MemorySize();
      if (other.MemorySize() != 0 && start < other_end && other_start < end)
        return "sections " + other.name + " and " + s.name + " overlap in memory";
    }
  }
  return {};
}

// The memory comes zero-filled from mmap, so whatever a section has beyond its file bytes reads as
// zero without being written.
void CopySections(const PeFile& pe, std::span<const std::uint8_t> bytes, std::uint8_t* base) {
  std::memcpy(base, bytes.data(), pe.optional_header.SizeOfHeaders);
  for (const PeSection& s : pe.sections) {
    std::uint32_t raw = s.header.SizeOfRawData;
    // A smaller VirtualSize caps the copy: raw size 0x200 with VirtualSize 0x123 copies 0x123
    // bytes. A zero VirtualSize sets no cap.
    if (s.header.VirtualSize != 0) raw = std::min(raw, s.header.VirtualSize);
    if (raw != 0) std::memcpy(base + s.header.VirtualAddress, bytes.data() + s.header.PointerToRawData, raw);
  }
}

bool PinnedToItsBase(const PeFile& pe) { return (pe.file_header.Characteristics & IMAGE_FILE_RELOCS_STRIPPED) != 0; }

// Where the image goes: an image whose relocations are stripped at its ImageBase, or
// nowhere when that range is taken; any other image wherever the host places it. An
// image without a relocation directory that does not say it was stripped needs no
// fix-ups (its code is position independent, as the kernel's EFI stub is), so it may
// be moved too.
void* MapImageMemory(const PeFile& pe, std::size_t mapped, std::string* problem) {
  const int protection = PROT_READ | PROT_WRITE;
  if (!PinnedToItsBase(pe)) {
    void* memory = mmap(nullptr, mapped, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory != MAP_FAILED) return memory;
    *problem = "cannot map " + std::to_string(mapped) + " bytes";
    return nullptr;
  }
  const std::uint64_t wanted = pe.optional_header.ImageBase;
  void* memory = MAP_FAILED;
  if (wanted != 0 && wanted % PageSize() == 0)
    memory = mmap(reinterpret_cast<void*>(wanted), mapped, protection,
                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  // Kernels before MAP_FIXED_NOREPLACE take it as a hint: a mapping elsewhere is refused too.
  if (memory != MAP_FAILED && memory != reinterpret_cast<void*>(wanted)) {
    munmap(memory, mapped);
    memory = MAP_FAILED;
  }
  if (memory != MAP_FAILED) return memory;
  *problem = "the image's relocations are stripped and its base " + Hex(wanted) + " is not free";
  return nullptr;
}

// Applies DIR64 relocations for the distance between the linked and the mapped base.
// Every block and every target is checked against the image first.
std::string Relocate(const PeFile& pe, std::uint8_t* base) {
  const std::uint64_t image_size = pe.optional_header.SizeOfImage;
  const std::uint64_t delta = reinterpret_cast<std::uint64_t>(base) - pe.optional_header.ImageBase;
  if (!pe.HasDirectory(IMAGE_DIRECTORY_ENTRY_BASERELOC)) return {};
  const IMAGE_DATA_DIRECTORY dir = pe.Directory(IMAGE_DIRECTORY_ENTRY_BASERELOC);
  if (std::uint64_t{dir.VirtualAddress} + dir.Size > image_size) return "relocation directory outside the image";

  std::uint64_t at = dir.VirtualAddress;
  const std::uint64_t end = at + dir.Size;
  while (end - at >= sizeof(IMAGE_BASE_RELOCATION)) {
    IMAGE_BASE_RELOCATION block;
    std::memcpy(&block, base + at, sizeof block);
    if (block.SizeOfBlock < sizeof block || block.SizeOfBlock % 2 != 0 || block.SizeOfBlock > end - at)
      return "malformed relocation block";
    if (block.VirtualAddress >= image_size) return "relocation block outside the image";
    const std::uint64_t entries = (block.SizeOfBlock - sizeof block) / 2;
    for (std::uint64_t i = 0; i < entries; ++i) {
      std::uint16_t entry;
      std::memcpy(&entry, base + at + sizeof block + 2 * i, 2);
      const std::uint16_t type = entry >> 12;
      const std::uint64_t target = std::uint64_t{block.VirtualAddress} + (entry & 0xFFF);
      if (type == IMAGE_REL_BASED_ABSOLUTE) continue;
      if (type != IMAGE_REL_BASED_DIR64) return "unsupported relocation type " + std::to_string(type);
      if (target + 8 > image_size) return "relocation target outside the image";
      const PeSection* section = pe.SectionAt(static_cast<std::uint32_t>(target));
      if (section == nullptr || target + 8 > std::uint64_t{section->header.VirtualAddress} + section->MemorySize())
        return "relocation target " + Hex(target) + " outside every section";
      std::uint64_t value;
      std::memcpy(&value, base + target, 8);
      value += delta;
      std::memcpy(base + target, &value, 8);
    }
    at += block.SizeOfBlock;
  }
  if (at != end) return "relocation directory ends inside a block header";
  return {};
}

// Code sections become read+execute, the rest read+write. When sections share pages
// (alignment below the page size) the whole image stays read+write+execute.
std::string Protect(const PeFile& pe, std::uint8_t* base, std::size_t mapped) {
  const std::size_t page = PageSize();
  if (pe.optional_header.SectionAlignment < page)
    return mprotect(base, mapped, PROT_READ | PROT_WRITE | PROT_EXEC) == 0 ? "" : "cannot make the image executable";
  for (const PeSection& s : pe.sections) {
    if ((s.header.Characteristics & IMAGE_SCN_MEM_EXECUTE) == 0) continue;
    const std::size_t size = RoundUpToPage(s.MemorySize());
    if (mprotect(base + s.header.VirtualAddress, std::min(size, mapped - s.header.VirtualAddress),
                 PROT_READ | PROT_EXEC) != 0)
      return "cannot make section " + s.name + " executable";
  }
  return {};
}

}  // namespace

// Unregisters before unmapping, so the trap table holds no range whose memory is gone. After a
// load that failed before registration, the lookup finds no entry and changes nothing.
MappedImage::~MappedImage() {
  if (base_ == nullptr) return;
  UnregisterTrappedCode(base_);
  munmap(base_, mapped_size_);
}

PeLoadResult LoadPeImage(std::span<const std::uint8_t> bytes, std::string name) {
  PeParseResult parsed = ParsePeFile(bytes);
  if (!parsed.file) return Refuse(parsed.error);
  const PeFile& pe = *parsed.file;
  if (std::string problem = CheckHeaders(pe, bytes.size()); !problem.empty()) return Refuse(problem);

  const std::size_t mapped = RoundUpToPage(pe.optional_header.SizeOfImage);
  std::string problem;
  void* memory = MapImageMemory(pe, mapped, &problem);
  if (memory == nullptr) return Refuse(problem);

  std::unique_ptr<MappedImage> image(new MappedImage());
  image->name_ = std::move(name);
  image->base_ = memory;
  image->size_ = pe.optional_header.SizeOfImage;
  image->mapped_size_ = mapped;
  image->subsystem_ = pe.Subsystem();
  auto* base = static_cast<std::uint8_t*>(memory);

  CopySections(pe, bytes, base);
  if (problem = Relocate(pe, base); !problem.empty()) return Refuse(problem);
  if (problem = Protect(pe, base, mapped); !problem.empty()) return Refuse(problem);
  image->entry_ = reinterpret_cast<EFI_IMAGE_ENTRY_POINT>(base + pe.EntryPointRva());
  if (!RegisterTrappedCode(base, mapped, image->name_)) return Refuse("too many images loaded at once");

  PeLoadResult result;
  result.image = std::move(image);
  return result;
}

}  // namespace sim
