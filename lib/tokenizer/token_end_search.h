// The search for the end of a token that the end of the input cut off.
//
// A token that arrives in many pieces would cost a rescan from its start on
// every piece. Instead the parser asks this search, over the new bytes only,
// whether the token can have ended; it runs the processor (the full scan of
// the token) once the answer is yes. The search is conservative: wherever
// the token's scanner would return the token complete, the answer is yes.
// It may say yes where the scanner still needs more (a "--" inside a comment,
// which the scanner refuses) and it defers the judgement of the characters
// in between to that full scan, so an error inside a cut-off token is reported
// once the token's end, or the final input, has arrived.
//
// Shapes, by the characters that introduce them, and what can end them:
//   content  "<" name   start tag       ">" outside quotes; "<" anywhere
//            "</"       end tag         ">" or "<"
//            "<!--"     comment         "--" and one more character
//            "<?"       PI              "?>"
//            "&"        reference       any character that cannot continue a name
//   prolog   "<!--" "<?"                as in content
//            "<!" name  declaration     as a reference
//            '"' "'"    literal         the same quote and one more character
//            "%" "#" name characters    as a reference
//   ignored section                     "]]>" closing the section itself ("<![" nests)
// Everything else is a few characters long at most ("<![CDATA[", a CR, "]]",
// a cut multi-byte character): the scanner is asked at once.
#pragma once

#include <cstdint>

#include "tokenizer/ascii_runs.h"
#include "tokenizer/encoding.h"
#include "tokenizer/families.h"

namespace morvu::detail {

// First byte in [p, end) equal to one of Bytes, or end.
template <char... Bytes>
inline const char* findFirstOf(const char* p, const char* end) {
#if defined(__SSE2__)
  while (end - p >= kVectorBytes) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (const unsigned mask = equalsAnyByteMask<Bytes...>(v); mask != 0) return p + __builtin_ctz(mask);
    p += kVectorBytes;
  }
#endif
  while (p != end && ((*p != Bytes) && ...)) ++p;
  return p;
}

// The same for the 16-bit units of [p, end) (a whole number of them), each
// compared as the ASCII character Bytes. Packed to bytes (unitsAsBytes), a
// unit above 0xFF becomes 0x00 or 0xFF, neither of which is searched for.
template <bool BigEndian, char... Bytes>
inline const char* findFirstUnitOf(const char* p, const char* end) {
  static_assert(((Bytes > 0 && Bytes < 0x7F) && ...));
#if defined(__SSE2__)
  while (end - p >= 2 * kVectorBytes) {  // two vectors of units packed into one
    if (const unsigned mask = equalsAnyByteMask<Bytes...>(unitsAsBytes<BigEndian>(p)); mask != 0)
      return p + 2 * __builtin_ctz(mask);  // two bytes a unit
    p += 2 * kVectorBytes;
  }
#endif
  for (; p != end; p += 2) {
    const unsigned char high = static_cast<unsigned char>(p[BigEndian ? 0 : 1]);
    const char low = p[BigEndian ? 1 : 0];
    if (high == 0 && ((low == Bytes) || ...)) return p;
  }
  return p;
}

template <class F>
struct TokenEndSearcher {
  using C = ByteClass;
  using Shape = TokenEndShape;
  static constexpr int unit = F::minBytes;

  static constexpr std::uint64_t bit(C c) { return std::uint64_t{1} << static_cast<unsigned>(c); }
  static constexpr bool inSet(std::uint64_t set, C c) { return (set >> static_cast<unsigned>(c)) & 1; }
  // Classes that may continue a name, or a character reference's digits.
  static constexpr std::uint64_t nameClasses = bit(C::NameStart) | bit(C::HexLetter) | bit(C::Digit) |
                                               bit(C::NameOther) | bit(C::Minus) | bit(C::Colon) |
                                               bit(C::NonAscii) | bit(C::Lead2) | bit(C::Lead3) | bit(C::Lead4);
  static constexpr std::uint64_t tagNameStartClasses =
      bit(C::NameStart) | bit(C::HexLetter) | bit(C::NonAscii) | bit(C::Lead2) | bit(C::Lead3) | bit(C::Lead4);

  // Whether the token at tokenStart may have ended in [tokenStart, end).
  static bool mayEnd(const Encoding* enc, ScanState context, TokenEndSearch* search, const char* tokenStart,
                     const char* end) {
    if constexpr (F::isUtf16) end = F::wholeUnitsEnd(tokenStart, end);
    if (search->shape == Shape::Unclassified && !classify(enc, context, search, tokenStart, end)) return true;
    if (search->shape == Shape::Short) return true;
    const char* p = tokenStart + search->searched;
    const bool ended =
        delimitersStandAlone(enc) ? searchByDelimiters(enc, search, p, end) : searchByClass(enc, search, p, end);
    search->searched = static_cast<std::int32_t>(p - tokenStart);
    return ended;
  }

  // Sets the shape and where its search begins. False: too few characters
  // to tell yet (the scanner is asked).
  static bool classify(const Encoding* enc, ScanState context, TokenEndSearch* search, const char* tokenStart,
                       const char* end) {
    const auto at = [&](int i) { return tokenStart + i * unit < end ? F::classOf(enc, tokenStart + i * unit) : C::Illegal; };
    const auto available = [&](int count) { return end - tokenStart >= count * unit; };
    const auto begin = [&](Shape shape, int skipped) {
      search->shape = shape;
      search->searched = skipped * unit;
      return true;
    };
    if (context == ScanState::IgnoreSection) return begin(Shape::IgnoreSection, 0);
    if (context != ScanState::Content && context != ScanState::Prolog) return begin(Shape::Short, 0);
    if (!available(1)) return false;
    const C first = at(0);
    if (first == C::LessThan) {
      if (!available(2)) return false;
      const C second = at(1);
      if (second == C::Question) return begin(Shape::ProcessingInstruction, 2);
      if (context == ScanState::Content) {
        if (inSet(tagNameStartClasses, second)) return begin(Shape::StartTag, 1);
        if (second == C::Slash) return begin(Shape::EndTag, 2);
      }
      if (second != C::Exclamation) return begin(Shape::Short, 0);
      if (!available(3)) return false;
      const C third = at(2);
      if (context == ScanState::Prolog && (third == C::NameStart || third == C::HexLetter))
        return begin(Shape::NameLike, 2);
      if (third != C::Minus) return begin(Shape::Short, 0);
      if (!available(4)) return false;
      return begin(at(3) == C::Minus ? Shape::Comment : Shape::Short, 4);
    }
    if (context == ScanState::Content) {
      if (first != C::Ampersand) return begin(Shape::Short, 0);
      if (!available(2)) return false;
      return begin(Shape::NameLike, at(1) == C::Hash ? 2 : 1);  // "&#" then digits, or "&" then a name
    }
    switch (first) {
      case C::DoubleQuote: case C::SingleQuote:
        search->quote = first;
        return begin(Shape::Literal, 1);
      case C::Percent: case C::Hash: return begin(Shape::NameLike, 1);
      default: return begin(inSet(nameClasses, first) ? Shape::NameLike : Shape::Short, 0);
    }
  }

  // One character of class c that the search of search->shape looks at. True:
  // the token may end with it (or with the character the shape needs after it).
  static bool step(TokenEndSearch* search, C c) {
    switch (search->shape) {
      case Shape::StartTag:
        if (c == C::LessThan) return true;  // never inside a tag: the scanner refuses it at once
        if (search->quote != C::Illegal) {
          if (c == search->quote) search->quote = C::Illegal;
          return false;
        }
        if (c == C::DoubleQuote || c == C::SingleQuote) search->quote = c;
        return c == C::GreaterThan;
      case Shape::EndTag: return c == C::GreaterThan || c == C::LessThan;
      case Shape::Comment:
        if (search->run >= 2) return true;  // "--" and the character that says what it is
        search->run = c == C::Minus ? search->run + 1 : 0;
        return false;
      case Shape::ProcessingInstruction:
        if (search->run && c == C::GreaterThan) return true;
        search->run = c == C::Question;
        return false;
      case Shape::NameLike: return !inSet(nameClasses, c);
      case Shape::Literal:
        if (search->run) return true;  // the character after the closing quote
        search->run = c == search->quote;
        return false;
      case Shape::IgnoreSection: return stepIgnoreSection(search, c);
      default: return true;
    }
  }

  // run: 1 after "<", 2 after "<!" (the next "[" nests a section); 3 and up
  // count the "]" just seen, less two.
  static bool stepIgnoreSection(TokenEndSearch* search, C c) {
    const std::uint8_t run = search->run;
    search->run = 0;
    switch (c) {
      case C::LessThan: search->run = 1; return false;
      case C::Exclamation: if (run == 1) search->run = 2; return false;
      case C::OpenBracket:
        if (run == 2) ++search->depth;
        return false;
      case C::CloseBracket: search->run = run >= 3 ? 4 : 3; return false;
      case C::GreaterThan:
        if (run != 4) return false;
        if (search->depth == 0) return true;
        --search->depth;
        return false;
      default: return false;
    }
  }

  // A character the delimiter search skips: one the shape does not look at.
  // It ends the runs of delimiters the shapes count.
  static bool stepOther(TokenEndSearch* search) { return step(search, C::Other); }

  // Whether a byte or unit equal to an ASCII delimiter is always that
  // delimiter: in UTF-16, and in the single-byte objects but those of a
  // caller with multi-byte characters, whose later bytes may be any value.
  static bool delimitersStandAlone(const Encoding* enc) {
    if constexpr (F::isUtf16) {
      return true;
    } else {
      const MultiByteTestFn test = asSingleByte(enc)->invalidTest2;
      return test == nullptr || test == &utf8InvalidTest2;
    }
  }

  template <char... Bytes>
  static const char* findDelimiter(const char* p, const char* end) {
    if constexpr (F::isUtf16) return findFirstUnitOf<F::bigEndian, Bytes...>(p, end);
    else return findFirstOf<Bytes...>(p, end);
  }

  // The delimiters a shape looks at are found 16 bytes at a time, and step()
  // sees only those; every character skipped is an Other to it.
  static bool searchByDelimiters(const Encoding* enc, TokenEndSearch* search, const char*& p, const char* end) {
    for (;;) {
      const char* q;
      switch (search->shape) {
        case Shape::StartTag:
          q = search->quote == C::DoubleQuote   ? findDelimiter<'"', '<'>(p, end)
              : search->quote == C::SingleQuote ? findDelimiter<'\'', '<'>(p, end)
                                                : findDelimiter<'>', '"', '\'', '<'>(p, end);
          break;
        case Shape::EndTag: q = findDelimiter<'>', '<'>(p, end); break;
        case Shape::Comment: q = search->run >= 2 ? p : findDelimiter<'-'>(p, end); break;
        case Shape::ProcessingInstruction: q = findDelimiter<'?', '>'>(p, end); break;
        case Shape::Literal:
          q = search->run                        ? p
              : search->quote == C::DoubleQuote ? findDelimiter<'"'>(p, end)
                                                : findDelimiter<'\''>(p, end);
          break;
        case Shape::IgnoreSection: q = findDelimiter<'<', '!', '[', ']', '>'>(p, end); break;
        default: return searchByClass(enc, search, p, end);  // names: nearly every character matters
      }
      if (q != p) {
        const bool ended = stepOther(search);
        p = q;
        if (ended) return true;
      }
      if (p == end) return false;
      const bool ended = step(search, F::classOf(enc, p));
      p += unit;
      if (ended) return true;
    }
  }

  // Every other object: character by character, multi-byte characters
  // stepped over whole (their later bytes may look like ASCII in a
  // caller-described encoding). A character cut off by end waits.
  static bool searchByClass(const Encoding* enc, TokenEndSearch* search, const char*& p, const char* end) {
    while (p != end) {
      const C c = F::classOf(enc, p);
      int length = unit;
      if (c == C::Lead2 || c == C::Lead3 || c == C::Lead4) {
        length = leadLength(c);
        if (end - p < length) return false;
      }
      const bool ended = step(search, c);
      p += length;
      if (ended) return true;
    }
    return false;
  }
};

}  // namespace morvu::detail
