// The management mailbox as the simulator plays it: it holds the setting bytes and
// answers the read, write and commit messages of the setting (request/response in one
// buffer, first 32-bit word: byte 0 class, byte 1 command | 0x80 in a response, byte 3
// completion code; a read response carries the returned length at bytes 4..7 and the
// data from byte 8). Each command's answer can be bent for tests: submission status,
// completion code, the returned length field, the response bit and the echoed command.
// Every exchange is recorded with its request and response bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "uefi/status.h"

namespace sim {

struct MailboxReply {
  std::optional<EFI_STATUS> status;     // returned by SubmitRequest; an error writes no response
  std::uint8_t completion = 0;          // byte 3 of the response
  std::optional<std::uint32_t> length;  // read: the length field (default: the bytes returned)
  bool response_bit = true;             // bit 15 of the response word
  std::optional<std::uint8_t> command;  // bits 8..14 of the response word (default: the request's)
};

struct MailboxExchange {
  std::uint64_t channel = 0;
  std::uint8_t flags = 0;
  std::uint8_t target = 0;
  std::vector<std::uint8_t> request;  // RequestLength bytes as submitted
  std::uint32_t capacity = 0;         // *ResponseLength on entry
  EFI_STATUS status = EFI_SUCCESS;
  std::vector<std::uint8_t> response;  // bytes written back (empty when none)
};

class MailboxModel {
 public:
  static constexpr std::uint8_t kCommandCommit = 0x04;
  static constexpr std::uint8_t kCommandRead = 0x0A;
  static constexpr std::uint8_t kCommandWrite = 0x0B;
  static constexpr std::uint32_t kSettingSelector = 0x10020600;
  static constexpr std::uint8_t kInvalidCommand = 0xC1;
  static constexpr std::uint8_t kBadLength = 0xC7;
  static constexpr std::uint8_t kBadField = 0xCC;

  std::vector<std::uint8_t> setting;                   // what a read returns; a write replaces it
  std::optional<std::vector<std::uint8_t>> committed;  // the setting at the last commit
  std::uint32_t state = 0;                             // GetMailboxState's value; 0 = idle
  EFI_STATUS state_status = EFI_SUCCESS;               // GetMailboxState's status
  MailboxReply read_reply, write_reply, commit_reply;

  EFI_STATUS GetState(std::uint32_t* out);
  EFI_STATUS Submit(std::uint64_t channel, void* buffer, std::uint32_t request_length, std::uint32_t* response_length,
                    std::uint8_t flags, std::uint8_t target);

  const std::vector<MailboxExchange>& Exchanges() const { return exchanges_; }
  std::uint64_t StateQueries() const { return state_queries_; }

 private:
  std::vector<std::uint8_t> Answer(const std::vector<std::uint8_t>& request, const MailboxReply** reply);

  std::vector<MailboxExchange> exchanges_;
  std::uint64_t state_queries_ = 0;
};

}  // namespace sim
