// Pool and pages: accounting, leak list, fault injection and the memory map.
#include <string>

#include "tests/sim_boot_services/fixture.h"

namespace sim::testing {
namespace {

// Exercises the pool and page services and compares what they return with the leak list, the
// counters and the memory map, which must all tell the same story. MemoryMap reads the whole map
// afresh at each call and Covering searches it for an address, so tests see the effect of the call
// just made. The parameterized classes build on these helpers to run tables of memory types and of
// injected faults. The map key is compared before and after a change, so a test must read it on
// both sides.
class MemoryTest : public BootServicesTest {
 protected:
  // Reads the map the way a boot loader does: one call to learn the size, one to fetch the
  // descriptors. The key is handed out only if the caller asks for it.
  std::vector<EFI_MEMORY_DESCRIPTOR> MemoryMap(UINTN* key = nullptr) {
    UINTN size = 0, map_key = 0, descriptor_size = 0;
    UINT32 version = 0;
    // Expected to fail: size 0 makes this a query, which fills in the size and the descriptor size
    // used below.
    EXPECT_EQ(bs_->GetMemoryMap(&size, nullptr, &map_key, &descriptor_size, &version), EFI_BUFFER_TOO_SMALL);
    EXPECT_GE(descriptor_size, sizeof(EFI_MEMORY_DESCRIPTOR));
    EXPECT_EQ(version, 1u);
    std::vector<UINT8> buffer(size);
    EXPECT_EQ(bs_->GetMemoryMap(&size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(buffer.data()), &map_key,
                                &descriptor_size, &version),
              EFI_SUCCESS);
    std::vector<EFI_MEMORY_DESCRIPTOR> map;
    for (UINTN offset = 0; offset + descriptor_size <= size; offset += descriptor_size) {
      EFI_MEMORY_DESCRIPTOR descriptor;
      // Copied out byte by byte because the buffer is a plain byte vector, and the distance
      // between entries is descriptor_size rather than the size of the structure.
      std::memcpy(&descriptor, buffer.data() + offset, sizeof descriptor);
      map.push_back(descriptor);
    }
    if (key != nullptr) *key = map_key;
    return map;
  }

  // The descriptor that covers an address, or one with NumberOfPages 0.
  EFI_MEMORY_DESCRIPTOR Covering(EFI_PHYSICAL_ADDRESS address) {
    // The end is exclusive: a one-page descriptor at 0x1000 covers 0x1FFF but not 0x2000, which
    // belongs to whatever follows.
    for (const EFI_MEMORY_DESCRIPTOR& d : MemoryMap())
      if (address >= d.PhysicalStart && address < d.PhysicalStart + d.NumberOfPages * 4096) return d;
    return {};
  }
};

TEST_F(MemoryTest, LeakListNamesTheAllocatingCallerAndAccountingFollowsFrees) {
  void* kept = nullptr;
  void* freed = nullptr;
  services_.SetCallerTag("DriverA");
  ASSERT_EQ(bs_->AllocatePool(EfiBootServicesData, 100, &kept), EFI_SUCCESS);
  services_.SetCallerTag("");
  ASSERT_EQ(bs_->AllocatePool(EfiRuntimeServicesData, 50, &freed), EFI_SUCCESS);
  // The 100 and 50 bytes requested, without any rounding or bookkeeping overhead.
  EXPECT_EQ(services_.Memory().pool_bytes_in_use, 150u);
  ASSERT_EQ(bs_->FreePool(freed), EFI_SUCCESS);
  EFI_PHYSICAL_ADDRESS pages = 0;
  ASSERT_EQ(bs_->AllocatePages(AllocateAnyPages, EfiLoaderData, 2, &pages), EFI_SUCCESS);

  MemoryStats stats = services_.Memory();
  EXPECT_EQ(stats.pool_bytes_in_use, 100u);
  // The peak keeps the 150 bytes from before the free, while the bytes in use fall to 100. The
  // allocation count does not go down either: it stays at 2 with one block left.
  EXPECT_EQ(stats.pool_bytes_peak, 150u);
  EXPECT_EQ(stats.pool_allocations, 2u);
  EXPECT_EQ(stats.pages_in_use, 2u);
  // The same peak also has to reach the Instruments object that was passed in from outside.
  EXPECT_EQ(instruments_.pool_bytes_peak, 150u);

  std::vector<Allocation> leaks = services_.Leaks();
  // The freed block is gone; the kept pool block and the pages remain, in the order they were
  // allocated.
  ASSERT_EQ(leaks.size(), 2u);
  EXPECT_EQ(leaks[0].kind, Allocation::Kind::Pool);
  EXPECT_EQ(leaks[0].address, reinterpret_cast<EFI_PHYSICAL_ADDRESS>(kept));
  EXPECT_EQ(leaks[0].bytes, 100u);
  EXPECT_EQ(leaks[0].type, EfiBootServicesData);
  EXPECT_EQ(leaks[0].caller.tag, "DriverA");
  EXPECT_NE(leaks[0].caller.return_address, nullptr);
  // Searching backwards from position 0 finds the text only at the very start, so this is a prefix
  // test. The offset after +0x depends on the build and is left open. The prefix contains the name
  // of the test binary, so renaming that binary breaks the check.
  EXPECT_EQ(leaks[0].caller.Describe().rfind("DriverA (sim_boot_services_tests+0x", 0), 0u)
      << leaks[0].caller.Describe();
  EXPECT_EQ(leaks[1].kind, Allocation::Kind::Pages);
  EXPECT_EQ(leaks[1].bytes, 2u * 4096);
  EXPECT_EQ(leaks[1].caller.Describe().rfind("sim_boot_services_tests+0x", 0), 0u) << "no tag: the call site";
}

TEST_F(MemoryTest, FreePoolRefusesWhatItDidNotHandOut) {
  void* buffer = nullptr;
  ASSERT_EQ(bs_->AllocatePool(EfiBootServicesData, 8, &buffer), EFI_SUCCESS);
  int local = 0;
  // An address that never came from AllocatePool must be turned down and left alone, not passed on
  // to an allocator.
  EXPECT_EQ(bs_->FreePool(&local), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs_->FreePool(nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs_->FreePool(buffer), EFI_SUCCESS);
  EXPECT_EQ(bs_->FreePool(buffer), EFI_INVALID_PARAMETER) << "double free";
  // The refused calls must not have disturbed the accounting of the one real block.
  EXPECT_TRUE(services_.Leaks().empty());
}

// The type is kept as a plain 32-bit number because some cases, such as 0x70000001, are not
// enumerators of EFI_MEMORY_TYPE.
struct TypeCase {
  std::string name;
  UINT32 type;
  bool valid;
};

class MemoryTypeTest : public MemoryTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(MemoryTypeTest, PoolAndPagesAcceptOnlyAllocatableTypes) {
  const TypeCase& c = GetParam();
  auto type = static_cast<EFI_MEMORY_TYPE>(c.type);
  void* buffer = nullptr;
  EFI_PHYSICAL_ADDRESS pages = 0;
  // Pool and pages share one expectation, so a type accepted by one service and refused by the
  // other fails the test.
  EFI_STATUS expected = c.valid ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
  EXPECT_EQ(bs_->AllocatePool(type, 16, &buffer), expected);
  EXPECT_EQ(bs_->AllocatePages(AllocateAnyPages, type, 1, &pages), expected);
  if (c.valid) {
    // Being accepted is not enough: the map has to report the pages with exactly the type asked
    // for, the 0x70000001 case included.
    EXPECT_EQ(Covering(pages).Type, c.type);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MemoryTypeTest,
                         ::testing::Values(TypeCase{"BootServicesData", EfiBootServicesData, true},
                                           TypeCase{"AcpiReclaim", EfiACPIReclaimMemory, true},
                                           TypeCase{"OemRange", 0x70000001, true},
                                           TypeCase{"Conventional", EfiConventionalMemory, false},
                                           TypeCase{"Persistent", EfiPersistentMemory, false},
                                           TypeCase{"PastTheLastType", EfiMaxMemoryType, false}),
                         [](const auto& info) { return info.param.name; });

// ---- Fault injection ----

struct FaultCase {
  std::string name;
  AllocationFault fault;
  std::vector<bool> pool_fails;   // outcome of successive AllocatePool calls
  std::vector<bool> pages_fails;  // outcome of successive AllocatePages calls
};

class FaultInjectionTest : public MemoryTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultInjectionTest, FailsTheChosenAllocations) {
  const FaultCase& c = GetParam();
  services_.InjectAllocationFault(c.fault);
  std::vector<bool> pool, pages;
  // The length of the expected list decides how many calls are made, so adding an entry to a case
  // also adds a call.
  for (std::size_t i = 0; i < c.pool_fails.size(); ++i) {
    void* buffer = nullptr;
    EFI_STATUS status = bs_->AllocatePool(EfiBootServicesData, 32, &buffer);
    pool.push_back(status == EFI_OUT_OF_RESOURCES);
    // Only successful blocks are released. Freeing between the calls shows that the fault counts
    // calls and not live blocks.
    if (!EFI_ERROR(status)) bs_->FreePool(buffer);
  }
  for (std::size_t i = 0; i < c.pages_fails.size(); ++i) {
    EFI_PHYSICAL_ADDRESS address = 0;
    EFI_STATUS status = bs_->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, &address);
    pages.push_back(status == EFI_OUT_OF_RESOURCES);
    if (!EFI_ERROR(status)) bs_->FreePages(address, 1);
  }
  EXPECT_EQ(pool, c.pool_fails);
  EXPECT_EQ(pages, c.pages_fails);
  // For SecondPoolOnwards this is three pool failures and no page failures, so the counter must
  // read 3.
  std::size_t failures = std::count(pool.begin(), pool.end(), true) + std::count(pages.begin(), pages.end(), true);
  EXPECT_EQ(services_.Memory().injected_failures, failures);
}

// The pool cases also make a page allocation, and the page case two pool allocations, to show that
// a fault leaves the other kind alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, FaultInjectionTest,
    ::testing::Values(
        FaultCase{"SecondPoolOnly", {Allocation::Kind::Pool, 2, false}, {false, true, false, false}, {false}},
        FaultCase{"SecondPoolOnwards", {Allocation::Kind::Pool, 2, true}, {false, true, true, true}, {false}},
        FaultCase{"FirstPagesOnly", {Allocation::Kind::Pages, 1, false}, {false, false}, {true, false}}),
    [](const auto& info) { return info.param.name; });

TEST_F(MemoryTest, AnInjectedFaultReachesTheBuffersServicesAllocate) {
  EFI_GUID protocol = TestGuid(50);
  int interface = 0;
  services_.InstallOnNewHandle(protocol, &interface);
  // Injected after the setup, so that the first pool allocation to follow is the one
  // LocateHandleBuffer makes for its result.
  services_.InjectAllocationFault({Allocation::Kind::Pool, 1, false});
  UINTN count = 7;
  // Any non-null value would do here. Together with the count of 7 it shows that the failing call
  // resets both outputs instead of leaving them as they were.
  EFI_HANDLE* handles = reinterpret_cast<EFI_HANDLE*>(&count);
  EXPECT_EQ(bs_->LocateHandleBuffer(ByProtocol, &protocol, nullptr, &count, &handles), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(handles, nullptr);
  EXPECT_EQ(count, 0u);
  services_.ClearAllocationFaults();
  // The same request now succeeds, so the failure came from the fault and not from the lookup, and
  // it did no lasting harm.
  ASSERT_EQ(bs_->LocateHandleBuffer(ByProtocol, &protocol, nullptr, &count, &handles), EFI_SUCCESS);
  bs_->FreePool(handles);
}

// ---- Pages and the memory map ----

TEST_F(MemoryTest, PagesAreUsableMemoryAtTheAddressesAskedFor) {
  EFI_PHYSICAL_ADDRESS any = 0;
  ASSERT_EQ(bs_->AllocatePages(AllocateAnyPages, EfiBootServicesData, 3, &any), EFI_SUCCESS);
  EXPECT_EQ(any % 4096, 0u);
  std::memset(reinterpret_cast<void*>(any), 0x5A, 3 * 4096);  // faults if not really backed

  // The limit is the highest address the block may use, so 0x001FFFFF still allows a page that
  // ends exactly at 0x00200000. The call replaces the limit with the address it chose.
  EFI_PHYSICAL_ADDRESS below = 0x00200000 - 1;
  ASSERT_EQ(bs_->AllocatePages(AllocateMaxAddress, EfiBootServicesData, 1, &below), EFI_SUCCESS);
  EXPECT_LE(below + 4096, 0x00200000u);

  EFI_PHYSICAL_ADDRESS fixed = 0x00300000;
  ASSERT_EQ(bs_->AllocatePages(AllocateAddress, EfiLoaderCode, 2, &fixed), EFI_SUCCESS);
  EXPECT_EQ(fixed, 0x00300000u);
  EXPECT_EQ(bs_->AllocatePages(AllocateAddress, EfiLoaderCode, 1, &fixed), EFI_NOT_FOUND) << "already taken";
  // Only 16 bytes past a page boundary, and inside pages already taken, so the alignment check has
  // to come before the search for free memory.
  EFI_PHYSICAL_ADDRESS unaligned = 0x00300010;
  EXPECT_EQ(bs_->AllocatePages(AllocateAddress, EfiLoaderCode, 1, &unaligned), EFI_INVALID_PARAMETER);
  EFI_PHYSICAL_ADDRESS outside = 0x7000000000;
  EXPECT_EQ(bs_->AllocatePages(AllocateAddress, EfiLoaderCode, 1, &outside), EFI_NOT_FOUND);
  // The limit is valid as a parameter, but no free memory lies that low, hence not found rather
  // than invalid.
  EFI_PHYSICAL_ADDRESS too_low = 0x1000;
  EXPECT_EQ(bs_->AllocatePages(AllocateMaxAddress, EfiLoaderCode, 1, &too_low), EFI_NOT_FOUND);

  EXPECT_EQ(bs_->FreePages(fixed + 4096 * 2, 1), EFI_NOT_FOUND) << "never allocated";
  // A refused free must release nothing: both pages have to be there still for the two calls that
  // follow.
  EXPECT_EQ(bs_->FreePages(fixed, 3), EFI_NOT_FOUND) << "more than was allocated";
  // Page allocations may be given back in pieces. This frees 0x00301000 and leaves 0x00300000
  // allocated.
  ASSERT_EQ(bs_->FreePages(fixed + 4096, 1), EFI_SUCCESS) << "the tail of an allocation";
  ASSERT_EQ(bs_->FreePages(fixed, 1), EFI_SUCCESS);
  EXPECT_EQ(bs_->FreePages(fixed, 1), EFI_NOT_FOUND) << "double free";
  // The three pages from the first request and the one below 2 MB. The fixed block is back, and
  // the refused calls count for nothing.
  EXPECT_EQ(services_.Memory().pages_in_use, 4u);
}

TEST_F(MemoryTest, MemoryMapShowsAllocationsByTypeAndItsKeyTracksChanges) {
  UINTN key_before = 0;
  std::vector<EFI_MEMORY_DESCRIPTOR> before = MemoryMap(&key_before);
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0].Type, EfiConventionalMemory);
  EXPECT_EQ(before[0].PhysicalStart, BootServices::kDefaultMemoryBase);
  EXPECT_EQ(before[0].NumberOfPages, BootServices::kDefaultMemoryPages);

  // Well inside the free range, so the allocation splits it: free memory below, the four allocated
  // pages, free memory above. That gives the three descriptors expected, with the new one in the
  // middle.
  EFI_PHYSICAL_ADDRESS address = 0x00400000;
  ASSERT_EQ(bs_->AllocatePages(AllocateAddress, EfiRuntimeServicesData, 4, &address), EFI_SUCCESS);
  UINTN key_after = 0;
  std::vector<EFI_MEMORY_DESCRIPTOR> after = MemoryMap(&key_after);
  EXPECT_NE(key_after, key_before);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[1].Type, EfiRuntimeServicesData);
  EXPECT_EQ(after[1].PhysicalStart, 0x00400000u);
  EXPECT_EQ(after[1].NumberOfPages, 4u);
  EXPECT_NE(after[1].Attribute & 0x8000000000000000ULL, 0u) << "runtime memory is marked for the OS";

  ASSERT_EQ(bs_->FreePages(address, 4), EFI_SUCCESS);
  // The free neighbours have to join again, or the map would grow with each pair of allocate and
  // free.
  EXPECT_EQ(MemoryMap().size(), 1u) << "freed pages merge back";

  UINTN size = 0, key = 0, descriptor_size = 0;
  UINT32 version = 0;
  EXPECT_EQ(bs_->GetMemoryMap(nullptr, nullptr, &key, &descriptor_size, &version), EFI_INVALID_PARAMETER);
  // Large enough for the whole map, so a null buffer can no longer be read as a query for the size
  // and is an error.
  size = 4096;
  EXPECT_EQ(bs_->GetMemoryMap(&size, nullptr, &key, &descriptor_size, &version), EFI_INVALID_PARAMETER);
}

// Pool is carved from pages of its type: each live block lies in one descriptor of its
// type, blocks of different types never share a page, and the map stays sorted with no
// overlaps. The key changes as blocks come and go.
TEST_F(MemoryTest, PoolBlocksLieInDescriptorsOfTheirTypes) {
  struct Block {
    EFI_MEMORY_TYPE type;
    UINTN size;
    void* buffer = nullptr;
  };
  // Types recur with others in between, and sizes run from 0 to more than a page, so blocks of one
  // type may share pages while neighbours in the list must not.
  std::vector<Block> blocks = {{EfiLoaderData, 3000},      {EfiBootServicesData, 16},   {EfiRuntimeServicesData, 5000},
                               {EfiLoaderData, 0},         {EfiBootServicesData, 4096}, {EfiACPIReclaimMemory, 24},
                               {EfiRuntimeServicesData, 8}};
  UINTN key = 0;
  // Reading the map does not change the key, so every difference seen in the loops comes from the
  // pool call between two readings.
  MemoryMap(&key);
  for (Block& block : blocks) {
    ASSERT_EQ(bs_->AllocatePool(block.type, block.size, &block.buffer), EFI_SUCCESS);
    UINTN key_after = 0;
    MemoryMap(&key_after);
    EXPECT_NE(key_after, key) << "AllocatePool changes the map";
    key = key_after;
  }
  std::vector<EFI_MEMORY_DESCRIPTOR> map = MemoryMap();
  for (const Block& block : blocks) {
    const auto address = reinterpret_cast<EFI_PHYSICAL_ADDRESS>(block.buffer);
    const EFI_MEMORY_DESCRIPTOR d = Covering(address);
    EXPECT_EQ(d.Type, block.type) << block.size << "-byte block of type " << block.type;
    // The end is compared as exclusive, so a block may finish exactly at the end of its
    // descriptor. The block of size 0 still needs an address inside one.
    EXPECT_LE(address + block.size, d.PhysicalStart + d.NumberOfPages * 4096) << "the whole block is described";
  }
  // Comparing each descriptor with the one before it proves both order and lack of overlap.
  // Equality is allowed, since ranges may touch.
  for (std::size_t i = 1; i < map.size(); ++i)
    EXPECT_LE(map[i - 1].PhysicalStart + map[i - 1].NumberOfPages * 4096, map[i].PhysicalStart) << "descriptor " << i;

  for (const Block& block : blocks) {
    ASSERT_EQ(bs_->FreePool(block.buffer), EFI_SUCCESS);
    UINTN key_after = 0;
    MemoryMap(&key_after);
    EXPECT_NE(key_after, key) << "FreePool changes the map";
    key = key_after;
  }
  EXPECT_EQ(MemoryMap().size(), 1u) << "freed pool leaves the map";
}

TEST_F(MemoryTest, DescribedMemoryMustNotOverlap) {
  VirtualClock clock;
  Instruments instruments;
  // Uses an instance of its own, so that the only ranges in play are those added here and the
  // fixture's default memory does not interfere.
  BootServices machine(clock, instruments);
  // 0xA0 pages end at 0x000A0000, exclusive.
  ASSERT_TRUE(machine.AddMemoryRange(0x00000000, 0xA0, EfiReservedMemoryType));
  ASSERT_TRUE(machine.AddMemoryRange(0x10000000, 16, EfiConventionalMemory));
  // Runs from 0x0009F000 to 0x000A1000, so only its first page collides with the reserved range.
  // Even a partial overlap is refused.
  EXPECT_FALSE(machine.AddMemoryRange(0x0009F000, 2, EfiConventionalMemory));
  // The 16 pages added above reach up to 0x10010000, so this page lies wholly inside them, and its
  // different type does not make that acceptable.
  EXPECT_FALSE(machine.AddMemoryRange(0x10001000, 1, EfiMemoryMappedIO));
  EXPECT_FALSE(machine.AddMemoryRange(0x10000800, 1, EfiMemoryMappedIO)) << "not page aligned";
  // Overlaps nothing, so it is refused for being empty.
  EXPECT_FALSE(machine.AddMemoryRange(0x20000000, 0, EfiMemoryMappedIO));
}

}  // namespace
}  // namespace sim::testing
