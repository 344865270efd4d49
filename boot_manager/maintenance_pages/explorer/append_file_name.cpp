// AppendFileName: the explorer's path of a name inside a directory.
#include "boot_manager/maintenance_pages/explorer/append_file_name.h"

#include "support/memory/memory.h"
#include "support/memory/pool.h"

namespace {

UINTN Length(const CHAR16* Text) {
  UINTN length = 0;
  while (Text[length] != 0) ++length;
  return length;
}

// Moves the string at From (terminator included) down to To; the two overlap.
void MoveDown(CHAR16* To, const CHAR16* From) {
  UINTN characters = Length(From) + 1;
  CopyBytes(To, From, characters * sizeof(CHAR16));
}

// Takes "\x\..\" and "\.\" steps out, left to right, never cutting before Path.
void Normalise(CHAR16* Path) {
  CHAR16* lastSlash = Path;
  for (CHAR16* at = Path; *at != 0; ++at) {
    if (at[0] != u'\\') continue;
    if (at[1] == u'.' && at[2] == u'.' && at[3] == u'\\') {
      MoveDown(lastSlash, at + 3);
      at = lastSlash;
    } else if (at[1] == u'.' && at[2] == u'\\') {
      MoveDown(at, at + 2);
      at = lastSlash;
    } else {
      lastSlash = at;
    }
  }
}

}  // namespace

CHAR16* AppendFileName(const CHAR16* Path, const CHAR16* Name) {
  if (Path == nullptr || Name == nullptr) return nullptr;
  const UINTN pathLength = Length(Path);
  const UINTN nameLength = Length(Name);
  // 2 x path + 2 x name + 6 bytes: the separator, the terminator and a spare character.
  constexpr UINTN kMax = ~static_cast<UINTN>(0);
  if (pathLength > (kMax - 6) / 2 || nameLength > (kMax - 6 - 2 * pathLength) / 2) return nullptr;
  const UINTN size = 2 * pathLength + 2 * nameLength + 6;
  auto* result = static_cast<CHAR16*>(PoolAllocZeroed(size));
  if (result == nullptr) return nullptr;
  CopyBytes(result, Path, pathLength * sizeof(CHAR16));
  UINTN at = pathLength;
  if (!(pathLength == 1 && Path[0] == u'\\')) result[at++] = u'\\';
  CopyBytes(result + at, Name, nameLength * sizeof(CHAR16));
  result[at + nameLength] = 0;
  Normalise(result);
  return result;
}
