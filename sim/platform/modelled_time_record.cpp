#include "sim/platform/modelled_time_record.h"

namespace sim {
namespace {

constexpr const char* kMembers[] = {"total_ns",           "smi_round_trips", "smi_ns",          "page_programs",
                                    "page_program_ns",    "sector_erases",   "sector_erase_ns", "reclaims",
                                    "boot_service_calls", "boot_service_ns", "other_ns"};

}  // namespace

nlohmann::json ModelledTimeRecord(const BoardTimeParts& parts, std::uint64_t elapsed_ns) {
  const std::uint64_t charged = parts.TotalNs();
  return {{"total_ns", elapsed_ns},
          {"smi_round_trips", parts.smi_round_trips},
          {"smi_ns", parts.smi_ns},
          {"page_programs", parts.page_programs},
          {"page_program_ns", parts.page_program_ns},
          {"sector_erases", parts.sector_erases},
          {"sector_erase_ns", parts.sector_erase_ns},
          {"reclaims", parts.reclaims},
          {"boot_service_calls", parts.boot_service_calls},
          {"boot_service_ns", parts.boot_service_ns},
          {"other_ns", elapsed_ns > charged ? elapsed_ns - charged : 0}};
}

nlohmann::json SumOfModelledTimes(const std::vector<nlohmann::json>& records) {
  nlohmann::json sum = nlohmann::json::object();
  for (const char* member : kMembers) {
    std::uint64_t total = 0;
    for (const auto& record : records)
      if (record.is_object() && record.contains(member) && record[member].is_number_unsigned())
        total += record[member].get<std::uint64_t>();
    sum[member] = total;
  }
  return sum;
}

std::vector<std::pair<std::string, std::uint64_t>> ModelledTimeLines(const nlohmann::json& record) {
  auto value = [&](const char* member) { return record.value(member, std::uint64_t{0}); };
  return {{"modelled time (us)", value("total_ns") / 1000},
          {"  SMI round trips (variable services)", value("smi_round_trips")},
          {"  SMI round trips (us)", value("smi_ns") / 1000},
          {"  flash page programs", value("page_programs")},
          {"  flash page programs (us)", value("page_program_ns") / 1000},
          {"  flash sector erases", value("sector_erases")},
          {"  flash sector erases (us)", value("sector_erase_ns") / 1000},
          {"  variable store reclaims", value("reclaims")},
          {"  boot-service calls", value("boot_service_calls")},
          {"  boot-service calls (us)", value("boot_service_ns") / 1000},
          {"  other: stalls, timers, bus (us)", value("other_ns") / 1000}};
}

}  // namespace sim
