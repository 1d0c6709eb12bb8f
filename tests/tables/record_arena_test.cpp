#include "xmlparse/record_arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "support/failing_allocator.h"

namespace morvu {
namespace {

using test_support::FailingAllocator;

// Records of mixed sizes come aligned and apart from each other, a few from
// one block, more from further blocks and one larger than a block from a
// block of its own; a refused block leaves the arena usable; releasing gives
// every block back.
TEST(RecordArenaTest, CarvesAlignedDistinctRecordsAndReleasesEveryBlock) {
  FailingAllocator::reset();
  const XML_MemorySuite& memory = *FailingAllocator::suite();
  RecordArena arena{};
  struct Carved {
    unsigned char* bytes;
    std::size_t size;
  };
  std::vector<Carved> carved;
  const auto carve = [&](std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(recordArenaCarve(&arena, memory, size));
    if (bytes) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes) % alignof(std::max_align_t), 0u) << size;
      std::memset(bytes, static_cast<int>(carved.size() + 1), size);
      carved.push_back({bytes, size});
    }
    return bytes;
  };
  for (std::size_t size : {120, 112, 120, 1, 64})
    ASSERT_NE(carve(size), nullptr);
  EXPECT_EQ(FailingAllocator::liveBlocks, 1);
  for (int i = 0; i < 40; ++i) ASSERT_NE(carve(100), nullptr);
  ASSERT_NE(carve(100000), nullptr);
  FailingAllocator::refuseFromCall(0);
  const long before = FailingAllocator::liveBlocks;
  EXPECT_EQ(carve(200000), nullptr);
  EXPECT_EQ(FailingAllocator::liveBlocks, before);
  FailingAllocator::stopRefusing();
  ASSERT_NE(carve(16), nullptr);
  for (std::size_t i = 0; i < carved.size(); ++i)
    for (std::size_t b = 0; b < carved[i].size; ++b)
      ASSERT_EQ(carved[i].bytes[b], static_cast<unsigned char>(i + 1)) << i;  // no record overlaps another
  recordArenaRelease(&arena, memory);
  EXPECT_EQ(FailingAllocator::liveBlocks, 0);
  EXPECT_EQ(arena.blocks, nullptr);
}

}  // namespace
}  // namespace morvu
