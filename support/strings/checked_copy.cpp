// Bounded UTF-16 copy and append. Each check runs before anything is written, so a
// refused call leaves Destination as it was.
#include <cstdint>

#include "support/strings/strings.h"

namespace {

bool RefusedArguments(const CHAR16* Destination, UINTN DestinationMax, const CHAR16* Source) {
  return Destination == nullptr || Source == nullptr || DestinationMax == 0 || DestinationMax > kStringLimit;
}

// True when the Read characters at Source share memory with the Area characters at
// Destination.
bool Overlaps(const CHAR16* Source, UINTN Read, const CHAR16* Destination, UINTN Area) {
  const auto source = reinterpret_cast<std::uintptr_t>(Source);
  const auto destination = reinterpret_cast<std::uintptr_t>(Destination);
  return source < destination + Area * sizeof(CHAR16) && destination < source + Read * sizeof(CHAR16);
}

void CopyTerminated(CHAR16* To, const CHAR16* From, UINTN Count) {
  for (UINTN i = 0; i < Count; ++i) To[i] = From[i];
  To[Count] = 0;
}

// Appends at most Count characters of Source after the text of Destination.
[[nodiscard]] EFI_STATUS AppendUpTo(CHAR16* Destination, UINTN DestinationMax, const CHAR16* Source, UINTN Count) {
  const UINTN present = WideLengthBounded(Destination, DestinationMax);
  if (present == DestinationMax) return EFI_BAD_BUFFER_SIZE;
  const UINTN room = DestinationMax - present;  // characters left, the NUL's included
  const UINTN appended = WideLengthBounded(Source, Count < room ? Count : room);
  if (appended >= room) return EFI_BUFFER_TOO_SMALL;
  // The scan read the source's NUL too unless it stopped at Count.
  const UINTN read = appended < Count ? appended + 1 : appended;
  if (Overlaps(Source, read, Destination, DestinationMax)) return EFI_ACCESS_DENIED;
  CopyTerminated(Destination + present, Source, appended);
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS WideCopyChecked(CHAR16* Destination, UINTN DestinationMax, const CHAR16* Source) {
  if (RefusedArguments(Destination, DestinationMax, Source)) return EFI_INVALID_PARAMETER;
  const UINTN length = WideLengthBounded(Source, DestinationMax);
  if (length >= DestinationMax) return EFI_BUFFER_TOO_SMALL;
  if (Overlaps(Source, length + 1, Destination, DestinationMax)) return EFI_ACCESS_DENIED;
  CopyTerminated(Destination, Source, length);
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS WideAppendChecked(CHAR16* Destination, UINTN DestinationMax, const CHAR16* Source) {
  if (RefusedArguments(Destination, DestinationMax, Source)) return EFI_INVALID_PARAMETER;
  return AppendUpTo(Destination, DestinationMax, Source, kStringLimit + 1);
}

[[nodiscard]] EFI_STATUS WideAppendCountChecked(CHAR16* Destination, UINTN DestinationMax, const CHAR16* Source,
                                                UINTN Count) {
  if (RefusedArguments(Destination, DestinationMax, Source) || Count > kStringLimit) return EFI_INVALID_PARAMETER;
  return AppendUpTo(Destination, DestinationMax, Source, Count);
}
