/*
 * Builds mailbox requests and checks read responses byte by byte, so neither host byte order nor
 * buffer alignment matters.
 */
#include "setting_sync/mailbox_messages.h"

namespace mailbox {
namespace {

// Sits just above the seven command bits (8 to 14), so a read response has 0x8A in byte 1.
constexpr UINT32 kResponseBit = 1u << 15;
constexpr UINT32 kCommandShift = 8;
constexpr UINT32 kCommandMask = 0x7F;

void StoreLe32(UINT8* at, UINT32 value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<UINT8>(value >> (8 * i));
}

UINT32 LoadLe32(const UINT8* at) {
  UINT32 value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

// Read gives 0x0A | 0x0A << 8 = 0x0A0A, stored as 0A 0A 00 00. Byte 3, the completion code in a
// response, is therefore 0 in a request.
void StoreHeaderWord(UINT8* buffer, Command kind) {
  StoreLe32(buffer, kRequestClass | (static_cast<UINT32>(kind) << kCommandShift));
}

}  // namespace

void BuildSettingRequest(UINT8* Buffer, Command Kind, UINT32 N) {
  StoreHeaderWord(Buffer, Kind);
  StoreLe32(Buffer + 4, kSettingSelector);
  StoreLe32(Buffer + 8, 0);
  StoreLe32(Buffer + 12, N);
  Buffer[16] = 0;
}

void BuildCommitRequest(UINT8* Buffer) { StoreHeaderWord(Buffer, Command::Commit); }

bool AcceptReadResponse(const UINT8* Buffer, UINT32 Asked, UINT32* Returned) {
  const UINT32 word = LoadLe32(Buffer);
  const UINT32 length = LoadLe32(Buffer + 4);
  if (((word >> kCommandShift) & kCommandMask) != static_cast<UINT32>(Command::Read)) return false;
  if ((word & kResponseBit) == 0) return false;
  if (CompletionCode(Buffer) != kCompletionSuccess) return false;
  // The caller copies this many bytes into a buffer sized for Asked.
  if (length > Asked) return false;
  *Returned = length;
  return true;
}

}  // namespace mailbox
