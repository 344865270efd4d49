// The boot policy's recorded results: for each machine and boot sequence, the variables
// and decision lines the driver leaves must be those recorded in goldens/, on the
// host-linked driver and on Selvane.efi. The small machines run in every test run; the
// large ones (100 volumes, the laptop with 200 more options) when
// SELVANE_POLICY_RECORD_LARGE=1:
//
//   SELVANE_POLICY_RECORD_LARGE=1 build/host/tests/policy_record/policy_record_tests
//
// SELVANE_POLICY_RECORD_COUNTS=1 prints what each counted boot manager phase cost
// (variable reads, GetVariable and SetVariable calls, boot-service calls, pool
// allocations, flash programs).
//
// SELVANE_UPDATE_GOLDEN=1 rewrites the goldens from the host-linked runs; review the diff
// before committing it. A run that differs leaves its record beside the test's scratch
// folder (the failure names the file) for diffing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/policy_record/policy_machines.h"
#include "tests/policy_record/policy_record.h"
#include "tests/scenario_support/scenario_cases.h"

namespace {

using json = nlohmann::json;
using policy_record::RecordedMachine;
using policy_record::Sequence;

const std::filesystem::path kSource = SELVANE_SOURCE_DIR;
const std::filesystem::path kExamples = kSource / "examples" / "machines";

bool Enabled(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && std::string(value) == "1";
}

struct MachineCase {
  const char* name;
  bool large;  // recorded by digest, run only on request
  RecordedMachine (*make)();
};

RecordedMachine Volumes(int count) {
  const std::filesystem::path volume = policy_machines::DefaultBootVolume();
  return {"volumes-" + std::to_string(count),
          policy_machines::VolumeMachine(count, volume, false),
          policy_machines::VolumeMachine(count, volume, true),
          {}};
}

RecordedMachine LaptopWith(int options, const std::string& name) {
  policy_machines::MachineWithFolder laptop =
      policy_machines::LaptopWithOsOptions(kExamples / "laptop.json", options, policy_machines::OsLoaders::Shared);
  return {name, laptop.description, policy_machines::WithoutDevice(laptop.description, "usb-stick"),
          laptop.base_folder};
}

json ReadJsonFile(const std::filesystem::path& file) {
  std::ifstream in(file);
  return json::parse(in);
}

const MachineCase kMachines[] = {
    {"volumes_10", false, [] { return Volumes(10); }},
    {"laptop", false, [] { return LaptopWith(0, "laptop"); }},
    {"laptop_20_os_options", false, [] { return LaptopWith(20, "laptop-20-os-options"); }},
    {"legacy_desktop", false,
     [] {
       return RecordedMachine{"legacy-desktop", ReadJsonFile(kExamples / "legacy-desktop.json"), nullptr, kExamples};
     }},
    {"volumes_100", true, [] { return Volumes(100); }},
    {"laptop_200_os_options", true, [] { return LaptopWith(200, "laptop-200-os-options"); }},
};

constexpr Sequence kSequences[] = {Sequence::FirstBoot, Sequence::UnchangedBoot, Sequence::OneDeviceChanged,
                                   Sequence::SecondSession};

struct RecordCase {
  const MachineCase* machine;
  Sequence sequence;
  bool pe_images;
};

std::vector<RecordCase> Cases() {
  std::vector<RecordCase> cases;
  for (const MachineCase& machine : kMachines) {
    if (machine.large && !Enabled("SELVANE_POLICY_RECORD_LARGE")) continue;
    for (Sequence sequence : kSequences)
      for (bool pe_images : {false, true}) cases.push_back({&machine, sequence, pe_images});
  }
  return cases;
}

std::string CaseName(const RecordCase& c) {
  std::string name =
      std::string(c.machine->name) + "_" + policy_record::SequenceName(c.sequence) + (c.pe_images ? "_image" : "_host");
  for (char& ch : name)
    if (ch == '-') ch = '_';
  return name;
}

// What a golden keeps: every variable of the small machines, a digest of the large ones'.
json GoldenShape(const json& record, bool large) {
  json golden = {{"variables_digest", policy_record::VariablesDigest(record)},
                 {"variable_count", record.at("variables").size()},
                 {"decisions", record.at("decisions")},
                 {"images", record.at("images")},
                 {"faults", record.at("faults")}};
  if (!large) golden["variables"] = record.at("variables");
  return golden;
}

class PolicyRecord : public ::testing::TestWithParam<RecordCase> {};

TEST_P(PolicyRecord, LeavesTheRecordedVariablesAndDecisions) {
  const RecordCase& c = GetParam();
  const RecordedMachine machine = c.machine->make();
  if (c.sequence == Sequence::OneDeviceChanged && machine.changed.is_null()) GTEST_SKIP() << "no device to change";
  const std::filesystem::path images = c.pe_images ? scenario_support::EfiFolder() : std::filesystem::path();
  if (c.pe_images && !std::filesystem::exists(images / "Selvane.efi")) {
    FAIL() << images << " has no Selvane.efi; build the firmware images first";
  }
  const std::filesystem::path scratch =
      std::filesystem::path(::testing::TempDir()) / ("selvane-policy-record-" + std::to_string(getpid()));
  const json record = policy_record::RecordSequence(machine, c.sequence, images, scratch);
  const json actual = GoldenShape(record, c.machine->large);
  if (Enabled("SELVANE_POLICY_RECORD_COUNTS"))
    std::printf("counts %s %s\n", CaseName(c).c_str(), record.at("counts").dump().c_str());
  const std::filesystem::path golden_file = kSource / "tests" / "policy_record" / "goldens" /
                                            (machine.name + "." + policy_record::SequenceName(c.sequence) + ".json");
  if (Enabled("SELVANE_UPDATE_GOLDEN") && !c.pe_images) std::ofstream(golden_file) << actual.dump(1) << "\n";
  ASSERT_TRUE(std::filesystem::exists(golden_file)) << golden_file << " is missing";
  const json golden = ReadJsonFile(golden_file);
  if (golden == actual) {
    std::filesystem::remove_all(scratch);
    return;
  }
  std::filesystem::create_directories(scratch);
  const std::filesystem::path left = scratch / (CaseName(c) + ".json");
  std::ofstream(left) << actual.dump(1) << "\n";
  EXPECT_EQ(golden.at("images"), actual.at("images")) << "images started differently";
  EXPECT_EQ(golden.at("faults"), actual.at("faults")) << "image faults differ";
  EXPECT_EQ(golden.at("decisions"), actual.at("decisions")) << "decision lines differ";
  EXPECT_EQ(golden.at("variables_digest"), actual.at("variables_digest")) << "variables differ";
  if (!c.machine->large) {
    const json& want = golden.at("variables");
    const json& got = actual.at("variables");
    for (std::size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
      const json a = i < want.size() ? want[i] : json();
      const json b = i < got.size() ? got[i] : json();
      if (a != b) {
        ADD_FAILURE() << "first differing variable #" << i << ": recorded " << a.dump() << ", now " << b.dump();
        break;
      }
    }
  }
  ADD_FAILURE() << "the run's record is in " << left;
}

INSTANTIATE_TEST_SUITE_P(Machines, PolicyRecord, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return CaseName(info.param); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PolicyRecord);

}  // namespace
