// The reference walks of the fast-path tests: for each shortcut the plain
// loop it must agree with, one byte class (or one UTF-16 unit) per step,
// written to be read, not to be fast. A fast-path test runs the library's
// shortcut and the walk here on the same bytes and compares every answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "tokenizer/byte_class_tables.h"
#include "tokenizer/encoding.h"
#include "tokenizer/families.h"
#include "tokenizer/utf8_tests.h"

namespace morvu::detail {

// --- advancePosition: line and column

// One class look-up per character.
template <class Family>
void referencePosition(const Encoding* enc, const char* p, const char* end, TextPosition* pos) {
  constexpr int unit = Family::minBytes;
  while (end - p >= unit) {
    const ByteClass cls = Family::classOf(enc, p);
    if (cls == ByteClass::CarriageReturn) {
      ++pos->lineNumber;
      pos->columnNumber = 0;
      p += unit;
      if (end - p >= unit && Family::classOf(enc, p) == ByteClass::LineFeed) p += unit;
    } else if (cls == ByteClass::LineFeed) {
      ++pos->lineNumber;
      pos->columnNumber = 0;
      p += unit;
    } else {
      ++pos->columnNumber;
      const int length = isLeadClass(cls) ? leadLength(cls) : unit;
      p += end - p < length ? end - p : length;
    }
  }
}


// --- collectAttributes and measureName: the spans of a start tag

// One class look-up per character.
template <class Family>
int referenceWalk(const Encoding* enc, const char* tagStart, int capacity, AttributeSpan* spans) {
  constexpr int unit = Family::minBytes;
  enum class Walk { InName, BetweenNames, InValue };
  Walk state = Walk::InName;
  int count = 0;
  char openQuote = 0;
  auto loneInnerSpace = [&](const char* p, const char* valueStart) {
    if (!Family::isAscii(p, ' ') || p == valueStart) return false;
    return !Family::isAscii(p + unit, ' ') && !Family::isAscii(p + unit, openQuote);
  };
  for (const char* p = tagStart + unit;;) {
    const ByteClass cls = Family::classOf(enc, p);
    const bool stored = count < capacity;
    switch (cls) {
      case ByteClass::Lead2: case ByteClass::Lead3: case ByteClass::Lead4:
      case ByteClass::NameStart: case ByteClass::HexLetter: case ByteClass::NonAscii:
        if (state == Walk::BetweenNames) {
          if (stored) {
            spans[count].name = p;
            spans[count].valueChanges = 0;
          }
          state = Walk::InName;
        }
        p += isLeadClass(cls) ? leadLength(cls) : unit;
        continue;
      case ByteClass::DoubleQuote:
      case ByteClass::SingleQuote: {
        const char quote = cls == ByteClass::DoubleQuote ? '"' : '\'';
        if (state != Walk::InValue) {
          if (stored) spans[count].valueStart = p + unit;
          openQuote = quote;
          state = Walk::InValue;
        } else if (quote == openQuote) {
          if (stored) spans[count].valueEnd = p;
          ++count;
          state = Walk::BetweenNames;
        }
        break;
      }
      case ByteClass::Ampersand:
        if (stored) spans[count].valueChanges = kValueTextChanges;
        break;
      case ByteClass::Space:
        if (state == Walk::InName) {
          state = Walk::BetweenNames;
        } else if (state == Walk::InValue && stored && spans[count].valueChanges == 0 &&
                   !loneInnerSpace(p, spans[count].valueStart)) {
          spans[count].valueChanges = kValueTextChanges;
        }
        break;
      case ByteClass::CarriageReturn:
      case ByteClass::LineFeed:
        if (state == Walk::InName) state = Walk::BetweenNames;
        else if (state == Walk::InValue && stored) spans[count].valueChanges = kValueTextChanges;
        break;
      case ByteClass::GreaterThan:
      case ByteClass::Slash:
        if (state != Walk::InValue) return count;
        break;
      default:
        break;
    }
    p += unit;
  }
}


// The length of the name at start.
template <class Family>
int referenceMeasure(const Encoding* enc, const char* start) {
  const char* p = start;
  for (;;) {
    switch (const ByteClass cls = Family::classOf(enc, p)) {
      case ByteClass::Lead2: case ByteClass::Lead3: case ByteClass::Lead4:
      case ByteClass::NameStart: case ByteClass::Colon: case ByteClass::HexLetter: case ByteClass::Digit:
      case ByteClass::NameOther: case ByteClass::Minus: case ByteClass::NonAscii:
        p += isLeadClass(cls) ? leadLength(cls) : Family::minBytes;
        break;
      default:
        return static_cast<int>(p - start);
    }
  }
}


// --- the UTF-8 data runs: where a block of text may end

// The character boundaries, in order, that the UTF-8 data loop reaches from
// p: one byte class or sequence at a time.
inline std::set<const char*> acceptedUtf8Boundaries(const char* p, const char* end) {
  std::set<const char*> boundaries{p};
  while (p != end) {
    const unsigned b = static_cast<unsigned char>(*p);
    int n = 0;
    if (b < 0x80) n = hasAsciiFlag(b, AsciiFlag::PlainData) ? 1 : 0;
    else if (b >= 0xC2 && b <= 0xDF) n = 2;
    else if (b >= 0xE0 && b <= 0xEF) n = 3;
    else if (b >= 0xF0 && b <= 0xF4) n = 4;
    if (n == 0 || end - p < n) break;
    if ((n == 2 && isInvalidUtf8Sequence2(p)) || (n == 3 && isInvalidUtf8Sequence3(p)) ||
        (n == 4 && isInvalidUtf8Sequence4(p)))
      break;
    p += n;
    boundaries.insert(p);
  }
  return boundaries;
}


// --- UTF-16 to UTF-8 in groups of ASCII units

struct Utf16ToUtf8Result {
  std::string bytes;
  std::size_t unitsTaken;
  ConvertResult result;
};


// UTF-16 to UTF-8 unit by unit, with `room` bytes of output.
inline Utf16ToUtf8Result convertUtf16UnitByUnit(const std::u16string& units, std::size_t room) {
  Utf16ToUtf8Result e{"", 0, ConvertResult::Completed};
  for (std::size_t i = 0; i < units.size();) {
    const std::uint32_t u = units[i];
    std::string piece;
    std::size_t taken = 1;
    if (u < 0x80) {
      piece = static_cast<char>(u);
    } else if (u < 0x800) {
      piece += static_cast<char>(0xC0 | (u >> 6));
      piece += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u >= 0xD800 && u <= 0xDBFF) {
      if (room - e.bytes.size() < 4) return e.result = ConvertResult::OutputFull, e;
      if (i + 1 == units.size()) return e.result = ConvertResult::InputIncomplete, e;
      const std::uint32_t c = 0x10000 + ((u & 0x3FF) << 10) + (units[i + 1] & 0x3FF);
      piece += static_cast<char>(0xF0 | (c >> 18));
      piece += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      piece += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      piece += static_cast<char>(0x80 | (c & 0x3F));
      taken = 2;
    } else {
      piece += static_cast<char>(0xE0 | (u >> 12));
      piece += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      piece += static_cast<char>(0x80 | (u & 0x3F));
    }
    if (room - e.bytes.size() < piece.size()) return e.result = ConvertResult::OutputFull, e;
    e.bytes += piece;
    e.unitsTaken += taken;
    i += taken;
  }
  return e;
}


}  // namespace morvu::detail
