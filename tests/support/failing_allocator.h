// The memory suite of the out-of-memory tests. It counts the calls and the
// live blocks, records the requested sizes, and refuses the calls it is told
// to. Calls to malloc and realloc are counted together, from 0: refuseCall(0)
// refuses the very next call. The state is global because a memory suite
// carries no user data.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <vector>

#include "morvu.h"

namespace test_support {

class FailingAllocator {
 public:
  static inline long calls = 0;       // malloc and realloc calls since the last reset
  static inline long liveBlocks = 0;  // blocks handed out and not yet freed
  static inline long nullFrees = 0;   // free(nullptr) calls
  static inline long refusals = 0;    // calls refused since the last plan
  static inline std::vector<std::size_t> mallocSizes;
  static inline std::vector<std::size_t> reallocSizes;

  // Zero counters, no refusals planned.
  static void reset() {
    calls = liveBlocks = nullFrees = refusals = 0;
    mallocSizes.clear();
    reallocSizes.clear();
    stopRefusing();
  }
  // Refuses only the call `n` calls from now (0: the next); later calls succeed.
  static void refuseCall(long n) { plan(n, false); }
  // Refuses the call `n` calls from now and every call after it.
  static void refuseFromCall(long n) { plan(n, true); }
  static void stopRefusing() { s_firstRefused = -1; }

  static const XML_MemorySuite* suite() {
    static const XML_MemorySuite memory{allocate, resize, release};
    return &memory;
  }

  static void* allocate(std::size_t size) {
    mallocSizes.push_back(size);
    if (refusesThisCall()) return nullptr;
    void* block = std::malloc(size);
    if (block) ++liveBlocks;
    return block;
  }
  static void* resize(void* block, std::size_t size) {
    reallocSizes.push_back(size);
    if (refusesThisCall()) return nullptr;
    void* moved = std::realloc(block, size);
    if (moved && !block) ++liveBlocks;
    return moved;
  }
  static void release(void* block) {
    if (!block) {
      ++nullFrees;
      return;
    }
    --liveBlocks;
    std::free(block);
  }

 private:
  static inline long s_firstRefused = -1;  // absolute call index; -1: refuse nothing
  static inline bool s_refuseLater = false;

  static void plan(long n, bool refuseLater) {
    s_firstRefused = calls + n;
    refusals = 0;
    s_refuseLater = refuseLater;
  }
  static bool refusesThisCall() {
    const long index = calls++;
    const bool refused = s_firstRefused >= 0 && (index == s_firstRefused || (s_refuseLater && index > s_firstRefused));
    if (refused) ++refusals;
    return refused;
  }
};

}  // namespace test_support
