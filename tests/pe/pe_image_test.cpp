// The shipped images: PE32+, x86-64, the right subsystem, relocatable, no imports,
// entry point inside an executable section, no zero-filled data stored in the file; the
// project version in the header, the same bytes from a second link, and their symbol files
// beside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/pe/pe_file.h"

namespace {

struct ImageCase {
  const char* file;
  std::uint16_t subsystem;
  const char* entry;  // the entry point's function name, which the symbol file carries
};

// A file that cannot be opened gives an empty vector and no error, so callers must check for that.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.file; }

std::string EfiDir() {
  const char* dir = std::getenv("SELVANE_EFI_DIR");
  return dir != nullptr ? dir : SELVANE_EFI_DIR;
}

// "Selvane.efi" -> "<dir>/Selvane<suffix>".
std::string Beside(const std::string& dir, const char* file, const char* suffix) {
  std::string name = file;
  return dir + "/" + name.substr(0, name.find('.')) + suffix;
}

class ShippedImage : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ShippedImage, IsARelocatablePe32PlusWithoutImports) {
  std::string path = EfiDir() + "/" + GetParam().file;
  std::vector<std::uint8_t> bytes = ReadFile(path);
  ASSERT_FALSE(bytes.empty()) << path << " is missing; build the firmware images first";

  sim::PeParseResult parsed = sim::ParsePeFile(bytes);
  ASSERT_TRUE(parsed.file) << parsed.error;
  const sim::PeFile& pe = *parsed.file;
  EXPECT_EQ(pe.Machine(), IMAGE_FILE_MACHINE_X64);
  EXPECT_EQ(pe.Subsystem(), GetParam().subsystem);
  EXPECT_TRUE(pe.HasDirectory(IMAGE_DIRECTORY_ENTRY_BASERELOC)) << "no base relocation directory";
  EXPECT_FALSE(pe.HasDirectory(IMAGE_DIRECTORY_ENTRY_IMPORT)) << "the image imports something";

  const sim::PeSection* entry = pe.SectionAt(pe.EntryPointRva());
  ASSERT_NE(entry, nullptr) << "entry point outside every section";
  EXPECT_NE(entry->header.Characteristics & IMAGE_SCN_MEM_EXECUTE, 0u) << "entry point not in code";

  // Zero-filled data is left to the loader: no section stores a run of zeros as long as
  // a file alignment (as a .bss merged into stored data would); shorter runs are padding.
  const std::uint32_t alignment = pe.optional_header.FileAlignment;
  for (const sim::PeSection& section : pe.sections) {
    std::uint32_t start = section.header.PointerToRawData;
    std::uint32_t end = start + section.header.SizeOfRawData;
    ASSERT_LE(end, bytes.size()) << section.name;
    std::uint32_t zeros = 0, longest = 0;
    for (std::uint32_t at = start; at < end; ++at) {
      zeros = bytes[at] == 0 ? zeros + 1 : 0;
      longest = std::max(longest, zeros);
    }
    EXPECT_LT(longest, alignment) << section.name << " stores " << longest << " zero bytes in a row";
  }
  EXPECT_EQ(pe.optional_header.MajorImageVersion, SELVANE_VERSION_MAJOR);
  EXPECT_EQ(pe.optional_header.MinorImageVersion, SELVANE_VERSION_MINOR);
}

// The firmware build links each shipped image twice (the second time into relink/): a
// time stamp of the build or any other input that changes between links differs here.
TEST_P(ShippedImage, TwoLinksGiveTheSameBytes) {
  const std::vector<std::uint8_t> first = ReadFile(EfiDir() + "/" + GetParam().file);
  const std::vector<std::uint8_t> second = ReadFile(EfiDir() + "/relink/" + GetParam().file);
  ASSERT_FALSE(first.empty() || second.empty()) << "build the firmware images first";
  ASSERT_EQ(first.size(), second.size());
  EXPECT_TRUE(first == second) << GetParam().file << " differs between two links";
}

// NAME.debug is the image as linked with its DWARF sections: the same sections at the same
// addresses and the same entry point as NAME.efi, so a debugger that loads it at the
// image's address finds the code, and it names the functions; NAME.efi itself carries
// no debug information.
TEST_P(ShippedImage, HasItsSymbolFileBeside) {
  const std::vector<std::uint8_t> image = ReadFile(EfiDir() + "/" + GetParam().file);
  const std::vector<std::uint8_t> symbols = ReadFile(Beside(EfiDir(), GetParam().file, ".debug"));
  ASSERT_FALSE(image.empty() || symbols.empty()) << "build the firmware images first";
  sim::PeParseResult parsed_image = sim::ParsePeFile(image);
  sim::PeParseResult parsed_symbols = sim::ParsePeFile(symbols);
  ASSERT_TRUE(parsed_image.file && parsed_symbols.file) << parsed_image.error << parsed_symbols.error;
  EXPECT_EQ(parsed_symbols.file->EntryPointRva(), parsed_image.file->EntryPointRva());
  const auto& loaded = parsed_image.file->sections;
  const auto& described = parsed_symbols.file->sections;
  ASSERT_GT(described.size(), loaded.size());
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    EXPECT_EQ(described[i].name, loaded[i].name);
    EXPECT_EQ(described[i].header.VirtualAddress, loaded[i].header.VirtualAddress) << loaded[i].name;
  }
  const std::string entry = GetParam().entry;
  auto contains = [&](const std::vector<std::uint8_t>& bytes) {
    return std::search(bytes.begin(), bytes.end(), entry.begin(), entry.end()) != bytes.end();
  };
  EXPECT_TRUE(contains(symbols)) << "the symbol file does not name " << entry;
  EXPECT_FALSE(contains(image)) << GetParam().file << " still carries debug information";
}

INSTANTIATE_TEST_SUITE_P(
    Images, ShippedImage,
    ::testing::Values(ImageCase{"Selvane.efi", IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER, "SelvaneEntryPoint"},
                      ImageCase{"UpdateProgress.efi", IMAGE_SUBSYSTEM_EFI_APPLICATION, "UpdateProgressEntryPoint"},
                      ImageCase{"SettingSync.efi", IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER, "SettingSyncEntryPoint"}),
    [](const auto& info) {
      std::string name = info.param.file;
      return name.substr(0, name.find('.'));
    });

// The test media the firmware build makes: the same tiny application, once as linked
// and once with an Authenticode signature in its certificate table (directory 4).
TEST(TestMedia, SignedAndUnsignedBootFiles) {
  constexpr std::uint32_t kCertificateDirectory = 4;
  const char* dir = std::getenv("SELVANE_EFI_DIR");
  if (dir == nullptr) dir = SELVANE_EFI_DIR;
  for (const char* kind : {"unsigned", "signed"}) {
    std::string path = std::string(dir) + "/media/" + kind + "/EFI/BOOT/BOOTX64.EFI";
    std::vector<std::uint8_t> bytes = ReadFile(path);
    ASSERT_FALSE(bytes.empty()) << path << " is missing; build the firmware images first";
    sim::PeParseResult parsed = sim::ParsePeFile(bytes);
    ASSERT_TRUE(parsed.file) << path << ": " << parsed.error;
    EXPECT_EQ(parsed.file->Machine(), IMAGE_FILE_MACHINE_X64);
    EXPECT_EQ(parsed.file->Subsystem(), IMAGE_SUBSYSTEM_EFI_APPLICATION);
    const IMAGE_DATA_DIRECTORY certificates = parsed.file->Directory(kCertificateDirectory);
    if (std::string(kind) == "signed") {
      EXPECT_NE(certificates.Size, 0u) << path;
      EXPECT_LE(std::uint64_t{certificates.VirtualAddress} + certificates.Size, bytes.size()) << path;
    } else {
      EXPECT_EQ(certificates.Size, 0u) << path;
    }
  }
}

}  // namespace
