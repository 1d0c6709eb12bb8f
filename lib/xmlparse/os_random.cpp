/*
 * Implements the same three functions twice, with _WIN32 choosing the set, and keeps no state
 * between calls.
 */
#include "xmlparse/os_random.h"

#if defined(_WIN32)
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  ifndef NOMINMAX
#    define NOMINMAX
#  endif
#  include <windows.h>
// windows.h first: bcrypt.h uses its types.
#  include <bcrypt.h>
#else
#  include <cstdlib>
#  include <time.h>
#endif

namespace morvu::detail {

#if defined(_WIN32)

const char* osRandomSourceName() { return "BCryptGenRandom"; }

bool fillWithOsRandom(void* buffer, std::size_t size) {
  // The null algorithm handle is valid only together with this flag, so change the two together.
  const NTSTATUS status = BCryptGenRandom(nullptr, static_cast<PUCHAR>(buffer), static_cast<ULONG>(size),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  return status >= 0;  // NT_SUCCESS, which bcrypt.h does not always define
}

std::uint64_t osMonotonicTicks() {
  LARGE_INTEGER counter;
  // Counts at the rate QueryPerformanceFrequency gives, so readings are not nanoseconds as in the
  // POSIX branch.
  QueryPerformanceCounter(&counter);
  return static_cast<std::uint64_t>(counter.QuadPart);
}

#else

const char* osRandomSourceName() { return "arc4random_buf"; }

bool fillWithOsRandom(void* buffer, std::size_t size) {
  arc4random_buf(buffer, size);
  return true;
}

std::uint64_t osMonotonicTicks() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Seconds are widened before multiplying, so a 32-bit time_t cannot overflow: 2 s and 5 ns give
  // 2000000005.
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
}

#endif

}  // namespace morvu::detail
