/*
 * Exercises the pool allocation helpers against a fake that records the last request, counts live
 * blocks and frees, and can be told to fail allocations. The helpers take no services argument;
 * the last test shows that they depend on the global gSupportServices. Most tests end by checking
 * the live count or freeing what they took, so a leak or a lost old buffer becomes visible.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "support/memory/pool.h"
#include "tests/support/fake_boot_services.h"

namespace {

class Pool : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so the fake exists before the test body
  // starts and is destroyed after it.
  FakeBootServices boot_;
};

TEST_F(Pool, AllocatesBootServicesData) {
  void* buffer = PoolAlloc(24);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(boot_.LastType(), EfiBootServicesData);
  EXPECT_EQ(boot_.LastSize(), 24u);
  PoolFree(buffer);
  EXPECT_EQ(boot_.LiveCount(), 0u);
}

TEST_F(Pool, EveryAllocatorReturnsNullWhenTheServiceFails) {
  boot_.FailAllocations(true);
  const char source[4] = {1, 2, 3, 4};
  EXPECT_EQ(PoolAlloc(8), nullptr);
  EXPECT_EQ(PoolAllocZeroed(8), nullptr);
  EXPECT_EQ(PoolDuplicate(sizeof(source), source), nullptr);
  EXPECT_EQ(PoolResize(0, 8, nullptr), nullptr);
  EXPECT_EQ(boot_.LiveCount(), 0u);
}

TEST_F(Pool, ZeroedAndDuplicatedContents) {
  auto* zeroed = static_cast<UINT8*>(PoolAllocZeroed(16));
  ASSERT_NE(zeroed, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(zeroed[i], 0);

  const UINT8 source[5] = {9, 8, 7, 6, 5};
  void* copy = PoolDuplicate(sizeof(source), source);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::memcmp(copy, source, sizeof(source)), 0);
  // A null source gives null even though allocation works here, and the live count at the end
  // shows that no block was left behind.
  EXPECT_EQ(PoolDuplicate(4, nullptr), nullptr);

  PoolFree(zeroed);
  PoolFree(copy);
  EXPECT_EQ(boot_.LiveCount(), 0u);
}

TEST_F(Pool, ResizeCopiesTheSmallerSizeZeroFillsTheRestAndFreesTheOld) {
  // The pairs cover shrinking, growing, keeping the size and shrinking to zero; even the zero-size
  // result must be a non-null block that can be freed.
  const struct { UINTN OldSize, NewSize; } cases[] = {{8, 4}, {4, 8}, {6, 6}, {8, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.OldSize) + " -> " + std::to_string(c.NewSize));
    auto* old = static_cast<UINT8*>(PoolAlloc(c.OldSize));
    for (UINTN i = 0; i < c.OldSize; ++i) old[i] = static_cast<UINT8>(0xA0 + i);
    auto* resized = static_cast<UINT8*>(PoolResize(c.OldSize, c.NewSize, old));
    ASSERT_NE(resized, nullptr);
    EXPECT_FALSE(boot_.IsLive(old));
    // For 4 -> 8 this expects A0 A1 A2 A3 followed by four zeros; for 8 -> 4 only the first four
    // old bytes remain.
    for (UINTN i = 0; i < c.NewSize; ++i) EXPECT_EQ(resized[i], i < c.OldSize ? 0xA0 + i : 0) << i;
    PoolFree(resized);
  }
  EXPECT_EQ(boot_.LiveCount(), 0u);
}

TEST_F(Pool, ResizeWithoutOldBufferGivesAZeroedBuffer) {
  auto* fresh = static_cast<UINT8*>(PoolResize(8, 3, nullptr));
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh[0] | fresh[1] | fresh[2], 0);
  PoolFree(fresh);
}

TEST_F(Pool, FailedResizeLeavesTheOldBufferAllocatedAndUnchanged) {
  auto* old = static_cast<UINT8*>(PoolAlloc(4));
  // Four bytes include the terminator, which the string comparison after the failed resize relies
  // on.
  std::memcpy(old, "abc", 4);
  boot_.FailAllocations(true);
  EXPECT_EQ(PoolResize(4, 64, old), nullptr);
  EXPECT_TRUE(boot_.IsLive(old));
  EXPECT_STREQ(reinterpret_cast<char*>(old), "abc");
  boot_.FailAllocations(false);
  PoolFree(old);
}

TEST_F(Pool, FreeIgnoresNullAndOwnersFreeOnScopeExit) {
  PoolFree(nullptr);
  EXPECT_EQ(boot_.Frees(), 0u);
  void* released = nullptr;
  {
    PoolPtr<UINT8> owned(static_cast<UINT8*>(PoolAlloc(4)));
    PoolPtr<UINT8> kept(static_cast<UINT8*>(PoolAlloc(4)));
    PoolPtr<UINT8> moved(std::move(owned));
    EXPECT_FALSE(owned);
    // Release gives up ownership, so of the two blocks only the one now held by moved is freed at
    // the closing brace, and the test must free the other itself.
    released = kept.Release();
  }
  EXPECT_EQ(boot_.LiveCount(), 1u);
  EXPECT_TRUE(boot_.IsLive(released));
  PoolFree(released);
}

TEST(PoolWithoutBootServices, AllocationFailsQuietly) {
  // The global is shared with the other tests in the program, so it is saved whole here and put
  // back at the end.
  const SupportServices saved = gSupportServices;
  gSupportServices.BootServices = nullptr;
  EXPECT_EQ(PoolAlloc(8), nullptr);
  PoolFree(reinterpret_cast<void*>(0x1000));  // nothing to call: must not crash
  gSupportServices = saved;
}

}  // namespace
