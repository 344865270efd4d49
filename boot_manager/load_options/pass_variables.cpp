#include "boot_manager/load_options/pass_variables.h"

#include "boot_manager/core/platform_variables.h"
#include "support/memory/memory.h"
#include "support/memory/pool.h"
#include "support/services.h"
#include "support/strings/strings.h"
#include "uefi/tables.h"

namespace {

// Longer names are not kept: the pass hands their calls to the store as they are.
constexpr UINTN kNameLimit = 256;

// The buffer of a variable's first read: a load option, a language or the Setup
// variable fits; an order list of many options takes a second call.
constexpr UINTN kFirstReadBytes = 512;

enum class Held : UINT8 { Nothing, Present, Missing };

struct PassEntry {
  CHAR16* Name;  // pool; null: a free slot
  EFI_GUID Guid;
  Held State;
  bool Unwritten;  // Present, not yet in the store (an order list written later)
  UINT32 Attributes;
  UINT8* Data;  // pool, Size bytes (null for an empty or missing variable)
  UINTN Size;
};

constexpr UINTN kReleaseLimit = 4;

struct PassState {
  UINTN Depth;
  EFI_RUNTIME_SERVICES* Platform;  // the table the pointer had before the pass
  EFI_RUNTIME_SERVICES Services;   // its copy with the pass's variable services
  PassEntry* Entries;              // open addressing, Capacity slots (a power of two)
  UINTN Capacity;
  UINTN Used;
  void (*Releases[kReleaseLimit])();  // tables of the pass kept by others
  UINTN ReleaseCount;
};

constinit PassState gPass = {};

// Drops the tables others built for this pass; they register again when they rebuild.
void ReleasePassTables() {
  UINTN count = gPass.ReleaseCount;
  gPass.ReleaseCount = 0;
  for (UINTN i = 0; i < count; ++i) gPass.Releases[i]();
}

UINT64 HashOf(const CHAR16* Name, UINTN Length, const EFI_GUID* Guid) {
  UINT64 hash = 0xcbf29ce484222325ull;
  for (UINTN i = 0; i < Length; ++i) hash = (hash ^ Name[i]) * 0x100000001b3ull;
  const auto* guid = reinterpret_cast<const UINT8*>(Guid);
  for (UINTN i = 0; i < sizeof(EFI_GUID); ++i) hash = (hash ^ guid[i]) * 0x100000001b3ull;
  return hash;
}

bool SameKey(const PassEntry& Entry, const CHAR16* Name, UINTN Length, const EFI_GUID* Guid) {
  return CompareBytes(&Entry.Guid, Guid, sizeof(EFI_GUID)) == 0 &&
         CompareBytes(Entry.Name, Name, (Length + 1) * sizeof(CHAR16)) == 0;
}

void FreeEntry(PassEntry* Entry) {
  PoolFree(Entry->Name);
  PoolFree(Entry->Data);
  *Entry = {};
}

void DropTable() {
  for (UINTN i = 0; i < gPass.Capacity; ++i) FreeEntry(&gPass.Entries[i]);
  PoolFree(gPass.Entries);
  gPass.Entries = nullptr;
  gPass.Capacity = 0;
  gPass.Used = 0;
}

PassEntry* Slot(PassEntry* Entries, UINTN Capacity, const CHAR16* Name, UINTN Length, const EFI_GUID* Guid) {
  UINTN index = static_cast<UINTN>(HashOf(Name, Length, Guid)) & (Capacity - 1);
  while (Entries[index].Name != nullptr && !SameKey(Entries[index], Name, Length, Guid))
    index = (index + 1) & (Capacity - 1);
  return &Entries[index];
}

// Room for one more entry; false without memory (the pass then keeps nothing new).
bool Reserve() {
  if (gPass.Capacity != 0 && (gPass.Used + 1) * 2 <= gPass.Capacity) return true;
  UINTN capacity = gPass.Capacity == 0 ? 64 : gPass.Capacity * 2;
  auto* entries = static_cast<PassEntry*>(PoolAllocZeroed(capacity * sizeof(PassEntry)));
  if (entries == nullptr) return false;
  for (UINTN i = 0; i < gPass.Capacity; ++i) {
    PassEntry& old = gPass.Entries[i];
    if (old.Name == nullptr) continue;
    *Slot(entries, capacity, old.Name, WideLengthBounded(old.Name, kNameLimit), &old.Guid) = old;
  }
  PoolFree(gPass.Entries);
  gPass.Entries = entries;
  gPass.Capacity = capacity;
  return true;
}

// The entry of the variable, made (holding nothing) when there is none; null for a name
// the pass does not keep or without memory.
PassEntry* EntryFor(const CHAR16* Name, const EFI_GUID* Guid) {
  if (Name == nullptr || Guid == nullptr) return nullptr;
  UINTN length = WideLengthBounded(Name, kNameLimit + 1);
  if (length == 0 || length > kNameLimit) return nullptr;
  if (gPass.Capacity != 0) {
    PassEntry* found = Slot(gPass.Entries, gPass.Capacity, Name, length, Guid);
    if (found->Name != nullptr) return found;
  }
  if (!Reserve()) return nullptr;
  PassEntry* slot = Slot(gPass.Entries, gPass.Capacity, Name, length, Guid);
  slot->Name = static_cast<CHAR16*>(PoolDuplicate((length + 1) * sizeof(CHAR16), Name));
  if (slot->Name == nullptr) return nullptr;
  CopyBytes(&slot->Guid, Guid, sizeof(EFI_GUID));
  slot->State = Held::Nothing;
  gPass.Used += 1;
  return slot;
}

void Forget(PassEntry* Entry) {
  Entry->Unwritten = false;
  PoolFree(Entry->Data);
  Entry->Data = nullptr;
  Entry->Size = 0;
  Entry->State = Held::Nothing;
}

// Keeps Data as the entry's bytes; false (the entry holding nothing) without memory.
bool Keep(PassEntry* Entry, UINT32 Attributes, UINTN Size, const void* Data) {
  Forget(Entry);
  if (Size != 0) {
    Entry->Data = static_cast<UINT8*>(PoolDuplicate(Size, Data));
    if (Entry->Data == nullptr) return false;
  }
  Entry->Size = Size;
  Entry->Attributes = Attributes;
  Entry->State = Held::Present;
  return true;
}

// Reads the variable from the store into its entry. Each call is a round trip into the
// variable service, so a variable that fits kFirstReadBytes is read in one call; a
// larger one is read again into a buffer of the size the first call reported.
void Fill(PassEntry* Entry) {
  EFI_RUNTIME_SERVICES* store = gPass.Platform;
  UINT8 first[kFirstReadBytes];
  UINTN size = sizeof(first);
  UINT32 attributes = 0;
  EFI_STATUS status = store->GetVariable(Entry->Name, &Entry->Guid, &attributes, &size, first);
  if (status == EFI_NOT_FOUND) {
    Forget(Entry);
    Entry->State = Held::Missing;
    return;
  }
  if (status == EFI_SUCCESS) {
    Keep(Entry, attributes, size, first);
    return;
  }
  if (status != EFI_BUFFER_TOO_SMALL) return;
  PoolPtr<UINT8> data(static_cast<UINT8*>(PoolAlloc(size)));
  if (!data) return;
  status = store->GetVariable(Entry->Name, &Entry->Guid, &attributes, &size, data.Get());
  if (status != EFI_SUCCESS) return;
  Forget(Entry);
  Entry->Data = data.Release();
  Entry->Size = size;
  Entry->Attributes = attributes;
  Entry->State = Held::Present;
}

[[nodiscard]] EFI_STATUS EFIAPI PassGetVariable(const CHAR16* Name, const EFI_GUID* Guid, UINT32* Attributes,
                                                UINTN* DataSize, void* Data) {
  PassEntry* entry = DataSize != nullptr ? EntryFor(Name, Guid) : nullptr;
  if (entry != nullptr && entry->State == Held::Nothing) Fill(entry);
  if (entry == nullptr || entry->State == Held::Nothing)
    return gPass.Platform->GetVariable(Name, Guid, Attributes, DataSize, Data);
  if (entry->State == Held::Missing) return EFI_NOT_FOUND;
  if (Attributes != nullptr) *Attributes = entry->Attributes;
  if (*DataSize < entry->Size) {
    *DataSize = entry->Size;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Data == nullptr) return EFI_INVALID_PARAMETER;
  if (entry->Size != 0) CopyBytes(Data, entry->Data, entry->Size);
  *DataSize = entry->Size;
  return EFI_SUCCESS;
}

bool IsDeletion(UINT32 Attributes, UINTN DataSize) {
  constexpr UINT32 kAccessAttributes =
      EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  return (Attributes & kAccessAttributes) == 0 || (DataSize == 0 && (Attributes & EFI_VARIABLE_APPEND_WRITE) == 0);
}

// The rest of Name after Prefix; null when Name does not start with it.
const CHAR16* AfterPrefix(const CHAR16* Name, const CHAR16* Prefix) {
  for (; *Prefix != 0; ++Name, ++Prefix)
    if (*Name != *Prefix) return nullptr;
  return Name;
}

bool IsVariable(const PassEntry& Entry, const EFI_GUID& Guid, const CHAR16* Name) {
  const CHAR16* rest = AfterPrefix(Entry.Name, Name);
  return rest != nullptr && *rest == 0 && CompareBytes(&Entry.Guid, &Guid, sizeof(EFI_GUID)) == 0;
}

// Whether the store already holds exactly what the call asks for.
bool AlreadyHeld(const PassEntry& Entry, UINT32 Attributes, UINTN DataSize, const void* Data) {
  if (IsDeletion(Attributes, DataSize)) return Entry.State == Held::Missing;
  return Entry.State == Held::Present && (Attributes & EFI_VARIABLE_APPEND_WRITE) == 0 &&
         Entry.Attributes == Attributes && Entry.Size == DataSize &&
         (DataSize == 0 || CompareBytes(Entry.Data, Data, DataSize) == 0);
}

// The order lists: a step that changes them entry by entry writes them once, when the
// pass next lets outside code look (FlushPassWrites) or ends.
bool WrittenLater(const PassEntry& Entry) {
  return IsVariable(Entry, EFI_GLOBAL_VARIABLE, u"BootOrder") ||
         IsVariable(Entry, kPlatformBootVariableGuid, u"PhysicalBootOrder");
}

// The order lists the platform presents by the grouped order's markers.
bool IsPresentedOrderList(const PassEntry& Entry) {
  return WrittenLater(Entry) || IsVariable(Entry, kPlatformBootVariableGuid, u"VirtualBootOrder");
}

// Writes an order list the pass holds unwritten; false when the store refused it (the
// pass then holds nothing of it).
bool WriteHeld(PassEntry* Entry) {
  if (!Entry->Unwritten) return true;
  Entry->Unwritten = false;
  EFI_STATUS status =
      gPass.Platform->SetVariable(Entry->Name, &Entry->Guid, Entry->Attributes, Entry->Size, Entry->Data);
  if (status == EFI_SUCCESS) return true;
  Forget(Entry);
  return false;
}

[[nodiscard]] EFI_STATUS EFIAPI PassSetVariable(const CHAR16* Name, const EFI_GUID* Guid, UINT32 Attributes,
                                                UINTN DataSize, const void* Data) {
  PassEntry* entry = (DataSize == 0 || Data != nullptr) ? EntryFor(Name, Guid) : nullptr;
  if (entry == nullptr) return gPass.Platform->SetVariable(Name, Guid, Attributes, DataSize, Data);
  // Before a deletion or an order list's write the store is asked what it holds, so
  // that one which changes nothing is not made. Any other variable the pass has not read
  // (a new option, mostly) is written without asking: the store itself ignores a write
  // of the bytes it holds, and the question would cost a call for every variable made.
  if (entry->State == Held::Nothing && (IsDeletion(Attributes, DataSize) || WrittenLater(*entry))) Fill(entry);
  if (AlreadyHeld(*entry, Attributes, DataSize, Data))
    return IsDeletion(Attributes, DataSize) ? EFI_NOT_FOUND : EFI_SUCCESS;
  // An order list with the attributes it has in the store waits for the end of the step.
  if (WrittenLater(*entry) && entry->State == Held::Present && !IsDeletion(Attributes, DataSize) &&
      entry->Attributes == Attributes) {
    if (Keep(entry, Attributes, DataSize, Data)) {
      entry->Unwritten = true;
      return EFI_SUCCESS;
    }
  }
  WriteHeld(entry);  // what waits goes first, so the store sees the writes in their order
  EFI_STATUS status = gPass.Platform->SetVariable(Name, Guid, Attributes, DataSize, Data);
  if (status == EFI_SUCCESS && IsDeletion(Attributes, DataSize)) {
    Forget(entry);
    entry->State = Held::Missing;
  } else if (status == EFI_SUCCESS && (Attributes & EFI_VARIABLE_APPEND_WRITE) == 0) {
    Keep(entry, Attributes, DataSize, Data);
  } else {
    Forget(entry);
  }
  return status;
}

[[nodiscard]] EFI_STATUS EFIAPI PassGetNextVariableName(UINTN* NameSize, CHAR16* Name, EFI_GUID* Guid) {
  FlushPassWrites();
  return gPass.Platform->GetNextVariableName(NameSize, Name, Guid);
}

// "Boot####" or "Driver####" in the global namespace.
bool IsLoadOption(const PassEntry& Entry) {
  if (CompareBytes(&Entry.Guid, &EFI_GLOBAL_VARIABLE, sizeof(EFI_GUID)) != 0) return false;
  const CHAR16* digits = AfterPrefix(Entry.Name, u"Boot");
  if (digits == nullptr) digits = AfterPrefix(Entry.Name, u"Driver");
  if (digits == nullptr) return false;
  for (UINTN i = 0; i < 4; ++i, ++digits)
    if (!((*digits >= u'0' && *digits <= u'9') || (*digits >= u'A' && *digits <= u'F'))) return false;
  return *digits == 0;
}

bool AnyVariable(const PassEntry&) { return true; }
bool AllButLoadOptions(const PassEntry& Entry) { return !IsLoadOption(Entry); }

// Forgets what Select picks of what the pass holds.
void ForgetHeld(bool (*Select)(const PassEntry&)) {
  FlushPassWrites();
  // Outside code that may write variables may also have made or taken away handles.
  ReleasePassTables();
  for (UINTN i = 0; i < gPass.Capacity; ++i) {
    PassEntry& entry = gPass.Entries[i];
    if (entry.Name != nullptr && Select(entry)) Forget(&entry);
  }
}

}  // namespace

void FlushPassWrites() {
  for (UINTN i = 0; i < gPass.Capacity; ++i)
    if (gPass.Entries[i].Name != nullptr) WriteHeld(&gPass.Entries[i]);
}

VariablePassScope::VariablePassScope() {
  if (gPass.Depth++ != 0 || gSupportServices.RuntimeServices == nullptr) return;
  gPass.Platform = gSupportServices.RuntimeServices;
  gPass.Services = *gPass.Platform;
  gPass.Services.GetVariable = PassGetVariable;
  gPass.Services.SetVariable = PassSetVariable;
  gPass.Services.GetNextVariableName = PassGetNextVariableName;
  gSupportServices.RuntimeServices = &gPass.Services;
}

VariablePassScope::~VariablePassScope() {
  if (--gPass.Depth != 0) return;
  FlushPassWrites();
  ResetVariablePass();
}

bool ReleaseWithPass(void (*Release)()) {
  if (!VariablePassOpen()) return false;
  for (UINTN i = 0; i < gPass.ReleaseCount; ++i)
    if (gPass.Releases[i] == Release) return true;
  if (gPass.ReleaseCount == kReleaseLimit) return false;
  gPass.Releases[gPass.ReleaseCount++] = Release;
  return true;
}

bool VariablePassOpen() { return gPass.Platform != nullptr && gSupportServices.RuntimeServices == &gPass.Services; }

const UINT8* PeekPassVariable(const CHAR16* Name, const EFI_GUID* Guid, UINTN* Size) {
  *Size = 0;
  if (!VariablePassOpen()) return nullptr;
  PassEntry* entry = EntryFor(Name, Guid);
  if (entry == nullptr) return nullptr;
  if (entry->State == Held::Nothing) Fill(entry);
  if (entry->State != Held::Present) return nullptr;
  *Size = entry->Size;
  return entry->Data != nullptr ? entry->Data : reinterpret_cast<const UINT8*>(u"");
}

void ForgetPassVariables() { ForgetHeld(AnyVariable); }

void ForgetPassVariablesButLoadOptions() { ForgetHeld(AllButLoadOptions); }

void ForgetPassOrderLists() { ForgetHeld(IsPresentedOrderList); }

void ForgetPassVariable(const CHAR16* Name, const EFI_GUID* Guid) {
  if (gPass.Capacity == 0 || Name == nullptr || Guid == nullptr) return;
  UINTN length = WideLengthBounded(Name, kNameLimit + 1);
  if (length == 0 || length > kNameLimit) return;
  PassEntry* entry = Slot(gPass.Entries, gPass.Capacity, Name, length, Guid);
  if (entry->Name == nullptr) return;
  WriteHeld(entry);
  Forget(entry);
}

void ResetVariablePass() {
  ReleasePassTables();
  if (gPass.Platform != nullptr && gSupportServices.RuntimeServices == &gPass.Services)
    gSupportServices.RuntimeServices = gPass.Platform;
  DropTable();
  gPass = {};
}
