// Machine descriptions: every kind of bad file gives one problem with its JSON path, and
// fwsim turns it into one line and exit status 2 without touching the state folder. A
// good file (the sample laptop) boots, and efibootmgr reads the state it leaves.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "sim/machine/machine.h"
#include "tests/sim_platform/platform_fixture.h"

namespace sim::testing {
namespace {

// Each row gives ParseMachine one description in json and states the MachineError it must throw.
// The error's JSON path has to equal path exactly, while problem need only occur somewhere in its
// text, so wording around that part can change freely. label appears only in failure messages, to
// tell which row went wrong.
struct BadMachine {
  const char* label;
  const char* json;
  const char* path;
  const char* problem;  // a part of the message
};

// Path indexes count from 0. Where two entries clash, the later one is blamed: window a covers
// 4096 to 8191, so b at 8000 gives /memory_windows/1/base, and the second variable A gives
// /variables/1/name. Several rows sit just past a limit: 256 for a u8, 257 bytes for a 256-byte
// CMOS bank, index 0x100, and 3600000000001 ns, one more than an hour.
const BadMachine kBadMachines[] = {
    {"truncated", R"({"variables": [{"name": "Boot0000", "data": "01")", "/", "not valid JSON"},
    {"not an object", "[1, 2]", "/", "expected an object"},
    {"section of the wrong type", R"({"variables": {"name": "X"}})", "/variables", "expected an array"},
    {"number of the wrong type", R"({"boot_mode": "recovery"})", "/boot_mode", "expected an integer"},
    {"negative number", R"({"boot_mode": -1})", "/boot_mode", "non-negative"},
    {"misspelt section", R"({"variabels": []})", "/variabels", "unknown member"},
    {"bad GUID", R"({"hobs": [{"guid": "1234"}]})", "/hobs/0/guid", "not a GUID"},
    {"bad hex", R"({"variables": [{"name": "A", "data": "0g"}]})", "/variables/0/data", "not a hex digit"},
    {"odd hex", R"({"variables": [{"name": "A", "data": "012"}]})", "/variables/0/data", "odd number"},
    {"unknown attribute", R"({"variables": [{"name": "A", "attributes": ["NV", "XX"], "data": "01"}]})",
     "/variables/0/attributes/1", "unknown attribute"},
    {"runtime without boot access", R"({"variables": [{"name": "A", "attributes": 4, "data": "01"}]})",
     "/variables/0/attributes", "needs BS"},
    {"variable twice", R"({"variables": [{"name": "A", "data": "01"}, {"name": "A", "data": "02"}]})",
     "/variables/1/name", "twice"},
    {"PCD type",
     R"({"pcds": [{"space": "a1aff049-fdeb-442a-b320-13ab4cb72bbc", "token": 1, "type": "u24", "value": 1}]})",
     "/pcds/0/type", "unknown PCD type"},
    {"PCD value too wide",
     R"({"pcds": [{"space": "a1aff049-fdeb-442a-b320-13ab4cb72bbc", "token": 1, "type": "u8", "value": 256}]})",
     "/pcds/0/value", "larger than 255"},
    {"CMOS bank too long", R"({"cmos": {"bank1": {"repeat": {"byte": 0, "count": 257}}}})", "/cmos/bank1", "256 bytes"},
    {"CMOS index out of range", R"({"cmos": {"bank0": {"0x100": 1}}})", "/cmos/bank0/0x100", "larger than 255"},
    {"windows overlap",
     R"({"memory_windows": [{"name": "a", "base": 4096, "size": 4096}, {"name": "b", "base": 8000, "size": 16}]})",
     "/memory_windows/1/base", "overlaps window \"a\""},
    {"device without kind", R"({"devices": [{"name": "x"}]})", "/devices/0/kind", "missing"},
    {"unknown key name", R"({"console": {"keys": ["enter", "hyper"]}})", "/console/keys/1", "unknown key"},
    {"unknown device path node",
     R"({"variables": [{"name": "Boot0000", "data": {"load_option": {"description": "x", "device_path": [{"node": "floppy"}]}}}]})",
     "/variables/0/data/load_option/device_path/0/node", "unknown device path node"},
    {"missing file",
     R"({"hobs": [{"guid": "3fca54f6-e1a2-4b20-be76-926b4b48bfaa", "data": {"file": "no/such/file.bin"}}]})",
     "/hobs/0/data/file", "cannot read"},
    {"misspelt cost", R"({"costs": {"smi_ns": 1}})", "/costs/smi_ns", "unknown member"},
    {"flash page of 0 bytes", R"({"costs": {"flash_page_bytes": 0}})", "/costs/flash_page_bytes", "0 bytes"},
    {"negative cost", R"({"costs": {"boot_service_call_ns": -5}})", "/costs/boot_service_call_ns", "non-negative"},
    {"cost over an hour", R"({"costs": {"smi_round_trip_ns": 3600000000001}})", "/costs/smi_round_trip_ns",
     "larger than"},
};

// Only parsing is exercised here; no Platform is built. An exception of another type than
// MachineError is not caught, so it ends the test and the remaining rows do not run.
TEST(MachineFile, EachProblemNamesItsPath) {
  for (const auto& bad : kBadMachines) {
    try {
      ParseMachine(bad.json, "bad.json");
      // Reached only when nothing was thrown. ADD_FAILURE carries on with the next row, where FAIL
      // would return from the test.
      ADD_FAILURE() << bad.label << ": accepted";
    } catch (const MachineError& error) {
      EXPECT_EQ(error.JsonPath(), bad.path) << bad.label << ": " << error.what();
      EXPECT_NE(error.Problem().find(bad.problem), std::string::npos) << bad.label << ": " << error.what();
    }
  }
}

// Goes through MakePlatform, which parses the text and then builds a Platform from it. Image names
// are looked up among registered images, so this needs more than the JSON; the error still carries
// a path into the description.
TEST(MachineFile, UnknownImageIsRejectedByThePlatform) {
  try {
    MakePlatform(R"({"images": ["NoSuchDriver"]})");
    FAIL() << "accepted";
  } catch (const MachineError& error) {
    EXPECT_EQ(error.JsonPath(), "/images/0");
    EXPECT_NE(error.Problem().find("NoSuchDriver"), std::string::npos);
  }
}

// Checks the readable forms of "data" byte for byte, because firmware code later reads these bytes
// as binary structures. Variable 0 covers joined pieces, variable 1 a whole boot option.
TEST(MachineFile, ReadableBytesAndLoadOptions) {
  Machine machine = ParseMachine(R"({"variables": [
    {"name": "A", "data": {"concat": [{"ascii": "RC"}, {"u16": [1, 2]}, {"utf16z": "é"}, {"guid": "8be4df61-93ca-11d2-aa0d-00e098032b8c"}]}},
    {"name": "Boot0001", "data": {"load_option": {"attributes": 1, "description": "USB",
      "device_path": [{"node": "pci", "device": 20, "function": 0}, {"node": "usb", "port": 3}],
      "optional_data": {"ascii": "RC"}}}}]})",
                                 "bytes.json");
  // The pieces follow each other without padding: 2 bytes of ASCII with no terminator, two
  // little-endian 16-bit numbers, é as the UTF-16 unit 0x00E9 followed by a zero unit, and the
  // GUID. That makes 2 + 4 + 4 + 16 = 26 bytes. The first three GUID fields are stored
  // little-endian, so 8be4df61 becomes 61 df e4 8b, while the last eight bytes keep their written
  // order.
  const std::vector<std::uint8_t> expected_a = {'R',  'C',  1,    0,    2,    0,    0xE9, 0,    0,
                                                0,    0x61, 0xdf, 0xe4, 0x8b, 0xca, 0x93, 0xd2, 0x11,
                                                0xaa, 0x0d, 0x00, 0xe0, 0x98, 0x03, 0x2b, 0x8c};
  EXPECT_EQ(machine.variables[0].data, expected_a);
  // This is the UEFI load option layout. The PCI node stores the function before the device, so
  // device 20, function 0 ends in 00 14. The USB node stores the port and then the interface,
  // which the description leaves out and which becomes 0. Optional data has no length field: it is
  // whatever follows the device path, so a wrong path length would shift it.
  const std::vector<std::uint8_t> expected_option = {0x01, 0x00, 0x00, 0x00,  // attributes
                                                     0x10, 0x00,              // file path list length: 6 + 6 + 4
                                                     'U',  0,    'S',  0,    'B',  0,    0, 0,  // description
                                                     0x01, 0x01, 0x06, 0x00, 0x00, 0x14,        // Pci(0x14,0x0)
                                                     0x03, 0x05, 0x06, 0x00, 0x03, 0x00,        // USB(3,0)
                                                     0x7F, 0xFF, 0x04, 0x00,                    // end
                                                     'R',  'C'};
  EXPECT_EQ(machine.variables[1].data, expected_option);
}

// ---- fwsim ----

struct Result {
  // The exit status of the shell, or -1 when the shell did not exit normally; no test expects -1,
  // so that case fails the status checks.
  int status;
  std::string out;
  std::string err;
};

// Binary mode keeps the bytes as they are, which matters for variable files. A file that cannot be
// opened gives an empty string rather than an error, so a caller that must tell missing from empty
// has to check for existence first.
std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs one shell line and returns its exit status and both output streams. The redirections are
// appended at the end, so the caller can put environment assignments in front of the program but
// must not redirect output itself.
Result RunShell(const std::string& command) {
  // CTest runs the tests of this file in parallel processes: each gets its own files.
  std::filesystem::path dir = std::filesystem::path(::testing::TempDir());
  // current_test_info() is null outside a running test, so this helper can only be called from a
  // test body. Repeated calls within one test share the same two files; each call truncates them
  // and reads them back before returning.
  std::string tag =
      std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" + std::to_string(::getpid());
  std::filesystem::path out = dir / ("fwsim_stdout_" + tag), err = dir / ("fwsim_stderr_" + tag);
  int raw = std::system((command + " >" + out.string() + " 2>" + err.string()).c_str());
  // std::system returns a wait status, not the exit code: on Linux an exit with 2 arrives as 512.
  // WEXITSTATUS has a meaning only when WIFEXITED holds, hence the order of the test.
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(out), Slurp(err)};
}

// Maps each file name to its bytes, so two snapshots compare equal only if no file was added,
// removed or altered. The map sorts by name, which makes the order of directory iteration
// irrelevant. Time stamps are not compared, so rewriting a file with the same content goes
// unnoticed.
std::map<std::string, std::string> FolderContents(const std::filesystem::path& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    contents[entry.path().filename().string()] = Slurp(entry.path());
  return contents;
}

// Each case puts a broken description beside a state folder that already holds a variable, boots
// it through the real program, and compares the folder before and after.
TEST(Fwsim, BadMachineFileGivesOneLineAndLeavesTheStateAlone) {
  struct Case {
    const char* label;
    const char* json;
    const char* line;  // the expected stderr line after "fwsim: <file>: "
  };
  // When several entries are bad, the first one is reported: mailbox-x1 at index 0 is named
  // although foo at index 1 is unknown too. The last two cases also fix the form with the device
  // name, which stands between the path and the colon.
  const Case cases[] = {
      {"truncated", R"({"name": "x", "variables": [)", "/: not valid JSON"},
      {"wrong type", R"({"images": "Selvane"})", "/images: expected an array, found a string"},
      {"unknown device kind", R"({"devices": [{"kind": "mailbox-x1"}, {"kind": "foo"}]})",
       "/devices/0/kind: unknown device kind \"mailbox-x1\""},
      // A device is named by its "name" beside its index, on reading and on building.
      {"named device", R"({"devices": [{"kind": "trace-channel", "name": "trace"}, {"kind": "foo", "name": "stick"}]})",
       "/devices/1/kind (device \"stick\"): unknown device kind \"foo\""},
      {"named device member", R"({"devices": [{"kind": "trace-channel", "name": "trace", "colour": 1}]})",
       "/devices/0/colour (device \"trace\"): unknown member \"colour\""},
  };
  for (const auto& c : cases) {
    // Only the first letter of the label goes into the folder name, so the two "named" cases share
    // cli_n. FreshFolder empties the folder, which keeps the earlier case's files out of the later
    // one.
    std::filesystem::path dir = FreshFolder(std::string("cli_") + c.label[0]);
    std::filesystem::path machine = dir / "bad.json", state = dir / "state";
    // The temporary stream is destroyed at the end of the statement, so the file is flushed and
    // closed before fwsim opens it. The Timeout file below relies on the same thing.
    std::ofstream(machine) << c.json;
    std::filesystem::create_directories(state);
    // A variable file holds four bytes of attributes, here 7, followed by the data, here the
    // 16-bit value 5. The explicit length 6 is needed because the bytes contain zeros: without it
    // the string would stop after the first byte.
    std::ofstream(state / "Timeout-8be4df61-93ca-11d2-aa0d-00e098032b8c", std::ios::binary)
        << std::string("\x07\x00\x00\x00\x05\x00", 6);
    // Taken after the Timeout file is written and before fwsim starts, so any difference later
    // comes from the run.
    auto before = FolderContents(state);

    Result result = RunShell(std::string(FWSIM_PATH) + " boot " + machine.string() + " --state " + state.string());
    EXPECT_EQ(result.status, 2) << c.label;
    std::string prefix = "fwsim: " + machine.string() + ": ";
    // rfind with position 0 can match only at the start, so this means "begins with the prefix".
    // Together with the newline count below, it rules out extra output before or after the
    // message.
    EXPECT_EQ(result.err.rfind(prefix, 0), 0u) << c.label << ": " << result.err;
    EXPECT_NE(result.err.find(c.line), std::string::npos) << c.label << ": " << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << c.label << ": " << result.err;
    EXPECT_EQ(FolderContents(state), before) << c.label << ": the state folder changed";
  }
}

// Checks statuses and messages of the command line: 0 for help and version, 2 for wrong use. The
// rows with a.json need no such file, since the option error is the one expected. In the last row
// usb-stick is accepted and only floppy is named.
TEST(Fwsim, ArgumentErrorsAndHelp) {
  struct Case {
    // A std::string, since the last row is joined at run time from the source folder; the other
    // rows are plain literals.
    std::string args;
    int status;
    const char* text;
  };
  const Case cases[] = {
      {"--help", 0, "boot"},
      {"boot --help", 0, "--state DIR"},
      {"--version", 0, "fwsim " SELVANE_VERSION "\n"},
      {"frobnicate", 2, "unknown command"},
      {"boot", 2, "one machine file"},
      {"boot a.json --state", 2, "--state needs a value"},
      {"boot a.json --colour", 2, "unknown option"},
      {"boot /no/such/machine.json", 2, "cannot read the file"},
      {"boot " + std::string(SELVANE_SOURCE_DIR) + "/examples/machines/laptop.json --unplug usb-stick,floppy", 2,
       "no device named \"floppy\""},
  };
  for (const auto& c : cases) {
    Result result = RunShell(std::string(FWSIM_PATH) + " " + c.args);
    EXPECT_EQ(result.status, c.status) << c.args;
    // Both streams are joined, so a row does not say whether its text belongs on stdout or stderr.
    EXPECT_NE((result.out + result.err).find(c.text), std::string::npos) << c.args << ": " << result.out << result.err;
  }
}

// The laptop on the host-linked driver and on the shipped image: its platform keeps
// BootOrder grouped, so the enumeration leaves the grouped order over the physical one.
TEST(Fwsim, LaptopBootsAndEfibootmgrReadsItsState) {
  // A missing efibootmgr fails the test instead of skipping it, so the comparison with a real tool
  // cannot drop out unnoticed.
  ASSERT_EQ(std::system("command -v efibootmgr >/dev/null"), 0)
      << "efibootmgr is missing: scripts/install-deps installs it";
  std::string machine = std::string(SELVANE_SOURCE_DIR) + "/examples/machines/laptop.json";
  // The empty string adds no option and leaves fwsim on its linked-in driver; the other value
  // points it at the folder of built images. Both rounds share every expectation below, so the two
  // forms of the driver must behave alike.
  for (std::string images : {std::string(), " --images " + std::string(SELVANE_EFI_DIR)}) {
    SCOPED_TRACE(images.empty() ? "host-linked" : "image");
    // Emptied on each round, so the image round starts without the state that the host-linked
    // round left.
    std::filesystem::path dir = FreshFolder("laptop");
    std::filesystem::path state = dir / "state";
    const std::string command = std::string(FWSIM_PATH) + " boot " + machine + " --state " + state.string() + images;
    Result boot = RunShell(command);
    ASSERT_EQ(boot.status, 0) << boot.err;
    // Checked before reading, because Slurp would give an empty string for a missing file and the
    // JSON parser would then throw instead of naming the cause.
    ASSERT_TRUE(std::filesystem::exists(state / "report.json"));
    auto report = nlohmann::json::parse(Slurp(state / "report.json"));
    EXPECT_EQ(report["machine"], "laptop");
    EXPECT_TRUE(report.contains("variables"));
    // The devices in PhysicalBootOrder; BootOrder holds the USB, DVD and USB network groups
    // in their places and the internal disk option of the Windows loader's disk last.
    EXPECT_NE(boot.out.find("boot options after:\n  BootOrder: 0000,0001,2001,2002,2004,0004,0005,3000\n"
                            "  PhysicalBootOrder: 0000,0001,0002,0003,0004,0005\n"),
              std::string::npos)
        << boot.out;

    // The environment variable makes efibootmgr read the state folder instead of the variables of
    // the machine running the test, so an independent reader checks the file format as well as the
    // options.
    Result listing = RunShell("EFIVARFS_PATH=" + state.string() + "/ efibootmgr -v");
    ASSERT_EQ(listing.status, 0) << listing.err;
    const char* expected[] = {
        // The boot manager's maintenance boot ran the enumeration: the loader of the system
        // partition (the operating system's own option, which no firmware twin repeats), the
        // stick, the DVD, the network adapter and the shell of the firmware volume are options.
        "BootOrder: 0000,0001,2001,2002,2004,0004,0005,3000\n",
        "Boot0000* Windows Boot Manager\tPciRoot(0x0)/Pci(0x1d,0x0)/Pci(0x0,0x0)/NVMe(0x1,00-25-38-8B-91-C3-A6-E1)/HD(1,GPT,"
        "6b2d4a1e-93c5-4f0e-8a7d-2c1e5b9f0a31,0x800,0x82000)/File(\\EFI\\Microsoft\\Boot\\bootmgfw.efi)",
        "Boot0002* EFI USB Device\tUsbWwid(781,5581,0,4C53000123051711608)",
        "Boot0003* EFI DVD/CDROM\tPciRoot(0x0)/Pci(0x17,0x0)/Sata(1,65535,0)/CDROM(1,0x1b,0xb40)",
        "Boot0004* EFI PXE 0 for IPv4 (3C-52-82-A1-B2-C3) \tPciRoot(0x0)/Pci(0x1f,0x6)/MAC(3c5282a1b2c3,1)/IPv4(",
        "Boot0005* Internal UEFI Shell 2.0\tFvVol(a881d567-6cb0-4eee-8435-2e72d33e45b5)/FvFile(7c04a583-9e3e-4f1c-ad65-e05268d0b4d1)",
        // The group options and the internal disk option name no device.
        "Boot2001* EFI USB Device\tRC\n",
        "Boot2002* EFI DVD/CDROM\tRC\n",
        "Boot2004* USB Network Adapter (UEFI)\tRC\n",
        "Boot3000* Internal Hard Disk or Solid State Disk\tRC\n",
    };
    for (const char* line : expected)
      EXPECT_NE(listing.out.find(line), std::string::npos) << line << "\n" << listing.out;
    const std::string loader = "Windows Boot Manager\t";
    // The first and the last match coincide only when there is a single one. Both would also agree
    // if there were none, but the list above has already required the entry. The tab marks the end
    // of the description in the listing.
    EXPECT_EQ(listing.out.find(loader), listing.out.rfind(loader)) << "one option for the loader\n" << listing.out;

    // A second boot of the same machine finds everything in place: nothing is programmed.
    Result again = RunShell(command);
    ASSERT_EQ(again.status, 0) << again.err;
    auto second = nlohmann::json::parse(Slurp(state / "report.json"));
    // The state folder is kept between the two boots, so this fails if the driver rewrites or
    // reorders anything that was already right. The unchanged listing below shows the same from
    // outside.
    EXPECT_EQ(second["counts"]["flash_programs"], 0);
    EXPECT_EQ(RunShell("EFIVARFS_PATH=" + state.string() + "/ efibootmgr -v").out, listing.out);
  }
}

// Taking out the controller must take the stick attached to it along, while the disk, which does
// not depend on it, stays.
TEST(Fwsim, UnpluggedDevicesAndThoseBelowThemAreLeftOutAndTheBootManagerPrintsTheMenu) {
  std::filesystem::path dir = FreshFolder("unplug");
  std::string machine = std::string(SELVANE_SOURCE_DIR) + "/examples/machines/laptop.json";
  // No state folder is given here, so the report's destination is named explicitly.
  Result boot = RunShell(std::string(FWSIM_PATH) + " boot " + machine + " --unplug xhci --report " +
                         (dir / "report.json").string());
  ASSERT_EQ(boot.status, 0) << boot.err;
  auto report = nlohmann::json::parse(Slurp(dir / "report.json"));
  EXPECT_FALSE(report["devices"].contains("xhci"));
  EXPECT_FALSE(report["devices"].contains("usb-stick"));
  EXPECT_TRUE(report["devices"].contains("ssd"));
  EXPECT_NE(boot.out.find("boot options before the boot manager ran:\n  BootOrder: "), std::string::npos) << boot.out;
  EXPECT_NE(boot.out.find("boot maintenance option (built-in): LoadFile"), std::string::npos) << boot.out;
  ASSERT_EQ(report["boot_manager"]["runs"].size(), 1u);
  EXPECT_EQ(report["boot_manager"]["runs"][0]["setup_forms"], "EFI_SUCCESS");
}

// --stats gives the boot manager phase's modelled board time as the report records it,
// and a second boot of the same state folder, which programs nothing, pays no flash.
TEST(Fwsim, StatsShowTheBootManagerPhasesModelledTimeAndItsParts) {
  std::string machine = std::string(SELVANE_SOURCE_DIR) + "/examples/machines/laptop.json";
  for (std::string images : {std::string(), " --images " + std::string(SELVANE_EFI_DIR)}) {
    SCOPED_TRACE(images.empty() ? "host-linked" : "image");
    // Only the parent folder is created here; the state folder itself is left to the first boot.
    // It then stays for the second boot, which is what makes that one the unchanged case.
    std::filesystem::path state = FreshFolder("stats") / "state";
    const std::string command =
        std::string(FWSIM_PATH) + " boot " + machine + " --state " + state.string() + " --stats" + images;
    for (int boot = 0; boot < 2; ++boot) {
      Result result = RunShell(command);
      ASSERT_EQ(result.status, 0) << result.err;
      auto report = nlohmann::json::parse(Slurp(state / "report.json"));
      const auto& phase = report["boot_manager"]["runs"][0]["modelled_time"];
      // Rebuilds one line of the table: the name padded to 44 columns, a space, the value
      // right-aligned in 12, and a newline, 58 characters in all for names that fit. It has to
      // match the program's own format exactly, spaces included.
      auto line = [](const std::string& name, std::uint64_t value) {
        char text[96];
        std::snprintf(text, sizeof text, "%-44s %12llu\n", name.c_str(), static_cast<unsigned long long>(value));
        return std::string(text);
      };
      // Joined into one string so that the heading and its first two rows must appear directly
      // after each other. The division drops the remainder, so 1999 ns is expected as 1 us;
      // rounding in the program would break the match.
      const std::string expected = "boot manager phase (1 run):\n" +
                                   line("modelled time (us)", phase["total_ns"].get<std::uint64_t>() / 1000) +
                                   line("  SMI round trips (variable services)", phase["smi_round_trips"]);
      EXPECT_NE(result.out.find(expected), std::string::npos) << expected << "\n" << result.out;
      EXPECT_GT(phase["smi_round_trips"].get<std::uint64_t>(), 0u);
      EXPECT_GT(phase["boot_service_calls"].get<std::uint64_t>(), 0u);
      if (boot == 0) EXPECT_GT(phase["page_programs"].get<std::uint64_t>(), 0u) << "the first boot writes options";
      if (boot == 1) EXPECT_EQ(phase["page_programs"], 0) << "an unchanged boot programs nothing";
      // The phase is part of the run, so its time can never exceed the total for the whole run.
      EXPECT_LE(phase["total_ns"].get<std::uint64_t>(), report["modelled_time"]["total_ns"].get<std::uint64_t>());
    }
  }
}

// fwsim explain on the laptop after its stick was taken out, on the host-linked driver and
// on the shipped image: the stick's option is gone, and the driver's rule says why.
TEST(Fwsim, ExplainSaysWhyTheRemovedSticksOptionWasDeleted) {
  // The plain boot creates the stick's option; explain with --boot then boots with the stick
  // unplugged and reports what became of each option. The text and JSON forms are both checked
  // from a state that holds the option.
  std::string machine = std::string(SELVANE_SOURCE_DIR) + "/examples/machines/laptop.json";
  for (std::string images : {std::string(), " --images " + std::string(SELVANE_EFI_DIR)}) {
    SCOPED_TRACE(images.empty() ? "host-linked" : "image");
    std::filesystem::path state = FreshFolder("explain") / "state";
    const std::string boot = std::string(FWSIM_PATH) + " boot " + machine + " --state " + state.string() + images;
    const std::string explain = std::string(FWSIM_PATH) + " explain " + machine + " --state " + state.string() +
                                " --boot" + images + " --unplug usb-stick";
    ASSERT_EQ(RunShell(boot).status, 0);
    Result text = RunShell(explain);
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("\"EFI USB Device\": deleted\n"), std::string::npos) << text.out;
    // One search string across two lines, so the reason must stand directly below the empty
    // "after" of the same option.
    EXPECT_NE(text.out.find("  after:  (no option)\n  deleted: device not present\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("created: none"), std::string::npos) << text.out;

    ASSERT_EQ(RunShell(boot).status, 0);  // the stick is back
    // The boot just above restores the stick's option, which the first explain run had reported as
    // deleted; without it there would be nothing left to delete here.
    Result json = RunShell(explain + " --json");
    ASSERT_EQ(json.status, 0) << json.err;
    auto explanation = nlohmann::json::parse(json.out);
    // Starts as JSON null and stays so if no option matches, which the assertion after the loop
    // catches.
    nlohmann::json stick;
    // An option with no earlier state has a null "before", so that is tested first: looking up a
    // member in a constant null value would throw.
    for (const auto& option : explanation["options"])
      // The stick's own option, not the USB group option that shares its description.
      if (!option["before"].is_null() && option["before"]["device_path"].get<std::string>().rfind("UsbWwid(", 0) == 0)
        stick = option;
    ASSERT_FALSE(stick.is_null()) << json.out;
    EXPECT_TRUE(stick["after"].is_null());
    // Compares the whole array, so a second decision or an additional member in this one would
    // fail too.
    EXPECT_EQ(stick["decisions"], nlohmann::json::parse(R"([{"decision": "deleted", "rule": "device not present"}])"));
  }
}

}  // namespace
}  // namespace sim::testing
