// The memory suite a parser uses when its creator gives none: the C library's
// malloc, realloc and free.
#pragma once

#include "morvu.h"

namespace morvu {

extern const XML_MemorySuite kSystemMemory;

// True for the system suite, whose free does nothing with a null pointer:
// loops that release every slot of an array may then skip the empty ones,
// which a caller's suite must still see.
bool releasesNullSilently(const XML_MemorySuite& memory);

}  // namespace morvu
