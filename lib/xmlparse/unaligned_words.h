// Words read from text at any address: the short names and values of markup
// are compared and copied a word at a time rather than byte by byte. The
// name comparisons of the parser live here too, one for each thing known of
// the two names, all inline: names of markup are short, and a library call
// costs more than comparing them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace morvu::detail {

inline std::uint64_t load64(const char* p) {
  std::uint64_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

inline std::uint32_t load32(const char* p) {
  std::uint32_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// Both names are at least length bytes long. The last word is read
// overlapping the one before it, so that names of four or more bytes need no
// byte loop.
inline bool sameBytes(const char* a, const char* b, std::size_t length) {
  if (length >= 8) {
    for (std::size_t at = 0; at + 8 < length; at += 8)
      if (load64(a + at) != load64(b + at)) return false;
    return load64(a + length - 8) == load64(b + length - 8);
  }
  if (length >= 4) return load32(a) == load32(b) && load32(a + length - 4) == load32(b + length - 4);
  for (; length > 0; ++a, ++b, --length)
    if (*a != *b) return false;
  return true;
}

// Both names NUL-terminated.
inline bool sameName(const char* a, const char* b) {
  for (; *a == *b; ++a, ++b)
    if (*a == '\0') return true;
  return false;
}

// A NUL-terminated name and one of length bytes that need not be: the
// first one's NUL ends the comparison, so a shorter name is never read past.
inline bool sameNameBytes(const char* terminated, const char* name, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i)
    if (terminated[i] != name[i] || terminated[i] == '\0') return false;
  return terminated[length] == '\0';
}

}  // namespace morvu::detail
