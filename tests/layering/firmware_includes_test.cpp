// The firmware folders build freestanding: their sources include one another and the few
// standard headers that need no hosted library, never the simulator, the tests, the
// tools or a hosted header. Read from the source tree, so a stray include fails here on
// the host build before a firmware build trips over it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>

#include "tests/layering/include_scan.h"

namespace layering_test {
namespace {

namespace fs = std::filesystem;

// The standard headers a freestanding C++20 build provides without a hosted library.
constexpr std::array<const char*, 8> kFreestandingHeaders = {"cstdint", "cstddef", "type_traits", "array",
                                                             "span",    "bit",     "limits",      "utility"};

// The host build's side of the hardware layer: the bus the simulator implements.
const fs::path kHostOnly = fs::path("hw") / "host";

// Why an include does not belong in a firmware source; empty when it does.
std::string Fault(const Include& include) {
  if (include.angled) {
    const bool allowed = std::any_of(kFreestandingHeaders.begin(), kFreestandingHeaders.end(),
                                     [&](const char* header) { return include.name == header; });
    return allowed ? "" : "hosted header <" + include.name + ">";
  }
  return NamesHeaderIn(include, kFirmwareFolders) ? "" : "\"" + include.name + "\" lies outside the firmware folders";
}

TEST(FirmwareIncludesTest, TellsFirmwareIncludesFromHostedOnes) {
  struct Case {
    Include include;
    bool allowed;
  };
  const Case cases[] = {
      {{true, "cstdint"}, true},
      {{true, "span"}, true},
      {{true, "vector"}, false},
      {{true, "cstdio"}, false},
      {{true, "gtest/gtest.h"}, false},
      {{false, "uefi/uefi_types.h"}, true},
      {{false, "boot_manager/entry/driver_entry.h"}, true},
      {{false, "platform_records/flash_map.h"}, true},
      {{false, "sim/platform/platform.h"}, false},
      {{false, "tests/scenario_support/command_run.h"}, false},
      {{false, "tools/fwsim/commands.h"}, false},
      {{false, "uefi_types.h"}, false},
      {{false, "uefiextra/x.h"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.include.name);
    EXPECT_EQ(Fault(c.include).empty(), c.allowed);
  }
}

TEST(FirmwareIncludesTest, FirmwareFoldersIncludeOnlyFirmwareAndFreestandingHeaders) {
  const fs::path root = SELVANE_SOURCE_DIR;
  std::size_t sources = 0;
  for (const char* folder : kFirmwareFolders) {
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      if (!entry.is_regular_file() || !IsSource(entry.path())) continue;
      const fs::path relative = fs::relative(entry.path(), root);
      if (IsWithin(relative, kHostOnly)) continue;
      ++sources;
      for (const Include& include : IncludesOf(entry.path())) {
        const std::string fault = Fault(include);
        EXPECT_EQ(fault, "") << relative.string();
      }
    }
  }
  EXPECT_GT(sources, 0u) << "no firmware sources under " << root.string();
}

}  // namespace
}  // namespace layering_test
