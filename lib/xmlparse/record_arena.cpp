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

ArenaBlock* newBlock(const XML_MemorySuite& memory, std::size_t capacity) {
  auto* block = static_cast<ArenaBlock*>(memory.malloc(offsetof(ArenaBlock, bytes) + capacity));
  if (block) block->capacity = capacity;
  return block;
}

}  // namespace

void recordArenaInit(RecordArena* arena, void* embeddedFirstBlock, std::size_t bytes) {
  arena->blocks = nullptr;
  arena->used = 0;
  arena->embeddedBlock = static_cast<ArenaBlock*>(embeddedFirstBlock);
  if (arena->embeddedBlock) arena->embeddedBlock->capacity = bytes - offsetof(ArenaBlock, bytes);
}

void* recordArenaCarve(RecordArena* arena, const XML_MemorySuite& memory, std::size_t size) {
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

void recordArenaRelease(RecordArena* arena, const XML_MemorySuite& memory) {
  for (ArenaBlock* block = arena->blocks; block;) {
    ArenaBlock* next = block->next;
    if (block != arena->embeddedBlock) memory.free(block);
    block = next;
  }
  arena->blocks = nullptr;
  arena->used = 0;
}

}  // namespace morvu::detail
