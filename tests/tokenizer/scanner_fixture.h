// Shared helpers of the scanner tests: fixtures are written once in UTF-8
// (usually ASCII) and transcoded for each built-in object; every scanner call
// gets its input in an allocation of exactly the input's size, so that the
// address sanitizer catches a read at or beyond end.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_names.h"
#include "support/transcode.h"
#include "tokenizer/encoding.h"
#include "tokenizer/encodings.h"

namespace morvu::detail {

// The kind's name; a negated kind (a token cut short) is "Minus" and the name.
inline std::string tokenKindName(TokenKind t) {
  static constexpr const char* kNames[] = {
      "TrailingCloseBracket", "NoInput", "TrailingCarriageReturn", "PartialChar", "Partial", "Invalid",
      "StartTagWithAttributes", "StartTagNoAttributes", "EmptyElementWithAttributes", "EmptyElementNoAttributes",
      "EndTag", "DataChars", "DataNewline", "CdataSectionOpen", "EntityRef", "CharRef", "ProcessingInstruction",
      "XmlDeclaration", "Comment", "ByteOrderMark", "PrologSpace", "DeclarationOpen", "DeclarationClose", "Name",
      "NameToken", "HashName", "Bar", "Percent", "OpenParen", "CloseParen", "OpenBracket", "CloseBracket",
      "Literal", "ParamEntityRef", "InstanceStart", "NameWithQuestion", "NameWithAsterisk", "NameWithPlus",
      "ConditionalSectionOpen", "ConditionalSectionClose", "CloseParenWithQuestion", "CloseParenWithAsterisk",
      "CloseParenWithPlus", "Comma", "AttributeValueSpace", "CdataSectionClose", "PrefixedName", "IgnoreSection"};
  constexpr int kFirst = static_cast<int>(TokenKind::TrailingCloseBracket);
  static_assert(sizeof kNames / sizeof *kNames == static_cast<int>(TokenKind::IgnoreSection) - kFirst + 1);
  const int value = static_cast<int>(t);
  if (value >= kFirst && value <= static_cast<int>(TokenKind::IgnoreSection)) return kNames[value - kFirst];
  if (-value > 0 && -value <= static_cast<int>(TokenKind::IgnoreSection)) return "Minus" + tokenKindName(negated(t));
  return "TokenKind(" + std::to_string(value) + ")";
}

inline std::ostream& operator<<(std::ostream& os, TokenKind t) { return os << tokenKindName(t); }

namespace scan_test {

using test_support::utf16Bytes;
using test_support::utf16Of;

// Which objects a fixture row runs on.
enum Objects : unsigned {
  Utf8 = 1u << 0,
  Latin1 = 1u << 1,
  Ascii = 1u << 2,
  Utf16Le = 1u << 3,
  Utf16Be = 1u << 4,
  Plain = 1u << 5,  // the plain object of each pair
  Ns = 1u << 6,     // the namespace-aware twin
  SingleByte = Utf8 | Latin1 | Ascii,
  Utf16 = Utf16Le | Utf16Be,
  Everywhere = SingleByte | Utf16 | Plain | Ns,
  PlainOnly = SingleByte | Utf16 | Plain,
  NsOnly = SingleByte | Utf16 | Ns,
  Utf8Objects = Utf8 | Plain | Ns,
  Latin1Objects = Latin1 | Plain | Ns,
  AsciiObjects = Ascii | Plain | Ns,
  Utf16Objects = Utf16 | Plain | Ns,
  // Non-ASCII text that UTF-8 and UTF-16 read alike.
  Unicode = Utf8 | Utf16 | Plain | Ns,
};

struct Target {
  const char* label;
  const Encoding* enc;
  unsigned family;  // one of Utf8 .. Utf16Be
  bool ns;
};

inline const std::vector<Target>& allTargets() {
  static const std::vector<Target> targets = {
      {"UTF-8", &encUtf8, Utf8, false},         {"UTF-8 NS", &encUtf8Ns, Utf8, true},
      {"Latin-1", &encLatin1, Latin1, false},   {"Latin-1 NS", &encLatin1Ns, Latin1, true},
      {"US-ASCII", &encAscii, Ascii, false},    {"US-ASCII NS", &encAsciiNs, Ascii, true},
      {"UTF-16LE", &encUtf16Le, Utf16Le, false}, {"UTF-16LE NS", &encUtf16LeNs, Utf16Le, true},
      {"UTF-16BE", &encUtf16Be, Utf16Be, false}, {"UTF-16BE NS", &encUtf16BeNs, Utf16Be, true},
  };
  return targets;
}

inline bool selects(unsigned objects, const Target& t) {
  if (!(objects & t.family)) return false;
  return (objects & (t.ns ? Ns : Plain)) != 0;
}

// A built-in object of each family (UTF-8, UTF-16LE, UTF-16BE), for tests
// that feed one text to each; bytes() is the text as the object reads it.
struct FamilyEncoding {
  const char* label;
  const Encoding* enc;
  int unit;
  bool bigEndian;
  std::string bytes(std::string_view utf8) const { return unit == 1 ? std::string(utf8) : utf16Of(utf8, bigEndian); }
};

inline const FamilyEncoding kFamilyEncodings[] = {
    {"Utf8", &encUtf8, 1, false},
    {"Utf16Le", &encUtf16Le, 2, false},
    {"Utf16Be", &encUtf16Be, 2, true},
};

inline void PrintTo(const FamilyEncoding& c, std::ostream* os) { *os << c.label; }

// The fixture text as the target reads it: single-byte objects take the bytes
// unchanged, UTF-16 objects the transcoded text.
inline std::string encodeFor(const Target& t, std::string_view text) {
  if (t.family == Utf16Le) return utf16Of(text, false);
  if (t.family == Utf16Be) return utf16Of(text, true);
  return std::string(text);
}

// Byte offset in the target's bytes of the character at fixture offset.
inline std::ptrdiff_t offsetFor(const Target& t, std::string_view text, int offset) {
  return static_cast<std::ptrdiff_t>(encodeFor(t, text.substr(0, offset)).size());
}

// A copy of bytes in an allocation of exactly their size.
class ExactBuffer {
 public:
  explicit ExactBuffer(std::string_view bytes)
      : size_(bytes.size()), data_(new char[bytes.size() == 0 ? 1 : bytes.size()]) {
    bytes.copy(data_.get(), bytes.size());
  }
  const char* begin() const { return data_.get(); }
  const char* end() const { return data_.get() + size_; }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> data_;
};

enum class Scan { Prolog, Content, Cdata, Ignore, AttributeValue, EntityValue };

inline ScanFn scannerOf(const Encoding* enc, Scan scan) {
  switch (scan) {
    case Scan::Prolog: return enc->scanProlog;
    case Scan::Content: return enc->scanContent;
    case Scan::Cdata: return enc->scanCdata;
    case Scan::Ignore: return enc->scanIgnoreSection;
    case Scan::AttributeValue: return enc->scanAttributeValue;
    case Scan::EntityValue: return enc->scanEntityValue;
  }
  return enc->scanProlog;
}

struct ScanResult {
  TokenKind kind;
  std::ptrdiff_t end;  // offset of *next, -1 when the scanner left it alone
};

inline const char* const untouched = reinterpret_cast<const char*>(&untouched);

inline ScanResult scanBytes(const Encoding* enc, Scan scan, std::string_view bytes) {
  ExactBuffer buffer(bytes);
  const char* next = untouched;
  const TokenKind kind = scannerOf(enc, scan)(enc, buffer.begin(), buffer.end(), &next);
  return {kind, next == untouched ? -1 : next - buffer.begin()};
}

// One row: the fixture, the answer and where *next ends (fixture offset; -1
// for "not set").
struct Row {
  std::string_view text;
  TokenKind kind;
  int end;
  unsigned objects = Everywhere;
};

// Test names for rows: the position and the expected kind.
struct RowName {
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    return test_support::indexedName(info.index, tokenKindName(info.param.kind));
  }
};

inline std::ostream& operator<<(std::ostream& os, const Row& row) {
  os << '"';
  for (char ch : row.text) {
    const unsigned char b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b >= 0x7F) {
      static const char hex[] = "0123456789ABCDEF";
      os << "\\x" << hex[b >> 4] << hex[b & 15];
    } else {
      os << ch;
    }
  }
  return os << '"';
}

// Runs a row on every target it selects.
inline void checkRow(Scan scan, const Row& row) {
  ASSERT_LE(row.end, static_cast<int>(row.text.size())) << "the row's end lies beyond its text";
  for (const Target& t : allTargets()) {
    if (!selects(row.objects, t)) continue;
    SCOPED_TRACE(t.label);
    const ScanResult r = scanBytes(t.enc, scan, encodeFor(t, row.text));
    EXPECT_EQ(r.kind, row.kind);
    EXPECT_EQ(r.end, row.end < 0 ? -1 : offsetFor(t, row.text, row.end));
  }
}

}  // namespace scan_test
}  // namespace morvu::detail
