// Fuzz target for the tokenizer: every encoding object (built-in, internal,
// caller-described, and the detecting object) and every scanner state cut the
// input into tokens, one call at a time, the way the parser drives them.
//
// Input: two bytes give the split point, one byte seeds the output buffer
// sizes of the converters; the rest is the text to scan.
//
// Checked on every scanner call:
//   - no byte at or after end is read (the text lives in an exactly-sized
//     heap block, the prefix of a split run in another one);
//   - a positive token ends after its start and within the range, on a whole
//     character; Invalid names a character inside the range; every other
//     negative answer leaves next untouched (a trailing CR in the prolog sets
//     it to end);
//   - scanning the prefix, then the whole text from where the prefix run
//     stopped, gives the tokens of the whole text (runs of data or prolog
//     space may be cut differently), the same last answer and position.
// Checked on every accepted token: the operations of slots 6 to 13 against
// plain re-readings of the token, the two literal scanners on literals and
// attribute values, and both converters with small output buffers against the
// code points the token holds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "morvu_internals.h"
#include "tokenizer/encoding.h"
#include "tokenizer/encodings.h"

namespace morvu::detail::fuzz {
namespace {

enum class Family { Utf8, Latin1, Ascii, Utf16Le, Utf16Be, User };

struct Subject {
  const char* label;
  const Encoding* enc;
  Family family;
  bool crIsSpace;  // internal objects: CR is white space, not a line break
};

// ---------------------------------------------------------------------------
// A caller-described encoding: ASCII as itself, 0x80-0xBF Cyrillic letters,
// 0xC0-0xDF two-byte CJK ideographs, 0xE0-0xEF three-byte combining marks
// (not well-formed when the last byte is 0xBF: the code point is outside the
// BMP), 0xF0-0xF7 four-byte private-use characters, 0xF8-0xFD never occur,
// 0xFE a non-character, 0xFF and "$" the euro sign.

bool isTrail(unsigned b) { return (b & 0xC0) == 0x80; }
unsigned byteAt(const char* p, int i) { return static_cast<unsigned char>(p[i]); }

int userSequenceValue(void*, const char* p) {
  const unsigned b0 = byteAt(p, 0);
  if (b0 >= 0xC0 && b0 <= 0xDF) {
    if (!isTrail(byteAt(p, 1))) return -1;
    return 0x4E00 + static_cast<int>((b0 & 0x1F) << 6 | (byteAt(p, 1) & 0x3F));
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!isTrail(byteAt(p, 1)) || !isTrail(byteAt(p, 2))) return -1;
    if (byteAt(p, 2) == 0xBF) return 0x1F600;
    return 0x0300 + static_cast<int>(byteAt(p, 1) & 0x3F);
  }
  if (!isTrail(byteAt(p, 1)) || !isTrail(byteAt(p, 2)) || !isTrail(byteAt(p, 3))) return -1;
  return 0xE000 + static_cast<int>((byteAt(p, 2) & 0x3F) << 6 | (byteAt(p, 3) & 0x3F));
}

struct UserMap {
  int map[256];
};

UserMap makeUserMap() {
  UserMap m{};
  for (int b = 0; b < 0x80; ++b) m.map[b] = b;
  m.map[0x24] = 0x20AC;  // "$"
  for (int b = 0x80; b <= 0xBF; ++b) m.map[b] = 0x0410 + (b - 0x80);
  for (int b = 0xC0; b <= 0xDF; ++b) m.map[b] = -2;
  for (int b = 0xE0; b <= 0xEF; ++b) m.map[b] = -3;
  for (int b = 0xF0; b <= 0xF7; ++b) m.map[b] = -4;
  for (int b = 0xF8; b <= 0xFD; ++b) m.map[b] = -1;
  m.map[0xFE] = 0xFFFE;
  m.map[0xFF] = 0x20AC;
  return m;
}

const UserMap& userMap() {
  static const UserMap m = makeUserMap();
  return m;
}

// Storage for the two caller-described objects, which live for the whole run.
alignas(std::max_align_t) unsigned char userEncodingStorage[2][4096];

const Encoding* makeUserEncoding(bool namespaceAware) {
  check(XmlSizeOfUnknownEncoding() <= static_cast<int>(sizeof userEncodingStorage[0]),
        "the caller-described object fits its storage");
  UserMap map = userMap();
  void* storage = userEncodingStorage[namespaceAware ? 1 : 0];
  Encoding* enc = namespaceAware ? XmlInitUnknownEncodingNS(storage, map.map, userSequenceValue, nullptr)
                                 : XmlInitUnknownEncoding(storage, map.map, userSequenceValue, nullptr);
  check(enc != nullptr, "the caller-described test map is accepted");
  return enc;
}

const std::vector<Subject>& subjects() {
  static const std::vector<Subject> all = {
      {"UTF-8", &encUtf8, Family::Utf8, false},
      {"UTF-8 NS", &encUtf8Ns, Family::Utf8, false},
      {"UTF-8 internal", &encUtf8Internal, Family::Utf8, true},
      {"UTF-8 internal NS", &encUtf8InternalNs, Family::Utf8, true},
      {"ISO-8859-1", &encLatin1, Family::Latin1, false},
      {"ISO-8859-1 NS", &encLatin1Ns, Family::Latin1, false},
      {"US-ASCII", &encAscii, Family::Ascii, false},
      {"US-ASCII NS", &encAsciiNs, Family::Ascii, false},
      {"UTF-16LE", &encUtf16Le, Family::Utf16Le, false},
      {"UTF-16LE NS", &encUtf16LeNs, Family::Utf16Le, false},
      {"UTF-16BE", &encUtf16Be, Family::Utf16Be, false},
      {"UTF-16BE NS", &encUtf16BeNs, Family::Utf16Be, false},
      {"UTF-16 internal", &encUtf16Internal, Family::Utf16Le, true},
      {"UTF-16 internal NS", &encUtf16InternalNs, Family::Utf16Le, true},
      {"caller-described", makeUserEncoding(false), Family::User, false},
      {"caller-described NS", makeUserEncoding(true), Family::User, false},
  };
  return all;
}

const Subject* subjectOf(const Encoding* enc) {
  for (const Subject& s : subjects())
    if (s.enc == enc) return &s;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Plain re-reading of accepted text, independent of the tokenizer's tables.

bool isUtf16(Family f) { return f == Family::Utf16Le || f == Family::Utf16Be; }

unsigned unitAt(Family f, const char* p) {
  return f == Family::Utf16Le ? byteAt(p, 1) << 8 | byteAt(p, 0) : byteAt(p, 0) << 8 | byteAt(p, 1);
}

// Bytes of the character at p.
int charWidth(Family f, const char* p) {
  const unsigned b = byteAt(p, 0);
  switch (f) {
    case Family::Utf8:
      return b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    case Family::Latin1:
    case Family::Ascii:
      return 1;
    case Family::Utf16Le:
    case Family::Utf16Be: {
      const unsigned u = unitAt(f, p);
      return u >= 0xD800 && u <= 0xDBFF ? 4 : 2;
    }
    case Family::User: {
      const int m = userMap().map[b];
      return m <= -2 ? -m : 1;
    }
  }
  return 1;
}

// The code point of the character at p, read as the converters define it (a
// high surrogate takes the next unit, whatever it is, as its low half).
std::uint32_t codePointAt(Family f, const char* p) {
  const unsigned b = byteAt(p, 0);
  switch (f) {
    case Family::Utf8:
      switch (charWidth(f, p)) {
        case 1: return b;
        case 2: return (b & 0x1F) << 6 | (byteAt(p, 1) & 0x3F);
        case 3: return (b & 0x0F) << 12 | (byteAt(p, 1) & 0x3F) << 6 | (byteAt(p, 2) & 0x3F);
        default:
          return (b & 0x07) << 18 | (byteAt(p, 1) & 0x3F) << 12 | (byteAt(p, 2) & 0x3F) << 6 | (byteAt(p, 3) & 0x3F);
      }
    case Family::Latin1:
    case Family::Ascii:
      return b;
    case Family::Utf16Le:
    case Family::Utf16Be: {
      const unsigned u = unitAt(f, p);
      if (u >= 0xD800 && u <= 0xDBFF) return 0x10000 + ((u & 0x3FF) << 10) + (unitAt(f, p + 2) & 0x3FF);
      return u;
    }
    case Family::User: {
      const int m = userMap().map[b];
      return static_cast<std::uint32_t>(m >= 0 ? m : userSequenceValue(nullptr, p));
    }
  }
  return b;
}

// The ASCII character at p, or -1.
int asciiAt(Family f, const char* p) {
  if (isUtf16(f)) {
    const unsigned u = unitAt(f, p);
    return u < 0x80 ? static_cast<int>(u) : -1;
  }
  const unsigned b = byteAt(p, 0);
  if (b >= 0x80) return -1;
  if (f == Family::User && userMap().map[b] != static_cast<int>(b)) return -1;
  return static_cast<int>(b);
}

struct Decoded {
  std::vector<std::uint32_t> codePoints;
  std::vector<const char*> starts;  // where each character begins
};

Decoded decode(Family f, const char* begin, const char* end) {
  Decoded d;
  for (const char* p = begin; p < end;) {
    const int width = charWidth(f, p);
    check(end - p >= width, "an accepted token ends on a whole character");
    d.codePoints.push_back(codePointAt(f, p));
    d.starts.push_back(p);
    p += width;
  }
  return d;
}

// The text of [begin, end) if every character is ASCII.
bool asciiText(Family f, const char* begin, const char* end, std::string* out) {
  out->clear();
  for (const char* p = begin; p < end; p += charWidth(f, p)) {
    const int c = asciiAt(f, p);
    if (c < 0) return false;
    out->push_back(static_cast<char>(c));
  }
  return true;
}

void appendUtf8(std::string* out, std::uint32_t c) {
  char buffer[4];
  const int n = XmlUtf8Encode(static_cast<int>(c), buffer);
  check(n > 0, "code points of accepted text can be encoded");
  out->append(buffer, static_cast<std::size_t>(n));
}

// ---------------------------------------------------------------------------
// Converters

// Converts [begin, end) in calls with output blocks of varied small sizes.
void checkConverters(const Subject& s, const char* begin, const char* end, SmallRandom& sizes) {
  const Encoding* enc = s.enc;
  const Decoded d = decode(s.family, begin, end);

  std::string expectedUtf8;
  for (std::uint32_t c : d.codePoints) appendUtf8(&expectedUtf8, c);
  std::vector<std::uint16_t> expectedUtf16;
  if (isUtf16(s.family)) {
    for (const char* p = begin; p < end; p += 2) expectedUtf16.push_back(static_cast<std::uint16_t>(unitAt(s.family, p)));
  } else {
    for (std::uint32_t c : d.codePoints) {
      unsigned short units[2];
      const int n = XmlUtf16Encode(static_cast<int>(c), units);
      expectedUtf16.insert(expectedUtf16.end(), units, units + n);
    }
  }

  std::string utf8;
  const char* from = begin;
  bool stalled = false;
  for (;;) {
    const std::size_t room = stalled ? 4 : sizes.between1And(sizes.next() % 4 == 0 ? 64 : 5);
    std::unique_ptr<char[]> block(new char[room]);
    char* to = block.get();
    const char* const before = from;
    const ConvertResult r = enc->toUtf8(enc, &from, end, &to, block.get() + room);
    check(from >= before && from <= end, "toUtf8 keeps the input cursor in range", s.label);
    check(to >= block.get() && to <= block.get() + room, "toUtf8 keeps the output cursor in range", s.label);
    utf8.append(block.get(), static_cast<std::size_t>(to - block.get()));
    if (r == ConvertResult::Completed) {
      check(from == end, "toUtf8 Completed consumes everything", s.label);
      break;
    }
    check(r == ConvertResult::OutputFull, "toUtf8 of accepted text only stops for room", s.label);
    check(from < end, "toUtf8 OutputFull leaves input", s.label);
    check(!(stalled && from == before), "toUtf8 progresses with room for any character", s.label);
    stalled = from == before;
  }
  check(utf8 == expectedUtf8, "toUtf8 gives the characters of the token", s.label);

  std::vector<std::uint16_t> utf16;
  from = begin;
  stalled = false;
  for (;;) {
    const std::size_t room = stalled ? 2 : sizes.between1And(sizes.next() % 4 == 0 ? 32 : 3);
    std::unique_ptr<std::uint16_t[]> block(new std::uint16_t[room]);
    std::uint16_t* to = block.get();
    const char* const before = from;
    const ConvertResult r = enc->toUtf16(enc, &from, end, &to, block.get() + room);
    check(from >= before && from <= end, "toUtf16 keeps the input cursor in range", s.label);
    check(to >= block.get() && to <= block.get() + room, "toUtf16 keeps the output cursor in range", s.label);
    utf16.insert(utf16.end(), block.get(), to);
    if (r == ConvertResult::Completed) {
      check(from == end, "toUtf16 Completed consumes everything", s.label);
      break;
    }
    check(r != ConvertResult::InputIncomplete || to == block.get() + room || from < end,
          "toUtf16 InputIncomplete leaves input", s.label);
    check(!(stalled && from == before), "toUtf16 progresses with room for any character", s.label);
    stalled = from == before;
  }
  check(utf16 == expectedUtf16, "toUtf16 gives the units of the token", s.label);
}

// ---------------------------------------------------------------------------
// One scanner call under the contract.

const char kUntouched = 0;

struct Answer {
  TokenKind kind;
  const char* next;
};

// current: the encoding variable, which a detecting object sets during the
// call; the answer is judged by the encoding that gave it.
Answer callScanner(ScanFn scan, const Encoding* enc, const Encoding* const* current, const char* p,
                   const char* end, const char* label) {
  const char* next = &kUntouched;
  const TokenKind kind = scan(enc, p, end, &next);
  const int unitBytes = (*current)->minCharBytes;
  const int k = static_cast<int>(kind);
  const bool known = (k >= -5 && k <= 42) || k == -15 || k == -18 || k == -19 || k == -20 || k == -24 ||
                     k == -26 || k == -27 || k == -41;
  check(known, "scanners answer known codes", label);
  if (k > 0) {
    check(next >= p && next <= end, "a token ends within the range", label);
    check(next > p || kind == TokenKind::InstanceStart, "a positive token advances", label);
    check((next - p) % unitBytes == 0, "a token ends on a whole unit", label);
  } else if (kind == TokenKind::Invalid) {
    check(next >= p && next < end, "Invalid names a character in the range", label);
    check((next - p) % unitBytes == 0, "Invalid names the start of a unit", label);
  } else if (kind == negated(TokenKind::PrologSpace)) {
    // In UTF-16 the end is that of the whole units: an odd byte stays.
    check(next == end - (end - p) % unitBytes, "a trailing CR in the prolog sets next to end", label);
  } else {
    check(next == &kUntouched, "a negative answer leaves next untouched", label);
  }
  if (p == end) check(kind == TokenKind::NoInput || kind == TokenKind::Partial, "an empty range has no token", label);
  return {kind, next};
}

// Runs a literal scanner over accepted literal text and checks each answer.
void scanLiteral(const Subject& s, LiteralKind literal, const char* begin, const char* end, bool textIsAttributeValue,
                 SmallRandom& sizes) {
  const ScanFn scan = literalScannerFor(s.enc, literal);
  const int unit = s.enc->minCharBytes;
  for (const char* p = begin;;) {
    const Answer a = callScanner(scan, s.enc, &s.enc, p, end, s.label);
    if (static_cast<int>(a.kind) <= 0) {
      if (textIsAttributeValue) {
        // A start tag that the content scanner accepted holds only well-formed
        // values; only a CR at the end of the value can be left over.
        check(a.kind == TokenKind::NoInput || a.kind == TokenKind::TrailingCarriageReturn,
              "an accepted attribute value re-scans without error", s.label);
      }
      return;
    }
    if (a.kind == TokenKind::CharRef) {
      const int value = s.enc->charRefValue(s.enc, p);
      check(value == -1 || (value > 0 && value <= 0x10FFFF), "charRefValue answers a code point or -1", s.label);
    } else if (a.kind == TokenKind::EntityRef) {
      s.enc->predefinedEntityChar(s.enc, p + unit, a.next - unit);
    }
    checkConverters(s, p, a.next, sizes);
    p = a.next;
  }
}

// ---------------------------------------------------------------------------
// Operations on accepted tokens (slots 6 to 13).

void checkNameEquals(const Subject& s, const char* begin, const char* end) {
  std::string text;
  const bool ascii = asciiText(s.family, begin, end, &text);
  for (const char* keyword : {"ENTITY", "DOCTYPE", "PCDATA", "xml", "version", "a", ""}) {
    const int answer = s.enc->nameEqualsAscii(s.enc, begin, end, keyword);
    check((answer != 0) == (ascii && text == keyword), "nameEqualsAscii agrees with the characters", s.label);
  }
}

void checkMeasuredName(const Subject& s, const char* name, const char* limit, const char* exactEnd) {
  const int length = s.enc->measureName(s.enc, name);
  check(length > 0 && name + length <= limit, "measureName stays within the token", s.label);
  check(length % s.enc->minCharBytes == 0, "measureName counts whole units", s.label);
  if (exactEnd != nullptr) check(name + length == exactEnd, "measureName measures the whole name", s.label);
}

bool isPubidChar(int c) {
  if (c < 0) return false;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::strchr(" \r\n-'()+,./:=?;!*#@$_%", c) != nullptr && c != 0;
}

void checkPublicIdOf(const Subject& s, const char* begin, const char* end) {
  const int unit = s.enc->minCharBytes;
  const char* bad = nullptr;
  const int answer = s.enc->checkPublicId(s.enc, begin, end, &bad);
  const char* expectedBad = nullptr;
  for (const char* p = begin + unit; p < end - unit; p += charWidth(s.family, p)) {
    if (!isPubidChar(asciiAt(s.family, p))) {
      expectedBad = p;
      break;
    }
  }
  check((answer != 0) == (expectedBad == nullptr), "checkPublicId accepts exactly the PubidChar set", s.label);
  if (answer == 0) check(bad == expectedBad, "checkPublicId names the first bad character", s.label);
}

void checkCharRef(const Subject& s, const char* begin, const char* end) {
  const int unit = s.enc->minCharBytes;
  std::string text;
  check(asciiText(s.family, begin, end, &text), "a character reference is ASCII", s.label);
  const bool hex = text.size() > 2 && text[2] == 'x';
  std::uint64_t value = 0;
  bool tooBig = false;
  for (std::size_t i = hex ? 3 : 2; i + 1 < text.size(); ++i) {
    const char c = text[i];
    const unsigned digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    value = value * (hex ? 16 : 10) + digit;
    if (value > 0x10FFFF) {
      tooBig = true;
      break;
    }
  }
  bool allowed = !tooBig && value != 0 && !(value >= 0xD800 && value <= 0xDFFF) && value != 0xFFFE &&
                 value != 0xFFFF;
  if (value < 0x20 && value != 0x09 && value != 0x0A && value != 0x0D) allowed = false;
  const int answer = s.enc->charRefValue(s.enc, begin);
  check(answer == (allowed ? static_cast<int>(value) : -1), "charRefValue reads the reference", s.label);
  (void)unit;
}

void checkStartTag(const Subject& s, TokenKind kind, const char* begin, const char* end, SmallRandom& sizes) {
  const int unit = s.enc->minCharBytes;
  checkMeasuredName(s, begin + unit, end, nullptr);
  const int nameLength = s.enc->measureName(s.enc, begin + unit);
  const char* afterName = s.enc->skipSpace(s.enc, begin + unit + nameLength);
  check(afterName < end, "skipSpace stops inside the tag", s.label);

  AttributeSpan few[2];
  const int count = s.enc->collectAttributes(s.enc, begin, 2, few);
  const bool withAttributes =
      kind == TokenKind::StartTagWithAttributes || kind == TokenKind::EmptyElementWithAttributes;
  check(withAttributes ? count >= 1 : count == 0, "collectAttributes counts the attributes", s.label);
  std::vector<AttributeSpan> spans(static_cast<std::size_t>(count > 0 ? count : 1));
  check(s.enc->collectAttributes(s.enc, begin, count, spans.data()) == count,
        "collectAttributes counts the same with room for all", s.label);
  for (int i = 0; i < count && i < 2; ++i) {
    check(few[i].name == spans[i].name && few[i].valueStart == spans[i].valueStart &&
              few[i].valueEnd == spans[i].valueEnd && few[i].valueChanges == spans[i].valueChanges,
          "collectAttributes fills the first spans whatever the capacity", s.label);
  }
  const char* previousEnd = begin + unit + nameLength;
  for (int i = 0; i < count; ++i) {
    const AttributeSpan& a = spans[static_cast<std::size_t>(i)];
    check(a.name > previousEnd && a.valueStart > a.name && a.valueEnd >= a.valueStart && a.valueEnd < end,
          "attribute spans lie in order inside the tag", s.label);
    check(a.valueChanges == 0 || a.valueChanges == kValueTextChanges, "collectAttributes marks a value as written or not",
          s.label);
    checkMeasuredName(s, a.name, a.valueStart, nullptr);
    scanLiteral(s, LiteralKind::AttributeValue, a.valueStart, a.valueEnd, true, sizes);
    previousEnd = a.valueEnd;
  }
}

void examineToken(const Subject& s, TokenKind kind, const char* begin, const char* end, SmallRandom& sizes) {
  const int unit = s.enc->minCharBytes;
  switch (kind) {
    case TokenKind::ByteOrderMark:
    case TokenKind::InstanceStart:
      return;
    case TokenKind::StartTagWithAttributes:
    case TokenKind::StartTagNoAttributes:
    case TokenKind::EmptyElementWithAttributes:
    case TokenKind::EmptyElementNoAttributes:
      checkStartTag(s, kind, begin, end, sizes);
      break;
    case TokenKind::EndTag:
      checkMeasuredName(s, begin + 2 * unit, end, nullptr);
      break;
    case TokenKind::EntityRef: {
      checkMeasuredName(s, begin + unit, end, end - unit);
      const int c = s.enc->predefinedEntityChar(s.enc, begin + unit, end - unit);
      std::string name;
      const bool ascii = asciiText(s.family, begin + unit, end - unit, &name);
      const int expected = !ascii             ? 0
                           : name == "lt"     ? '<'
                           : name == "gt"     ? '>'
                           : name == "amp"    ? '&'
                           : name == "apos"   ? '\''
                           : name == "quot"   ? '"'
                                              : 0;
      check(c == expected, "predefinedEntityChar knows the five entities", s.label);
      break;
    }
    case TokenKind::CharRef:
      checkCharRef(s, begin, end);
      break;
    case TokenKind::XmlDeclaration:
      for (int isTextDecl = 0; isTextDecl < 2; ++isTextDecl) {
        const char* bad = nullptr;
        const char* versionStart = nullptr;
        const char* versionEnd = nullptr;
        const char* encodingName = nullptr;
        const Encoding* named = nullptr;
        int standalone = -1;
        const int ok = XmlParseXmlDecl(isTextDecl, s.enc, begin, end, &bad, &versionStart, &versionEnd,
                                       &encodingName, &named, &standalone);
        if (ok) {
          check(versionStart == nullptr || (versionStart > begin && versionEnd <= end && versionEnd > versionStart),
                "the version lies inside the declaration", s.label);
          check(encodingName == nullptr || (encodingName > begin && encodingName < end),
                "the encoding name lies inside the declaration", s.label);
          check(standalone >= -1 && standalone <= 1, "standalone is -1, 0 or 1", s.label);
        } else {
          check(bad != nullptr && bad >= begin && bad <= end, "a bad declaration names a position in it", s.label);
        }
      }
      break;
    case TokenKind::Name:
    case TokenKind::NameToken:
    case TokenKind::PrefixedName:
      checkMeasuredName(s, begin, end, end);
      checkNameEquals(s, begin, end);
      break;
    case TokenKind::NameWithQuestion:
    case TokenKind::NameWithAsterisk:
    case TokenKind::NameWithPlus:
      checkMeasuredName(s, begin, end, end - unit);
      break;
    case TokenKind::HashName:
      checkNameEquals(s, begin + unit, end);
      break;
    case TokenKind::DeclarationOpen:
      checkNameEquals(s, begin + 2 * unit, end);
      break;
    case TokenKind::Literal:
      checkPublicIdOf(s, begin, end);
      scanLiteral(s, LiteralKind::EntityValue, begin + unit, end - unit, false, sizes);
      scanLiteral(s, LiteralKind::AttributeValue, begin + unit, end - unit, false, sizes);
      break;
    default:
      break;
  }
  checkConverters(s, begin, end, sizes);
}

// Line and column over [begin, end), counted from the characters.
void expectedAdvance(const Subject& s, const char* begin, const char* end, TextPosition* pos) {
  const Decoded d = decode(s.family, begin, end);
  for (std::size_t i = 0; i < d.codePoints.size(); ++i) {
    const std::uint32_t c = d.codePoints[i];
    if (c == '\n' || (c == '\r' && !s.crIsSpace)) {
      ++pos->lineNumber;
      pos->columnNumber = 0;
      if (c == '\r' && i + 1 < d.codePoints.size() && d.codePoints[i + 1] == '\n') ++i;
    } else {
      ++pos->columnNumber;
    }
  }
}

// ---------------------------------------------------------------------------
// Token-by-token runs

struct Token {
  int kind;
  std::size_t begin, end;  // offsets from the start of the text
  bool operator==(const Token&) const = default;
};

struct Run {
  const Encoding** current;  // the current-encoding variable; may designate the detecting object
  ScanState state;
  std::vector<Token> tokens;
  TokenKind last = TokenKind::NoInput;
  std::size_t stoppedAt = 0;   // offset of the call that ended the run
  std::size_t invalidAt = 0;   // for Invalid: the offset it names
  TextPosition position{0, 0};
};

// Where a token leaves the scanner, as the parser would switch.
ScanState stateAfter(ScanState state, TokenKind kind) {
  switch (kind) {
    case TokenKind::InstanceStart: return ScanState::Content;
    case TokenKind::CdataSectionOpen: return ScanState::CdataSection;
    case TokenKind::CdataSectionClose: return ScanState::Content;
    case TokenKind::IgnoreSection: return ScanState::Prolog;
    default: return state;
  }
}

// Scans [text + from, end) until an answer other than a token; text is the
// start of the whole text (offsets are counted from it).
// moreMayFollow: the range is a prefix of the text. One byte does not tell
// the detecting object whether UTF-16LE follows in the prolog, so with more
// input to come the parser waits for a second byte.
void continueRun(Run& run, const char* text, std::size_t from, const char* end, bool moreMayFollow,
                 SmallRandom& sizes) {
  const char* p = text + from;
  const char* instanceStartAt = nullptr;
  for (;;) {
    const Encoding* enc = *run.current;
    const Subject* known = subjectOf(enc);
    if (known == nullptr && moreMayFollow && run.state == ScanState::Prolog && end - p == 1) {
      run.last = TokenKind::Partial;
      run.stoppedAt = static_cast<std::size_t>(p - text);
      return;
    }
    const char* label = known != nullptr ? known->label : "detecting";
    const Answer a = callScanner(scannerFor(enc, run.state), enc, run.current, p, end, label);
    if (known == nullptr) {
      // The detecting object hands over to a built-in one, or waits.
      check(subjectOf(*run.current) != nullptr || static_cast<int>(a.kind) < 0,
            "detection chooses an encoding before answering");
    }
    if (static_cast<int>(a.kind) <= 0) {
      run.last = a.kind;
      run.stoppedAt = static_cast<std::size_t>(p - text);
      run.invalidAt = a.kind == TokenKind::Invalid ? static_cast<std::size_t>(a.next - text) : 0;
      return;
    }
    const Subject* chosen = subjectOf(*run.current);
    check(chosen != nullptr, "a token is scanned with a real encoding");
    if (a.kind == TokenKind::InstanceStart) {
      check(instanceStartAt != p, "InstanceStart is answered once per position");
      instanceStartAt = p;
    }
    run.tokens.push_back({static_cast<int>(a.kind), static_cast<std::size_t>(p - text),
                          static_cast<std::size_t>(a.next - text)});
    if (a.kind != TokenKind::ByteOrderMark) {
      examineToken(*chosen, a.kind, p, a.next, sizes);
      TextPosition expected = run.position;
      expectedAdvance(*chosen, p, a.next, &expected);
      chosen->enc->advancePosition(chosen->enc, p, a.next, &run.position);
      check(run.position.lineNumber == expected.lineNumber && run.position.columnNumber == expected.columnNumber,
            "advancePosition counts lines and characters", chosen->label);
    }
    run.state = stateAfter(run.state, a.kind);
    p = a.next;
  }
}

// Runs of data and of prolog white space may be cut anywhere.
std::vector<Token> merged(const std::vector<Token>& tokens, bool dropTrailingData) {
  std::vector<Token> out;
  for (const Token& t : tokens) {
    const bool cuttable = t.kind == static_cast<int>(TokenKind::DataChars) ||
                          t.kind == static_cast<int>(TokenKind::PrologSpace);
    if (cuttable && !out.empty() && out.back().kind == t.kind && out.back().end == t.begin) {
      out.back().end = t.end;
    } else {
      out.push_back(t);
    }
  }
  // Data before a "]]>" is reported with it or, when the run was cut, before.
  if (dropTrailingData && !out.empty() && out.back().kind == static_cast<int>(TokenKind::DataChars)) out.pop_back();
  return out;
}

struct Start {
  const Encoding* enc;
  ScanState state;
  const char* label;
};

void checkSplitAgreement(const Start& start, const char* text, std::size_t length, std::size_t split,
                         std::uint8_t sizeSeed) {
  // Each run has its own current-encoding variable; a detecting start
  // points it at a detector, which replaces it with its choice.
  DetectingEncoding detectors[2]{};
  const Encoding* wholeCurrent = start.enc;
  const Encoding* cutCurrent = start.enc;
  if (start.enc == nullptr) {
    XmlInitEncoding(&detectors[0], &wholeCurrent, nullptr);
    XmlInitEncoding(&detectors[1], &cutCurrent, nullptr);
  }

  Run whole{&wholeCurrent, start.state, {}};
  SmallRandom sizes(sizeSeed);
  continueRun(whole, text, 0, text + length, false, sizes);

  // The prefix in a block of its own, so that reading past it is caught.
  std::unique_ptr<char[]> prefix = exactCopy(std::string_view(text, split));
  Run cut{&cutCurrent, start.state, {}};
  SmallRandom prefixSizes(sizeSeed + 1u);
  continueRun(cut, prefix.get(), 0, prefix.get() + split, true, prefixSizes);

  if (cut.last == TokenKind::Invalid) {
    // Nothing that follows can mend an error already in the prefix.
    check(whole.last == TokenKind::Invalid && whole.invalidAt == cut.invalidAt,
          "an error in the prefix is the error of the whole text", start.label);
  } else {
    SmallRandom restSizes(sizeSeed + 2u);
    continueRun(cut, text, cut.stoppedAt, text + length, false, restSizes);
  }
  check(cut.last == whole.last, "the split run ends with the same answer", start.label);
  check(cut.stoppedAt == whole.stoppedAt || cut.last == TokenKind::Invalid,
        "the split run stops at the same place", start.label);
  check(cut.invalidAt == whole.invalidAt, "the split run finds the same error", start.label);
  const bool invalid = whole.last == TokenKind::Invalid;
  check(merged(cut.tokens, invalid) == merged(whole.tokens, invalid), "the split run gives the same tokens",
        start.label);
  if (!invalid) {
    check(cut.position.lineNumber == whole.position.lineNumber &&
              cut.position.columnNumber == whole.position.columnNumber,
          "the split run counts the same position", start.label);
  }
}

}  // namespace
}  // namespace morvu::detail::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvu::detail;
  using namespace morvu::detail::fuzz;
  InputReader input(data, size);
  const unsigned splitHigh = input.byte();
  const unsigned splitLow = input.byte();
  const std::uint8_t sizeSeed = input.byte();
  const std::string_view rest = input.rest();
  if (rest.size() > 1 << 16) return 0;

  std::unique_ptr<char[]> text = exactCopy(rest);
  const std::size_t split = (splitHigh << 8 | splitLow) % (rest.size() + 1);

  std::vector<Start> starts;
  for (const Subject& s : subjects()) {
    for (ScanState state : {ScanState::Prolog, ScanState::Content, ScanState::CdataSection, ScanState::IgnoreSection})
      starts.push_back({s.enc, state, s.label});
  }
  // A null object stands for the detecting one.
  starts.push_back({nullptr, ScanState::Prolog, "detecting, prolog"});
  starts.push_back({nullptr, ScanState::Content, "detecting, content"});

  for (const Start& start : starts) checkSplitAgreement(start, text.get(), rest.size(), split, sizeSeed);
  return 0;
}
