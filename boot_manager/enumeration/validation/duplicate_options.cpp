#include "boot_manager/enumeration/validation/duplicate_options.h"

#include "boot_manager/enumeration/validation/device_rules.h"
#include "boot_manager/load_options/boot_order.h"
#include "support/memory/memory.h"
#include "support/memory/pool.h"

namespace {

constexpr UINT64 kDigestStart = 0xCBF29CE484222325ULL;
constexpr UINT64 kDigestPrime = 0x100000001B3ULL;
// Records that are not load options are only ever repeated byte for byte: their digests
// start elsewhere, so they never share a group with a load option's.
constexpr UINT64 kMalformedDigestStart = kDigestStart ^ 0x5A5A5A5A5A5A5A5AULL;
constexpr UINTN kNotFound = ~static_cast<UINTN>(0);

// The bytes after the description: device path list and optional data.
UINTN TailBytes(const OptionRecordTable& Table, UINTN Index) {
  return Table.Size(Index) - (kLoadOptionDescriptionOffset + Table.View(Index).DescriptionBytes);
}

bool SameTail(const OptionRecordTable& Table, UINTN A, UINTN B) {
  UINTN tailA = TailBytes(Table, A);
  return tailA == TailBytes(Table, B) &&
         CompareBytes(Table.View(A).FilePathList, Table.View(B).FilePathList, tailA) == 0;
}

bool IsDuplicate(const OptionRecordTable& Table, UINTN A, UINTN B) {
  if (!Table.Present(A) || !Table.Present(B)) return false;
  if (Table.Size(A) == Table.Size(B) && CompareBytes(Table.Bytes(A), Table.Bytes(B), Table.Size(A)) == 0) return true;
  if (!Table.WellFormed(A) || !Table.WellFormed(B) || !SameTail(Table, A, B)) return false;
  return DescriptionsBeginWithSameDeviceName(Table.View(A), Table.View(B));
}

bool TakesPart(const OptionRecordTable& Table, const UINT16* Entries, UINTN Index) {
  return Entries[Index] != kRemovedOrderEntry && Table.Present(Index);
}

// FNV-1a over the bytes two records must share to repeat each other.
UINT64 GroupDigest(const OptionRecordTable& Table, UINTN Index) {
  const UINT8* bytes = Table.Bytes(Index);
  UINTN size = Table.Size(Index);
  UINT64 digest = kMalformedDigestStart;
  if (Table.WellFormed(Index)) {
    bytes = reinterpret_cast<const UINT8*>(Table.View(Index).FilePathList);
    size = TailBytes(Table, Index);
    digest = kDigestStart;
  }
  for (UINTN i = 0; i < size; ++i) digest = (digest ^ bytes[i]) * kDigestPrime;
  return digest;
}

// Heap sort of Items by Less (no memory of its own; ties are broken by the callers).
template <typename Less>
void SortItems(UINTN* Items, UINTN Count, Less less) {
  auto siftDown = [&](UINTN root, UINTN end) {
    for (;;) {
      UINTN child = 2 * root + 1;
      if (child >= end) return;
      if (child + 1 < end && less(Items[child], Items[child + 1])) ++child;
      if (!less(Items[root], Items[child])) return;
      UINTN swap = Items[root];
      Items[root] = Items[child];
      Items[child] = swap;
      root = child;
    }
  };
  for (UINTN start = Count / 2; start-- > 0;) siftDown(start, Count);
  for (UINTN end = Count; end > 1; --end) {
    UINTN swap = Items[0];
    Items[0] = Items[end - 1];
    Items[end - 1] = swap;
    siftDown(0, end - 1);
  }
}

void FindPairwise(const OptionRecordTable& Table, const UINT16* Entries, UINTN Count,
                  void (*Found)(void*, UINTN, UINTN), void* Context) {
  for (UINTN a = 0; a < Count; ++a) {
    if (!TakesPart(Table, Entries, a)) continue;
    for (UINTN b = a + 1; b < Count; ++b) {
      if (Entries[b] == kRemovedOrderEntry || !IsDuplicate(Table, a, b)) continue;
      Found(Context, a, b);
    }
  }
}

// The grouping's working memory, one pool block: a digest per entry, the entries in
// group order, the earlier entry each repeat was found for, and the repeats in the
// order they are reported.
struct Grouping {
  UINT64* Digests;
  UINTN* Members;
  UINTN* RepeatOf;
  UINTN* Repeats;
};

void FindGrouped(const OptionRecordTable& Table, const UINT16* Entries, UINTN Count, const Grouping& G,
                 void (*Found)(void*, UINTN, UINTN), void* Context) {
  UINTN members = 0;
  for (UINTN i = 0; i < Count; ++i) {
    G.RepeatOf[i] = kNotFound;
    if (!TakesPart(Table, Entries, i)) continue;
    G.Digests[i] = GroupDigest(Table, i);
    G.Members[members++] = i;
  }
  SortItems(G.Members, members,
            [&](UINTN x, UINTN y) { return G.Digests[x] != G.Digests[y] ? G.Digests[x] < G.Digests[y] : x < y; });
  // Within a group, members are in list order: the pair walk restricted to the group.
  UINTN repeats = 0;
  for (UINTN start = 0; start < members;) {
    UINTN end = start + 1;
    while (end < members && G.Digests[G.Members[end]] == G.Digests[G.Members[start]]) ++end;
    for (UINTN x = start; x < end; ++x) {
      UINTN a = G.Members[x];
      if (G.RepeatOf[a] != kNotFound) continue;
      for (UINTN y = x + 1; y < end; ++y) {
        UINTN b = G.Members[y];
        if (G.RepeatOf[b] != kNotFound || !IsDuplicate(Table, a, b)) continue;
        G.RepeatOf[b] = a;
        G.Repeats[repeats++] = b;
      }
    }
    start = end;
  }
  // Reported as the walk over every pair meets them: by earlier entry, then later one.
  SortItems(G.Repeats, repeats,
            [&](UINTN x, UINTN y) { return G.RepeatOf[x] != G.RepeatOf[y] ? G.RepeatOf[x] < G.RepeatOf[y] : x < y; });
  for (UINTN i = 0; i < repeats; ++i) Found(Context, G.RepeatOf[G.Repeats[i]], G.Repeats[i]);
}

}  // namespace

void FindDuplicateOptions(const OptionRecordTable& Table, const UINT16* Entries, UINTN Count,
                          void (*Found)(void* Context, UINTN Earlier, UINTN Later), void* Context) {
  if (Count == 0) return;
  constexpr UINTN kBytesPerEntry = sizeof(UINT64) + 3 * sizeof(UINTN);
  PoolPtr<UINT8> memory(Count <= ~static_cast<UINTN>(0) / kBytesPerEntry
                            ? static_cast<UINT8*>(PoolAlloc(Count * kBytesPerEntry))
                            : nullptr);
  if (!memory) {
    FindPairwise(Table, Entries, Count, Found, Context);
    return;
  }
  auto* digests = reinterpret_cast<UINT64*>(memory.Get());
  auto* members = reinterpret_cast<UINTN*>(digests + Count);
  FindGrouped(Table, Entries, Count, {digests, members, members + Count, members + 2 * Count}, Found, Context);
}
