// Encoding families: how one character is read in each kind of input.
//
// Every scanner and operation of the tokenizer is written once as a template
// over a family. A family is a set of static inline functions; the Encoding
// pointer supplies the data that differs between objects of one family (the
// byte-class table, and for the single-byte family the multi-byte tests).
//
//   SingleByteFamily   UTF-8, ISO-8859-1, US-ASCII, caller-described encodings:
//                      one byte per character, 2 to 4 for Lead2..Lead4.
//   Utf16Family<BE>    one 16-bit unit per character, 4 bytes for a surrogate
//                      pair; BE selects which byte of a unit comes first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tokenizer/encoding.h"
#include "tokenizer/name_char_tables.h"
#include "tokenizer/utf16_runs.h"
#include "tokenizer/utf8_runs.h"
#include "tokenizer/utf8_tests.h"

namespace morvu::detail {

inline const TableEncoding* asTable(const Encoding* enc) { return static_cast<const TableEncoding*>(enc); }
inline const SingleByteEncoding* asSingleByte(const Encoding* enc) {
  return static_cast<const SingleByteEncoding*>(enc);
}

// Number of bytes of a multi-byte character whose first unit has class c
// (Lead2..Lead4); meaningless for other classes.
constexpr int leadLength(ByteClass c) { return static_cast<int>(c) - static_cast<int>(ByteClass::Lead2) + 2; }

constexpr bool isLeadClass(ByteClass c) { return c >= ByteClass::Lead2 && c <= ByteClass::Lead4; }

struct SingleByteFamily {
  static constexpr int minBytes = 1;  // bytes of the smallest character
  static constexpr bool isUtf16 = false;

  // Class of the character starting at p (the class of its first byte).
  static ByteClass classOf(const Encoding* enc, const char* p) {
    return asTable(enc)->byteClass[static_cast<unsigned char>(*p)];
  }
  // The ASCII character at p, or -1 when the byte is not ASCII.
  static int asciiAt(const char* p) {
    unsigned char b = static_cast<unsigned char>(*p);
    return b < 0x80 ? b : -1;
  }
  // True when the character at p is the ASCII character c.
  static bool isAscii(const char* p, char c) { return *p == c; }
  // The end of [start, end) cut to whole units (identity here).
  static const char* wholeUnitsEnd(const char* /*start*/, const char* end) { return end; }

  // Multi-byte tests for an n-byte character (n = 2, 3 or 4) at p. The tests
  // are null in objects that have no lead bytes, and never called there.
  // The UTF-8 validity rules run inline: they are met on every non-ASCII
  // character of a data run.
  static bool isInvalid(const Encoding* enc, const char* p, int n) {
    const SingleByteEncoding* e = asSingleByte(enc);
    switch (n) {
      case 2: return e->invalidTest2 == &utf8InvalidTest2 ? isInvalidUtf8Sequence2(p) : e->invalidTest2(enc, p) != 0;
      case 3: return e->invalidTest3 == &utf8InvalidTest3 ? isInvalidUtf8Sequence3(p) : e->invalidTest3(enc, p) != 0;
      default: return e->invalidTest4 == &utf8InvalidTest4 ? isInvalidUtf8Sequence4(p) : e->invalidTest4(enc, p) != 0;
    }
  }
  static bool isNameChar(const Encoding* enc, const char* p, int n) {
    const SingleByteEncoding* e = asSingleByte(enc);
    MultiByteTestFn test = n == 2 ? e->nameCharTest2 : n == 3 ? e->nameCharTest3 : e->nameCharTest4;
    return test(enc, p) != 0;
  }
  static bool isNameStart(const Encoding* enc, const char* p, int n) {
    const SingleByteEncoding* e = asSingleByte(enc);
    MultiByteTestFn test = n == 2 ? e->nameStartTest2 : n == 3 ? e->nameStartTest3 : e->nameStartTest4;
    return test(enc, p) != 0;
  }
  // In UTF-8 objects: the end of the run of valid multi-byte characters at p
  // (p itself when there is none). Lengths come from the lead byte, not the
  // class table, which keeps a table load out of the loop's dependency chain.
  // Long stretches of mixed text are first taken 16 bytes at a time.
  static const char* skipMultiByteRun(const Encoding* enc, const char* p, const char* end) {
    if (asSingleByte(enc)->invalidTest2 != &utf8InvalidTest2) return p;
    p = skipUtf8TextBlocks(p, end);
    while (p != end) {
      const unsigned b = static_cast<unsigned char>(*p);
      if (b < 0xC2 || b > 0xF4) break;
      const int n = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      if (end - p < n) break;
      const bool invalid = n == 2 ? isInvalidUtf8Sequence2(p) : n == 3 ? isInvalidUtf8Sequence3(p)
                                                                      : isInvalidUtf8Sequence4(p);
      if (invalid) break;
      p += n;
    }
    return p;
  }
  // In UTF-8 objects: whole blocks of one-column text from p, counted as
  // characters into *columns (p itself when there is none).
  static const char* skipOneColumnTextBlocks(const Encoding* enc, const char* p, const char* end,
                                             std::uint64_t* columns) {
    if (asSingleByte(enc)->invalidTest2 != &utf8InvalidTest2) return p;
    return skipUtf8TextBlocks<AsciiFlag::OneColumn>(p, end, columns);
  }
  // The end of the run of ASCII bytes carrying Flag at p.
  template <AsciiFlag Flag>
  static const char* skipFlaggedAscii(const char* p, const char* end) { return skipAsciiRun<Flag>(p, end); }
  // NonAscii never occurs in this family.
  static bool isNameCharUnit(const char*) { return false; }
  static bool isNameStartUnit(const char*) { return false; }
};

template <bool BigEndian>
struct Utf16Family {
  static constexpr int minBytes = 2;
  static constexpr bool isUtf16 = true;
  static constexpr bool bigEndian = BigEndian;

  static unsigned highByte(const char* p) { return static_cast<unsigned char>(p[BigEndian ? 0 : 1]); }
  static unsigned lowByte(const char* p) { return static_cast<unsigned char>(p[BigEndian ? 1 : 0]); }
  // The 16-bit unit at p, read in one load.
  static unsigned unitAt(const char* p) {
    std::uint16_t unit;
    std::memcpy(&unit, p, sizeof unit);
    if constexpr (BigEndian != kHostBigEndian)
      unit = static_cast<std::uint16_t>(unit >> 8 | unit << 8);
    return unit;
  }

  // Class of a unit whose high byte h is not 0.
  static ByteClass classOfHighUnit(unsigned h, unsigned l) {
    if (h >= 0xD8 && h <= 0xDB) return ByteClass::Lead4;  // high surrogate: a 4-byte pair
    if (h >= 0xDC && h <= 0xDF) return ByteClass::Trail;  // lone low surrogate
    if (h == 0xFF && l >= 0xFE) return ByteClass::Illegal;  // U+FFFE, U+FFFF
    return ByteClass::NonAscii;
  }
  // Class of the character starting at p.
  static ByteClass classOf(const Encoding* enc, const char* p) {
    const unsigned u = unitAt(p);
    if (u < 0x100) return asTable(enc)->byteClass[u];
    return classOfHighUnit(u >> 8, u & 0xFF);
  }
  // The ASCII character at p, or -1 when the unit is not ASCII.
  static int asciiAt(const char* p) {
    const unsigned u = unitAt(p);
    return u < 0x80 ? static_cast<int>(u) : -1;
  }
  // True when the unit at p is the ASCII character c.
  static bool isAscii(const char* p, char c) { return unitAt(p) == static_cast<unsigned char>(c); }
  // The end of [start, end) rounded down to a whole number of units.
  static const char* wholeUnitsEnd(const char* start, const char* end) {
    return start + ((end - start) & ~static_cast<std::ptrdiff_t>(1));
  }

  // Only Lead4 (a surrogate pair, n = 4) reaches these: a pair is always a
  // valid character and never a name character.
  static bool isInvalid(const Encoding*, const char*, int) { return false; }
  static bool isNameChar(const Encoding*, const char*, int) { return false; }
  static bool isNameStart(const Encoding*, const char*, int) { return false; }
  static const char* skipMultiByteRun(const Encoding*, const char* p, const char*) { return p; }
  // Whole groups of 8 ASCII units from p that carry Flag, or that are ASCII
  // name characters other than ':'; the scanner's unit loop does the rest.
  template <AsciiFlag Flag>
  static const char* skipFlaggedAscii(const char* p, const char* end) {
    return skipAsciiUnitGroups<Flag, BigEndian>(p, end);
  }
  static const char* skipAsciiNameChars(const char* p, const char* end) {
    return skipAsciiNameUnitGroups<BigEndian>(p, end);
  }
  // Name-table look-ups for a NonAscii unit at p.
  static bool isNameCharUnit(const char* p) { return inNameSet(nameCharPages, highByte(p), lowByte(p)); }
  static bool isNameStartUnit(const char* p) { return inNameSet(nameStartPages, highByte(p), lowByte(p)); }
};

using Utf16LeFamily = Utf16Family<false>;
using Utf16BeFamily = Utf16Family<true>;

}  // namespace morvu::detail
