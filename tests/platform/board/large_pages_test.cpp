// The board's large-page stores: whole large pages at a large-page boundary,
// zeroed and usable to their last byte; an allocator that moves a log
// between the heap and large pages as it grows and shrinks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "qlp/board/large_pages.h"

namespace qltest {
namespace {

using namespace qlp::board;

TEST(LargePages, WholeAlignedZeroedPagesForEverySize) {
  const std::size_t sizes[] = {1, kLargePageBytes - 1, kLargePageBytes, 3 * (std::size_t{1} << 20) + 5,
                               std::size_t{16} << 20};
  for (const std::size_t bytes : sizes) {
    SCOPED_TRACE(bytes);
    auto* at = static_cast<std::uint8_t*>(mapLargePages(bytes));
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(at) % kLargePageBytes, 0u);
    const std::size_t whole = (bytes + kLargePageBytes - 1) / kLargePageBytes * kLargePageBytes;
    EXPECT_EQ(at[0], 0);
    EXPECT_EQ(at[bytes - 1], 0);
    at[0] = 1;
    at[whole - 1] = 2;  // the rounded-up rest is the caller's too
    EXPECT_EQ(at[0] + at[whole - 1], 3);
    unmapLargePages(at, bytes);
  }
  EXPECT_EQ(mapLargePages(0), nullptr);
}

TEST(LargePages, ALogKeepsItsEntriesAcrossTheHeapAndLargePages) {
  std::vector<std::uint32_t, LargePageAllocator<std::uint32_t>> log;
  const std::size_t large = kLargePageBytes / sizeof(std::uint32_t) + 7;
  for (std::uint32_t i = 0; i < large; ++i) log.push_back(i * 3);  // from the heap onto large pages
  std::vector<std::uint32_t> expected(large);
  for (std::uint32_t i = 0; i < large; ++i) expected[i] = i * 3;
  EXPECT_TRUE(std::equal(log.begin(), log.end(), expected.begin(), expected.end()));
  log.resize(16);
  log.shrink_to_fit();  // back to the heap
  EXPECT_TRUE(std::equal(log.begin(), log.end(), expected.begin(), expected.begin() + 16));
}

}  // namespace
}  // namespace qltest
