// Device kind "hii-database": the platform's HII database and string protocols.
//
//   { "kind": "hii-database" }
//
// The run report lists the package lists (GUID, package types, languages with their
// names and string counts) and the calls that failed.
#pragma once

#include "sim/hii/database/hii_database.h"
#include "sim/platform/device.h"

namespace sim {

class HiiDatabaseDevice : public Device {
 public:
  explicit HiiDatabaseDevice(std::string name) : Device("hii-database", std::move(name)) {}

  void Install(Platform& platform) override;
  void Report(nlohmann::json& section) const override;

  HiiDatabase& Database() { return database_; }
  const HiiDatabase& Database() const { return database_; }

 private:
  HiiDatabase database_;
};

}  // namespace sim
