// Hostile machine files, state folders and decode arguments, as a user hands them to
// fwsim: each is refused with one line naming the file or the JSON pointer, exit
// status 2, and the state folder exactly as it was, on the host-linked images and with
// the shipped PE images. None may crash, hang or read without bound (a FIFO,
// /dev/zero, a 64 MiB value built from small parts). Outputs that cannot be written or
// would be named by a hostile value are dealt with too.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <tuple>

#include <nlohmann/json.hpp>

#include "tests/hostile/fwsim_run.h"

namespace hostile_test {
namespace {

// Lays out hostile files in a fresh folder, runs fwsim on them as a child process, and checks its
// exit status, its output and the state folder. Cases() is the table of inputs and expected
// messages; Runs() pairs each row's index with a host-linked or PE-image flag, and the
// parameterized test finds the row again by that index. The table is built several times, so it
// must give the same rows in the same order on every call. Three further tests cover runs that get
// as far as writing output.
const std::string kGlobal = "8be4df61-93ca-11d2-aa0d-00e098032b8c";
const std::string kTimeout = "Timeout-" + kGlobal;

// Nested("[", "", "]", 3) gives [[[]]]. It is built in loops, so a depth of 5000 needs no
// recursion here.
std::string Nested(const std::string& open, const std::string& inner, const std::string& close, int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  text += inner;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

// A variable file: 4 attribute bytes, then the data.
std::string VariableBytes(std::uint32_t attributes, const std::string& data) {
  std::string bytes(4, '\0');
  // Lowest byte first, as UEFI stores integers: attributes 7 (non-volatile, boot access, runtime
  // access) become 07 00 00 00.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(attributes >> (8 * i));
  return bytes + data;
}

// A disk on a SATA controller with the given partitions (JSON text).
std::string DiskMachine(const std::string& disk_members) {
  // The disk is the third device, which is why the rows expect pointers under /devices/2. The text
  // before disk_members ends in a comma, so the argument must hold at least one JSON member.
  return R"({"devices": [{"kind": "pci-root-bridge", "name": "pci0"},
                         {"kind": "pci-device", "name": "hba", "parent": "pci0", "device": 1},
                         {"kind": "disk", "name": "d", "controller": "hba", "bus": "sata", )" +
         disk_members + "}]}";
}

// The number is also the last digit of the signature, so it must be a single digit for the GUID to
// keep its length. Two partitions with the same number also share a signature.
std::string Partition(int number, int start, int size) {
  return R"({"number": )" + std::to_string(number) + R"(, "start": )" + std::to_string(start) + R"(, "size": )" +
         std::to_string(size) + R"(, "signature": "a1a1a1a1-0000-4000-8000-00000000000)" + std::to_string(number) +
         R"("})";
}

using Setup = std::function<void(const fs::path& dir)>;

// One row of the table. Both expected texts are matched as substrings of the error line, so a row
// may give just a part of it: "/NNNN" stands for the start of a 20000-character key.
struct Hostile {
  const char* label;
  std::string machine;  // machine.json in the case's folder
  Setup setup;          // more files: the state folder is dir/state
  const char* names;    // the file or JSON pointer the line names
  const char* problem;  // what it says is wrong
  // Expand fills in {M} for the machine file, {S} for the state folder and {D} for the case's
  // folder. Rows that leave this member out run a plain boot.
  std::string command = "boot {M} --state {S}";
};

void Nothing(const fs::path&) {}
// These helpers return a function that runs long after the row was built, so it captures its
// arguments by value; references would dangle.
Setup StateFile(const std::string& name, const std::string& bytes) {
  return [=](const fs::path& dir) { Write(dir / "state" / name, bytes); };
}
Setup StateFifo(const std::string& name) {
  // mkfifo does not create parent folders: the state folder must exist by now, which the test
  // ensures by writing a variable there before it calls the setup. The same holds for the links
  // below.
  return [=](const fs::path& dir) { ASSERT_EQ(::mkfifo((dir / "state" / name).c_str(), 0600), 0); };
}
Setup StateLink(const std::string& name, const std::string& target) {
  return [=](const fs::path& dir) { fs::create_symlink(target, dir / "state" / name); };
}

// Left open after "data": each row adds the value and then closes the object, the list and the
// machine with }]}.
const std::string kHob = R"({"hobs": [{"guid": "3fca54f6-e1a2-4b20-be76-926b4b48bfaa", "data": )";
// A bare member without braces, so that rows can add others beside it. The limits are low enough
// for a few dozen bytes to pass them.
const std::string kSmallStore = R"("variable_store": {"nv_storage_bytes": 256, "max_variable_bytes": 64})";

std::vector<Hostile> Cases() {
  // The test also wants an error line under 400 bytes, so a message that repeats this name in full
  // fails.
  const std::string long_name(20000, 'N');
  // Some rows pass a limit by as little as they can: one u8 byte and a repeat of 67108864 make
  // 67108865 bytes, one over the cap. In the overlap row, partition 1 starts at 10 with size 20
  // and so covers blocks 10 to 29, and partition 2 starts at 25.
  return {
      // Machine descriptions.
      {"description nested 5000 deep", R"({"description": )" + Nested("[", "", "]", 5000) + "}", Nothing,
       "/description/0/0/0", "nested deeper than 256 levels"},
      {"concat nested 5000 deep",
       R"({"variables": [{"name": "A", "data": )" + Nested(R"({"concat": [)", R"("00")", "]}", 5000) + "}]}", Nothing,
       "/variables/0/data/concat/0/concat", "nested deeper than 256 levels"},
      {"a number too large for a double", R"({"boot_mode": 1e999})", Nothing, "machine.json: /: not valid JSON",
       "number overflow"},
      {"a key twice", R"({"name": "a", "boot_mode": 1, "name": "b"})", Nothing, "/name", "key \"name\" given twice"},
      {"a key twice deep inside", R"({"variables": [{"name": "A", "data": "01", "data": "02"}]})", Nothing,
       "/variables/0/data", "given twice"},
      {"file reference to /dev/zero", kHob + R"({"file": "/dev/zero"}}]})", Nothing, "/hobs/0/data/file",
       "leads outside the machine file's folder"},
      {"file reference up and out", kHob + R"({"file": "../../../../etc/passwd"}}]})", Nothing, "/hobs/0/data/file",
       "leads outside"},
      {"file reference through a link to /dev/zero", kHob + R"({"file": "zero"}}]})",
       [](const fs::path& dir) { fs::create_symlink("/dev/zero", dir / "zero"); }, "/hobs/0/data/file",
       "leads outside"},
      {"file reference to a FIFO", kHob + R"({"file": "pipe"}}]})",
       [](const fs::path& dir) { ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0); }, "/hobs/0/data/file",
       "is not a regular file"},
      {"file reference to a folder", kHob + R"({"file": "sub"}}]})",
       [](const fs::path& dir) { fs::create_directories(dir / "sub"); }, "/hobs/0/data/file", "is a folder"},
      {"bytes past the cap in all",
       R"({"variables": [{"name": "A", "data": {"concat": [{"u8": 1}, {"repeat": {"byte": 0, "count": 67108864}}]}}]})",
       Nothing, "/variables/0/data/concat/1/repeat/count", "longer than 67108864 bytes in all"},
      {"volume over /", DiskMachine(R"("blocks": 100, "volume": {"folder": "/"})"), Nothing, "/devices/2/volume/folder",
       "leads outside"},
      {"volume up and out", DiskMachine(R"("blocks": 100, "volume": {"folder": "../.."})"), Nothing,
       "/devices/2/volume/folder", "leads outside"},
      {"seed larger than the largest variable",
       "{" + kSmallStore + R"(, "variables": [{"name": "A", "data": {"repeat": {"byte": 1, "count": 100}}}]})", Nothing,
       "/variables/0", "more than max_variable_bytes (64)"},
      {"seeds larger than the store",
       "{" + kSmallStore + R"(, "variables": [)" +
           [] {
             std::string list;
             // Each seed's 50 bytes pass the limit of 64 for one variable, so it is the store's
             // 256 that must refuse them. Five times 50 is 250, yet the row expects the fifth
             // seed, /variables/4, to be refused: more than the data is counted for each variable.
             for (int i = 0; i < 6; ++i)
               list += std::string(i ? ", " : "") + R"({"name": "V)" + std::to_string(i) +
                       R"(", "data": {"repeat": {"byte": 1, "count": 50}}})";
             return list;
           }() +
           "]}",
       Nothing, "/variables/4", "more than nv_storage_bytes (256)"},
      {"no storage", R"({"variable_store": {"nv_storage_bytes": 0}})", Nothing, "/variable_store/nv_storage_bytes",
       "a store of 0 bytes"},
      {"no variable size", R"({"variable_store": {"max_variable_bytes": 0}})", Nothing,
       "/variable_store/max_variable_bytes", "a store of 0 bytes"},
      {"name too long for a state file", R"({"variables": [{"name": ")" + long_name + R"(", "data": "01"}]})", Nothing,
       "/variables/0/name", "too long for the file"},
      {"a 20000-character key", R"({")" + long_name + R"(": 1})", Nothing, "/NNNN", "unknown member"},
      {"overlapping partitions",
       DiskMachine(R"("blocks": 100, "partitions": [)" + Partition(1, 10, 20) + ", " + Partition(2, 25, 10) + "]"),
       Nothing, "/devices/2/partitions/1", "overlaps partition 1"},
      {"a partition number twice",
       DiskMachine(R"("blocks": 100, "partitions": [)" + Partition(1, 10, 20) + ", " + Partition(1, 40, 10) + "]"),
       Nothing, "/devices/2/partitions/1/number", "listed twice"},
      {"partition number 0", DiskMachine(R"("blocks": 100, "partitions": [)" + Partition(0, 10, 20) + "]"), Nothing,
       "/devices/2/partitions/0/number", "numbered from 1"},
      {"a disk larger than 64 bits of bytes", DiskMachine(R"("blocks": "0xFFFFFFFFFFFFFFFF")"), Nothing,
       "/devices/2/blocks", "does not fit in 64 bits"},
      {"image name leading out of --images", R"({"images": ["../../../tmp/Escapee"]})",
       [](const fs::path& dir) { fs::create_directories(dir / "images"); }, "/images/0", "is not an image name",
       "boot {M} --state {S} --images {D}/images"},
      {"machine file is a FIFO", "{}",
       [](const fs::path& dir) {
         // The test has already written a regular machine.json, and mkfifo fails on a path that
         // exists.
         fs::remove(dir / "machine.json");
         ASSERT_EQ(::mkfifo((dir / "machine.json").c_str(), 0600), 0);
       },
       "machine.json: /", "is not a regular file"},

      // State folders.
      {"state variable linked to /dev/zero", "{}", StateLink("BootOrder-" + kGlobal, "/dev/zero"), "BootOrder-8be4df61",
       "is not a regular file"},
      {"state variable that is a FIFO", "{}", StateFifo("BootOrder-" + kGlobal), "BootOrder-8be4df61",
       "is not a regular file"},
      {"state variable that is a folder", "{}",
       [](const fs::path& dir) { fs::create_directories(dir / "state" / ("BootOrder-" + kGlobal)); },
       "BootOrder-8be4df61", "is a folder"},
      {"CMOS state that is a folder", "{}", [](const fs::path& dir) { fs::create_directories(dir / "state/cmos.bin"); },
       "state/cmos.bin", "is a folder"},
      {"state variable larger than the largest", "{" + kSmallStore + "}",
       StateFile("Big-" + kGlobal, VariableBytes(7, std::string(100, 'x'))), "Big-8be4df61",
       "larger than the store's largest variable (64 bytes)"},
      {"state larger than the store", "{" + kSmallStore + "}",
       [](const fs::path& dir) {
         // Forty data bytes pass the limit for one variable, and six times 40 is 240, still under
         // 256. The row expects the first five files to fit and F to be refused, so here too the
         // count includes more than the data.
         for (const char* name : {"A", "B", "C", "D", "E", "F"})
           Write(dir / "state" / (std::string(name) + "-" + kGlobal), VariableBytes(7, std::string(40, 'x')));
       },
       "F-8be4df61", "more than the store holds (256)"},
      {"upper-case GUID next to lower-case", "{}",
       StateFile("Timeout-8BE4DF61-93CA-11D2-AA0D-00E098032B8C", VariableBytes(7, "\x05")), "Timeout-8BE4DF61",
       "the store names this variable \"Timeout-8be4df61"},
      {"escape in lower case", "{}", StateFile("Boot%2fOrder-" + kGlobal, VariableBytes(7, "\x01")), "Boot%2fOrder",
       "the store names this variable \"Boot%2FOrder"},
      {"a bare percent sign", "{}", StateFile("100%-" + kGlobal, VariableBytes(7, "\x01")), "100%-8be4df61",
       "not a variable name this store writes"},
      {"an empty name", "{}", StateFile("-" + kGlobal, VariableBytes(7, "\x01")), "state/-8be4df61", "cannot be empty"},
      {"non-volatile without boot access", "{}", StateFile("NvOnly-" + kGlobal, VariableBytes(1, "\x01")),
       "NvOnly-8be4df61", "attributes 0x1 are not"},
      {"authenticated write access", "{}", StateFile("Auth-" + kGlobal, VariableBytes(0x27, "\x01")), "Auth-8be4df61",
       "attributes 0x27 are not"},
      // No store holds a variable without data: SetVariable of no data deletes it.
      {"a variable of no data", "{}", StateFile("BootNext-" + kGlobal, VariableBytes(7, "")), "BootNext-8be4df61",
       "holds no data after its 4 attribute bytes"},
      {"a variable of no data for explain", "{}", StateFile("PlatformLang-" + kGlobal, VariableBytes(7, "")),
       "PlatformLang-8be4df61", "holds no data", "explain {M} --state {S} --boot"},
      {"a variable of no data for setup", "{}", StateFile("PlatformLang-" + kGlobal, VariableBytes(7, "")),
       "PlatformLang-8be4df61", "holds no data", "setup {M} --state {S} --list"},

      // fwsim decode.
      {"decode: node length 0", "{}", Nothing, "malformed device path", "byte 6: node length 0",
       "decode path '01 01 06 00 02 1f 01 01 00 00 7f ff 04 00'"},
      {"decode: node past the end", "{}", Nothing, "malformed device path", "byte 0: node length 16 runs past the end",
       "decode path '01 01 10 00 02 1f'"},
      {"decode: no end node", "{}", Nothing, "malformed device path", "byte 6: the path ends without an end node",
       "decode path '01 01 06 00 02 1f'"},
      {"decode: a variable file that is /dev/zero", "{}", Nothing, "/dev/zero", "is not a regular file",
       "decode option @/dev/zero"},
  };
}

std::string Expand(std::string text, const fs::path& dir) {
  auto replace = [&](const std::string& key, const std::string& value) {
    // The search starts from the beginning after each replacement, which covers repeated keys. A
    // value must not contain its own key, or the loop would not end.
    for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  };
  replace("{M}", (dir / "machine.json").string());
  replace("{S}", (dir / "state").string());
  replace("{D}", dir.string());
  return text;
}

// Each case runs on the host-linked images; a boot that names no --images folder of its
// own runs again with the shipped PE images of the build.
fs::path EfiFolder() {
  // The environment variable wins over the folder compiled into the test.
  const char* dir = std::getenv("SELVANE_EFI_DIR");
  return dir != nullptr ? fs::path(dir) : fs::path(SELVANE_EFI_DIR);
}

bool RunsImages(const Hostile& c) {
  // rfind with position 0 tests for a prefix. Rows for decode, explain and setup run once, and so
  // does a boot with its own --images, since CommandFor would otherwise add the option a second
  // time.
  return c.command.rfind("boot ", 0) == 0 && c.command.find("--images") == std::string::npos;
}

std::string CommandFor(const Hostile& c, bool pe_images) {
  return pe_images ? c.command + " --images '" + EfiFolder().string() + "'" : c.command;
}

// Every case once; the boots once more with the PE images.
std::vector<std::tuple<std::size_t, bool>> Runs() {
  std::vector<std::tuple<std::size_t, bool>> runs;
  const std::vector<Hostile> cases = Cases();
  for (std::size_t index = 0; index < cases.size(); ++index) {
    // The first boot row yields (0, false) and (0, true); a decode row yields a single entry with
    // false.
    runs.emplace_back(index, false);
    if (RunsImages(cases[index])) runs.emplace_back(index, true);
  }
  return runs;
}

class HostileInput : public ::testing::TestWithParam<std::tuple<std::size_t, bool>> {};

TEST_P(HostileInput, IsRefusedWithOneLineAndTheStateUntouched) {
  // Built at the first run and kept for the later ones in this process, so the reference c stays
  // valid.
  static const std::vector<Hostile> cases = Cases();
  const auto [index, pe_images] = GetParam();
  const Hostile& c = cases[index];
  {
    SCOPED_TRACE(c.label);
    // The index and the suffix keep the two runs of a row in separate folders.
    fs::path dir = FreshFolder("case" + std::to_string(index) + (pe_images ? "_image" : "_host"));
    Write(dir / "machine.json", c.machine);
    // The explicit length 2 keeps the zero byte, at which a plain literal would end. This gives
    // every case one well-formed variable that must survive, and creates the state folder that the
    // setups need.
    Write(dir / "state" / kTimeout, VariableBytes(7, std::string("\x05\x00", 2)));
    // Runs after both writes, because a setup may replace machine.json or add to the state folder.
    c.setup(dir);
    // Taken after the setup, so that the hostile files themselves count as the state to be kept.
    auto before = Snapshot(dir / "state");

    FwsimRun run = Fwsim(Expand(CommandFor(c, pe_images), dir), dir);
    // A crash cannot pass for a refusal: Fwsim returns -1 for a child that did not exit normally,
    // and a shell reports a signal as 128 plus its number.
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("fwsim: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // Keeps long input from flooding the message, such as the pointer into 5000 nested lists.
    EXPECT_LT(run.err.size(), 400u) << "a readable line";
    EXPECT_NE(run.err.find(c.names), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.problem), std::string::npos) << run.err;
    // A report or temporary file left behind counts as a change too. Folders inside the state
    // folder are compared by name and kind, not by content.
    EXPECT_EQ(Snapshot(dir / "state"), before) << "the state folder changed";
    // remove_all deletes a symbolic link itself and does not follow it, so link targets such as
    // /dev/zero are not touched.
    fs::remove_all(dir);
  }
}

// Test names may hold only letters, digits and underscores and must be unique: "decode: no end
// node" becomes decode__no_end_node_host. Labels that differ in punctuation alone would clash.
std::string CaseName(const ::testing::TestParamInfo<std::tuple<std::size_t, bool>>& info) {
  const auto [index, pe_images] = info.param;
  std::string name;
  // isalnum is undefined for negative values, which a plain char can have, hence the cast.
  for (char c : std::string(Cases()[index].label)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name + (pe_images ? "_image" : "_host");
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileInput, ::testing::ValuesIn(Runs()), CaseName);

// A report that cannot be written (a folder where report.json goes) fails the run with
// status 1, and leaves no temporary file next to it.
TEST(HostileOutput, ReportThatCannotBeWrittenLeavesNoTemporaryFile) {
  fs::path dir = FreshFolder("report");
  Write(dir / "machine.json", "{}");
  // A file can neither be opened over a folder nor renamed onto one, so the write fails whatever
  // rights the user has. The call creates the state folder as well.
  fs::create_directories(dir / "state" / "report.json");
  FwsimRun run = Fwsim(Expand("boot {M} --state {S}", dir), dir);
  // Status 1 sets a failed output apart from refused input, which gives 2.
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("report.json"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(dir / "state" / "report.json.tmp"));
  fs::remove_all(dir);
}

// What the loader accepts it writes back under the same name: a '/' and a '%' in a
// name survive a run (loaded, and saved as they were found).
TEST(HostileOutput, EscapedNamesRoundTrip) {
  fs::path dir = FreshFolder("round_trip");
  Write(dir / "machine.json", "{}");
  // Stands for the variable name Boot/Order%. The hex digits must be upper case, since the table
  // above has %2f refused.
  const std::string file = "Boot%2FOrder%25-" + kGlobal;
  Write(dir / "state" / file, VariableBytes(7, "\x01"));
  FwsimRun run = Fwsim(Expand("boot {M} --state {S}", dir), dir);
  // Must hold before the report is read, as parsing an absent or empty file would throw.
  ASSERT_EQ(run.status, 0) << run.err;
  auto report = nlohmann::json::parse(Slurp(dir / "state" / "report.json"));
  bool found = false;
  for (const auto& variable : report["variables"]) found = found || variable["name"] == "Boot/Order%";
  EXPECT_TRUE(found) << report["variables"].dump();
  auto after = Snapshot(dir / "state");
  EXPECT_EQ(after.count(file), 1u);
  // Finds a second copy saved under another spelling, which the check for the exact name would
  // miss. It matches any file name with "Order" in it, so it also relies on this boot saving no
  // BootOrder variable.
  EXPECT_EQ(std::count_if(after.begin(), after.end(),
                          [](const auto& e) { return e.first.find("Order") != std::string::npos; }),
            1);
  fs::remove_all(dir);
}

// An update provider that reports the largest progress value: the screenshot is named
// by the percentage the bar shows, on both builds.
TEST(HostileOutput, AProgressPastAHundredNamesItsScreenshotAsTheBarShowsIt) {
  for (bool pe_images : {false, true}) {
    SCOPED_TRACE(pe_images ? "PE images" : "host-linked");
    fs::path dir = FreshFolder(pe_images ? "progress_image" : "progress_host");
    // 4294967295 is the largest 32-bit unsigned value, far past any percentage.
    Write(dir / "machine.json", R"({"devices": [
        {"kind": "graphics", "name": "display", "modes": ["800x600"], "mode": 0, "protocol": "gop"},
        {"kind": "hii-font", "name": "font"},
        {"kind": "pointer", "name": "touchpad", "console": true, "script": []},
        {"kind": "update-provider", "name": "ec-update", "device_name": "Embedded Controller",
         "progress": [0, 4294967295], "milliseconds_per_step": 100}]})");
    FwsimRun run =
        Fwsim(Expand("update {M} --out {D}/shots", dir) + (pe_images ? " --images '" + EfiFolder().string() + "'" : ""),
              dir);
    // Stops here on failure, because iterating over a shots folder that was never made would
    // throw.
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> progress_files;
    for (const auto& entry : fs::directory_iterator(dir / "shots"))
      if (entry.path().filename().string().rfind("progress-", 0) == 0)
        progress_files.push_back(entry.path().filename().string());
    // Two progress values but one file: the step at 0 is expected to leave no progress screenshot,
    // and the huge value is named 100. With a single name, the unspecified order of the folder
    // listing does not matter.
    EXPECT_EQ(progress_files, std::vector<std::string>{"progress-100.png"});
    fs::remove_all(dir);
  }
}

}  // namespace
}  // namespace hostile_test
