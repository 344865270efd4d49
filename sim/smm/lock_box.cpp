/*
 * Keeps copies of memory under GUIDs and gives them back on request, driven by messages that
 * Handle decodes from a raw buffer. Handle copies the fields out, picks Save, Restore or
 * SetAttributes by command, writes the outcome into the message and logs it. The entries persist
 * between messages, so a restore or an attribute change needs an earlier save under the same GUID.
 */
#include <algorithm>
#include <cstring>

#include "sim/smm/smm_handlers.h"

namespace sim {
namespace {

// The lock box message after the communication header's GUID.
struct LockBoxFields {
  std::uint64_t message_length;
  std::uint32_t command;
  std::uint32_t data_length;
  std::uint64_t return_status;
  EFI_GUID entry;
  std::uint64_t buffer_or_attributes;
  std::uint64_t length;
};

constexpr std::size_t kHeaderGuid = 16;
constexpr std::size_t kAttributesMessageSize = 64;  // the set-attributes message has no length field
constexpr std::size_t kTransferMessageSize = 72;
// The 16-byte GUID, message_length (8), command (4) and data_length (4) come before return_status,
// which puts it at byte 32.
constexpr std::size_t kStatusOffset = 32;

}  // namespace

const LockBox::Entry* LockBox::Find(const EFI_GUID& entry) const {
  for (const auto& [guid, saved] : entries_)
    if (guid == entry) return &saved;
  return nullptr;
}

// Copies the bytes at the time of the call, so later changes to that memory do not reach the
// entry. A GUID can be saved once; a second save leaves the first copy as it is.
EFI_STATUS LockBox::Save(const EFI_GUID& entry, std::uint64_t address, std::uint64_t length) {
  if (Find(entry) != nullptr) return EFI_ALREADY_STARTED;
  if (address == 0 && length != 0) return EFI_INVALID_PARAMETER;
  Entry saved;
  saved.address = address;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(address));
  if (length != 0) saved.data.assign(bytes, bytes + length);
  entries_.push_back({entry, std::move(saved)});
  return EFI_SUCCESS;
}

EFI_STATUS LockBox::SetAttributes(const EFI_GUID& entry, std::uint64_t attributes) {
  for (auto& [guid, saved] : entries_)
    if (guid == entry) {
      saved.attributes = attributes;
      return EFI_SUCCESS;
    }
  return EFI_NOT_FOUND;
}

// The number of bytes written is the saved size, not length; length serves to refuse a caller's
// buffer that is too small.
EFI_STATUS LockBox::Restore(const EFI_GUID& entry, std::uint64_t address, std::uint64_t length) {
  for (auto& [guid, saved] : entries_) {
    if (!(guid == entry)) continue;
    std::uint64_t target = address;
    if (target == 0) {
      // Only an entry marked "restore in place" goes back to where it came from.
      if ((saved.attributes & 1) == 0) return EFI_INVALID_PARAMETER;
      target = saved.address;
    } else if (length < saved.data.size()) {
      return EFI_BUFFER_TOO_SMALL;
    }
    if (!saved.data.empty())
      std::memcpy(reinterpret_cast<void*>(static_cast<std::uintptr_t>(target)), saved.data.data(), saved.data.size());
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS LockBox::Handle(void* buffer, UINTN* size) {
  if (buffer == nullptr || size == nullptr || *size < kAttributesMessageSize) return EFI_INVALID_PARAMETER;
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  LockBoxFields fields{};
  // A 64-byte message supplies 48 bytes after the GUID, so fields.length keeps the zero it was
  // initialized with.
  std::memcpy(&fields, bytes + kHeaderGuid, std::min<std::size_t>(sizeof fields, *size - kHeaderGuid));
  Message message{fields.command, fields.entry, fields.buffer_or_attributes, 0, *size, EFI_SUCCESS};
  bool transfer = fields.command == 1 || fields.command == 3;
  if (transfer && *size < kTransferMessageSize) {
    message.status = EFI_INVALID_PARAMETER;
  } else if (fields.data_length != fields.message_length) {
    message.status = EFI_INVALID_PARAMETER;
  } else {
    if (transfer) message.length = fields.length;
    switch (fields.command) {
      case 1: message.status = Save(fields.entry, fields.buffer_or_attributes, fields.length); break;
      case 3: message.status = Restore(fields.entry, fields.buffer_or_attributes, fields.length); break;
      case 4: message.status = SetAttributes(fields.entry, fields.buffer_or_attributes); break;
      default: message.status = EFI_UNSUPPORTED; break;
    }
  }
  // The command's outcome travels in the message, while the function result says that the message
  // was processed. A caller has to check both.
  std::memcpy(bytes + kStatusOffset, &message.status, sizeof message.status);
  messages_.push_back(message);
  return EFI_SUCCESS;
}

}  // namespace sim
