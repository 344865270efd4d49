// OpenProtocol attribute rules, the open list, and the buffers the protocol services
// hand back.
#include <string>

#include "tests/sim_boot_services/fixture.h"

namespace sim::testing {
namespace {

// Checks what OpenProtocol, CloseProtocol, OpenProtocolInformation and ProtocolsPerHandle report
// for one handle that carries a known interface. The parameterized test performs a list of opens
// that have to succeed, then one more whose status and returned pointer are compared with the
// case. The fixture derives the controller handle from the attributes, so a case names just an
// agent and its attribute bits. The open list tests reuse the fixture's handles but call the boot
// services directly.
constexpr UINT32 kByDriver = EFI_OPEN_PROTOCOL_BY_DRIVER;
constexpr UINT32 kExclusive = EFI_OPEN_PROTOCOL_EXCLUSIVE;
constexpr UINT32 kGet = EFI_OPEN_PROTOCOL_GET_PROTOCOL;
constexpr UINT32 kChild = EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER;

enum class Agent { First, Second, None };

struct OpenStep {
  Agent agent;
  UINT32 attributes;
};

struct OpenCase {
  std::string name;
  std::vector<OpenStep> earlier;  // opens that succeed first
  OpenStep open;
  EFI_STATUS expected;
  // True means the out pointer has to end up at the installed interface, false that it has to be
  // null. This is separate from the status, since EFI_ALREADY_STARTED is an error that still hands
  // the interface back.
  bool interface_returned;
};

class OpenProtocolTest : public BootServicesTest, public ::testing::WithParamInterface<OpenCase> {
 protected:
  EFI_HANDLE AgentHandle(Agent agent) {
    switch (agent) {
      case Agent::First: return first_;
      case Agent::Second: return second_;
      case Agent::None: return nullptr;
    }
    return nullptr;
  }

  EFI_STATUS Open(const OpenStep& step, void** interface) {
    EFI_HANDLE agent = AgentHandle(step.agent);
    // The attributes are compared whole, not bit by bit: BY_DRIVER combined with EXCLUSIVE keeps
    // handle_ as controller, while EXCLUSIVE alone gets null on the next line. The invalid values
    // 0 and 0x40 also keep a real controller and agent, so their refusal comes from the
    // attributes.
    EFI_HANDLE controller = step.attributes == kChild ? child_ : handle_;
    if (step.attributes == kGet || step.attributes == kExclusive) controller = nullptr;
    return bs_->OpenProtocol(handle_, &protocol_, interface, agent, controller, step.attributes);
  }

  // Members initialize in declaration order, so the GUID and the ints have to stay above the
  // handles that are installed with them. The three agent handles can share one int because each
  // carries it under its own GUID.
  EFI_GUID protocol_ = TestGuid(80);
  int interface_ = 0, agent_interface_ = 0;
  EFI_HANDLE handle_ = services_.InstallOnNewHandle(protocol_, &interface_);
  EFI_HANDLE first_ = services_.InstallOnNewHandle(TestGuid(81), &agent_interface_);
  EFI_HANDLE second_ = services_.InstallOnNewHandle(TestGuid(82), &agent_interface_);
  EFI_HANDLE child_ = services_.InstallOnNewHandle(TestGuid(83), &agent_interface_);
};

TEST_P(OpenProtocolTest, FollowsTheAttributeRules) {
  const OpenCase& c = GetParam();
  void* interface = nullptr;
  for (const OpenStep& step : c.earlier) ASSERT_EQ(Open(step, &interface), EFI_SUCCESS);
  // The pointer is set to its own address, which is neither null nor &interface_, so an open that
  // leaves it unwritten fails the check below either way.
  interface = &interface;
  EXPECT_EQ(Open(c.open, &interface), c.expected);
  EXPECT_EQ(interface, c.interface_returned ? &interface_ : nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenProtocolTest,
    ::testing::Values(
        OpenCase{"GetProtocol", {}, {Agent::None, kGet}, EFI_SUCCESS, true},
        OpenCase{"ByDriver", {{Agent::First, kGet}}, {Agent::Second, kByDriver}, EFI_SUCCESS, true},
        OpenCase{"ByDriverAgain", {{Agent::First, kByDriver}}, {Agent::First, kByDriver}, EFI_ALREADY_STARTED, true},
        OpenCase{
            "ByDriverOfAnother", {{Agent::First, kByDriver}}, {Agent::Second, kByDriver}, EFI_ACCESS_DENIED, false},
        OpenCase{"ByDriverAfterExclusive",
                 {{Agent::First, kByDriver | kExclusive}},
                 {Agent::Second, kByDriver},
                 EFI_ACCESS_DENIED,
                 false},
        OpenCase{"ByDriverExclusiveAgain",
                 {{Agent::First, kByDriver | kExclusive}},
                 {Agent::First, kByDriver | kExclusive},
                 EFI_ALREADY_STARTED,
                 true},
        OpenCase{"ExclusiveAfterExclusive",
                 {{Agent::First, kExclusive}},
                 {Agent::Second, kExclusive},
                 EFI_ACCESS_DENIED,
                 false},
        OpenCase{"ByDriverWithoutAgent", {}, {Agent::None, kByDriver}, EFI_INVALID_PARAMETER, false},
        OpenCase{"ExclusiveWithoutAgent", {}, {Agent::None, kExclusive}, EFI_INVALID_PARAMETER, false},
        OpenCase{"ChildController", {}, {Agent::First, kChild}, EFI_SUCCESS, true},
        OpenCase{"NoAttributes", {}, {Agent::First, 0}, EFI_INVALID_PARAMETER, false},
        OpenCase{"UnknownAttribute", {}, {Agent::First, 0x40}, EFI_INVALID_PARAMETER, false}),
    [](const auto& info) { return info.param.name; });

// GoogleTest does not allow TEST_F and TEST_P in one suite, hence the subclass. No parameter
// exists in these tests, so they must not call GetParam.
class OpenListTest : public OpenProtocolTest {};

TEST_F(OpenListTest, OpensAreCountedPerAgentAndControllerUntilClosed) {
  void* interface = nullptr;
  ASSERT_EQ(bs_->OpenProtocol(handle_, &protocol_, &interface, first_, nullptr, kGet), EFI_SUCCESS);
  ASSERT_EQ(bs_->OpenProtocol(handle_, &protocol_, &interface, first_, nullptr, kGet), EFI_SUCCESS);
  ASSERT_EQ(bs_->OpenProtocol(handle_, &protocol_, nullptr, second_, nullptr, EFI_OPEN_PROTOCOL_TEST_PROTOCOL),
            EFI_SUCCESS);

  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY* entries = nullptr;
  UINTN count = 0;
  ASSERT_EQ(bs_->OpenProtocolInformation(handle_, &protocol_, &entries, &count), EFI_SUCCESS);
  // The two identical opens by first_ share one entry with an open count of 2.
  ASSERT_EQ(count, 1u) << "a test open leaves no entry";
  EXPECT_EQ(entries[0].AgentHandle, first_);
  EXPECT_EQ(entries[0].Attributes, kGet);
  EXPECT_EQ(entries[0].OpenCount, 2u);
  EXPECT_EQ(bs_->FreePool(entries), EFI_SUCCESS);

  EXPECT_EQ(bs_->CloseProtocol(handle_, &protocol_, second_, nullptr), EFI_NOT_FOUND);
  // One close removes the entry although it counted two opens, so the repeat on the next line
  // finds nothing.
  EXPECT_EQ(bs_->CloseProtocol(handle_, &protocol_, first_, nullptr), EFI_SUCCESS);
  EXPECT_EQ(bs_->CloseProtocol(handle_, &protocol_, first_, nullptr), EFI_NOT_FOUND);
  EFI_GUID absent = TestGuid(84);
  EXPECT_EQ(bs_->CloseProtocol(handle_, &absent, first_, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(bs_->OpenProtocolInformation(handle_, &absent, &entries, &count), EFI_NOT_FOUND);
  // A protocol the handle lacks is EFI_UNSUPPORTED here, whereas closing it or asking for its open
  // list gives EFI_NOT_FOUND.
  EXPECT_EQ(bs_->OpenProtocol(handle_, &absent, &interface, first_, nullptr, kGet), EFI_UNSUPPORTED);
}

TEST_F(OpenListTest, PlainOpensDoNotHoldAnInterfaceBack) {
  void* interface = nullptr;
  ASSERT_EQ(bs_->OpenProtocol(handle_, &protocol_, &interface, first_, nullptr, kGet), EFI_SUCCESS);
  ASSERT_EQ(bs_->HandleProtocol(handle_, &protocol_, &interface), EFI_SUCCESS);
  // Neither open was closed, and the uninstall still has to succeed.
  EXPECT_EQ(bs_->UninstallProtocolInterface(handle_, &protocol_, &interface_), EFI_SUCCESS);
}

TEST_F(OpenListTest, ProtocolsPerHandleListsTheGuidsInInstallOrder) {
  EFI_GUID second = TestGuid(85);
  int other = 0;
  // Installing takes the handle by pointer, so a copy is passed and handle_ stays fixed.
  EFI_HANDLE handle = handle_;
  ASSERT_EQ(services_.InstallProtocol(&handle, second, &other), EFI_SUCCESS);
  EFI_GUID** guids = nullptr;
  UINTN count = 0;
  ASSERT_EQ(bs_->ProtocolsPerHandle(handle_, &guids, &count), EFI_SUCCESS);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(*guids[0], protocol_);
  EXPECT_EQ(*guids[1], second);
  EXPECT_EQ(bs_->FreePool(guids), EFI_SUCCESS);
  // The address of a local variable stands for a handle the database does not know.
  EXPECT_EQ(bs_->ProtocolsPerHandle(&count, &guids, &count), EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace sim::testing
