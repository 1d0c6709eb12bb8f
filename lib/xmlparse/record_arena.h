// RecordArena: blocks from which a parser carves its long-lived small records
// (open-tag records, namespace bindings, the records of a name table). Such records are never released one
// by one: once made they go back and forth between their in-use and spare
// lists, and all of them go when the parser is freed. Carving them saves an
// allocation and a release per record, which a short document pays for each
// element level and each binding.
//
// The owner may give the arena memory for its first block (an embedded first
// block, inside an allocation the owner makes anyway), which the arena carves
// before allocating any block and never releases.
#pragma once

#include <cstddef>

#include "morvu.h"

namespace morvu::detail {

struct ArenaBlock {
  ArenaBlock* next;  // the block filled before this one
  std::size_t capacity;
  alignas(std::max_align_t) unsigned char bytes[1];
};

// Memory for an arena's first block: the 1 KiB the arena allocates first
// otherwise or, for an owner that knows its records are few, less. Later
// blocks double from the first one's size.
template <std::size_t Bytes>
struct alignas(ArenaBlock) SizedArenaFirstBlock {
  unsigned char bytes[Bytes];
};
using RecordArenaFirstBlock = SizedArenaFirstBlock<1024>;

struct RecordArena {
  ArenaBlock* blocks;         // the head is the block being carved; null: none yet
  std::size_t used;           // bytes of the head block
  ArenaBlock* embeddedBlock;  // the owner's memory for the first block, or null; never released
};

// An empty arena; embeddedFirstBlock may be null, otherwise it must outlive
// the arena.
inline void recordArenaInit(RecordArena* arena, void* embeddedFirstBlock, std::size_t bytes = 0) {
  arena->blocks = nullptr;
  arena->used = 0;
  arena->embeddedBlock = static_cast<ArenaBlock*>(embeddedFirstBlock);
  // Whole records only: the inline carve relies on it.
  constexpr std::size_t kAlignment = alignof(std::max_align_t);
  if (arena->embeddedBlock) arena->embeddedBlock->capacity = (bytes - offsetof(ArenaBlock, bytes)) & ~(kAlignment - 1);
}
template <std::size_t Bytes>
void recordArenaInit(RecordArena* arena, SizedArenaFirstBlock<Bytes>* embeddedFirstBlock) {
  recordArenaInit(arena, embeddedFirstBlock, Bytes);
}

// recordArenaCarve when the head block lacks room.
void* recordArenaCarveFromNewBlock(RecordArena* arena, const XML_MemorySuite& memory, std::size_t size);

// size bytes aligned for any record, uninitialised; null when out of memory
// (the arena as it was). Inline while the head block has room: a table of
// a million names carves a million records.
inline void* recordArenaCarve(RecordArena* arena, const XML_MemorySuite& memory, std::size_t size) {
  constexpr std::size_t kAlignment = alignof(std::max_align_t);
  // Capacities and carved sizes are multiples of kAlignment, so a size that
  // fits fits rounded up too.
  ArenaBlock* head = arena->blocks;
  if (head && size <= head->capacity - arena->used) {
    void* record = head->bytes + arena->used;
    arena->used += (size + kAlignment - 1) & ~(kAlignment - 1);
    return record;
  }
  return recordArenaCarveFromNewBlock(arena, memory, size);
}

void releaseArenaBlocks(RecordArena* arena, const XML_MemorySuite& memory);
void emptyArenaOfBlocks(RecordArena* arena, const XML_MemorySuite& memory, std::size_t keptBytes);

// Releases every block (but an embedded one); the arena is empty afterwards.
// Inline for an arena that never left its embedded block, as a small
// document leaves it.
inline void recordArenaRelease(RecordArena* arena, const XML_MemorySuite& memory) {
  if (arena->blocks && (arena->blocks != arena->embeddedBlock || arena->blocks->next))
    releaseArenaBlocks(arena, memory);
  arena->blocks = nullptr;
  arena->used = 0;
}

// Empties the arena for the records to come, keeping one block (and an
// embedded one, which is never released): with keptBytes 0 the newest, the
// largest; otherwise the oldest, whose first keptBytes bytes stay carved (a
// record carved first that outlives the others).
inline void recordArenaEmpty(RecordArena* arena, const XML_MemorySuite& memory, std::size_t keptBytes) {
  if (!arena->blocks) return;
  if (arena->blocks->next) {
    emptyArenaOfBlocks(arena, memory, keptBytes);
    return;
  }
  arena->used = keptBytes;  // one block, as a small document leaves it
}

}  // namespace morvu::detail
