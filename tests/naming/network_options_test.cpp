// The network pass (adapter indexes, PXE and HTTP names, VLAN, the protocol policy,
// vendor naming) and the policy the validation applies to existing network options.
#include <algorithm>

#include <gtest/gtest.h>

#include "boot_manager/enumeration/network/network_options.h"
#include "boot_manager/enumeration/network/network_policy.h"
#include "tests/naming/naming_fixture.h"

namespace naming_test {
namespace {

using namespace device_paths_test;

using namespace load_options_test;

Bytes Mac(std::uint8_t last, std::uint8_t length_cut = 0) {
  Bytes address = {0x00, 0x1B, 0x21, 0x3C, 0x4D, last};
  address.resize(32, 0);
  address.resize(32 - length_cut);
  return Node(MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, Fields().Raw(address).U8(length_cut == 0 ? 1 : 0));
}
Bytes Ipv4() { return Node(MESSAGING_DEVICE_PATH, MSG_IPv4_DP, Bytes(23, 0)); }
Bytes Ipv6() { return Node(MESSAGING_DEVICE_PATH, MSG_IPv6_DP, Bytes(56, 0)); }
Bytes Vlan(std::uint16_t id) { return Node(MESSAGING_DEVICE_PATH, MSG_VLAN_DP, Fields().U16(id)); }
Bytes Uri(const std::string& text) { return Node(MESSAGING_DEVICE_PATH, MSG_URI_DP, Fields().Ascii(text, false)); }
Bytes Nic(std::uint8_t device) { return Join({PciRoot(0), Pci(device, 0)}); }

constexpr std::size_t kUsbRestriction = 92, kPolicy = 100, kNetworkBoot = 111;

Bytes NetworkSetup(std::uint8_t policy, std::uint8_t usb = 0) {
  return SetupBytes({{kNetworkBoot, 1}, {kPolicy, policy}, {kUsbRestriction, usb}});
}

class NetworkOptions : public NamingTest {
 protected:
  std::vector<std::u16string> Sorted() {
    auto names = Descriptions();
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(NetworkOptions, ProtocolPolicyTable) {
  // Accepted kinds per policy value, as PXE4 PXE6 HTTP4 HTTP6.
  const char* accepted[] = {"1000", "0100", "1100", "0000", "0000", "0010", "0001",
                            "0011", "1010", "0101", "1111", "0000", "0000"};
  for (UINT8 policy = 0; policy < 13; ++policy) {
    std::string got;
    for (bool http : {false, true})
      for (UINT8 version : {4, 6})
        got += NetworkProtocolAccepts(policy == 12 ? 255 : policy, http, version) ? '1' : '0';
    EXPECT_EQ(got, accepted[policy]) << int(policy);
  }
}

TEST_F(NetworkOptions, AdaptersAreIndexedByMacAndNamedByVersion) {
  StartNaming({}, NetworkSetup(10));
  AddLoadFileHandle(Path({Nic(0x1F), Mac(0x01), Ipv4()}));
  AddLoadFileHandle(Path({Nic(0x1F), Mac(0x01), Ipv6()}));
  AddLoadFileHandle(Path({Nic(0x1C), Mac(0x02), Ipv4()}));
  AddLoadFileHandle(Path({Nic(0x1C), Mac(0x02), Ipv4(), Uri("http://boot.example/x64.efi")}));
  AddLoadFileHandle(Path({Nic(0x1C), Mac(0x02), Ipv6(), Uri("")}));
  AddLoadFileHandle(Path({Nic(0x1F), Mac(0x01), Vlan(5), Ipv4()}));
  ASSERT_EQ(BuildNetworkOptions(), EFI_SUCCESS);
  EXPECT_EQ(Sorted(), (std::vector<std::u16string>{
                          u"EFI HTTP[IPv6](00-1B-21-3C-4D-02) ",
                          u"EFI PXE 0 for IPv4 (00-1B-21-3C-4D-01) ",
                          u"EFI PXE 0 for IPv4 (00-1B-21-3C-4D-01) VLAN(5)",
                          u"EFI PXE 0 for IPv6 (00-1B-21-3C-4D-01) ",
                          u"EFI PXE 1 for IPv4 (00-1B-21-3C-4D-02) ",
                          u"[IPv4](00-1B-21-3C-4D-02) http://boot.example/x64.efi",
                      }));
  auto option = BootOption(BootOrder().back());
  ASSERT_TRUE(option);
  EXPECT_EQ(option->Data, kRc);
  EXPECT_EQ(option->Path, Path({Nic(0x1F), Mac(0x01), Ipv4()}));
}

TEST_F(NetworkOptions, WhichPathsGetAnOption) {
  struct Case {
    const char* name;
    Bytes setup;
    Bytes path;
    std::vector<std::u16string> names;
  };
  const std::u16string pxe4 = u"EFI PXE 0 for IPv4 (00-1B-21-3C-4D-01) ";
  const Case cases[] = {
      {"a MAC-only path counts as IPv4", NetworkSetup(0), Path({Nic(0x1F), Mac(1)}), {pxe4}},
      {"and is refused by an IPv6 policy", NetworkSetup(1), Path({Nic(0x1F), Mac(1)}), {}},
      {"policy 3 creates nothing", NetworkSetup(3), Path({Nic(0x1F), Mac(1), Ipv4()}), {}},
      {"policy above 10 creates nothing", NetworkSetup(11), Path({Nic(0x1F), Mac(1), Ipv4()}), {}},
      {"network boot off", SetupBytes({{kPolicy, 10}}), Path({Nic(0x1F), Mac(1), Ipv4()}), {}},
      {"both IP versions on one path", NetworkSetup(10), Path({Nic(0x1F), Mac(1), Ipv4(), Ipv6()}), {}},
      {"no MAC node", NetworkSetup(10), Path({Nic(0x1F), Ipv4()}), {}},
      {"a MAC node too short for its address", NetworkSetup(10), Path({Nic(0x1F), Mac(1, 20), Ipv4()}), {}},
      {"a VLAN node too short for its id",
       NetworkSetup(10),
       Path({Nic(0x1F), Mac(1), Node(MESSAGING_DEVICE_PATH, MSG_VLAN_DP, {5}), Ipv4()}),
       {}},
      {"a URI whose text starts with a NUL counts as empty",
       NetworkSetup(10),
       Path({Nic(0x1F), Mac(1), Ipv4(),
             Node(MESSAGING_DEVICE_PATH, MSG_URI_DP, Fields().U8(0).Ascii("http://x", false))}),
       {u"EFI HTTP[IPv4](00-1B-21-3C-4D-01) "}},
      {"USB adapters with USB boot restricted", NetworkSetup(10, 1), Path({Nic(0x14), Usb(3, 0), Mac(1), Ipv4()}), {}},
      {"USB adapters with another restriction value",
       NetworkSetup(10, 2),
       Path({Nic(0x14), Usb(3, 0), Mac(1), Ipv4()}),
       {pxe4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartNaming({}, c.setup);
    AddLoadFileHandle(c.path);
    EXPECT_EQ(BuildNetworkOptions(), EFI_SUCCESS);
    EXPECT_EQ(Descriptions(), c.names);
    TearDown();
  }
}

TEST_F(NetworkOptions, SeventeenthAdapterSharesTheLastIndex) {
  StartNaming({}, NetworkSetup(0));
  for (std::uint8_t i = 1; i <= 17; ++i) AddLoadFileHandle(Path({Nic(0x1F), Mac(i), Ipv4()}));
  ASSERT_EQ(BuildNetworkOptions(), EFI_SUCCESS);
  auto names = Descriptions();
  ASSERT_EQ(names.size(), 17u);
  EXPECT_EQ(names.front(), u"EFI PXE 16 for IPv4 (00-1B-21-3C-4D-11) ");
  EXPECT_EQ(names.back(), u"EFI PXE 0 for IPv4 (00-1B-21-3C-4D-01) ");
}

TEST_F(NetworkOptions, LongUriAndVlanStayWithinTheName) {
  StartNaming({}, NetworkSetup(10));
  AddLoadFileHandle(Path({Nic(0x1F), Mac(1), Ipv4(), Vlan(4094), Uri("http://" + std::string(300, 'a'))}));
  ASSERT_EQ(BuildNetworkOptions(), EFI_SUCCESS);
  auto names = Descriptions();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].size(), kNetworkNameCharacters - 1);
  EXPECT_EQ(names[0].substr(0, 34), u"[IPv4](00-1B-21-3C-4D-01) http://a");
}

TEST_F(NetworkOptions, VendorNamingNamesTheAdapterByVersion) {
  StartNaming({{{"kind", "platform-feature-data"}, {"bytes", {{"24", "0x02"}}}}}, NetworkSetup(10));
  AddLoadFileHandle(Path({Nic(0x1F), Mac(1), Ipv6()}));
  ASSERT_EQ(BuildNetworkOptions(), EFI_SUCCESS);
  EXPECT_EQ(Descriptions(), (std::vector<std::u16string>{u"Network Adapter (IPv6 UEFI)"}));
}

TEST_F(NetworkOptions, ErrorsOfTheSetupReadAndTheHandleSearchAreReturned) {
  StartNaming();
  EXPECT_EQ(BuildNetworkOptions(), EFI_NOT_FOUND);  // no Setup variable
  TearDown();
  StartNaming({}, NetworkSetup(10));
  EXPECT_EQ(BuildNetworkOptions(), EFI_NOT_FOUND);  // no load-file handle
}

TEST_F(NetworkOptions, ExistingOptionsAreJudgedByThePolicy) {
  struct Case {
    const char* name;
    UINT8 policy;
    Bytes handle;  // the load-file handle's path
    Bytes option;  // the option's path
    bool allowed;
  };
  const Bytes pxe4 = Path({Nic(0x1F), Mac(1), Ipv4()});
  const Bytes pxe6 = Path({Nic(0x1F), Mac(1), Ipv6()});
  const Bytes http4 = Path({Nic(0x1F), Mac(1), Ipv4(), Uri("http://x/")});
  const Bytes macOnly = Path({Nic(0x1F), Mac(1)});
  const Case cases[] = {
      {"PXE IPv4 under policy 0", 0, pxe4, pxe4, true},
      {"PXE IPv6 under policy 0", 0, pxe6, pxe6, false},
      {"PXE IPv6 under policy 9", 9, pxe6, pxe6, true},
      {"HTTP IPv4 under policy 2", 2, http4, http4, false},
      {"HTTP IPv4 under policy 7", 7, http4, http4, true},
      {"HTTP IPv4 under policy 8", 8, http4, http4, true},
      {"a MAC-only path under policy 1", 1, macOnly, macOnly, true},
      {"a MAC-only path under policy 3", 3, macOnly, macOnly, true},
      {"policy 10 admits all", 10, pxe6, pxe6, true},
      {"the path must end at the handle", 10, macOnly, pxe4, false},
      {"a path no load-file handle serves", 10, pxe4, Path({Nic(0x02), Mac(1), Ipv4()}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartNaming();
    AddLoadFileHandle(c.handle);
    Bytes setup = SetupBytes({{kPolicy, c.policy}});
    Bytes option = c.option;
    EXPECT_EQ(NetworkOptionAllowed(setup.data(), AsPath(option)), c.allowed ? TRUE : FALSE);
    TearDown();
  }
}

}  // namespace
}  // namespace naming_test
