// The PE loader maps, relocates and runs a well-formed image, and refuses a malformed
// one with EFI_LOAD_ERROR and a reason, never reading outside the file or the image.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <functional>

#include "sim/pe/pe_loader.h"
#include "tests/pe_loader/synthetic_image.h"

namespace {

using pe_test::BuildImage;
using pe_test::SyntheticImage;

// mov rax, [rip + (0x2000 - 0x1007)]; ret: returns the relocated pointer at RVA 0x2000.
const std::vector<std::uint8_t> kReturnDataPointer = {0x48, 0x8B, 0x05, 0xF9, 0x0F, 0x00, 0x00, 0xC3};

TEST(PeLoader, MapsRelocatesAndRunsAnImage) {
  SyntheticImage image = BuildImage(kReturnDataPointer);
  sim::PeLoadResult loaded = sim::LoadPeImage(image.bytes, "synthetic");
  ASSERT_TRUE(loaded.image) << loaded.error;
  auto* base = static_cast<std::uint8_t*>(loaded.image->Base());
  // The size is SizeOfImage, not the 0x800 bytes of the file: sections sit 0x1000 apart in memory
  // but 0x200 apart in the file.
  EXPECT_EQ(loaded.image->Size(), 0x4000u);
  EXPECT_EQ(reinterpret_cast<std::uint8_t*>(loaded.image->Entry()), base + pe_test::kCodeRva);
  // The pointer now holds the mapped address of the code, and the code runs.
  const EFI_STATUS returned = loaded.image->Entry()(nullptr, nullptr);
  // The file stores 0x140001000, the code's address at the preferred base. The code returns
  // whatever the data holds, so a match with the real address shows that the fix-up added the
  // difference between the two bases.
  EXPECT_EQ(returned, reinterpret_cast<std::uint64_t>(base + pe_test::kCodeRva));
}

// `name` becomes the test's name suffix, so it must be unique and hold only letters, digits and
// underscores.
struct Malformation {
  const char* name;
  std::function<void(SyntheticImage&)> apply;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the object's
// raw bytes.
void PrintTo(const Malformation& m, std::ostream* os) { *os << m.name; }

// Works on a copy of the NT headers and writes it back, so the bytes must still be long enough to
// hold them when this is called.
void EditOptional(SyntheticImage& image, const std::function<void(IMAGE_OPTIONAL_HEADER64&)>& edit) {
  IMAGE_NT_HEADERS64 nt = image.Nt();
  edit(nt.OptionalHeader);
  image.SetNt(nt);
}

class MalformedImage : public ::testing::TestWithParam<Malformation> {};

TEST_P(MalformedImage, IsRefusedWithLoadError) {
  SyntheticImage image = BuildImage(kReturnDataPointer);
  // The starting image is the one the test above loads and runs, so a refusal comes from the
  // single malformation applied here.
  GetParam().apply(image);
  sim::PeLoadResult loaded = sim::LoadPeImage(image.bytes, "malformed");
  EXPECT_FALSE(loaded.image);
  EXPECT_EQ(loaded.status, EFI_LOAD_ERROR);
  EXPECT_FALSE(loaded.error.empty());
}

// Despite the name this is a file offset, 0x604: the block's size field follows its 4-byte page
// address.
constexpr std::size_t kRelocBlockSize = pe_test::kRelocRaw + 4;
// Fields of section header `i`.
constexpr std::size_t VirtualSizeOf(int i) { return pe_test::kSectionsAt + 40 * i + 8; }
// A section header is 40 bytes: an 8-byte name, the virtual size at 8, the virtual address at 12.
constexpr std::size_t VirtualAddressOf(int i) { return pe_test::kSectionsAt + 40 * i + 12; }
constexpr std::size_t kRelocFirstEntry = pe_test::kRelocRaw + 8;

// Sizes are picked to break one rule at a time. Code of 0x1100 bytes at 0x1000 ends at 0x2100,
// inside .data; a target at 0x2000 + 0x800 is past the end of .data at 0x2200 but before .reloc;
// headers of 0x3800 bytes fit the 0x4000 image but not the 0x800-byte file. The directory holds 12
// bytes, so a block size of 4 is below the 8-byte block header and 0x100 runs past the directory.
INSTANTIATE_TEST_SUITE_P(
    Malformations, MalformedImage,
    ::testing::Values(
        Malformation{"truncated_headers", [](SyntheticImage& i) { i.bytes.resize(0x100); }},
        Malformation{"empty_file", [](SyntheticImage& i) { i.bytes.clear(); }},
        Malformation{"data_at_the_address_of_the_code",
                     [](SyntheticImage& i) { i.Put<std::uint32_t>(VirtualAddressOf(1), pe_test::kCodeRva); }},
        Malformation{"code_running_into_the_data",
                     [](SyntheticImage& i) { i.Put<std::uint32_t>(VirtualSizeOf(0), 0x1100); }},
        Malformation{"entry_point_past_the_code_in_memory_but_inside_its_raw_data",
                     [](SyntheticImage& i) {
                       // The code now ends at 0x1010 in memory, while its raw data would reach
                       // 0x1200; the entry point at 0x1100 lies between the two.
                       i.Put<std::uint32_t>(VirtualSizeOf(0), 0x10);
                       EditOptional(i, [](auto& o) { o.AddressOfEntryPoint = pe_test::kCodeRva + 0x100; });
                     }},
        Malformation{"relocation_target_in_the_headers",
                     [](SyntheticImage& i) {
                       // Page 0 plus offset 0x40 makes the target RVA 0x40, where the NT headers
                       // start and no section lies.
                       i.Put<std::uint32_t>(pe_test::kRelocRaw, 0);
                       i.Put<std::uint16_t>(kRelocFirstEntry, (IMAGE_REL_BASED_DIR64 << 12) | 0x40);
                     }},
        Malformation{
            "relocation_target_between_sections",
            [](SyntheticImage& i) { i.Put<std::uint16_t>(kRelocFirstEntry, (IMAGE_REL_BASED_DIR64 << 12) | 0x800); }},
        Malformation{"not_x86_64",
                     [](SyntheticImage& i) {
                       // Machine is in the file header, which EditOptional does not reach.
                       IMAGE_NT_HEADERS64 nt = i.Nt();
                       nt.FileHeader.Machine = 0x14C;
                       i.SetNt(nt);
                     }},
        Malformation{"not_an_efi_subsystem",
                     [](SyntheticImage& i) { EditOptional(i, [](auto& o) { o.Subsystem = 3; }); }},
        Malformation{"image_size_absurd",
                     [](SyntheticImage& i) { EditOptional(i, [](auto& o) { o.SizeOfImage = 0xFFFFF000; }); }},
        Malformation{"section_alignment_not_a_power_of_two",
                     [](SyntheticImage& i) { EditOptional(i, [](auto& o) { o.SectionAlignment = 0x1001; }); }},
        Malformation{"headers_longer_than_the_file",
                     [](SyntheticImage& i) { EditOptional(i, [](auto& o) { o.SizeOfHeaders = 0x3800; }); }},
        Malformation{"imports",
                     [](SyntheticImage& i) {
                       // The range 0x2000 to 0x2028 is inside .data, so the directory is refused
                       // for being there, not for its bounds.
                       EditOptional(i, [](auto& o) { o.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT] = {0x2000, 40}; });
                     }},
        Malformation{"entry_point_in_data",
                     [](SyntheticImage& i) { EditOptional(i, [](auto& o) { o.AddressOfEntryPoint = 0x2000; }); }},
        Malformation{"entry_point_past_the_image",
                     [](SyntheticImage& i) { EditOptional(i, [](auto& o) { o.AddressOfEntryPoint = 0x7FFFFFFF; }); }},
        Malformation{"relocation_directory_past_the_image",
                     [](SyntheticImage& i) {
                       // 0x3000 + 0x2000 ends at 0x5000, beyond the image size of 0x4000.
                       EditOptional(i, [](auto& o) {
                         o.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC] = {0x3000, 0x2000};
                       });
                     }},
        Malformation{"relocation_block_shorter_than_its_header",
                     [](SyntheticImage& i) { i.Put<std::uint32_t>(kRelocBlockSize, 4); }},
        Malformation{"relocation_block_longer_than_the_directory",
                     [](SyntheticImage& i) { i.Put<std::uint32_t>(kRelocBlockSize, 0x100); }},
        Malformation{"relocation_block_of_odd_size",
                     [](SyntheticImage& i) { i.Put<std::uint32_t>(kRelocBlockSize, 11); }},
        Malformation{"relocation_block_page_past_the_image",
                     [](SyntheticImage& i) { i.Put<std::uint32_t>(pe_test::kRelocRaw, 0x100000); }},
        Malformation{"relocation_target_straddles_the_end",
                     [](SyntheticImage& i) {
                       // The target 0x3FFC is inside the image, but an 8-byte fix-up there would
                       // end at 0x4004, four bytes past it.
                       i.Put<std::uint32_t>(pe_test::kRelocRaw, 0x3000);
                       i.Put<std::uint16_t>(kRelocFirstEntry, (IMAGE_REL_BASED_DIR64 << 12) | 0xFFC);
                     }},
        Malformation{"relocation_of_an_unsupported_type",
                     [](SyntheticImage& i) { i.Put<std::uint16_t>(kRelocFirstEntry, (3 << 12) | 0); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Where an image goes by its relocation information: only IMAGE_FILE_RELOCS_STRIPPED
// pins it to its ImageBase (refused when that range is taken); an image without a
// relocation directory and without the flag needs no fix-ups and goes anywhere.
struct Placement {
  const char* name;
  bool relocation_directory;
  bool stripped_flag;
  // Whether the host range at the image's ImageBase is unmapped or occupied when the loader runs.
  enum class Base { Free, Taken } base;
  bool loads;
  bool at_its_base;
  bool pointer_relocated;  // the DIR64 fix-up was applied
};

void PrintTo(const Placement& p, std::ostream* os) { *os << p.name; }

class ImagePlacement : public ::testing::TestWithParam<Placement> {};

// A page-aligned host range that is free now (mapped once, then given back), or one
// that stays taken for the life of the test.
struct HostRange {
  void* base = nullptr;
  std::size_t size = 0;
  bool keep = false;
  HostRange(std::size_t bytes, bool taken) : size(bytes), keep(taken) {
    // PROT_NONE is enough to occupy the addresses; the kernel chooses them, so the base does not
    // clash with what the process already has mapped.
    base = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (!keep) munmap(base, size);
  }
  // A range given back in the constructor is left alone: by now its addresses may belong to
  // another mapping, such as the loaded image.
  ~HostRange() {
    if (keep) munmap(base, size);
  }
};

TEST_P(ImagePlacement, FollowsTheRelocationRule) {
  const Placement& p = GetParam();
  // 0x4000 matches the SizeOfImage that BuildImage sets, so the range covers the whole image.
  HostRange range(0x4000, p.base == Placement::Base::Taken);
  const auto wanted = reinterpret_cast<std::uint64_t>(range.base);
  SyntheticImage image = BuildImage(kReturnDataPointer);
  // The stored pointer must agree with the ImageBase set below, because a fix-up adds only the
  // distance the image moved.
  image.Put<std::uint64_t>(pe_test::kDataRaw, wanted + pe_test::kCodeRva);
  EditOptional(image, [&](auto& o) {
    o.ImageBase = wanted;
    if (!p.relocation_directory) o.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC] = {0, 0};
  });
  if (p.stripped_flag) {
    IMAGE_NT_HEADERS64 nt = image.Nt();
    nt.FileHeader.Characteristics |= IMAGE_FILE_RELOCS_STRIPPED;
    image.SetNt(nt);
  }
  sim::PeLoadResult loaded = sim::LoadPeImage(image.bytes, "placed");
  ASSERT_EQ(static_cast<bool>(loaded.image), p.loads) << loaded.error;
  if (!p.loads) {
    EXPECT_EQ(loaded.status, EFI_LOAD_ERROR);
    // The reason must mention the flag, so a refusal on other grounds does not pass.
    EXPECT_NE(loaded.error.find("stripped"), std::string::npos) << loaded.error;
    return;
  }
  auto* base = static_cast<std::uint8_t*>(loaded.image->Base());
  EXPECT_EQ(base == range.base, p.at_its_base);
  std::uint64_t pointer = 0;
  std::memcpy(&pointer, base + pe_test::kDataRva, sizeof pointer);
  // The pointer is right if it was fixed up or if the image did not move. With neither it still
  // holds wanted + 0x1000, which differs from base + 0x1000, and both sides are false.
  EXPECT_EQ(pointer == reinterpret_cast<std::uint64_t>(base + pe_test::kCodeRva), p.pointer_relocated || p.at_its_base);
}

// Only the stripped image that must load needs its base free. A taken base forces the others to
// move or be refused, and refused cases return before their last two fields are read.
INSTANTIATE_TEST_SUITE_P(
    PeLoader, ImagePlacement,
    ::testing::Values(
        Placement{"relocations_applied_wherever_it_is_mapped", true, false, Placement::Base::Taken, true, false, true},
        Placement{"no_directory_without_the_flag_goes_anywhere_unchanged", false, false, Placement::Base::Taken, true,
                  false, false},
        Placement{"stripped_goes_to_its_free_base", false, true, Placement::Base::Free, true, true, false},
        Placement{"stripped_with_its_base_taken_is_refused", false, true, Placement::Base::Taken, false, false, false},
        Placement{"the_flag_pins_even_with_a_directory", true, true, Placement::Base::Taken, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
