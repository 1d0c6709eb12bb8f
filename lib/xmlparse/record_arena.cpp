#include "xmlparse/record_arena.h"

#include <cstdint>

namespace morvu::detail {
namespace {

constexpr std::size_t kAlignment = alignof(std::max_align_t);
// The first block holds the records of a small document (a few levels and
// bindings); later blocks double up to the largest size.
constexpr std::size_t kFirstBlockBytes = 1024 - offsetof(ArenaBlock, bytes);
constexpr std::size_t kLargestBlockBytes = 64 * 1024;
static_assert(sizeof(RecordArenaFirstBlock) == offsetof(ArenaBlock, bytes) + kFirstBlockBytes);
static_assert(kFirstBlockBytes % kAlignment == 0 && kLargestBlockBytes % kAlignment == 0,
              "a size that fits a block fits it rounded up (see recordArenaCarve)");

ArenaBlock* newBlock(const XML_MemorySuite& memory, std::size_t capacity) {
  auto* block = static_cast<ArenaBlock*>(memory.malloc(offsetof(ArenaBlock, bytes) + capacity));
  if (block) block->capacity = capacity;
  return block;
}

}  // namespace

void* recordArenaCarveFromNewBlock(RecordArena* arena, const XML_MemorySuite& memory, std::size_t size) {
  if (size > SIZE_MAX - kAlignment) return nullptr;
  size = (size + kAlignment - 1) & ~(kAlignment - 1);
  ArenaBlock* head = arena->blocks;
  if (!head || head->capacity - arena->used < size) {
    std::size_t capacity = head ? 2 * head->capacity : kFirstBlockBytes;
    if (capacity > kLargestBlockBytes) capacity = kLargestBlockBytes;
    if (capacity < size) capacity = size;
    if (capacity > SIZE_MAX - offsetof(ArenaBlock, bytes)) return nullptr;
    // The embedded block, always the oldest, is free only while the arena is
    // empty; it keeps the capacity set at init and takes a record it holds.
    ArenaBlock* embedded = arena->embeddedBlock;
    ArenaBlock* block = !head && embedded && embedded->capacity >= size ? embedded : newBlock(memory, capacity);
    if (!block) return nullptr;
    block->next = head;
    arena->blocks = head = block;
    arena->used = 0;
  }
  void* record = head->bytes + arena->used;
  arena->used += size;
  return record;
}

void releaseArenaBlocks(RecordArena* arena, const XML_MemorySuite& memory) {
  for (ArenaBlock* block = arena->blocks; block;) {
    ArenaBlock* next = block->next;
    if (block != arena->embeddedBlock) memory.free(block);
    block = next;
  }
}

void emptyArenaOfBlocks(RecordArena* arena, const XML_MemorySuite& memory, std::size_t keptBytes) {
  ArenaBlock* kept = arena->blocks;
  if (keptBytes)
    while (kept->next) kept = kept->next;
  ArenaBlock* embedded = arena->embeddedBlock;
  for (ArenaBlock* block = arena->blocks; block;) {
    ArenaBlock* next = block->next;
    if (block != kept && block != embedded) memory.free(block);
    block = next;
  }
  // An embedded block that is not the one kept waits behind it, unused until
  // the arena is released.
  kept->next = embedded && embedded != kept ? embedded : nullptr;
  if (embedded && embedded != kept) embedded->next = nullptr;
  arena->blocks = kept;
  arena->used = keptBytes;
}

}  // namespace morvu::detail
