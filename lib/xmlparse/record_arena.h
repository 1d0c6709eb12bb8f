// RecordArena: blocks from which a parser carves its long-lived small records
// (open-tag records, namespace bindings). Such records are never released one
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
void recordArenaInit(RecordArena* arena, void* embeddedFirstBlock, std::size_t bytes = 0);
template <std::size_t Bytes>
void recordArenaInit(RecordArena* arena, SizedArenaFirstBlock<Bytes>* embeddedFirstBlock) {
  recordArenaInit(arena, embeddedFirstBlock, Bytes);
}

// size bytes aligned for any record, uninitialised; null when out of memory
// (the arena as it was).
void* recordArenaCarve(RecordArena* arena, const XML_MemorySuite& memory, std::size_t size);

// Releases every block (but an embedded one); the arena is empty afterwards.
void recordArenaRelease(RecordArena* arena, const XML_MemorySuite& memory);

}  // namespace morvu::detail
