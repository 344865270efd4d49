// Device kind "smm": SMM as the boot-time drivers see it. EFI_SMM_COMMUNICATION_PROTOCOL
// delivers messages to the lock box and to the SMM variable service by header GUID;
// the communication region table names memory for the messages; the platform's
// communication buffer service hands out its shared buffer.
//
//   { "kind": "smm",
//     "communication": true,          // install EFI_SMM_COMMUNICATION_PROTOCOL
//     "variable_service": true,       // install the SMM variable protocol and its write-ready marker
//     "communication_buffer": 4096,   // bytes of the buffer service's buffer; 0: no buffer service
//     "region_pages": 1 }             // pages of the communication region table; 0: no table
//
// The run report lists every message as the SMM side received it.
#pragma once

#include <memory>
#include <vector>

#include "sim/platform/device.h"
#include "sim/smm/smm_handlers.h"
#include "uefi/protocols/smm_communication.h"

namespace sim {

class SmmDevice : public Device {
 public:
  struct Settings {
    bool communication = true;
    bool variable_service = false;
    std::uint64_t buffer_bytes = 0;
    std::uint64_t region_pages = 0;
  };
  SmmDevice(std::string name, Settings settings);
  ~SmmDevice() override;

  void Install(Platform& platform) override;
  void Report(nlohmann::json& section) const override;

  const LockBox& LockBoxHandler() const { return lock_box_; }
  const SmmVariableHandler* VariableHandler() const { return variable_handler_.get(); }
  // The task priority level of each Communicate call, in order.
  const std::vector<EFI_TPL>& CommunicateTpls() const { return communicate_tpls_; }
  // Messages whose header GUID no handler serves.
  const std::vector<EFI_GUID>& Unhandled() const { return unhandled_; }
  std::uint8_t* RegionBuffer() { return region_.empty() ? nullptr : region_.data(); }
  std::uint8_t* SharedBuffer() { return buffer_.empty() ? nullptr : buffer_.data(); }

  struct Instance;

 private:
  EFI_STATUS Communicate(void* buffer, UINTN* size);

  Settings settings_;
  std::unique_ptr<Instance> instance_;
  LockBox lock_box_;
  std::unique_ptr<SmmVariableHandler> variable_handler_;
  std::vector<EFI_GUID> unhandled_;
  std::vector<std::uint8_t> region_table_;
  std::vector<std::uint8_t> region_;
  std::vector<std::uint8_t> buffer_;
  std::vector<EFI_TPL> communicate_tpls_;
  Platform* platform_ = nullptr;
};

}  // namespace sim
