// Dynamic PCDs and the PI EFI_PCD_PROTOCOL over them. Token spaces, token numbers, types
// and values come from the machine description. Integer tokens hold their type's size;
// pointer tokens hold up to their maximum size and report their current size.
//
// Semantics: GetNextToken walks a space's tokens in ascending order (0 starts the walk,
// 0 ends it with EFI_SUCCESS; an unknown space or token gives EFI_NOT_FOUND).
// GetNextTokenSpace walks spaces in machine order (null starts, null ends). A Get of an
// unknown token, or of a token of another size, returns 0 (real databases assert) and is
// recorded as a misuse in the run report. Set of an unknown token: EFI_NOT_FOUND; of the
// wrong size: EFI_INVALID_PARAMETER; SetPtr beyond the maximum size:
// EFI_INVALID_PARAMETER with *SizeOfValue set to the maximum. Callbacks registered with
// CallbackOnSet run after each successful Set of their token.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/core/instruments.h"
#include "sim/machine/machine.h"
#include "uefi/protocols/pcd.h"

namespace sim {

class PcdDatabase {
 public:
  struct Token {
    EFI_GUID space;
    UINTN number;
    PcdType type;
    std::vector<std::uint8_t> storage;  // max_size bytes; never reallocated (GetPtr hands it out)
    std::size_t size;                   // current size
    std::size_t max_size;               // largest value SetPtr accepts
    std::uint64_t sets = 0;
    std::vector<EFI_PCD_PROTOCOL_CALLBACK> callbacks;
  };

  PcdDatabase(Instruments& instruments, const std::vector<PcdSeed>& seeds);
  ~PcdDatabase();

  EFI_PCD_PROTOCOL* Protocol() { return &protocol_; }
  void Activate();
  static PcdDatabase* Active();

  Token* Find(const EFI_GUID* space, UINTN number);
  const std::vector<Token>& Tokens() const { return tokens_; }
  // "Get32 of unknown token c51f1883-...:0x30000017", in call order.
  const std::vector<std::string>& Misuses() const { return misuses_; }

  // Protocol glue.
  Instruments& instruments_;
  std::uint64_t ReadInteger(const char* service, const EFI_GUID* space, UINTN number, std::size_t width);
  EFI_STATUS WriteInteger(const EFI_GUID* space, UINTN number, std::size_t width, std::uint64_t value);
  EFI_STATUS WriteBytes(const EFI_GUID* space, UINTN number, UINTN* size, const void* buffer);
  void NoteMisuse(const char* service, const EFI_GUID* space, UINTN number, const char* problem);
  void RunCallbacks(Token& token);
  std::vector<Token> tokens_;  // ordered by space (machine order) then ascending number
  std::vector<EFI_GUID> spaces_;

 private:
  std::vector<std::string> misuses_;
  EFI_PCD_PROTOCOL protocol_{};
};

}  // namespace sim
