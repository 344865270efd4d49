/*
 * Plays the mailbox's message handling in memory. Submit copies the request out of the caller's
 * buffer, lets Answer build a response and apply a write or commit, and then either delivers the
 * response or rolls the changes back. Answer also hands back the reply settings it used, from
 * which Submit takes the submission status. Every Submit call leaves one entry in the exchange
 * record, including calls that fail.
 */
#include "sim/devices/mailbox/mailbox_model.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

// The caller must make sure that at + 4 lies within bytes. The lowest byte comes first: 00 06 02
// 10 gives 0x10020600.
std::uint32_t Le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[at + 2]) << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

void PutLe32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

constexpr std::uint32_t kSettingHeader = 17;  // read/write request header
constexpr std::uint32_t kReadData = 8;        // read response: data from here

}  // namespace

EFI_STATUS MailboxModel::GetState(std::uint32_t* out) {
  // Counted before the checks, so queries with a null pointer or an error status count too;
  // neither of them writes *out.
  ++state_queries_;
  if (out == nullptr) return EFI_INVALID_PARAMETER;
  if (!EFI_ERROR(state_status)) *out = state;
  return state_status;
}

// The response to `request` (4 bytes at least), and the reply settings of its command.
std::vector<std::uint8_t> MailboxModel::Answer(const std::vector<std::uint8_t>& request, const MailboxReply** reply) {
  // Requests that are too short or carry an unknown command use these defaults, so *reply is never
  // null for Submit.
  static const MailboxReply kPlain;
  *reply = &kPlain;
  std::vector<std::uint8_t> response(4, 0);
  std::uint8_t command = 0, completion = 0;
  if (request.size() < 4) {
    completion = kBadLength;
  } else {
    command = request[1] & 0x7F;
    response[0] = request[0];
    if (command == kCommandRead || command == kCommandWrite) {
      *reply = command == kCommandRead ? &read_reply : &write_reply;
      // The length at offset 12 may be read only once the full header is there. A write must then
      // match exactly, so n = 2 needs 19 bytes; the sum is 64 bits wide so that a huge n cannot
      // wrap round.
      const bool whole = request.size() >= kSettingHeader;
      const std::uint32_t n = whole ? Le32(request, 12) : 0;
      if (!whole || (command == kCommandWrite && request.size() != std::uint64_t{kSettingHeader} + n)) {
        completion = kBadLength;
      } else if (Le32(request, 4) != kSettingSelector) {
        // The next condition also assigns: a configured non-zero completion code is reported and
        // the read or write is skipped.
        completion = kBadField;
      } else if ((completion = (*reply)->completion) == 0) {
        if (command == kCommandRead) {
          // A read returns no more than the setting holds: n = 16 with a 3-byte setting gives an
          // 11-byte response. A configured length changes the length field alone, not the data.
          const std::size_t count = std::min<std::size_t>(n, setting.size());
          response.resize(kReadData + count);
          std::copy_n(setting.begin(), count, response.begin() + kReadData);
          PutLe32(response, 4, (*reply)->length.value_or(static_cast<std::uint32_t>(count)));
        } else {
          setting.assign(request.begin() + kSettingHeader, request.end());
        }
      }
    } else if (command == kCommandCommit) {
      *reply = &commit_reply;
      completion = commit_reply.completion;
      if (completion == 0) committed = setting;
    } else {
      completion = kInvalidCommand;
    }
  }
  // A normal read turns 0x0A into 0x8A. A request that is too short has command 0 and answers with
  // 0x80.
  const std::uint8_t echoed = (*reply)->command.value_or(command) & 0x7F;
  response[1] = static_cast<std::uint8_t>(echoed | ((*reply)->response_bit ? 0x80 : 0));
  response[3] = completion;
  return response;
}

EFI_STATUS MailboxModel::Submit(std::uint64_t channel, void* buffer, std::uint32_t request_length,
                                std::uint32_t* response_length, std::uint8_t flags, std::uint8_t target) {
  MailboxExchange exchange;
  exchange.channel = channel;
  exchange.flags = flags;
  exchange.target = target;
  if (buffer == nullptr || response_length == nullptr) {
    exchange.status = EFI_INVALID_PARAMETER;
    exchanges_.push_back(std::move(exchange));
    return EFI_INVALID_PARAMETER;
  }
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  // Copied first because the response is written over the same buffer.
  exchange.request.assign(bytes, bytes + request_length);
  exchange.capacity = *response_length;

  // A failed submission changes nothing in the mailbox.
  const auto setting_before = setting;
  const auto committed_before = committed;
  const MailboxReply* reply = nullptr;
  // Answer changes setting and committed before the outcome is known, which is why the copies
  // above are taken.
  std::vector<std::uint8_t> response = Answer(exchange.request, &reply);
  EFI_STATUS status = reply->status.value_or(EFI_SUCCESS);
  // A configured error takes precedence over the capacity check.
  if (!EFI_ERROR(status) && response.size() > exchange.capacity) status = EFI_BUFFER_TOO_SMALL;
  if (EFI_ERROR(status)) {
    setting = setting_before;
    committed = committed_before;
    // Tells the caller the size needed, here 4 bytes or more; other errors leave *response_length
    // as it was.
    if (status == EFI_BUFFER_TOO_SMALL) *response_length = static_cast<std::uint32_t>(response.size());
  } else {
    std::memcpy(bytes, response.data(), response.size());
    *response_length = static_cast<std::uint32_t>(response.size());
    exchange.response = std::move(response);
  }
  exchange.status = status;
  exchanges_.push_back(std::move(exchange));
  return status;
}

}  // namespace sim
