// Device kind "management-mailbox": publishes ManagementMailboxProtocol backed by a
// MailboxModel. The first mailbox of the active platform answers the protocol's calls.
//
//   { "kind": "management-mailbox", "name": "bmc",
//     "setting": 0,                    // a byte, or bytes ("00 01", {"u32": 5}, ...)
//     "state": 0, "state_status": "EFI_SUCCESS",
//     "install": "at_start",           // or "by_driver": installed when the host image
//                                      // "ManagementMailboxDriver" runs
//     "read":   { "status": "EFI_SUCCESS", "completion": 0, "length": 1,
//                 "response_bit": true, "command": 10 },
//     "write":  { ... }, "commit": { ... } }
#pragma once

#include <string>

#include "sim/devices/mailbox/mailbox_model.h"
#include "sim/platform/device.h"
#include "uefi/protocols/management_mailbox.h"

namespace sim {

class ManagementMailboxDevice : public Device {
 public:
  enum class Installation { AtStart, ByDriver };

  ManagementMailboxDevice(std::string name, MailboxModel model, Installation installation);

  void Install(Platform& platform) override;
  void Report(nlohmann::json& section) const override;

  // Installs the protocol now (the late-installation driver calls this); false when it
  // already is installed.
  bool InstallProtocol(Platform& platform);
  bool Installed() const { return handle_ != nullptr; }
  Installation InstallsBy() const { return installation_; }

  MailboxModel& Model() { return model_; }
  const MailboxModel& Model() const { return model_; }

 private:
  MailboxModel model_;
  Installation installation_;
  ManagementMailboxProtocol protocol_{};
  EFI_HANDLE handle_ = nullptr;
};

}  // namespace sim
