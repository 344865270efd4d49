#include "sim/pi/pcd_database.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sim/machine/config_node.h"

namespace sim {
namespace {

PcdDatabase* g_active = nullptr;

// The protocol functions receive no instance, so they find theirs through g_active; Activate must
// have run first. Counting happens before any argument check, so failed calls are counted too,
// under names such as "Pcd.Get8".
PcdDatabase& Current(const char* name) {
  g_active->instruments_.Count(std::string("Pcd.") + name);
  return *g_active;
}

std::size_t TypeSize(PcdType type) {
  switch (type) {
    case PcdType::U8: return 1;
    case PcdType::U16: return 2;
    case PcdType::U32: return 4;
    case PcdType::U64: return 8;
    case PcdType::Bool: return 1;
    case PcdType::Pointer: return 0;
  }
  return 0;
}

// The SKU argument is ignored: the call is counted and the values stay the same.
void EFIAPI SetSku(UINTN) { Current("SetSku"); }
UINT8 EFIAPI Get8(const EFI_GUID* Guid, UINTN TokenNumber) {
  return static_cast<UINT8>(Current("Get8").ReadInteger("Get8", Guid, TokenNumber, 1));
}
UINT16 EFIAPI Get16(const EFI_GUID* Guid, UINTN TokenNumber) {
  return static_cast<UINT16>(Current("Get16").ReadInteger("Get16", Guid, TokenNumber, 2));
}
UINT32 EFIAPI Get32(const EFI_GUID* Guid, UINTN TokenNumber) {
  return static_cast<UINT32>(Current("Get32").ReadInteger("Get32", Guid, TokenNumber, 4));
}
UINT64 EFIAPI Get64(const EFI_GUID* Guid, UINTN TokenNumber) {
  return Current("Get64").ReadInteger("Get64", Guid, TokenNumber, 8);
}
BOOLEAN EFIAPI GetBool(const EFI_GUID* Guid, UINTN TokenNumber) {
  return Current("GetBool").ReadInteger("GetBool", Guid, TokenNumber, 1) != 0;
}

// The pointer leads to the live storage, so a later Set of the token shows through it without
// another call.
void* EFIAPI GetPtr(const EFI_GUID* Guid, UINTN TokenNumber) {
  auto& self = Current("GetPtr");
  auto* token = self.Find(Guid, TokenNumber);
  if (!token) {
    self.NoteMisuse("GetPtr", Guid, TokenNumber, "unknown token");
    return nullptr;
  }
  return token->storage.data();
}

UINTN EFIAPI GetSize(const EFI_GUID* Guid, UINTN TokenNumber) {
  auto& self = Current("GetSize");
  auto* token = self.Find(Guid, TokenNumber);
  if (!token) {
    self.NoteMisuse("GetSize", Guid, TokenNumber, "unknown token");
    return 0;
  }
  return token->size;
}

EFI_STATUS EFIAPI Set8(const EFI_GUID* Guid, UINTN TokenNumber, UINT8 Value) {
  return Current("Set8").WriteInteger(Guid, TokenNumber, 1, Value);
}
EFI_STATUS EFIAPI Set16(const EFI_GUID* Guid, UINTN TokenNumber, UINT16 Value) {
  return Current("Set16").WriteInteger(Guid, TokenNumber, 2, Value);
}
EFI_STATUS EFIAPI Set32(const EFI_GUID* Guid, UINTN TokenNumber, UINT32 Value) {
  return Current("Set32").WriteInteger(Guid, TokenNumber, 4, Value);
}
EFI_STATUS EFIAPI Set64(const EFI_GUID* Guid, UINTN TokenNumber, UINT64 Value) {
  return Current("Set64").WriteInteger(Guid, TokenNumber, 8, Value);
}
EFI_STATUS EFIAPI SetBool(const EFI_GUID* Guid, UINTN TokenNumber, BOOLEAN Value) {
  return Current("SetBool").WriteInteger(Guid, TokenNumber, 1, Value ? 1 : 0);
}
EFI_STATUS EFIAPI SetPtr(const EFI_GUID* Guid, UINTN TokenNumber, UINTN* SizeOfValue, void* Buffer) {
  return Current("SetPtr").WriteBytes(Guid, TokenNumber, SizeOfValue, Buffer);
}

EFI_STATUS EFIAPI CallbackOnSet(const EFI_GUID* Guid, UINTN CallBackToken, EFI_PCD_PROTOCOL_CALLBACK CallBackFunction) {
  auto& self = Current("CallbackOnSet");
  if (CallBackFunction == nullptr) return EFI_INVALID_PARAMETER;
  auto* token = self.Find(Guid, CallBackToken);
  if (!token) return EFI_NOT_FOUND;
  // Nothing filters duplicates: a function registered twice runs twice per Set, and CancelCallback
  // removes one registration at a time.
  token->callbacks.push_back(CallBackFunction);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CancelCallback(const EFI_GUID* Guid, UINTN CallBackToken,
                                 EFI_PCD_PROTOCOL_CALLBACK CallBackFunction) {
  auto& self = Current("CancelCallback");
  if (CallBackFunction == nullptr) return EFI_INVALID_PARAMETER;
  auto* token = self.Find(Guid, CallBackToken);
  if (!token) return EFI_NOT_FOUND;
  auto found = std::find(token->callbacks.begin(), token->callbacks.end(), CallBackFunction);
  if (found == token->callbacks.end()) return EFI_NOT_FOUND;
  token->callbacks.erase(found);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetNextToken(const EFI_GUID* Guid, UINTN* TokenNumber) {
  auto& self = Current("GetNextToken");
  if (TokenNumber == nullptr) return EFI_INVALID_PARAMETER;
  // This database keeps every token in a named space; the default space is empty.
  if (Guid == nullptr) return EFI_NOT_FOUND;
  // tokens_ is sorted, so the numbers collected here are ascending. With tokens 3 and 7, passing 0
  // gives 3, passing 3 gives 7, and passing 7 gives 0.
  std::vector<UINTN> numbers;
  for (const auto& token : self.tokens_)
    if (token.space == *Guid) numbers.push_back(token.number);
  if (numbers.empty()) return EFI_NOT_FOUND;
  if (*TokenNumber == 0) {
    *TokenNumber = numbers.front();
    return EFI_SUCCESS;
  }
  auto at = std::find(numbers.begin(), numbers.end(), *TokenNumber);
  if (at == numbers.end()) return EFI_NOT_FOUND;
  ++at;
  *TokenNumber = at == numbers.end() ? 0 : *at;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetNextTokenSpace(const EFI_GUID** Guid) {
  auto& self = Current("GetNextTokenSpace");
  if (Guid == nullptr) return EFI_INVALID_PARAMETER;
  if (*Guid == nullptr) {
    *Guid = self.spaces_.empty() ? nullptr : &self.spaces_.front();
    return EFI_SUCCESS;
  }
  for (std::size_t i = 0; i < self.spaces_.size(); ++i) {
    // Spaces are compared by value, so the caller may pass its own copy of the GUID; the pointer
    // handed back leads into spaces_.
    if (self.spaces_[i] == **Guid) {
      *Guid = i + 1 < self.spaces_.size() ? &self.spaces_[i + 1] : nullptr;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

}  // namespace

PcdDatabase::PcdDatabase(Instruments& instruments, const std::vector<PcdSeed>& seeds) : instruments_(instruments) {
  for (const auto& seed : seeds) {
    if (std::find(spaces_.begin(), spaces_.end(), seed.space) == spaces_.end()) spaces_.push_back(seed.space);
    Token token{seed.space,        static_cast<UINTN>(seed.token),          seed.type, seed.value,
                seed.value.size(), static_cast<std::size_t>(seed.max_size), 0,         {}};
    token.storage.resize(std::max<std::size_t>(seed.max_size, 1), 0);  // GetPtr never returns null
    tokens_.push_back(std::move(token));
  }
  auto space_index = [&](const EFI_GUID& space) {
    return std::find(spaces_.begin(), spaces_.end(), space) - spaces_.begin();
  };
  std::stable_sort(tokens_.begin(), tokens_.end(), [&](const Token& a, const Token& b) {
    auto sa = space_index(a.space), sb = space_index(b.space);
    return sa != sb ? sa < sb : a.number < b.number;
  });

  protocol_.SetSku = SetSku;
  protocol_.Get8 = Get8;
  protocol_.Get16 = Get16;
  protocol_.Get32 = Get32;
  protocol_.Get64 = Get64;
  protocol_.GetPtr = GetPtr;
  protocol_.GetBool = GetBool;
  protocol_.GetSize = GetSize;
  protocol_.Set8 = Set8;
  protocol_.Set16 = Set16;
  protocol_.Set32 = Set32;
  protocol_.Set64 = Set64;
  protocol_.SetPtr = SetPtr;
  protocol_.SetBool = SetBool;
  protocol_.CallbackOnSet = CallbackOnSet;
  protocol_.CancelCallback = CancelCallback;
  protocol_.GetNextToken = GetNextToken;
  protocol_.GetNextTokenSpace = GetNextTokenSpace;
}

PcdDatabase::~PcdDatabase() {
  // Only the active database clears the pointer, so destroying an older one leaves its successor
  // in service.
  if (g_active == this) g_active = nullptr;
}

void PcdDatabase::Activate() { g_active = this; }
PcdDatabase* PcdDatabase::Active() { return g_active; }

PcdDatabase::Token* PcdDatabase::Find(const EFI_GUID* space, UINTN number) {
  if (space == nullptr) return nullptr;
  // The sort is stable, so if two seeds share space and number, the earlier one is found.
  for (auto& token : tokens_)
    if (token.number == number && token.space == *space) return &token;
  return nullptr;
}

void PcdDatabase::NoteMisuse(const char* service, const EFI_GUID* space, UINTN number, const char* problem) {
  char token[40];
  std::snprintf(token, sizeof token, ":0x%llx", static_cast<unsigned long long>(number));
  misuses_.push_back(std::string(service) + " of " + problem + " " + (space ? FormatGuid(*space) : "(null space)") +
                     token);
}

std::uint64_t PcdDatabase::ReadInteger(const char* service, const EFI_GUID* space, UINTN number, std::size_t width) {
  Token* token = Find(space, number);
  if (!token) {
    NoteMisuse(service, space, number, "unknown token");
    return 0;
  }
  // Only the current size is compared, not the type, so Get8 and GetBool can both read a one-byte
  // token.
  if (token->size != width) {
    NoteMisuse(service, space, number, "a token of another size,");
    return 0;
  }
  // Starting from zero keeps the upper bytes clear when fewer than eight are copied; the copy
  // relies on a little-endian host.
  std::uint64_t value = 0;
  std::memcpy(&value, token->storage.data(), width);
  return value;
}

void PcdDatabase::RunCallbacks(Token& token) {
  // A callback may cancel itself: walk a copy.
  auto callbacks = token.callbacks;
  // Callbacks get the live storage and the size already updated, so they see the new value. One
  // cancelled by an earlier callback in the same round still runs, since the copy holds it.
  for (auto callback : callbacks) callback(&token.space, token.number, token.storage.data(), token.size);
}

EFI_STATUS PcdDatabase::WriteInteger(const EFI_GUID* space, UINTN number, std::size_t width, std::uint64_t value) {
  Token* token = Find(space, number);
  if (!token) return EFI_NOT_FOUND;
  // Writes go by the declared type, unlike reads: Set32 on a pointer token is refused even when
  // its current size is 4.
  if (token->type == PcdType::Pointer || TypeSize(token->type) != width) return EFI_INVALID_PARAMETER;
  std::memcpy(token->storage.data(), &value, width);
  ++token->sets;
  RunCallbacks(*token);
  return EFI_SUCCESS;
}

EFI_STATUS PcdDatabase::WriteBytes(const EFI_GUID* space, UINTN number, UINTN* size, const void* buffer) {
  if (size == nullptr || (buffer == nullptr && *size != 0)) return EFI_INVALID_PARAMETER;
  Token* token = Find(space, number);
  if (!token) return EFI_NOT_FOUND;
  if (token->type != PcdType::Pointer) {
    if (*size != TypeSize(token->type)) return EFI_INVALID_PARAMETER;
  } else if (*size > token->max_size) {
    *size = token->max_size;
    return EFI_INVALID_PARAMETER;
  }
  // A shorter value leaves the old bytes behind it in storage; the size alone marks where the
  // value ends.
  if (*size) std::memcpy(token->storage.data(), buffer, *size);
  if (token->type == PcdType::Pointer) token->size = *size;
  ++token->sets;
  RunCallbacks(*token);
  return EFI_SUCCESS;
}

}  // namespace sim
