// The operating system's source of random bytes and its monotonic clock, the
// only platform services the parser needs beyond the C runtime. They key the
// hash salt.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvu::detail {

// The name of the source, as the entropy trace reports it.
const char* osRandomSourceName();

// Fills buffer with size random bytes. The POSIX source cannot fail; the
// Windows one reports a failure (it has none in practice), which the caller
// must not paper over with a predictable value.
bool fillWithOsRandom(void* buffer, std::size_t size);

// A reading of a monotonic clock in its own units. Asked of the system, not of
// std::chrono, whose clocks live in the C++ runtime library.
std::uint64_t osMonotonicTicks();

}  // namespace morvu::detail
