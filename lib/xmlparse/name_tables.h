// NameTable: open-addressing hash table from a NUL-terminated UTF-8 name to a
// record. Records are allocated by the table, zero-filled, and released only
// all together (clear or destroy); the name characters belong to a TextPool of
// at least the table's lifetime. Records are carved from the table's
// RecordArena, and the first slot array is carved from it too, before the
// first record, so a table of a few names costs one allocation, and
// releasing it one.
//
// The owner of a table may give it memory for its first block (an embedded
// first block, inside an allocation the owner makes anyway): the arena uses
// it before allocating any block and never releases it.
//
// Slots are chosen by nameHash, SipHash-2-4 keyed with the root parser's salt:
// a keyed function is what stops documents from flooding one run of slots.
// The salt is passed in by value: every parser of one tree hashes with the
// root's salt (see hashSaltOf in the parser), so a copied table gets the same
// layout as the original.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "morvu.h"
#include "xmlparse/record_arena.h"
#include "xmlparse/unaligned_words.h"

namespace morvu::detail {

// Common head of every record kind held in a NameTable. Record kinds derive
// from it; static_cast a lookup result to the kind the table holds.
struct NamedEntry {
  const XML_Char* name;
};

// While a table holds at most kScannedRecords records they are kept in
// firstRecords only, and every look-up compares the name with each of them
// without hashing: a few comparisons cost less than SipHash, and so few
// records cannot be flooded. The record after them places them all in the
// slots by their hashes, and from then on the slots hold every record.
inline constexpr std::size_t kScannedRecords = 8;

// Memory for a table's first block: the first slot array and the first
// records, the same 1 KiB the table allocates otherwise; or, for an owner
// that knows its table holds few records, less: records only, the slots
// allocated when the records spill into them.
template <std::size_t Bytes>
using SizedNameTableFirstBlock = SizedArenaFirstBlock<Bytes>;
using NameTableFirstBlock = SizedNameTableFirstBlock<1024>;

// A record with the hash of its name: a probe compares hashes before it
// reads a record, and growth places every record again without reading it.
struct NameSlot {
  NamedEntry* record;  // null: free
  std::uint64_t hash;  // nameHash of record->name under the table's salt
};

// The slots an open-addressing look-up visits: the one it starts at, then
// each next one. The next slot mostly shares the cache line (and the page)
// of the one before, so a table far larger than the caches pays one wait for
// memory per look-up; the hashes are keyed, so documents cannot heap their
// names into one run of slots. Every hash table of the parser probes so.
struct ProbeSequence {
  std::size_t index;
  std::size_t mask;

  ProbeSequence(std::uint64_t start, unsigned log2)
      : index(static_cast<std::size_t>(start) & ((std::size_t{1} << log2) - 1)),
        mask((std::size_t{1} << log2) - 1) {}

  void advance() { index = (index + 1) & mask; }
};

// Fields ordered by size: a Dtd holds three tables, and padding in each is paid per parser.
struct NameTable {
  NameSlot* slots;          // null until the first insertion; unread while firstRecords holds every record
  std::size_t slotCount;    // power of two, or 0
  std::size_t entryCount;   // at most slotCount / 2
  const XML_MemorySuite* memorySuite;  // the owner's, which outlives the table
  RecordArena records;      // the records, and the first slot array while slotsInFirstBlock
  std::uint8_t sizeLog2;    // log2(slotCount) while slots exist
  bool slotsInFirstBlock;   // the slots are the first slot array, carved first in the oldest block
  bool firstBlockTakesSlots;  // no embedded first block, or one of an allocated first block's size
  NamedEntry* firstRecords[kScannedRecords];  // in insertion order; all records while entryCount allows
};

// Walks firstRecords while they hold every record, else the slots.
struct NameTableCursor {
  NamedEntry* const* record;
  NamedEntry* const* recordEnd;
  const NameSlot* slot;
  const NameSlot* slotEnd;
};

// SipHash-2-4 of the name's bytes (without the NUL) under key (k0 = 0, k1 = salt).
std::uint64_t nameHash(std::uint64_t salt, const XML_Char* name);

// The same keyed hash over an explicit byte range, for text that is not
// NUL-terminated (expanded attribute names of a start tag).
std::uint64_t nameHashBytes(std::uint64_t salt, const void* bytes, std::size_t length);

// SipHash-2-4 with a full 128-bit key (k0 from key bytes 0-7, k1 from 8-15).
std::uint64_t sipHash24(std::uint64_t k0, std::uint64_t k1, const void* bytes, std::size_t length);

// The suite must outlive the table. embeddedFirstBlock (`bytes` long) may be
// null; otherwise it must outlive the table too.
void nameTableInit(NameTable* table, const XML_MemorySuite* suite, void* embeddedFirstBlock = nullptr,
                   std::size_t bytes = 0);
template <std::size_t Bytes>
void nameTableInit(NameTable* table, const XML_MemorySuite* suite, SizedNameTableFirstBlock<Bytes>* embeddedFirstBlock) {
  nameTableInit(table, suite, embeddedFirstBlock, Bytes);
}

// recordSize 0: find only. Otherwise returns the record of that name, creating
// a zero-filled record of recordSize bytes whose name is `name` (the pointer is
// stored, not the characters). Null when absent (find only) or out of memory.
// Whether the record was new: its name pointer equals `name`.
NamedEntry* nameTableLookup(std::uint64_t salt, NameTable* table, const XML_Char* name, std::size_t recordSize);

// Find only, for a name given as length bytes that need not be NUL-terminated
// (a name read straight from UTF-8 input), with its nameHashBytes. Same answer
// as nameTableLookup with the NUL-terminated copy of the name.
NamedEntry* nameTableFindHashed(const NameTable* table, const XML_Char* name, std::size_t length, std::uint64_t hash);
// nameTableFindHashed that hashes only when the table holds more than
// kScannedRecords records; *hash is set to what nameTableLookupHashed needs
// for inserting the name next (0 while the table is that small).
NamedEntry* nameTableFindBytes(std::uint64_t salt, const NameTable* table, const XML_Char* name, std::size_t length,
                               std::uint64_t* hash);
// Inserts a record for a name that nameTableFindBytes has just not found,
// with the hash it gave, without searching again. Null when out of memory.
NamedEntry* nameTableAddAbsent(std::uint64_t salt, NameTable* table, const XML_Char* name, std::uint64_t hash,
                               std::size_t recordSize);
// nameTableLookup for a name whose nameHash the caller has computed already;
// the hash is read only while the table holds more than kScannedRecords records.
NamedEntry* nameTableLookupHashed(std::uint64_t salt, NameTable* table, const XML_Char* name, std::uint64_t hash,
                                  std::size_t recordSize);

template <class Record>
Record* nameTableLookupAs(std::uint64_t salt, NameTable* table, const XML_Char* name, bool create) {
  return static_cast<Record*>(nameTableLookup(salt, table, name, create ? sizeof(Record) : 0));
}

// Makes room for `entries` records in all, so that adding them does not
// grow the slots step by step, for a caller that knows that many names are
// coming. Only a table whose records are in the slots reserves; false: it
// did not (or memory is out), which changes nothing but the growth to come.
bool nameTableReserve(NameTable* table, std::size_t entries);

// Starts loading the slot where a look-up of a name with this hash begins,
// for a caller that knows its next names ahead; a table that answers
// without hashing has nothing to load.
// Always inline: GCC finds a function that only prefetches free of effects
// and drops its calls.
[[gnu::always_inline]] inline void nameTablePrefetch(const NameTable* table, std::uint64_t hash) {
  if (table->entryCount > kScannedRecords) __builtin_prefetch(table->slots + (hash & (table->slotCount - 1)));
}

// Zero-filled memory of size bytes for something that belongs to the
// table's records and dies with them: it is released by the clear or destroy
// that releases the records. The table must hold a record; null when it holds
// none or memory is out.
void* nameTableCarve(NameTable* table, std::size_t size);

// Records released, array kept; the newest record block stays for the records
// to come, so a parser reset reuses it (and an embedded first block stays too).
void nameTableClear(NameTable* table);
// Records and array released (but for an embedded first block); the table is
// empty afterwards, and may take records again.
void nameTableDestroy(NameTable* table);

// RecentNames: a small direct-mapped memory of records recently found in one
// NameTable, consulted before it. Documents repeat a handful of element and
// attribute names, and a hit costs a cheap unsalted hash and one comparison
// where the table costs SipHash and a probe. The table stays the authority:
// a miss falls back to it, and names that collide in the memory only evict
// each other, so crafted names cannot slow the table down.
//
// Which slots hold a record is kept in one word, and a slot is read only
// when its bit is set: emptying the memory (a new parser, a reset) writes
// that word alone, not the slots.
//
// The slots are sized to the vocabulary seen: as many as the records of the
// table in front of which the memory stands (a power of two), up to
// kSlotCount. Names that meet in one slot only cost misses, and the guesses
// in front of the memory (the successor of the last element type, the
// attribute orders) answer most repeated tags. The slots start in memory the
// owner gives (first slots, never released) or, without it, are allocated on
// the first name remembered; a memory that must grow for a larger vocabulary
// moves to allocated slots. A stream of a few names holds a few hundred
// bytes, not the kilobyte of a full memory.
struct RecentNames {
  static constexpr std::size_t kSlotCount = 64;  // at most; power of two
  static constexpr std::size_t kFirstSlotCount = 4;  // allocated first, without first slots
  struct Slot {
    NamedEntry* entry;
    std::size_t length;  // of entry->name
  };
  Slot* slots;                // slots[i] is meaningful only while bit i of filledSlots is set; null: none yet
  std::uint64_t filledSlots;  // bit i: slots[i] holds a record
  std::size_t slotMask;       // slot count less one while slots exist, else 0
  Slot* firstSlots;           // the owner's, or null
  std::size_t firstSlotCount;
  std::size_t growBeyond;     // the records of the table these slots serve; SIZE_MAX at kSlotCount
};
static_assert(RecentNames::kSlotCount <= 64, "one bit per slot in filledSlots");

// The records of a table that `count` slots serve: as many, every table for
// the largest memory.
constexpr std::size_t recentNamesServedRecords(std::size_t count) {
  return count >= RecentNames::kSlotCount ? SIZE_MAX : count;
}

// Empties memory in any state (a new Dtd). firstSlots (a power of two of
// them, count) may be null; otherwise it must outlive the memory.
inline void recentNamesInit(RecentNames* recent, RecentNames::Slot* firstSlots = nullptr, std::size_t count = 0) {
  recent->slots = firstSlots;
  recent->filledSlots = 0;
  recent->slotMask = firstSlots ? count - 1 : 0;
  recent->firstSlots = firstSlots;
  recent->firstSlotCount = firstSlots ? count : 0;
  recent->growBeyond = recentNamesServedRecords(firstSlots ? count : 0);
}
// Empties memory in use (a clear), keeping its slots.
inline void recentNamesClear(RecentNames* recent) { recent->filledSlots = 0; }
// Releases allocated slots; the memory is empty afterwards, with its first slots.
void releaseGrownRecentNames(RecentNames* recent, const XML_MemorySuite& memory);
inline void recentNamesRelease(RecentNames* recent, const XML_MemorySuite& memory) {
  if (recent->slots != recent->firstSlots) releaseGrownRecentNames(recent, memory);
}
// Enlarges the slots for a table of `records` records, keeping what fits.
// False: out of memory, the memory as it was.
bool recentNamesGrow(RecentNames* recent, const XML_MemorySuite& memory, std::size_t records);

namespace recent_names {

// The top six bits of a mix of the length with the first and last eight (or
// four) bytes, or the first, middle and last byte of a name shorter than
// four: enough to tell the names of one document apart, and no salt is
// needed since a collision only costs a miss. A memory of fewer slots takes
// the low bits of these six.
inline std::size_t slotOf(const XML_Char* name, std::size_t length) {
  // Odd constants with well-spread bits: xxHash's second 64-bit prime keeps
  // the first word apart from the last, and 2^64 divided by the golden ratio
  // (Fibonacci hashing) carries every input bit into the top bits taken.
  constexpr std::uint64_t kHeadMultiplier = 0xC2B2AE3D27D4EB4Full;
  constexpr std::uint64_t kGoldenRatioMultiplier = 0x9E3779B97F4A7C15ull;
  std::uint64_t mixed = length;
  if (length >= 8) {
    mixed ^= load64(name) * kHeadMultiplier;
    mixed ^= load64(name + length - 8);
  } else if (length >= 4) {
    mixed |= std::uint64_t{load32(name)} << 32 ^ std::uint64_t{load32(name + length - 4)} << 8;
  } else if (length > 0) {
    const auto byte = [name](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(name[i])}; };
    mixed |= byte(0) << 40 | byte(length / 2) << 24 | byte(length - 1) << 8;
  }
  mixed *= kGoldenRatioMultiplier;
  static_assert(RecentNames::kSlotCount <= 64, "the slot is taken from the top six bits");
  return static_cast<std::size_t>(mixed >> 58);
}

}  // namespace recent_names

// The remembered record named by the length bytes at name, or null.
// Always inline: it is a few instructions on the path of every start tag.
[[gnu::always_inline]] inline NamedEntry* recentNamesFind(const RecentNames* recent, const XML_Char* name,
                                                          std::size_t length) {
  const std::size_t index = recent_names::slotOf(name, length) & recent->slotMask;
  if (!(recent->filledSlots >> index & 1)) return nullptr;
  const RecentNames::Slot& slot = recent->slots[index];
  if (slot.length == length && sameBytes(slot.entry->name, name, length)) return slot.entry;
  return nullptr;
}

// entry->name must be length characters long; it replaces the slot's
// record. `table` is the one the entry was found in: its records size the
// memory, and its suite allocates the slots. False: out of memory (the
// caller fails as for a table that cannot grow).
inline bool recentNamesRemember(RecentNames* recent, NamedEntry* entry, std::size_t length, const NameTable& table) {
  if (table.entryCount > recent->growBeyond) [[unlikely]] {
    if (!recentNamesGrow(recent, *table.memorySuite, table.entryCount)) return false;
  }
  const std::size_t index = recent_names::slotOf(entry->name, length) & recent->slotMask;
  recent->slots[index] = {entry, length};
  recent->filledSlots |= std::uint64_t{1} << index;
  return true;
}

void nameTableCursorInit(NameTableCursor* cursor, const NameTable* table);
NamedEntry* nameTableCursorNext(NameTableCursor* cursor);

}  // namespace morvu::detail
