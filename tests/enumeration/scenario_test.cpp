// Every enumeration scenario runs twice: against the driver linked into the test and
// against the shipped Selvane.efi in the PE loader, each booted through the platform's
// boot manager phase (the boot maintenance option's LoadFile starts the enumeration).
// Both must give the boot menu of the scenario's golden file. The first scenario's
// state folder is also read back with efibootmgr -v, as an operating system would.
//
// SELVANE_UPDATE_GOLDEN=1 rewrites the golden files from the host-linked run (cut to
// the members they already name); review the diff before committing it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "sim/scenario/scenario.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

fs::path ScenarioFolder() { return fs::path(SELVANE_SOURCE_DIR) / "tests/enumeration/scenarios"; }

fs::path EfiFolder() {
  const char* dir = std::getenv("SELVANE_EFI_DIR");
  return dir != nullptr ? fs::path(dir) : fs::path(SELVANE_EFI_DIR);
}

enum class Build { HostLinked, PeImage };

struct Case {
  fs::path file;
  Build build;
};

std::string CaseName(const Case& c) {
  std::string name = c.file.stem().string() + (c.build == Build::HostLinked ? "_host" : "_image");
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

void PrintTo(const Case& c, std::ostream* os) { *os << CaseName(c); }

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

std::string Efibootmgr(const fs::path& state) {
  std::string command = "EFIVARFS_PATH='" + state.string() + "/' efibootmgr -v 2>&1";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  char chunk[4096];
  std::size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
  pclose(pipe);
  return out;
}

class EnumerationScenario : public ::testing::TestWithParam<Case> {};

TEST_P(EnumerationScenario, MatchesItsGoldenBootMenu) {
  const sim::Scenario scenario = sim::LoadScenario(GetParam().file);
  sim::ScenarioOptions options;
  if (GetParam().build == Build::PeImage) {
    options.images_dir = EfiFolder();
    ASSERT_TRUE(fs::exists(options.images_dir / "Selvane.efi"))
        << options.images_dir << " has no Selvane.efi; build the firmware images first";
  }
  const json report = sim::RunScenario(scenario, options);
  if (UpdatingGoldens() && GetParam().build == Build::HostLinked) {
    const json cut = sim::CutToShape(sim::ReadGolden(scenario), report);
    std::ofstream(scenario.golden) << cut.dump(2) << "\n";
  }
  std::string differences;
  for (const std::string& line : sim::CompareWithGolden(sim::ReadGolden(scenario), report))
    differences += "  " + line + "\n";
  EXPECT_TRUE(differences.empty()) << scenario.description << "\n" << differences;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, EnumerationScenario, ::testing::ValuesIn(AllCases()),
                         [](const auto& info) { return CaseName(info.param); });

// The menu of the first boot as efibootmgr -v lists it from the state folder, on both
// builds.
TEST(EnumerationStateFolder, EfibootmgrListsTheMenu) {
  if (std::system("command -v efibootmgr >/dev/null 2>&1") != 0) GTEST_SKIP() << "efibootmgr is not installed";
  for (Build build : {Build::HostLinked, Build::PeImage}) {
    fs::path state = fs::path(::testing::TempDir()) / ("enumeration_state_" + std::to_string(::getpid()));
    fs::remove_all(state);
    fs::create_directories(state);
    const sim::Scenario scenario = sim::LoadScenario(ScenarioFolder() / "first_boot.json");
    sim::ScenarioOptions options;
    options.state_dir = state;
    if (build == Build::PeImage) options.images_dir = EfiFolder();
    sim::RunScenario(scenario, options);
    const std::string listing = Efibootmgr(state);
    EXPECT_NE(listing.find("OS Loader\tHD(1,GPT,6b2d4a1e-93c5-4f0e-8a7d-2c1e5b9f0a31,0x800,0x1000)/File(\\EFI\\os\\boot.efi)"),
              std::string::npos)
        << listing;
    EXPECT_NE(listing.find("EFI USB Device\t"), std::string::npos) << listing;
    EXPECT_NE(listing.find("EFI USB Device 1\t"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("Old loader"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("PXE"), std::string::npos) << listing;

    fs::remove_all(state);
  }
}

}  // namespace
