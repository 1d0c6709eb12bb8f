// Name-character sets for characters outside Latin-1 (XML 1.0 Appendix B,
// first to fourth editions, Basic Multilingual Plane only).
//
// A code point c = h*256 + l is in a set when bit (l % 32) of word
// (pages[h]*8 + l/32) of namePageBits is 1. Page 0 is empty, page 1 full.
#pragma once

#include <cstdint>

namespace morvu::detail {

inline constexpr int namePageCount = 40;
inline constexpr int wordsPerNamePage = 8;

struct NameCharTables {
  std::uint8_t startPages[256];  // block -> page, name-start characters
  std::uint8_t charPages[256];   // block -> page, name characters
  std::uint32_t pageBits[namePageCount * wordsPerNamePage];
};

extern const NameCharTables nameCharTables;

inline constexpr const std::uint8_t (&nameStartPages)[256] = nameCharTables.startPages;
inline constexpr const std::uint8_t (&nameCharPages)[256] = nameCharTables.charPages;
inline constexpr const std::uint32_t (&namePageBits)[namePageCount * wordsPerNamePage] = nameCharTables.pageBits;

// h, l: high and low byte of a BMP code point; pages: one of the two maps.
inline bool inNameSet(const std::uint8_t* pages, unsigned h, unsigned l) {
  return (namePageBits[pages[h] * wordsPerNamePage + (l >> 5)] >> (l & 31)) & 1u;
}

inline bool isNameStartCodePoint(std::uint32_t c) {
  return c <= 0xFFFF && inNameSet(nameStartPages, c >> 8, c & 0xFF);
}

inline bool isNameCodePoint(std::uint32_t c) {
  return c <= 0xFFFF && inNameSet(nameCharPages, c >> 8, c & 0xFF);
}

}  // namespace morvu::detail
