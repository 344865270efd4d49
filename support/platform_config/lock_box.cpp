#include "support/platform_config/lock_box.h"

#include "support/memory/memory.h"
#include "support/platform_config/smm_channel.h"
#include "uefi/protocols/smm_communication.h"

namespace {

// Message lengths count from Command on; attribute messages stop before the 8-byte Length. The
// communicate sizes add the 24-byte header: 48 gives 72 and 40 gives 64.
constexpr UINT64 kTransferMessageLength = 48;
constexpr UINT64 kAttributesMessageLength = 40;
constexpr UINTN kTransferCommunicateSize = 72;
constexpr UINTN kAttributesCommunicateSize = 64;

[[nodiscard]] EFI_STATUS SendLockBoxMessage(UINT32 Command, const EFI_GUID& Entry, UINT64 BufferOrAttributes,
                                            UINT64 Length) {
  EFI_SMM_COMMUNICATION_PROTOCOL* smm = SmmCommunication();
  if (smm == nullptr) return EFI_NOT_STARTED;
  LockBoxMessage local;
  void* buffer = SmmCommunicationBuffer();
  auto* message = static_cast<LockBoxMessage*>(buffer != nullptr ? buffer : &local);

  bool attributes = Command == kLockBoxSetAttributes;
  UINT64 messageLength = attributes ? kAttributesMessageLength : kTransferMessageLength;
  UINTN size = attributes ? kAttributesCommunicateSize : kTransferCommunicateSize;
  ZeroBytes(message, size);
  message->HeaderGuid = kLockBoxMessageGuid;
  message->MessageLength = messageLength;
  message->Command = Command;
  message->DataLength = static_cast<UINT32>(messageLength);
  message->ReturnStatus = ~0ULL;
  message->Entry = Entry;
  message->BufferOrAttributes = BufferOrAttributes;
  if (!attributes) message->Length = Length;
  smm->Communicate(smm, message, &size);
  return message->ReturnStatus;
}

}  // namespace

// The message carries the address of Buffer, not its bytes.
EFI_STATUS LockBoxSave(const EFI_GUID& Entry, const void* Buffer, UINT64 Length) {
  return SendLockBoxMessage(kLockBoxSave, Entry, reinterpret_cast<std::uintptr_t>(Buffer), Length);
}

EFI_STATUS LockBoxSetAttributes(const EFI_GUID& Entry) {
  return SendLockBoxMessage(kLockBoxSetAttributes, Entry, kLockBoxRestoreInPlace, 0);
}

[[nodiscard]] EFI_STATUS LockBoxRestore() {
  return SendLockBoxMessage(kLockBoxRestore, kBootScriptTableLockBoxGuid, 0, 0);
}
