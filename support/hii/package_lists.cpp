/*
 * Joins length-prefixed package blobs into one HII package list and registers it with the HII
 * database. A first pass adds up the payloads so that the pool buffer can be sized once; a second
 * pass copies them in between the list header and a closing end package. Both passes must stop at
 * and skip the same blobs, or the copy would not match the size computed.
 */
#include "support/hii/hii_services.h"
#include "support/hii/hii_strings.h"
#include "support/memory/memory.h"
#include "support/memory/pool.h"
#include "uefi/protocols/hii_database.h"

namespace {

constexpr UINTN kBlobLengthSize = sizeof(UINT32);

UINT32 BlobLength(const UINT8* Blob) {
  UINT32 length = 0;
  CopyBytes(&length, Blob, sizeof(length));
  return length;
}

}  // namespace

EFI_HII_HANDLE AddHiiPackageListFrom(const EFI_GUID* PackageListGuid, EFI_HANDLE DeviceHandle,
                                     std::span<const UINT8* const> Packages) {
  if (gHii.Database == nullptr || PackageListGuid == nullptr) return nullptr;
  UINT64 payload = 0;
  for (const UINT8* blob : Packages) {
    // A null entry ends the input early; blobs after it are ignored.
    if (blob == nullptr) break;
    UINT32 length = BlobLength(blob);
    // The length prefix counts itself, so a blob with length 104 adds 100 bytes. A length of 4 or
    // less carries no package and adds nothing.
    if (length > kBlobLengthSize) payload += length - kBlobLengthSize;
  }
  constexpr UINT64 kListOverhead = sizeof(EFI_HII_PACKAGE_LIST_HEADER) + sizeof(EFI_HII_PACKAGE_HEADER);
  // PackageLength is a 32-bit field. Summing in 64 bits lets an oversized total be seen here
  // instead of wrapping into a small allocation.
  if (payload == 0 || payload + kListOverhead > 0xFFFFFFFFULL) return nullptr;

  UINT32 total = static_cast<UINT32>(payload + kListOverhead);
  PoolPtr<UINT8> list(static_cast<UINT8*>(PoolAllocZeroed(total)));
  if (!list) return nullptr;
  auto* header = reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(list.Get());
  header->PackageListGuid = *PackageListGuid;
  header->PackageLength = total;
  UINT8* at = list.Get() + sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  for (const UINT8* blob : Packages) {
    if (blob == nullptr) break;
    UINT32 length = BlobLength(blob);
    if (length <= kBlobLengthSize) continue;
    CopyBytes(at, blob + kBlobLengthSize, length - kBlobLengthSize);
    at += length - kBlobLengthSize;
  }
  auto* end = reinterpret_cast<EFI_HII_PACKAGE_HEADER*>(at);
  end->Length[0] = sizeof(EFI_HII_PACKAGE_HEADER);
  end->Type = EFI_HII_PACKAGE_END;

  EFI_HII_HANDLE handle = nullptr;
  if (EFI_ERROR(gHii.Database->NewPackageList(gHii.Database, header, DeviceHandle, &handle))) return nullptr;
  return handle;
}
