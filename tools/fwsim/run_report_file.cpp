/*
 * Loads a saved JSON run report and rebuilds a variable store from one of its lists. ReadRunReport
 * guarantees that the document is a JSON object, which StoreFromReport then searches by key.
 * Problems found in the input on either path become a CommandError with status 2 that begins with
 * the file's name.
 */
#include "tools/fwsim/run_report_file.h"

#include "sim/core/host_file.h"
#include "sim/machine/config_node.h"
#include "tools/fwsim/arguments.h"

namespace fwsim {

namespace {
// Far above any report a run writes; a larger file is not one of ours.
constexpr std::uint64_t kLargestReport = 512ull << 20;
}  // namespace

nlohmann::json ReadRunReport(const std::filesystem::path& file) {
  sim::HostFileRead read = sim::ReadHostFile(file, kLargestReport);
  if (!read.problem.empty())
    throw CommandError(2, file.string() + ": " + read.problem + " (fwsim boot writes it; or explain --boot)");
  // With exceptions turned off, a syntax error gives a discarded value, which the next line
  // reports together with valid JSON that is not an object, such as a bare array.
  nlohmann::json report = nlohmann::json::parse(read.bytes.begin(), read.bytes.end(), nullptr, false);
  if (report.is_discarded() || !report.is_object()) throw CommandError(2, file.string() + ": not a run report (JSON)");
  return report;
}

std::unique_ptr<sim::VariableStore> StoreFromReport(const nlohmann::json& report, const std::string& key,
                                                    const std::filesystem::path& file, sim::Instruments& instruments) {
  if (!report.contains(key))
    throw CommandError(2, file.string() + ": the report has no \"" + key +
                              "\" (written by an older fwsim); run fwsim explain --boot");
  // All entries are decoded before the store is made, so a malformed one ends the call without a
  // half-filled store.
  std::vector<sim::VariableSeed> seeds;
  try {
    // The node starts with the path "/" + key, so that an error can name its place within the
    // whole report.
    const sim::ConfigNode list(report[key], "/" + key);
    for (const auto& entry : list.Items()) {
      const auto name = entry["name"].Utf16();
      seeds.push_back({name, entry["guid"].Guid(), static_cast<std::uint32_t>(entry["attributes"].Unsigned(0xFFFFFFFF)),
                       entry["data"].Bytes()});
    }
  } catch (const sim::MachineError& error) {
    throw CommandError(2, file.string() + ": " + error.JsonPath() + ": " + error.Problem());
  }
  auto store = std::make_unique<sim::VariableStore>(instruments,
                                                    sim::VariableStoreSettings{sim::kMaxByteValue, sim::kMaxByteValue},
                                                    std::filesystem::path());
  store->Seed(seeds);
  return store;
}

}  // namespace fwsim
