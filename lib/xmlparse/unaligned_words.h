// Words read from text at any address: the short names and values of markup
// are compared and copied a word at a time rather than byte by byte.
#pragma once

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

}  // namespace morvu::detail
