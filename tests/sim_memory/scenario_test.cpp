// Every scenario here runs twice: with the memory probes linked into the test and with
// the probe images (MemoryProbe*.efi) in the PE loader. Both must give the outcome in
// the scenario's golden file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "sim/scenario/scenario.h"

namespace {

namespace fs = std::filesystem;

// The environment variable is read at each call and wins over the directory compiled in as
// SELVANE_EFI_DIR. A variable that is set but empty still wins, which yields an empty path.
fs::path EfiFolder() {
  const char* dir = std::getenv("SELVANE_EFI_DIR");
  return dir != nullptr ? fs::path(dir) : fs::path(SELVANE_EFI_DIR);
}

struct Case {
  fs::path file;
  bool pe_images;
};

// gtest accepts only letters, digits and underscores in a parameter name, so low-mem.json without
// PE images becomes low_mem_host. Names must also be unique: stems that differ only in punctuation
// would collide.
std::string CaseName(const Case& c) {
  std::string name = c.file.stem().string() + (c.pe_images ? "_image" : "_host");
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

void PrintTo(const Case& c, std::ostream* os) { *os << CaseName(c); }

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const fs::path& file : sim::ScenarioFiles(fs::path(SELVANE_SOURCE_DIR) / "tests/sim_memory/scenarios"))
    for (bool pe_images : {false, true}) cases.push_back({file, pe_images});
  return cases;
}

class MemoryScenario : public ::testing::TestWithParam<Case> {};

TEST_P(MemoryScenario, MatchesItsGoldenOutcome) {
  const sim::Scenario scenario = sim::LoadScenario(GetParam().file);
  sim::ScenarioOptions options;
  // The host run leaves images_dir at its default. The image run looks for one probe before
  // RunScenario, so an unbuilt folder ends the test here with its path in the message.
  if (GetParam().pe_images) {
    options.images_dir = EfiFolder();
    ASSERT_TRUE(fs::exists(options.images_dir / "MemoryProbeApp.efi"))
        << options.images_dir << " has no MemoryProbeApp.efi; build the firmware images first";
  }
  const nlohmann::json report = sim::RunScenario(scenario, options);
  std::string differences;
  for (const std::string& line : sim::CompareWithGolden(sim::ReadGolden(scenario), report))
    differences += "  " + line + "\n";
  EXPECT_TRUE(differences.empty()) << scenario.description << "\n" << differences;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, MemoryScenario, ::testing::ValuesIn(AllCases()),
                         [](const auto& info) { return CaseName(info.param); });

}  // namespace
