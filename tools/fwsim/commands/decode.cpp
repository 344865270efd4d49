// fwsim decode: a device path or a load option from a variable dump, as the driver reads
// it: the path through the driver's built-in converter (never a platform's text
// protocol), the option through the driver's own check of its record.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "boot_manager/core/device_path.h"
#include "boot_manager/device_path_text/device_path_to_display_string.h"
#include "boot_manager/load_options/load_option_record.h"
#include "sim/boot_services/boot_services.h"
#include "sim/core/host_file.h"
#include "sim/machine/config_node.h"
#include "sim/platform/platform.h"
#include "support/services.h"
#include "tools/fwsim/arguments.h"
#include "tools/fwsim/commands/command.h"

namespace fwsim {
namespace {

constexpr char kUsage[] =
    "usage: fwsim decode path ARG\n"
    "       fwsim decode option ARG\n"
    "\n"
    "Decodes the bytes of a device path or of an EFI_LOAD_OPTION (a Boot#### or\n"
    "Driver#### variable) the way the Selvane driver reads them.\n"
    "\n"
    "  path     prints, on one line, the text of the driver's built-in converter; a\n"
    "           malformed path is an error naming the byte where it goes wrong\n"
    "  option   prints \"valid: yes\" or \"valid: no\" (the driver's check of the record)\n"
    "           and, for a valid record:\n"
    "             attributes: 0x%08X\n"
    "             description: TEXT\n"
    "             path: TEXT               (one line per device path of the list)\n"
    "             optional-data: HEX       (lower case; nothing after the colon when empty)\n"
    "\n"
    "ARG is hexadecimal digits (white space allowed, e.g. \"7f ff 04 00\") or @FILE, a\n"
    "variable file in the efivarfs layout (4 bytes of attributes, then the data), such as\n"
    "STATE/Boot0000-8be4df61-93ca-11d2-aa0d-00e098032b8c. Control characters in texts are\n"
    "shown as \\xNN.\n"
    "\n"
    "Exit status: 0 decoded (also for \"valid: no\"), 2 bad arguments, bad hex, a\n"
    "malformed path or a file that cannot be read.";

constexpr std::size_t kEfivarfsAttributeBytes = 4;

// Returns 0 to 15, or -1 for any other character, which is why the result is a signed int.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<std::uint8_t> ParseHex(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  // Holds the first digit of a pair, or -1 when none is waiting. White space does not reset it, so
  // "7 f" reads as the one byte 0x7F.
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    int value = HexValue(c);
    if (value < 0) throw CommandError(2, "bad hex: unexpected character '" + std::string(1, c) + "'");
    if (high < 0) {
      high = value;
    } else {
      // The first digit is the upper half: 7 and 15 give 7 << 4 | 15, which is 0x7F.
      bytes.push_back(static_cast<std::uint8_t>(high << 4 | value));
      high = -1;
    }
  }
  if (high >= 0) throw CommandError(2, "bad hex: an odd number of digits");
  return bytes;
}

std::vector<std::uint8_t> ReadVariableFile(const std::string& file) {
  // No variable comes near this size; a device or a FIFO is refused, never read.
  constexpr std::uint64_t kLargestDump = 16ull << 20;
  sim::HostFileRead read = sim::ReadHostFile(file, kLargestDump);
  if (!read.problem.empty()) throw CommandError(2, file + ": cannot be read: " + read.problem);
  const std::vector<std::uint8_t>& bytes = read.bytes;
  if (bytes.size() < kEfivarfsAttributeBytes)
    throw CommandError(2, file + ": not an efivarfs variable file (shorter than its 4 attribute bytes)");
  // The attributes are dropped, so both forms of ARG give the data alone. A file of exactly 4
  // bytes gives an empty vector.
  return {bytes.begin() + kEfivarfsAttributeBytes, bytes.end()};
}

std::vector<std::uint8_t> ReadArgument(const std::string& arg) {
  // "@" is no hexadecimal digit, so the prefix cannot be mistaken for data.
  if (!arg.empty() && arg[0] == '@') return ReadVariableFile(arg.substr(1));
  return ParseHex(arg);
}

// UTF-8 with control characters escaped, so a text from outside stays on its line and
// cannot drive the terminal.
std::string Printable(std::u16string_view text) {
  std::string utf8 = sim::Utf16ToUtf8(text);
  std::string out;
  // The bytes must be unsigned: as signed chars, those of a multi-byte character would be
  // negative, pass the test for less than 0x20 and be escaped.
  for (unsigned char c : utf8) {
    if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Where and why bytes are not a well-formed device path (the driver's own check said
// so): "byte 6: node length 0, shorter than a node header".
std::string PathProblem(const std::vector<std::uint8_t>& bytes) {
  // The offset never passes the end, because a node longer than the remaining data returns first.
  // The unsigned subtraction in the loop condition therefore cannot wrap.
  std::size_t at = 0;
  while (bytes.size() - at >= 4) {
    const std::uint8_t type = bytes[at], subtype = bytes[at + 1];
    // The length is little-endian and includes the 4-byte header: the bytes 2C 01 give 44 + 256 =
    // 300.
    const std::size_t length = bytes[at + 2] | bytes[at + 3] << 8;
    const std::string where = "byte " + std::to_string(at) + ": ";
    // End nodes are tested first, so one with a wrong length gets this message rather than the
    // general one about short nodes.
    if (type == 0x7F && subtype == 0xFF && length != 4)
      return where + "the end node has length " + std::to_string(length) + ", not 4";
    // The walk reached a proper end node without finding a fault of its own, so only the general
    // answer is left.
    if (type == 0x7F && subtype == 0xFF) return where + "not a well-formed device path";
    // This check also keeps the walk moving: a length of 0 would leave the offset where it is and
    // loop for ever.
    if (length < 4) return where + "node length " + std::to_string(length) + ", shorter than a node header";
    if (length > bytes.size() - at)
      return where + "node length " + std::to_string(length) + " runs past the end of the data (" +
             std::to_string(bytes.size() - at) + " bytes left)";
    at += length;
  }
  // Here fewer than 4 bytes are left. One to three are a cut-off header, while none means the
  // nodes fitted exactly, or that the data was empty.
  if (at < bytes.size())
    return "byte " + std::to_string(at) + ": " + std::to_string(bytes.size() - at) + " bytes left, too few for a node";
  return "byte " + std::to_string(at) + ": the path ends without an end node";
}

// The firmware code allocates pool: it runs on an empty simulated machine.
class FirmwareHost {
 public:
  // The platform is a member, so it is complete before its system table is handed to the support
  // code. On the way out the destructor body runs before members are destroyed, so the table is
  // withdrawn while it still exists.
  FirmwareHost() : platform_(sim::ParseMachine("{}", "decode")) { SupportInitialize(platform_.SystemTable()); }
  ~FirmwareHost() { SupportInitialize(nullptr); }

  std::string PathText(const std::uint8_t* bytes, std::size_t size) {
    // An empty buffer still needs an address the converter can be given.
    static const std::uint8_t kNothing = 0;
    CHAR16* text =
        BuiltInDevicePathText(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(size == 0 ? &kNothing : bytes), size);
    if (text == nullptr) throw CommandError(1, "out of memory");
    // The text is copied before FreePool, as the converter's buffer comes from the simulated
    // machine's pool and must not be read afterwards.
    std::string printable = Printable(text);
    platform_.SystemTable()->BootServices->FreePool(text);
    return printable;
  }

 private:
  sim::Platform platform_;
};

// The byte count includes the terminating null: 10 bytes are 5 units, so 4 characters are copied.
// Call it only for a view that ReadLoadOption accepted, since a count below one unit would wrap.
// memcpy does not need the source to be aligned.
std::u16string Description(const LoadOptionView& view) {
  std::u16string text(view.DescriptionBytes / sizeof(CHAR16) - 1, u'\0');
  std::memcpy(text.data(), view.Description, text.size() * sizeof(CHAR16));
  return text;
}

void PrintOption(FirmwareHost& host, const std::vector<std::uint8_t>& record) {
  LoadOptionView view{};
  if (!ReadLoadOption(record.data(), record.size(), &view)) {
    std::printf("valid: no\n");
    return;
  }
  std::printf("valid: yes\n");
  std::printf("attributes: 0x%08X\n", view.Attributes);
  std::printf("description: %s\n", Printable(Description(view)).c_str());
  const auto* list = reinterpret_cast<const std::uint8_t*>(view.FilePathList);
  std::size_t remaining = view.FilePathListLength;
  while (remaining != 0) {
    // Each path is measured within what is left of the list: of 60 bytes, a first path of 40
    // leaves 20 for the next. The loop relies on ReadLoadOption having accepted the list, because
    // a size of 0 would never end it.
    std::size_t size = ValidDevicePathSize(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(list), remaining);
    std::printf("path: %s\n", host.PathText(list, size).c_str());
    list += size;
    remaining -= size;
  }
  std::printf("optional-data: %s\n", sim::HexString(view.OptionalData, view.OptionalDataSize).c_str());
}

int RunDecode(const std::vector<std::string>& args) {
  // With both sets empty, any argument of two or more characters that starts with "-" is refused
  // as an unknown option.
  ParsedArguments parsed = ParseArguments(args, {}, {});
  if (parsed.positional.size() < 2) throw CommandError(2, "decode needs path|option and ARG (fwsim decode --help)");
  const std::string& what = parsed.positional[0];
  if (what != "path" && what != "option") throw CommandError(2, "decode path or decode option, not \"" + what + "\"");
  // Hex may also come as several arguments ("7f ff 04 00" unquoted).
  std::string arg = parsed.positional[1];
  for (std::size_t i = 2; i < parsed.positional.size(); ++i) {
    // Only the first argument can name a file. An "@" in a later one is joined to the hex text and
    // refused by ParseHex.
    if (arg[0] == '@') throw CommandError(2, "decode takes one @FILE");
    arg += " " + parsed.positional[i];
  }
  std::vector<std::uint8_t> bytes = ReadArgument(arg);
  // The host is created after the argument has been read, so bad hex or an unreadable file fails
  // before a machine is built.
  FirmwareHost host;
  if (what == "path") {
    // A size of 0 means malformed. PathProblem then walks the same bytes only to word the error,
    // and does not decide validity.
    if (ValidDevicePathSize(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(bytes.data()), bytes.size()) == 0)
      throw CommandError(2, "malformed device path: " + PathProblem(bytes));
    std::printf("%s\n", host.PathText(bytes.data(), bytes.size()).c_str());
  } else {
    PrintOption(host, bytes);
  }
  return 0;
}

FWSIM_COMMAND(decode, "print a device path or load option as the driver reads it", kUsage, RunDecode);

}  // namespace
}  // namespace fwsim
