// The memory suite a parser uses when its creator gives none: the C library's
// malloc, realloc and free.
#pragma once

#include "morvu.h"

namespace morvu {

extern const XML_MemorySuite kSystemMemory;

}  // namespace morvu
