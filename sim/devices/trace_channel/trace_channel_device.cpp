/*
 * Rebuilds trace messages from single memory-mapped stores and turns the well-formed string
 * messages into debug lines of the run. MemoryWrite is a small state machine: a header store opens
 * current_, data stores append to its payload, and an end store or the next header closes it
 * through EndMessage. That decodes the payload, passes clean text to the platform and keeps the
 * message, malformed or not, for Report. Install has to run first, as it claims the addresses and
 * sets the platform that receives the lines.
 */
#include "sim/devices/trace_channel/trace_channel_device.h"

#include <cstdio>
#include <cstring>

#include "sim/machine/config_node.h"
#include "sim/platform/platform.h"

namespace sim {
namespace {

constexpr std::uint64_t kDataOffset = 0x00;
constexpr std::uint64_t kTimestampedOffset = 0x10;
constexpr std::uint64_t kEndOffset = 0x30;
constexpr std::uint32_t kStringWithOriginHeader = 0x01FF0242;

// A debug line as the run report shows it: the text without its line ending.
std::string LineOf(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The checks run in order and the first failure sets the problem and stops, so text is filled in
// just when the problem stays empty.
void DecodeString(TraceChannelDevice::Message& message) {
  const auto& p = message.payload;
  if (p.size() < 18) {
    message.problem = "payload shorter than its GUID and length";
    return;
  }
  std::memcpy(&message.origin, p.data(), 16);
  // The length is little-endian: bytes 0x05, 0x01 give 5 | 256 = 261.
  std::size_t length = p[16] | p[17] << 8;
  // The length counts the NUL, so "Hello" needs length 6 and a payload of 18 + 6 = 24 bytes.
  // Refusing 0 here also keeps length - 1 below from wrapping around.
  if (length == 0 || p.size() - 18 != length) {
    message.problem = "length field " + std::to_string(length) + " does not match the " +
                      std::to_string(p.size() - 18) + " text bytes sent";
    return;
  }
  if (p.back() != 0) {
    message.problem = "text does not end with NUL";
    return;
  }
  message.text.assign(reinterpret_cast<const char*>(p.data() + 18), length - 1);
}

}  // namespace

TraceChannelDevice::TraceChannelDevice(std::string name, std::uint8_t enable)
    : Device("trace-channel", std::move(name)), enable_(enable) {}

void TraceChannelDevice::Install(Platform& platform) {
  platform_ = &platform;
  platform.Bus().ClaimMemory(kEnableAddress, 1, *this, Name());
  platform.Bus().ClaimMemory(kChannelAddress, kChannelSize, *this, Name());
}

std::uint64_t TraceChannelDevice::MemoryRead(std::uint64_t address, unsigned width) {
  if (address == kEnableAddress) return enable_;
  return 0;
}

void TraceChannelDevice::MemoryWrite(std::uint64_t address, unsigned width, std::uint64_t value) {
  // The enable byte lies below the channel, so this test singles it out and keeps the subtraction
  // from wrapping.
  if (address < kChannelAddress) return;  // the enable byte is read-only
  std::uint64_t offset = address - kChannelAddress;
  if (offset == kTimestampedOffset) {
    // A header store inside an open message closes that message as if its end store had arrived,
    // so its data is kept.
    if (in_message_) EndMessage();
    // EndMessage moves current_ away, so it is reset before reuse; otherwise an old problem or
    // leftover payload could leak into the new message.
    current_ = Message{};
    current_.header = static_cast<std::uint32_t>(value);
    in_message_ = true;
  } else if (offset == kDataOffset && in_message_) {
    // The lowest byte goes first, as it would lie in memory: a 4-byte store of 0x44434241 appends
    // 0x41, 0x42, 0x43, 0x44.
    for (unsigned i = 0; i < width; ++i) current_.payload.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  } else if (offset == kEndOffset && in_message_) {
    EndMessage();
  } else {
    // Stores to other channel offsets land here too, even while a message is open.
    ++stray_writes_;
  }
}

void TraceChannelDevice::EndMessage() {
  in_message_ = false;
  current_.string_message = current_.header == kStringWithOriginHeader;
  if (current_.string_message) {
    DecodeString(current_);
    if (current_.problem.empty() && platform_ != nullptr) platform_->AddTraceLine(LineOf(current_.text));
  }
  messages_.push_back(std::move(current_));
}

void TraceChannelDevice::Report(nlohmann::json& section) const {
  section["messages"] = messages_.size();
  nlohmann::json problems = nlohmann::json::array();
  for (const auto& m : messages_) {
    if (!m.string_message) {
      char header[16];
      std::snprintf(header, sizeof header, "0x%08x", m.header);
      problems.push_back(std::string("message with header ") + header + " is not a string message");
    } else if (!m.problem.empty()) {
      problems.push_back(m.problem);
    }
  }
  section["problems"] = problems;
  // The origin is taken from the first message alone, and left out if that one was not decoded.
  if (!messages_.empty() && messages_.front().string_message && messages_.front().problem.empty())
    section["origin"] = FormatGuid(messages_.front().origin);
  section["stray_writes"] = stray_writes_;
}

namespace {

std::unique_ptr<Device> MakeTraceChannel(const ConfigNode& config, const std::string& name) {
  config.AllowOnly({"kind", "name", "enable"});
  return std::make_unique<TraceChannelDevice>(name, static_cast<std::uint8_t>(config.UnsignedOr("enable", 0x05, 0xFF)));
}
REGISTER_DEVICE_KIND("trace-channel", MakeTraceChannel);

}  // namespace
}  // namespace sim
