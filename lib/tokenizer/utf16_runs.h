// Runs of ASCII UTF-16 units found 8 units (16 bytes) at a time, for the
// short runs inside tags: names, attribute values, the text between tags.
// Each group is packed to 8 bytes and tested with the byte tests of
// ascii_runs.h; a unit above 0xFF saturates to 0x00 or 0xFF when packed, and
// neither byte passes any test. Answers stop at the first unit that fails or
// where fewer than 8 units are left; the caller's unit loop goes on from
// there, so the answers are those of the unit loop. Without SSE2 nothing is
// skipped here.
#pragma once

#include "tokenizer/ascii_runs.h"
#include "tokenizer/encoding.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvu::detail {

// The units of one vector, which packing leaves in its low half, and the mask
// of their lanes.
inline constexpr std::ptrdiff_t kGroupUnits = kVectorBytes / 2;
inline constexpr unsigned kGroupLanes = (1u << kGroupUnits) - 1;

#if defined(__SSE2__)
namespace utf16_groups {

// Eight units at p as eight bytes in the low half of the result.
template <bool BigEndian>
inline __m128i packedUnits(const char* p) {
  __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  if constexpr (BigEndian) units = swapUnitBytes(units);
  return _mm_packus_epi16(units, units);
}

// Bit i set when byte i of v is an ASCII letter, digit, '-', '.' or '_': the
// name characters that need no class look-up in any object (':' is left out,
// a namespace-aware scan judges it).
inline unsigned nameCharMask(__m128i v) {
  auto inRange = [](__m128i x, char low, char high) {  // signed: bytes 0x80-0xFF fail
    return _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(static_cast<char>(low - 1))),
                         _mm_cmplt_epi8(x, _mm_set1_epi8(static_cast<char>(high + 1))));
  };
  const __m128i letter = inRange(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 'z');
  const __m128i digitOrPunct = _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('/')), inRange(v, '-', '9'));
  const __m128i underscore = _mm_cmpeq_epi8(v, _mm_set1_epi8('_'));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, digitOrPunct), underscore)));
}

// First position from p whose group of 8 units has a unit whose byte fails
// `mask`, or the start of the last group that is not whole.
template <bool BigEndian, class Mask>
inline const char* skipGroups(const char* p, const char* end, Mask mask) {
  while (end - p >= kVectorBytes) {
    const unsigned passed = mask(packedUnits<BigEndian>(p)) & kGroupLanes;
    if (passed != kGroupLanes) return p + 2 * __builtin_ctz(~passed);  // two bytes a unit
    p += kVectorBytes;
  }
  return p;
}

}  // namespace utf16_groups
#endif

// Narrows 1 to 8 ASCII units at p (a short name, value or text) to `units`
// bytes at out, followed
// by zero bytes up to out + 8, in one group; the 16 bytes at p must be
// readable. False (out is then scratch) when a unit is not ASCII, and always
// without SSE2: the caller converts the name by the converter instead.
template <bool BigEndian>
inline bool narrowShortAsciiGroup([[maybe_unused]] const char* p, [[maybe_unused]] std::ptrdiff_t units,
                                 [[maybe_unused]] char* out) {
#if defined(__SSE2__)
  __m128i group = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  if constexpr (BigEndian) group = swapUnitBytes(group);
  const __m128i high = _mm_and_si128(group, _mm_set1_epi16(static_cast<short>(0xFF80)));
  const unsigned wide = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128()))) ^ 0xFFFFu;
  if ((wide & ((1u << (2 * units)) - 1)) != 0) return false;
  const __m128i kept = _mm_cmplt_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), _mm_set1_epi16(static_cast<short>(units)));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(_mm_and_si128(group, kept), _mm_setzero_si128()));
  return true;
#else
  return false;
#endif
}

// The same for UTF-16 input in the byte order of enc.
inline bool narrowShortAsciiGroup(const Encoding* enc, const char* p, std::ptrdiff_t units, char* out) {
  return (enc->nativeUtf16 != 0) == kHostBigEndian ? narrowShortAsciiGroup<true>(p, units, out)
                                                   : narrowShortAsciiGroup<false>(p, units, out);
}

// First position from p that is not an ASCII unit carrying Flag, as far as
// whole groups of 8 units reach.
template <AsciiFlag Flag, bool BigEndian>
inline const char* skipAsciiUnitGroups(const char* p, [[maybe_unused]] const char* end) {
#if defined(__SSE2__)
  static_assert(!hasAsciiFlag(0x00, Flag) && !hasAsciiFlag(0xFF, Flag));
  return utf16_groups::skipGroups<BigEndian>(p, end, [](__m128i v) { return asciiFlagMask<Flag>(v); });
#else
  return p;
#endif
}

// First position from p that is not an ASCII letter, digit, '-', '.' or '_'
// unit, as far as whole groups of 8 units reach.
template <bool BigEndian>
inline const char* skipAsciiNameUnitGroups(const char* p, [[maybe_unused]] const char* end) {
#if defined(__SSE2__)
  return utf16_groups::skipGroups<BigEndian>(p, end, utf16_groups::nameCharMask);
#else
  return p;
#endif
}

}  // namespace morvu::detail
