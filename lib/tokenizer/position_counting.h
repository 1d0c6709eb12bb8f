// Line and column counting for the built-in objects, kVectorBytes units at a
// time. The drivers count every byte of every piece that is not the last, so
// this must be cheap; it must also give exactly the answers of the walk
// (AuxiliaryOps::advancePosition) for any bytes, valid or not, because a
// position is asked for at an error too.
//
// The walk starts a character at a unit, takes the bytes its class says
// (a lead byte of UTF-8, a high surrogate in UTF-16: whatever follows) and
// counts one column, or a line for CR, LF and CR LF. In a block whose first
// unit starts a character, the units a lead takes are known from the leads'
// places alone, as long as no lead falls inside another's bytes: the
// characters are the units not taken, and the breaks those that are CR or
// LF. Such a block is counted from its masks; any other is walked. The
// family says what a block holds (SingleByteBlock, Utf16Block: its lanes);
// the counting is written once. Caller-described encodings, whose lead bytes
// may be anywhere, keep the walk. Without SSE2 the walk does it all.
#pragma once

#include <cstdint>
#include <type_traits>

#include "tokenizer/ascii_runs.h"
#include "tokenizer/auxiliary_ops.h"
#include "tokenizer/families.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvu::detail {

// What one block of kVectorBytes units holds, one bit a unit.
struct PositionLanes {
  unsigned lineFeeds;
  unsigned carriageReturns;  // none where the object reads CR as white space
  unsigned taken;            // units taken by a character that began before them in the block
  int carried;               // units of the block's last character past its end (0 to 3)
  bool countable;            // false: a lead falls inside another character
};

// Which bytes of a single-byte object lead a longer character.
enum class LeadBytes {
  None,  // Latin-1, US-ASCII: every byte is a character
  Utf8,  // 0xC0-0xDF take two bytes, 0xE0-0xEF three, 0xF0-0xF4 four
};

// Bits set in the 16 lanes of a mask, by bytes from a table: baseline
// x86-64 has no popcount instruction, and the builtin becomes a call.
struct LaneCountTable {
  std::uint8_t counts[256];
};

constexpr LaneCountTable makeLaneCountTable() {
  LaneCountTable t{};
  for (unsigned b = 0; b < 256; ++b)
    for (unsigned bits = b; bits != 0; bits >>= 1) t.counts[b] = static_cast<std::uint8_t>(t.counts[b] + (bits & 1));
  return t;
}

inline constexpr LaneCountTable laneCounts = makeLaneCountTable();

inline int countLanes(unsigned mask) { return laneCounts.counts[mask & 0xFF] + laneCounts.counts[mask >> 8 & 0xFF]; }

// The lanes taken after the leads of a block (lead: every lead, longer: those
// of three bytes or more, longest: those of four), and how many run past it.
inline PositionLanes takenAfterLeads(unsigned lineFeeds, unsigned carriageReturns, unsigned lead, unsigned longer,
                                     unsigned longest) {
  const unsigned taken = lead << 1 | longer << 2 | longest << 3;
  const unsigned past = taken >> kVectorBytes;  // 0, 1, 3 or 7: only the last lead reaches past
  return {lineFeeds, carriageReturns, taken & kAllLanes, laneCounts.counts[past & 0xFF], (taken & lead) == 0};
}

#if defined(__SSE2__)
inline constexpr unsigned kNotLineFeedsAlone = ~0u;

// What a block of the single-byte family is made of, loaded once.
template <LeadBytes Leads, bool CrBreaksLine>
struct SingleByteBlock {
  __m128i v, isLineFeed, isCr;

  explicit SingleByteBlock(const char* p)
      : v(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        isLineFeed(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
        isCr(CrBreaksLine ? _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')) : _mm_setzero_si128()) {}

  // The line feeds of a block of one-byte characters whose only breaks they
  // are (most blocks: text and lines of markup), or kNotLineFeedsAlone.
  unsigned lineFeedsAlone() const {
    __m128i other = CrBreaksLine ? isCr : _mm_setzero_si128();
    if constexpr (Leads != LeadBytes::None) other = _mm_or_si128(other, v);
    if (_mm_movemask_epi8(other) != 0) return kNotLineFeedsAlone;
    return static_cast<unsigned>(_mm_movemask_epi8(isLineFeed));
  }

  PositionLanes lanes() const {
    const unsigned lineFeeds = static_cast<unsigned>(_mm_movemask_epi8(isLineFeed));
    const unsigned carriageReturns = CrBreaksLine ? static_cast<unsigned>(_mm_movemask_epi8(isCr)) : 0;
    const unsigned nonAscii = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (Leads == LeadBytes::None || nonAscii == 0) return {lineFeeds, carriageReturns, 0, 0, true};
    // Signed compares: the bytes 0x80-0xFF are the negative ones.
    auto above = [this, nonAscii](unsigned char b) {
      return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(b))))) &
             nonAscii;
    };
    const unsigned lead = above(0xBF) & ~above(0xF4);
    if (lead == 0) return {lineFeeds, carriageReturns, 0, 0, true};
    return takenAfterLeads(lineFeeds, carriageReturns, lead, above(0xDF) & lead, above(0xEF) & lead);
  }
};

// The same for the 16-bit units of the block at p (2 * kVectorBytes bytes),
// saturated to a byte each (only the units 0x0A and 0x0D give those bytes),
// and their high bytes: a high surrogate takes the unit after it.
template <bool BigEndian, bool CrBreaksLine>
struct Utf16Block {
  __m128i isLineFeed, isCr, isLead;

  explicit Utf16Block(const char* p) {
    __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + kVectorBytes));
    if constexpr (BigEndian) {
      low = swapUnitBytes(low);
      high = swapUnitBytes(high);
    }
    const __m128i units = _mm_packus_epi16(low, high);
    const __m128i highBytes = _mm_packus_epi16(_mm_srli_epi16(low, 8), _mm_srli_epi16(high, 8));
    const __m128i surrogateHalf = _mm_and_si128(highBytes, _mm_set1_epi8(static_cast<char>(0xFC)));
    isLineFeed = _mm_cmpeq_epi8(units, _mm_set1_epi8('\n'));
    isCr = CrBreaksLine ? _mm_cmpeq_epi8(units, _mm_set1_epi8('\r')) : _mm_setzero_si128();
    isLead = _mm_cmpeq_epi8(surrogateHalf, _mm_set1_epi8(static_cast<char>(0xD8)));
  }

  unsigned lineFeedsAlone() const {
    if (_mm_movemask_epi8(_mm_or_si128(isLead, isCr)) != 0) return kNotLineFeedsAlone;
    return static_cast<unsigned>(_mm_movemask_epi8(isLineFeed));
  }

  PositionLanes lanes() const {
    return takenAfterLeads(static_cast<unsigned>(_mm_movemask_epi8(isLineFeed)),
                           static_cast<unsigned>(_mm_movemask_epi8(isCr)),
                           static_cast<unsigned>(_mm_movemask_epi8(isLead)), 0, 0);
  }
};
#endif

template <class Family, LeadBytes Leads = LeadBytes::None>
struct PositionCounter {
  static constexpr int unit = Family::minBytes;
  using Walk = AuxiliaryOps<Family>;

  // AdvancePositionFn.
  static void count(const Encoding* enc, const char* p, const char* end, TextPosition* pos) {
#if defined(__SSE2__)
    if (asTable(enc)->byteClass[0x0D] == ByteClass::CarriageReturn)  // CR
      p = countBlocks<true>(enc, p, end, pos);
    else
      p = countBlocks<false>(enc, p, end, pos);
    if (!p) return;
#endif
    Walk::advancePosition(enc, p, end, pos);
  }

 private:
#if defined(__SSE2__)
  static constexpr std::ptrdiff_t blockBytes = kVectorBytes * unit;

  template <bool CrBreaksLine>
  using Block = std::conditional_t<Family::isUtf16, Utf16Block<IsBigEndianUtf16<Family>::value, CrBreaksLine>,
                                   SingleByteBlock<Leads, CrBreaksLine>>;

  // Counts the whole blocks from p into *pos. The place where the walk goes
  // on, a character's start; null when the last character reaches end. A CR
  // that ends a block takes the LF after it along, so that every block
  // starts a line break of its own.
  template <bool CrBreaksLine>
  static const char* countBlocks(const Encoding* enc, const char* p, const char* end, TextPosition* pos) {
    std::uint64_t lines = pos->lineNumber, column = pos->columnNumber;  // in registers for the loop
    while (end - p >= blockBytes) {
      // Blocks of ASCII with line feeds and no CR: the walk's own loop.
      if constexpr (!Family::isUtf16) {
        p = skipOneColumnLineBlocks<true>(p, end, &lines, &column);
        if (end - p < blockBytes) break;
      }
      const Block<CrBreaksLine> block(p);
      // Most blocks: one-unit characters, with line feeds or none.
      if (const unsigned lineFeeds = block.lineFeedsAlone(); lineFeeds != kNotLineFeedsAlone) {
        if (lineFeeds == 0) {
          column += kVectorBytes;
        } else {
          lines += (lineFeeds & (lineFeeds - 1)) == 0 ? 1 : countLanes(lineFeeds);  // mostly one
          column = kVectorBytes - 1 - (31 - __builtin_clz(lineFeeds));
        }
        p += blockBytes;
        continue;
      }
      const PositionLanes lanes = block.lanes();
      if (!lanes.countable) [[unlikely]] {
        *pos = {lines, column};
        for (const char* blockEnd = p + blockBytes; p < blockEnd && end - p >= unit;)
          p = Walk::walkCharacter(enc, p, end, pos);
        lines = pos->lineNumber;
        column = pos->columnNumber;
        continue;
      }
      const unsigned started = ~lanes.taken & kAllLanes;
      const unsigned lineCrs = lanes.carriageReturns & started;
      const unsigned breaks = (lanes.lineFeeds | lineCrs) & started;
      std::ptrdiff_t step = (kVectorBytes + lanes.carried) * unit;
      if (breaks == 0) {
        column += lanes.taken == 0 ? kVectorBytes : countLanes(started);
      } else {
        lines += countLanes(breaks);
        if (lineCrs != 0) {
          lines -= countLanes(lineCrs << 1 & lanes.lineFeeds & started);  // the LF of a CR LF
          if (lanes.carried == 0 && lineCrs >> (kVectorBytes - 1) != 0 && end - p - step >= unit &&
              Family::classOf(enc, p + step) == ByteClass::LineFeed)
            step += unit;
        }
        const int last = 31 - __builtin_clz(breaks);
        column = lanes.taken == 0 ? kVectorBytes - 1 - last : countLanes(started >> last >> 1);
      }
      if (step >= end - p) {  // the last character ends at end or is cut off there
        *pos = {lines, column};
        return nullptr;
      }
      p += step;
    }
    *pos = {lines, column};
    return p;
  }
#endif
};

}  // namespace morvu::detail
