// RecentNames remembers records found in a name table; it answers only for
// the exact name it holds and forgets a name when another takes its slot.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "support/failing_allocator.h"
#include "xmlparse/name_tables.h"

namespace morvu::detail {
namespace {

class RecentNamesTest : public ::testing::Test {
 protected:
  // Init must be enough to empty any memory: slots are read only once filled.
  // The memory stands in front of a table of `vocabulary.entryCount` names,
  // which sizes it; the largest memory unless a test says otherwise.
  void SetUp() override {
    test_support::FailingAllocator::reset();
    std::memset(static_cast<void*>(&recent), 0xA5, sizeof recent);
    recentNamesInit(&recent);
    nameTableInit(&vocabulary, test_support::FailingAllocator::suite());
    vocabulary.entryCount = RecentNames::kSlotCount;
  }
  void TearDown() override {
    recentNamesRelease(&recent, *test_support::FailingAllocator::suite());
    EXPECT_EQ(test_support::FailingAllocator::liveBlocks, 0);
  }
  bool remember(NamedEntry* entry, std::size_t length) {
    return recentNamesRemember(&recent, entry, length, vocabulary);
  }

  RecentNames recent;
  NameTable vocabulary;
};

TEST_F(RecentNamesTest, EmptyMemoryFindsNothing) {
  EXPECT_EQ(recentNamesFind(&recent, "item", 4), nullptr);
  EXPECT_EQ(recentNamesFind(&recent, "", 0), nullptr);
}

TEST_F(RecentNamesTest, FindsARememberedNameFromBytesThatAreNotTerminated) {
  NamedEntry item{"item"};
  remember(&item, 4);
  const char input[] = "item=\"1\"";
  EXPECT_EQ(recentNamesFind(&recent, input, 4), &item);
}

TEST_F(RecentNamesTest, AnswersOnlyForTheExactName) {
  NamedEntry item{"item"}, longName{"a-rather-long-element-name"};
  remember(&item, 4);
  remember(&longName, std::strlen(longName.name));
  EXPECT_EQ(recentNamesFind(&recent, "ite", 3), nullptr);
  EXPECT_EQ(recentNamesFind(&recent, "items", 5), nullptr);
  EXPECT_EQ(recentNamesFind(&recent, "itex", 4), nullptr);
  EXPECT_EQ(recentNamesFind(&recent, "a-rather-long-element-namE", 26), nullptr);
  EXPECT_EQ(recentNamesFind(&recent, "a-rather-lonG-element-name", 26), nullptr);
  EXPECT_EQ(recentNamesFind(&recent, "a-rather-long-element-name", 26), &longName);
}

// Many names share the few slots: each find is either the right record or a
// miss, never another name's record, and the last one remembered is found.
TEST_F(RecentNamesTest, CollidingNamesOnlyEvictEachOther) {
  std::vector<std::string> names;
  for (int i = 0; i < 500; ++i) names.push_back("n" + std::to_string(i * 7919));
  std::vector<NamedEntry> entries(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    entries[i].name = names[i].c_str();
    remember(&entries[i], names[i].size());
    EXPECT_EQ(recentNamesFind(&recent, names[i].c_str(), names[i].size()), &entries[i]);
  }
  int hits = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const NamedEntry* found = recentNamesFind(&recent, names[i].c_str(), names[i].size());
    if (found) {
      EXPECT_EQ(found, &entries[i]);
      ++hits;
    }
  }
  EXPECT_GT(hits, 0);
  EXPECT_LE(hits, static_cast<int>(RecentNames::kSlotCount));
}

// A clear empties the slots that were filled, however many: a full memory
// forgets every name, and remembers again afterwards.
TEST_F(RecentNamesTest, ClearOfAFullMemoryForgetsEveryName) {
  std::vector<std::string> names;
  for (int i = 0; i < 500; ++i) names.push_back("c" + std::to_string(i * 104729));
  std::vector<NamedEntry> entries(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    entries[i].name = names[i].c_str();
    remember(&entries[i], names[i].size());
  }
  recentNamesClear(&recent);
  for (const std::string& name : names) EXPECT_EQ(recentNamesFind(&recent, name.c_str(), name.size()), nullptr);
  remember(&entries[7], names[7].size());
  EXPECT_EQ(recentNamesFind(&recent, names[7].c_str(), names[7].size()), &entries[7]);
}

// The name comparisons: a difference at any place of a name of any length
// must tell it apart (sameBytes reads overlapping words), and a terminated
// name shorter or longer than the other is never the same.
TEST(NameCompareTest, ADifferenceAnywhereOrInLengthIsSeen) {
  for (std::size_t length = 0; length <= 25; ++length) {
    const std::string name(length, 'n');
    const std::string copy = name;
    EXPECT_TRUE(sameBytes(name.c_str(), copy.c_str(), length));
    EXPECT_TRUE(sameNameBytes(name.c_str(), copy.c_str(), length));
    EXPECT_TRUE(sameName(name.c_str(), copy.c_str()));
    for (std::size_t at = 0; at < length; ++at) {
      std::string other = name;
      other[at] = 'm';
      EXPECT_FALSE(sameBytes(name.c_str(), other.c_str(), length)) << length << " at " << at;
      EXPECT_FALSE(sameNameBytes(name.c_str(), other.c_str(), length)) << length << " at " << at;
      EXPECT_FALSE(sameName(name.c_str(), other.c_str())) << length << " at " << at;
    }
    const std::string longer = name + "n";
    EXPECT_FALSE(sameNameBytes(name.c_str(), longer.c_str(), length + 1)) << length;
    EXPECT_FALSE(sameNameBytes(longer.c_str(), name.c_str(), length)) << length;
    EXPECT_FALSE(sameName(name.c_str(), longer.c_str())) << length;
    EXPECT_FALSE(sameName(longer.c_str(), name.c_str())) << length;
  }
}

TEST_F(RecentNamesTest, ClearForgetsEverything) {
  NamedEntry item{"item"};
  remember(&item, 4);
  recentNamesClear(&recent);
  EXPECT_EQ(recentNamesFind(&recent, "item", 4), nullptr);
}

// The slots follow the vocabulary: as many as its names, from the first count to
// the largest, and the names remembered before a growth are still found.
TEST_F(RecentNamesTest, SlotsGrowWithTheVocabularyAndKeepWhatTheyHold) {
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("v" + std::to_string(i));
  std::vector<NamedEntry> entries(names.size());
  const struct {
    std::size_t records;
    std::size_t slots;
  } steps[] = {{1, RecentNames::kFirstSlotCount}, {5, 8}, {9, 16}, {40, RecentNames::kSlotCount}};
  std::size_t remembered = 0;
  for (const auto& step : steps) {
    vocabulary.entryCount = step.records;
    for (; remembered < step.records; ++remembered) {
      entries[remembered].name = names[remembered].c_str();
      remember(&entries[remembered], names[remembered].size());
    }
    EXPECT_EQ(recent.slotMask + 1, step.slots) << step.records << " records";
    // The newest name is found; any other found is itself.
    EXPECT_EQ(recentNamesFind(&recent, names[remembered - 1].c_str(), names[remembered - 1].size()),
              &entries[remembered - 1]);
    for (std::size_t i = 0; i < remembered; ++i) {
      const NamedEntry* found = recentNamesFind(&recent, names[i].c_str(), names[i].size());
      EXPECT_TRUE(found == nullptr || found == &entries[i]) << names[i];
    }
  }
  // Within the largest memory nothing is allocated again.
  const long calls = test_support::FailingAllocator::calls;
  vocabulary.entryCount = 1000;
  remember(&entries[0], names[0].size());
  EXPECT_EQ(test_support::FailingAllocator::calls, calls);
}

// Memory refused: the remember fails (the look-up then fails as for a table
// that cannot grow) and the memory is as it was. First slots serve until the
// vocabulary outgrows them, and stay behind the allocated ones.
TEST_F(RecentNamesTest, RefusedSlotsLeaveTheMemoryAsItWas) {
  RecentNames::Slot firstSlots[8];
  recentNamesInit(&recent, firstSlots, std::size(firstSlots));
  NamedEntry first{"first"}, second{"second"};
  vocabulary.entryCount = 8;
  ASSERT_TRUE(remember(&first, 5));
  EXPECT_EQ(test_support::FailingAllocator::calls, 0);
  vocabulary.entryCount = 9;
  test_support::FailingAllocator::refuseCall(0);
  EXPECT_FALSE(remember(&second, 6));
  EXPECT_EQ(recent.slots, firstSlots);
  EXPECT_EQ(recentNamesFind(&recent, "first", 5), &first);
  EXPECT_EQ(recentNamesFind(&recent, "second", 6), nullptr);
  ASSERT_TRUE(remember(&second, 6));
  EXPECT_EQ(recent.slotMask + 1, 16u);
  EXPECT_EQ(recentNamesFind(&recent, "second", 6), &second);
  recentNamesRelease(&recent, *test_support::FailingAllocator::suite());
  EXPECT_EQ(recent.slots, firstSlots);
  EXPECT_EQ(recentNamesFind(&recent, "second", 6), nullptr);
}

}  // namespace
}  // namespace morvu::detail

namespace morvu::detail {
namespace {

// nameTableFindHashed takes the name as a byte range, as it stands in the input.
class NameTableFindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::FailingAllocator::reset();
    nameTableInit(&table, test_support::FailingAllocator::suite());
  }
  void TearDown() override { nameTableDestroy(&table); }

  NameTable table;
};

TEST_F(NameTableFindTest, AgreesWithTheLookUpOfTheTerminatedName) {
  static const char* const names[] = {"a", "ab", "abc", "item", "items", "a-rather-long-element-name", ""};
  for (const char* name : names) ASSERT_NE(nameTableLookup(7, &table, name, sizeof(NamedEntry)), nullptr);
  for (const char* name : names) {
    const std::string followed = std::string(name) + "=\"x\" b";
    EXPECT_EQ(nameTableFindHashed(&table, followed.c_str(), std::strlen(name), nameHash(7, name)),
              nameTableLookup(7, &table, name, 0))
        << name;
  }
  EXPECT_EQ(nameTableFindHashed(&table, "it", 2, nameHash(7, "it")), nullptr);
  EXPECT_EQ(nameTableFindHashed(&table, "itemss", 6, nameHash(7, "itemss")), nullptr);
}

TEST_F(NameTableFindTest, EmptyTableFindsNothingAndAllocatesNothing) {
  EXPECT_EQ(nameTableFindHashed(&table, "a", 1, nameHash(7, "a")), nullptr);
  EXPECT_EQ(test_support::FailingAllocator::calls, 0);
}

}  // namespace
}  // namespace morvu::detail
