// Running out of memory at any allocation of a pass: no crash, no leak, and a second
// pass with memory back gives the options (names, paths and optional data) a pass
// without faults gives.
#include <algorithm>
#include <functional>
#include <tuple>

#include <gtest/gtest.h>

#include "boot_manager/enumeration/firmware_volume/shell_file.h"
#include "boot_manager/enumeration/firmware_volume/shell_options.h"
#include "boot_manager/enumeration/naming/controller_names.h"
#include "boot_manager/enumeration/network/network_options.h"
#include "sim/boot_services/boot_services.h"
#include "tests/naming/naming_fixture.h"

namespace naming_test {
namespace {

using namespace device_paths_test;

using namespace load_options_test;

Bytes Mac(std::uint8_t last) {
  Bytes address = {0x00, 0x1B, 0x21, 0x3C, 0x4D, last};
  address.resize(32, 0);
  return Node(MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, Fields().Raw(address).U8(1));
}
Bytes Fv(std::uint8_t tag) {
  return Path({Node(MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_VOL_DP, Fields().Guid({0xA0000000u + tag, 0, 0, {}}))});
}

struct Pass {
  const char* name;
  std::function<void(NamingTest&)> devices;
  std::function<EFI_STATUS()> run;
};

class AllocationFaults : public NamingTest {
 public:
  using NamingTest::AddLoadFileHandle;
  using NamingTest::AddVolume;

 protected:
  std::vector<Option> SortedOptions() {
    std::vector<Option> options;
    for (UINT16 number : BootOrder()) options.push_back(BootOption(number).value_or(Option{u"<missing>", {}, {}}));
    std::sort(options.begin(), options.end(), [](const Option& a, const Option& b) {
      return std::tie(a.Description, a.Path, a.Data) < std::tie(b.Description, b.Path, b.Data);
    });
    return options;
  }
};

TEST_F(AllocationFaults, EveryAllocationOfAPassMayFail) {
  const Bytes setup = SetupBytes({{111, 1}, {100, 10}});
  const Pass passes[] = {
      {"network pass",
       [](NamingTest& t) {
         auto& self = static_cast<AllocationFaults&>(t);
         self.AddLoadFileHandle(Path({PciRoot(0), Pci(0x1F, 6), Mac(1),
                                      Node(MESSAGING_DEVICE_PATH, MSG_URI_DP, Fields().Ascii("http://x", false))}));
         self.AddLoadFileHandle(Path({PciRoot(0), Pci(0x1C, 0), Mac(2)}));
       },
       [] { return BuildNetworkOptions(); }},
      {"shell pass",
       [](NamingTest& t) {
         auto& self = static_cast<AllocationFaults&>(t);
         self.AddVolume(Fv(1), {{kShellFileGuid, Bytes(9000, 1)}});
         self.AddVolume(Fv(2), {{kShellFileGuid, Bytes(10, 2)}});
       },
       [] { return BuildShellOptions(); }},
  };
  for (const Pass& pass : passes) {
    SCOPED_TRACE(pass.name);
    StartNaming({}, setup);
    pass.devices(*this);
    pass.run();
    const auto expected = SortedOptions();
    ASSERT_EQ(expected.size(), 2u);
    TearDown();
    for (auto kind : {sim::Allocation::Kind::Pool, sim::Allocation::Kind::Pages}) {
      for (std::uint64_t nth = 1; nth <= 24; ++nth) {
        SCOPED_TRACE(nth);
        StartNaming({}, setup);
        pass.devices(*this);
        sim::AllocationFault fault;
        fault.kind = kind;
        fault.nth = nth;
        Platform().Boot().InjectAllocationFault(fault);
        pass.run();
        Platform().Boot().ClearAllocationFaults();
        pass.run();
        EXPECT_EQ(SortedOptions(), expected);
        TearDown();
      }
    }
  }
}

}  // namespace
}  // namespace naming_test
