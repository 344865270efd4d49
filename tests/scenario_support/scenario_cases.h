// A suite of scenarios as GoogleTest cases: every scenario of a folder runs twice, on the
// deliverables linked into the test and on the shipped images in the PE loader, and
// each run must give the outcome of the scenario's golden file.
//
// SELVANE_UPDATE_GOLDEN=1 rewrites the golden files from the host-linked runs (cut to the
// members they already name); review the diff before committing it.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/scenario/scenario.h"

namespace scenario_support {

struct ScenarioCase {
  std::filesystem::path file;
  bool pe_images;
};

inline std::string CaseName(const ScenarioCase& c) {
  std::string name = c.file.stem().string() + (c.pe_images ? "_image" : "_host");
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

inline void PrintTo(const ScenarioCase& c, std::ostream* os) { *os << CaseName(c); }

// The scenarios of a folder below the source tree, each on both builds.
inline std::vector<ScenarioCase> CasesIn(const std::string& relative_folder) {
  std::vector<ScenarioCase> cases;
  for (const auto& file : sim::ScenarioFiles(std::filesystem::path(SELVANE_SOURCE_DIR) / relative_folder))
    for (bool pe_images : {false, true}) cases.push_back({file, pe_images});
  return cases;
}

inline std::filesystem::path EfiFolder() {
  const char* dir = std::getenv("SELVANE_EFI_DIR");
  return dir != nullptr ? std::filesystem::path(dir) : std::filesystem::path(SELVANE_EFI_DIR);
}

// Runs the case and checks it against its golden file; the image named must exist
// when the case runs the PE images. Returns the run's report for further checks.
inline nlohmann::json ExpectGoldenOutcome(const ScenarioCase& c, const std::string& required_image) {
  const sim::Scenario scenario = sim::LoadScenario(c.file);
  sim::ScenarioOptions options;
  if (c.pe_images) {
    options.images_dir = EfiFolder();
    if (!std::filesystem::exists(options.images_dir / required_image)) {
      ADD_FAILURE() << options.images_dir << " has no " << required_image << "; build the firmware images first";
      return {};
    }
  }
  const nlohmann::json report = sim::RunScenario(scenario, options);
  const char* update = std::getenv("SELVANE_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1" && !c.pe_images) {
    const nlohmann::json cut = sim::CutToShape(sim::ReadGolden(scenario), report);
    std::ofstream(scenario.golden) << cut.dump(2) << "\n";
  }
  std::string differences;
  for (const std::string& line : sim::CompareWithGolden(sim::ReadGolden(scenario), report))
    differences += "  " + line + "\n";
  EXPECT_TRUE(differences.empty()) << scenario.description << "\n" << differences;
  return report;
}

}  // namespace scenario_support
