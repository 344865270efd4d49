#include <cstring>

#include "sim/runtime/variable_store.h"
#include "sim/smm/smm_handlers.h"

namespace sim {
namespace {

#pragma pack(push, 1)
// Packing keeps name_size at byte 60, right after attributes; natural alignment would move it to
// 64 and shift what follows.
struct VariableMessageHeader {
  EFI_GUID header_guid;
  std::uint64_t message_length;
  std::uint64_t return_status;
  std::uint32_t signature;
  std::uint32_t function;
  EFI_GUID guid;
  std::uint32_t attributes;
  std::uint64_t name_size;
  std::uint64_t data_size;
  std::uint8_t reserved[2];
};
#pragma pack(pop)
static_assert(sizeof(VariableMessageHeader) == 78);

constexpr std::uint32_t kSignature = 'S' | 'S' << 8 | 'V' << 16 | 'S' << 24;
constexpr std::uint32_t kSetVariable = 0x21;

}  // namespace

EFI_STATUS SmmVariableHandler::Handle(void* buffer, UINTN* size) {
  if (buffer == nullptr || size == nullptr || *size < sizeof(VariableMessageHeader)) return EFI_INVALID_PARAMETER;
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  VariableMessageHeader header;
  std::memcpy(&header, bytes, sizeof header);
  Message message{header.function, {}, header.guid, header.attributes, {}, *size, EFI_SUCCESS};
  // Name and data must lie inside the buffer handed over; the name is UTF-16 with its NUL.
  std::uint64_t room = *size - sizeof header;
  if (header.signature != kSignature) {
    message.status = EFI_UNSUPPORTED;
  } else if (header.function != kSetVariable) {
    message.status = EFI_UNSUPPORTED;
  } else if (header.name_size < 2 || header.name_size % 2 != 0 || header.name_size > room ||
             header.data_size > room - header.name_size) {
    message.status = EFI_INVALID_PARAMETER;
  } else {
    const std::uint8_t* name = bytes + sizeof header;
    for (std::uint64_t i = 0; i + 1 < header.name_size; i += 2)
      message.name.push_back(static_cast<char16_t>(name[i] | name[i + 1] << 8));
    if (message.name.empty() || message.name.back() != u'\0') {
      message.status = EFI_INVALID_PARAMETER;
    } else {
      message.name.pop_back();
      const std::uint8_t* data = name + header.name_size;
      message.data.assign(data, data + header.data_size);
      message.status = variables_ == nullptr ? EFI_NOT_READY
                                             : variables_->Set(message.name.c_str(), &header.guid, header.attributes,
                                                               message.data.size(), message.data.data());
    }
  }
  std::memcpy(bytes + offsetof(VariableMessageHeader, return_status), &message.status, sizeof message.status);
  messages_.push_back(std::move(message));
  return EFI_SUCCESS;
}

}  // namespace sim
