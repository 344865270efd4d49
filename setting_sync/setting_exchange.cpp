#include "setting_sync/setting_exchange.h"

#include "setting_sync/hob_list.h"
#include "setting_sync/locate.h"
#include "setting_sync/mailbox_messages.h"
#include "setting_sync/pool_buffer.h"
#include "setting_sync/sync_markers.h"
#include "uefi/protocols/management_mailbox.h"

namespace {

using mailbox::Command;

// The mailbox, when it is installed and its state says it may be used.
[[nodiscard]] EFI_STATUS OpenIdleMailbox(ManagementMailboxProtocol** Mailbox) {
  const auto located = LocateInterface<ManagementMailboxProtocol>();
  *Mailbox = located.Interface;
  if (!located.Succeeded()) return located.Status;
  UINT32 state = ~0u;
  if (EFI_ERROR((*Mailbox)->GetMailboxState(&state)) || state != kMailboxStateReady) return EFI_UNSUPPORTED;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS Submit(ManagementMailboxProtocol* Mailbox, UINT8* Buffer, UINT32 RequestLength,
                                UINT32 Capacity) {
  UINT32 response_length = Capacity;
  return Mailbox->SubmitRequest(kMailboxChannel, Buffer, RequestLength, &response_length, kMailboxFlags,
                                kMailboxTarget);
}

// Write and commit answer with a completion code only: a non-zero code is a device
// error whatever the submission returned.
[[nodiscard]] EFI_STATUS StatusOfCompletion(EFI_STATUS Submitted, const UINT8* Response) {
  return mailbox::CompletionCode(Response) != mailbox::kCompletionSuccess ? EFI_DEVICE_ERROR : Submitted;
}

// Request and response lengths are 32-bit fields; larger settings cannot be expressed.
constexpr UINT32 kLargestSetting = ~0u - mailbox::kSettingRequestLength;

bool CommitIsBlocked() {
  return FindGuidHob(gSettingSync.HobList, kCommitBlockingHobGuid) != nullptr ||
         IsProtocolInstalled(kCommitBlockingProtocolGuid);
}

}  // namespace

[[nodiscard]] EFI_STATUS ReadSetting(UINT32* Size, UINT8* Buffer) {
  ManagementMailboxProtocol* box = nullptr;
  EFI_STATUS status = OpenIdleMailbox(&box);
  if (EFI_ERROR(status)) return status;
  const UINT32 asked = *Size;
  if (asked > kLargestSetting) return EFI_INVALID_PARAMETER;

  const UINT32 capacity = asked + mailbox::kReadDataOffset;
  PoolBuffer request;
  if (!request.AllocateZeroed(capacity > mailbox::kSettingRequestLength ? capacity : mailbox::kSettingRequestLength))
    return EFI_OUT_OF_RESOURCES;
  for (UINT32 i = 0; i < asked; ++i) Buffer[i] = 0;

  UINT8* message = request.Bytes();
  mailbox::BuildSettingRequest(message, Command::Read, asked);
  status = Submit(box, message, mailbox::kSettingRequestLength, capacity);
  if (EFI_ERROR(status)) return status;

  UINT32 returned = 0;
  if (!mailbox::AcceptReadResponse(message, asked, &returned)) return EFI_DEVICE_ERROR;
  for (UINT32 i = 0; i < returned; ++i) Buffer[i] = message[mailbox::kReadDataOffset + i];
  *Size = returned;
  return status;
}

[[nodiscard]] EFI_STATUS WriteSetting(UINT32 Size, const UINT8* Buffer) {
  ManagementMailboxProtocol* box = nullptr;
  EFI_STATUS status = OpenIdleMailbox(&box);
  if (EFI_ERROR(status)) return status;
  if (Size > kLargestSetting) return EFI_INVALID_PARAMETER;

  const UINT32 length = Size + mailbox::kSettingRequestLength;
  PoolBuffer request;
  if (!request.AllocateZeroed(length)) return EFI_OUT_OF_RESOURCES;
  UINT8* message = request.Bytes();
  mailbox::BuildSettingRequest(message, Command::Write, Size);
  for (UINT32 i = 0; i < Size; ++i) message[mailbox::kSettingRequestLength + i] = Buffer[i];

  status = Submit(box, message, length, mailbox::kStatusResponseLength);
  return StatusOfCompletion(status, message);
}

EFI_STATUS CommitSetting() {
  ManagementMailboxProtocol* box = nullptr;
  EFI_STATUS status = OpenIdleMailbox(&box);
  if (EFI_ERROR(status)) return status;
  // Checked at each commit, so a blocking protocol installed after start-up still counts. The
  // written setting then stays uncommitted.
  if (CommitIsBlocked()) return EFI_UNSUPPORTED;

  UINT8 message[mailbox::kCommitRequestLength] = {};
  mailbox::BuildCommitRequest(message);
  status = Submit(box, message, mailbox::kCommitRequestLength, mailbox::kStatusResponseLength);
  return StatusOfCompletion(status, message);
}
