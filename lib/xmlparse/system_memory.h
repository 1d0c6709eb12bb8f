// The memory suite a parser uses when its creator gives none: the C library's
// malloc, realloc and free.
#pragma once

#include "morvu.h"

namespace morvu::detail {

extern const XML_MemorySuite kSystemMemory;

// A memory suite's free is never given null: blocks that may not exist are
// released through this.
inline void releaseIfAllocated(const XML_MemorySuite& memory, void* block) {
  if (block) memory.free(block);
}

}  // namespace morvu::detail
