// fwsim decode, run as a firmware engineer runs it: arguments in, lines and exit status out.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "sim/machine/config_node.h"
#include "tests/load_options/option_bytes.h"
#include "tests/scenario_support/command_run.h"

namespace fwsim_decode_test {

using namespace device_paths_test;
using namespace load_options_test;
namespace {

namespace fs = std::filesystem;

using Outcome = scenario_support::SeparateOutcome;

std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  // Inside single quotes the shell treats nothing as special except the closing quote. Each quote
  // is therefore written as close, escaped quote, reopen: it's becomes 'it'\''s'.
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// CTest runs each case in its own process, side by side: every process keeps its files
// in a folder of its own.
fs::path ProcessFolder() {
  fs::path folder = fs::path(::testing::TempDir()) / ("fwsim_decode_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  return folder;
}

Outcome Fwsim(const std::vector<std::string>& args) {
  fs::path err_file = ProcessFolder() / "stderr.txt";
  std::string command = FWSIM_PATH;
  for (const std::string& arg : args) command += " " + Quote(arg);
  return scenario_support::RunCommandSeparately(command, err_file);
}

std::string Hex(const Bytes& bytes) { return sim::HexString(bytes.data(), bytes.size()); }

fs::path VariableFile(const std::string& name, std::uint32_t attributes, const Bytes& data) {
  fs::path file = ProcessFolder() / name;
  std::ofstream out(file, std::ios::binary);
  Bytes bytes = Fields().U32(attributes).Raw(data);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return file;
}

const Bytes kSignature =
    Fields().U32(0x6B2D4A1E).U16(0x93C5).U16(0x4F0E).Raw({0x8A, 0x7D, 0x2C, 0x1E, 0x5B, 0x9F, 0x0A, 0x31});
const Bytes kLoader = Path({PciRoot(0), Pci(0x1D, 0), HardDrive(1, 2048, 532480, kSignature),
                            File(u"\\EFI\\Microsoft\\Boot\\bootmgfw.efi")});
const std::string kLoaderText =
    "Acpi(PNP0A03,0)/Pci(1D|0)/HD(Part1,Sig6B2D4A1E-93C5-4F0E-8A7D-2C1E5B9F0A31)/\\EFI\\Microsoft\\Boot\\bootmgfw.efi";

struct DecodeCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string out;
};

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, PrintsWhatTheDriverReads) {
  const DecodeCase& c = GetParam();
  Outcome run = Fwsim(c.args);
  EXPECT_EQ(run.status, c.status) << run.err;
  // Compared exactly, including the final newline.
  EXPECT_EQ(run.out, c.out);
  if (c.status == 2) {
    // One line on stderr, nothing on stdout.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.rfind("fwsim: ", 0), 0u) << run.err;
  }
}

Bytes Malformed() {
  Bytes record = OptionBytes(1, u"Broken", kLoader);
  // Offset 4 follows the 32-bit attributes and holds the low byte of the 16-bit path list length.
  // kLoader is 134 bytes, so 135 still fits in that byte.
  record[4] = static_cast<std::uint8_t>(kLoader.size() + 1);  // the list runs one byte past the data
  return record;
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, Decode,
    ::testing::Values(
        DecodeCase{"PathHex", {"decode", "path", Hex(kLoader)}, 0, kLoaderText + "\n"},
        DecodeCase{"PathHexWithWhiteSpace",
                   {"decode", "path", "02 01 0C 00 D0 41 03 0A\n00 00 00 00\t7f ff 04 00"},
                   0,
                   "Acpi(PNP0A03,0)\n"},
        DecodeCase{"PathHexInSeveralArguments",
                   {"decode", "path", "01", "01", "06", "00", "02", "1f", "7f", "ff", "04", "00"},
                   0,
                   "Pci(1F|2)\n"},
        DecodeCase{"MalformedPathIsRefused", {"decode", "path", "01 01 06 00 02 1f 01 01 00 00 7f ff 04 00"}, 2, ""},
        DecodeCase{"EmptyPathIsRefused", {"decode", "path", ""}, 2, ""},
        DecodeCase{
            "ControlCharactersAreEscaped", {"decode", "path", Hex(Path({File(u"a\x1b[2Jb")}))}, 0, "a\\x1B[2Jb\n"},
        DecodeCase{"ValidOption",
                   {"decode", "option", Hex(OptionBytes(1, u"Windows Boot Manager", kLoader, {'W', 'I', 'N', 0xA5}))},
                   0,
                   "valid: yes\nattributes: 0x00000001\ndescription: Windows Boot Manager\npath: " + kLoaderText +
                       "\noptional-data: 57494ea5\n"},
        DecodeCase{
            "OptionWithTwoPathsAndNoData",
            {"decode", "option", Hex(OptionBytes(0x109, u"Two", Join({Path({Pci(1, 0)}), Path({Pci(2, 0)})})))},
            0,
            "valid: yes\nattributes: 0x00000109\ndescription: Two\npath: Pci(1|0)\npath: Pci(2|0)\noptional-data: \n"},
        DecodeCase{"MalformedOption", {"decode", "option", Hex(Malformed())}, 0, "valid: no\n"},
        DecodeCase{"EmptyOption", {"decode", "option", ""}, 0, "valid: no\n"},
        DecodeCase{"OddDigits", {"decode", "path", "7f ff 04 0"}, 2, ""},
        DecodeCase{"NotHex", {"decode", "option", "7f ff zz 00"}, 2, ""},
        DecodeCase{"MissingFile", {"decode", "option", "@/nonexistent/Boot0000"}, 2, ""},
        DecodeCase{"UnknownKind", {"decode", "node", "7fff0400"}, 2, ""},
        DecodeCase{"NoArgument", {"decode", "path"}, 2, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeFile, ReadsAnEfivarfsVariableFile) {
  Bytes record = OptionBytes(1, u"UEFI OS",
                             Path({HardDrive(1, 2048, 532480, kSignature), File(u"\\EFI\\BOOT\\BOOTX64.EFI")}), kRc);
  fs::path file = VariableFile("Boot0003-8be4df61-93ca-11d2-aa0d-00e098032b8c", 7, record);
  Outcome run = Fwsim({"decode", "option", "@" + file.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "valid: yes\nattributes: 0x00000001\ndescription: UEFI OS\n"
            "path: HD(Part1,Sig6B2D4A1E-93C5-4F0E-8A7D-2C1E5B9F0A31)/\\EFI\\BOOT\\BOOTX64.EFI\noptional-data: 5243\n");

  fs::path path_file = VariableFile("path.var", 7, Path({PciRoot(1)}));
  run = Fwsim({"decode", "path", "@" + path_file.string()});
  EXPECT_EQ(run.out, "Acpi(PNP0A03,1)\n");

  fs::path short_file = VariableFile("short.var", 0, {});
  std::ofstream(short_file, std::ios::binary | std::ios::trunc).write("\x07\x00", 2);
  run = Fwsim({"decode", "option", "@" + short_file.string()});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace fwsim_decode_test
