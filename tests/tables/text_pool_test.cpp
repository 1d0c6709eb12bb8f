#include "xmlparse/text_pool.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

#include "support/failing_allocator.h"
#include "support/test_names.h"
#include "test_encoding.h"
#include "test_platform.h"
#include "tokenizer/encodings.h"

namespace morvu::detail {
namespace {

using test::identityEncoding;
using test::latin1Encoding;
using test_support::FailingAllocator;

constexpr std::size_t header = sizeof(PoolBlock);

class TextPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FailingAllocator::reset();
    textPoolInit(&pool, FailingAllocator::suite());
  }
  void TearDown() override {
    textPoolDestroy(&pool);
    EXPECT_EQ(FailingAllocator::liveBlocks, 0);
  }

  const XML_Char* store(const std::string& s, const Encoding& enc = identityEncoding) {
    const XML_Char* start = textPoolStoreString(&pool, &enc, s.data(), s.data() + s.size());
    if (start) textPoolFinish(&pool);
    return start;
  }

  std::vector<PoolBlock*> chain(PoolBlock* block) {
    std::vector<PoolBlock*> blocks;
    for (; block; block = block->next) blocks.push_back(block);
    return blocks;
  }

  TextPool pool;
};

TEST_F(TextPoolTest, FinishedStringsKeepAddressesAcrossManyBlocks) {
  std::vector<std::pair<const XML_Char*, std::string>> kept;
  for (int i = 0; i < 400; ++i) {
    const std::string text = "s" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 37), 'a' + i % 26);
    const XML_Char* s = store(text);
    ASSERT_NE(s, nullptr);
    kept.emplace_back(s, text);
  }
  EXPECT_GT(chain(pool.blocks).size(), 3u);
  for (const auto& [address, text] : kept) EXPECT_STREQ(address, text.c_str());
}

TEST_F(TextPoolTest, ConvertedTextIsSplitOnlyBetweenCharacters) {
  // 1020 ASCII bytes leave 3 characters of room after the NUL-less prefix; the
  // two-byte characters that follow must move whole into the next block.
  const std::string latin1 = std::string(1020, 'x') + "\xE9\xE9\xE9\xE9";
  const XML_Char* s = store(latin1, latin1Encoding);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::string(s), std::string(1020, 'x') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
}

// UTF-8 input is copied straight into the block when it fits and ends in
// ASCII; otherwise the converter runs, which splits only between characters
// and leaves out a partial character at the end.
TEST_F(TextPoolTest, Utf8InputFillsTheRoomExactlyOrMovesWhole) {
  const XML_Char* first = store(std::string(1000, 'f'), encUtf8);
  ASSERT_NE(first, nullptr);
  const std::ptrdiff_t room = pool.blockEnd - pool.writePos;
  ASSERT_EQ(room, 1024 - 1001);
  const std::string exact(static_cast<std::size_t>(room), 'e');
  ASSERT_NE(textPoolAppend(&pool, &encUtf8, exact.data(), exact.data() + exact.size()), nullptr);
  EXPECT_EQ(pool.writePos, pool.blockEnd);
  const std::string more = "a\xC3\xA9z";
  ASSERT_NE(textPoolAppend(&pool, &encUtf8, more.data(), more.data() + more.size()), nullptr);
  EXPECT_EQ(std::string(pool.stringStart, static_cast<std::size_t>(textPoolLength(&pool))), exact + more);
  textPoolDiscard(&pool);
  const std::string partial = "ab\xE4\xB8";
  ASSERT_NE(textPoolAppend(&pool, &encUtf8, partial.data(), partial.data() + partial.size()), nullptr);
  EXPECT_EQ(std::string(pool.stringStart, static_cast<std::size_t>(textPoolLength(&pool))), "ab");
  EXPECT_EQ(std::string(first), std::string(1000, 'f'));
}

TEST_F(TextPoolTest, FirstLongStringEnlargesItsFirstBlockInPlace) {
  const std::string text(1500, 'q');
  const XML_Char* s = store(text);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::string(s), text);
  EXPECT_EQ(FailingAllocator::mallocSizes, (std::vector<std::size_t>{header + 1024}));
  EXPECT_EQ(FailingAllocator::reallocSizes, (std::vector<std::size_t>{header + 2048}));
  ASSERT_EQ(chain(pool.blocks).size(), 1u);
  EXPECT_EQ(pool.blocks->capacity, 2048);
  EXPECT_EQ(s, pool.blocks->characters());
}

TEST_F(TextPoolTest, StringUnderConstructionMovesFinishedOnesStay) {
  const XML_Char* first = store(std::string(1000, 'f'));
  PoolBlock* firstBlock = pool.blocks;
  // 24 characters of room remain: the growing string moves to a fresh 1024 block.
  ASSERT_NE(textPoolAppendString(&pool, "grow"), nullptr);
  const XML_Char* before = pool.stringStart;
  ASSERT_NE(textPoolAppendString(&pool, std::string(100, 'g').c_str()), nullptr);
  EXPECT_NE(pool.stringStart, before);
  EXPECT_EQ(textPoolLength(&pool), 104);
  EXPECT_EQ(std::string(pool.stringStart, 104), "grow" + std::string(100, 'g'));
  EXPECT_EQ(pool.blocks->capacity, 1024);
  EXPECT_EQ(pool.blocks->next, firstBlock);
  EXPECT_EQ(std::string(first), std::string(1000, 'f'));
  textPoolFinish(&pool);
}

TEST_F(TextPoolTest, NewBlockIsTwiceTheRoomWhenThatIsAtLeast1024) {
  store(std::string(2100, 'a'));  // one block enlarged to 4096
  ASSERT_EQ(pool.blocks->capacity, 4096);
  const std::ptrdiff_t room = pool.blockEnd - pool.writePos;
  ASSERT_EQ(room, 4096 - 2101);
  const std::string big(static_cast<std::size_t>(room) + 5, 'b');
  ASSERT_NE(textPoolAppendString(&pool, big.c_str()), nullptr);
  EXPECT_EQ(pool.blocks->capacity, 2 * room);
  EXPECT_EQ(std::string(pool.stringStart, static_cast<std::size_t>(textPoolLength(&pool))), big);
}

TEST_F(TextPoolTest, ClearWithoutSparesReusesTheCurrentBlockWithoutAllocating) {
  store("one");
  PoolBlock* block = pool.blocks;
  textPoolClear(&pool);
  EXPECT_EQ(pool.blocks, nullptr);
  EXPECT_EQ(pool.stringStart, nullptr);
  EXPECT_EQ(pool.spareBlocks, block);
  const long allocations = FailingAllocator::calls;
  const XML_Char* s = store("two");
  EXPECT_EQ(FailingAllocator::calls, allocations);
  EXPECT_EQ(s, block->characters());
  EXPECT_STREQ(s, "two");
}

TEST_F(TextPoolTest, ClearWithSparesPushesBlocksInUseOneAtATime) {
  for (int i = 0; i < 3; ++i) store(std::string(1000, 'a' + i));
  const auto original = chain(pool.blocks);  // newest first: C, B, A
  ASSERT_EQ(original.size(), 3u);
  textPoolClear(&pool);
  EXPECT_EQ(chain(pool.spareBlocks), original);

  store("x");  // takes the first spare (C) as the only block
  PoolBlock* c = pool.blocks;
  EXPECT_EQ(c, original[0]);
  EXPECT_EQ(c->next, nullptr);
  // Outgrows C; B is the first spare and large enough, then is enlarged in place.
  ASSERT_NE(textPoolAppendString(&pool, std::string(3000, 'y').c_str()), nullptr);
  textPoolFinish(&pool);
  const auto inUse = chain(pool.blocks);
  ASSERT_EQ(inUse.size(), 2u);
  EXPECT_EQ(inUse[1], c);
  EXPECT_EQ(inUse[0]->capacity, 4096);
  EXPECT_EQ(chain(pool.spareBlocks), (std::vector<PoolBlock*>{original[2]}));

  textPoolClear(&pool);
  // Head first onto the front: the oldest block in use (C) ends up first.
  EXPECT_EQ(chain(pool.spareBlocks), (std::vector<PoolBlock*>{c, inUse[0], original[2]}));
}

TEST_F(TextPoolTest, SmallOperations) {
  const XML_Char* empty = textPoolCopyStringN(&pool, "ignored", 0);
  ASSERT_NE(pool.blocks, nullptr);
  EXPECT_EQ(empty, pool.blocks->characters());  // an empty copy still points into a block
  const XML_Char* copy = textPoolCopyStringN(&pool, "abcdef", 3);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::string(copy, 3), "abc");
  EXPECT_EQ(pool.stringStart, copy + 3);
  EXPECT_STREQ(textPoolCopyString(&pool, "whole"), "whole");

  ASSERT_NE(textPoolAppendString(&pool, ""), nullptr);
  ASSERT_TRUE(textPoolAppendChar(&pool, 'x'));
  ASSERT_TRUE(textPoolAppendChar(&pool, 'y'));
  EXPECT_EQ(textPoolLastChar(&pool), 'y');
  textPoolChop(&pool);
  EXPECT_EQ(textPoolLength(&pool), 1);
  textPoolDiscard(&pool);
  EXPECT_EQ(textPoolLength(&pool), 0);
  EXPECT_EQ(textPoolCopyStringN(&pool, "x", -1), nullptr);
}

// The inline store for short pieces of tags: every length it takes, read
// as a word or byte by byte, gives the piece with its NUL and leaves the
// strings stored before it as they were; pieces it does not take are left to
// textPoolStoreString.
TEST_F(TextPoolTest, ShortPiecesAreStoredInlineAndLeaveEarlierStringsAlone) {
  const XML_Char* first = store("first");
  ASSERT_NE(first, nullptr);
  std::vector<std::pair<const XML_Char*, std::string>> stored;
  const std::string text = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ\"/>\n";
  for (std::size_t length = 1; length <= 32; ++length)
    for (bool farEnd : {false, true}) {
      const char* from = text.data() + (length % 5);
      const char* to = from + length;
      const XML_Char* copy = textPoolStoreShortUtf8(&pool, from, to, farEnd ? text.data() + text.size() : to);
      if (!copy) copy = textPoolStoreString(&pool, &identityEncoding, from, to);  // the block is full
      ASSERT_NE(copy, nullptr);
      textPoolFinish(&pool);
      stored.emplace_back(copy, std::string(from, to));
    }
  EXPECT_STREQ(first, "first");
  for (const auto& [copy, expected] : stored) EXPECT_STREQ(copy, expected.c_str());
  const char tooLong[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  EXPECT_EQ(textPoolStoreShortUtf8(&pool, tooLong, tooLong + 33, tooLong + 36), nullptr);
  const char endsInUtf8[] = "caf\xC3\xA9";
  EXPECT_EQ(textPoolStoreShortUtf8(&pool, endsInUtf8, endsInUtf8 + 5, endsInUtf8 + 5), nullptr);
  EXPECT_EQ(textPoolStoreShortUtf8(&pool, tooLong, tooLong, tooLong + 36), nullptr);
}

TEST(TextPoolEmptyTest, AppendingNothingToAnEmptyPoolYieldsAString) {
  FailingAllocator::reset();
  TextPool pool;
  textPoolInit(&pool, FailingAllocator::suite());
  const char* empty = "";
  XML_Char* s = textPoolStoreString(&pool, &identityEncoding, empty, empty);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "");
  textPoolDestroy(&pool);
  EXPECT_EQ(FailingAllocator::liveBlocks, 0);
}

// A block far larger than any test could fill: reserved, never touched beyond
// its header, so growth decisions can be checked against the 32-bit limits.
class HugeBlock {
 public:
  static constexpr std::size_t reserved = std::size_t{1} << 31;
  HugeBlock() {
    block_ = static_cast<PoolBlock*>(morvu::testing::reserveAddressSpace(reserved));
  }
  ~HugeBlock() {
    if (block_) morvu::testing::releaseAddressSpace(block_, reserved);
  }
  PoolBlock* get() const { return block_; }

 private:
  PoolBlock* block_;
};

struct LimitCase {
  const char* what;
  std::int32_t capacity;
  std::int32_t stringOffset;  // where the string under construction starts
};

void PrintTo(const LimitCase& row, std::ostream* out) {
  *out << row.what << " (capacity " << row.capacity << ", string at " << row.stringOffset << ")";
}

class TextPoolLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(TextPoolLimitTest, GrowthBeyondTheSizeLimitIsRefusedWithoutAllocating) {
  const LimitCase& c = GetParam();
  HugeBlock huge;
  if (!huge.get()) GTEST_SKIP() << "cannot reserve address space";
  FailingAllocator::reset();
  PoolBlock* block = huge.get();
  block->next = nullptr;
  block->capacity = c.capacity;
  TextPool pool;
  textPoolInit(&pool, FailingAllocator::suite());
  pool.blocks = block;
  pool.stringStart = block->characters() + c.stringOffset;
  pool.writePos = pool.blockEnd = block->characters() + c.capacity;
  const TextPool before = pool;

  EXPECT_FALSE(textPoolGrow(&pool)) << c.what;
  EXPECT_FALSE(textPoolAppendChar(&pool, 'x')) << c.what;
  EXPECT_EQ(FailingAllocator::calls, 0) << c.what;
  EXPECT_EQ(std::memcmp(&pool, &before, sizeof pool), 0) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Limits, TextPoolLimitTest,
    ::testing::Values(LimitCase{"enlarging would overflow the capacity", (1 << 30) + 100, 0},
                      LimitCase{"enlarging fits the capacity but not header plus capacity", (1 << 30) - 4, 0},
                      LimitCase{"a new block of twice the room would overflow", (1 << 30) + 100, 10},
                      LimitCase{"twice the room fits but not with the header", (1 << 30) + 10, 12}),
    test_support::NameFromField<&LimitCase::what>{});

// A pool given its first block writes there before allocating; a string
// that outgrows it moves to a block of the size an enlargement would give
// (the embedded block cannot be resized) and the embedded block stays behind
// it, through a clear too; a destroy releases every block but that one,
// which the pool takes again afterwards.
TEST(TextPoolEmbeddedBlockTest, UsedFirstOutgrownKeptAndNeverReleased) {
  FailingAllocator::reset();
  TextPoolFirstBlock embedded;
  const auto* embeddedBlock = reinterpret_cast<const PoolBlock*>(&embedded);
  TextPool pool;
  textPoolInit(&pool, FailingAllocator::suite(), &embedded);
  for (int round = 0; round < 2; ++round) {
    EXPECT_STREQ(textPoolCopyString(&pool, "short"), "short");
    EXPECT_EQ(pool.blocks, embeddedBlock);
    EXPECT_EQ(FailingAllocator::calls, 0);
    textPoolClear(&pool);
    // The string starts at the embedded block's start and outgrows it alone.
    const std::string text(1500, 'q');
    const XML_Char* grown = textPoolAppendString(&pool, text.c_str());
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(std::string(grown, text.size()), text);
    EXPECT_EQ(FailingAllocator::mallocSizes, (std::vector<std::size_t>{header + 2048}));
    EXPECT_TRUE(FailingAllocator::reallocSizes.empty());
    ASSERT_NE(pool.blocks->next, nullptr);
    EXPECT_EQ(pool.blocks->next, embeddedBlock);
    textPoolClear(&pool);
    EXPECT_EQ(FailingAllocator::liveBlocks, 1);
    EXPECT_STREQ(textPoolCopyString(&pool, "after a clear"), "after a clear");
    EXPECT_EQ(FailingAllocator::calls, 1);
    textPoolDestroy(&pool);
    EXPECT_EQ(FailingAllocator::liveBlocks, 0);
    FailingAllocator::reset();
  }
}

// Every allocation failing in turn: each failure is reported, the string
// under construction keeps its text, earlier strings stay intact, the pool
// can be used afterwards, nothing leaks; with or without an embedded first
// block.
// A small embedded block (fewer characters than an allocated first block)
// is the third kind.
enum class FirstBlockKind { Allocated, Embedded, SmallEmbedded };
class TextPoolFailureTest : public ::testing::TestWithParam<FirstBlockKind> {};

TEST_P(TextPoolFailureTest, FailedGrowthLeavesPoolUsable) {
  for (long failAt = 0; failAt < 12; ++failAt) {
    FailingAllocator::reset();
    FailingAllocator::refuseFromCall(failAt);
    TextPoolFirstBlock embedded;
    SizedTextPoolFirstBlock<64> small;
    TextPool pool;
    if (GetParam() == FirstBlockKind::Embedded)
      textPoolInit(&pool, FailingAllocator::suite(), &embedded);
    else if (GetParam() == FirstBlockKind::SmallEmbedded)
      textPoolInit(&pool, FailingAllocator::suite(), &small);
    else
      textPoolInit(&pool, FailingAllocator::suite());
    std::vector<std::pair<const XML_Char*, std::string>> kept;
    std::string pending;
    for (int i = 0; i < 60; ++i) {
      const std::string piece = std::string(static_cast<std::size_t>(100 + 57 * i), 'a' + i % 26);
      if (!textPoolAppendString(&pool, piece.c_str())) {
        // What was appended before the failing growth is still there, in place.
        ASSERT_GE(static_cast<std::size_t>(textPoolLength(&pool)), pending.size());
        EXPECT_EQ(std::string(pool.stringStart, pending.size()), pending);
        break;
      }
      pending += piece;
      if (i % 3 == 2) {
        if (!textPoolAppendChar(&pool, '\0')) break;
        kept.emplace_back(pool.stringStart, pending);
        textPoolFinish(&pool);
        pending.clear();
      }
    }
    FailingAllocator::stopRefusing();
    textPoolDiscard(&pool);
    for (const auto& [address, text] : kept) ASSERT_EQ(std::string(address), text) << failAt;
    const XML_Char* after = textPoolCopyString(&pool, "after");
    ASSERT_NE(after, nullptr);
    EXPECT_STREQ(after, "after");
    textPoolClear(&pool);
    EXPECT_STREQ(textPoolCopyString(&pool, "reused"), "reused");
    textPoolDestroy(&pool);
    EXPECT_EQ(FailingAllocator::liveBlocks, 0) << failAt;
  }
}

std::string firstBlockKindName(const ::testing::TestParamInfo<FirstBlockKind>& row) {
  static const char* const kNames[] = {"Allocated", "Embedded", "SmallEmbedded"};
  return kNames[static_cast<int>(row.param)];
}

INSTANTIATE_TEST_SUITE_P(FirstBlock, TextPoolFailureTest,
                         ::testing::Values(FirstBlockKind::Allocated, FirstBlockKind::Embedded,
                                           FirstBlockKind::SmallEmbedded),
                         firstBlockKindName);

}  // namespace
}  // namespace morvu::detail
