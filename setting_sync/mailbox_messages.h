// Byte layout of the three mailbox messages (read, write and commit of the setting)
// and the checks a response must pass. All multi-byte fields are little-endian; the
// first four bytes, read as one 32-bit word, carry the command and, in a response,
// the response bit and the completion code.
#pragma once

#include "uefi/base_types.h"

namespace mailbox {

enum class Command : UINT8 { Commit = 0x04, Read = 0x0A, Write = 0x0B };

inline constexpr UINT8 kRequestClass = 0x0A;            // byte 0 of every request
inline constexpr UINT32 kSettingSelector = 0x10020600;  // bytes 4 to 7 of read and write
inline constexpr UINT32 kSettingRequestLength = 17;     // read request; write adds its data
inline constexpr UINT32 kReadDataOffset = 8;            // read response: data begin here
inline constexpr UINT32 kStatusResponseLength = 4;      // capacity for write and commit
inline constexpr UINT32 kCommitRequestLength = 4;
inline constexpr UINT32 kCompletionCodeOffset = 3;
inline constexpr UINT8 kCompletionSuccess = 0;

// The 17-byte header of a read or write request for N setting bytes, at Buffer
// (which holds at least 17 bytes).
void BuildSettingRequest(UINT8* Buffer, Command Kind, UINT32 N);

// The 4-byte commit request.
void BuildCommitRequest(UINT8* Buffer);

// A read response (Buffer holds at least 8 bytes) is accepted when it is a response to
// a read, its completion code is 0 and it returns at most Asked bytes; *Returned is
// then their number.
bool AcceptReadResponse(const UINT8* Buffer, UINT32 Asked, UINT32* Returned);

inline UINT8 CompletionCode(const UINT8* Buffer) { return Buffer[kCompletionCodeOffset]; }

}  // namespace mailbox
