// The tokenizer's shared vocabulary: byte classes, token codes, scanner states
// and the Encoding record through which the parser reads every input byte.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace morvu::detail {

// The one test of the host's byte order, for UTF-16 units and words read from text.
inline constexpr bool kHostBigEndian = std::endian::native == std::endian::big;

// Class of one byte (single-byte family) or of one unit whose high byte is 0
// (UTF-16 families). Values are fixed: tables are written against them.
enum class ByteClass : std::uint8_t {
  Illegal = 0,         // character not allowed in XML at all
  Malformed = 1,       // byte that can never occur in this encoding (0xFE, 0xFF in UTF-8)
  LessThan = 2,        // <
  Ampersand = 3,       // &
  CloseBracket = 4,    // ]
  Lead2 = 5,           // first byte of a 2-byte UTF-8 character
  Lead3 = 6,           // first byte of a 3-byte UTF-8 character
  Lead4 = 7,           // first byte of a 4-byte UTF-8 character; UTF-16 high surrogate
  Trail = 8,           // UTF-8 continuation byte; UTF-16 lone low surrogate
  CarriageReturn = 9,  // CR (Space in the internal objects)
  LineFeed = 10,       // LF
  GreaterThan = 11,    // >
  DoubleQuote = 12,    // "
  SingleQuote = 13,    // '
  Equals = 14,         // =
  Question = 15,       // ?
  Exclamation = 16,    // !
  Slash = 17,          // /
  Semicolon = 18,      // ;
  Hash = 19,           // #
  OpenBracket = 20,    // [
  Space = 21,          // TAB, space
  NameStart = 22,      // letters other than A-F a-f, _, : (plain objects), Latin-1 letters
  Colon = 23,          // : in namespace-aware objects
  HexLetter = 24,      // A-F a-f
  Digit = 25,          // 0-9
  NameOther = 26,      // . and U+00B7
  Minus = 27,          // -
  Other = 28,          // any other allowed character
  NonAscii = 29,       // UTF-16 unit outside Latin-1: look it up in the name tables
  Percent = 30,        // %
  OpenParen = 31,      // (
  CloseParen = 32,     // )
  Asterisk = 33,       // *
  Plus = 34,           // +
  Comma = 35,          // ,
  Bar = 36,            // |
};

// Result of every scanner. Zero and below: no token recognised; positive: a
// token from start to *next. Negated positive codes (-15, -18, -19, -20, -24,
// -26, -27, -41) mean "complete if no more input follows".
enum class TokenKind : int {
  TrailingCloseBracket = -5,
  NoInput = -4,
  TrailingCarriageReturn = -3,
  PartialChar = -2,
  Partial = -1,
  Invalid = 0,
  StartTagWithAttributes = 1,
  StartTagNoAttributes = 2,
  EmptyElementWithAttributes = 3,
  EmptyElementNoAttributes = 4,
  EndTag = 5,
  DataChars = 6,
  DataNewline = 7,  // CR or CR LF in content; also LF in CDATA sections and literals
  CdataSectionOpen = 8,
  EntityRef = 9,
  CharRef = 10,
  ProcessingInstruction = 11,
  XmlDeclaration = 12,
  Comment = 13,
  ByteOrderMark = 14,
  PrologSpace = 15,
  DeclarationOpen = 16,
  DeclarationClose = 17,
  Name = 18,
  NameToken = 19,
  HashName = 20,
  Bar = 21,
  Percent = 22,
  OpenParen = 23,
  CloseParen = 24,
  OpenBracket = 25,
  CloseBracket = 26,
  Literal = 27,
  ParamEntityRef = 28,
  InstanceStart = 29,
  NameWithQuestion = 30,
  NameWithAsterisk = 31,
  NameWithPlus = 32,
  ConditionalSectionOpen = 33,
  ConditionalSectionClose = 34,
  CloseParenWithQuestion = 35,
  CloseParenWithAsterisk = 36,
  CloseParenWithPlus = 37,
  Comma = 38,
  AttributeValueSpace = 39,
  CdataSectionClose = 40,
  PrefixedName = 41,
  IgnoreSection = 42,
};

constexpr TokenKind negated(TokenKind t) { return static_cast<TokenKind>(-static_cast<int>(t)); }

// The value is the slot number of the scanner for that state.
enum class ScanState : int { Prolog = 0, Content = 1, CdataSection = 2, IgnoreSection = 3 };

// The slot of a literal scanner is 4 plus the kind.
enum class LiteralKind : int { AttributeValue = 0, EntityValue = 1 };

enum class ConvertResult : int {
  Completed = 0,        // all input consumed
  InputIncomplete = 1,  // input ends inside a character, left unconsumed
  OutputFull = 2,       // no room for the next character, left unconsumed
};

// Zero-based; the column counts characters since the last line break.
struct TextPosition {
  std::uint64_t lineNumber;
  std::uint64_t columnNumber;
};

// What building an attribute value may change in its text as written, as
// the bits of AttributeSpan::valueChanges. A value with neither of the first
// two is its text as written whatever its declared type.
// kValueSpacesChange: a space first, last or after another, which a value of
// a tokenized type drops. kValueTextChanges: a reference, a tab or a line
// break. kValueNotPlainAscii: a byte the scanner's word walk did not take
// (such as a character beyond ASCII or the other quote), changed or not.
inline constexpr std::uint8_t kValueSpacesChange = 1;
inline constexpr std::uint8_t kValueTextChanges = 2;
inline constexpr std::uint8_t kValueNotPlainAscii = 4;

// One attribute of a start tag, pointing into the scanned input.
struct AttributeSpan {
  const char* name;
  const char* nameEnd;
  const char* valueStart;    // first byte after the opening quote
  const char* valueEnd;      // the closing quote
  std::uint8_t valueChanges; // bits above
};

// The value is its text as written, whatever the attribute's declared type.
inline bool valueAsWritten(const AttributeSpan& span) {
  return (span.valueChanges & (kValueSpacesChange | kValueTextChanges)) == 0;
}

// What the recording content scanner found in the last start tag or
// empty-element tag it accepted: where the element name ends and the spans of
// the first `capacity` attributes. The caller owns it and the span array;
// it describes only the tag at tagStart, and nothing when tagStart is null.
struct StartTagRecord {
  const char* tagStart;  // the tag's "<"
  const char* nameEnd;   // end of the element type name
  int count;             // attributes of the tag, also those past capacity
  int capacity;
  AttributeSpan* spans;
};

// The shapes of token whose end the token-end search looks for (see
// token_end_search.h).
enum class TokenEndShape : std::uint8_t {
  Unclassified,  // not looked at yet
  Short,         // a few characters at most: the scanner is asked at once
  StartTag,
  EndTag,
  Comment,
  ProcessingInstruction,
  NameLike,  // names, references, declaration keywords
  Literal,
  IgnoreSection,
  NothingWaits,  // the parser's record while no token is cut off
};

// Where the search for the end of a cut-off token stands: how far it got
// from the token's start, and the little it must remember of what it saw.
struct TokenEndSearch {
  std::int32_t searched;  // bytes from the token's start already looked at
  TokenEndShape shape;
  ByteClass quote;        // the open quote of a start tag or literal; Illegal: none
  std::uint8_t run;       // delimiter characters just seen ("-", "?", "]", "<!", a literal's closing quote)
  std::uint32_t depth;    // sections nested inside an ignored section
};

struct Encoding;

using ScanFn = TokenKind (*)(const Encoding* enc, const char* start, const char* end, const char** next);
using NameEqualsAsciiFn = int (*)(const Encoding* enc, const char* start, const char* end, const char* keyword);
using MeasureNameFn = int (*)(const Encoding* enc, const char* start);
using SkipSpaceFn = const char* (*)(const Encoding* enc, const char* position);
using CollectAttributesFn = int (*)(const Encoding* enc, const char* tagStart, int capacity, AttributeSpan* spans);
using CharRefValueFn = int (*)(const Encoding* enc, const char* refStart);
using PredefinedEntityCharFn = int (*)(const Encoding* enc, const char* nameStart, const char* nameEnd);
using AdvancePositionFn = void (*)(const Encoding* enc, const char* start, const char* end, TextPosition* pos);
using CheckPublicIdFn = int (*)(const Encoding* enc, const char* start, const char* end, const char** badPos);
using ToUtf8Fn = ConvertResult (*)(const Encoding* enc, const char** from, const char* fromEnd, char** to,
                                   const char* toEnd);
using ToUtf16Fn = ConvertResult (*)(const Encoding* enc, const char** from, const char* fromEnd,
                                    std::uint16_t** to, const std::uint16_t* toEnd);
// Whether the token at tokenStart, cut off before, may have ended in
// [tokenStart, end); the search goes on from where *search stands.
using TokenEndSearchFn = bool (*)(const Encoding* enc, ScanState context, TokenEndSearch* search,
                                  const char* tokenStart, const char* end);
using MultiByteTestFn = int (*)(const Encoding* enc, const char* p);
using ScanRecordingFn = TokenKind (*)(const Encoding* enc, const char* start, const char* end, const char** next,
                                      StartTagRecord* record);

// Read-only, shared by every parser. Operations in fixed slot order 0..17.
struct Encoding {
  ScanFn scanProlog;                          // 0  ScanState::Prolog
  ScanFn scanContent;                         // 1  ScanState::Content
  ScanFn scanCdata;                           // 2  ScanState::CdataSection
  ScanFn scanIgnoreSection;                   // 3  ScanState::IgnoreSection
  ScanFn scanAttributeValue;                  // 4  LiteralKind::AttributeValue
  ScanFn scanEntityValue;                     // 5  LiteralKind::EntityValue
  NameEqualsAsciiFn nameEqualsAscii;          // 6
  MeasureNameFn measureName;                  // 7
  SkipSpaceFn skipSpace;                      // 8
  CollectAttributesFn collectAttributes;      // 9
  CharRefValueFn charRefValue;                // 10
  PredefinedEntityCharFn predefinedEntityChar;// 11
  AdvancePositionFn advancePosition;          // 12
  CheckPublicIdFn checkPublicId;              // 13
  ToUtf8Fn toUtf8;                            // 14
  ToUtf16Fn toUtf16;                          // 15
  // scanContent that also fills a StartTagRecord for the tag it accepts, so
  // that the attributes need not be walked a second time.
  ScanRecordingFn scanContentRecording;       // 16
  // The search for a cut-off token's end; null in the detecting object,
  // whose scans are always run.
  TokenEndSearchFn tokenMayEnd;               // 17
  int minCharBytes;           // 1 for the single-byte family, 2 for UTF-16
  std::uint8_t nativeUtf8;    // input bytes are usable unchanged as UTF-8
  std::uint8_t nativeUtf16;   // input is UTF-16 in host byte order
};

// Table-driven encodings (every built-in object) continue with the byte classes.
struct TableEncoding : Encoding {
  ByteClass byteClass[256];
};

// The single-byte family ends with the multi-byte tests (UTF-8 only; empty for
// Latin-1 and US-ASCII, which never meet lead bytes).
struct SingleByteEncoding : TableEncoding {
  MultiByteTestFn nameCharTest2, nameCharTest3, nameCharTest4;
  MultiByteTestFn nameStartTest2, nameStartTest3, nameStartTest4;
  MultiByteTestFn invalidTest2, invalidTest3, invalidTest4;
};

inline ScanFn scannerFor(const Encoding* enc, ScanState state) {
  switch (state) {
    case ScanState::Prolog: return enc->scanProlog;
    case ScanState::Content: return enc->scanContent;
    case ScanState::CdataSection: return enc->scanCdata;
    case ScanState::IgnoreSection: return enc->scanIgnoreSection;
  }
  return enc->scanProlog;
}

inline ScanFn literalScannerFor(const Encoding* enc, LiteralKind kind) {
  return kind == LiteralKind::AttributeValue ? enc->scanAttributeValue : enc->scanEntityValue;
}

// An Encoding that chooses the real one from an entity's first bytes. Only
// the scanners of the prolog and content, advancePosition and minCharBytes of
// baseEncoding are set; the rest is null. XmlInitEncoding(NS) sets all of it,
// whatever the storage held.
struct DetectingEncoding {
  Encoding baseEncoding;
  std::int8_t declaredIndex;   // encoding-name index given by the caller, NoEncodingIndex for none
  const Encoding** current;    // the caller's current-encoding pointer
};

// Encoding-name index used by declarations and callers.
enum EncodingNameIndex : int {
  Iso8859_1Index = 0,
  UsAsciiIndex = 1,
  Utf8Index = 2,
  Utf16Index = 3,
  Utf16BeIndex = 4,
  Utf16LeIndex = 5,
  NoEncodingIndex = 6,
};

}  // namespace morvu::detail
