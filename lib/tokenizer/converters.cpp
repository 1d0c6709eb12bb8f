#include "tokenizer/converters.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "morvu_internals.h"
#include "tokenizer/families.h"

namespace morvu::detail {
namespace {

inline void put(char*& to, unsigned byte) { *to++ = static_cast<char>(byte); }

// Writes the UTF-8 form of a code point below 0x110000; returns the length.
inline int encodeUtf8(std::uint32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

inline unsigned byteAt(const char* p, int i) { return static_cast<unsigned char>(p[i]); }

// One output unit per input byte while both last.
ConvertResult widenBytes(const char** from, const char* fromEnd, std::uint16_t** to, const std::uint16_t* toEnd) {
  const char* in = *from;
  std::uint16_t* out = *to;
  while (in < fromEnd && out < toEnd) *out++ = static_cast<unsigned char>(*in++);
  *from = in;
  *to = out;
  return in < fromEnd ? ConvertResult::OutputFull : ConvertResult::Completed;
}

// The code point of a surrogate pair. The second unit is masked rather than
// trusted: input that pairs a high surrogate with anything still yields one
// supplementary code point, never a malformed UTF-8 sequence.
inline std::uint32_t pairCodePoint(unsigned high, unsigned low) {
  return 0x10000 + ((high & 0x3FF) << 10) + (low & 0x3FF);
}

#if defined(__SSE2__)
// Bits 2k and 2k+1 set for each unit k of `units` that is not ASCII.
inline unsigned wideUnitBits(__m128i units) {
  const __m128i high = _mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80)));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128()))) ^ 0xFFFFu;
}

template <bool BigEndian>
inline __m128i hostOrderUnits(__m128i units) {
  if constexpr (BigEndian) return _mm_or_si128(_mm_slli_epi16(units, 8), _mm_srli_epi16(units, 8));
  return units;
}
#endif

#if defined(__SSE2__)
// Narrows the Width (8 or 4) units at `in` to bytes at `out`, all of them
// whatever they are; answers how many lead the group as ASCII.
template <bool BigEndian, int Width>
inline std::ptrdiff_t narrowGroup(const char* in, char* out) {
  const auto* at = reinterpret_cast<const __m128i*>(in);
  const __m128i group = hostOrderUnits<BigEndian>(Width == 8 ? _mm_loadu_si128(at) : _mm_loadl_epi64(at));
  const __m128i packed = _mm_packus_epi16(group, group);
  if constexpr (Width == 8) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
  } else {
    const int bytes = _mm_cvtsi128_si32(packed);
    std::memcpy(out, &bytes, 4);
  }
  const unsigned wide = wideUnitBits(group) & (Width == 8 ? 0xFFFFu : 0xFFu);
  return wide ? __builtin_ctz(wide) / 2 : Width;
}

// Narrows groups of Width units over `limit` units (at least Width); the
// last units that make no whole group are taken with a group that overlaps
// the one before, whose units are known to be ASCII. Answers the units taken.
template <bool BigEndian, int Width>
std::ptrdiff_t narrowGroups(const char* in, char* out, std::ptrdiff_t limit) {
  std::ptrdiff_t done = 0;
  for (; limit - done >= Width; done += Width) {
    const std::ptrdiff_t ascii = narrowGroup<BigEndian, Width>(in + 2 * done, out + done);
    if (ascii < Width) return done + ascii;
  }
  if (done == limit) return done;
  const std::ptrdiff_t start = limit - Width;
  return start + narrowGroup<BigEndian, Width>(in + 2 * start, out + start);
}
#endif

// Narrows 1 to 3 units, all ASCII, without a loop: the first, middle and
// last units (one unit may be all three) are read and written in place.
// False, with nothing written, when one of them is not ASCII.
template <bool BigEndian>
bool narrowShortAsciiRun(const char* in, char* out, std::ptrdiff_t units) {
  using Family = Utf16Family<BigEndian>;
  const std::ptrdiff_t middle = units / 2;
  const std::ptrdiff_t last = units - 1;
  const unsigned firstUnit = Family::unitAt(in);
  const unsigned middleUnit = Family::unitAt(in + 2 * middle);
  const unsigned lastUnit = Family::unitAt(in + 2 * last);
  if ((firstUnit | middleUnit | lastUnit) >= 0x80) return false;
  out[0] = static_cast<char>(firstUnit);
  out[middle] = static_cast<char>(middleUnit);
  out[last] = static_cast<char>(lastUnit);
  return true;
}

// Narrows the run of ASCII units at `in` to bytes, as far as input and room
// last; answers the first unit not taken. Most runs are names and short
// values: groups of 8, or of 4 for shorter runs, and a run of 1 to 3 units
// read at once leave the unit loop only the runs that end in a wide unit.
// Groups are stored whole: bytes past the run's end lie inside the room, as
// scratch.
template <bool BigEndian>
const char* narrowAsciiRun(const char* in, const char* end, char*& out, const char* toEnd) {
  using Family = Utf16Family<BigEndian>;
  const std::ptrdiff_t units = (end - in) / 2;
  std::ptrdiff_t limit = units < toEnd - out ? units : toEnd - out;
#if defined(__SSE2__)
  if (limit >= 4) {
    const std::ptrdiff_t taken = limit >= 8 ? narrowGroups<BigEndian, 8>(in, out, limit)
                                            : narrowGroups<BigEndian, 4>(in, out, limit);
    out += taken;
    return in + 2 * taken;
  }
#endif
  if (limit > 0 && limit < 4 && narrowShortAsciiRun<BigEndian>(in, out, limit)) {
    out += limit;
    return in + 2 * limit;
  }
  for (; limit > 0; --limit, in += 2) {
    const unsigned u = Family::unitAt(in);
    if (u >= 0x80) break;
    put(out, u);
  }
  return in;
}

template <bool BigEndian>
ConvertResult utf16ToUtf8(const char** from, const char* fromEnd, char** to, const char* toEnd) {
  using Family = Utf16Family<BigEndian>;
  const char* in = *from;
  const char* const end = Family::wholeUnitsEnd(in, fromEnd);
  char* out = *to;
  ConvertResult result = ConvertResult::Completed;
  for (;;) {
    in = narrowAsciiRun<BigEndian>(in, end, out, toEnd);
    if (in == end) break;
    const unsigned h = Family::highByte(in);
    const unsigned l = Family::lowByte(in);
    const std::ptrdiff_t room = toEnd - out;
    if (h == 0 && l < 0x80) {  // the run stopped for want of room
      result = ConvertResult::OutputFull;
      break;
    }
    if (h < 0x08) {
      if (room < 2) { result = ConvertResult::OutputFull; break; }
      put(out, 0xC0 | (h << 2) | (l >> 6));
      put(out, 0x80 | (l & 0x3F));
      in += 2;
    } else if (h >= 0xD8 && h <= 0xDB) {
      if (room < 4) { result = ConvertResult::OutputFull; break; }
      if (end - in < 4) { result = ConvertResult::InputIncomplete; break; }
      out += encodeUtf8(pairCodePoint(Family::unitAt(in), Family::unitAt(in + 2)), out);
      in += 4;
    } else {
      if (room < 3) { result = ConvertResult::OutputFull; break; }
      put(out, 0xE0 | (h >> 4));
      put(out, 0x80 | ((h & 0x0F) << 2) | (l >> 6));
      put(out, 0x80 | (l & 0x3F));
      in += 2;
    }
  }
  *from = in;
  *to = out;
  return result;
}

// Units are read by value, so they land in host order whatever the input's
// byte order. A surrogate pair is never split: a high surrogate that ends the
// input, or that finds room for only one unit, is left for the next call.
template <bool BigEndian>
ConvertResult utf16ToUtf16(const char** from, const char* fromEnd, std::uint16_t** to, const std::uint16_t* toEnd) {
  using Family = Utf16Family<BigEndian>;
  const char* in = *from;
  const char* const end = Family::wholeUnitsEnd(in, fromEnd);
  std::uint16_t* out = *to;
  ConvertResult result = ConvertResult::Completed;
  while (in < end) {
    if (out == toEnd) { result = ConvertResult::OutputFull; break; }
    const unsigned h = Family::highByte(in);
    if (h >= 0xD8 && h <= 0xDB) {
      if (toEnd - out < 2) { result = ConvertResult::OutputFull; break; }
      if (end - in < 4) { result = ConvertResult::InputIncomplete; break; }
      *out++ = static_cast<std::uint16_t>(Family::unitAt(in));
      *out++ = static_cast<std::uint16_t>(Family::unitAt(in + 2));
      in += 4;
    } else {
      *out++ = static_cast<std::uint16_t>(Family::unitAt(in));
      in += 2;
    }
  }
  *from = in;
  *to = out;
  return result;
}

}  // namespace

// Whole characters are copied in one block.
ConvertResult utf8ToUtf8(const Encoding*, const char** from, const char* fromEnd, char** to, const char* toEnd) {
  const std::ptrdiff_t inputLength = fromEnd - *from;
  const std::ptrdiff_t room = toEnd - *to;
  const bool outputFull = inputLength > room;
  const char* const windowEnd = outputFull ? *from + room : fromEnd;
  const char* copyEnd = windowEnd;
  // A window that ends in ASCII ends on a character boundary: nothing to trim.
  if (copyEnd != *from && static_cast<unsigned char>(copyEnd[-1]) >= 0x80)
    _INTERNAL_trim_to_complete_utf8_characters(*from, &copyEnd);
  const std::size_t length = static_cast<std::size_t>(copyEnd - *from);
  if (length != 0) std::memcpy(*to, *from, length);
  *from = copyEnd;
  *to += length;
  if (outputFull) return ConvertResult::OutputFull;
  return copyEnd != windowEnd ? ConvertResult::InputIncomplete : ConvertResult::Completed;
}

ConvertResult utf8ToUtf16(const Encoding* enc, const char** from, const char* fromEnd, std::uint16_t** to,
                          const std::uint16_t* toEnd) {
  const char* in = *from;
  std::uint16_t* out = *to;
  ConvertResult result = ConvertResult::Completed;
  while (in < fromEnd) {
    if (out == toEnd) {
      result = ConvertResult::OutputFull;
      break;
    }
    const ByteClass cls = SingleByteFamily::classOf(enc, in);
    const int length = isLeadClass(cls) ? leadLength(cls) : 1;
    // A supplementary character needs two units; room is tested first.
    if (length == 4 && toEnd - out < 2) {
      result = ConvertResult::OutputFull;
      break;
    }
    if (fromEnd - in < length) {
      result = ConvertResult::InputIncomplete;
      break;
    }
    switch (length) {
      case 1:
        *out++ = static_cast<unsigned char>(*in);
        break;
      case 2:
        *out++ = static_cast<std::uint16_t>((byteAt(in, 0) & 0x1F) << 6 | (byteAt(in, 1) & 0x3F));
        break;
      case 3:
        *out++ = static_cast<std::uint16_t>((byteAt(in, 0) & 0x0F) << 12 | (byteAt(in, 1) & 0x3F) << 6 |
                                            (byteAt(in, 2) & 0x3F));
        break;
      default: {
        const std::uint32_t c = (byteAt(in, 0) & 0x07) << 18 | (byteAt(in, 1) & 0x3F) << 12 |
                                (byteAt(in, 2) & 0x3F) << 6 | (byteAt(in, 3) & 0x3F);
        out += XmlUtf16Encode(static_cast<int>(c), out);
        break;
      }
    }
    in += length;
  }
  *from = in;
  *to = out;
  return result;
}

ConvertResult latin1ToUtf8(const Encoding*, const char** from, const char* fromEnd, char** to, const char* toEnd) {
  const char* in = *from;
  char* out = *to;
  ConvertResult result = ConvertResult::Completed;
  for (; in < fromEnd; ++in) {
    const unsigned b = static_cast<unsigned char>(*in);
    const std::ptrdiff_t needed = b < 0x80 ? 1 : 2;
    if (toEnd - out < needed) {
      result = ConvertResult::OutputFull;
      break;
    }
    if (b < 0x80) {
      put(out, b);
    } else {
      put(out, 0xC0 | (b >> 6));
      put(out, 0x80 | (b & 0x3F));
    }
  }
  *from = in;
  *to = out;
  return result;
}

ConvertResult latin1ToUtf16(const Encoding*, const char** from, const char* fromEnd, std::uint16_t** to,
                            const std::uint16_t* toEnd) {
  return widenBytes(from, fromEnd, to, toEnd);
}

ConvertResult asciiToUtf8(const Encoding*, const char** from, const char* fromEnd, char** to, const char* toEnd) {
  const std::ptrdiff_t inputLength = fromEnd - *from;
  const std::ptrdiff_t room = toEnd - *to;
  const std::size_t length = static_cast<std::size_t>(inputLength < room ? inputLength : room);
  if (length != 0) std::memcpy(*to, *from, length);
  *from += length;
  *to += length;
  return *from < fromEnd ? ConvertResult::OutputFull : ConvertResult::Completed;
}

ConvertResult asciiToUtf16(const Encoding*, const char** from, const char* fromEnd, std::uint16_t** to,
                           const std::uint16_t* toEnd) {
  return widenBytes(from, fromEnd, to, toEnd);
}

ConvertResult utf16LeToUtf8(const Encoding*, const char** from, const char* fromEnd, char** to, const char* toEnd) {
  return utf16ToUtf8<false>(from, fromEnd, to, toEnd);
}

ConvertResult utf16LeToUtf16(const Encoding*, const char** from, const char* fromEnd, std::uint16_t** to,
                             const std::uint16_t* toEnd) {
  return utf16ToUtf16<false>(from, fromEnd, to, toEnd);
}

ConvertResult utf16BeToUtf8(const Encoding*, const char** from, const char* fromEnd, char** to, const char* toEnd) {
  return utf16ToUtf8<true>(from, fromEnd, to, toEnd);
}

ConvertResult utf16BeToUtf16(const Encoding*, const char** from, const char* fromEnd, std::uint16_t** to,
                             const std::uint16_t* toEnd) {
  return utf16ToUtf16<true>(from, fromEnd, to, toEnd);
}

}  // namespace morvu::detail

int XmlUtf8Encode(int codePoint, char* buffer) {
  if (codePoint < 0 || codePoint >= 0x110000) return 0;
  return morvu::detail::encodeUtf8(static_cast<std::uint32_t>(codePoint), buffer);
}

int XmlUtf16Encode(int codePoint, unsigned short* buffer) {
  if (codePoint < 0 || codePoint >= 0x110000) return 0;
  if (codePoint < 0x10000) {
    buffer[0] = static_cast<unsigned short>(codePoint);
    return 1;
  }
  const int offset = codePoint - 0x10000;
  buffer[0] = static_cast<unsigned short>(0xD800 + (offset >> 10));
  buffer[1] = static_cast<unsigned short>(0xDC00 + (offset & 0x3FF));
  return 2;
}

// Moves *end back over at most one incomplete character (and, after cutting
// one, re-examines the character before it).
void _INTERNAL_trim_to_complete_utf8_characters(const char* from, const char** end) {
  const char* walk = *end;
  const char* completeEnd = *end;
  int continuationBytes = 0;
  for (;;) {
    if (walk == from) {
      *end = from;
      return;
    }
    const unsigned b = static_cast<unsigned char>(walk[-1]);
    if ((b & 0xC0) == 0x80) {
      ++continuationBytes;
      --walk;
      continue;
    }
    int length;
    if ((b & 0xE0) == 0xC0) length = 2;
    else if ((b & 0xF0) == 0xE0) length = 3;
    else if ((b & 0xF8) == 0xF0) length = 4;
    else break;  // ASCII (or a byte that starts no sequence): complete here
    --walk;
    if (continuationBytes >= length - 1) {
      completeEnd = walk + length;
      break;
    }
    completeEnd = walk;
    continuationBytes = 0;
  }
  *end = completeEnd;
}
