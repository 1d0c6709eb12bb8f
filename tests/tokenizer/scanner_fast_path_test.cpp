// The ASCII fast path of the content and CDATA data runs must give exactly the
// answers of the byte-class loop, for every single-byte object including a
// caller-described encoding that gives "$", "@" and "~" other meanings, and
// for both UTF-16 byte orders.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "morvu_internals.h"
#include "support/test_names.h"
#include "tokenizer/scanner.h"
#include "tokenizer/scanner_fixture.h"
#include "tokenizer/user_encoding.h"

namespace morvu::detail {
namespace {

using test_support::hexBytes;

using namespace scan_test;
using Single = Scanner<SingleByteFamily>;

// Biased towards the bytes that end or complicate a run.
std::string randomText(std::mt19937& rng, std::size_t length) {
  static const std::string_view pieces[] = {
      "a", "Z", "0", " ", "text ", "<", "&", "]", "]]", "]]>", ">", "\r", "\n", "\t", "$", "@", "\\", "^",
      "`", "{", "|", "}", "~", "\x7F", "\x01", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xC3",
      "\xED\xA0\x80", "\x80", "\xFE", "&amp;", "abcdefghijklmnopqrstuvwxyz0123456789",
  };
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> anyByte(0, 255), coin(0, 9);
  std::string text;
  while (text.size() < length) {
    if (coin(rng) == 0) text += static_cast<char>(anyByte(rng));
    else text += pieces[pick(rng)];
  }
  text.resize(length);
  return text;
}

// Offset of *next in the buffer; -1 when the scanner left it alone.
std::ptrdiff_t offsetIn(const ExactBuffer& buffer, const char* next) {
  return next == nullptr ? -1 : next - buffer.begin();
}

void expectSameAnswers(const char* label, const Encoding* enc, const std::string& text) {
  ExactBuffer buffer(text);
  for (const char* start = buffer.begin(); start <= buffer.end(); ++start) {
    const std::ptrdiff_t at = start - buffer.begin();
    const char* fastNext = nullptr;
    const char* plainNext = nullptr;
    const TokenKind fast = Single::scanContentWith<true>(enc, start, buffer.end(), &fastNext);
    const TokenKind plain = Single::scanContentWith<false>(enc, start, buffer.end(), &plainNext);
    ASSERT_EQ(fast, plain) << label << ", content from " << at << " of " << hexBytes(text);
    ASSERT_EQ(offsetIn(buffer, fastNext), offsetIn(buffer, plainNext))
        << label << ", content from " << at << " of " << hexBytes(text);
    fastNext = plainNext = nullptr;
    const TokenKind fastCdata = Single::scanCdataWith<true>(enc, start, buffer.end(), &fastNext);
    const TokenKind plainCdata = Single::scanCdataWith<false>(enc, start, buffer.end(), &plainNext);
    ASSERT_EQ(fastCdata, plainCdata) << label << ", CDATA from " << at << " of " << hexBytes(text);
    ASSERT_EQ(offsetIn(buffer, fastNext), offsetIn(buffer, plainNext))
        << label << ", CDATA from " << at << " of " << hexBytes(text);
  }
}

// The same over UTF-16: every byte of the text becomes one unit, and one in
// ten is replaced by a unit outside Latin-1 (a letter, a surrogate, U+FFFE).
template <class Family>
void expectSameUnitAnswers(const Encoding* enc, const std::string& text, std::mt19937& rng, bool bigEndian) {
  static const std::uint16_t wideUnits[] = {0x4E2D, 0x0100, 0xD83D, 0xDE00, 0xDC00, 0xFFFE, 0xFF1C, 0x3C00, 0x2000};
  std::uniform_int_distribution<std::size_t> pickWide(0, std::size(wideUnits) - 1);
  std::uniform_int_distribution<int> coin(0, 9);
  std::u16string units;
  for (char c : text) units += coin(rng) == 0 ? wideUnits[pickWide(rng)] : static_cast<unsigned char>(c);
  const std::string bytes = utf16Bytes(units, bigEndian);
  ExactBuffer buffer(bytes);
  using Units = Scanner<Family>;
  for (const char* start = buffer.begin(); start <= buffer.end(); ++start) {
    const std::ptrdiff_t at = start - buffer.begin();
    const char* fastNext = nullptr;
    const char* plainNext = nullptr;
    const TokenKind fast = Units::template scanContentWith<true>(enc, start, buffer.end(), &fastNext);
    const TokenKind plain = Units::template scanContentWith<false>(enc, start, buffer.end(), &plainNext);
    ASSERT_EQ(fast, plain) << "content from " << at << " of " << hexBytes(bytes);
    ASSERT_EQ(offsetIn(buffer, fastNext), offsetIn(buffer, plainNext)) << "content from " << at << " of "
                                                                        << hexBytes(bytes);
    fastNext = plainNext = nullptr;
    const TokenKind fastCdata = Units::template scanCdataWith<true>(enc, start, buffer.end(), &fastNext);
    const TokenKind plainCdata = Units::template scanCdataWith<false>(enc, start, buffer.end(), &plainNext);
    ASSERT_EQ(fastCdata, plainCdata) << "CDATA from " << at << " of " << hexBytes(bytes);
    ASSERT_EQ(offsetIn(buffer, fastNext), offsetIn(buffer, plainNext)) << "CDATA from " << at << " of "
                                                                        << hexBytes(bytes);
  }
}

TEST(FastPath, Utf16SameAnswersAsTheUnitClassLoop) {
  std::mt19937 rng(1616);
  std::uniform_int_distribution<std::size_t> length(0, 60);
  for (int round = 0; round < 300; ++round) {
    const std::string text = randomText(rng, length(rng));
    expectSameUnitAnswers<Utf16LeFamily>(&encUtf16Le, text, rng, false);
    expectSameUnitAnswers<Utf16LeFamily>(&encUtf16LeNs, text, rng, false);
    expectSameUnitAnswers<Utf16BeFamily>(&encUtf16Be, text, rng, true);
  }
}

int decodeTwoBytes(void*, const char* p) {
  return (static_cast<unsigned char>(p[0]) & 0x1F) << 6 | (static_cast<unsigned char>(p[1]) & 0x3F);
}

TEST(FastPath, SameAnswersAsTheByteClassLoop) {
  std::mt19937 rng(2026);
  std::uniform_int_distribution<std::size_t> length(0, 120);
  const struct {
    const char* label;
    const Encoding* enc;
  } objects[] = {{"UTF-8", &encUtf8},       {"UTF-8 NS", &encUtf8Ns}, {"UTF-8 internal", &encUtf8Internal},
                 {"Latin-1", &encLatin1}, {"US-ASCII", &encAscii}};
  for (int round = 0; round < 400; ++round) {
    const std::string text = randomText(rng, length(rng));
    for (const auto& object : objects) expectSameAnswers(object.label, object.enc, text);
  }
}

// Attribute values skip plain ASCII byte by byte in the single-byte family and
// in groups of units in UTF-16, so UTF-8 and UTF-16 must agree on every start
// tag built from valid text.
TEST(FastPath, AttributeValuesAgreeWithUtf16) {
  static const std::string_view pieces[] = {
      "a", " ", "0123456789abcdefghij", "\"", "'", "<", "&", "&amp;", "&#x41;", "&#", "]]>", ">", "/", "\t",
      "\n", "\r", "$@`{}~", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\x01",
  };
  std::mt19937 rng(5);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1), count(0, 12);
  for (int round = 0; round < 3000; ++round) {
    // Long names too: UTF-16 names are also skipped in groups of units.
    std::string text = round % 4 < 2 ? "<a b" : "<element-name.with_long0123 attribute-name_long.x";
    text += round % 2 ? "='" : "=\"";
    for (std::size_t i = count(rng); i > 0; --i) text += pieces[pick(rng)];
    if (round % 3) text += round % 2 ? "' c=\"1\">" : "\"/>";
    const ScanResult expected = scanBytes(&encUtf8, Scan::Content, text);
    for (const Target& t : allTargets()) {
      if (t.family != Utf16Le && t.family != Utf16Be) continue;
      const ScanResult r = scanBytes(t.enc, Scan::Content, encodeFor(t, text));
      ASSERT_EQ(r.kind, expected.kind) << text;
      if (expected.end >= 0) {
        ASSERT_EQ(r.end, offsetFor(t, text, static_cast<int>(expected.end))) << text;
      } else {
        ASSERT_EQ(r.end, -1) << text;
      }
    }
  }
}

// End-tag names are skipped in groups of units in UTF-16 as well: names of
// every length around the group width, with a character at every place that
// ends or breaks them, must give what UTF-8 gives.
TEST(FastPath, EndTagNamesAgreeWithUtf16) {
  static const std::string_view breakers[] = {">", " >", ":", "\xC3\xA9", "\xE4\xB8\xAD", "/", "=", "\x01", "\t>"};
  for (std::size_t length = 1; length <= 26; ++length) {
    const std::string name = std::string("element-name.with_long0123456789").substr(0, length);
    for (std::size_t at = 1; at <= length; ++at) {
      for (std::string_view breaker : breakers) {
        const std::string text = "</" + name.substr(0, at) + std::string(breaker) + name.substr(at) + ">";
        const ScanResult expected = scanBytes(&encUtf8, Scan::Content, text);
        for (const Target& t : allTargets()) {
          if (t.family != Utf16Le && t.family != Utf16Be) continue;
          const ScanResult r = scanBytes(t.enc, Scan::Content, encodeFor(t, text));
          ASSERT_EQ(r.kind, expected.kind) << text << " " << t.label;
          if (expected.end >= 0) {
            ASSERT_EQ(r.end, offsetFor(t, text, static_cast<int>(expected.end))) << text << " " << t.label;
          } else {
            ASSERT_EQ(r.end, -1) << text;
          }
        }
      }
    }
  }
}

TEST(FastPath, CallerDescribedEncodingWithRemappedBytes) {
  int map[256];
  for (int i = 0; i < 256; ++i) map[i] = i;
  map[0x24] = -1;      // "$" never occurs: Malformed
  map[0x40] = -2;      // "@" begins a two-byte sequence
  map[0x7E] = 0x20AC;  // "~" is the euro sign
  map[0x7F] = 0xD800;  // a surrogate: Illegal
  std::vector<char> storage(static_cast<std::size_t>(XmlSizeOfUnknownEncoding()));
  const Encoding* enc = XmlInitUnknownEncoding(storage.data(), map, &decodeTwoBytes, nullptr);
  ASSERT_NE(enc, nullptr);
  std::mt19937 rng(99);
  std::uniform_int_distribution<std::size_t> length(0, 120);
  for (int round = 0; round < 400; ++round) expectSameAnswers("caller-described", enc, randomText(rng, length(rng)));
  // A long run still stops at the remapped byte.
  const ScanResult r = scanBytes(enc, Scan::Content, "abcdefghijklmnopqrstuvwxyz$abc");
  EXPECT_EQ(r.kind, TokenKind::DataChars);
  EXPECT_EQ(r.end, 26);
}

}  // namespace
}  // namespace morvu::detail
