#include "boot_manager/maintenance_pages/opcodes/form_update.h"

#include "boot_manager/maintenance_pages/opcodes/page_opcodes.h"
#include "support/hii/hii_services.h"
#include "support/memory/memory.h"
#include "support/memory/pool.h"
#include "uefi/protocols/hii_database.h"

namespace {

// Appends to a fixed-size output; once something did not fit, every later append fails.
struct Output {
  UINT8* Bytes;
  UINTN Capacity;
  UINTN Used;
  bool Overflow;

  void Put(const UINT8* Source, UINTN Length) {
    if (Overflow || Length > Capacity - Used) {
      Overflow = true;
      return;
    }
    CopyBytes(Bytes + Used, Source, Length);
    Used += Length;
  }
};

// The first opcode of a buffer (a label), or an empty span when it has none.
struct Opcode {
  const UINT8* Bytes;
  UINTN Length;
};

Opcode FirstOpcode(const OpcodeBuffer* Buffer) {
  if (Buffer == nullptr || Buffer->Buffer == nullptr || Buffer->Position < sizeof(EFI_IFR_OP_HEADER)) return {};
  UINTN length = Buffer->Buffer[1] & 0x7F;
  if (length < sizeof(EFI_IFR_OP_HEADER) || length > Buffer->Position) return {};
  return {Buffer->Buffer, length};
}

bool SameOpcode(const UINT8* At, UINTN Length, Opcode Wanted) {
  return Wanted.Length == Length && CompareBytes(At, Wanted.Bytes, Length) == 0;
}

UINT16 Read16(const UINT8* At) { return static_cast<UINT16>(At[0] | At[1] << 8); }

}  // namespace

UINTN UpdateFormPackage(const EFI_GUID* FormSetGuid, EFI_FORM_ID FormId, const UINT8* Package, UINTN PackageSize,
                        const OpcodeBuffer* Start, const OpcodeBuffer* End, UINT8* Out, UINTN OutCapacity) {
  Opcode startLabel = FirstOpcode(Start);
  Opcode endLabel = FirstOpcode(End);
  if (startLabel.Length == 0 || (End != nullptr && endLabel.Length == 0)) return 0;
  if (PackageSize < sizeof(EFI_HII_PACKAGE_HEADER)) return 0;

  Output out = {Out, OutCapacity, 0, false};
  out.Put(Package, sizeof(EFI_HII_PACKAGE_HEADER));
  bool inFormSet = FormSetGuid == nullptr;
  bool inForm = false;
  UINTN at = sizeof(EFI_HII_PACKAGE_HEADER);
  // Returns the length of the opcode at `at`, or 0 when it does not lie inside the package.
  auto lengthAt = [&](UINTN offset) -> UINTN {
    if (PackageSize - offset < sizeof(EFI_IFR_OP_HEADER)) return 0;
    UINTN length = Package[offset + 1] & 0x7F;
    return length >= sizeof(EFI_IFR_OP_HEADER) && length <= PackageSize - offset ? length : 0;
  };

  // Copy up to and including the start label of the form.
  bool found = false;
  while (!found) {
    UINTN length = lengthAt(at);
    if (length == 0) return 0;
    const UINT8* opcode = Package + at;
    if (opcode[0] == EFI_IFR_FORM_SET_OP) {
      // A null formset GUID stands for every formset.
      inFormSet = FormSetGuid == nullptr ||
                  (length >= offsetof(EFI_IFR_FORM_SET, FormSetTitle) &&
                   CompareBytes(opcode + offsetof(EFI_IFR_FORM_SET, Guid), FormSetGuid, sizeof(EFI_GUID)) == 0);
    } else if (opcode[0] == EFI_IFR_FORM_OP || opcode[0] == EFI_IFR_FORM_MAP_OP) {
      inForm = length >= offsetof(EFI_IFR_FORM, FormId) + sizeof(EFI_FORM_ID) &&
               Read16(opcode + offsetof(EFI_IFR_FORM, FormId)) == FormId;
    } else if (inFormSet && inForm && SameOpcode(opcode, length, startLabel)) {
      found = true;
    }
    out.Put(opcode, length);
    at += length;
  }

  // Skip the old content up to the end label, which is replaced by the new one.
  if (End != nullptr) {
    for (;;) {
      UINTN length = lengthAt(at);
      if (length == 0) return 0;
      at += length;
      if (SameOpcode(Package + at - length, length, endLabel)) break;
    }
  }
  out.Put(Start->Buffer + startLabel.Length, Start->Position - startLabel.Length);
  if (End != nullptr) out.Put(endLabel.Bytes, endLabel.Length);
  out.Put(Package + at, PackageSize - at);
  if (out.Overflow || out.Used >= 1u << 24) return 0;

  // The package header keeps its type and takes the new length.
  Out[0] = static_cast<UINT8>(out.Used);
  Out[1] = static_cast<UINT8>(out.Used >> 8);
  Out[2] = static_cast<UINT8>(out.Used >> 16);
  return out.Used;
}

[[nodiscard]] EFI_STATUS UpdateFormArea(EFI_HII_HANDLE HiiHandle, const EFI_GUID* FormSetGuid, EFI_FORM_ID FormId) {
  const OpcodeBuffer* start = gPageOpcodes.StartOpcodes;
  EFI_HII_DATABASE_PROTOCOL* database = gHii.Database;
  if (start == nullptr || database == nullptr) return EFI_NOT_FOUND;

  UINTN size = 0;
  EFI_STATUS status = database->ExportPackageLists(database, HiiHandle, &size, nullptr);
  if (status == EFI_SUCCESS) return EFI_NOT_FOUND;  // an empty export has no form to update
  if (status != EFI_BUFFER_TOO_SMALL) return status;
  PoolPtr<UINT8> exported(static_cast<UINT8*>(PoolAllocZeroed(size)));
  if (!exported) return EFI_OUT_OF_RESOURCES;
  status = database->ExportPackageLists(database, HiiHandle, &size,
                                        reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(exported.Get()));
  if (EFI_ERROR(status)) return status;
  if (size < sizeof(EFI_HII_PACKAGE_LIST_HEADER)) return EFI_NOT_FOUND;

  // Each updated forms package is written straight into the new list, so the package
  // bytes are copied once.
  UINTN capacity = size + start->Position;
  PoolPtr<UINT8> updated(static_cast<UINT8*>(PoolAllocZeroed(capacity)));
  if (!updated) return EFI_OUT_OF_RESOURCES;
  const UINT8* list = exported.Get();
  UINT32 listLength = reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(list)->PackageLength;
  UINTN end = listLength < size ? listLength : size;
  CopyBytes(updated.Get(), list, sizeof(EFI_HII_PACKAGE_LIST_HEADER));
  UINTN written = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  bool changed = false;
  for (UINTN at = sizeof(EFI_HII_PACKAGE_LIST_HEADER); end - at >= sizeof(EFI_HII_PACKAGE_HEADER);) {
    const auto* header = reinterpret_cast<const EFI_HII_PACKAGE_HEADER*>(list + at);
    UINTN length = HiiPackageLength(*header);
    if (length < sizeof(EFI_HII_PACKAGE_HEADER) || length > end - at) break;  // the rest does not hold together
    UINTN spliced = 0;
    if (header->Type == EFI_HII_PACKAGE_FORMS)
      spliced = UpdateFormPackage(FormSetGuid, FormId, list + at, length, start, gPageOpcodes.EndOpcodes,
                                  updated.Get() + written, capacity - written);
    if (spliced != 0) {
      written += spliced;
      changed = true;
    } else {
      if (length > capacity - written) return EFI_OUT_OF_RESOURCES;
      CopyBytes(updated.Get() + written, list + at, length);
      written += length;
    }
    at += length;
    if (header->Type == EFI_HII_PACKAGE_END) break;
  }
  if (!changed) return EFI_NOT_FOUND;
  reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(updated.Get())->PackageLength = static_cast<UINT32>(written);
  return database->UpdatePackageList(database, HiiHandle,
                                     reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(updated.Get()));
}
