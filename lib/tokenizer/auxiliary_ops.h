// Operations on tokens that a scanner of the same encoding has already
// accepted: keyword comparison, name length, white space, the attributes of a
// start tag, character references, predefined entities, line/column counting
// and public-identifier characters. They trust the token's shape and rely on
// its terminator (";", a quote, ">") instead of an end pointer.
#pragma once

#include <type_traits>

#include "tokenizer/ascii_runs.h"
#include "tokenizer/encoding.h"
#include "tokenizer/families.h"

namespace morvu::detail {

// A code point that may appear in an XML document (Char production, [2]).
// Returns the code point or -1. Shared with the caller-described encodings.
constexpr int checkedCodePoint(int c) {
  if (c < 0 || c > 0x10FFFF) return -1;
  if (c < 0x20) return (c == 0x09 || c == 0x0A || c == 0x0D) ? c : -1;
  if (c >= 0xD800 && c <= 0xDFFF) return -1;
  if (c == 0xFFFE || c == 0xFFFF) return -1;
  return c;
}

template <class Family>
struct IsBigEndianUtf16 : std::false_type {};
template <>
struct IsBigEndianUtf16<Utf16BeFamily> : std::true_type {};

template <class Family>
struct AuxiliaryOps {
  static constexpr int unit = Family::minBytes;

  // Bytes taken by the character at p, as its class tells.
  static int charLength(ByteClass cls) { return isLeadClass(cls) ? leadLength(cls) : unit; }

  static int nameEqualsAscii(const Encoding* /*enc*/, const char* start, const char* end, const char* keyword) {
    for (; *keyword; ++keyword, start += unit) {
      if (end - start < unit || !Family::isAscii(start, *keyword)) return 0;
    }
    return start == end;
  }

  static int measureName(const Encoding* enc, const char* start) {
    const char* p = start;
    for (;;) {
      p = skipInert(p, AsciiFlag::InertInName);  // ASCII name characters need no class
      const ByteClass cls = Family::classOf(enc, p);
      switch (cls) {
        case ByteClass::Lead2:
        case ByteClass::Lead3:
        case ByteClass::Lead4:
        case ByteClass::NameStart:
        case ByteClass::Colon:
        case ByteClass::HexLetter:
        case ByteClass::Digit:
        case ByteClass::NameOther:
        case ByteClass::Minus:
        case ByteClass::NonAscii:
          p += charLength(cls);
          break;
        default:
          return static_cast<int>(p - start);
      }
    }
  }

  static const char* skipSpace(const Encoding* enc, const char* position) {
    for (;;) {
      switch (Family::classOf(enc, position)) {
        case ByteClass::Space:
        case ByteClass::CarriageReturn:
        case ByteClass::LineFeed:
          position += unit;
          break;
        default:
          return position;
      }
    }
  }

  // Walks "<name attr='v' ...>" from the element name to the closing ">" or
  // "/" with three states. Attributes past capacity are counted, not stored.
  static int collectAttributes(const Encoding* enc, const char* tagStart, int capacity, AttributeSpan* spans) {
    enum class Walk { InName, BetweenNames, InValue };
    Walk state = Walk::InName;
    int count = 0;
    char openQuote = 0;
    const char* p = tagStart + unit;
    const char* valueStart = nullptr;
    for (;;) {
      // The closing quote, "=" or ">" ends every run before the tag does.
      if (state == Walk::InValue)
        p = skipInertInValue(p, valueStart);
      else if (state == Walk::InName)
        p = skipInert(p, AsciiFlag::InertInName);
      const ByteClass cls = Family::classOf(enc, p);
      const bool stored = count < capacity;
      switch (cls) {
        case ByteClass::Lead2:
        case ByteClass::Lead3:
        case ByteClass::Lead4:
        case ByteClass::NameStart:
        case ByteClass::HexLetter:
        case ByteClass::NonAscii:
          if (state == Walk::BetweenNames) {
            if (stored) {
              spans[count].name = p;
              spans[count].valueChanges = 0;
            }
            state = Walk::InName;
          }
          p += charLength(cls);
          continue;
        case ByteClass::DoubleQuote:
        case ByteClass::SingleQuote: {
          const char quote = cls == ByteClass::DoubleQuote ? '"' : '\'';
          if (state != Walk::InValue) {
            if (stored) spans[count].valueStart = p + unit;
            openQuote = quote;
            valueStart = p + unit;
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
        case ByteClass::Equals:
          if (state == Walk::InName) {
            if (stored) spans[count].nameEnd = p;
            state = Walk::BetweenNames;
          }
          break;
        case ByteClass::Space:
          if (state == Walk::InName) {
            if (stored) spans[count].nameEnd = p;
            state = Walk::BetweenNames;
          } else if (state == Walk::InValue && stored && spans[count].valueChanges == 0 &&
                     !isLoneInnerSpace(p, spans[count].valueStart, openQuote)) {
            spans[count].valueChanges = kValueTextChanges;
          }
          break;
        case ByteClass::CarriageReturn:
        case ByteClass::LineFeed:
          if (state == Walk::InName) {
            if (stored) spans[count].nameEnd = p;
            state = Walk::BetweenNames;
          } else if (state == Walk::InValue && stored) {
            spans[count].valueChanges = kValueTextChanges;
          }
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

  // "&#" digits ";" or "&#x" hex ";" -> code point, or -1 when not a Char.
  static int charRefValue(const Encoding* /*enc*/, const char* refStart) {
    const char* p = refStart + 2 * unit;
    int value = 0;
    if (Family::isAscii(p, 'x')) {
      for (p += unit; !Family::isAscii(p, ';'); p += unit) {
        const int c = Family::asciiAt(p);
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else return -1;
        value = (value << 4) | digit;
        if (value > 0x10FFFF) return -1;
      }
    } else {
      for (; !Family::isAscii(p, ';'); p += unit) {
        const int c = Family::asciiAt(p);
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
        if (value > 0x10FFFF) return -1;
      }
    }
    return checkedCodePoint(value);
  }

  static int predefinedEntityChar(const Encoding* /*enc*/, const char* nameStart, const char* nameEnd) {
    switch ((nameEnd - nameStart) / unit) {
      case 2:
        if (Family::isAscii(nameStart + unit, 't')) {
          if (Family::isAscii(nameStart, 'l')) return '<';
          if (Family::isAscii(nameStart, 'g')) return '>';
        }
        return 0;
      case 3:
        return matches(nameStart, "amp") ? '&' : 0;
      case 4:
        if (matches(nameStart, "apos")) return '\'';
        if (matches(nameStart, "quot")) return '"';
        return 0;
      default:
        return 0;
    }
  }

  // Columns count characters; CR, LF and CR LF are one line break each.
  // Runs of one-column ASCII are counted without a class look-up, and in the
  // single-byte family whole blocks of such text with line feeds in it too.
  // This is the walk that defines positions; the built-in objects count
  // with PositionCounter (position_counting.h), which must agree with it.
  static void advancePosition(const Encoding* enc, const char* start, const char* end, TextPosition* pos) {
    const char* p = start;
    while (end - p >= unit) {
      p = skipOneColumnRun(enc, p, end, pos);
      if (end - p < unit) break;
      // Text with multi-byte characters goes by blocks where it can.
      if constexpr (!Family::isUtf16) {
        if (isLeadClass(Family::classOf(enc, p))) {
          const char* after = Family::skipOneColumnTextBlocks(enc, p, end, &pos->columnNumber);
          if (after != p) {
            p = after;
            continue;
          }
        }
      }
      p = walkCharacter(enc, p, end, pos);
    }
  }

  // One step of the walk: the character at p (at least one unit before end),
  // with the line feed of a CR LF. A character cut off by end ends there.
  static const char* walkCharacter(const Encoding* enc, const char* p, const char* end, TextPosition* pos) {
    const ByteClass cls = Family::classOf(enc, p);
    if (cls == ByteClass::CarriageReturn) {
      ++pos->lineNumber;
      pos->columnNumber = 0;
      p += unit;
      if (end - p >= unit && Family::classOf(enc, p) == ByteClass::LineFeed) p += unit;
      return p;
    }
    if (cls == ByteClass::LineFeed) {
      ++pos->lineNumber;
      pos->columnNumber = 0;
      return p + unit;
    }
    ++pos->columnNumber;
    const int length = charLength(cls);
    return p + (end - p < length ? end - p : length);
  }

  // PubidChar ([13]) for every character between the quotes of the literal.
  static int checkPublicId(const Encoding* enc, const char* start, const char* end, const char** badPos) {
    for (const char* p = start + unit, *last = end - unit; p < last; p += unit) {
      if (!isPublicIdChar(enc, p)) {
        *badPos = p;
        return 0;
      }
    }
    return 1;
  }

 private:
  static const char* skipInert(const char* p, AsciiFlag inert) {
    for (int c; (c = Family::asciiAt(p)) >= 0 && hasAsciiFlag(static_cast<unsigned>(c), inert);) p += unit;
    return p;
  }

  // Inside a value a single space between two inert characters is inert too:
  // normalisation keeps it. The value's closing quote is still ahead of p.
  static const char* skipInertInValue(const char* p, const char* valueStart) {
    for (;;) {
      p = skipInert(p, AsciiFlag::InertInValue);
      if (p == valueStart || !Family::isAscii(p, ' ')) return p;
      const int next = Family::asciiAt(p + unit);
      if (next < 0 || !hasAsciiFlag(static_cast<unsigned>(next), AsciiFlag::InertInValue)) return p;
      p += 2 * unit;
    }
  }

  static const char* skipOneColumnRun(const Encoding* enc, const char* p, const char* end, TextPosition* pos) {
    if constexpr (Family::isUtf16) {
      const char* runEnd = skipAsciiUnitRun<AsciiFlag::OneColumn, IsBigEndianUtf16<Family>::value>(p, end);
      std::uint64_t columns = static_cast<std::uint64_t>(runEnd - p) / unit;
      for (p = runEnd; end - p >= unit; p += unit) {
        const int c = Family::asciiAt(p);
        if (c < 0 || !hasAsciiFlag(static_cast<unsigned>(c), AsciiFlag::OneColumn)) break;
        ++columns;
      }
      pos->columnNumber += columns;
      return p;
    } else {
      p = enc->nativeUtf8 ? skipOneColumnLineBlocks<true>(p, end, &pos->lineNumber, &pos->columnNumber)
                          : skipOneColumnLineBlocks<false>(p, end, &pos->lineNumber, &pos->columnNumber);
      const char* runEnd = skipAsciiRun<AsciiFlag::OneColumn>(p, end);
      pos->columnNumber += static_cast<std::uint64_t>(runEnd - p);
      return runEnd;
    }
  }

  static bool matches(const char* p, const char* keyword) {
    for (; *keyword; ++keyword, p += unit) {
      if (!Family::isAscii(p, *keyword)) return false;
    }
    return true;
  }

  // A space inside a value that normalisation keeps: a single 0x20 between
  // two other characters of the value.
  static bool isLoneInnerSpace(const char* p, const char* valueStart, char openQuote) {
    if (!Family::isAscii(p, ' ') || p == valueStart) return false;
    const char* next = p + unit;
    return !Family::isAscii(next, ' ') && !Family::isAscii(next, openQuote);
  }

  static bool isPublicIdChar(const Encoding* enc, const char* p) {
    switch (Family::classOf(enc, p)) {
      case ByteClass::CarriageReturn:
      case ByteClass::LineFeed:
      case ByteClass::SingleQuote:
      case ByteClass::Equals:
      case ByteClass::Question:
      case ByteClass::Exclamation:
      case ByteClass::Slash:
      case ByteClass::Semicolon:
      case ByteClass::Hash:
      case ByteClass::Colon:
      case ByteClass::HexLetter:
      case ByteClass::Digit:
      case ByteClass::Minus:
      case ByteClass::Percent:
      case ByteClass::OpenParen:
      case ByteClass::CloseParen:
      case ByteClass::Asterisk:
      case ByteClass::Plus:
      case ByteClass::Comma:
        return true;
      case ByteClass::NameStart:
      case ByteClass::NameOther: {
        // ASCII letters, "_" and "."; not "@" that a caller's encoding made a letter.
        const int c = Family::asciiAt(p);
        return c > 0 && c < 0x80 && standsForItself(enc, p);
      }
      case ByteClass::Space:
        // The internal objects class CR as white space; it is still a PubidChar.
        return Family::isAscii(p, ' ') || Family::isAscii(p, '\r');
      case ByteClass::Other:
        return (Family::isAscii(p, '$') || Family::isAscii(p, '@')) && standsForItself(enc, p);
      default:
        return false;
    }
  }

  // A caller-described encoding may map an ASCII byte to another character;
  // its converter knows.
  static bool standsForItself(const Encoding* enc, const char* p) {
    if constexpr (Family::isUtf16) {
      return true;
    } else {
      char converted = 0;
      char* to = &converted;
      const char* from = p;
      enc->toUtf8(enc, &from, p + 1, &to, &converted + 1);
      return to == &converted + 1 && converted == *p;
    }
  }
};

}  // namespace morvu::detail
