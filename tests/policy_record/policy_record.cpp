/*
 * Boots a simulated machine in one of four sequences and boils the last boot down to a JSON record
 * that can be compared between runs. RecordSequence gives each sequence an empty state folder, and
 * boots that share the folder see what the previous one saved, which is how a second boot differs
 * from a first. Boot runs the boot manager phase between two readings of the platform's counters,
 * then saves the state and reduces the platform's report to images, variables, decisions and
 * faults. The counts are added last, apart from the policy's results.
 */
#include "tests/policy_record/policy_record.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <tuple>

#include "sim/boot_phase/boot_manager_phase.h"
#include "sim/boot_services/boot_services.h"
#include "sim/machine/machine.h"
#include "sim/platform/platform.h"

namespace policy_record {
namespace {

using json = nlohmann::json;

// Only the text after this prefix is recorded. It is searched for anywhere in a trace line, so
// whatever stands before it is dropped too.
constexpr std::string_view kDecisionPrefix = "BootDecision: ";

// Sums the counters whose name starts with the prefix; rfind with position 0 can match only at the
// start. "BootServices." therefore adds up every counter under that name, and a full function name
// also takes in longer names that begin with it.
std::uint64_t Calls(const sim::Instruments& stats, const std::string& prefix) {
  std::uint64_t total = 0;
  for (const auto& [name, count] : stats.calls)
    if (name.rfind(prefix, 0) == 0) total += count;
  return total;
}

// What the counted boot manager phase cost.
json CountsSince(const sim::Instruments& before, std::uint64_t pool_before, sim::Platform& platform) {
  // The counters run on through the whole boot, so a cost is the difference from the earlier
  // reading. That reading has to be a copy, since this reference shows the current values.
  const sim::Instruments& now = platform.Stats();
  json services = json::object();
  for (const auto& [name, count] : now.calls) {
    const auto earlier = before.calls.find(name);
    // A service first called during the phase has no earlier entry and counts from 0. With 3 calls
    // before and 5 now the entry is 2; a service with no new calls is left out.
    const std::uint64_t delta = count - (earlier == before.calls.end() ? 0 : earlier->second);
    if (delta != 0) services[name] = delta;
  }
  return {
      {"services", services},
      {"variable_reads", now.variable_reads - before.variable_reads},
      {"get_variable_calls", Calls(now, "RuntimeServices.GetVariable") - Calls(before, "RuntimeServices.GetVariable")},
      {"set_variable_calls", Calls(now, "RuntimeServices.SetVariable") - Calls(before, "RuntimeServices.SetVariable")},
      {"boot_service_calls", Calls(now, "BootServices.") - Calls(before, "BootServices.")},
      {"pool_allocations", platform.Boot().Memory().pool_allocations - pool_before},
      {"flash_programs", now.flash_programs - before.flash_programs}};
}

json RecordOf(const json& report) {
  json decisions = json::array();
  for (const json& line : report.at("trace")) {
    const std::string text = line.get<std::string>();
    const std::size_t at = text.find(kDecisionPrefix);
    if (at != std::string::npos) decisions.push_back(text.substr(at + kDecisionPrefix.size()));
  }
  // By name and GUID: the store's own order of its variables is no result of the policy.
  // The variables the platform itself publishes at every boot are no result of the policy.
  static const std::set<std::string> kPlatformOwn = {"BootOptionSupport", "OsIndicationsSupported", "SecureBoot",
                                                     "SetupMode"};
  json variables = json::array();
  for (const json& variable : report.at("variables"))
    if (kPlatformOwn.count(variable.at("name").get<std::string>()) == 0) variables.push_back(variable);
  // Sorting by name and then GUID gives variables that share a name a fixed order as well. The
  // comparison borrows the strings instead of copying them, and needs both fields to be JSON
  // strings.
  std::sort(variables.begin(), variables.end(), [](const json& a, const json& b) {
    return std::tie(a.at("name").get_ref<const std::string&>(), a.at("guid").get_ref<const std::string&>()) <
           std::tie(b.at("name").get_ref<const std::string&>(), b.at("guid").get_ref<const std::string&>());
  });
  json images = json::array();
  for (const json& image : report.at("images"))
    images.push_back(image.at("name").get<std::string>() + ": " + image.at("status").get<std::string>());
  return {{"images", images}, {"variables", variables}, {"decisions", decisions}, {"faults", report.at("faults")}};
}

// One boot from the state folder: the images dispatched, the boot manager phase (twice
// when `sessions` is 2) and ExitBootServices when the machine asks for it.
json Boot(const json& description, const RecordedMachine& recorded, const std::filesystem::path& images_dir,
          const std::filesystem::path& state, int sessions) {
  sim::Machine machine = sim::ParseMachine(description.dump(), recorded.name + ".json", recorded.base_folder);
  sim::Platform platform(machine, {.state_dir = state, .images_dir = images_dir});
  platform.Dispatch();
  sim::BootManagerPhaseSettings settings;
  sim::Instruments before;
  std::uint64_t pool_before = 0;
  for (int session = 0; session < sessions; ++session) {
    // Both readings are taken again for each session, so after the loop they mark the start of the
    // last one. With two sessions, the first one's cost is already inside them and drops out of
    // the counts.
    before = platform.Stats();
    pool_before = platform.Boot().Memory().pool_allocations;
    sim::RunBootManagerPhase(platform, settings);
    // Only the first session runs with the default for this setting; a repeated phase has it
    // switched off.
    settings.raise_setup_forms = false;
  }
  // The counts are taken before ExitBootServices and SaveState, so neither adds to the cost of the
  // phase.
  json counts = CountsSince(before, pool_before, platform);
  if (machine.exit_boot_services) platform.ExitBootServices();
  // A later boot from the same folder depends on this save.
  platform.SaveState();
  json record = RecordOf(platform.Report());
  record["counts"] = counts;
  return record;
}

}  // namespace

json RecordSequence(const RecordedMachine& machine, Sequence sequence, const std::filesystem::path& images_dir,
                    const std::filesystem::path& scratch) {
  const std::filesystem::path state = scratch / (machine.name + "-" + SequenceName(sequence));
  // Leftovers of an interrupted run would turn a first boot into a later one, so the folder is
  // emptied before use as well as removed afterwards.
  std::filesystem::remove_all(state);
  std::filesystem::create_directories(state);
  json record;
  switch (sequence) {
    case Sequence::FirstBoot: record = Boot(machine.machine, machine, images_dir, state, 1); break;
    // The first boot's record is thrown away; it runs for the state it leaves in the folder.
    case Sequence::UnchangedBoot:
      Boot(machine.machine, machine, images_dir, state, 1);
      record = Boot(machine.machine, machine, images_dir, state, 1);
      break;
    // `changed` must hold a machine here. Where it is null there is nothing to boot, and the
    // caller has to skip this sequence.
    case Sequence::OneDeviceChanged:
      Boot(machine.machine, machine, images_dir, state, 1);
      record = Boot(machine.changed, machine, images_dir, state, 1);
      break;
    // Two sessions in a single boot share one platform object, unlike two boots, which share only
    // the saved state.
    case Sequence::SecondSession: record = Boot(machine.machine, machine, images_dir, state, 2); break;
  }
  std::filesystem::remove_all(state);
  return record;
}

// These strings are part of the state folder's name and of the golden file names, so changing one
// separates the test from its recorded goldens.
std::string SequenceName(Sequence sequence) {
  switch (sequence) {
    case Sequence::FirstBoot: return "first-boot";
    case Sequence::UnchangedBoot: return "unchanged-boot";
    case Sequence::OneDeviceChanged: return "one-device-changed";
    case Sequence::SecondSession: return "second-session";
  }
  return "unknown";
}

// The digest depends on the order of the array, which the sort in RecordOf fixes. The
// multiplication wraps modulo 2^64, as FNV-1a intends.
std::string VariablesDigest(const json& record) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : record.at("variables").dump()) {
    // Without the cast, a byte such as 0xE9 would be negative where char is signed, and widening
    // it would flip the upper bits of the hash too.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  // Sixteen hex digits and the NUL; zero padding keeps the length constant for small values.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

}  // namespace policy_record
