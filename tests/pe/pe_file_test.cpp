// The PE reader never trusts a header: truncated or inconsistent files give an error.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sim/pe/pe_file.h"

namespace {

// A minimal well-formed PE32+ header with one section, built in memory.
std::vector<std::uint8_t> MinimalImage() {
  // The NT headers at 0x40 take 264 bytes, so the section header runs from 0x148 to 0x170, and the
  // section's raw data fills 0x200 to 0x400, the very end of the file. The corruptions below
  // depend on these offsets.
  std::vector<std::uint8_t> bytes(0x400, 0);
  IMAGE_DOS_HEADER dos{};
  dos.e_magic = IMAGE_DOS_SIGNATURE;
  dos.e_lfanew = 0x40;
  std::memcpy(bytes.data(), &dos, sizeof dos);
  IMAGE_NT_HEADERS64 nt{};
  nt.Signature = IMAGE_NT_SIGNATURE;
  nt.FileHeader.Machine = IMAGE_FILE_MACHINE_X64;
  nt.FileHeader.NumberOfSections = 1;
  nt.FileHeader.SizeOfOptionalHeader = sizeof(IMAGE_OPTIONAL_HEADER64);
  nt.OptionalHeader.Magic = IMAGE_NT_OPTIONAL_HDR64_MAGIC;
  nt.OptionalHeader.SizeOfImage = 0x2000;
  nt.OptionalHeader.AddressOfEntryPoint = 0x1000;
  nt.OptionalHeader.Subsystem = IMAGE_SUBSYSTEM_EFI_APPLICATION;
  nt.OptionalHeader.NumberOfRvaAndSizes = 16;
  std::memcpy(bytes.data() + 0x40, &nt, sizeof nt);
  IMAGE_SECTION_HEADER text{};
  std::memcpy(text.Name, ".text", 5);
  text.VirtualAddress = 0x1000;
  text.VirtualSize = 0x10;
  text.SizeOfRawData = 0x200;
  text.PointerToRawData = 0x200;
  text.Characteristics = IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_MEM_READ;
  std::memcpy(bytes.data() + 0x40 + sizeof nt, &text, sizeof text);
  return bytes;
}

TEST(PeFile, ReadsAWellFormedImage) {
  auto parsed = sim::ParsePeFile(MinimalImage());
  ASSERT_TRUE(parsed.file) << parsed.error;
  EXPECT_EQ(parsed.file->Subsystem(), IMAGE_SUBSYSTEM_EFI_APPLICATION);
  ASSERT_EQ(parsed.file->sections.size(), 1u);
  EXPECT_EQ(parsed.file->sections[0].name, ".text");
  // The pointers are compared, so SectionAt has to return the element of `sections` itself, not a
  // copy; 0x1000 is the first address the section covers.
  EXPECT_EQ(parsed.file->SectionAt(0x1000), &parsed.file->sections[0]);
}

// `what` also becomes the test's name suffix, so it must be unique and hold only letters, digits
// and underscores.
struct Corruption {
  const char* what;
  void (*apply)(std::vector<std::uint8_t>&);
};

void PrintTo(const Corruption& c, std::ostream* os) { *os << c.what; }

class MalformedPe : public ::testing::TestWithParam<Corruption> {};

TEST_P(MalformedPe, IsRejectedWithAReason) {
  auto bytes = MinimalImage();
  // The change is made to a fresh well-formed image, so it alone accounts for the refusal.
  GetParam().apply(bytes);
  auto parsed = sim::ParsePeFile(bytes);
  EXPECT_FALSE(parsed.file);
  EXPECT_FALSE(parsed.error.empty());
}

// "truncated_sections" leaves 10 of the section header's 40 bytes; "section_data_past_end" cuts
// the raw data halfway, at 0x300 of 0x400.
INSTANTIATE_TEST_SUITE_P(
    Corruptions, MalformedPe,
    ::testing::
        Values(
            Corruption{"empty", [](std::vector<std::uint8_t>& b) { b.clear(); }},
            Corruption{"no_mz", [](std::vector<std::uint8_t>& b) { b[0] = 'X'; }},
            Corruption{"lfanew_past_end",
                       [](std::vector<std::uint8_t>& b) {
                         // e_lfanew, little-endian at 0x3C, becomes 0xFFF0 in a file of 0x400
                         // bytes.
                         b[0x3C] = 0xF0;
                         b[0x3D] = 0xFF;
                       }},
            Corruption{"pe32_not_plus",
                       [](std::vector<std::uint8_t>& b) {
                         // The optional header follows the 4-byte signature and 20-byte file
                         // header; its magic becomes 0x10B, PE32.
                         b[0x40 + 24] = 0x0B;
                         b[0x40 + 25] = 0x01;
                       }},
            Corruption{"truncated_sections", [](std::vector<std::uint8_t>& b) { b.resize(0x40 + 264 + 10); }},
            Corruption{"section_data_past_end", [](std::vector<std::uint8_t>& b) { b.resize(0x300); }},
            Corruption{
                "many_sections",
                [](std::vector<std::uint8_t>& b) {
                  // NumberOfSections becomes 65535, whose headers at 40 bytes each would need
                  // about 2.6 MB.
                  b[0x46] = 0xFF;
                  b[0x47] = 0xFF;
                }}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
