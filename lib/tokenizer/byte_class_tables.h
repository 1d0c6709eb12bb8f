// The 256-entry byte-class tables of the built-in encoding objects, computed
// at compile time from the class of each byte. The UTF-16 objects use the
// Latin-1 tables for units whose high byte is 0.
#pragma once

#include "tokenizer/encoding.h"

namespace morvu::detail {

struct ByteClassTable {
  ByteClass classes[256];
};

enum class UpperHalf : std::uint8_t { Utf8, Latin1, Ascii };

// Bytes 0x00-0x7F, shared by every table. CR and ":" are decided by the caller.
constexpr ByteClass lowerHalfClass(unsigned b) {
  using C = ByteClass;
  if (b >= 'A' && b <= 'F') return C::HexLetter;
  if (b >= 'a' && b <= 'f') return C::HexLetter;
  if ((b >= 'G' && b <= 'Z') || (b >= 'g' && b <= 'z')) return C::NameStart;
  if (b >= '0' && b <= '9') return C::Digit;
  switch (b) {
    case 0x09: case ' ': return C::Space;         // TAB, space
    case 0x0A: return C::LineFeed;
    case 0x0D: return C::CarriageReturn;
    case '!': return C::Exclamation;
    case '"': return C::DoubleQuote;
    case '#': return C::Hash;
    case '%': return C::Percent;
    case '&': return C::Ampersand;
    case '\'': return C::SingleQuote;
    case '(': return C::OpenParen;
    case ')': return C::CloseParen;
    case '*': return C::Asterisk;
    case '+': return C::Plus;
    case ',': return C::Comma;
    case '-': return C::Minus;
    case '.': return C::NameOther;
    case '/': return C::Slash;
    case ':': return C::NameStart;
    case ';': return C::Semicolon;
    case '<': return C::LessThan;
    case '=': return C::Equals;
    case '>': return C::GreaterThan;
    case '?': return C::Question;
    case '[': return C::OpenBracket;
    case ']': return C::CloseBracket;
    case '_': return C::NameStart;
    case '|': return C::Bar;
    // $ @ \ ^ ` { } ~ DEL
    case '$': case '@': case '\\': case '^': case '`': case '{': case '}': case '~': case 0x7F:
      return C::Other;
    default: return C::Illegal;  // the other C0 controls
  }
}

// Bytes 0x80-0xFF as a Latin-1 character.
constexpr ByteClass latin1UpperClass(unsigned b) {
  if (b == 0xAA || b == 0xB5 || b == 0xBA) return ByteClass::NameStart;  // ª µ º
  if (b == 0xB7) return ByteClass::NameOther;                             // middle dot
  if (b >= 0xC0 && b != 0xD7 && b != 0xF7) return ByteClass::NameStart;   // letters but × ÷
  return ByteClass::Other;
}

// Bytes 0x80-0xFF as parts of UTF-8 sequences.
constexpr ByteClass utf8UpperClass(unsigned b) {
  if (b <= 0xBF) return ByteClass::Trail;
  if (b <= 0xDF) return ByteClass::Lead2;
  if (b <= 0xEF) return ByteClass::Lead3;
  if (b <= 0xF4) return ByteClass::Lead4;
  if (b <= 0xFD) return ByteClass::Illegal;  // lead bytes beyond U+10FFFF
  return ByteClass::Malformed;               // 0xFE, 0xFF never occur
}

// crIsSpace: the internal objects, whose text has had its line breaks read
// already. namespaceAware: ":" is Colon.
constexpr ByteClassTable makeByteClassTable(UpperHalf upper, bool crIsSpace, bool namespaceAware) {
  ByteClassTable t{};
  for (unsigned b = 0; b < 0x80; ++b) t.classes[b] = lowerHalfClass(b);
  for (unsigned b = 0x80; b < 0x100; ++b) {
    t.classes[b] = upper == UpperHalf::Utf8     ? utf8UpperClass(b)
                   : upper == UpperHalf::Latin1 ? latin1UpperClass(b)
                                                : ByteClass::Illegal;
  }
  if (crIsSpace) t.classes[0x0D] = ByteClass::Space;
  if (namespaceAware) t.classes[0x3A] = ByteClass::Colon;  // ":"
  return t;
}

inline constexpr ByteClassTable utf8ByteClasses = makeByteClassTable(UpperHalf::Utf8, false, false);
inline constexpr ByteClassTable utf8NsByteClasses = makeByteClassTable(UpperHalf::Utf8, false, true);
inline constexpr ByteClassTable utf8InternalByteClasses = makeByteClassTable(UpperHalf::Utf8, true, false);
inline constexpr ByteClassTable utf8InternalNsByteClasses = makeByteClassTable(UpperHalf::Utf8, true, true);
inline constexpr ByteClassTable latin1ByteClasses = makeByteClassTable(UpperHalf::Latin1, false, false);
inline constexpr ByteClassTable latin1NsByteClasses = makeByteClassTable(UpperHalf::Latin1, false, true);
inline constexpr ByteClassTable latin1InternalByteClasses = makeByteClassTable(UpperHalf::Latin1, true, false);
inline constexpr ByteClassTable latin1InternalNsByteClasses = makeByteClassTable(UpperHalf::Latin1, true, true);
inline constexpr ByteClassTable asciiByteClasses = makeByteClassTable(UpperHalf::Ascii, false, false);
inline constexpr ByteClassTable asciiNsByteClasses = makeByteClassTable(UpperHalf::Ascii, false, true);

// Properties of ASCII bytes that hold in every object of every family,
// caller-described encodings included, so that fast paths may skip runs of
// such bytes without looking up their class. Bytes 0x80-0xFF have none.
// The Native flags hold only in the objects whose ASCII bytes all stand for
// themselves (Encoding::nativeUtf8: UTF-8 and US-ASCII).
enum class AsciiFlag : std::uint16_t {
  OneColumn = 1,       // takes one column and breaks no line
  PlainData = 2,       // character data in content and CDATA needing no attention
  PlainValueData = 4,  // the same inside an attribute value (quotes end it)
  InertInValue = 8,    // changes nothing as the attributes of a tag are walked
  InertInName = 16,    // ASCII name character
  PlainValueWord = 32, // PlainValueData other than the space, which a value walk looks at
  PlainNameChar = 64,  // InertInName other than the colon, whose meaning depends on the object
  NativeValueWord = 128,  // PlainValueWord, with "$", "@", "\", "^", "`", "]" and "{" to DEL
  NativeContentData = 256,  // PlainData in content, with the remappable bytes, tab and line feed
  PlainPiData = 512,  // text of a processing instruction needing no attention: printable but "?"
  NativeCdataValue = 1024,  // CDATA attribute value text kept as written: 0x20 to DEL but "<" and "&"
};

// Bytes that a caller-described encoding may map to another character, and
// "{" and above, which no fast path takes for granted either.
constexpr bool isRemappableAscii(unsigned b) {
  return b == '$' || b == '@' || b == '\\' || b == '^' || b == '`' || b >= 0x7B;
}

constexpr std::uint16_t asciiFlagsOf(unsigned b) {
  using F = AsciiFlag;
  auto bit = [](F f) { return static_cast<std::uint16_t>(f); };
  std::uint16_t flags = 0;
  const bool printable = b >= 0x20 && b < 0x80 && !isRemappableAscii(b);
  if (printable || b == '\t') flags |= bit(F::OneColumn);
  if (printable && b != '<' && b != '&' && b != ']') {
    flags |= bit(F::PlainData);
    if (b != '"' && b != '\'') flags |= bit(F::PlainValueData);
    if (b != '"' && b != '\'' && b != ' ') flags |= bit(F::PlainValueWord);
  }
  if (printable && b != ' ' && b != '"' && b != '\'' && b != '&') flags |= bit(F::InertInValue);
  if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
      b == '_' || b == ':')
    flags |= bit(F::InertInName);
  if ((flags & bit(F::InertInName)) && b != ':') flags |= bit(F::PlainNameChar);
  if (b > 0x20 && b < 0x80 && b != '"' && b != '\'' && b != '<' && b != '&') flags |= bit(F::NativeValueWord);
  if ((b >= 0x20 || b == '\t' || b == '\n') && b < 0x80 && b != '<' && b != '&' && b != ']')
    flags |= bit(F::NativeContentData);
  if (printable && b != '?') flags |= bit(F::PlainPiData);
  if (b >= 0x20 && b < 0x80 && b != '<' && b != '&') flags |= bit(F::NativeCdataValue);
  return flags;
}

struct AsciiFlagTable {
  std::uint16_t flags[256];
};

constexpr AsciiFlagTable makeAsciiFlagTable() {
  AsciiFlagTable t{};
  for (unsigned b = 0; b < 256; ++b) t.flags[b] = asciiFlagsOf(b);
  return t;
}

inline constexpr AsciiFlagTable asciiFlags = makeAsciiFlagTable();

constexpr bool hasAsciiFlag(unsigned b, AsciiFlag flag) {
  return b < 256 && (asciiFlags.flags[b] & static_cast<std::uint16_t>(flag)) != 0;
}

}  // namespace morvu::detail
