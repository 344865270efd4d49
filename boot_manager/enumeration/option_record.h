// Boot#### records as the enumeration reads them: the whole variable, whether it is a
// well-formed load option, its fields, and the order list it is listed in.
#pragma once

#include "boot_manager/load_options/load_option_record.h"
#include "support/memory/pool.h"

struct BootOptionRecord {
  PoolPtr<UINT8> Bytes;
  UINTN Size = 0;
  bool WellFormed = false;
  LoadOptionView View = {};
};

// EFI_NOT_FOUND for a missing variable, EFI_OUT_OF_RESOURCES when it cannot be read (no
// memory, a device error); EFI_SUCCESS otherwise, with Record->WellFormed telling the record apart
// from bytes that are not a load option.
[[nodiscard]] EFI_STATUS ReadBootOptionRecord(UINT16 Number, BootOptionRecord* Record);

// A Boot#### record looked at in place where the variable pass holds it, or (outside a
// pass, or when the pass cannot hold it) read into Owned. Bytes and View stay valid until
// the option is written or deleted, or the pass drops what it holds.
struct BorrowedOptionRecord {
  BootOptionRecord Owned;
  const UINT8* Bytes = nullptr;
  UINTN Size = 0;
  bool WellFormed = false;
  LoadOptionView View = {};
};

// The statuses of ReadBootOptionRecord.
[[nodiscard]] EFI_STATUS LookAtBootOptionRecord(UINT16 Number, BorrowedOptionRecord* Record);

// Firmware-made options carry optional data of 2 or 6 bytes that begins with "RC".
bool IsFirmwareCreatedOption(const LoadOptionView& View);

// The description as a new aligned, terminated pool string (the record's may be
// unaligned); null without memory.
CHAR16* DuplicateOptionDescription(const LoadOptionView& View);

// Whether the description is exactly Text.
bool OptionDescriptionIs(const LoadOptionView& View, const CHAR16* Text);

// An order list variable read into pool: BootOrder, PhysicalBootOrder.
struct OrderVariable {
  PoolPtr<UINT16> List;
  UINTN Size = 0;  // bytes
  UINTN Count() const { return Size / sizeof(UINT16); }
  UINT16* Entries() const { return List.Get(); }
  // Drops entry Index, keeping the order of the rest.
  void RemoveAt(UINTN Index);
};

// Reads BootOrder; false when it is missing or cannot be read.
bool ReadBootOrderVariable(OrderVariable* Order);
// Writes the list back as BootOrder (attributes 7).
[[nodiscard]] EFI_STATUS WriteBootOrderVariable(const OrderVariable& Order);

// The records of every entry of an order list, read once (entries that cannot be read
// are absent: Present false). Freed with the table.
class OptionRecordTable {
 public:
  OptionRecordTable() = default;
  OptionRecordTable(const OptionRecordTable&) = delete;
  OptionRecordTable& operator=(const OptionRecordTable&) = delete;
  ~OptionRecordTable() { Clear(); }

  // False when memory for the table runs out (the table stays empty).
  bool Load(const UINT16* Numbers, UINTN Count);
  UINTN Count() const { return count_; }
  bool Present(UINTN Index) const { return Index < count_ && entries_[Index].Bytes != nullptr; }
  bool WellFormed(UINTN Index) const { return Present(Index) && entries_[Index].WellFormed; }
  const UINT8* Bytes(UINTN Index) const { return entries_[Index].Bytes; }
  UINTN Size(UINTN Index) const { return entries_[Index].Size; }
  const LoadOptionView& View(UINTN Index) const { return entries_[Index].View; }
  // Forgets entry Index (its option was deleted).
  void Forget(UINTN Index);

 private:
  struct Entry {
    UINT8* Bytes;
    UINTN Size;
    bool WellFormed;
    LoadOptionView View;
  };
  void Clear();
  Entry* entries_ = nullptr;
  UINTN count_ = 0;
};
