// The recorded results of the boot policy: what the variable store holds and which
// decisions the driver told after a boot of a machine, for the boots whose cost differs
// most (a first boot, an unchanged second boot, a boot after one device went, a second
// session in the same boot). Recorded from the host-linked driver and compared on both
// builds, so a change in how the policy computes its results cannot change the results.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace policy_record {

enum class Sequence {
  FirstBoot,         // an empty state folder
  UnchangedBoot,     // the second of two boots of the same machine
  OneDeviceChanged,  // a boot of `changed` after a boot of `machine`
  SecondSession,     // the boot manager phase run twice in one boot; the second counted
};

struct RecordedMachine {
  std::string name;
  nlohmann::json machine;
  nlohmann::json changed;             // the machine after one device changed; null: none
  std::filesystem::path base_folder;  // what relative volume folders are relative to
};

// Runs the sequence in a fresh state folder below `scratch`, with the PE images of
// `images_dir` (empty: the host-linked driver), and returns the record of its last boot:
// {"variables": [{"name", "guid", "attributes", "data"}...] by name and GUID,
//  "decisions": ["Boot0001 ..."], "counts": {what the last boot manager phase cost}}.
nlohmann::json RecordSequence(const RecordedMachine& machine, Sequence sequence,
                              const std::filesystem::path& images_dir, const std::filesystem::path& scratch);

std::string SequenceName(Sequence sequence);

// A 64-bit FNV-1a digest of the record's variables, as 16 hex digits: what the goldens
// of the large machines keep instead of every byte.
std::string VariablesDigest(const nlohmann::json& record);

}  // namespace policy_record
