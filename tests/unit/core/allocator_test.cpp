#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include "core/allocator.h"

namespace tessavon {
namespace {

// A read's answer of several megabytes comes from the heap, and its pages
// stay with the process once it is freed, for the next call to find.
TEST(KeepFreedMemory, LargeBlocksComeFromTheHeapAndStayThereWhenFreed) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator stands in for glibc's, whose arena this test reads";
#endif
  keep_freed_memory();
  constexpr std::size_t kBlock = 24u << 20;
  const struct mallinfo2 before = ::mallinfo2();
  void* block = std::malloc(kBlock);
  ASSERT_NE(block, nullptr);
  std::memset(block, 1, kBlock);
  const struct mallinfo2 held = ::mallinfo2();
  EXPECT_EQ(held.hblks, before.hblks) << "the block was mapped from the system on its own";
  std::free(block);
  const struct mallinfo2 after = ::mallinfo2();
  EXPECT_GE(after.arena, held.arena) << "the freed block went back to the system";
  EXPECT_GE(after.fordblks, kBlock);
}

}  // namespace
}  // namespace tessavon
