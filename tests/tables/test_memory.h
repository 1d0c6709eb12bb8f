// A memory suite for the table tests: counts live blocks, records every call
// and can be told to fail from the Nth allocation on. Global because the suite
// carries no user data.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <vector>

#include "morvu.h"

namespace morvu::test {

struct MemoryLog {
  long liveBlocks = 0;
  long allocations = 0;  // malloc and realloc calls that were attempted
  long failFrom = -1;    // allocation number (1-based) from which all fail; -1: never
  long nullFrees = 0;
  std::vector<std::size_t> mallocSizes;
  std::vector<std::size_t> reallocSizes;
};

inline MemoryLog& memoryLog() {
  static MemoryLog log;
  return log;
}

inline bool nextAllocationFails() {
  MemoryLog& log = memoryLog();
  ++log.allocations;
  return log.failFrom >= 0 && log.allocations >= log.failFrom;
}

inline void* testMalloc(std::size_t size) {
  memoryLog().mallocSizes.push_back(size);
  if (nextAllocationFails()) return nullptr;
  void* block = std::malloc(size);
  if (block) ++memoryLog().liveBlocks;
  return block;
}

inline void* testRealloc(void* block, std::size_t size) {
  memoryLog().reallocSizes.push_back(size);
  if (nextAllocationFails()) return nullptr;
  void* moved = std::realloc(block, size);
  if (moved && !block) ++memoryLog().liveBlocks;
  return moved;
}

inline void testFree(void* block) {
  if (!block) {
    ++memoryLog().nullFrees;
    return;
  }
  --memoryLog().liveBlocks;
  std::free(block);
}

inline const XML_MemorySuite testSuite{testMalloc, testRealloc, testFree};

// Resets the log; fails from allocation `failFrom` on (-1: never).
inline void resetMemoryLog(long failFrom = -1) {
  memoryLog() = MemoryLog{};
  memoryLog().failFrom = failFrom;
}

}  // namespace morvu::test
