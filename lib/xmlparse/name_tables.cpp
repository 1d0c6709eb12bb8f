#include "xmlparse/name_tables.h"

#include <cstddef>
#include <cstring>

namespace morvu::detail {
namespace {

constexpr std::uint8_t initialSizeLog2 = 5;
constexpr std::size_t kNoSlotYet = ~std::size_t{0};

constexpr std::uint64_t rotateLeft(std::uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1; v1 = rotateLeft(v1, 13); v1 ^= v0; v0 = rotateLeft(v0, 32);
    v2 += v3; v3 = rotateLeft(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotateLeft(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotateLeft(v1, 17); v1 ^= v2; v2 = rotateLeft(v2, 32);
  }

  // Written out rather than looped: the compiler does not unroll the loop.
  template <int rounds>
  void compress(std::uint64_t block) {
    static_assert(rounds == 1 || rounds == 2);
    v3 ^= block;
    round();
    if constexpr (rounds == 2) round();
    v0 ^= block;
  }
};

// One 8-byte block as a little-endian number. memcpy compiles to a single
// load; the byte-by-byte loop it replaces cost seven instructions a byte.
std::uint64_t loadBlock(const unsigned char* p) {
  std::uint64_t value;
  std::memcpy(&value, p, sizeof value);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  value = __builtin_bswap64(value);
#endif
  return value;
}

// The last count (0 to 7) bytes, little-endian, without reading past them.
std::uint64_t loadTail(const unsigned char* p, std::size_t count) {
  std::uint64_t value = 0;
  switch (count) {
    case 7: value |= std::uint64_t{p[6]} << 48; [[fallthrough]];
    case 6: value |= std::uint64_t{p[5]} << 40; [[fallthrough]];
    case 5: value |= std::uint64_t{p[4]} << 32; [[fallthrough]];
    case 4: value |= std::uint64_t{p[3]} << 24; [[fallthrough]];
    case 3: value |= std::uint64_t{p[2]} << 16; [[fallthrough]];
    case 2: value |= std::uint64_t{p[1]} << 8; [[fallthrough]];
    case 1: value |= std::uint64_t{p[0]}; break;
    default: break;
  }
  return value;
}

std::size_t firstEmptySlot(const NameSlot* slots, std::uint8_t log2, std::uint64_t hash) {
  ProbeSequence probe(hash, log2);
  while (slots[probe.index].record) probe.advance();
  return probe.index;
}

NameSlot* allocateSlots(const XML_MemorySuite& suite, std::size_t count) {
  auto* slots = static_cast<NameSlot*>(suite.malloc(count * sizeof(NameSlot)));
  if (slots) std::memset(static_cast<void*>(slots), 0, count * sizeof(NameSlot));
  return slots;
}

// Enlarges the array to 2^newLog2 slots, re-placing every record by its
// kept hash. False leaves the table as it was.
bool growTable(NameTable* table, unsigned newLog2) {
  // The array's byte count must stay below 2^63, the reach of ptrdiff_t.
  constexpr unsigned kLargestSlotCountLog2 = 58;
  static_assert(std::uint64_t{sizeof(NameSlot)} << kLargestSlotCountLog2 < std::uint64_t{1} << 63);
  if (newLog2 > kLargestSlotCountLog2) return false;
  const std::uint64_t newCount = std::uint64_t{1} << newLog2;
  NameSlot* newSlots = allocateSlots(*table->memorySuite, static_cast<std::size_t>(newCount));
  if (!newSlots) return false;
  for (std::size_t i = 0; i < table->slotCount; ++i) {
    const NameSlot& slot = table->slots[i];
    if (!slot.record) continue;
    newSlots[firstEmptySlot(newSlots, static_cast<std::uint8_t>(newLog2), slot.hash)] = slot;
  }
  if (!table->slotsInFirstBlock) table->memorySuite->free(table->slots);
  table->slotsInFirstBlock = false;
  table->slots = newSlots;
  table->slotCount = static_cast<std::size_t>(newCount);
  table->sizeLog2 = static_cast<std::uint8_t>(newLog2);
  return true;
}

constexpr std::size_t initialSlotBytes = (std::size_t{1} << initialSizeLog2) * sizeof(NameSlot);

// The first slot array, carved from the records' first block ahead of every
// record, in the embedded first block when there is one. It is cleared only
// when the records spill into it: most tables never hold that many. An
// embedded block smaller than an allocated first one holds records only: the
// slots are allocated when the records spill into them. False: out of
// memory, the table unchanged.
bool allocateFirstBlock(NameTable* table) {
  if (!table->firstBlockTakesSlots) return true;
  void* slots = recordArenaCarve(&table->records, *table->memorySuite, initialSlotBytes);
  if (!slots) return false;
  table->slots = static_cast<NameSlot*>(slots);
  table->slotsInFirstBlock = true;
  return true;
}

// A zero-filled record of size bytes. Null when out of memory.
inline void* carveRecord(NameTable* table, std::size_t size) {
  void* record = recordArenaCarve(&table->records, *table->memorySuite, size);
  if (record) std::memset(record, 0, size);
  return record;
}

bool holdsOnlyFirstRecords(const NameTable* table) { return table->entryCount <= kScannedRecords; }

// Only while holdsOnlyFirstRecords.
NamedEntry* findAmongFirstRecords(const NameTable* table, const XML_Char* name) {
  for (std::size_t i = 0; i < table->entryCount; ++i) {
    NamedEntry* record = table->firstRecords[i];
    if (sameName(record->name, name)) return record;
  }
  return nullptr;
}

NamedEntry* findBytesAmongFirstRecords(const NameTable* table, const XML_Char* name, std::size_t length) {
  for (std::size_t i = 0; i < table->entryCount; ++i) {
    NamedEntry* record = table->firstRecords[i];
    if (sameNameBytes(record->name, name, length)) return record;
  }
  return nullptr;
}

// Only while the slots hold every record.
inline NamedEntry* findBytesInSlots(const NameTable* table, const XML_Char* name, std::size_t length,
                                    std::uint64_t hash) {
  ProbeSequence probe(hash, table->sizeLog2);
  while (NamedEntry* record = table->slots[probe.index].record) {
    if (table->slots[probe.index].hash == hash && sameNameBytes(record->name, name, length)) return record;
    probe.advance();
  }
  return nullptr;
}

// The table is about to take its first record beyond kScannedRecords: the
// records so far go into the slots by their hashes. The first array is
// cleared now (see allocateFirstBlock); any later one is all null.
void placeFirstRecordsInSlots(std::uint64_t salt, NameTable* table) {
  if (table->slotsInFirstBlock) std::memset(static_cast<void*>(table->slots), 0, initialSlotBytes);
  for (NamedEntry* record : table->firstRecords) {
    const std::uint64_t hash = nameHash(salt, record->name);
    table->slots[firstEmptySlot(table->slots, table->sizeLog2, hash)] = NameSlot{record, hash};
  }
}

void releaseRecords(NameTable* table) {
  if (!holdsOnlyFirstRecords(table))
    std::memset(static_cast<void*>(table->slots), 0, table->slotCount * sizeof(NameSlot));
  table->entryCount = 0;
}

// addRecord for a table without slots yet, or whose records are in the
// slots or about to spill into them.
[[gnu::noinline]] NamedEntry* addRecordSlowly(std::uint64_t salt, NameTable* table, const XML_Char* name,
                                              std::uint64_t hash, std::size_t slot, std::size_t recordSize) {
  // Without record blocks there are no slots either (a destroy releases both);
  // a small embedded first block comes without them.
  if (!table->records.blocks) {
    if (!allocateFirstBlock(table)) return nullptr;
    table->sizeLog2 = initialSizeLog2;
    table->slotCount = std::size_t{1} << initialSizeLog2;
  }
  const bool intoSlots = table->entryCount >= kScannedRecords;
  const bool spills = table->entryCount == kScannedRecords;
  if (spills) {
    if (!table->slots && !(table->slots = allocateSlots(*table->memorySuite, table->slotCount))) return nullptr;
    hash = nameHash(salt, name);
    slot = kNoSlotYet;
  } else if (intoSlots && table->entryCount >> (table->sizeLog2 - 1)) {
    if (!growTable(table, table->sizeLog2 + 1u)) return nullptr;
    slot = kNoSlotYet;
  }
  if (recordSize < sizeof(NamedEntry)) recordSize = sizeof(NamedEntry);
  auto* record = static_cast<NamedEntry*>(carveRecord(table, recordSize));
  if (!record) return nullptr;
  record->name = name;
  if (!intoSlots) {
    table->firstRecords[table->entryCount++] = record;
    return record;
  }
  if (spills) placeFirstRecordsInSlots(salt, table);
  if (slot == kNoSlotYet) slot = firstEmptySlot(table->slots, table->sizeLog2, hash);
  table->slots[slot] = NameSlot{record, hash};
  ++table->entryCount;
  return record;
}

// A new record named `name`, which is not in the table. The first
// kScannedRecords records are kept in firstRecords only and `hash` and `slot`
// are not used; the next one places them all in the slots. Otherwise `slot` is
// the empty slot where the probe for `hash` ended, or kNoSlotYet.
inline NamedEntry* addRecord(std::uint64_t salt, NameTable* table, const XML_Char* name, std::uint64_t hash,
                             std::size_t slot, std::size_t recordSize) {
  if (recordSize < sizeof(NamedEntry)) recordSize = sizeof(NamedEntry);
  const std::size_t count = table->entryCount;
  if (table->records.blocks && count < kScannedRecords) {
    auto* record = static_cast<NamedEntry*>(carveRecord(table, recordSize));
    if (!record) return nullptr;
    record->name = name;
    table->firstRecords[count] = record;
    table->entryCount = count + 1;
    return record;
  }
  // Into slots that have room: a table of many names takes most records so.
  if (count > kScannedRecords && !(count >> (table->sizeLog2 - 1))) {
    auto* record = static_cast<NamedEntry*>(carveRecord(table, recordSize));
    if (!record) return nullptr;
    record->name = name;
    if (slot == kNoSlotYet) slot = firstEmptySlot(table->slots, table->sizeLog2, hash);
    table->slots[slot] = NameSlot{record, hash};
    table->entryCount = count + 1;
    return record;
  }
  return addRecordSlowly(salt, table, name, hash, slot, recordSize);
}

// SipHash with c compression rounds per block and d finalisation rounds;
// flattened into sipHash24, so that the round counts are constants there.
template <int c, int d>
std::uint64_t sipHash(std::uint64_t k0, std::uint64_t k1, const void* bytes, std::size_t length) {
  SipState s{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
             k1 ^ 0x7465646279746573ull};
  const auto* p = static_cast<const unsigned char*>(bytes);
  const std::size_t wholeBlocks = length / 8;
  for (std::size_t i = 0; i < wholeBlocks; ++i, p += 8) s.compress<c>(loadBlock(p));
  s.compress<c>(loadTail(p, length % 8) | (std::uint64_t{length & 0xff} << 56));
  s.v2 ^= 0xff;
  for (int i = 0; i < d; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace

[[gnu::flatten]] std::uint64_t sipHash24(std::uint64_t k0, std::uint64_t k1, const void* bytes, std::size_t length) {
  return sipHash<2, 4>(k0, k1, bytes, length);
}

std::uint64_t nameHash(std::uint64_t salt, const XML_Char* name) {
  return sipHash24(0, salt, name, std::strlen(name));
}

std::uint64_t nameHashBytes(std::uint64_t salt, const void* bytes, std::size_t length) {
  return sipHash24(0, salt, bytes, length);
}

void nameTableInit(NameTable* table, const XML_MemorySuite* suite, void* embeddedFirstBlock, std::size_t bytes) {
  table->slots = nullptr;
  table->sizeLog2 = 0;
  table->slotCount = 0;
  table->entryCount = 0;
  table->memorySuite = suite;
  recordArenaInit(&table->records, embeddedFirstBlock, bytes);
  table->slotsInFirstBlock = false;
  table->firstBlockTakesSlots = !embeddedFirstBlock || bytes >= sizeof(NameTableFirstBlock);
}

NamedEntry* nameTableLookup(std::uint64_t salt, NameTable* table, const XML_Char* name, std::size_t recordSize) {
  if (holdsOnlyFirstRecords(table)) {
    if (NamedEntry* record = findAmongFirstRecords(table, name)) return record;
    if (recordSize == 0) return nullptr;
    return addRecord(salt, table, name, 0, kNoSlotYet, recordSize);
  }
  return nameTableLookupHashed(salt, table, name, nameHash(salt, name), recordSize);
}

NamedEntry* nameTableLookupHashed(std::uint64_t salt, NameTable* table, const XML_Char* name, std::uint64_t hash,
                                  std::size_t recordSize) {
  if (holdsOnlyFirstRecords(table)) {
    if (NamedEntry* record = findAmongFirstRecords(table, name)) return record;
    if (recordSize == 0) return nullptr;
    return addRecord(salt, table, name, hash, kNoSlotYet, recordSize);
  }
  ProbeSequence probe(hash, table->sizeLog2);
  while (NamedEntry* record = table->slots[probe.index].record) {
    if (table->slots[probe.index].hash == hash && sameName(record->name, name)) return record;
    probe.advance();
  }
  if (recordSize == 0) return nullptr;
  return addRecord(salt, table, name, hash, probe.index, recordSize);
}

NamedEntry* nameTableFindHashed(const NameTable* table, const XML_Char* name, std::size_t length, std::uint64_t hash) {
  if (holdsOnlyFirstRecords(table)) return findBytesAmongFirstRecords(table, name, length);
  return findBytesInSlots(table, name, length, hash);
}

NamedEntry* nameTableFindBytes(std::uint64_t salt, const NameTable* table, const XML_Char* name, std::size_t length,
                               std::uint64_t* hash) {
  if (holdsOnlyFirstRecords(table)) {
    *hash = 0;
    return findBytesAmongFirstRecords(table, name, length);
  }
  *hash = nameHashBytes(salt, name, length);
  return findBytesInSlots(table, name, length, *hash);
}

NamedEntry* nameTableAddAbsent(std::uint64_t salt, NameTable* table, const XML_Char* name, std::uint64_t hash,
                               std::size_t recordSize) {
  return addRecord(salt, table, name, hash, kNoSlotYet, recordSize);
}

bool nameTableReserve(NameTable* table, std::size_t entries) {
  if (holdsOnlyFirstRecords(table) || entries == 0) return false;
  // A record is added without growth while the records before it fill less
  // than half of the slots.
  unsigned log2 = table->sizeLog2;
  while (log2 < 63 && ((entries - 1) >> (log2 - 1)) != 0) ++log2;
  return log2 == table->sizeLog2 || growTable(table, log2);
}

void* nameTableCarve(NameTable* table, std::size_t size) {
  if (!table->records.blocks) return nullptr;  // only a table that holds records has blocks
  return carveRecord(table, size);
}

void nameTableClear(NameTable* table) {
  releaseRecords(table);
  // The newest block is kept, or the oldest while it holds the slots.
  recordArenaEmpty(&table->records, *table->memorySuite, table->slotsInFirstBlock ? initialSlotBytes : 0);
}

void nameTableDestroy(NameTable* table) {
  // A table without blocks never took a record, or was destroyed already.
  if (!table->records.blocks) return;
  // The slots are not read again before records spill into them anew.
  table->entryCount = 0;
  if (table->slots && !table->slotsInFirstBlock) table->memorySuite->free(table->slots);
  table->slotsInFirstBlock = false;
  recordArenaRelease(&table->records, *table->memorySuite);
  table->slots = nullptr;
  table->slotCount = 0;
  table->sizeLog2 = 0;
}

void nameTableCursorInit(NameTableCursor* cursor, const NameTable* table) {
  *cursor = {};
  if (holdsOnlyFirstRecords(table)) {
    cursor->record = table->firstRecords;
    cursor->recordEnd = table->firstRecords + table->entryCount;
    return;
  }
  cursor->slot = table->slots;
  cursor->slotEnd = table->slots + table->slotCount;
}

NamedEntry* nameTableCursorNext(NameTableCursor* cursor) {
  if (cursor->record != cursor->recordEnd) return *cursor->record++;
  while (cursor->slot != cursor->slotEnd) {
    NamedEntry* record = (cursor->slot++)->record;
    if (record) return record;
  }
  return nullptr;
}

void releaseGrownRecentNames(RecentNames* recent, const XML_MemorySuite& memory) {
  if (recent->slots && recent->slots != recent->firstSlots) memory.free(recent->slots);
  recentNamesInit(recent, recent->firstSlots, recent->firstSlotCount);
}

bool recentNamesGrow(RecentNames* recent, const XML_MemorySuite& memory, std::size_t records) {
  std::size_t count = recent->slots ? recent->slotMask + 1 : RecentNames::kFirstSlotCount;
  while (count < records && count < RecentNames::kSlotCount) count *= 2;
  auto* slots = static_cast<RecentNames::Slot*>(memory.malloc(count * sizeof(RecentNames::Slot)));
  if (!slots) return false;
  // The records remembered so far move to their places in the larger memory;
  // of those that meet in one place the last stays.
  std::uint64_t filled = 0;
  for (std::uint64_t left = recent->filledSlots; left; left &= left - 1) {
    const RecentNames::Slot& slot = recent->slots[__builtin_ctzll(left)];
    const std::size_t index = recent_names::slotOf(slot.entry->name, slot.length) & (count - 1);
    slots[index] = slot;
    filled |= std::uint64_t{1} << index;
  }
  if (recent->slots && recent->slots != recent->firstSlots) memory.free(recent->slots);
  recent->slots = slots;
  recent->slotMask = count - 1;
  recent->filledSlots = filled;
  recent->growBeyond = recentNamesServedRecords(count);
  return true;
}

}  // namespace morvu::detail
