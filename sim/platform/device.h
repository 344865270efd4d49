// The extension point for devices and outside protocols. A device kind is a class
// derived from sim::Device plus a factory registered under the kind's name; the machine
// description's "devices" array names kinds:
//
//   "devices": [ { "kind": "mailbox", "name": "bmc", "setting": 0 } ]
//
// For each entry the platform calls the kind's factory with the entry (a ConfigNode at
// "/devices/<i>"), before anything in the state folder is touched; the factory checks its
// configuration and throws MachineError (ConfigNode::Fail) for a bad value. An unknown
// kind is a MachineError at "/devices/<i>/kind". Once the core platform exists (tables,
// buses, variables, HOBs, PCDs, console), every device's Install runs in machine order,
// before the first image is dispatched.
//
// A kind registers itself from its own .cpp:
//
//   std::unique_ptr<sim::Device> MakeMailbox(const sim::ConfigNode& config) { ... }
//   REGISTER_DEVICE_KIND("management-mailbox", MakeMailbox);
//
// The simulator library is linked whole into its users (sim/CMakeLists.txt), so these
// registrations are never dropped by the linker.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/machine/config_node.h"

namespace sim {

class Platform;

class Device {
 public:
  Device(std::string kind, std::string name) : kind_(std::move(kind)), name_(std::move(name)) {}
  virtual ~Device() = default;
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  const std::string& Kind() const { return kind_; }
  // The entry's "name", or "<kind><index>" when the entry has none; unique per machine.
  const std::string& Name() const { return name_; }

  // Publishes the device: handles and protocols (platform.Boot()), port and address
  // claims (platform.Bus()), variables, HOB data is already fixed by then.
  virtual void Install(Platform& platform) = 0;
  // Called after ExitBootServices succeeded (the exit-boot-services event group has
  // already been signalled); boot services are gone from here on.
  virtual void OnExitBootServices(Platform& platform) {}
  // Fills the device's section of the run report, report["devices"][Name()]: the calls it
  // received, requests and answers, state worth checking. `section` starts as
  // {"kind": Kind()}.
  virtual void Report(nlohmann::json& section) const {}

 private:
  std::string kind_;
  std::string name_;
};

// Builds a device from its machine description entry; `name` is the entry's name (or
// the default), `config` the whole entry (including "kind" and "name").
using DeviceFactory = std::unique_ptr<Device> (*)(const ConfigNode& config, const std::string& name);

class DeviceKinds {
 public:
  // Registers a kind; a second registration of the same kind name aborts at start-up
  // (two models under one name is a build mistake).
  static bool Register(std::string kind, DeviceFactory factory);
  static DeviceFactory Find(std::string_view kind);
  static std::vector<std::string> Names();
};

#define SIM_DEVICE_KIND_CONCAT2(a, b) a##b
#define SIM_DEVICE_KIND_CONCAT(a, b) SIM_DEVICE_KIND_CONCAT2(a, b)
#define REGISTER_DEVICE_KIND(kind, factory)                                                          \
  [[maybe_unused]] static const bool SIM_DEVICE_KIND_CONCAT(sim_device_kind_registered_, __LINE__) = \
      ::sim::DeviceKinds::Register(kind, factory)

}  // namespace sim
