// Every SettingSync scenario runs twice: against the driver linked into the test and
// against the shipped SettingSync.efi in the PE loader. Both must produce the outcome
// in the scenario's golden file.
//
// SELVANE_UPDATE_GOLDEN=1 rewrites the golden files from the host-linked run (cut to
// the members they already name); review the diff before committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "sim/pe/privileged_trap.h"
#include "sim/scenario/scenario.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// AllCases pairs each scenario file found here with both builds; the test runs it to a JSON report
// and compares that with the golden. The folder is compiled in, while EfiFolder can be overridden
// at run time.
fs::path ScenarioFolder() { return fs::path(SELVANE_SOURCE_DIR) / "tests/setting_sync/scenarios"; }

fs::path EfiFolder() {
  const char* dir = std::getenv("SELVANE_EFI_DIR");
  return dir != nullptr ? fs::path(dir) : fs::path(SELVANE_EFI_DIR);
}

enum class Build { HostLinked, PeImage };

struct Case {
  fs::path file;
  Build build;
};

// GoogleTest accepts only letters, digits and underscores in parameter names and needs them
// unique. "warm-boot.json" becomes "warm_boot_host" and "warm_boot_image"; stems that differ only
// in punctuation would collide.
std::string CaseName(const Case& c) {
  std::string name = c.file.stem().string() + (c.build == Build::HostLinked ? "_host" : "_image");
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

void PrintTo(const Case& c, std::ostream* os) { *os << CaseName(c); }

// The host case comes before the image case of the same file, so in an update run in listed order
// the image is compared with the golden just rewritten.
std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const fs::path& file : sim::ScenarioFiles(ScenarioFolder()))
    for (Build build : {Build::HostLinked, Build::PeImage}) cases.push_back({file, build});
  return cases;
}

bool UpdatingGoldens() {
  const char* update = std::getenv("SELVANE_UPDATE_GOLDEN");
  return update != nullptr && std::string(update) == "1";
}

class SettingSyncScenario : public ::testing::TestWithParam<Case> {};

TEST_P(SettingSyncScenario, MatchesItsGoldenOutcome) {
  const sim::Scenario scenario = sim::LoadScenario(GetParam().file);
  sim::ScenarioOptions options;
  if (GetParam().build == Build::PeImage) {
    options.images_dir = EfiFolder();
    ASSERT_TRUE(fs::exists(options.images_dir / "SettingSync.efi"))
        << options.images_dir << " has no SettingSync.efi; build the firmware images first";
  }
  // The trap count carries over from earlier cases, so only its growth during this run counts.
  const std::uint64_t traps_before = sim::PrivilegedTrapCounts().interrupt_flag;
  const json report = sim::RunScenario(scenario, options);
  // A scenario that leaves interrupts on gives no trap to look for, so the check is skipped.
  if (GetParam().build == Build::PeImage && report["bus"]["interrupts"]["disabled"].get<int>() > 0) {
    EXPECT_GT(sim::PrivilegedTrapCounts().interrupt_flag, traps_before)
        << "the interrupt flag changed without a trapped instruction: the image did not run";
  }

  if (UpdatingGoldens() && GetParam().build == Build::HostLinked) {
    // The old golden supplies the shape and must be read before the next line opens, and thereby
    // truncates, the file.
    const json cut = sim::CutToShape(sim::ReadGolden(scenario), report);
    // The temporary stream closes at the end of the statement, so ReadGolden below sees the whole
    // file.
    std::ofstream(scenario.golden) << cut.dump(2) << "\n";
  }
  const json golden = sim::ReadGolden(scenario);
  std::string differences;
  for (const std::string& line : sim::CompareWithGolden(golden, report)) differences += "  " + line + "\n";
  EXPECT_TRUE(differences.empty()) << scenario.description << "\n" << differences;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, SettingSyncScenario, ::testing::ValuesIn(AllCases()),
                         [](const auto& info) { return CaseName(info.param); });

}  // namespace
