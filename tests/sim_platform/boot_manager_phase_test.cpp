// The platform boot manager's phase: SetupFormsSignal through the shared signal point
// registry, the boot maintenance load-file option booted as a boot manager boots it, the
// boot menu before and after; and the scripted signal point handlers of a machine.
#include <cstring>

#include <gtest/gtest.h>

#include "boot_manager/entry/load_file_handle.h"
#include "sim/boot_phase/boot_manager_phase.h"
#include "sim/boot_phase/boot_options_view.h"
#include "sim/boot_services/boot_services.h"
#include "sim/platform/host_images.h"
#include "sim/runtime/variable_store.h"
#include "sim/signal_points/registry.h"
#include "tests/sim_platform/platform_fixture.h"
#include "uefi/protocols/boot_manager_services.h"

namespace sim::testing {
namespace {

using json = nlohmann::json;

// The UEFI global variable namespace, where BootOrder and the Boot#### options live.
constexpr EFI_GUID kGlobal = {0x8be4df61, 0x93ca, 0x11d2, {0xaa, 0x0d, 0x00, 0xe0, 0x98, 0x03, 0x2b, 0x8c}};

// A stand-in for the boot option driver: a load-file handle on the maintenance path whose
// LoadFile records its call, registers a new option (as an enumeration would) and
// answers g_answer.
struct LoadFileCall {
  bool boot_policy;
  // True when the path handed to LoadFile starts with an end node (type 0x7F), meaning the
  // handle's own path matched the whole option path and nothing is left over.
  bool remaining_is_end;
  bool had_buffer;
};
std::vector<LoadFileCall> g_calls;
EFI_STATUS g_answer = EFI_NOT_FOUND;
// Global because installing a protocol stores the pointer, not the bytes: the path has to outlive
// StandInEntry.
PathBytes g_path;

// Follows the two-call protocol of LoadFile: a call without a buffer asks for the size, a call
// with one asks for the data. Both are recorded and both write Boot0004, with the same bytes, so a
// repeat leaves a single option.
EFI_STATUS EFIAPI StandInLoadFile(EFI_LOAD_FILE_PROTOCOL*, EFI_DEVICE_PATH_PROTOCOL* FilePath, BOOLEAN BootPolicy,
                                  UINTN* BufferSize, void* Buffer) {
  g_calls.push_back({BootPolicy != 0, FilePath != nullptr && FilePath->Type == 0x7F, Buffer != nullptr});
  // A complete 14-byte load option: attributes 1 (active), a path list length of 4, the
  // description "N" with its NUL in UTF-16, then a bare end node of 4 bytes. The length field has
  // to agree with that end node.
  const std::uint8_t option[] = {1, 0, 0, 0, 4, 0, 'N', 0, 0, 0, 0x7F, 0xFF, 4, 0};
  // Attributes 7 are non-volatile, boot-service and runtime access together. BootOrder is left
  // alone, so the new option exists without being listed there.
  Platform::Active()->SystemTable()->RuntimeServices->SetVariable(const_cast<CHAR16*>(u"Boot0004"),
                                                                  const_cast<EFI_GUID*>(&kGlobal), 7, sizeof option,
                                                                  const_cast<std::uint8_t*>(option));
  // Only the sizing call gets this answer. Once the caller returns with a buffer, control falls to
  // the last line, which fails the load with EFI_LOAD_ERROR, so no image is ever needed.
  if (g_answer == EFI_BUFFER_TOO_SMALL && Buffer == nullptr) {
    *BufferSize = 16;
    return EFI_BUFFER_TOO_SMALL;
  }
  return Buffer == nullptr ? g_answer : EFI_LOAD_ERROR;
}
EFI_LOAD_FILE_PROTOCOL g_load_file = {StandInLoadFile};

EFI_STATUS EFIAPI StandInEntry(EFI_HANDLE, EFI_SYSTEM_TABLE* st) {
  g_path = MaintenanceLoadFilePath();
  EFI_HANDLE handle = nullptr;
  // The null handle makes this call create one, and the next call adds LoadFile to that same
  // handle. Both protocols must share it, since a boot manager finds the loader through its device
  // path.
  st->BootServices->InstallProtocolInterface(&handle, const_cast<EFI_GUID*>(&EFI_DEVICE_PATH_PROTOCOL_GUID),
                                             EFI_NATIVE_INTERFACE, g_path.data());
  return st->BootServices->InstallProtocolInterface(&handle, const_cast<EFI_GUID*>(&EFI_LOAD_FILE_PROTOCOL_GUID),
                                                    EFI_NATIVE_INTERFACE, &g_load_file);
}

class BootManagerPhase : public ::testing::Test {
 protected:
  // The image has to be registered before MakePlatform reads a machine that names it. The recorded
  // calls and the answer are globals that outlive a test, so each test starts them afresh.
  void SetUp() override {
    RegisterHostImage("LoadFileStandIn", StandInEntry);
    g_calls.clear();
    g_answer = EFI_NOT_FOUND;
  }
  void TearDown() override { UnregisterHostImage("LoadFileStandIn"); }
};

// Boot0001 is malformed (its path list runs past the variable), Boot0002 is the
// maintenance option, BootOrder lists both.
constexpr char kMachine[] = R"({
  "images": ["LoadFileStandIn"],
  "variables": [
    {"name": "Boot0001", "data": "01000000 ff00 4100 0000"},
    {"name": "Boot0002", "data": {"load_option": {"description": "Boot Maintenance",
      "device_path": [{"node": "vendor", "type": "hardware", "guid": "1c54c333-24ff-4506-a9d6-0a624e09ae7e"}]}}},
    {"name": "BootOrder", "data": {"u16": [2, 1]}}],
  "devices": [{"kind": "signal-handlers", "name": "handlers", "handlers": [{"signal": "setup-forms"}]}]
})";

TEST_F(BootManagerPhase, RaisesSetupFormsThenBootsTheMaintenanceOptionAndGoesOnAfterNotFound) {
  auto platform = MakePlatform(kMachine);
  platform->Dispatch();
  json run = RunBootManagerPhase(*platform);

  EXPECT_EQ(run["setup_forms"], "EFI_SUCCESS");
  // The order keeps the sequence of BootOrder, while the options below are sorted by number: 0002
  // leads here, yet options[0] is 0001.
  EXPECT_EQ(run["before"]["order"], json::parse(R"(["0002", "0001"])"));
  ASSERT_EQ(run["before"]["options"].size(), 2u);
  // Boot0001 declares a path list of 0x00ff = 255 bytes, but its data ends right after the
  // description "A". It is reported as malformed rather than dropped.
  EXPECT_EQ(run["before"]["options"][0], json::parse(R"({"number": "0001", "malformed": true})"));
  EXPECT_EQ(run["before"]["options"][1]["description"], "Boot Maintenance");
  EXPECT_EQ(run["before"]["options"][1]["device_path"], "VenHw(1C54C333-24FF-4506-A9D6-0A624E09AE7E)");

  EXPECT_EQ(run["maintenance"]["option"], "0002");
  EXPECT_EQ(run["maintenance"]["load_file"], "EFI_NOT_FOUND");
  EXPECT_EQ(run["maintenance"]["went_on"], true);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_TRUE(g_calls[0].boot_policy);
  EXPECT_TRUE(g_calls[0].remaining_is_end);
  EXPECT_FALSE(g_calls[0].had_buffer);

  // Boot0004 was written from inside LoadFile, between the two snapshots. It shows up although
  // BootOrder does not name it.
  ASSERT_EQ(run["after"]["options"].size(), 3u);
  EXPECT_EQ(run["after"]["options"][2]["number"], "0004");
  EXPECT_EQ(run["after"]["options"][2]["description"], "N");

  // The scripted handler saw the raise; the report keeps every run of the phase.
  RunBootManagerPhase(*platform);
  json report = platform->Report();
  EXPECT_EQ(report["boot_manager"]["runs"].size(), 2u);
  ASSERT_EQ(report["devices"]["handlers"]["raises"].size(), 2u);
  EXPECT_EQ(report["devices"]["handlers"]["raises"][0]["signal"], "setup-forms");
  EXPECT_EQ(report["devices"]["handlers"]["raises"][0]["context_size"], 8);
}

// With a size answer the phase calls LoadFile twice, and the report keeps the two statuses under
// separate keys.
TEST_F(BootManagerPhase, ABufferAnswerIsLoadedAsAnImageAndAMissingHandleIsPassedOver) {
  g_answer = EFI_BUFFER_TOO_SMALL;
  auto platform = MakePlatform(kMachine);
  platform->Dispatch();
  json run = RunBootManagerPhase(*platform);
  EXPECT_EQ(run["maintenance"]["load_file"], "EFI_BUFFER_TOO_SMALL");
  EXPECT_EQ(run["maintenance"]["load_file_with_buffer"], "EFI_LOAD_ERROR");
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_TRUE(g_calls[1].had_buffer);

  // Without the driver nothing publishes the path: the boot manager's own entry finds no
  // handle and goes on.
  auto bare = MakePlatform(R"({"variables": [{"name": "BootOrder", "data": {"u16": [9]}}]})");
  // BootOrder names option 9 but no Boot0009 exists: the order still shows it, and the option list
  // stays empty.
  json none = RunBootManagerPhase(*bare);
  EXPECT_EQ(none["maintenance"]["option"], nullptr);
  EXPECT_EQ(none["maintenance"]["locate"], "EFI_NOT_FOUND");
  EXPECT_EQ(none["maintenance"]["went_on"], true);
  EXPECT_EQ(none["before"]["order"], json::parse(R"(["0009"])"));
  EXPECT_EQ(none["before"]["options"], json::array());
}

// An active option is marked with an asterisk, an inactive one with a space in its place. Options
// print in the order given, whatever BootOrder says.
TEST(BootMenuText, ReadsLikeEfibootmgr) {
  json described = json::parse(R"json({"order": ["0003", "0001"], "options": [
    {"number": "0001", "malformed": true},
    {"number": "0003", "active": true, "description": "EFI USB Device", "device_path": "PciRoot(0x0)"},
    {"number": "0004", "active": false, "description": "Off", "device_path": "PciRoot(0x0)"}]})json");
  EXPECT_EQ(BootMenuText(described),
            "BootOrder: 0003,0001\nBoot0001  (malformed)\nBoot0003* EFI USB Device\tPciRoot(0x0)\n"
            "Boot0004  Off\tPciRoot(0x0)\n");

  // A grouped BootOrder: the platform's order lists follow it.
  described["order"] = json::parse(R"(["2001", "0001"])");
  described["physical_order"] = json::parse(R"(["0003", "0001"])");
  described["virtual_order"] = json::parse(R"(["2001"])");
  // The three order lines take 21 + 29 + 23 = 73 characters, so the cut falls just before the
  // first option line.
  EXPECT_EQ(BootMenuText(described).substr(0, 73),
            "BootOrder: 2001,0001\nPhysicalBootOrder: 0003,0001\nVirtualBootOrder: 2001\n");
}

// Scripted handlers on the shared registry: priorities, the removal answer for the
// options named, the stop bit, the recording of what was raised.
TEST(SignalHandlers, AnswerTheRemovalDecisionForTheirOptionsAndStopWhenScripted) {
  auto platform = MakePlatform(R"({
    "variables": [{"name": "Boot0001", "data": "00"}, {"name": "Boot0002", "data": "00"}],
    "devices": [
      {"kind": "boot-manager-services", "name": "manager"},
      {"kind": "signal-handlers", "name": "late", "handlers": [
        {"signal": "option-removal", "priority": 6}]},
      {"kind": "signal-handlers", "name": "keeper", "handlers": [
        {"signal": "option-removal", "priority": 16, "answer": {"status": 2, "keep": 1}, "options": [1]},
        {"signal": "enumeration-start", "priority": 9, "answer": {"stop": true}},
        {"signal": "enumeration-start", "priority": 8}]}]})");
  auto* manager = static_cast<BootManagerServicesProtocol*>(platform->Boot().FindProtocol(
      platform->Boot().FindHandles(kBootManagerServicesProtocolGuid).at(0), kBootManagerServicesProtocolGuid));
  SignalPointRegistry registry(*platform);

  // The header is 8 bytes, the pointer 8, keep 1 and the padding 7: the 24 that each context below
  // states as its size.
  struct RemovalContext {
    SignalPointContext header;
    void* record;
    UINT8 keep;
    UINT8 pad[7];
  };
  for (const char16_t* name : {u"Boot0001", u"Boot0002"}) {
    // Built anew for each option, so that the status and keep answered for Boot0001 cannot carry
    // over into the raise for Boot0002.
    RemovalContext context{{24, 0}, nullptr, 0, {}};
    ASSERT_EQ(manager->OptionFromVariable(manager, name, &kGlobal, &context.record), EFI_SUCCESS);
    ASSERT_EQ(registry.Raise(kBootOptionRemovalSignal, &context.header), EFI_SUCCESS);
    // Index 7 is the last digit of the name. Only option 1 is in the keeper's list, so the raise
    // for option 2 must leave both fields at zero.
    const bool first = name[7] == u'1';
    EXPECT_EQ(context.header.Status, first ? 2u : 0u);
    EXPECT_EQ(context.keep, first ? 1 : 0);
    manager->Release(manager, context.record);
  }
  SignalPointContext start{8, 0};
  ASSERT_EQ(registry.Raise(kEnumerationStartSignal, &start), EFI_SUCCESS);
  EXPECT_EQ(start.Status, 0u);  // the stop bit is cleared for the raiser

  json report = platform->Report()["devices"];
  const json& keeper = report["keeper"]["raises"];
  ASSERT_EQ(keeper.size(), 3u);  // the priority-8 handler behind the stop never ran
  EXPECT_EQ(keeper[0]["option"], 1);
  EXPECT_EQ(keeper[0]["answered"], json::parse(R"({"status": 2, "keep": 1})"));
  // A handler with an option list still runs and records a raise for another option; it just gives
  // no answer.
  EXPECT_EQ(keeper[1]["option"], 2);
  EXPECT_FALSE(keeper[1].contains("answered"));
  EXPECT_EQ(keeper[2]["signal"], "enumeration-start");
  // The priority-6 handler runs after the priority-16 one and sees its answer.
  const json& late = report["late"]["raises"];
  ASSERT_EQ(late.size(), 2u);
  EXPECT_EQ(late[0]["status"], 2);
  EXPECT_EQ(late[0]["keep"], 1);
}

// Raising a signal nobody has registered for succeeds and leaves an entry with its count at 1. A
// later registration finds that entry, and the flag comes back true.
TEST(SignalHandlers, ARaiseBeforeAnyHandlerCreatesTheHeaderAndBadEntriesNameTheirValue) {
  auto platform = MakePlatform("{}");
  SignalPointRegistry registry(*platform);
  SignalPointContext context{8, 0};
  ASSERT_EQ(registry.Raise(kEnumerationEndSignal, &context), EFI_SUCCESS);
  ASSERT_NE(registry.Find(kEnumerationEndSignal), nullptr);
  EXPECT_EQ(registry.Find(kEnumerationEndSignal)->RaiseCount, 1u);
  bool already = false;
  ASSERT_NE(registry.Register(kEnumerationEndSignal, 8, nullptr, &already), nullptr);
  EXPECT_TRUE(already);

  struct Bad {
    const char* entry;
    const char* problem;
  } cases[] = {
      {R"({"kind": "signal-handlers", "handlers": [{"signal": "boot"}]})",
       "/devices/0/handlers/0/signal: expected a GUID"},
      {R"({"kind": "signal-handlers", "handlers": [{"signal": "setup-forms", "answer": {"keep": 2}}]})",
       "/devices/0/handlers/0/answer/keep"},
      {R"({"kind": "signal-handlers", "handlers": [{"signal": "setup-forms", "when": 1}]})",
       "/devices/0/handlers/0/when: unknown member"},
  };
  // Each entry becomes the only device, hence the /devices/0 at the start of each expected path.
  // Reaching ADD_FAILURE means the machine was accepted.
  for (const Bad& bad : cases) {
    try {
      MakePlatform(std::string(R"({"devices": [)") + bad.entry + "]}");
      ADD_FAILURE() << bad.entry;
    } catch (const MachineError& error) {
      // A substring match, so a case may give just the path of the bad value, as the one with keep
      // set to 2 does.
      EXPECT_NE(std::string(error.what()).find(bad.problem), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace sim::testing
