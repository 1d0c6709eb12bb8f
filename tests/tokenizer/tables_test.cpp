// The name-character tables, the byte-class tables, the UTF-8 multi-byte
// tests and the fields of the built-in objects.
#include <gtest/gtest.h>

#include <bit>
#include <set>

#include "morvu_internals.h"
#include "tokenizer/byte_class_tables.h"
#include "tokenizer/encodings.h"
#include "tokenizer/name_char_tables.h"
#include "tokenizer/utf8_tests.h"

namespace morvu::detail {
namespace {

// Pins the lookup data by which the tokenizer classes bytes and code points to values written out
// by hand or worked out in a second way. Name characters come first: the answers over chosen
// ranges, then the page layout behind them. The byte classes follow, with the lower half spelled
// out for encUtf8 and the other objects compared with it. The multi-byte tests are then held
// against a plain decoder whose code points go back through the name lookups, so that comparison
// relies on the first tests. The index tables and the accessors come last.
struct NameEntry {
  std::uint32_t first, last;
  bool nameStart, name;
};

// The telling entries: letters, the Latin-1 letters outside Appendix B,
// extenders, combining marks, digits, ideographs and the Hangul block.
const NameEntry tellingEntries[] = {
    {0x0041, 0x005A, true, true},   {0x0030, 0x0039, false, true},  {0x005F, 0x005F, true, true},
    {0x003A, 0x003A, true, true},   {0x002E, 0x002E, false, true},  {0x002D, 0x002D, false, true},
    {0x0020, 0x0020, false, false}, {0x00C0, 0x00D6, true, true},   {0x00D7, 0x00D7, false, false},
    {0x00D8, 0x00F6, true, true},   {0x00F8, 0x0131, true, true},   {0x0132, 0x0133, false, false},
    {0x00AA, 0x00AA, false, false}, {0x00B5, 0x00B5, false, false}, {0x00BA, 0x00BA, false, false},
    {0x00B7, 0x00B7, false, true},  {0x02D0, 0x02D1, false, true},  {0x0387, 0x0387, false, true},
    {0x0640, 0x0640, false, true},  {0x0E46, 0x0E46, false, true},  {0x3005, 0x3005, false, true},
    {0x0300, 0x0345, false, true},  {0x20D0, 0x20DC, false, true},  {0x20E1, 0x20E1, false, true},
    {0x20DD, 0x20E0, false, false}, {0x0660, 0x0669, false, true},  {0x0E50, 0x0E59, false, true},
    {0x3007, 0x3007, true, true},   {0x3021, 0x3029, true, true},   {0x4E00, 0x9FA5, true, true},
    {0xAC00, 0xD7A3, true, true},   {0x9FA6, 0xABFF, false, false}, {0xD7A4, 0xFFFF, false, false},
};

TEST(NameTables, TellingEntries) {
  for (const NameEntry& e : tellingEntries) {
    // The counter is 32 bits wide, so the entry that ends at 0xFFFF stops at 0x10000; a 16-bit
    // counter would wrap to 0 and never leave the loop.
    for (std::uint32_t c = e.first; c <= e.last; ++c) {
      // ASSERT leaves at the first wrong code point; EXPECT could print a line for each of the
      // 20,902 in 0x4E00 to 0x9FA5.
      ASSERT_EQ(isNameStartCodePoint(c), e.nameStart) << std::hex << c;
      ASSERT_EQ(isNameCodePoint(c), e.name) << std::hex << c;
    }
  }
  // The high part of 0x10000 is 0x100, one past the 256 page entries walked below, so code points
  // from here up must get their "no" without a page.
  EXPECT_FALSE(isNameCodePoint(0x10000));
  EXPECT_FALSE(isNameStartCodePoint(0x10FFFF));
}

// The two lookups have separate page arrays, so nothing in their form makes one set contain the
// other. This walks the whole 16-bit range to show that it does.
TEST(NameTables, EveryNameStartIsAName) {
  for (std::uint32_t c = 0; c <= 0xFFFF; ++c)
    if (isNameStartCodePoint(c)) {
      ASSERT_TRUE(isNameCodePoint(c)) << std::hex << c;
    }
}

TEST(NameTables, PageStructure) {
  // High bytes whose 256 code points are mixed, neither all in nor all out, so that both arrays
  // must point to a page of real bits, numbered 2 or above. 0x9F and 0xD7 are here because the
  // ideographs end at 0x9FA5 and the Hangul block at 0xD7A3, partway through.
  const std::set<unsigned> ownPages = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x09, 0x0A, 0x0B, 0x0C,
                                       0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x1E, 0x1F, 0x21, 0x30, 0x31, 0x9F, 0xD7};
  std::set<unsigned> used;
  int fullInStart = 0, fullInName = 0;
  for (unsigned h = 0; h < 256; ++h) {
    // High bytes that lie wholly inside the ideographs or the Hangul block. They share page 1, so
    // 0x4E and 0x9E store no bits of their own.
    const bool ideographs = (h >= 0x4E && h <= 0x9E) || (h >= 0xAC && h <= 0xD6);
    const unsigned start = nameStartPages[h], name = nameCharPages[h];
    used.insert(start);
    used.insert(name);
    fullInStart += start == 1;
    fullInName += name == 1;
    if (ownPages.count(h)) {
      EXPECT_GE(start, 2u) << std::hex << h;
      EXPECT_GE(name, 2u) << std::hex << h;
    } else if (h == 0x20) {
      // 0x20 holds combining marks such as 0x20D0 but nothing that may start a name. The start
      // array can therefore use the shared empty page 0, while the name array needs a page with
      // bits.
      EXPECT_EQ(start, 0u);
      EXPECT_GE(name, 2u);
    } else {
      EXPECT_EQ(start, ideographs ? 1u : 0u) << std::hex << h;
      EXPECT_EQ(name, ideographs ? 1u : 0u) << std::hex << h;
    }
  }
  // 0x4E to 0x9E is 81 high bytes and 0xAC to 0xD6 is 43, together 124.
  EXPECT_EQ(fullInStart, 124);
  EXPECT_EQ(fullInName, 124);
  // The 23 mixed high bytes refer to a page twice, once from each array, and 0x20 once more: 47
  // references to pages from 2 up. With pages 0 and 1 counted there are 40 distinct numbers, so 38
  // pages serve those 47 references and some are shared. A highest number of 39 then means that
  // the numbering has no gap.
  EXPECT_EQ(used.size(), 40u);
  EXPECT_EQ(*used.rbegin(), 39u);
  for (int w = 0; w < wordsPerNamePage; ++w) {
    // A page number times wordsPerNamePage gives the page's first word. Page 0 must be all zeros
    // and page 1 all ones, since the high bytes without mixed content rely on them.
    EXPECT_EQ(namePageBits[w], 0u);
    EXPECT_EQ(namePageBits[wordsPerNamePage + w], ~0u);
  }
}

TEST(ByteClasses, BuiltInObjects) {
  // One row per object. The six classes are those of bytes 0x0D, 0x3A, 0x80, 0xAA, 0xC3 and 0xFE,
  // at which the objects differ from one another.
  struct Expect {
    const TableEncoding* enc;
    int minCharBytes;
    int nativeUtf8, littleEndianUtf16;
    ByteClass cr, colon, b80, bAA, bC3, bFE;
  };
  using C = ByteClass;
  // Rows come in pairs, and the second of a pair differs from the first only in the class of the
  // colon. The UTF-16 rows carry the same upper-half classes as Latin-1. Byte 0xAA is NameStart in
  // those tables although isNameCodePoint refuses 0x00AA, so the built-in classes cannot be
  // regenerated from the name lookups alone.
  const Expect rows[] = {
      {&encUtf8, 1, 1, 0, C::CarriageReturn, C::NameStart, C::Trail, C::Trail, C::Lead2, C::Malformed},
      {&encUtf8Ns, 1, 1, 0, C::CarriageReturn, C::Colon, C::Trail, C::Trail, C::Lead2, C::Malformed},
      {&encUtf8Internal, 1, 1, 0, C::Space, C::NameStart, C::Trail, C::Trail, C::Lead2, C::Malformed},
      {&encUtf8InternalNs, 1, 1, 0, C::Space, C::Colon, C::Trail, C::Trail, C::Lead2, C::Malformed},
      {&encLatin1, 1, 0, 0, C::CarriageReturn, C::NameStart, C::Other, C::NameStart, C::NameStart, C::NameStart},
      {&encLatin1Ns, 1, 0, 0, C::CarriageReturn, C::Colon, C::Other, C::NameStart, C::NameStart, C::NameStart},
      {&encAscii, 1, 1, 0, C::CarriageReturn, C::NameStart, C::Illegal, C::Illegal, C::Illegal, C::Illegal},
      {&encAsciiNs, 1, 1, 0, C::CarriageReturn, C::Colon, C::Illegal, C::Illegal, C::Illegal, C::Illegal},
      {&encUtf16Le, 2, 0, 1, C::CarriageReturn, C::NameStart, C::Other, C::NameStart, C::NameStart, C::NameStart},
      {&encUtf16LeNs, 2, 0, 1, C::CarriageReturn, C::Colon, C::Other, C::NameStart, C::NameStart, C::NameStart},
      {&encUtf16Be, 2, 0, 0, C::CarriageReturn, C::NameStart, C::Other, C::NameStart, C::NameStart, C::NameStart},
      {&encUtf16BeNs, 2, 0, 0, C::CarriageReturn, C::Colon, C::Other, C::NameStart, C::NameStart, C::NameStart},
      {&encUtf16Internal, 2, 0, 1, C::Space, C::NameStart, C::Other, C::NameStart, C::NameStart, C::NameStart},
      {&encUtf16InternalNs, 2, 0, 1, C::Space, C::Colon, C::Other, C::NameStart, C::NameStart, C::NameStart},
  };
  for (const Expect& e : rows) {
    // The trace prints the row's index, since the expectations below do not name the object.
    SCOPED_TRACE(&e - rows);
    EXPECT_EQ(e.enc->minCharBytes, e.minCharBytes);
    EXPECT_EQ(e.enc->nativeUtf8, e.nativeUtf8);
    // UTF-16 is native where its byte order is the host's: little-endian on
    // x86-64 and ARM64, big-endian on s390x.
    const bool hostIsLittleEndian = std::endian::native == std::endian::little;
    // For encUtf16Le on a little-endian host both sides of the inner comparison are true, giving
    // 1; on a big-endian host it gives 0. One-byte objects fail the first condition and give 0 on
    // either.
    EXPECT_EQ(e.enc->nativeUtf16, e.minCharBytes == 2 && (e.littleEndianUtf16 != 0) == hostIsLittleEndian);
    EXPECT_EQ(e.enc->byteClass[0x0D], e.cr);
    EXPECT_EQ(e.enc->byteClass[0x3A], e.colon);
    EXPECT_EQ(e.enc->byteClass[0x80], e.b80);
    EXPECT_EQ(e.enc->byteClass[0xAA], e.bAA);
    EXPECT_EQ(e.enc->byteClass[0xC3], e.bC3);
    EXPECT_EQ(e.enc->byteClass[0xFE], e.bFE);
    // The lower half is the same everywhere but for CR and ":".
    for (unsigned b = 0; b < 0x80; ++b)
      if (b != 0x0D && b != 0x3A) {
        // Comparing with encUtf8 carries the classes that LowerHalf checks over to the other
        // objects.
        ASSERT_EQ(e.enc->byteClass[b], encUtf8.byteClass[b]) << b;
      }
    EXPECT_NE(e.enc->scanContent, nullptr);
    EXPECT_NE(e.enc->toUtf8, nullptr);
  }
  // The UTF-16 byte orders have their own scanners; the single-byte objects share theirs.
  EXPECT_EQ(encLatin1.scanProlog, encUtf8.scanProlog);
  // Reading a unit depends on which of its bytes comes first, so the two orders cannot share a
  // scanner. The internal object is expected to use the little-endian one.
  EXPECT_NE(encUtf16Le.scanProlog, encUtf16Be.scanProlog);
  EXPECT_EQ(encUtf16Le.scanProlog, encUtf16Internal.scanProlog);
  // Latin-1 has no two-byte sequences, so its slot stays null, and code must not call through it
  // without a lead-byte class to lead there.
  EXPECT_EQ(encLatin1.invalidTest2, nullptr);
  EXPECT_EQ(encUtf8.invalidTest2, &utf8InvalidTest2);
}

TEST(ByteClasses, LowerHalf) {
  using C = ByteClass;
  // The rows take the ends of the ranges, such as "F" and "G", where HexLetter gives way to
  // NameStart. CR and ":" are left out because their class depends on the object.
  const struct {
    unsigned char b;
    ByteClass c;
  } rows[] = {
      {0x00, C::Illegal},    {0x08, C::Illegal},    {0x09, C::Space},         {0x0A, C::LineFeed},
      {0x0B, C::Illegal},    {0x0C, C::Illegal},    {0x0E, C::Illegal},       {0x1F, C::Illegal},
      {' ', C::Space},       {'!', C::Exclamation}, {'"', C::DoubleQuote},    {'#', C::Hash},
      {'$', C::Other},       {'%', C::Percent},     {'&', C::Ampersand},      {'\'', C::SingleQuote},
      {'(', C::OpenParen},   {')', C::CloseParen},  {'*', C::Asterisk},       {'+', C::Plus},
      {',', C::Comma},       {'-', C::Minus},       {'.', C::NameOther},      {'/', C::Slash},
      {'0', C::Digit},       {'9', C::Digit},       {';', C::Semicolon},      {'<', C::LessThan},
      {'=', C::Equals},      {'>', C::GreaterThan}, {'?', C::Question},       {'@', C::Other},
      {'A', C::HexLetter},   {'F', C::HexLetter},   {'G', C::NameStart},      {'Z', C::NameStart},
      {'[', C::OpenBracket}, {'\\', C::Other},      {']', C::CloseBracket},   {'^', C::Other},
      {'_', C::NameStart},   {'`', C::Other},       {'a', C::HexLetter},      {'f', C::HexLetter},
      {'g', C::NameStart},   {'z', C::NameStart},   {'{', C::Other},          {'|', C::Bar},
      {'}', C::Other},       {'~', C::Other},       {0x7F, C::Other},
  };
  for (const auto& row : rows) EXPECT_EQ(encUtf8.byteClass[row.b], row.c) << int(row.b);
  // 0xB7 may continue a name but not start one. 0xD7 and 0xF7, the multiplication and division
  // signs, are gaps among the Latin-1 letters.
  EXPECT_EQ(encLatin1.byteClass[0xB7], C::NameOther);
  EXPECT_EQ(encLatin1.byteClass[0xD7], C::Other);
  EXPECT_EQ(encLatin1.byteClass[0xF7], C::Other);
  // 0xF4 is the highest useful lead byte: F4 8F BF BF is U+10FFFF, while 0xF5 would begin at
  // 0x140000. 0xE0 remains a plain Lead3 although some of its sequences are too long a form; the
  // three-byte invalid test sorts those out.
  EXPECT_EQ(encUtf8.byteClass[0xF4], C::Lead4);
  EXPECT_EQ(encUtf8.byteClass[0xF5], C::Illegal);
  EXPECT_EQ(encUtf8.byteClass[0xFD], C::Illegal);
  EXPECT_EQ(encUtf8.byteClass[0xE0], C::Lead3);
  EXPECT_EQ(encUtf8.byteClass[0xBF], C::Trail);
}

// A reference decoder: the code point of a sequence, or -1 when it is not a
// valid XML character in its shortest form.
long referenceDecode(const unsigned char* b, int n) {
  // The lead byte itself is not checked, so callers must pass one that fits n.
  for (int i = 1; i < n; ++i)
    if ((b[i] & 0xC0) != 0x80) return -1;
  // The lead byte gives 5, 4 or 3 bits for lengths 2, 3 and 4, and each trail byte adds 6.
  long c = n == 2 ? (b[0] & 0x1F) : n == 3 ? (b[0] & 0x0F) : (b[0] & 0x07);
  for (int i = 1; i < n; ++i) c = c << 6 | (b[i] & 0x3F);
  // The smallest value that needs this length. E0 9F BF decodes to 0x7FF, which fits in two bytes,
  // so it is refused.
  const long minimum = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) return -1;
  return c;
}

TEST(Utf8Tests, AgreeWithAReferenceDecoder) {
  const Encoding* enc = &encUtf8;
  unsigned char b[4];
  // 0xC0 and 0xC1 are included though they can only give values below 0x80, for instance C1 BF for
  // 0x7F, so the invalid test must refuse all their pairs.
  for (unsigned b0 = 0xC0; b0 <= 0xDF; ++b0)
    for (unsigned b1 = 0; b1 < 256; ++b1) {
      b[0] = static_cast<unsigned char>(b0), b[1] = static_cast<unsigned char>(b1);
      const char* p = reinterpret_cast<const char*>(b);
      const long c = referenceDecode(b, 2);
      ASSERT_EQ(utf8InvalidTest2(enc, p) != 0, c < 0) << std::hex << b0 << ' ' << b1;
      // The name tests are compared only for valid sequences; their answer for others is not
      // pinned here.
      if (c < 0) continue;
      ASSERT_EQ(utf8NameCharTest2(enc, p) != 0, isNameCodePoint(static_cast<std::uint32_t>(c))) << std::hex << c;
      ASSERT_EQ(utf8NameStartTest2(enc, p) != 0, isNameStartCodePoint(static_cast<std::uint32_t>(c))) << std::hex << c;
    }
  for (unsigned b0 = 0xE0; b0 <= 0xEF; ++b0)
    for (unsigned b1 = 0; b1 < 256; ++b1)
      for (unsigned b2 = 0; b2 < 256; ++b2) {
        b[0] = static_cast<unsigned char>(b0), b[1] = static_cast<unsigned char>(b1), b[2] = static_cast<unsigned char>(b2);
        const char* p = reinterpret_cast<const char*>(b);
        const long c = referenceDecode(b, 3);
        ASSERT_EQ(utf8InvalidTest3(enc, p) != 0, c < 0) << std::hex << b0 << ' ' << b1 << ' ' << b2;
        if (c < 0) continue;
        ASSERT_EQ(utf8NameCharTest3(enc, p) != 0, isNameCodePoint(static_cast<std::uint32_t>(c))) << std::hex << c;
        ASSERT_EQ(utf8NameStartTest3(enc, p) != 0, isNameStartCodePoint(static_cast<std::uint32_t>(c))) << std::hex << c;
      }
  // The full product would be 5 times 2^24 sequences. The second byte, on which the limits at
  // U+10000 and U+10FFFF depend, is tried in full; the last two take only values at and outside
  // the ends of the trail range 0x80 to 0xBF.
  for (unsigned b0 = 0xF0; b0 <= 0xF4; ++b0)
    for (unsigned b1 = 0; b1 < 256; ++b1)
      for (unsigned b2 : {0x00u, 0x80u, 0xBFu, 0xC0u})
        for (unsigned b3 : {0x7Fu, 0x80u, 0xBFu, 0xFFu}) {
          b[0] = static_cast<unsigned char>(b0), b[1] = static_cast<unsigned char>(b1);
          b[2] = static_cast<unsigned char>(b2), b[3] = static_cast<unsigned char>(b3);
          const char* p = reinterpret_cast<const char*>(b);
          ASSERT_EQ(utf8InvalidTest4(enc, p) != 0, referenceDecode(b, 4) < 0) << std::hex << b0 << ' ' << b1;
          // No code point above 0xFFFF is a name character, so these must answer 0 for valid and
          // invalid sequences alike.
          ASSERT_EQ(utf8NameCharTest4(enc, p), 0);
          ASSERT_EQ(utf8NameStartTest4(enc, p), 0);
        }
}

TEST(Encodings, IndexTablesAndExportedObjects) {
  // Position matters: slots 3 and 4 both hold the big-endian object and slots 2 and 6 both hold
  // UTF-8, so an object does not tell which index it came from.
  const Encoding* plain[] = {&encLatin1, &encAscii, &encUtf8, &encUtf16Be, &encUtf16Be, &encUtf16Le, &encUtf8};
  const Encoding* ns[] = {&encLatin1Ns, &encAsciiNs, &encUtf8Ns, &encUtf16BeNs, &encUtf16BeNs, &encUtf16LeNs, &encUtf8Ns};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(encodingsByIndex[i], plain[i]) << i;
    EXPECT_EQ(encodingsByIndexNs[i], ns[i]) << i;
  }
  EXPECT_EQ(XmlGetUtf8InternalEncoding(), &encUtf8Internal);
  EXPECT_EQ(XmlGetUtf8InternalEncodingNS(), &encUtf8InternalNs);
  EXPECT_EQ(XmlGetUtf16InternalEncoding(), &encUtf16Internal);
  EXPECT_EQ(XmlGetUtf16InternalEncodingNS(), &encUtf16InternalNs);
}

}  // namespace
}  // namespace morvu::detail
