// The SMM side of the simulated platform: the handlers that SMM communication messages
// reach, by header GUID. Each records what it received, so tests and the run report can
// see the messages exactly as the driver built them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "uefi/status.h"

namespace sim {

class VariableStore;

// The SMM lock box: saved copies of boot-time memory, restored on S3 resume.
class LockBox {
 public:
  struct Message {
    std::uint32_t command;  // 1 save, 3 restore, 4 set attributes
    EFI_GUID entry;
    std::uint64_t buffer_or_attributes;
    std::uint64_t length;
    std::uint64_t communicate_size;
    EFI_STATUS status;
  };
  struct Entry {
    std::uint64_t address;
    std::vector<std::uint8_t> data;
    std::uint64_t attributes = 0;
  };

  // Handles one message in place (writes its return status field).
  EFI_STATUS Handle(void* buffer, UINTN* size);

  const std::vector<Message>& Messages() const { return messages_; }
  const Entry* Find(const EFI_GUID& entry) const;

 private:
  EFI_STATUS Save(const EFI_GUID& entry, std::uint64_t address, std::uint64_t length);
  EFI_STATUS SetAttributes(const EFI_GUID& entry, std::uint64_t attributes);
  EFI_STATUS Restore(const EFI_GUID& entry, std::uint64_t address, std::uint64_t length);

  std::vector<Message> messages_;
  std::vector<std::pair<EFI_GUID, Entry>> entries_;
};

// The SMM variable service's message handler: "SSVS" messages whose set-variable
// function is applied to the platform's variable store.
class SmmVariableHandler {
 public:
  struct Message {
    std::uint32_t function;
    std::u16string name;
    EFI_GUID guid;
    std::uint32_t attributes;
    std::vector<std::uint8_t> data;
    std::uint64_t communicate_size;
    EFI_STATUS status;
  };

  explicit SmmVariableHandler(VariableStore* variables) : variables_(variables) {}
  EFI_STATUS Handle(void* buffer, UINTN* size);
  const std::vector<Message>& Messages() const { return messages_; }

 private:
  VariableStore* variables_;
  std::vector<Message> messages_;
};

}  // namespace sim
