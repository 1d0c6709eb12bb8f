// POSIX and Windows forms of the few system services the tests use.
#pragma once

#include <cstddef>
#include <cstdlib>

#if defined(_WIN32)
#  ifndef NOMINMAX
#    define NOMINMAX  // keep std::min and std::max usable
#  endif
#  include <windows.h>
#else
#  include <sys/mman.h>
#endif

// Sanitizers and emulators make a test many times slower; long runs are
// shortened there to keep the suite quick.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(MORVU_TEST_EMULATED)
#  define MORVU_TEST_SLOW_RUN 1
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#    define MORVU_TEST_SLOW_RUN 1
#  endif
#endif

namespace morvu::testing {

#if defined(MORVU_TEST_SLOW_RUN)
inline constexpr bool kSlowRun = true;
#else
inline constexpr bool kSlowRun = false;
#endif

inline void setEnvironmentVariable(const char* name, const char* value) {
#if defined(_WIN32)
  _putenv_s(name, value);
#else
  setenv(name, value, 1);
#endif
}

inline void unsetEnvironmentVariable(const char* name) {
#if defined(_WIN32)
  _putenv_s(name, "");  // an empty value removes the variable
#else
  unsetenv(name);
#endif
}

// Reserves size bytes of address space of which only the first page is backed,
// so that a test can describe a huge block without the memory to fill it.
// Null when the system refuses.
inline void* reserveAddressSpace(std::size_t size) {
#if defined(_WIN32)
  void* base = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
  if (base && !VirtualAlloc(base, 4096, MEM_COMMIT, PAGE_READWRITE)) {
    VirtualFree(base, 0, MEM_RELEASE);
    return nullptr;
  }
  return base;
#else
  void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return base == MAP_FAILED ? nullptr : base;
#endif
}

inline void releaseAddressSpace(void* base, std::size_t size) {
#if defined(_WIN32)
  (void)size;
  VirtualFree(base, 0, MEM_RELEASE);
#else
  munmap(base, size);
#endif
}

}  // namespace morvu::testing
