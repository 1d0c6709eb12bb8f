// Runs of UTF-8 text checked 16 bytes at a time: plain ASCII data mixed with
// multi-byte characters, each of which must pass the rules of utf8_tests.h
// (no over-long forms, surrogates, U+FFFE, U+FFFF or code points above
// U+10FFFF). A block is accepted only when every byte of it is such text; at
// the first block that is not, the caller's byte loop takes over from the
// last character boundary, so the answers are those of the byte loop.
// Without SSE2 nothing is skipped here.
#pragma once

#include <cstdint>

#include "tokenizer/ascii_runs.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvu::detail {

#if defined(__SSE2__)
namespace utf8_blocks {

inline __m128i bytes(unsigned char b) { return _mm_set1_epi8(static_cast<char>(b)); }
// Unsigned comparisons of every lane with a constant.
inline __m128i atLeast(__m128i v, unsigned char b) { return _mm_cmpeq_epi8(_mm_max_epu8(v, bytes(b)), v); }
inline __m128i atMost(__m128i v, unsigned char b) { return _mm_cmpeq_epi8(_mm_min_epu8(v, bytes(b)), v); }
inline __m128i equal(__m128i v, unsigned char b) { return _mm_cmpeq_epi8(v, bytes(b)); }
inline __m128i isTrail(__m128i v) { return _mm_cmplt_epi8(v, bytes(0xC0)); }  // 0x80-0xBF, signed

// Second and third bytes that the lead (prev1) or the first two bytes (prev2,
// prev1) forbid.
inline __m128i forbiddenAfter(__m128i prev2, __m128i prev1, __m128i v) {
  __m128i bad = _mm_and_si128(equal(prev1, 0xE0), atMost(v, 0x9F));         // over-long below U+0800
  bad = _mm_or_si128(bad, _mm_and_si128(equal(prev1, 0xED), atLeast(v, 0xA0)));  // surrogates
  bad = _mm_or_si128(bad, _mm_and_si128(equal(prev1, 0xF0), atMost(v, 0x8F)));   // over-long below U+10000
  bad = _mm_or_si128(bad, _mm_and_si128(equal(prev1, 0xF4), atLeast(v, 0x90)));  // above U+10FFFF
  const __m128i afterEfBf = _mm_and_si128(equal(prev2, 0xEF), equal(prev1, 0xBF));
  return _mm_or_si128(bad, _mm_and_si128(afterEfBf, atLeast(v, 0xBE)));        // U+FFFE, U+FFFF
}

}  // namespace utf8_blocks
#endif

// From p, a character boundary, to the boundary after the last whole block
// of text accepted (p itself when the first block is not): ASCII bytes must
// carry Ascii. Adds the characters passed to *characters when given. Reads up
// to 32 bytes ahead, never at or past end.
template <AsciiFlag Ascii = AsciiFlag::PlainData>
inline const char* skipUtf8TextBlocks(const char* p, const char* end, std::uint64_t* characters = nullptr) {
#if defined(__SSE2__)
  using namespace utf8_blocks;
  while (end - p >= 2 * kVectorBytes) {  // the block and the one after it
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned plain = asciiFlagMask<Ascii>(block);
    const unsigned nonAscii = static_cast<unsigned>(_mm_movemask_epi8(block));
    if ((plain | nonAscii) != kAllLanes) break;  // an ASCII byte that ends the run
    if (nonAscii == 0) {
      p += kVectorBytes;
      if (characters) *characters += kVectorBytes;
      continue;
    }
    // The bytes after the block, as far as characters begun in it reach.
    const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + kVectorBytes));
    const __m128i lead2 = atLeast(block, 0xC0), lead3 = atLeast(block, 0xE0), lead4 = atLeast(block, 0xF0);
    __m128i bad = _mm_or_si128(atLeast(block, 0xF5), atMost(_mm_xor_si128(block, bytes(0xC0)), 0x01));  // C0 C1
    // Each trail byte where a lead demands one, and nowhere else.
    const __m128i trailDue = _mm_or_si128(_mm_or_si128(_mm_slli_si128(lead2, 1), _mm_slli_si128(lead3, 2)),
                                          _mm_slli_si128(lead4, 3));
    bad = _mm_or_si128(bad, _mm_xor_si128(trailDue, isTrail(block)));
    const __m128i trailDueAfter = _mm_or_si128(_mm_or_si128(_mm_srli_si128(lead2, 15), _mm_srli_si128(lead3, 14)),
                                               _mm_srli_si128(lead4, 13));
    bad = _mm_or_si128(bad, _mm_andnot_si128(isTrail(after), trailDueAfter));
    // Lanes shifted in from before p hold 0, which no rule forbids anything after.
    bad = _mm_or_si128(bad, forbiddenAfter(_mm_slli_si128(block, 2), _mm_slli_si128(block, 1), block));
    const __m128i prev1After = _mm_or_si128(_mm_srli_si128(block, 15), _mm_slli_si128(after, 1));
    bad = _mm_or_si128(bad, _mm_and_si128(trailDueAfter, forbiddenAfter(_mm_srli_si128(block, 14), prev1After, after)));
    if (_mm_movemask_epi8(bad)) break;
    // Step over the trail bytes of a character that crosses the block's end.
    const unsigned crossing = static_cast<unsigned>(_mm_movemask_epi8(trailDueAfter)) & 0x7;
    if (characters)
      *characters += static_cast<unsigned>(kVectorBytes) - countSetLanes(trailDue);
    p += kVectorBytes + __builtin_ctz(~crossing);
  }
#else
  (void)end;
  (void)characters;
#endif
  return p;
}

}  // namespace morvu::detail
