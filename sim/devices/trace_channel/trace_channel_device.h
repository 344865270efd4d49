// Device kind "trace-channel": the platform's memory-mapped debug trace output. The
// enable byte (0xFE1000E8) reads as configured; stores to the trace channel at
// 0xFE270380 are decoded as MIPI SyS-T messages, and each string message becomes a
// debug line of the run.
//
//   { "kind": "trace-channel", "enable": "0x05" }
//
// A message starts with a time-stamped 32-bit store of its header to channel + 0x10,
// continues with stores of any width to channel + 0x00 and ends with a store to
// channel + 0x30. String messages with an origin GUID carry: the GUID (16 bytes), a
// 16-bit length, then that many bytes of text ending in NUL.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/buses/system_bus.h"
#include "sim/platform/device.h"
#include "uefi/base_types.h"

namespace sim {

class TraceChannelDevice : public Device, public MemoryDevice {
 public:
  static constexpr std::uint64_t kEnableAddress = 0xFE1000E8;
  static constexpr std::uint64_t kChannelAddress = 0xFE270380;
  static constexpr std::uint64_t kChannelSize = 64;

  struct Message {
    std::uint32_t header;
    std::vector<std::uint8_t> payload;
    bool string_message;  // header of a string message with an origin GUID
    EFI_GUID origin;
    std::string text;     // without its NUL
    std::string problem;  // why the payload does not hold together, if it does not
  };

  TraceChannelDevice(std::string name, std::uint8_t enable);

  void Install(Platform& platform) override;
  void Report(nlohmann::json& section) const override;
  std::uint64_t MemoryRead(std::uint64_t address, unsigned width) override;
  void MemoryWrite(std::uint64_t address, unsigned width, std::uint64_t value) override;

  const std::vector<Message>& Messages() const { return messages_; }

 private:
  void EndMessage();

  std::uint8_t enable_;
  Platform* platform_ = nullptr;
  bool in_message_ = false;
  Message current_{};
  std::vector<Message> messages_;
  std::uint64_t stray_writes_ = 0;  // data or end stores outside a message
};

}  // namespace sim
