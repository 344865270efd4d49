// Variable services as firmware sees them through the runtime services table: the UEFI
// attribute rules, GetVariable/GetNextVariableName buffers, runtime visibility, flash
// accounting and the efivarfs files of the state folder.
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "sim/runtime/variable_store.h"
#include "tests/sim_platform/platform_fixture.h"

namespace sim::testing {
namespace {

// The same GUID stands as text in the JSON machines and in the efivarfs file names below, so a
// change here has to be made there too.
constexpr EFI_GUID kVendor = {0x12345678, 0x1234, 0x5678, {0x9a, 0xbc, 0xde, 0xf0, 0x12, 0x34, 0x56, 0x78}};
constexpr UINT32 NV = EFI_VARIABLE_NON_VOLATILE, BS = EFI_VARIABLE_BOOTSERVICE_ACCESS, RT = EFI_VARIABLE_RUNTIME_ACCESS,
                 APPEND = EFI_VARIABLE_APPEND_WRITE;

// Limits low enough to reach with a few writes. "Locked" is volatile (no NV), so it takes nothing
// from the 512 bytes, and QueryVariableInfo still reports all of them as remaining at the start.
constexpr char kSmallStore[] = R"({
  "variable_store": {"nv_storage_bytes": 512, "max_variable_bytes": 128},
  "variables": [
    {"name": "Locked", "guid": "12345678-1234-5678-9abc-def012345678", "attributes": ["BS", "RT"],
     "read_only": true, "data": "01"}
  ]})";

// A file that cannot be opened yields an empty vector, so a missing file shows up as a mismatch in
// the comparison and not as an error here.
std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct SetCase {
  const char* label;
  UINT32 existing;  // attributes of "Var" (data {1}) before the call; 0 = absent
  bool at_runtime;
  const char16_t* name;
  UINT32 attributes;
  std::vector<std::uint8_t> data;
  bool null_data;
  EFI_STATUS expected;
  std::optional<std::vector<std::uint8_t>> data_after;  // nullopt: "Var" absent afterwards
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SetCase; without it a failing case would be printed as raw bytes.
void PrintTo(const SetCase& c, std::ostream* os) { *os << c.label; }

class SetVariableRules : public ::testing::TestWithParam<SetCase> {};

// "Var" is written at boot time, then the platform may switch to runtime, then comes the call
// under test. The result is read with Variables().Find, which looks into the store itself and also
// sees variables hidden from runtime callers, so those cases can check that the hidden data was
// left alone.
TEST_P(SetVariableRules, StatusAndResultingVariable) {
  const SetCase& c = GetParam();
  auto platform = MakePlatform(kSmallStore);
  EFI_RUNTIME_SERVICES* rt = platform->SystemTable()->RuntimeServices;
  std::uint8_t one = 1;
  if (c.existing) {
    ASSERT_EQ(rt->SetVariable(u"Var", &kVendor, c.existing, 1, &one), EFI_SUCCESS);
  }
  // Has to follow the setup write: a variable without runtime access, such as the NV | BS one of
  // several cases, cannot be written after the switch.
  if (c.at_runtime) platform->Variables().EnterRuntime();

  EXPECT_EQ(rt->SetVariable(c.name, &kVendor, c.attributes, c.data.size(), c.null_data ? nullptr : c.data.data()),
            c.expected)
      << c.label;
  const Variable* after = platform->Variables().Find(u"Var", kVendor);
  if (c.data_after) {
    ASSERT_NE(after, nullptr) << c.label;
    EXPECT_EQ(after->data, *c.data_after) << c.label;
  } else {
    EXPECT_EQ(after, nullptr) << c.label;
  }
}

const std::vector<std::uint8_t> kOne = {1}, kTwo = {2};
// 200 bytes exceed the 128-byte limit of one variable but would fit the 512 bytes of storage, so
// this case tests the limit per variable and not a full store.
const std::vector<std::uint8_t> kTooBig(200, 0xAA);

// Several cases differ in a single argument. Size 0 with the same attributes deletes, with other
// attributes it is refused, and with APPEND it succeeds and keeps {1}; appending {2} to {1} gives
// {1, 2}. Attributes 0 delete even though a byte of data is passed. After the switch to runtime a
// variable without RT is hidden: deleting it answers EFI_NOT_FOUND, and writing a runtime variable
// of the same name is refused, with the hidden data still {1}.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetVariableRules,
    ::testing::Values(
        SetCase{"create", 0, false, u"Var", NV | BS | RT, kTwo, false, EFI_SUCCESS, kTwo},
        SetCase{"runtime access needs boot-service access", 0, false, u"Var", NV | RT, kTwo, false,
                EFI_INVALID_PARAMETER, std::nullopt},
        SetCase{"empty name", 0, false, u"", NV | BS, kTwo, false, EFI_INVALID_PARAMETER, std::nullopt},
        SetCase{"size without data", 0, false, u"Var", NV | BS, kTwo, true, EFI_INVALID_PARAMETER, std::nullopt},
        SetCase{"unknown attribute bit", 0, false, u"Var", BS | 0x80, kTwo, false, EFI_INVALID_PARAMETER, std::nullopt},
        SetCase{"authenticated write", 0, false, u"Var",
                NV | BS | RT | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS, kTwo, false, EFI_UNSUPPORTED,
                std::nullopt},
        SetCase{"delete by size 0", NV | BS | RT, false, u"Var", NV | BS | RT, {}, false, EFI_SUCCESS, std::nullopt},
        SetCase{"delete by attributes 0", NV | BS | RT, false, u"Var", 0, kTwo, false, EFI_SUCCESS, std::nullopt},
        SetCase{"delete of a missing variable", 0, false, u"Var", NV | BS | RT, {}, false, EFI_NOT_FOUND, std::nullopt},
        SetCase{"rewrite with other attributes", NV | BS | RT, false, u"Var", BS | RT, kTwo, false,
                EFI_INVALID_PARAMETER, kOne},
        SetCase{"size-0 write with other attributes",
                NV | BS | RT,
                false,
                u"Var",
                NV | BS,
                {},
                false,
                EFI_INVALID_PARAMETER,
                kOne},
        SetCase{"append", NV | BS | RT, false, u"Var", NV | BS | RT | APPEND, kTwo, false, EFI_SUCCESS,
                std::vector<std::uint8_t>{1, 2}},
        SetCase{"append of nothing", NV | BS | RT, false, u"Var", NV | BS | RT | APPEND, {}, false, EFI_SUCCESS, kOne},
        SetCase{"larger than a variable may be", 0, false, u"Var", NV | BS, kTooBig, false, EFI_INVALID_PARAMETER,
                std::nullopt},
        SetCase{"boot-service variable after exit", NV | BS, true, u"Var", NV | BS, kTwo, false, EFI_INVALID_PARAMETER,
                kOne},
        SetCase{"volatile runtime variable after exit is read-only", BS | RT, true, u"Var", BS | RT, kTwo, false,
                EFI_WRITE_PROTECTED, kOne},
        SetCase{"non-volatile runtime variable after exit", NV | BS | RT, true, u"Var", NV | BS | RT, kTwo, false,
                EFI_SUCCESS, kTwo},
        SetCase{"runtime variable over a hidden boot-service one", NV | BS, true, u"Var", NV | BS | RT, kTwo, false,
                EFI_INVALID_PARAMETER, kOne},
        SetCase{"delete of a hidden boot-service variable", NV | BS, true, u"Var", 0, {}, false, EFI_NOT_FOUND, kOne},
        SetCase{"new volatile variable after exit", 0, true, u"Var", BS | RT, kTwo, false, EFI_INVALID_PARAMETER,
                std::nullopt}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in these names and needs them to
      // be distinct, so "delete by size 0" becomes "delete_by_size_0". Two labels must therefore
      // not differ in punctuation alone.
      std::string name = info.param.label;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(VariableStore, ReadOnlyAndFullStoreRefuseWrites) {
  auto platform = MakePlatform(kSmallStore);
  EFI_RUNTIME_SERVICES* rt = platform->SystemTable()->RuntimeServices;
  std::uint8_t two = 2;
  // BS | RT are the attributes "Locked" was described with, so the refusal comes from read_only
  // and not from an attribute mismatch. The call after it shows that a delete is refused as well.
  EXPECT_EQ(rt->SetVariable(u"Locked", &kVendor, BS | RT, 1, &two), EFI_WRITE_PROTECTED);
  EXPECT_EQ(rt->SetVariable(u"Locked", &kVendor, 0, 0, nullptr), EFI_WRITE_PROTECTED);

  // 512 bytes of NV storage: four 100-byte variables fit (name "V0" + NUL = 6 bytes each), a fifth does not.
  std::vector<std::uint8_t> data(100, 0x55);
  // Four variables take 4 * (100 + 6) = 424 bytes and leave 88, less than the 106 the fifth needs.
  for (char16_t i = 0; i < 4; ++i) {
    char16_t name[] = {u'V', static_cast<char16_t>(u'0' + i), 0};
    ASSERT_EQ(rt->SetVariable(name, &kVendor, NV | BS, data.size(), data.data()), EFI_SUCCESS);
  }
  EXPECT_EQ(rt->SetVariable(u"V4", &kVendor, NV | BS, data.size(), data.data()), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(platform->Variables().Find(u"V4", kVendor), nullptr);
  // Volatile storage is counted apart.
  EXPECT_EQ(rt->SetVariable(u"V4", &kVendor, BS, data.size(), data.data()), EFI_SUCCESS);
}

TEST(VariableStore, GetVariableBufferRules) {
  auto platform = MakePlatform("{}");
  EFI_RUNTIME_SERVICES* rt = platform->SystemTable()->RuntimeServices;
  const std::uint8_t value[] = {1, 2, 3, 4, 5};
  ASSERT_EQ(rt->SetVariable(u"Five", &kVendor, NV | BS, sizeof value, value), EFI_SUCCESS);

  UINT32 attributes = 0;
  // The size goes in as the capacity and comes out as the length of the value, also when the call
  // fails for lack of room: with 2 bytes offered for 5, the caller learns 5.
  UINTN size = 2;
  std::uint8_t buffer[8] = {};
  EXPECT_EQ(rt->GetVariable(u"Five", &kVendor, &attributes, &size, buffer), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(buffer[0], 0) << "nothing is copied into a short buffer";
  size = 0;
  EXPECT_EQ(rt->GetVariable(u"Five", &kVendor, nullptr, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 5u);

  size = sizeof buffer;
  ASSERT_EQ(rt->GetVariable(u"Five", &kVendor, &attributes, &size, buffer), EFI_SUCCESS);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(attributes, NV | BS);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 5), std::vector<std::uint8_t>(value, value + 5));

  EXPECT_EQ(rt->GetVariable(u"Five", &kVendor, nullptr, nullptr, buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(rt->GetVariable(nullptr, &kVendor, nullptr, &size, buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(rt->GetVariable(u"Five", &EFI_GLOBAL_VARIABLE, nullptr, &size, buffer), EFI_NOT_FOUND)
      << "the GUID is part of the name";
  // With 8 bytes claimed the value would fit and have to be copied, so here the null buffer is an
  // error. In the size query above it was accepted because size 0 left nothing to copy.
  size = sizeof buffer;
  EXPECT_EQ(rt->GetVariable(u"Five", &kVendor, nullptr, &size, nullptr), EFI_INVALID_PARAMETER);

  // Switches the store to its state after ExitBootServices. "Five" was stored without RT, so the
  // call that succeeded before now finds nothing.
  platform->Variables().EnterRuntime();
  size = sizeof buffer;
  EXPECT_EQ(rt->GetVariable(u"Five", &kVendor, nullptr, &size, buffer), EFI_NOT_FOUND)
      << "a boot-service variable is gone after ExitBootServices";
}

TEST(VariableStore, GetNextVariableNameWalk) {
  auto platform = MakePlatform(R"({"variables": [
    {"name": "Alpha", "data": "01"},
    {"name": "BootTimeOnly", "attributes": ["NV", "BS"], "data": "02"},
    {"name": "Gamma", "guid": "12345678-1234-5678-9abc-def012345678", "data": "03"}]})");
  EFI_RUNTIME_SERVICES* rt = platform->SystemTable()->RuntimeServices;

  // name and guid form the cursor: an empty name asks for the first variable, and each successful
  // call replaces both with the next one, the input of the following call. Both are local, so each
  // walk starts from the beginning.
  auto walk = [&] {
    std::vector<std::u16string> names;
    CHAR16 name[64] = {0};
    EFI_GUID guid{};
    for (;;) {
      UINTN size = sizeof name;
      EFI_STATUS status = rt->GetNextVariableName(&size, name, &guid);
      if (status == EFI_NOT_FOUND) break;
      EXPECT_EQ(status, EFI_SUCCESS);
      if (status != EFI_SUCCESS) break;
      names.emplace_back(name);
    }
    return names;
  };
  // The machine's variables, then those the firmware publishes about itself.
  EXPECT_EQ(walk(), (std::vector<std::u16string>{u"Alpha", u"BootTimeOnly", u"Gamma", u"SecureBoot", u"SetupMode",
                                                 u"OsIndicationsSupported", u"BootOptionSupport"}));

  CHAR16 name[64] = {0};
  EFI_GUID guid{};
  UINTN size = 4;  // room for one character and the NUL: too small for "Alpha"
  // name is still empty, so this asks for the first variable. "Alpha" needs (5 + 1) * 2 = 12
  // bytes, which size is expected to report.
  EXPECT_EQ(rt->GetNextVariableName(&size, name, &guid), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, sizeof(u"Alpha"));

  std::u16string unknown = u"Nope";
  // The copy brings no NUL. The array was zeroed and the call before had room for two characters
  // at most, so name[4] is still 0 and ends the text.
  std::copy(unknown.begin(), unknown.end(), name);
  size = sizeof name;
  EXPECT_EQ(rt->GetNextVariableName(&size, name, &guid), EFI_INVALID_PARAMETER) << "not an existing variable";

  CHAR16 unterminated[2] = {u'A', u'l'};
  size = sizeof unterminated;
  EXPECT_EQ(rt->GetNextVariableName(&size, unterminated, &guid), EFI_INVALID_PARAMETER)
      << "no NUL within the given size";
  EXPECT_EQ(rt->GetNextVariableName(nullptr, name, &guid), EFI_INVALID_PARAMETER);

  // "Alpha" and "Gamma" name no attributes in the JSON and stay visible, so the default includes
  // runtime access; "BootTimeOnly" drops out and the rest keeps its order.
  platform->Variables().EnterRuntime();
  EXPECT_EQ(walk(), (std::vector<std::u16string>{u"Alpha", u"Gamma", u"SecureBoot", u"SetupMode",
                                                 u"OsIndicationsSupported", u"BootOptionSupport"}));
}

// Lookups go through an index of the store: after deletes at the start, in the middle and
// at the end, and a deleted name written again (it goes last, as a new variable), every
// name still finds its own data and the walk keeps the store's order.
TEST(VariableStore, LookupsAndTheWalkFollowDeletesAnywhere) {
  auto platform = MakePlatform("{}");
  EFI_RUNTIME_SERVICES* rt = platform->SystemTable()->RuntimeServices;
  auto name_of = [](int i) {
    std::string text = "V" + std::to_string(i);
    return std::u16string(text.begin(), text.end());
  };
  std::vector<std::pair<std::u16string, std::uint8_t>> expected;
  for (int i = 0; i < 40; ++i) {
    std::uint8_t value = static_cast<std::uint8_t>(i);
    ASSERT_EQ(rt->SetVariable(name_of(i).c_str(), &kVendor, NV | BS, 1, &value), EFI_SUCCESS);
    expected.emplace_back(name_of(i), value);
  }
  // First, middle and last of the 40 entries. Size 0 with the attributes they were written with
  // deletes them.
  for (int i : {0, 17, 39}) ASSERT_EQ(rt->SetVariable(name_of(i).c_str(), &kVendor, NV | BS, 0, nullptr), EFI_SUCCESS);
  // 200 lies outside the values 0 to 39, so a lookup that led to an old or a neighbouring entry
  // would show.
  std::uint8_t again = 200;
  ASSERT_EQ(rt->SetVariable(u"V17", &kVendor, NV | BS, 1, &again), EFI_SUCCESS);
  // V17 is taken out as well and added back last, which leaves 38 entries: V1 to V16, V18 to V38,
  // V17.
  std::erase_if(expected, [](const auto& entry) {
    return entry.first == u"V0" || entry.first == u"V17" || entry.first == u"V39";
  });
  expected.emplace_back(u"V17", again);

  // The walk also meets the variables the firmware publishes about itself; the test's own
  // are those of its vendor.
  std::vector<std::pair<std::u16string, std::uint8_t>> walked;
  CHAR16 name[64] = {0};
  EFI_GUID guid{};
  // The size is reset in the loop header so that the continue for foreign variables resets it too.
  // Name and GUID are carried from turn to turn as the cursor.
  for (UINTN size = sizeof name; rt->GetNextVariableName(&size, name, &guid) == EFI_SUCCESS; size = sizeof name) {
    if (std::memcmp(&guid, &kVendor, sizeof guid) != 0) continue;
    std::uint8_t value = 0;
    UINTN data_size = 1;
    EXPECT_EQ(rt->GetVariable(name, &guid, nullptr, &data_size, &value), EFI_SUCCESS);
    walked.emplace_back(name, value);
  }
  EXPECT_EQ(walked, expected);
  UINTN size = 1;
  std::uint8_t value = 0;
  for (const char16_t* gone : {u"V0", u"V39"}) {
    EXPECT_EQ(rt->GetVariable(gone, &kVendor, nullptr, &size, &value), EFI_NOT_FOUND);
    std::u16string text = gone;
    // The + 1 copies the NUL as well; name still holds what the walk left in it, and the remains
    // would otherwise become part of the name.
    std::copy(text.c_str(), text.c_str() + text.size() + 1, name);
    size = sizeof name;
    EXPECT_EQ(rt->GetNextVariableName(&size, name, &guid), EFI_INVALID_PARAMETER) << "a deleted name leads nowhere";
  }
}

TEST(VariableStore, FlashProgramsAndCallCounts) {
  auto platform = MakePlatform("{}");
  EFI_RUNTIME_SERVICES* rt = platform->SystemTable()->RuntimeServices;
  const Instruments& stats = platform->Stats();
  std::uint8_t a = 1, b = 2;
  struct Step {
    const char* label;
    UINT32 attributes;
    std::uint8_t* data;
    UINTN size;
    std::uint64_t writes, nv_writes, flash_programs;
  };
  // The expected numbers are running totals, so the order of the steps matters. An identical
  // rewrite counts as a write (2) but leaves the flash at 1 program, since the stored bytes stay
  // the same; the delete programs it again.
  const Step steps[] = {
      {"first write", NV | BS, &a, 1, 1, 1, 1},
      {"identical rewrite", NV | BS, &a, 1, 2, 2, 1},
      {"changed rewrite", NV | BS, &b, 1, 3, 3, 2},
      {"delete", NV | BS, nullptr, 0, 4, 4, 3},
  };
  for (const auto& step : steps) {
    ASSERT_EQ(rt->SetVariable(u"Counted", &kVendor, step.attributes, step.size, step.data), EFI_SUCCESS) << step.label;
    EXPECT_EQ(stats.variable_writes, step.writes) << step.label;
    EXPECT_EQ(stats.nv_writes, step.nv_writes) << step.label;
    EXPECT_EQ(stats.flash_programs, step.flash_programs) << step.label;
  }
  ASSERT_EQ(rt->SetVariable(u"Volatile", &kVendor, BS, 1, &a), EFI_SUCCESS);
  EXPECT_EQ(stats.flash_programs, 3u) << "volatile variables program no flash";
  EXPECT_EQ(stats.calls.at("RuntimeServices.SetVariable"), 5u);
}

TEST(VariableStore, QueryVariableInfo) {
  auto platform = MakePlatform(kSmallStore);
  EFI_RUNTIME_SERVICES* rt = platform->SystemTable()->RuntimeServices;
  UINT64 maximum = 0, remaining = 0, largest = 0;
  ASSERT_EQ(rt->QueryVariableInfo(NV | BS, &maximum, &remaining, &largest), EFI_SUCCESS);
  EXPECT_EQ(maximum, 512u);
  EXPECT_EQ(remaining, 512u);
  EXPECT_EQ(largest, 128u);
  std::uint8_t data[10] = {};
  ASSERT_EQ(rt->SetVariable(u"Ten", &kVendor, NV | BS, sizeof data, data), EFI_SUCCESS);
  ASSERT_EQ(rt->QueryVariableInfo(NV | BS, &maximum, &remaining, &largest), EFI_SUCCESS);
  // The name counts with its NUL: sizeof(u"Ten") is 8, so 512 - 8 - 10 = 494 bytes remain.
  EXPECT_EQ(remaining, 512u - sizeof(u"Ten") - sizeof data);
  EXPECT_EQ(rt->QueryVariableInfo(0, &maximum, &remaining, &largest), EFI_INVALID_PARAMETER);
  EXPECT_EQ(rt->QueryVariableInfo(NV | RT, &maximum, &remaining, &largest), EFI_INVALID_PARAMETER);
  EXPECT_EQ(rt->QueryVariableInfo(NV | BS, nullptr, &remaining, &largest), EFI_INVALID_PARAMETER);
}

TEST(VariableState, EfivarfsFilesFollowTheStore) {
  std::filesystem::path state = FreshFolder("efivarfs");
  auto platform = MakePlatform("{}", {.state_dir = state});
  EFI_RUNTIME_SERVICES* rt = platform->SystemTable()->RuntimeServices;
  const std::uint8_t value[] = {0xAB, 0xCD};
  ASSERT_EQ(rt->SetVariable(u"Saved", &kVendor, NV | BS | RT, sizeof value, value), EFI_SUCCESS);
  ASSERT_EQ(rt->SetVariable(u"Scratch", &kVendor, BS, sizeof value, value), EFI_SUCCESS);
  ASSERT_EQ(rt->SetVariable(u"a/b%c", &kVendor, NV | BS, sizeof value, value), EFI_SUCCESS);

  std::filesystem::path file = state / "Saved-12345678-1234-5678-9abc-def012345678";
  // Four bytes of attributes, little-endian, then the value: NV | BS | RT is 1 + 2 + 4 = 7.
  EXPECT_EQ(ReadFile(file), (std::vector<std::uint8_t>{0x07, 0x00, 0x00, 0x00, 0xAB, 0xCD}));
  EXPECT_FALSE(std::filesystem::exists(state / "Scratch-12345678-1234-5678-9abc-def012345678"));
  // A file name cannot contain '/', so it becomes %2F. The '%' itself becomes %25, which tells a
  // name that contains "%2F" as text from one with a slash.
  EXPECT_TRUE(std::filesystem::exists(state / "a%2Fb%25c-12345678-1234-5678-9abc-def012345678"));
  for (const auto& entry : std::filesystem::directory_iterator(state))
    EXPECT_NE(entry.path().filename().string()[0], '.') << "temporary file left: " << entry.path();

  // A second boot on the same folder sees the saved variables, not the volatile one.
  platform.reset();
  auto again = MakePlatform("{}", {.state_dir = state});
  ASSERT_NE(again->Variables().Find(u"Saved", kVendor), nullptr);
  EXPECT_EQ(again->Variables().Find(u"Saved", kVendor)->attributes, NV | BS | RT);
  EXPECT_NE(again->Variables().Find(u"a/b%c", kVendor), nullptr);
  EXPECT_EQ(again->Variables().Find(u"Scratch", kVendor), nullptr);

  // rt still pointed into the platform destroyed above, so it has to be fetched anew before use.
  rt = again->SystemTable()->RuntimeServices;
  ASSERT_EQ(rt->SetVariable(u"Saved", &kVendor, NV | BS | RT, 0, nullptr), EFI_SUCCESS);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(VariableState, SeedsFillOnlyWhatTheFolderLacks) {
  std::filesystem::path state = FreshFolder("seeds");
  const char* machine = R"({"variables": [
    {"name": "Timeout", "data": {"u16": 5}},
    {"name": "Volatile", "attributes": ["BS"], "data": "01"}]})";
  {
    auto platform = MakePlatform(machine, {.state_dir = state});
    std::uint16_t timeout = 9;
    // NV | BS | RT has to match the attributes the seed got by default, since a rewrite with other
    // attributes is refused.
    ASSERT_EQ(platform->SystemTable()->RuntimeServices->SetVariable(u"Timeout", &EFI_GLOBAL_VARIABLE, NV | BS | RT, 2,
                                                                    &timeout),
              EFI_SUCCESS);
    EXPECT_EQ(platform->Stats().flash_programs, 1u) << "seeding itself is not counted";
  }
  auto platform = MakePlatform(machine, {.state_dir = state});
  const Variable* timeout = platform->Variables().Find(u"Timeout", EFI_GLOBAL_VARIABLE);
  ASSERT_NE(timeout, nullptr);
  // 9 as a 16-bit little-endian value; a seed that overwrote the file would give {5, 0}.
  EXPECT_EQ(timeout->data, (std::vector<std::uint8_t>{9, 0})) << "the saved value wins over the seed";
  EXPECT_NE(platform->Variables().Find(u"Volatile", EFI_GLOBAL_VARIABLE), nullptr);
}

TEST(VariableState, MalformedFileStopsTheBuildAndChangesNothing) {
  struct BadFile {
    const char* label;
    std::string name;
    std::vector<std::uint8_t> bytes;
  };
  // The first file has two bytes where the attributes alone take four. 0x06 is BS | RT and lacks
  // the NV that a saved variable must have. The byte 0xFF occurs in no valid UTF-8 text.
  const BadFile cases[] = {
      {"shorter than the attributes", "Short-8be4df61-93ca-11d2-aa0d-00e098032b8c", {0x07, 0x00}},
      {"volatile attributes", "Odd-8be4df61-93ca-11d2-aa0d-00e098032b8c", {0x06, 0x00, 0x00, 0x00, 0x01}},
      {"name not UTF-8", "\xff\xfe-8be4df61-93ca-11d2-aa0d-00e098032b8c", {0x07, 0x00, 0x00, 0x00, 0x01}},
  };
  for (const auto& bad : cases) {
    std::filesystem::path state = FreshFolder("malformed");
    {
      std::ofstream out(state / bad.name, std::ios::binary);
      out.write(reinterpret_cast<const char*>(bad.bytes.data()), static_cast<std::streamsize>(bad.bytes.size()));
    }
    // The machine has a seed so that a build that wrote seeds before it had checked the folder
    // would leave a second file and fail the listing below.
    EXPECT_THROW(MakePlatform(R"({"variables": [{"name": "Seeded", "data": "01"}]})", {.state_dir = state}), StateError)
        << bad.label;
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(state)) files.push_back(entry.path().filename());
    EXPECT_EQ(files, std::vector<std::string>{bad.name}) << bad.label << ": no seed written, nothing removed";
    EXPECT_EQ(ReadFile(state / bad.name), bad.bytes) << bad.label;
  }
}

}  // namespace
}  // namespace sim::testing
