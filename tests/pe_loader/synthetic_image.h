// A small PE32+ EFI image built in memory for loader tests: code at RVA 0x1000, an
// 8-byte pointer at RVA 0x2000 with a DIR64 relocation, the relocation block at
// RVA 0x3000. Tests change fields after building it to make it malformed.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "uefi/pe.h"

namespace pe_test {

inline constexpr std::uint64_t kImageBase = 0x140000000;
inline constexpr std::uint32_t kNtAt = 0x40;
inline constexpr std::uint32_t kSectionsAt = kNtAt + sizeof(IMAGE_NT_HEADERS64);
inline constexpr std::uint32_t kCodeRva = 0x1000, kDataRva = 0x2000, kRelocRva = 0x3000;
inline constexpr std::uint32_t kCodeRaw = 0x200, kDataRaw = 0x400, kRelocRaw = 0x600;

struct SyntheticImage {
  std::vector<std::uint8_t> bytes;

  IMAGE_NT_HEADERS64 Nt() const {
    IMAGE_NT_HEADERS64 nt;
    std::memcpy(&nt, bytes.data() + kNtAt, sizeof nt);
    return nt;
  }
  void SetNt(const IMAGE_NT_HEADERS64& nt) { std::memcpy(bytes.data() + kNtAt, &nt, sizeof nt); }
  template <typename T>
  void Put(std::size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
  }
};

inline IMAGE_SECTION_HEADER Section(const char* name, std::uint32_t rva, std::uint32_t raw, std::uint32_t flags) {
  IMAGE_SECTION_HEADER s{};
  std::memcpy(s.Name, name, std::strlen(name));
  s.VirtualAddress = rva;
  s.VirtualSize = 0x200;
  s.SizeOfRawData = 0x200;
  s.PointerToRawData = raw;
  s.Characteristics = flags;
  return s;
}

// `code` runs as the entry point (ms_abi: argument in rcx, result in rax).
inline SyntheticImage BuildImage(const std::vector<std::uint8_t>& code) {
  SyntheticImage image;
  image.bytes.assign(0x800, 0);
  IMAGE_DOS_HEADER dos{};
  dos.e_magic = IMAGE_DOS_SIGNATURE;
  dos.e_lfanew = kNtAt;
  std::memcpy(image.bytes.data(), &dos, sizeof dos);

  IMAGE_NT_HEADERS64 nt{};
  nt.Signature = IMAGE_NT_SIGNATURE;
  nt.FileHeader.Machine = IMAGE_FILE_MACHINE_X64;
  nt.FileHeader.NumberOfSections = 3;
  nt.FileHeader.SizeOfOptionalHeader = sizeof(IMAGE_OPTIONAL_HEADER64);
  auto& opt = nt.OptionalHeader;
  opt.Magic = IMAGE_NT_OPTIONAL_HDR64_MAGIC;
  opt.AddressOfEntryPoint = kCodeRva;
  opt.ImageBase = kImageBase;
  opt.SectionAlignment = 0x1000;
  opt.FileAlignment = 0x200;
  opt.SizeOfImage = 0x4000;
  opt.SizeOfHeaders = 0x200;
  opt.Subsystem = IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER;
  opt.NumberOfRvaAndSizes = IMAGE_NUMBER_OF_DIRECTORY_ENTRIES;
  opt.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC] = {kRelocRva, 12};
  image.SetNt(nt);

  const IMAGE_SECTION_HEADER sections[] = {
      Section(".text", kCodeRva, kCodeRaw, IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_MEM_READ),
      Section(".data", kDataRva, kDataRaw, IMAGE_SCN_MEM_READ | IMAGE_SCN_MEM_WRITE),
      Section(".reloc", kRelocRva, kRelocRaw, IMAGE_SCN_MEM_READ)};
  std::memcpy(image.bytes.data() + kSectionsAt, sections, sizeof sections);

  std::memcpy(image.bytes.data() + kCodeRaw, code.data(), code.size());
  image.Put<std::uint64_t>(kDataRaw, kImageBase + kCodeRva);  // a pointer to the entry point
  image.Put<std::uint32_t>(kRelocRaw, kDataRva);              // block: page of .data
  image.Put<std::uint32_t>(kRelocRaw + 4, 12);                // header + two entries
  image.Put<std::uint16_t>(kRelocRaw + 8, (IMAGE_REL_BASED_DIR64 << 12) | 0);
  image.Put<std::uint16_t>(kRelocRaw + 10, IMAGE_REL_BASED_ABSOLUTE << 12);  // padding
  return image;
}

}  // namespace pe_test
