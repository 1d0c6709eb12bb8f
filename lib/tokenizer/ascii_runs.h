// Runs of ASCII bytes that carry one AsciiFlag, found 16 bytes at a time.
// The vector test of most flags is derived from the flag table at compile
// time: the flagged bytes are those in a range minus a short list of
// exceptions, plus a short list of extras, and a static_assert checks that the
// lists hold every table entry that needs them. PlainNameChar, NativeValueWord
// and NativeContentData have hand-written tests instead; vector code cannot run
// at compile time, so only the tokenizer tests check those against the table,
// on random text. The scalar loop answers where vectors are not available.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "tokenizer/byte_class_tables.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvu::detail {

// The bytes of one vector test, one lane each, and its mask with every lane set.
inline constexpr std::ptrdiff_t kVectorBytes = 16;
inline constexpr unsigned kAllLanes = (1u << kVectorBytes) - 1;

// A flagged set as a vector test sees it: [low, high) without `excluded`,
// together with `extra`.
struct AsciiRunShape {
  static constexpr int kMaxListed = 12;
  unsigned low = 0x20, high = 0x7B;
  unsigned char excluded[kMaxListed] = {};
  int excludedCount = 0;
  unsigned char extra[kMaxListed] = {};
  int extraCount = 0;
  bool fits = true;  // the lists were long enough
};

constexpr AsciiRunShape shapeOf(AsciiFlag flag) {
  AsciiRunShape shape;
  for (unsigned b = 0; b < 256; ++b) {
    const bool inRange = b >= shape.low && b < shape.high;
    const bool flagged = hasAsciiFlag(b, flag);
    if (inRange && !flagged) {
      if (shape.excludedCount == AsciiRunShape::kMaxListed) shape.fits = false;
      else shape.excluded[shape.excludedCount++] = static_cast<unsigned char>(b);
    } else if (!inRange && flagged) {
      if (shape.extraCount == AsciiRunShape::kMaxListed) shape.fits = false;
      else shape.extra[shape.extraCount++] = static_cast<unsigned char>(b);
    }
  }
  return shape;
}

template <AsciiFlag Flag>
inline constexpr AsciiRunShape asciiRunShape = shapeOf(Flag);

static_assert(asciiRunShape<AsciiFlag::OneColumn>.fits);
static_assert(asciiRunShape<AsciiFlag::PlainData>.fits);
static_assert(asciiRunShape<AsciiFlag::PlainValueData>.fits);
static_assert(asciiRunShape<AsciiFlag::PlainValueWord>.fits);
static_assert(asciiRunShape<AsciiFlag::PlainPiData>.fits);
static_assert(asciiRunShape<AsciiFlag::NativeCdataValue>.fits);

inline bool asciiFlagAt(const char* p, AsciiFlag flag) { return hasAsciiFlag(static_cast<unsigned char>(*p), flag); }

#if defined(__SSE2__)
static_assert(sizeof(__m128i) == kVectorBytes);

// The two bytes of every 16-bit lane swapped: big-endian units read on a
// little-endian host, or the other way round.
inline __m128i swapUnitBytes(__m128i v) { return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)); }

// How many lanes of a comparison result are set. Summed in the vector unit
// by halves: baseline x86-64 has no popcount instruction, and the builtin
// becomes a call.
inline unsigned countSetLanes(__m128i lanes) {
  const __m128i sums = _mm_sad_epu8(_mm_and_si128(lanes, _mm_set1_epi8(1)), _mm_setzero_si128());
  return static_cast<unsigned>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
}

// Lanes of v equal to any byte of the shape's extra (or else excluded) list;
// the list is unrolled at compile time so that every byte becomes a constant.
template <AsciiFlag Flag, bool Extra, std::size_t... K>
inline __m128i equalsAnyOf([[maybe_unused]] __m128i v, std::index_sequence<K...>) {
  constexpr const unsigned char* list = Extra ? asciiRunShape<Flag>.extra : asciiRunShape<Flag>.excluded;
  __m128i any = _mm_setzero_si128();
  ((any = _mm_or_si128(any, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(list[K]))))), ...);
  return any;
}

// Bit i set when byte i of v is an ASCII letter, a digit, "-", "." or "_".
// Name characters are too scattered for a range and a short list.
inline unsigned plainNameCharMask(__m128i v) {
  const __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));  // bytes 0x80-0xFF stay negative
  const __m128i letter =
      _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(lower, _mm_set1_epi8('z' + 1)));
  const __m128i minusToNine =
      _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('-' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
  const __m128i slash = _mm_cmpeq_epi8(v, _mm_set1_epi8('/'));
  const __m128i underscore = _mm_cmpeq_epi8(v, _mm_set1_epi8('_'));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, underscore), _mm_andnot_si128(slash, minusToNine))));
}

// Bit i set when byte i of v carries NativeValueWord: none of the bytes that
// end it is in a range but 0x00-0x20 (with 0x80-0xFF, negative when signed).
inline unsigned nativeValueWordMask(__m128i v) {
  const __m128i quotes = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\'')));
  const __m128i markup = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
  const __m128i ends = _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x21)), _mm_or_si128(quotes, markup));
  return ~static_cast<unsigned>(_mm_movemask_epi8(ends)) & kAllLanes;
}

// Bit i set when byte i of v carries NativeContentData: the bytes below 0x20
// (and 0x80-0xFF) end it, except tab and line feed, and so do "<", "&", "]".
inline unsigned nativeContentDataMask(__m128i v) {
  const __m128i layout = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
  const __m128i controls = _mm_andnot_si128(layout, _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
  const __m128i markup = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
  const __m128i ends = _mm_or_si128(_mm_or_si128(controls, markup), _mm_cmpeq_epi8(v, _mm_set1_epi8(']')));
  return ~static_cast<unsigned>(_mm_movemask_epi8(ends)) & kAllLanes;
}

// Bit i set when byte i of v carries Flag.
template <AsciiFlag Flag>
inline unsigned asciiFlagMask(__m128i v) {
  if constexpr (Flag == AsciiFlag::PlainNameChar) {
    return plainNameCharMask(v);
  } else if constexpr (Flag == AsciiFlag::NativeValueWord) {
    return nativeValueWordMask(v);
  } else if constexpr (Flag == AsciiFlag::NativeContentData) {
    return nativeContentDataMask(v);
  } else {
    constexpr const AsciiRunShape& shape = asciiRunShape<Flag>;
    // Signed compares: bytes 0x80-0xFF are negative and fail the range test.
    const __m128i inRange = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(shape.low - 1))),
                                          _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(shape.high))));
    const __m128i excluded =
        equalsAnyOf<Flag, false>(v, std::make_index_sequence<static_cast<std::size_t>(shape.excludedCount)>());
    const __m128i extra =
        equalsAnyOf<Flag, true>(v, std::make_index_sequence<static_cast<std::size_t>(shape.extraCount)>());
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_andnot_si128(excluded, inRange), extra)));
  }
}
#endif

// First position in [p, end) whose byte does not carry Flag (or end).
// FirstByteFirst: many calls come at a byte that ends the run, and the
// first byte alone answers those. Without it every length is answered alike
// by the vector test, which suits short runs of any length such as names.
template <AsciiFlag Flag, bool FirstByteFirst = true>
inline const char* skipAsciiRun(const char* p, const char* end) {
  if constexpr (FirstByteFirst) {
    if (p == end || !asciiFlagAt(p, Flag)) return p;
  }
#if defined(__SSE2__)
  while (end - p >= kVectorBytes) {
    const unsigned mask = asciiFlagMask<Flag>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    if (mask != kAllLanes) return p + __builtin_ctz(~mask);
    p += kVectorBytes;
  }
#endif
  while (p != end && asciiFlagAt(p, Flag)) ++p;
  return p;
}

// Spaced value blocks: whole 16-byte blocks of an attribute value's
// NativeValueWord bytes and spaces from p, which follows a space, for a
// value that has proven to be a long list of words (path data, prose).
// Stops at the first byte that is neither, or where fewer than 16 bytes
// remain; at p without vectors. The word walk takes one call per word; this
// one a block per step whatever the words' length.
inline constexpr bool kSpacedValueBlocks =
#if defined(__SSE2__)
    true;
#else
    false;
#endif

struct SpacedValueWalk {
  const char* stop;
  bool spaceBeforeStop;  // the byte before stop is a space
  bool doubledSpace;     // a space followed another, the one before p included
};

inline SpacedValueWalk skipSpacedValueBlocks(const char* p, const char* end) {
  unsigned spaceBefore = 1;
  unsigned doubled = 0;
#if defined(__SSE2__)
  while (end - p >= kVectorBytes) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned spaces = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
    const unsigned stops = ~(nativeValueWordMask(v) | spaces) & kAllLanes;
    if (stops == 0) {
      doubled |= spaces & ((spaces << 1) | spaceBefore);
      spaceBefore = spaces >> (kVectorBytes - 1);
      p += kVectorBytes;
      continue;
    }
    const unsigned lanes = static_cast<unsigned>(__builtin_ctz(stops));
    const unsigned taken = spaces & ((1u << lanes) - 1);
    doubled |= taken & ((taken << 1) | spaceBefore);
    if (lanes != 0) spaceBefore = (taken >> (lanes - 1)) & 1;
    p += lanes;
    break;
  }
#else
  (void)end;
#endif
  return {p, spaceBefore != 0, doubled != 0};
}

// Whole 16-byte blocks of one-column ASCII and line feeds from p: *lines
// grows by the line feeds, and *column is the count of bytes after the last
// one (or grows by 16 in a block without one). Stops at the first block that
// holds anything else; p itself without vectors. NativeAscii: the object's
// ASCII bytes all stand for themselves, so that all but CR take one column.
template <bool NativeAscii>
inline const char* skipOneColumnLineBlocks(const char* p, const char* end, std::uint64_t* lines,
                                           std::uint64_t* column) {
#if defined(__SSE2__)
  std::uint64_t lineCount = *lines, columnCount = *column;  // in registers for the loop
  while (end - p >= kVectorBytes) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i isLineFeed = _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'));
    const unsigned lineFeeds = static_cast<unsigned>(_mm_movemask_epi8(isLineFeed));
    if constexpr (NativeAscii) {
      // The top bit marks the bytes 0x80-0xFF and, once or-ed in, the CRs.
      if (_mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')))) != 0) break;
    } else {
      if ((asciiFlagMask<AsciiFlag::OneColumn>(v) | lineFeeds) != kAllLanes) break;
    }
    if (lineFeeds != 0) {
      lineCount += countSetLanes(isLineFeed);
      // The bytes above the highest line feed: its leading zeros, less the
      // bits of the mask above its lanes.
      constexpr unsigned kBitsAboveLanes = sizeof(unsigned) * CHAR_BIT - kVectorBytes;
      columnCount = static_cast<unsigned>(__builtin_clz(lineFeeds)) - kBitsAboveLanes;
    } else {
      columnCount += kVectorBytes;
    }
    p += kVectorBytes;
  }
  *lines = lineCount;
  *column = columnCount;
#else
  (void)end, (void)lines, (void)column;
#endif
  return p;
}

// The same over 16-bit units, as far as whole groups of kVectorBytes units
// (two vectors packed into one) reach; the
// caller finishes the run unit by unit. Units above 0xFF saturate to 0x00 or
// 0xFF when packed, and neither carries a flag.
#if defined(__SSE2__)
// The kVectorBytes 16-bit units at p as one byte each, saturated: a unit
// above 0xFF becomes 0x00 or 0xFF.
template <bool BigEndian>
inline __m128i unitsAsBytes(const char* p) {
  __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + kVectorBytes));
  if constexpr (BigEndian) {
    low = swapUnitBytes(low);
    high = swapUnitBytes(high);
  }
  return _mm_packus_epi16(low, high);
}

// Bit i set when byte i of v is one of Bytes.
template <char... Bytes>
inline unsigned equalsAnyByteMask(__m128i v) {
  __m128i any = _mm_setzero_si128();
  ((any = _mm_or_si128(any, _mm_cmpeq_epi8(v, _mm_set1_epi8(Bytes)))), ...);
  return static_cast<unsigned>(_mm_movemask_epi8(any));
}
#endif

template <AsciiFlag Flag, bool BigEndian>
const char* skipAsciiUnitRun(const char* p, const char* end) {
#if defined(__SSE2__)
  static_assert(!hasAsciiFlag(0x00, Flag) && !hasAsciiFlag(0xFF, Flag));
  while (end - p >= 2 * kVectorBytes) {
    const unsigned mask = asciiFlagMask<Flag>(unitsAsBytes<BigEndian>(p));
    if (mask != kAllLanes) return p + 2 * __builtin_ctz(~mask);  // two bytes a unit
    p += 2 * kVectorBytes;
  }
#else
  (void)end;
#endif
  return p;
}

}  // namespace morvu::detail
