// A memory suite for the out-of-memory tests: it counts the live blocks and
// the calls, and refuses the call whose index is failAt.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "morvu.h"

namespace test_memory {

struct CountingHeap {
  static inline long live = 0;
  static inline long calls = 0;
  static inline long failAt = -1;  // index of the call to refuse, -1 never

  static void reset(long failIndex = -1) {
    live = 0;
    calls = 0;
    failAt = failIndex;
  }
  static bool refuse() { return calls++ == failAt; }
  static void* allocate(std::size_t size) {
    if (refuse()) return nullptr;
    void* block = std::malloc(size);
    if (block) ++live;
    return block;
  }
  static void* resize(void* block, std::size_t size) {
    if (refuse()) return nullptr;
    void* moved = std::realloc(block, size);
    if (moved && !block) ++live;
    return moved;
  }
  static void release(void* block) {
    if (block) --live;
    std::free(block);
  }
  static const XML_MemorySuite* suite() {
    static const XML_MemorySuite memory{allocate, resize, release};
    return &memory;
  }
};

}  // namespace test_memory
