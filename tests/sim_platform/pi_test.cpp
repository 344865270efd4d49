// The PI side of the platform as a driver finds it: the HOB list and the DXE services
// table in the configuration table, the PCD protocol, and the GCD memory space map.
#include <cstring>

#include <gtest/gtest.h>

#include "sim/pi/pcd_database.h"
#include "tests/sim_platform/platform_fixture.h"
#include "uefi/hob.h"
#include "uefi/pi/dxe_services.h"
#include "uefi/protocols/pcd.h"

namespace sim::testing {
namespace {

// Reads the platform through the tables and protocols a driver would use, and compares what it
// finds with the machine description. ConfigurationTable returns the first entry with a given
// GUID, or null, and leads to the HOB list and the DXE services, while LocatePcd goes through boot
// services. The PCD tests share the description kPcdMachine, but each builds its own platform, so
// values set in one do not reach the next. Callback results pass through the global
// g_callback_values, which has to be cleared before use.
void* ConfigurationTable(EFI_SYSTEM_TABLE* st, const EFI_GUID& guid) {
  for (UINTN i = 0; i < st->NumberOfTableEntries; ++i)
    if (st->ConfigurationTable[i].VendorGuid == guid) return st->ConfigurationTable[i].VendorTable;
  return nullptr;
}

// The four data sizes, 0, 1, 8 and 13 bytes, exercise the padding. A GUID HOB has 24 bytes before
// its data, so 1 byte makes 25 and needs a length of at least 32, and 13 bytes make 37 and need at
// least 40.
TEST(HobList, ConsumerWalkFindsHandOffGuidHobsAndEnd) {
  auto platform = MakePlatform(R"({"boot_mode": 32, "hobs": [
    {"guid": "3fca54f6-e1a2-4b20-be76-926b4b48bfaa"},
    {"guid": "77f7a464-7409-4a19-8aae-3f36a2028b93", "data": "01"},
    {"guid": "e5e3f883-f2aa-4a64-8299-97c29a64fffc", "data": "0102030405060708"},
    {"guid": "247323af-c8f1-4b8c-9087-aa4ba7b76d6a", "data": "000102030405060708090a0b0c"}]})");
  const auto& seeds = platform->Description().hobs;
  auto* start = static_cast<const std::uint8_t*>(ConfigurationTable(platform->SystemTable(), EFI_HOB_LIST_GUID));
  ASSERT_NE(start, nullptr);
  ASSERT_EQ(reinterpret_cast<std::uintptr_t>(start) % 8, 0u);

  EFI_HOB_HANDOFF_INFO_TABLE phit;
  // The structures are copied out with memcpy, so the reads do not depend on the type or alignment
  // of the raw bytes.
  std::memcpy(&phit, start, sizeof phit);
  EXPECT_EQ(phit.Header.HobType, EFI_HOB_TYPE_HANDOFF);
  EXPECT_EQ(phit.Header.HobLength, sizeof phit);
  std::uint32_t boot_mode;
  // The boot mode sits after the 8-byte generic header and the 4-byte version. Reading it by
  // offset pins the layout itself, not just the agreement between two uses of the same struct.
  std::memcpy(&boot_mode, start + 12, 4);
  EXPECT_EQ(boot_mode, 32u);

  // Walk as consumers do: by each HOB's 16-bit length until type 0xFFFF.
  const std::uint8_t* hob = start + phit.Header.HobLength;
  std::size_t index = 0;
  // The index rises once per HOB passed, and the break at the end marker comes before the
  // increment, so it finishes as the number of GUID HOBs.
  for (;; ++index) {
    EFI_HOB_GENERIC_HEADER header;
    std::memcpy(&header, hob, sizeof header);
    if (header.HobType == EFI_HOB_TYPE_END_OF_HOB_LIST) break;
    // Guards the seeds lookups below and also bounds the walk: without an end marker, or with a
    // zero length that never advances, the index still rises until this stops the test.
    ASSERT_LT(index, seeds.size());
    EXPECT_EQ(header.HobType, EFI_HOB_TYPE_GUID_EXTENSION);
    EXPECT_EQ(header.HobLength % 8, 0) << "HOBs stay 8-byte aligned";
    // At least, not exactly, because the length includes the padding.
    EXPECT_GE(header.HobLength, 24 + seeds[index].data.size());
    EFI_GUID name;
    std::memcpy(&name, hob + 8, sizeof name);
    EXPECT_EQ(name, seeds[index].guid);
    // The data starts at 24: 8 bytes of header and 16 of GUID. Only the seed's own bytes are
    // compared, so the padding may hold anything.
    EXPECT_EQ(std::vector<std::uint8_t>(hob + 24, hob + 24 + seeds[index].data.size()), seeds[index].data);
    hob += header.HobLength;
  }
  EXPECT_EQ(index, seeds.size());
  // The walk stopped on the end marker without stepping over it, so the hand-off table must give
  // the address of the marker, not the address after it.
  EXPECT_EQ(reinterpret_cast<EFI_PHYSICAL_ADDRESS>(hob), phit.EfiEndOfHobList);
}

TEST(ConfigurationTables, HobListDxeServicesAndMachineTables) {
  auto platform = MakePlatform(R"({"configuration_tables": [
    {"guid": "eb9d2d31-2d88-11d3-9a16-0090273fc14d", "data": {"ascii": "_SM_"}}]})");
  EFI_SYSTEM_TABLE* st = platform->SystemTable();
  EXPECT_NE(ConfigurationTable(st, EFI_HOB_LIST_GUID), nullptr);
  auto* dxe = static_cast<EFI_DXE_SERVICES*>(ConfigurationTable(st, DXE_SERVICES_TABLE_GUID));
  ASSERT_NE(dxe, nullptr);
  EXPECT_EQ(dxe->Hdr.Signature, DXE_SERVICES_SIGNATURE);
  auto* smbios = static_cast<const char*>(ConfigurationTable(st, *ParseGuid("eb9d2d31-2d88-11d3-9a16-0090273fc14d")));
  ASSERT_NE(smbios, nullptr);
  // The length is given because the four data bytes have no terminator to stop at.
  EXPECT_EQ(std::string(smbios, 4), "_SM_");
}

// Token 0x10 is listed before 1 and 2, so that a walk in ascending order differs from the order of
// the description. The pointer value is four u32, 16 bytes, with a maximum of 24, which leaves
// room to test both growth and refusal. 4660 is 0x1234.
constexpr char kPcdMachine[] = R"({"pcds": [
  {"space": "a1aff049-fdeb-442a-b320-13ab4cb72bbc", "token": "0x10", "type": "u32", "value": 80},
  {"space": "a1aff049-fdeb-442a-b320-13ab4cb72bbc", "token": 1, "type": "u8", "value": 200},
  {"space": "a1aff049-fdeb-442a-b320-13ab4cb72bbc", "token": 2, "type": "u16", "value": 4660},
  {"space": "c51f1883-df00-4f6a-08a0-369f6098fdaf", "token": "0x30000017", "type": "u64", "value": "0xFFE00000"},
  {"space": "c51f1883-df00-4f6a-08a0-369f6098fdaf", "token": "0x20000027", "type": "ptr",
   "value": {"u32": [0, 0, 1024, 768]}, "max_size": 24}]})";

const EFI_GUID kSpaceA = *ParseGuid("a1aff049-fdeb-442a-b320-13ab4cb72bbc");
const EFI_GUID kSpaceC = *ParseGuid("c51f1883-df00-4f6a-08a0-369f6098fdaf");

// A fatal assertion cannot be used in a function that returns a value, so a failed lookup is
// recorded here and comes back as null. Callers assert on the pointer before using it.
EFI_PCD_PROTOCOL* LocatePcd(Platform& platform) {
  void* pcd = nullptr;
  EXPECT_EQ(platform.SystemTable()->BootServices->LocateProtocol(&EFI_PCD_PROTOCOL_GUID, nullptr, &pcd), EFI_SUCCESS);
  return static_cast<EFI_PCD_PROTOCOL*>(pcd);
}

TEST(Pcd, GetAndSetByType) {
  auto platform = MakePlatform(kPcdMachine);
  EFI_PCD_PROTOCOL* pcd = LocatePcd(*platform);
  ASSERT_NE(pcd, nullptr);
  EXPECT_EQ(pcd->Get8(&kSpaceA, 1), 200);
  EXPECT_EQ(pcd->Get16(&kSpaceA, 2), 4660);
  EXPECT_EQ(pcd->Get32(&kSpaceA, 0x10), 80u);
  EXPECT_EQ(pcd->Get64(&kSpaceC, 0x30000017), 0xFFE00000u);
  EXPECT_EQ(pcd->GetSize(&kSpaceA, 0x10), 4u);

  EXPECT_EQ(pcd->Set32(&kSpaceA, 0x10, 132), EFI_SUCCESS);
  EXPECT_EQ(pcd->Get32(&kSpaceA, 0x10), 132u);
  EXPECT_EQ(pcd->Set64(&kSpaceC, 0x30000017, 0x1234), EFI_SUCCESS);
  EXPECT_EQ(pcd->Get64(&kSpaceC, 0x30000017), 0x1234u);

  struct Refusal {
    const char* label;
    EFI_STATUS status;
    EFI_STATUS expected;
  };
  // All four calls run while the array is being filled, before any status is checked, so the read
  // after the loop sees the effect of all of them.
  const Refusal refusals[] = {
      {"Set32 of a u64 token", pcd->Set32(&kSpaceC, 0x30000017, 1), EFI_INVALID_PARAMETER},
      {"Set64 of a u32 token", pcd->Set64(&kSpaceA, 0x10, 1), EFI_INVALID_PARAMETER},
      {"Set32 of an unknown token", pcd->Set32(&kSpaceA, 0x11, 1), EFI_NOT_FOUND},
      {"Set32 in an unknown space", pcd->Set32(&EFI_GLOBAL_VARIABLE, 0x10, 1), EFI_NOT_FOUND},
  };
  for (const auto& refusal : refusals) EXPECT_EQ(refusal.status, refusal.expected) << refusal.label;
  EXPECT_EQ(pcd->Get32(&kSpaceA, 0x10), 132u) << "refused sets change nothing";

  EXPECT_EQ(pcd->Get32(&kSpaceA, 0x11), 0u);
  EXPECT_EQ(pcd->Get32(&kSpaceC, 0x30000017), 0u) << "a Get of the wrong width answers 0";
  // Only the two Gets just above count, one for an unknown token and one for a wrong width. The
  // four refused Sets reported their failure by status and add nothing here.
  EXPECT_EQ(platform->Pcds().Misuses().size(), 2u);
}

TEST(Pcd, PointerTokens) {
  auto platform = MakePlatform(kPcdMachine);
  EFI_PCD_PROTOCOL* pcd = LocatePcd(*platform);
  ASSERT_EQ(pcd->GetSize(&kSpaceC, 0x20000027), 16u);
  auto* values = static_cast<const UINT32*>(pcd->GetPtr(&kSpaceC, 0x20000027));
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(values[2], 1024u);
  EXPECT_EQ(values[3], 768u);

  // Larger than every size passed below, including the refused 25, so no call names bytes beyond
  // the array.
  std::uint8_t bytes[32] = {9, 8, 7};
  // Passed by address because it works both ways: the caller gives the new size, and a refusal
  // writes back the maximum. 20 lies between the current 16 and the limit of 24, so the value
  // grows.
  UINTN size = 20;
  ASSERT_EQ(pcd->SetPtr(&kSpaceC, 0x20000027, &size, bytes), EFI_SUCCESS);
  EXPECT_EQ(pcd->GetSize(&kSpaceC, 0x20000027), 20u);
  // The pointer is fetched again after the set, so the test does not assume that the earlier one
  // still points at the current value.
  EXPECT_EQ(static_cast<const std::uint8_t*>(pcd->GetPtr(&kSpaceC, 0x20000027))[0], 9);
  size = 25;
  EXPECT_EQ(pcd->SetPtr(&kSpaceC, 0x20000027, &size, bytes), EFI_INVALID_PARAMETER);
  EXPECT_EQ(size, 24u) << "the largest size the token takes";
  // The refused 25 leaves the value at the 20 bytes of the last successful set.
  EXPECT_EQ(pcd->GetSize(&kSpaceC, 0x20000027), 20u);
  EXPECT_EQ(pcd->GetPtr(&kSpaceC, 0x999), nullptr);
  EXPECT_EQ(pcd->GetSize(&kSpaceC, 0x999), 0u);
}

TEST(Pcd, GetNextTokenWalksInAscendingOrder) {
  auto platform = MakePlatform(kPcdMachine);
  EFI_PCD_PROTOCOL* pcd = LocatePcd(*platform);
  std::vector<UINTN> tokens;
  // Zero both starts the walk and marks its end, so it is not stored as a token. Here the variable
  // goes 0, 1, 2, 0x10 and back to 0.
  UINTN token = 0;
  do {
    ASSERT_EQ(pcd->GetNextToken(&kSpaceA, &token), EFI_SUCCESS);
    if (token != 0) tokens.push_back(token);
  } while (token != 0 && tokens.size() < 10);
  EXPECT_EQ(tokens, (std::vector<UINTN>{1, 2, 0x10}));

  // 3 lies between the tokens 2 and 0x10, yet the call must refuse it instead of moving on to the
  // next higher one.
  token = 3;
  EXPECT_EQ(pcd->GetNextToken(&kSpaceA, &token), EFI_NOT_FOUND) << "3 is not a token of the space";
  token = 0;
  EXPECT_EQ(pcd->GetNextToken(&EFI_GLOBAL_VARIABLE, &token), EFI_NOT_FOUND);

  // Null plays the part for spaces that zero plays for tokens: it asks for the first space and
  // comes back after the last. Each call needs the pointer the previous one returned.
  const EFI_GUID* space = nullptr;
  ASSERT_EQ(pcd->GetNextTokenSpace(&space), EFI_SUCCESS);
  ASSERT_NE(space, nullptr);
  EXPECT_EQ(*space, kSpaceA);
  ASSERT_EQ(pcd->GetNextTokenSpace(&space), EFI_SUCCESS);
  EXPECT_EQ(*space, kSpaceC);
  ASSERT_EQ(pcd->GetNextTokenSpace(&space), EFI_SUCCESS);
  EXPECT_EQ(space, nullptr);
}

std::vector<UINT32> g_callback_values;
// The callback is a plain function pointer with no room for context, which is why the values go to
// a global. The value starts at zero and at most 4 bytes are copied, so shorter data leaves the
// upper bytes zero and longer data cannot overrun it.
void EFIAPI RecordSet(const EFI_GUID*, UINTN, void* data, UINTN size) {
  UINT32 value = 0;
  std::memcpy(&value, data, std::min<UINTN>(size, 4));
  g_callback_values.push_back(value);
}

TEST(Pcd, CallbacksRunAfterEachSet) {
  auto platform = MakePlatform(kPcdMachine);
  EFI_PCD_PROTOCOL* pcd = LocatePcd(*platform);
  g_callback_values.clear();
  ASSERT_EQ(pcd->CallbackOnSet(&kSpaceA, 0x10, RecordSet), EFI_SUCCESS);
  pcd->Set32(&kSpaceA, 0x10, 100);
  pcd->Set32(&kSpaceA, 0x10, 101);
  ASSERT_EQ(pcd->CancelCallback(&kSpaceA, 0x10, RecordSet), EFI_SUCCESS);
  // Set after the cancel, so 102 must be missing from the recorded values.
  pcd->Set32(&kSpaceA, 0x10, 102);
  EXPECT_EQ(g_callback_values, (std::vector<UINT32>{100, 101}));
  // The first cancel removed the registration, so a second one finds nothing.
  EXPECT_EQ(pcd->CancelCallback(&kSpaceA, 0x10, RecordSet), EFI_NOT_FOUND);
}

// The system range runs from 0x100000 up to 0x40000000. Its capabilities hold the four low cache
// bits and the runtime bit, and its attribute 0x8 is write-back. The window lies far above, with a
// gap between the two.
TEST(MemorySpace, DescriptorsAndAttributeChanges) {
  auto platform = MakePlatform(R"({
    "memory_space": [{"base": "0x100000", "length": "0x3FF00000", "type": "system",
                      "capabilities": "0x800000000000000F", "attributes": "0x8"}],
    "memory_windows": [{"name": "spi", "base": "0xFE010000", "size": 4096}]})");
  auto* dxe = static_cast<EFI_DXE_SERVICES*>(ConfigurationTable(platform->SystemTable(), DXE_SERVICES_TABLE_GUID));
  ASSERT_NE(dxe, nullptr);

  EFI_GCD_MEMORY_SPACE_DESCRIPTOR d{};
  ASSERT_EQ(dxe->GetMemorySpaceDescriptor(0xFE010000, &d), EFI_SUCCESS);
  EXPECT_EQ(d.GcdMemoryType, EfiGcdMemoryTypeMemoryMappedIo) << "an undescribed window is MMIO";
  EXPECT_EQ(d.BaseAddress, 0xFE010000u);
  EXPECT_EQ(d.Length, 0x1000u);
  EXPECT_NE(d.Capabilities & EFI_MEMORY_RUNTIME, 0u);

  // Making the window runtime-accessible, as a driver keeping access after exit does.
  ASSERT_EQ(dxe->SetMemorySpaceAttributes(0xFE010000, 0x1000, d.Attributes | EFI_MEMORY_RUNTIME), EFI_SUCCESS);
  // The address is 0x800 bytes into the window, so the lookup must go by the range that contains
  // an address, not by its base.
  ASSERT_EQ(dxe->GetMemorySpaceDescriptor(0xFE010800, &d), EFI_SUCCESS);
  // The new attributes were the old ones plus the runtime bit, so this also shows that the window
  // started out uncached.
  EXPECT_EQ(d.Attributes, EFI_MEMORY_UC | EFI_MEMORY_RUNTIME);

  // Part of a range: the descriptor splits at the edges.
  ASSERT_EQ(dxe->SetMemorySpaceAttributes(0x200000, 0x1000, EFI_MEMORY_UC), EFI_SUCCESS);
  ASSERT_EQ(dxe->GetMemorySpaceDescriptor(0x200000, &d), EFI_SUCCESS);
  EXPECT_EQ(d.BaseAddress, 0x200000u);
  EXPECT_EQ(d.Length, 0x1000u);
  // The page just below the changed one keeps write-back, and its range now ends where the changed
  // page begins.
  ASSERT_EQ(dxe->GetMemorySpaceDescriptor(0x1FF000, &d), EFI_SUCCESS);
  EXPECT_EQ(d.Attributes, EFI_MEMORY_WB);
  EXPECT_EQ(d.BaseAddress + d.Length, 0x200000u);

  struct Refusal {
    const char* label;
    EFI_PHYSICAL_ADDRESS base;
    UINT64 length;
    UINT64 attributes;
    EFI_STATUS expected;
  };
  // In the first row the runtime bit is allowed and XP is not, and one disallowed bit is enough to
  // refuse the call. In the second, 0x80000000 lies in the gap between the system range and the
  // window.
  const Refusal refusals[] = {
      {"attribute outside the capabilities", 0x200000, 0x1000, EFI_MEMORY_RUNTIME | EFI_MEMORY_XP, EFI_UNSUPPORTED},
      {"non-existent memory", 0x80000000, 0x1000, EFI_MEMORY_UC, EFI_UNSUPPORTED},
      {"zero length", 0x200000, 0, EFI_MEMORY_UC, EFI_INVALID_PARAMETER},
  };
  for (const auto& refusal : refusals)
    EXPECT_EQ(dxe->SetMemorySpaceAttributes(refusal.base, refusal.length, refusal.attributes), refusal.expected)
        << refusal.label;
  EXPECT_EQ(dxe->GetMemorySpaceDescriptor(0x200000, nullptr), EFI_INVALID_PARAMETER);

  UINTN count = 0;
  EFI_GCD_MEMORY_SPACE_DESCRIPTOR* map = nullptr;
  ASSERT_EQ(dxe->GetMemorySpaceMap(&count, &map), EFI_SUCCESS);
  ASSERT_GT(count, 3u);
  EXPECT_EQ(map[0].BaseAddress, 0u);
  // Each range starts where the one before ends. With the first base at 0, the map has no holes or
  // overlaps, so gaps must appear as entries of their own.
  for (UINTN i = 1; i < count; ++i) EXPECT_EQ(map[i].BaseAddress, map[i - 1].BaseAddress + map[i - 1].Length);
  // GetMemorySpaceMap allocates the array from pool, and the caller has to free it.
  platform->SystemTable()->BootServices->FreePool(map);
}

}  // namespace
}  // namespace sim::testing
