#include "xmlparse/record_arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "support/failing_allocator.h"

namespace morvu::detail {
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

// An arena given its first block carves it before allocating, goes on in
// allocated blocks once it is full, and never releases it: after a release
// the next records come from it again. A refused block leaves the arena as
// it was.
TEST(RecordArenaTest, EmbeddedFirstBlockIsUsedFirstAndNeverReleased) {
  FailingAllocator::reset();
  const XML_MemorySuite& memory = *FailingAllocator::suite();
  RecordArenaFirstBlock embedded;
  const auto inEmbedded = [&embedded](const void* p) {
    const auto* byte = static_cast<const unsigned char*>(p);
    return byte >= embedded.bytes && byte < embedded.bytes + sizeof embedded;
  };
  RecordArena arena;
  recordArenaInit(&arena, &embedded);
  for (int round = 0; round < 2; ++round) {
    void* record = recordArenaCarve(&arena, memory, 100);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(inEmbedded(record));
    EXPECT_EQ(FailingAllocator::calls, 0);
    int carvedInEmbedded = 1;
    while (inEmbedded(record = recordArenaCarve(&arena, memory, 100))) ++carvedInEmbedded;
    EXPECT_GE(carvedInEmbedded, 8);
    EXPECT_EQ(FailingAllocator::liveBlocks, 1);
    FailingAllocator::refuseFromCall(0);
    for (int i = 0; i < 20; ++i) recordArenaCarve(&arena, memory, 100);
    EXPECT_EQ(recordArenaCarve(&arena, memory, 5000), nullptr);
    FailingAllocator::stopRefusing();
    EXPECT_EQ(FailingAllocator::liveBlocks, 1);
    std::memset(recordArenaCarve(&arena, memory, 5000), 0, 5000);
    recordArenaRelease(&arena, memory);
    EXPECT_EQ(FailingAllocator::liveBlocks, 0);
    EXPECT_EQ(arena.blocks, nullptr);
    FailingAllocator::reset();
  }
}

}  // namespace
// A small first block serves the records that fit it; the arena then
// doubles from its size, and a record larger than the block never uses it.
TEST(RecordArenaTest, SmallFirstBlockServesWhatFitsIt) {
  FailingAllocator::reset();
  const XML_MemorySuite& memory = *FailingAllocator::suite();
  SizedArenaFirstBlock<256> embedded;
  const auto inEmbedded = [&embedded](const void* p) {
    const auto* byte = static_cast<const unsigned char*>(p);
    return byte >= embedded.bytes && byte < embedded.bytes + sizeof embedded;
  };
  RecordArena arena;
  recordArenaInit(&arena, &embedded);
  EXPECT_TRUE(inEmbedded(recordArenaCarve(&arena, memory, 100)));
  EXPECT_TRUE(inEmbedded(recordArenaCarve(&arena, memory, 100)));
  EXPECT_FALSE(inEmbedded(recordArenaCarve(&arena, memory, 100)));
  ASSERT_EQ(FailingAllocator::mallocSizes.size(), 1u);
  EXPECT_GE(FailingAllocator::mallocSizes[0], 2 * (256 - offsetof(ArenaBlock, bytes)));
  recordArenaRelease(&arena, memory);
  EXPECT_EQ(FailingAllocator::liveBlocks, 0);
  EXPECT_FALSE(inEmbedded(recordArenaCarve(&arena, memory, 300)));
  EXPECT_TRUE(inEmbedded(recordArenaCarve(&arena, memory, 100)) == false);
  recordArenaRelease(&arena, memory);
  EXPECT_EQ(FailingAllocator::liveBlocks, 0);
}

}  // namespace morvu::detail
