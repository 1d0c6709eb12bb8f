// The operating system's source of random bytes, the only platform service the
// parser needs beyond the C runtime. It keys the hash salt.
#pragma once

#include <cstddef>

namespace morvu {

// The name of the source, as the entropy trace reports it.
const char* osRandomSourceName();

// Fills buffer with size random bytes. The POSIX source cannot fail; the
// Windows one reports a failure (it has none in practice), which the caller
// must not paper over with a predictable value.
bool fillWithOsRandom(void* buffer, std::size_t size);

}  // namespace morvu
