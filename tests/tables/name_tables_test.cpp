#include "xmlparse/name_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/failing_allocator.h"
#include "xmlparse/system_memory.h"

namespace morvu::detail {
namespace {

using test_support::FailingAllocator;

struct Counter : NamedEntry {
  int value;
  char padding[20];
};

// The paper's reference vectors: key 00 01 .. 0f, message 00 01 .. (n-1),
// for every tail length behind none to three whole blocks. The message starts
// one byte into its buffer: names in a pool start at any address.
TEST(SipHashTest, MatchesReferenceVectors) {
  const std::uint64_t k0 = 0x0706050403020100ull, k1 = 0x0f0e0d0c0b0a0908ull;
  constexpr std::size_t kLengths = 25;
  static const std::uint64_t expected24[kLengths] = {
      0x726fdb47dd0e0e31ull, 0x74f839c593dc67fdull, 0x0d6c8009d9a94f5aull,
      0x85676696d7fb7e2dull, 0xcf2794e0277187b7ull, 0x18765564cd99a68dull,
      0xcbc9466e58fee3ceull, 0xab0200f58b01d137ull, 0x93f5f5799a932462ull,
      0x9e0082df0ba9e4b0ull, 0x7a5dbbc594ddb9f3ull, 0xf4b32f46226bada7ull,
      0x751e8fbc860ee5fbull, 0x14ea5627c0843d90ull, 0xf723ca908e7af2eeull,
      0xa129ca6149be45e5ull, 0x3f2acc7f57c29bdbull, 0x699ae9f52cbe4794ull,
      0x4bc1b3f0968dd39cull, 0xbb6dc91da77961bdull, 0xbed65cf21aa2ee98ull,
      0xd0f2cbb02e3b67c7ull, 0x93536795e3a33e88ull, 0xa80c038ccd5ccec8ull,
      0xb8ad50c6f649af94ull,
  };
  unsigned char storage[kLengths + 1];
  unsigned char* const message = storage + 1;
  for (std::size_t i = 0; i < kLengths; ++i) message[i] = static_cast<unsigned char>(i);
  for (std::size_t n = 0; n < kLengths; ++n)
    EXPECT_EQ(sipHash24(k0, k1, message, n), expected24[n]) << "SipHash-2-4, length " << n;
}

TEST(NameHashTest, KeyedBySaltOverNameBytesWithoutTerminator) {
  const std::uint64_t salt = 0x0123456789abcdefull;
  EXPECT_EQ(nameHash(salt, "element"), sipHash24(0, salt, "element", 7));
  EXPECT_EQ(nameHash(salt, "element"), nameHashBytes(salt, "element!", 7));
  EXPECT_EQ(nameHash(salt, ""), sipHash24(0, salt, "", 0));
  EXPECT_NE(nameHash(salt, "element"), nameHash(salt + 1, "element"));
}

class NameTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FailingAllocator::reset();
    nameTableInit(&table, FailingAllocator::suite());
  }
  void TearDown() override {
    nameTableDestroy(&table);
    EXPECT_EQ(FailingAllocator::liveBlocks, 0);
  }

  // Names are kept alive by the fixture; the table stores the pointers.
  const char* keep(const std::string& name) { return names.emplace_back(std::make_unique<std::string>(name))->c_str(); }

  Counter* insert(const std::string& name, std::uint64_t salt = 7) {
    return nameTableLookupAs<Counter>(salt, &table, keep(name), true);
  }
  Counter* find(const std::string& name, std::uint64_t salt = 7) {
    return nameTableLookupAs<Counter>(salt, &table, name.c_str(), false);
  }

  NameTable table;
  std::vector<std::unique_ptr<std::string>> names;
};

TEST_F(NameTableTest, FindInTableThatNeverHeldARecordAllocatesNothing) {
  EXPECT_EQ(find("a"), nullptr);
  EXPECT_EQ(table.slots, nullptr);
  EXPECT_EQ(FailingAllocator::calls, 0);
}

TEST_F(NameTableTest, SeventeenthNameDoublesTheArrayFirst) {
  for (int i = 0; i < 16; ++i) ASSERT_NE(insert("n" + std::to_string(i)), nullptr);
  EXPECT_EQ(table.slotCount, 32u);
  EXPECT_EQ(table.sizeLog2, 5);
  ASSERT_NE(insert("n16"), nullptr);
  EXPECT_EQ(table.slotCount, 64u);
  EXPECT_EQ(table.sizeLog2, 6);
  EXPECT_EQ(table.entryCount, 17u);
  for (int i = 0; i <= 16; ++i) {
    Counter* record = find("n" + std::to_string(i));
    ASSERT_NE(record, nullptr) << i;
    EXPECT_STREQ(record->name, ("n" + std::to_string(i)).c_str());
  }
}

TEST_F(NameTableTest, ManyNamesStayFindableAndTheTableAtMostHalfFull) {
  const int count = 5000;
  for (int i = 0; i < count; ++i) {
    Counter* record = insert("name-" + std::to_string(i * 7919));
    ASSERT_NE(record, nullptr);
    record->value = i;
    ASSERT_LE(table.entryCount, table.slotCount / 2);
  }
  EXPECT_EQ(table.entryCount, static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    Counter* record = find("name-" + std::to_string(i * 7919));
    ASSERT_NE(record, nullptr) << i;
    EXPECT_EQ(record->value, i);
  }
  EXPECT_EQ(find("name-1"), nullptr);
}

TEST_F(NameTableTest, SecondInsertionReturnsTheFirstRecordWhateverItsSize) {
  Counter* first = insert("shared");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->value, 0);  // zero-filled
  first->value = 42;
  const char* otherCopy = keep("shared");
  NamedEntry* again = nameTableLookup(7, &table, otherCopy, sizeof(NamedEntry));
  EXPECT_EQ(again, first);
  EXPECT_NE(again->name, otherCopy);  // the new pointer tells the caller the name was known
  EXPECT_EQ(static_cast<Counter*>(again)->value, 42);
  EXPECT_EQ(table.entryCount, 1u);
}

TEST_F(NameTableTest, SimilarNamesAndTheEmptyNameAreDistinctKeys) {
  const std::string stem(300, 'x');
  const std::vector<std::string> keys = {"", stem, stem + "a", stem + "b", stem.substr(1), "a", "a\xC3\xA9"};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    Counter* record = insert(keys[i]);
    ASSERT_NE(record, nullptr);
    record->value = static_cast<int>(i) + 1;
  }
  EXPECT_EQ(table.entryCount, keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(find(keys[i])->value, static_cast<int>(i) + 1);
}

TEST_F(NameTableTest, CursorVisitsEveryRecordOnceInSlotOrder) {
  NameTableCursor cursor;
  nameTableCursorInit(&cursor, &table);
  EXPECT_EQ(nameTableCursorNext(&cursor), nullptr);  // no array yet

  std::set<std::string> inserted;
  for (int i = 0; i < 300; ++i) {
    insert("c" + std::to_string(i));
    inserted.insert("c" + std::to_string(i));
  }
  std::multiset<std::string> visited;
  std::vector<NamedEntry*> order;
  nameTableCursorInit(&cursor, &table);
  while (NamedEntry* record = nameTableCursorNext(&cursor)) {
    visited.insert(record->name);
    order.push_back(record);
  }
  EXPECT_EQ(visited, std::multiset<std::string>(inserted.begin(), inserted.end()));
  std::vector<NamedEntry*> slotOrder;
  for (std::size_t i = 0; i < table.slotCount; ++i)
    if (table.slots[i].record) slotOrder.push_back(table.slots[i].record);
  EXPECT_EQ(order, slotOrder);
}

// Slot index of every name, for comparing layouts.
std::map<std::string, std::size_t> layoutOf(const NameTable& table) {
  std::map<std::string, std::size_t> layout;
  for (std::size_t i = 0; i < table.slotCount; ++i)
    if (table.slots[i].record) layout[table.slots[i].record->name] = i;
  return layout;
}

TEST(NameTableSaltTest, SameSaltSameLayoutOtherSaltSameRecords) {
  FailingAllocator::reset();
  NameTable a, b, c;
  nameTableInit(&a, FailingAllocator::suite());
  nameTableInit(&b, FailingAllocator::suite());
  nameTableInit(&c, FailingAllocator::suite());
  std::vector<std::string> names;
  for (int i = 0; i < 200; ++i) names.push_back("attr" + std::to_string(i));
  for (const auto& name : names) {
    ASSERT_NE(nameTableLookup(0x5eed, &a, name.c_str(), sizeof(Counter)), nullptr);
    ASSERT_NE(nameTableLookup(0x5eed, &b, name.c_str(), sizeof(Counter)), nullptr);
    ASSERT_NE(nameTableLookup(0xfeed, &c, name.c_str(), sizeof(Counter)), nullptr);
  }
  EXPECT_EQ(layoutOf(a), layoutOf(b));
  const auto layoutC = layoutOf(c);
  EXPECT_NE(layoutOf(a), layoutC);
  EXPECT_EQ(layoutC.size(), names.size());
  // The first record of an empty table sits at its hash's start index once
  // the table holds more records than it scans.
  NameTable d;
  nameTableInit(&d, FailingAllocator::suite());
  nameTableLookup(0xabc, &d, "first", sizeof(Counter));
  for (std::size_t i = 0; i < kScannedRecords; ++i) nameTableLookup(0xabc, &d, names[i].c_str(), sizeof(Counter));
  EXPECT_NE(d.slots[nameHash(0xabc, "first") & 31].record, nullptr);
  for (NameTable* t : {&a, &b, &c, &d}) nameTableDestroy(t);
  EXPECT_EQ(FailingAllocator::liveBlocks, 0);
}

// Records live in blocks: a clear releases all but the newest block, which
// the next records fill without allocating.
TEST_F(NameTableTest, ClearReleasesRecordsKeepsArrayAndNewestRecordBlock) {
  for (int i = 0; i < 40; ++i) insert("k" + std::to_string(i));
  ASSERT_NE(table.records.blocks->next, nullptr);  // 40 records fill more than one block
  const std::size_t slots = table.slotCount;
  NameSlot* array = table.slots;
  nameTableClear(&table);
  EXPECT_EQ(FailingAllocator::liveBlocks, 2);  // the slot array and one record block
  EXPECT_EQ(table.entryCount, 0u);
  EXPECT_EQ(table.slots, array);
  EXPECT_EQ(table.slotCount, slots);
  EXPECT_EQ(find("k1"), nullptr);
  const long allocations = FailingAllocator::calls;
  ASSERT_NE(insert("k1"), nullptr);
  EXPECT_EQ(FailingAllocator::calls, allocations);
  EXPECT_EQ(find("k1")->value, 0);
}

// Memory carved for the records' belongings is zero-filled, comes from the
// record blocks, and goes with the records (the fixture checks the destroy).
TEST_F(NameTableTest, CarvedMemoryIsZeroAndGoesWithTheRecords) {
  EXPECT_EQ(nameTableCarve(&table, 64), nullptr);  // no records, no blocks
  ASSERT_NE(insert("owner"), nullptr);
  for (int i = 0; i < 20; ++i) {
    auto* bytes = static_cast<unsigned char*>(nameTableCarve(&table, 264));
    ASSERT_NE(bytes, nullptr);
    for (int k = 0; k < 264; ++k) ASSERT_EQ(bytes[k], 0) << i << " at " << k;
    std::memset(bytes, 0xAB, 264);
  }
  EXPECT_EQ(find("owner")->value, 0);
  nameTableClear(&table);
  EXPECT_EQ(FailingAllocator::liveBlocks, 1);  // the first block, which holds the slot array
}

// Up to kScannedRecords records a lookup compares names without hashing; the
// answers agree with the hashed slots at every size, across the switch, and
// after a clear.
TEST(NameTableScannedRecordsTest, LookupsAgreeWithTheSlotsAtEverySize) {
  FailingAllocator::reset();
  NameTable table;
  nameTableInit(&table, FailingAllocator::suite());
  const std::uint64_t salt = 0x5eed;
  std::vector<std::string> names;  // alike in their first byte, and prefixes of each other
  for (std::size_t i = 0; i < kScannedRecords + 4; ++i) names.push_back("n" + std::string(i, 'x'));
  for (int round = 0; round < 2; ++round) {
    for (std::size_t count = 0; count < names.size(); ++count) {
      auto* added = nameTableLookup(salt, &table, names[count].c_str(), sizeof(Counter));
      ASSERT_NE(added, nullptr);
      ASSERT_EQ(added->name, names[count].c_str());
      for (std::size_t i = 0; i < names.size(); ++i) {
        const char* name = names[i].c_str();
        NamedEntry* found = nameTableLookup(salt, &table, name, 0);
        const NamedEntry* hashed = nameTableFindHashed(&table, name, names[i].size(), nameHash(salt, name));
        EXPECT_EQ(found, hashed) << count << " " << i;
        EXPECT_EQ(found != nullptr, i <= count) << count << " " << i;
        if (i <= count) {
          EXPECT_EQ(nameTableLookup(salt, &table, name, sizeof(Counter)), found);
        }
      }
      EXPECT_EQ(nameTableLookup(salt, &table, "m", 0), nullptr);
      EXPECT_EQ(nameTableLookup(salt, &table, "", 0), nullptr);
    }
    EXPECT_EQ(table.entryCount, names.size());
    nameTableClear(&table);
  }
  nameTableDestroy(&table);
}

// A table of up to kScannedRecords records keeps them out of the slots and
// finds them by comparing names, whatever hash a caller passes; the next
// record places them all by their real hashes, and a clear returns to the
// small state. The cursor visits every record in both states. Insertion after
// a failed find works alike searching again (first round) or not (second).
// The first slot array is not even cleared before the spill: its bytes keep
// what the memory held (the first block is an embedded one here, so that the
// test knows that).
TEST(NameTableScannedRecordsTest, FirstRecordsStayOutOfTheSlotsUntilTheTableOutgrowsThem) {
  FailingAllocator::reset();
  NameTableFirstBlock firstBlock;
  std::memset(firstBlock.bytes, 0xAB, sizeof firstBlock);
  NameTable table;
  nameTableInit(&table, FailingAllocator::suite(), &firstBlock);
  constexpr std::uint64_t salt = 0x5eed;
  std::vector<std::string> names;
  for (std::size_t i = 0; i <= kScannedRecords; ++i) names.push_back("e" + std::to_string(i));
  const auto slotsInUse = [&table] {
    std::size_t used = 0;
    for (std::size_t i = 0; i < table.slotCount; ++i) used += table.slots[i].record != nullptr;
    return used;
  };
  const auto visited = [&table] {
    std::set<std::string> seen;
    NameTableCursor cursor;
    nameTableCursorInit(&cursor, &table);
    while (NamedEntry* record = nameTableCursorNext(&cursor)) seen.insert(record->name);
    return seen;
  };
  const auto insertAfterFind = [&table](int round, const char* name, std::uint64_t hash) {
    return round == 0 ? nameTableLookupHashed(salt, &table, name, hash, sizeof(Counter))
                      : nameTableAddAbsent(salt, &table, name, hash, sizeof(Counter));
  };
  for (int round = 0; round < 2; ++round) {
    std::uint64_t hash = 1;
    for (std::size_t i = 0; i < kScannedRecords; ++i) {
      const char* name = names[i].c_str();
      EXPECT_EQ(nameTableFindBytes(salt, &table, name, names[i].size(), &hash), nullptr);
      EXPECT_EQ(hash, 0u);  // nothing was hashed
      ASSERT_NE(insertAfterFind(round, name, hash), nullptr);
    }
    if (round == 0) {
      const auto* slotBytes = reinterpret_cast<const unsigned char*>(table.slots);
      const std::size_t arrayBytes = table.slotCount * sizeof(NameSlot);
      EXPECT_TRUE(std::all_of(slotBytes, slotBytes + arrayBytes, [](unsigned char b) { return b == 0xAB; }));
    } else {
      EXPECT_EQ(slotsInUse(), 0u);  // the clear emptied them
    }
    EXPECT_EQ(visited().size(), kScannedRecords);
    const std::string& last = names[kScannedRecords];
    EXPECT_EQ(nameTableFindBytes(salt, &table, last.c_str(), last.size(), &hash), nullptr);
    ASSERT_NE(insertAfterFind(round, last.c_str(), hash), nullptr);
    EXPECT_EQ(slotsInUse(), kScannedRecords + 1);
    EXPECT_EQ(visited(), std::set<std::string>(names.begin(), names.end()));
    for (const std::string& name : names) {
      NamedEntry* found = nameTableFindBytes(salt, &table, name.c_str(), name.size(), &hash);
      ASSERT_NE(found, nullptr) << name;
      EXPECT_EQ(hash, nameHash(salt, name.c_str()));
      EXPECT_EQ(nameTableFindHashed(&table, name.c_str(), name.size(), hash), found);
    }
    nameTableClear(&table);
    EXPECT_EQ(slotsInUse(), 0u);
    EXPECT_TRUE(visited().empty());
  }
  nameTableDestroy(&table);
  EXPECT_EQ(FailingAllocator::liveBlocks, 0);
}

// The first slot array shares an allocation with the first record block: a
// table of a few names is one block, a clear keeps the block that holds the
// slots (also when records filled later blocks), and growth or destroy
// release everything.
TEST(NameTableRecordBlockTest, FirstSlotsAndRecordsShareOneAllocation) {
  FailingAllocator::reset();
  NameTable table;
  nameTableInit(&table, FailingAllocator::suite());
  struct Wide : NamedEntry {
    char payload[56];
  };
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("w" + std::to_string(i));
  auto insertFirst = [&](int count) {
    for (int i = 0; i < count; ++i)
      ASSERT_NE(nameTableLookupAs<Wide>(3, &table, names[i].c_str(), true), nullptr) << i;
  };
  insertFirst(3);
  EXPECT_EQ(FailingAllocator::liveBlocks, 1);
  insertFirst(15);  // more records than the first block holds, fewer than make the slots grow
  EXPECT_GT(FailingAllocator::liveBlocks, 1);
  NameSlot* slots = table.slots;
  nameTableClear(&table);
  EXPECT_EQ(FailingAllocator::liveBlocks, 1);
  EXPECT_EQ(table.slots, slots);
  EXPECT_EQ(nameTableLookupAs<Wide>(3, &table, names[5].c_str(), false), nullptr);
  const long allocations = FailingAllocator::calls;
  insertFirst(3);
  EXPECT_EQ(FailingAllocator::calls, allocations);
  insertFirst(40);  // the slots grow out of the first block
  EXPECT_NE(table.slots, slots);
  for (const std::string& name : names) EXPECT_NE(nameTableLookupAs<Wide>(3, &table, name.c_str(), false), nullptr);
  nameTableClear(&table);
  insertFirst(10);
  nameTableDestroy(&table);
  EXPECT_EQ(FailingAllocator::liveBlocks, 0);
}

// Records of any size come aligned and zero-filled from the table's blocks;
// one larger than a block gets a block of its own.
TEST(NameTableRecordBlockTest, RecordsOfMixedSizesAreAlignedZeroedAndDistinct) {
  FailingAllocator::reset();
  NameTable table;
  nameTableInit(&table, FailingAllocator::suite());
  const std::size_t sizes[] = {sizeof(NamedEntry), 24, 40, 2000, 17, 64};
  std::vector<std::string> names;
  for (std::size_t i = 0; i < std::size(sizes); ++i) names.push_back("r" + std::to_string(i));
  std::vector<unsigned char*> records;
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    auto* record = reinterpret_cast<unsigned char*>(nameTableLookup(5, &table, names[i].c_str(), sizes[i]));
    ASSERT_NE(record, nullptr) << i;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(record) % alignof(std::max_align_t), 0u) << i;
    for (std::size_t b = sizeof(NamedEntry); b < sizes[i]; ++b) ASSERT_EQ(record[b], 0) << i;
    std::memset(record + sizeof(NamedEntry), 0xA5, sizes[i] - sizeof(NamedEntry));
    records.push_back(record);
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(nameTableLookup(5, &table, names[i].c_str(), 0), reinterpret_cast<NamedEntry*>(records[i]));
    EXPECT_EQ(reinterpret_cast<NamedEntry*>(records[i])->name, names[i].c_str());  // not overwritten by a neighbour
  }
  nameTableDestroy(&table);
  EXPECT_EQ(FailingAllocator::liveBlocks, 0);
}

// With the system suite every record still goes (the sanitizer build reports
// a leak otherwise) and the table starts afresh.
TEST(NameTableSystemMemoryTest, ClearAndDestroyReleaseEveryRecord) {
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("s" + std::to_string(i));
  NameTable table;
  nameTableInit(&table, &kSystemMemory);
  for (const std::string& name : names) ASSERT_NE(nameTableLookupAs<Counter>(7, &table, name.c_str(), true), nullptr);
  nameTableClear(&table);
  EXPECT_EQ(table.entryCount, 0u);
  for (std::size_t i = 0; i < table.slotCount; ++i) EXPECT_EQ(table.slots[i].record, nullptr) << i;
  EXPECT_EQ(nameTableLookupAs<Counter>(7, &table, names[1].c_str(), false), nullptr);
  ASSERT_NE(nameTableLookupAs<Counter>(7, &table, names[1].c_str(), true), nullptr);
  nameTableDestroy(&table);
  EXPECT_EQ(table.slots, nullptr);
}

// A table given its first block takes it (records and slots) before
// allocating, goes on in allocated blocks once it is full, keeps it behind
// the kept block through a clear, and never releases it: after a destroy the
// next records take it again.
TEST(NameTableEmbeddedBlockTest, UsedFirstOutgrownKeptAndNeverReleased) {
  FailingAllocator::reset();
  NameTableFirstBlock embedded;
  const auto* embeddedBlock = reinterpret_cast<const ArenaBlock*>(&embedded);
  const auto inEmbedded = [&embedded](const void* p) {
    const auto* byte = static_cast<const unsigned char*>(p);
    return byte >= embedded.bytes && byte < embedded.bytes + sizeof embedded;
  };
  std::vector<std::string> names;
  for (int i = 0; i < 60; ++i) names.push_back("e" + std::to_string(i));
  NameTable table;
  nameTableInit(&table, FailingAllocator::suite(), &embedded);
  for (int round = 0; round < 2; ++round) {
    NamedEntry* first = nameTableLookup(5, &table, names[0].c_str(), sizeof(Counter));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(inEmbedded(first));
    EXPECT_TRUE(inEmbedded(table.slots));
    EXPECT_EQ(FailingAllocator::calls, 0);
    for (const std::string& name : names) ASSERT_NE(nameTableLookup(5, &table, name.c_str(), sizeof(Counter)), nullptr);
    EXPECT_GT(FailingAllocator::liveBlocks, 1);  // more record blocks and a grown slot array
    nameTableClear(&table);
    ASSERT_NE(table.records.blocks, nullptr);
    EXPECT_EQ(table.records.blocks->next, embeddedBlock);
    EXPECT_EQ(embeddedBlock->next, nullptr);
    for (const std::string& name : names) ASSERT_NE(nameTableLookup(5, &table, name.c_str(), sizeof(Counter)), nullptr);
    for (const std::string& name : names) ASSERT_NE(nameTableLookup(5, &table, name.c_str(), 0), nullptr) << name;
    nameTableDestroy(&table);
    EXPECT_EQ(FailingAllocator::liveBlocks, 0);
    FailingAllocator::reset();
  }
}

// Failing each allocation in turn: the failing insertion returns null and the
// table keeps every earlier record and stays usable; nothing leaks; without
// an embedded first block, with one of the allocated size (slots included)
// and with a small one of records only, whose slots are allocated when the
// records spill into them.
enum class FirstBlockKind { Allocated, Embedded, SmallEmbedded };
class NameTableFailureTest : public ::testing::TestWithParam<FirstBlockKind> {};

TEST_P(NameTableFailureTest, FailedAllocationLeavesTableConsistent) {
  std::vector<std::string> names;
  for (int i = 0; i < 150; ++i) names.push_back("f" + std::to_string(i));
  for (long failAt = 0; failAt < 160; ++failAt) {
    FailingAllocator::reset();
    FailingAllocator::refuseFromCall(failAt);
    NameTableFirstBlock embedded;
    SizedNameTableFirstBlock<16 + 3 * sizeof(Counter)> small;
    NameTable table;
    switch (GetParam()) {
      case FirstBlockKind::Allocated:
        nameTableInit(&table, FailingAllocator::suite());
        break;
      case FirstBlockKind::Embedded:
        nameTableInit(&table, FailingAllocator::suite(), &embedded);
        break;
      case FirstBlockKind::SmallEmbedded:
        nameTableInit(&table, FailingAllocator::suite(), &small);
        break;
    }
    std::size_t inserted = 0;
    while (inserted < names.size() && nameTableLookup(3, &table, names[inserted].c_str(), sizeof(Counter)))
      ++inserted;
    FailingAllocator::stopRefusing();
    EXPECT_EQ(table.entryCount, inserted) << failAt;
    for (std::size_t i = 0; i < inserted; ++i)
      ASSERT_NE(nameTableLookup(3, &table, names[i].c_str(), 0), nullptr) << failAt << " " << i;
    if (inserted < names.size()) {
      EXPECT_EQ(nameTableLookup(3, &table, names[inserted].c_str(), 0), nullptr);
    }
    for (std::size_t i = inserted; i < names.size(); ++i)
      ASSERT_NE(nameTableLookup(3, &table, names[i].c_str(), sizeof(Counter)), nullptr);
    EXPECT_EQ(table.entryCount, names.size());
    nameTableDestroy(&table);
    EXPECT_EQ(FailingAllocator::liveBlocks, 0) << failAt;
  }
}

std::string firstBlockKindName(const ::testing::TestParamInfo<FirstBlockKind>& row) {
  static const char* const kNames[] = {"Allocated", "Embedded", "SmallEmbedded"};
  return kNames[static_cast<int>(row.param)];
}

INSTANTIATE_TEST_SUITE_P(FirstBlock, NameTableFailureTest,
                         ::testing::Values(FirstBlockKind::Allocated, FirstBlockKind::Embedded,
                                           FirstBlockKind::SmallEmbedded),
                         firstBlockKindName);

}  // namespace
}  // namespace morvu::detail
