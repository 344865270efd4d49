// The simulator plays the firmware around our deliverables; it reaches the firmware only
// through the layers both sides share: the UEFI types, the records the platform's drivers
// share, and the host side of the hardware bus. Only sim/host_images, which links the
// deliverables into the host program, includes their folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>

#include "tests/layering/include_scan.h"

namespace layering_test {
namespace {

namespace fs = std::filesystem;

// The parts of the firmware folders the simulator shares.
constexpr std::array<const char*, 3> kSharedLayers = {"uefi", "platform_records", "hw/host"};

const fs::path kHostImages = fs::path("sim") / "host_images";

// True when a simulator source outside sim/host_images may include this header.
bool SimulatorMayInclude(const Include& include) {
  return !NamesHeaderIn(include, kFirmwareFolders) || NamesHeaderIn(include, kSharedLayers);
}

TEST(SimulatorIncludesTest, TellsSharedLayersFromTheDeliverables) {
  struct Case {
    Include include;
    bool allowed;
  };
  const Case cases[] = {
      {{false, "uefi/tables.h"}, true},
      {{false, "platform_records/signal_points.h"}, true},
      {{false, "hw/host/bus.h"}, true},
      {{false, "sim/platform/platform.h"}, true},
      {{true, "vector"}, true},
      {{false, "hw/hw.h"}, false},
      {{false, "boot_manager/core/signal_points.h"}, false},
      {{false, "support/services.h"}, false},
      {{false, "update_progress/app_entry.h"}, false},
      {{false, "setting_sync/setting_sync_entry.h"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.include.name);
    EXPECT_EQ(SimulatorMayInclude(c.include), c.allowed);
  }
}

TEST(SimulatorIncludesTest, SimulatorReachesTheFirmwareOnlyThroughSharedLayers) {
  const fs::path root = SELVANE_SOURCE_DIR;
  std::size_t sources = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root / "sim")) {
    if (!entry.is_regular_file() || !IsSource(entry.path())) continue;
    const fs::path relative = fs::relative(entry.path(), root);
    if (IsWithin(relative, kHostImages)) continue;
    ++sources;
    for (const Include& include : IncludesOf(entry.path()))
      EXPECT_TRUE(SimulatorMayInclude(include)) << relative.string() << " includes \"" << include.name << "\"";
  }
  EXPECT_GT(sources, 0u) << "no simulator sources under " << root.string();
}

}  // namespace
}  // namespace layering_test
