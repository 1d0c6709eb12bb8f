// The scanners: one description of the XML 1.0 lexical grammar, instantiated
// per encoding family (scan_single_byte.cpp, scan_utf16.cpp).
//
// Contract of every public scanner (enc, ptr, end, next):
//   > 0        a complete token [ptr, *next)
//   Invalid    *next names the first character that is not well-formed
//   < 0        more input is needed; *next untouched (except -PrologSpace,
//              a CR at the very end of prolog input, which sets *next = end)
// No byte at or beyond end is read. UTF-16 ranges are cut to whole units.
//
// Internal steps take ptr just after the characters that introduced them and
// return the token; a few return `proceed` to let their caller go on.
#pragma once

#include <cstdint>
#include <cstring>

#include "tokenizer/ascii_runs.h"
#include "tokenizer/encoding.h"
#include "tokenizer/families.h"

namespace morvu::detail {

template <class F>
struct Scanner {
  using C = ByteClass;
  using T = TokenKind;
  static constexpr int unit = F::minBytes;

  // Internal only: the step succeeded and the caller continues scanning.
  static constexpr T proceed = T::NoInput;
  // Character measures answer a length > 0, 0 for "not such a character"
  // (or an invalid one), or cutShort when the input ends inside it.
  static constexpr int cutShort = -1;

  // --- Characters ----------------------------------------------------------

  static ByteClass classAt(const Encoding* enc, const char* p) { return F::classOf(enc, p); }

  // Sets of classes as bit masks, so that a test costs one branch.
  static constexpr std::uint64_t bit(ByteClass c) { return std::uint64_t{1} << static_cast<unsigned>(c); }
  static constexpr bool inSet(std::uint64_t set, ByteClass c) { return (set >> static_cast<unsigned>(c)) & 1; }
  static constexpr std::uint64_t spaceClasses = bit(C::Space) | bit(C::CarriageReturn) | bit(C::LineFeed);
  static constexpr std::uint64_t asciiNameClasses =
      bit(C::NameStart) | bit(C::HexLetter) | bit(C::Digit) | bit(C::NameOther) | bit(C::Minus);

  static bool isSpace(ByteClass c) { return inSet(spaceClasses, c); }
  static bool isHexDigit(ByteClass c) { return c == C::Digit || c == C::HexLetter; }

  static T token(T kind, const char* tokenEnd, const char** next) {
    *next = tokenEnd;
    return kind;
  }
  static T invalidAt(const char* at, const char** next) {
    *next = at;
    return T::Invalid;
  }
  // The answer for a character measure of 0 or cutShort.
  static T notACharacter(int measure, const char* at, const char** next) {
    return measure < 0 ? T::PartialChar : invalidAt(at, next);
  }

  // A valid multi-byte character of class c (Lead2..Lead4).
  static int leadSequenceLength(const Encoding* enc, ByteClass c, const char* p, const char* end) {
    const int n = leadLength(c);
    if (end - p < n) return cutShort;
    return F::isInvalid(enc, p, n) ? 0 : n;
  }

  // [2] Char, as far as this position can tell.
  static int textCharLength(const Encoding* enc, ByteClass c, const char* p, const char* end) {
    switch (c) {
      case C::Illegal: case C::Malformed: case C::Trail: return 0;
      case C::Lead2: case C::Lead3: case C::Lead4: return leadSequenceLength(enc, c, p, end);
      default: return unit;
    }
  }

  // Letter | '_' (':' too in plain objects, where it is NameStart).
  static int nameStartLength(const Encoding* enc, ByteClass c, const char* p, const char* end) {
    switch (c) {
      case C::NameStart: case C::HexLetter: return unit;
      case C::NonAscii: return F::isNameStartUnit(p) ? unit : 0;
      case C::Lead2: case C::Lead3: case C::Lead4: {
        const int n = leadLength(c);
        if (end - p < n) return cutShort;
        return !F::isInvalid(enc, p, n) && F::isNameStart(enc, p, n) ? n : 0;
      }
      default: return 0;
    }
  }

  // [4] NameChar, without the colon of namespace-aware objects.
  static int nameCharLength(const Encoding* enc, ByteClass c, const char* p, const char* end) {
    if (inSet(asciiNameClasses, c)) return unit;
    switch (c) {
      case C::NonAscii: return F::isNameCharUnit(p) ? unit : 0;
      case C::Lead2: case C::Lead3: case C::Lead4: {
        const int n = leadLength(c);
        if (end - p < n) return cutShort;
        return !F::isInvalid(enc, p, n) && F::isNameChar(enc, p, n) ? n : 0;
      }
      default: return 0;
    }
  }

  // Common entry: NoInput for an empty range; UTF-16 cut to whole units.
  static bool startRange(const char* ptr, const char*& end, T& early) {
    if (ptr == end) {
      early = T::NoInput;
      return false;
    }
    if constexpr (F::isUtf16) {
      end = F::wholeUnitsEnd(ptr, end);
      if (ptr == end) {
        early = T::Partial;
        return false;
      }
    }
    return true;
  }

  // --- Shared sub-scanners -------------------------------------------------

  // After "&".
  // [67] Reference ::= EntityRef | CharRef    [68] EntityRef ::= '&' Name ';'
  static T scanReference(const Encoding* enc, const char* ptr, const char* end, const char** next) {
    if constexpr (!F::isUtf16) {
      if (enc->nativeUtf8)
        if (const int length = predefinedReferenceLength(ptr, end)) return token(T::EntityRef, ptr + length, next);
    }
    if (ptr == end) return T::Partial;
    ByteClass c = classAt(enc, ptr);
    if (c == C::Hash) return scanCharReference(enc, ptr + unit, end, next);
    int n = nameStartLength(enc, c, ptr, end);
    if (n <= 0) return notACharacter(n, ptr, next);
    return scanRestOfReferenceName(enc, ptr + n, end, next, T::EntityRef);
  }

  // The bytes of "amp;", "lt;", "gt;", "quot;" or "apos;" at ptr (after "&")
  // in input whose ASCII bytes stand for themselves, else 0: the names the
  // class walk would accept as they stand, compared as one word.
  static int predefinedReferenceLength(const char* ptr, const char* end) {
    if (end - ptr < 4) return 0;
    if (ptr[2] == ';') return ptr[1] == 't' && (ptr[0] == 'l' || ptr[0] == 'g') ? 3 : 0;
    std::uint32_t word, amp, quot, apos;
    std::memcpy(&word, ptr, 4);
    std::memcpy(&amp, "amp;", 4);
    std::memcpy(&quot, "quot", 4);
    std::memcpy(&apos, "apos", 4);
    if (word == amp) return 4;
    return (word == quot || word == apos) && end - ptr > 4 && ptr[4] == ';' ? 5 : 0;
  }

  // The rest of the name of an entity or parameter-entity reference, then ";".
  // A Colon ends the name too: entity names have none.
  static T scanRestOfReferenceName(const Encoding* enc, const char* ptr, const char* end, const char** next,
                                   T kind) {
    for (;;) {
      if (ptr == end) return T::Partial;
      const ByteClass c = classAt(enc, ptr);
      if (const int n = nameCharLength(enc, c, ptr, end); n != 0) {
        if (n < 0) return T::PartialChar;
        ptr += n;
        continue;
      }
      if (c == C::Semicolon) return token(kind, ptr + unit, next);
      return invalidAt(ptr, next);
    }
  }

  // After "&#".
  // [66] CharRef ::= '&#' [0-9]+ ';' | '&#x' [0-9a-fA-F]+ ';'
  static T scanCharReference(const Encoding* enc, const char* ptr, const char* end, const char** next) {
    if (ptr == end) return T::Partial;
    const bool hex = F::isAscii(ptr, 'x');
    if (hex) {
      ptr += unit;
      if (ptr == end) return T::Partial;
    }
    ByteClass c = classAt(enc, ptr);
    if (hex ? !isHexDigit(c) : c != C::Digit) return invalidAt(ptr, next);
    for (;;) {
      ptr += unit;
      if (ptr == end) return T::Partial;
      c = classAt(enc, ptr);
      if (hex ? isHexDigit(c) : c == C::Digit) continue;
      if (c == C::Semicolon) return token(T::CharRef, ptr + unit, next);
      return invalidAt(ptr, next);
    }
  }

  // After "<!-".
  // [15] Comment ::= '<!--' ((Char - '-') | ('-' (Char - '-')))* '-->'
  static T scanComment(const Encoding* enc, const char* ptr, const char* end, const char** next) {
    if (ptr == end) return T::Partial;
    if (!F::isAscii(ptr, '-')) return invalidAt(ptr, next);
    ptr += unit;
    for (;;) {
      if (ptr == end) return T::Partial;
      const ByteClass c = classAt(enc, ptr);
      if (c == C::Minus) {
        ptr += unit;
        if (ptr == end) return T::Partial;
        if (!F::isAscii(ptr, '-')) continue;  // a single "-": look at what follows it
        ptr += unit;
        if (ptr == end) return T::Partial;
        if (!F::isAscii(ptr, '>')) return invalidAt(ptr, next);  // "--" inside a comment
        return token(T::Comment, ptr + unit, next);
      }
      const int n = textCharLength(enc, c, ptr, end);
      if (n <= 0) return notACharacter(n, ptr, next);
      ptr += n;
    }
  }

  // [17] PITarget ::= Name - (('X' | 'x') ('M' | 'm') ('L' | 'l')); exactly
  // "xml" is the XML declaration, which the parser accepts only in its place.
  static T targetKind(const char* target, const char* targetEnd) {
    if (targetEnd - target != 3 * unit) return T::ProcessingInstruction;
    const int x = F::asciiAt(target), m = F::asciiAt(target + unit), l = F::asciiAt(target + 2 * unit);
    if (x < 0 || m < 0 || l < 0 || (x | 0x20) != 'x' || (m | 0x20) != 'm' || (l | 0x20) != 'l')
      return T::ProcessingInstruction;
    return x == 'x' && m == 'm' && l == 'l' ? T::XmlDeclaration : T::Invalid;
  }

  // Printable ASCII but "?" needs no look in a processing instruction (the
  // XML declaration of nearly every document is one).
  static const char* skipPiDataRun(const char* ptr, const char* end) {
    if constexpr (F::isUtf16) return F::template skipFlaggedAscii<AsciiFlag::PlainPiData>(ptr, end);
    return skipAsciiRun<AsciiFlag::PlainPiData>(ptr, end);
  }

  // After "<?".
  // [16] PI ::= '<?' PITarget (S (Char* - (Char* '?>' Char*)))? '?>'
  static T scanProcessingInstruction(const Encoding* enc, const char* ptr, const char* end, const char** next) {
    if (ptr == end) return T::Partial;
    ByteClass c = classAt(enc, ptr);
    int n = nameStartLength(enc, c, ptr, end);
    if (n <= 0) return notACharacter(n, ptr, next);
    const char* target = ptr;
    ptr += n;
    for (;;) {
      if (ptr == end) return T::Partial;
      c = classAt(enc, ptr);
      if ((n = nameCharLength(enc, c, ptr, end)) == 0) break;
      if (n < 0) return T::PartialChar;
      ptr += n;
    }
    if (!isSpace(c) && c != C::Question) return invalidAt(ptr, next);
    const T kind = targetKind(target, ptr);
    if (kind == T::Invalid) return invalidAt(ptr, next);
    if (c == C::Question) {  // "<?target?>"
      ptr += unit;
      if (ptr == end) return T::Partial;
      if (!F::isAscii(ptr, '>')) return invalidAt(ptr, next);
      return token(kind, ptr + unit, next);
    }
    ptr += unit;
    for (;;) {
      ptr = skipPiDataRun(ptr, end);
      if (ptr == end) return T::Partial;
      c = classAt(enc, ptr);
      if (c == C::Question) {
        ptr += unit;
        if (ptr == end) return T::Partial;
        if (F::isAscii(ptr, '>')) return token(kind, ptr + unit, next);
        continue;  // "??>" still ends it
      }
      n = textCharLength(enc, c, ptr, end);
      if (n <= 0) return notACharacter(n, ptr, next);
      ptr += n;
    }
  }

  // --- Content -------------------------------------------------------------

  static T scanContent(const Encoding* enc, const char* ptr, const char* end, const char** next) {
    return scanContentWith<true>(enc, ptr, end, next);
  }

  static T scanContentRecording(const Encoding* enc, const char* ptr, const char* end, const char** next,
                                StartTagRecord* record) {
    record->tagStart = nullptr;
    return scanContentWith<true>(enc, ptr, end, next, record);
  }

  // FastAscii = false keeps to the byte-class loop; tests compare the two.
  // A record, when given, describes the tag accepted (see StartTagRecord).
  template <bool FastAscii>
  static T scanContentWith(const Encoding* enc, const char* ptr, const char* end, const char** next,
                           StartTagRecord* record = nullptr) {
    T early;
    if (!startRange(ptr, end, early)) return early;
    const ByteClass c = classAt(enc, ptr);
    if (c == C::LessThan) [[likely]]
      return scanAfterLessThan(enc, ptr + unit, end, next, record);
    switch (c) {
      case C::Ampersand: return scanReference(enc, ptr + unit, end, next);
      case C::CarriageReturn:
        ptr += unit;
        if (ptr == end) return T::TrailingCarriageReturn;
        if (F::isAscii(ptr, '\n')) ptr += unit;
        return token(T::DataNewline, ptr, next);
      case C::LineFeed:  // data like any other; most often the break before the next tag
        ptr += unit;
        if (ptr != end && F::isAscii(ptr, '<')) return token(T::DataChars, ptr, next);
        break;
      case C::CloseBracket: {
        const char* after = ptr + unit;
        if (after == end) return T::TrailingCloseBracket;
        if (F::isAscii(after, ']')) {
          if (after + unit == end) return T::TrailingCloseBracket;
          if (F::isAscii(after + unit, '>')) return invalidAt(after + unit, next);  // "]]>" in content
        }
        ptr = after;
        break;
      }
      case C::Lead2: case C::Lead3: case C::Lead4: {
        const int n = leadSequenceLength(enc, c, ptr, end);
        if (n <= 0) return notACharacter(n, ptr, next);
        ptr += n;
        break;
      }
      case C::Illegal: case C::Malformed: case C::Trail: return invalidAt(ptr, next);
      default: ptr += unit; break;
    }
    return scanContentData<FastAscii>(enc, ptr, end, next);
  }

  // Steps over the multi-byte character at ptr (class c), or over a whole run
  // of them on the fast path, inside a data run. Answers ptr itself when the
  // character is cut short or invalid: that ends the run, and the next call
  // reports it.
  template <bool FastAscii>
  static const char* stepOverLeadInData(const Encoding* enc, ByteClass c, const char* ptr, const char* end) {
    if constexpr (FastAscii) {
      const char* after = F::skipMultiByteRun(enc, ptr, end);
      if (after != ptr) return after;
    }
    const int n = leadLength(c);
    if (end - ptr < n || F::isInvalid(enc, ptr, n)) return ptr;
    return ptr + n;
  }

  // Plain ASCII character data; objects whose ASCII bytes all stand for
  // themselves let more of them pass, the line feeds of indentation too.
  // UTF-16 skips its units in the family's groups.
  [[gnu::always_inline]] static const char* skipContentDataRun(const Encoding* enc, const char* ptr,
                                                               const char* end) {
    if constexpr (F::isUtf16) return F::template skipFlaggedAscii<AsciiFlag::PlainData>(ptr, end);
    if (enc->nativeUtf8) return skipAsciiRun<AsciiFlag::NativeContentData>(ptr, end);
    return skipAsciiRun<AsciiFlag::PlainData>(ptr, end);
  }

  // The rest of a data run.
  // [14] CharData ::= [^<&]* - ([^<&]* ']]>' [^<&]*)
  template <bool FastAscii>
  static T scanContentData(const Encoding* enc, const char* ptr, const char* end, const char** next) {
    for (;;) {
      if (ptr == end) return token(T::DataChars, ptr, next);
      const ByteClass c = classAt(enc, ptr);
      // LineFeed and every class above it are ordinary characters here (a
      // line feed needs no normalising, so it stays in the run); after one,
      // a run of plain ASCII text is likely.
      static_assert(
          [] {
            for (C ends : {C::Illegal, C::Malformed, C::LessThan, C::Ampersand, C::CloseBracket, C::Lead2, C::Lead3,
                           C::Lead4, C::Trail, C::CarriageReturn})
              if (ends >= C::LineFeed) return false;
            return true;
          }(),
          "every class that ends a data run lies below LineFeed");
      if (c >= C::LineFeed) {
        ptr += unit;
        if constexpr (FastAscii) ptr = skipContentDataRun(enc, ptr, end);
        continue;
      }
      if (isLeadClass(c)) {
        const char* after = stepOverLeadInData<FastAscii>(enc, c, ptr, end);
        if (after == ptr) return token(T::DataChars, ptr, next);
        ptr = after;
        continue;
      }
      if (c != C::CloseBracket) return token(T::DataChars, ptr, next);  // < & CR Illegal Malformed Trail
      const char* after = ptr + unit;
      if (after == end) return token(T::DataChars, ptr, next);  // might begin "]]>"
      if (F::isAscii(after, ']')) {
        if (after + unit == end) return token(T::DataChars, ptr, next);
        if (F::isAscii(after + unit, '>')) return invalidAt(after + unit, next);
      }
      ptr = after;
    }
  }

  // After "<" in content.
  static T scanAfterLessThan(const Encoding* enc, const char* ptr, const char* end, const char** next,
                             StartTagRecord* record) {
    if (ptr == end) return T::Partial;
    const ByteClass c = classAt(enc, ptr);
    // Start tags with an ASCII name first, then end tags: most of the markup.
    if (inSet(bit(C::NameStart) | bit(C::HexLetter), c)) [[likely]]
      return scanStartTagAt(enc, ptr, unit, end, next, record);
    switch (c) {
      case C::Slash: return scanEndTag(enc, ptr + unit, end, next);
      case C::Exclamation:
        ptr += unit;
        if (ptr == end) return T::Partial;
        if (F::isAscii(ptr, '-')) return scanComment(enc, ptr + unit, end, next);
        if (F::isAscii(ptr, '[')) return scanCdataSectionOpen(ptr + unit, end, next);
        return invalidAt(ptr, next);
      case C::Question: return scanProcessingInstruction(enc, ptr + unit, end, next);
      default: break;
    }
    const int n = nameStartLength(enc, c, ptr, end);
    if (n <= 0) return notACharacter(n, ptr, next);
    return scanStartTagAt(enc, ptr, n, end, next, record);
  }

  // The start tag whose name begins at name with a character of n bytes.
  static T scanStartTagAt(const Encoding* enc, const char* name, int n, const char* end, const char** next,
                          StartTagRecord* record) {
    const T kind = scanStartTag(enc, name + n, end, next, record);
    if (record && kind > T::Invalid) record->tagStart = name - unit;
    return kind;
  }

  // After "<![" in content.
  // [19] CDStart ::= '<![CDATA['
  static T scanCdataSectionOpen(const char* ptr, const char* end, const char** next) {
    static constexpr char rest[] = "CDATA[";
    if (end - ptr < 6 * unit) return T::Partial;
    for (int i = 0; i < 6; ++i, ptr += unit)
      if (!F::isAscii(ptr, rest[i])) return invalidAt(ptr, next);
    return token(T::CdataSectionOpen, ptr, next);
  }

  // ASCII letters, digits, "-", "." and "_" continue a name in every object;
  // ":" is left to the class walk, which knows whether it is a Colon.
  static const char* skipAsciiNameChars(const char* ptr, const char* end) {
    if constexpr (!F::isUtf16) {
      return skipAsciiRun<AsciiFlag::PlainNameChar, false>(ptr, end);
    } else {
      // Groups of eight units first, then the units short of a group.
      ptr = F::skipAsciiNameChars(ptr, end);
      for (int c; ptr != end && (c = F::asciiAt(ptr)) >= 0 &&
                  hasAsciiFlag(static_cast<unsigned>(c), AsciiFlag::PlainNameChar);)
        ptr += unit;
      return ptr;
    }
  }

  // Continues a name inside a tag (element type or attribute) and stops at
  // the first character that cannot continue it, without judging that one.
  // Most names are plain ASCII and end at the first character that is not:
  // that is answered here, inline in the tag scan; the rest goes out of line.
  // In the single-byte family a prefixed name whose two parts are plain
  // ASCII stays inline too (in UTF-16 the longer inline scan cost more than
  // it saved).
  [[gnu::always_inline]] static T scanTagName(const Encoding* enc, const char*& ptr, const char* end,
                                              const char** next) {
    ptr = skipAsciiNameChars(ptr, end);
    if constexpr (F::isUtf16) {
      if (ptr != end && !inSet(nameContinuingClasses, classAt(enc, ptr))) [[likely]]
        return proceed;
      return scanRestOfTagName(enc, ptr, end, next, false);
    }
    if (ptr == end) return T::Partial;
    const ByteClass c = classAt(enc, ptr);
    if (!inSet(nameContinuingClasses, c)) [[likely]]
      return proceed;
    // A Colon, or any one-unit name character in objects without Colon,
    // followed by a name start of one unit: skipped, and the run goes on.
    if ((c == C::Colon || inSet(asciiNameClasses, c)) && end - ptr >= 2 * unit &&
        inSet(bit(C::NameStart) | bit(C::HexLetter), classAt(enc, ptr + unit))) {
      ptr = skipAsciiNameChars(ptr + 2 * unit, end);
      if (ptr != end && !inSet(nameContinuingClasses, classAt(enc, ptr))) return proceed;
      return scanRestOfTagName(enc, ptr, end, next, c == C::Colon);
    }
    return scanRestOfTagName(enc, ptr, end, next, false);
  }

  // Classes of the characters that may continue a name after a run of plain
  // ASCII name characters: a colon, or anything else scanTagName must judge.
  static constexpr std::uint64_t nameContinuingClasses = asciiNameClasses | bit(C::Colon) | bit(C::NonAscii) |
                                                         bit(C::Lead2) | bit(C::Lead3) | bit(C::Lead4);

  // Namespace-aware objects accept one Colon, followed by a name start:
  // [7] QName ::= PrefixedName | UnprefixedName  (Namespaces in XML)
  // Entered where scanTagName's run of plain ASCII name characters stopped;
  // hadColon: the name has had its Colon.
  [[gnu::noinline]] static T scanRestOfTagName(const Encoding* enc, const char*& ptr, const char* end,
                                               const char** next, bool hadColon) {
    for (;;) {
      if (ptr == end) return T::Partial;
      const ByteClass c = classAt(enc, ptr);
      int n = nameCharLength(enc, c, ptr, end);
      if (n < 0) return T::PartialChar;
      if (n == 0) {
        if (c != C::Colon) return proceed;
        if (hadColon) return invalidAt(ptr, next);
        hadColon = true;
        ptr += unit;
        if (ptr == end) return T::Partial;
        n = nameStartLength(enc, classAt(enc, ptr), ptr, end);
        if (n <= 0) return notACharacter(n, ptr, next);
      }
      ptr = skipAsciiNameChars(ptr + n, end);
    }
  }

  // After the first character of the element type name.
  // [40] STag ::= '<' Name (S Attribute)* S? '>'
  // [44] EmptyElemTag ::= '<' Name (S Attribute)* S? '/>'
  static T scanStartTag(const Encoding* enc, const char* ptr, const char* end, const char** next,
                        StartTagRecord* record) {
    T step = scanTagName(enc, ptr, end, next);
    if (step != proceed) return step;
    // The record is filled in once the tag is accepted; until then it may
    // hold anything.
    const char* const nameEnd = ptr;
    int count = 0;
    const int capacity = record ? record->capacity : 0;  // no record: no room for spans
    AttributeSpan* const spans = record ? record->spans : nullptr;
    ByteClass c = classAt(enc, ptr);
    for (;;) {
      // ptr < end: the character after a name or an attribute value, class c.
      if (isSpace(c)) {
        do {
          ptr += unit;
          if (ptr == end) return T::Partial;
          c = classAt(enc, ptr);
        } while (isSpace(c));
        if (c != C::GreaterThan && c != C::Slash) {
          const int n = nameStartLength(enc, c, ptr, end);
          if (n <= 0) return notACharacter(n, ptr, next);
          AttributeSpan* span = count < capacity ? spans + count : nullptr;
          if (span) span->name = ptr;
          ptr += n;
          step = scanAttribute(enc, ptr, end, next, span);
          if (step != proceed) return step;
          ++count;
          if (ptr == end) return T::Partial;
          c = classAt(enc, ptr);
          continue;  // white space, ">" or "/" must follow the value
        }
      }
      if (c == C::GreaterThan) {
        recordTag(record, nameEnd, count);
        return token(count ? T::StartTagWithAttributes : T::StartTagNoAttributes, ptr + unit, next);
      }
      if (c == C::Slash) {
        ptr += unit;
        if (ptr == end) return T::Partial;
        if (!F::isAscii(ptr, '>')) return invalidAt(ptr, next);
        recordTag(record, nameEnd, count);
        return token(count ? T::EmptyElementWithAttributes : T::EmptyElementNoAttributes, ptr + unit, next);
      }
      return invalidAt(ptr, next);
    }
  }

  static void recordTag(StartTagRecord* record, const char* nameEnd, int count) {
    if (!record) return;
    record->nameEnd = nameEnd;
    record->count = count;
  }

  // After the first character of an attribute name; leaves ptr just after
  // the closing quote.
  // [41] Attribute ::= Name Eq AttValue    [25] Eq ::= S? '=' S?
  [[gnu::always_inline]] static T scanAttribute(const Encoding* enc, const char*& ptr, const char* end,
                                                const char** next, AttributeSpan* span) {
    T step = scanTagName(enc, ptr, end, next);
    if (step != proceed) return step;
    if (span) span->nameEnd = ptr;
    ByteClass c = classAt(enc, ptr);
    while (isSpace(c)) {
      ptr += unit;
      if (ptr == end) return T::Partial;
      c = classAt(enc, ptr);
    }
    if (c != C::Equals) return invalidAt(ptr, next);
    do {
      ptr += unit;
      if (ptr == end) return T::Partial;
      c = classAt(enc, ptr);
    } while (isSpace(c));
    if (c != C::DoubleQuote && c != C::SingleQuote) return invalidAt(ptr, next);
    const ByteClass quote = c;
    ptr += unit;
    const ValueScan value = scanValue<false>(enc, ptr, end, next, span, quote, ptr, nullptr, 0);
    ptr = value.end;
    return value.kind;
  }

  // How scanValue ended: its verdict (proceed once the value is accepted)
  // and, then, the byte after the closing quote.
  struct ValueScan {
    T kind;
    const char* end;
  };

  // The inside of an attribute value from ptr, up to and with its closing
  // quote; lastSpace and changes (encoding.h's kValue... bits) as found in
  // the value so far. LongList: the value has proven to be a long list of
  // words (path data, prose), and in objects whose ASCII bytes stand for
  // themselves its words and spaces go 16 bytes at a time.
  template <bool LongList>
  [[gnu::always_inline]] static ValueScan scanValue(const Encoding* enc, const char* ptr, const char* end,
                                                    const char** next, AttributeSpan* span, ByteClass quote,
                                                    const char* valueStart, const char* lastSpace, unsigned changes) {
    // [10] AttValue ::= '"' ([^<&"] | Reference)* '"' | "'" ([^<&'] | Reference)* "'"
    for (;;) {
      ptr = skipValueWord(enc, ptr, end);
      if (ptr == end) return {T::Partial, ptr};
      if (F::isAscii(ptr, ' ')) {
        if (ptr == valueStart || ptr - unit == lastSpace) changes |= kValueSpacesChange;
        lastSpace = ptr;
        ptr += unit;
        if constexpr (!F::isUtf16 && kSpacedValueBlocks) {
          if constexpr (LongList) {
            if (end - ptr >= kVectorBytes) {
              const SpacedValueWalk walk = skipSpacedValueBlocks(ptr, end);
              ptr = walk.stop;
              if (walk.spaceBeforeStop) lastSpace = ptr - unit;
              if (walk.doubledSpace) changes |= kValueSpacesChange;
            }
          } else if (ptr - valueStart > kVectorBytes && enc->nativeUtf8 && end - ptr >= kVectorBytes) {
            // A space past the first 16 bytes: the rest out of line, so
            // that the short values keep the registers of the tag scan.
            return scanLongListValue(enc, ptr, end, next, span, quote, valueStart, lastSpace, changes);
          }
        }
        continue;
      }
      ByteClass c = classAt(enc, ptr);
      if (c == quote) {
        if (span) {
          span->valueStart = valueStart;
          span->valueEnd = ptr;
          // A space just before the quote is last.
          span->valueChanges = static_cast<std::uint8_t>(changes | (lastSpace == ptr - unit ? kValueSpacesChange : 0));
        }
        return {proceed, ptr + unit};
      }
      if (c == C::CarriageReturn || c == C::LineFeed || (c == C::Space && !F::isAscii(ptr, ' ')))
        changes |= kValueTextChanges;
      if (c == C::Ampersand) {
        changes |= kValueTextChanges;
        const char* referenceEnd = nullptr;
        const T reference = scanReference(enc, ptr + unit, end, &referenceEnd);
        if (reference == T::Invalid) return {invalidAt(referenceEnd, next), ptr};
        if (reference < T::Invalid) return {reference, ptr};  // Partial, PartialChar
        ptr = referenceEnd;
        continue;
      }
      if (c == C::LessThan) return {invalidAt(ptr, next), ptr};
      changes |= kValueNotPlainAscii;
      const int n = textCharLength(enc, c, ptr, end);
      if (n <= 0) return {notACharacter(n, ptr, next), ptr};
      ptr += n;
    }
  }

  [[gnu::noinline]] static ValueScan scanLongListValue(const Encoding* enc, const char* ptr, const char* end,
                                                       const char** next, AttributeSpan* span, ByteClass quote,
                                                       const char* valueStart, const char* lastSpace,
                                                       unsigned changes) {
    return scanValue<true>(enc, ptr, end, next, span, quote, valueStart, lastSpace, changes);
  }

  // A run of plain ASCII inside an attribute value, up to a space or any
  // character the value walk must look at. Objects whose ASCII bytes all
  // stand for themselves let more of them pass; UTF-16 skips its units in the
  // family's groups.
  [[gnu::always_inline]] static const char* skipValueWord(const Encoding* enc, const char* ptr, const char* end) {
    if constexpr (F::isUtf16) return F::template skipFlaggedAscii<AsciiFlag::PlainValueWord>(ptr, end);
    if (enc->nativeUtf8) return skipAsciiRun<AsciiFlag::NativeValueWord, false>(ptr, end);
    return skipAsciiRun<AsciiFlag::PlainValueWord, false>(ptr, end);
  }

  // After "</".
  // [42] ETag ::= '</' Name S? '>'  (colons unchecked: the parser splits QNames)
  static T scanEndTag(const Encoding* enc, const char* ptr, const char* end, const char** next) {
    if (ptr == end) return T::Partial;
    ByteClass c = classAt(enc, ptr);
    int n = nameStartLength(enc, c, ptr, end);
    if (n <= 0) return notACharacter(n, ptr, next);
    ptr += n;
    for (;;) {
      ptr = skipAsciiNameChars(ptr, end);
      if (ptr == end) return T::Partial;
      c = classAt(enc, ptr);
      if (c == C::GreaterThan) [[likely]]
        return token(T::EndTag, ptr + unit, next);
      if ((n = nameCharLength(enc, c, ptr, end)) != 0) {
        if (n < 0) return T::PartialChar;
        ptr += n;
        continue;
      }
      switch (c) {
        case C::Colon: ptr += unit; continue;
        case C::Space: case C::CarriageReturn: case C::LineFeed:
          do {
            ptr += unit;
            if (ptr == end) return T::Partial;
            c = classAt(enc, ptr);
          } while (isSpace(c));
          if (c != C::GreaterThan) return invalidAt(ptr, next);
          return token(T::EndTag, ptr + unit, next);
        default: return invalidAt(ptr, next);
      }
    }
  }

  // --- CDATA sections ------------------------------------------------------

  static T scanCdata(const Encoding* enc, const char* ptr, const char* end, const char** next) {
    return scanCdataWith<true>(enc, ptr, end, next);
  }

  // [20] CData ::= (Char* - (Char* ']]>' Char*))    [21] CDEnd ::= ']]>'
  template <bool FastAscii>
  static T scanCdataWith(const Encoding* enc, const char* ptr, const char* end, const char** next) {
    T early;
    if (!startRange(ptr, end, early)) return early;
    ByteClass c = classAt(enc, ptr);
    switch (c) {
      case C::CloseBracket: {
        const char* after = ptr + unit;
        if (after == end) return T::Partial;
        if (F::isAscii(after, ']')) {
          if (after + unit == end) return T::Partial;
          if (F::isAscii(after + unit, '>')) return token(T::CdataSectionClose, after + 2 * unit, next);
        }
        ptr = after;  // this "]" is data
        break;
      }
      case C::CarriageReturn:
        ptr += unit;
        if (ptr == end) return T::Partial;
        if (F::isAscii(ptr, '\n')) ptr += unit;
        return token(T::DataNewline, ptr, next);
      case C::LineFeed: return token(T::DataNewline, ptr + unit, next);
      case C::Illegal: case C::Malformed: case C::Trail: return invalidAt(ptr, next);
      case C::Lead2: case C::Lead3: case C::Lead4: {
        const int n = leadSequenceLength(enc, c, ptr, end);
        if (n <= 0) return notACharacter(n, ptr, next);
        ptr += n;
        break;
      }
      default: ptr += unit; break;  // "<" and "&" are data here
    }
    for (;;) {
      if constexpr (FastAscii) ptr = F::template skipFlaggedAscii<AsciiFlag::PlainData>(ptr, end);
      if (ptr == end) return token(T::DataChars, ptr, next);
      c = classAt(enc, ptr);
      switch (c) {
        case C::CloseBracket: case C::CarriageReturn: case C::LineFeed:
        case C::Illegal: case C::Malformed: case C::Trail:
          return token(T::DataChars, ptr, next);
        case C::Lead2: case C::Lead3: case C::Lead4: {
          const char* after = stepOverLeadInData<FastAscii>(enc, c, ptr, end);
          if (after == ptr) return token(T::DataChars, ptr, next);
          ptr = after;
          continue;
        }
        default: ptr += unit; continue;
      }
    }
  }

  // --- Prolog and DTD ------------------------------------------------------

  static T scanProlog(const Encoding* enc, const char* ptr, const char* end, const char** next) {
    T early;
    if (!startRange(ptr, end, early)) return early;
    const ByteClass c = classAt(enc, ptr);
    switch (c) {
      case C::LessThan: return scanPrologMarkup(enc, ptr, end, next);
      case C::CloseBracket: {
        // "]" of an internal subset, or "]]>" ending a conditional section.
        const char* after = ptr + unit;
        if (after == end) return negated(T::CloseBracket);
        if (F::isAscii(after, ']')) {
          if (after + unit == end) return T::Partial;
          if (F::isAscii(after + unit, '>')) return token(T::ConditionalSectionClose, after + 2 * unit, next);
        }
        return token(T::CloseBracket, after, next);
      }
      case C::Space: case C::CarriageReturn: case C::LineFeed: return scanPrologSpace(enc, c, ptr, end, next);
      case C::GreaterThan: return token(T::DeclarationClose, ptr + unit, next);
      case C::DoubleQuote: case C::SingleQuote: return scanLiteral(enc, c, ptr + unit, end, next);
      case C::Percent: return scanPercent(enc, ptr + unit, end, next);
      case C::OpenParen: return token(T::OpenParen, ptr + unit, next);
      case C::Bar: return token(T::Bar, ptr + unit, next);
      case C::Comma: return token(T::Comma, ptr + unit, next);
      case C::OpenBracket: return token(T::OpenBracket, ptr + unit, next);
      case C::CloseParen: return scanCloseParen(enc, ptr + unit, end, next);
      case C::Hash: return scanHashName(enc, ptr + unit, end, next);
      default: return scanPrologName(enc, c, ptr, end, next);
    }
  }

  // [3] S ::= (#x20 | #x9 | #xD | #xA)+, never ending between CR and LF.
  static T scanPrologSpace(const Encoding* enc, ByteClass c, const char* ptr, const char* end, const char** next) {
    if (c == C::CarriageReturn && ptr + unit == end) {
      *next = end;  // complete unless an LF follows
      return negated(T::PrologSpace);
    }
    ptr += unit;
    while (ptr != end) {
      c = classAt(enc, ptr);
      if (!isSpace(c) || (c == C::CarriageReturn && ptr + unit == end)) break;
      ptr += unit;
    }
    return token(T::PrologSpace, ptr, next);
  }

  // At "<" in the prolog.
  static T scanPrologMarkup(const Encoding* enc, const char* lessThan, const char* end, const char** next) {
    const char* ptr = lessThan + unit;
    if (ptr == end) return T::Partial;
    switch (classAt(enc, ptr)) {
      case C::Exclamation:
        ptr += unit;
        if (ptr == end) return T::Partial;
        switch (classAt(enc, ptr)) {
          case C::Minus: return scanComment(enc, ptr + unit, end, next);
          // [61] conditionalSect: the keyword follows as its own tokens
          case C::OpenBracket: return token(T::ConditionalSectionOpen, ptr + unit, next);
          case C::NameStart: case C::HexLetter: return scanDeclarationOpen(enc, ptr + unit, end, next);
          default: return invalidAt(ptr, next);
        }
      case C::Question: return scanProcessingInstruction(enc, ptr + unit, end, next);
      // The root element begins; the content scanner checks its name.
      case C::NameStart: case C::HexLetter: case C::NonAscii:
      case C::Lead2: case C::Lead3: case C::Lead4:
        return token(T::InstanceStart, lessThan, next);
      default: return invalidAt(ptr, next);
    }
  }

  // After "<!" and the first letter of the keyword of
  // [28] doctypedecl, [45] elementdecl, [52] AttlistDecl, [70] EntityDecl or
  // [82] NotationDecl. Only ASCII letters; "%name" may follow directly.
  static T scanDeclarationOpen(const Encoding* enc, const char* ptr, const char* end, const char** next) {
    for (;;) {
      if (ptr == end) return T::Partial;
      switch (classAt(enc, ptr)) {
        case C::NameStart: case C::HexLetter: ptr += unit; continue;
        case C::Space: case C::CarriageReturn: case C::LineFeed: return token(T::DeclarationOpen, ptr, next);
        case C::Percent: {
          if (ptr + unit == end) return T::Partial;
          const ByteClass after = classAt(enc, ptr + unit);
          if (isSpace(after) || after == C::Percent) return invalidAt(ptr, next);
          return token(T::DeclarationOpen, ptr, next);
        }
        default: return invalidAt(ptr, next);
      }
    }
  }

  // After ")". [47] children ::= (choice | seq) ('?' | '*' | '+')?
  static T scanCloseParen(const Encoding* enc, const char* ptr, const char* end, const char** next) {
    if (ptr == end) return negated(T::CloseParen);
    switch (classAt(enc, ptr)) {
      case C::Question: return token(T::CloseParenWithQuestion, ptr + unit, next);
      case C::Asterisk: return token(T::CloseParenWithAsterisk, ptr + unit, next);
      case C::Plus: return token(T::CloseParenWithPlus, ptr + unit, next);
      case C::Space: case C::CarriageReturn: case C::LineFeed:
      case C::GreaterThan: case C::CloseParen: case C::Comma: case C::Bar:
        return token(T::CloseParen, ptr, next);
      default: return invalidAt(ptr, next);
    }
  }

  // After "#": #PCDATA, #REQUIRED, #IMPLIED, #FIXED.
  static T scanHashName(const Encoding* enc, const char* ptr, const char* end, const char** next) {
    if (ptr == end) return T::Partial;
    ByteClass c = classAt(enc, ptr);
    int n = nameStartLength(enc, c, ptr, end);
    if (n <= 0) return notACharacter(n, ptr, next);
    ptr += n;
    for (;;) {
      if (ptr == end) return negated(T::HashName);
      c = classAt(enc, ptr);
      if ((n = nameCharLength(enc, c, ptr, end)) != 0) {
        if (n < 0) return T::PartialChar;
        ptr += n;
        continue;
      }
      switch (c) {
        case C::Space: case C::CarriageReturn: case C::LineFeed:
        case C::GreaterThan: case C::Percent: case C::CloseParen: case C::Bar:
          return token(T::HashName, ptr, next);
        default: return invalidAt(ptr, next);
      }
    }
  }

  // After "%" in the prolog or an entity value.
  // [69] PEReference ::= '%' Name ';'; "%" before white space or "%" stands
  // alone (the parameter-entity declaration [72] PEDecl).
  static T scanPercent(const Encoding* enc, const char* ptr, const char* end, const char** next) {
    if (ptr == end) return T::Partial;
    ByteClass c = classAt(enc, ptr);
    if (isSpace(c) || c == C::Percent) return token(T::Percent, ptr, next);
    int n = nameStartLength(enc, c, ptr, end);
    if (n <= 0) return notACharacter(n, ptr, next);
    return scanRestOfReferenceName(enc, ptr + n, end, next, T::ParamEntityRef);
  }

  // After the opening quote. [9] EntityValue, [10] AttValue, [11] SystemLiteral,
  // [12] PubidLiteral: here only the characters and the closing quote count.
  static T scanLiteral(const Encoding* enc, ByteClass quote, const char* ptr, const char* end, const char** next) {
    for (;;) {
      if (ptr == end) return T::Partial;
      const ByteClass c = classAt(enc, ptr);
      if (c == quote) {
        ptr += unit;
        if (ptr == end) return negated(T::Literal);
        *next = ptr;
        switch (classAt(enc, ptr)) {
          case C::Space: case C::CarriageReturn: case C::LineFeed:
          case C::GreaterThan: case C::Percent: case C::OpenBracket:
            return T::Literal;
          default: return T::Invalid;  // *next: the character after the quote
        }
      }
      const int n = textCharLength(enc, c, ptr, end);
      if (n <= 0) return notACharacter(n, ptr, next);
      ptr += n;
    }
  }

  // A name or name token, starting at ptr with class c.
  // [5] Name ::= (Letter | '_' | ':') (NameChar)*    [7] Nmtoken ::= (NameChar)+
  // Namespace-aware objects: Name ':' NameChar makes a PrefixedName; any other
  // colon makes the token a NameToken.
  static T scanPrologName(const Encoding* enc, ByteClass c, const char* ptr, const char* end, const char** next) {
    T kind = T::Name;
    int n = nameStartLength(enc, c, ptr, end);
    if (n < 0) return T::PartialChar;
    if (n == 0) {
      kind = T::NameToken;
      n = c == C::Colon ? unit : nameCharLength(enc, c, ptr, end);
      if (n <= 0) return notACharacter(n, ptr, next);
    }
    ptr += n;
    for (;;) {
      if (ptr == end) return negated(kind);
      c = classAt(enc, ptr);
      if ((n = nameCharLength(enc, c, ptr, end)) != 0) {
        if (n < 0) return T::PartialChar;
        ptr += n;
        continue;
      }
      switch (c) {
        case C::Space: case C::CarriageReturn: case C::LineFeed:
        case C::GreaterThan: case C::OpenBracket: case C::Percent:
        case C::CloseParen: case C::Comma: case C::Bar:
          return token(kind, ptr, next);
        // [47]/[48] content particles: Name ('?' | '*' | '+')
        case C::Question: case C::Asterisk: case C::Plus: {
          if (kind == T::NameToken) return invalidAt(ptr, next);
          const T suffixed = c == C::Question ? T::NameWithQuestion
                             : c == C::Asterisk ? T::NameWithAsterisk
                                                : T::NameWithPlus;
          return token(suffixed, ptr + unit, next);
        }
        case C::Colon:
          ptr += unit;
          if (kind == T::Name) {
            if (ptr == end) return T::Partial;
            c = classAt(enc, ptr);
            n = nameCharLength(enc, c, ptr, end);
            if (n < 0) return T::PartialChar;
            if (n > 0) {
              kind = T::PrefixedName;
              ptr += n;
            } else if (c == C::NonAscii || isLeadClass(c)) {
              return invalidAt(ptr, next);
            } else {
              kind = T::NameToken;  // the character is judged by the loop
            }
          } else if (kind == T::PrefixedName) {
            kind = T::NameToken;
          }
          continue;
        default: return invalidAt(ptr, next);
      }
    }
  }

  // --- Literal contents ----------------------------------------------------

  // Re-scans the inside of an accepted attribute value (or the replacement
  // text of an entity referenced from one) for normalisation.
  static T scanAttributeValue(const Encoding* enc, const char* ptr, const char* end, const char** next) {
    T early;
    if (!startRange(ptr, end, early)) return early;
    switch (classAt(enc, ptr)) {
      case C::Ampersand: return scanReference(enc, ptr + unit, end, next);
      case C::LessThan: return invalidAt(ptr, next);
      case C::LineFeed: return token(T::DataNewline, ptr + unit, next);
      case C::CarriageReturn: return scanLiteralNewline(ptr + unit, end, next);
      case C::Space: return token(T::AttributeValueSpace, ptr + unit, next);
      default: break;
    }
    const char* start = ptr;
    while (ptr != end) {
      const ByteClass c = classAt(enc, ptr);
      switch (c) {
        case C::Lead2: case C::Lead3: case C::Lead4:
          if (end - ptr < leadLength(c)) return cutLiteralRun(start, ptr, next);
          ptr += leadLength(c);
          continue;
        case C::Ampersand: case C::LineFeed: case C::CarriageReturn: case C::Space:
          return token(T::DataChars, ptr, next);
        case C::LessThan: return invalidAt(ptr, next);
        default: ptr += unit; continue;
      }
    }
    return token(T::DataChars, ptr, next);
  }

  // Re-scans the inside of an accepted entity value literal.
  static T scanEntityValue(const Encoding* enc, const char* ptr, const char* end, const char** next) {
    T early;
    if (!startRange(ptr, end, early)) return early;
    switch (classAt(enc, ptr)) {
      case C::Percent: {
        const T reference = scanPercent(enc, ptr + unit, end, next);
        return reference == T::Percent ? T::Invalid : reference;  // a lone "%" is not allowed here
      }
      case C::Ampersand: return scanReference(enc, ptr + unit, end, next);
      case C::LineFeed: return token(T::DataNewline, ptr + unit, next);
      case C::CarriageReturn: return scanLiteralNewline(ptr + unit, end, next);
      default: break;
    }
    const char* start = ptr;
    while (ptr != end) {
      const ByteClass c = classAt(enc, ptr);
      switch (c) {
        case C::Lead2: case C::Lead3: case C::Lead4:
          if (end - ptr < leadLength(c)) return cutLiteralRun(start, ptr, next);
          ptr += leadLength(c);
          continue;
        case C::Percent: case C::Ampersand: case C::LineFeed: case C::CarriageReturn:
          return token(T::DataChars, ptr, next);
        default: ptr += unit; continue;
      }
    }
    return token(T::DataChars, ptr, next);
  }

  // After a CR in a literal.
  static T scanLiteralNewline(const char* ptr, const char* end, const char** next) {
    if (ptr == end) return T::TrailingCarriageReturn;
    if (F::isAscii(ptr, '\n')) ptr += unit;
    return token(T::DataNewline, ptr, next);
  }

  // Literal text holds whole characters; should a range end inside one
  // anyway, the run stops before it instead of reading past the end.
  static T cutLiteralRun(const char* start, const char* ptr, const char** next) {
    if (ptr == start) return T::PartialChar;
    return token(T::DataChars, ptr, next);
  }

  // --- Ignored conditional sections ----------------------------------------

  // After "<![IGNORE[": up to and including the "]]>" that closes it.
  // [63] ignoreSect ::= '<![' S? 'IGNORE' S? '[' ignoreSectContents* ']]>'
  // [64] ignoreSectContents ::= Ignore ('<![' ignoreSectContents ']]>' Ignore)*
  // [65] Ignore ::= Char* - (Char* ('<![' | ']]>') Char*)
  static T scanIgnoreSection(const Encoding* enc, const char* ptr, const char* end, const char** next) {
    if (ptr == end) return T::Partial;
    if constexpr (F::isUtf16) end = F::wholeUnitsEnd(ptr, end);
    unsigned depth = 0;
    while (ptr != end) {
      const ByteClass c = classAt(enc, ptr);
      switch (c) {
        case C::LessThan:
          ptr += unit;
          if (ptr == end) return T::Partial;
          if (!F::isAscii(ptr, '!')) continue;
          ptr += unit;
          if (ptr == end) return T::Partial;
          if (!F::isAscii(ptr, '[')) continue;
          ++depth;
          ptr += unit;
          continue;
        case C::CloseBracket:
          ptr += unit;
          if (ptr == end) return T::Partial;
          if (!F::isAscii(ptr, ']')) continue;
          // ptr is at the second "]"; a third one may still begin "]]>" with it.
          for (;;) {
            if (ptr + unit == end) return T::Partial;
            if (!F::isAscii(ptr + unit, ']')) break;
            ptr += unit;
          }
          ptr += unit;
          if (!F::isAscii(ptr, '>')) continue;
          ptr += unit;
          if (depth == 0) return token(T::IgnoreSection, ptr, next);
          --depth;
          continue;
        case C::Illegal: case C::Malformed: case C::Trail: return invalidAt(ptr, next);
        case C::Lead2: case C::Lead3: case C::Lead4: {
          const int n = leadSequenceLength(enc, c, ptr, end);
          if (n <= 0) return notACharacter(n, ptr, next);
          ptr += n;
          continue;
        }
        default: ptr += unit; continue;
      }
    }
    return T::Partial;
  }
};

extern template struct Scanner<SingleByteFamily>;
extern template struct Scanner<Utf16LeFamily>;
extern template struct Scanner<Utf16BeFamily>;

}  // namespace morvu::detail
