// Encodings described by a byte map and a decoding callback: which maps are
// refused, the classes derived from a map, conversion and scanning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morvu_internals.h"
#include "tokenizer/user_encoding.h"

namespace morvu::detail {
namespace {

// Builds encodings from a 256-entry byte map and an optional callback, then checks them from the
// outside. A test starts from the identity map, changes a few entries and hands it to the fixture,
// which sets up the encoding inside its own storage. A map value of 0 or more is a code point, -1
// marks a byte that may not occur, and -2 to -4 mark the first byte of a sequence that the
// callback decodes. The result is then examined through its byte classes, its converters, its
// scanner, and the declaration and public identifier checks.
struct Map {
  int values[256];
  Map() {
    for (int i = 0; i < 256; ++i) values[i] = i;
  }
};

// Two-byte sequences 0x81 x decode to U+4E00 + x; 0x82 x to what `answer` says.
struct Decoder {
  // Read at each call, so a test can change it after the encoding is made and the next scan sees
  // the new answer.
  int answer = 0x4E00;
  int calls = 0;
};

// The data pointer is the one given at initialization, here the fixture's decoder_. The identity
// of the lead byte decides which answer comes back.
int decodePair(void* data, const char* p) {
  Decoder* d = static_cast<Decoder*>(data);
  ++d->calls;
  const int second = static_cast<unsigned char>(p[1]);
  if (static_cast<unsigned char>(p[0]) == 0x82) return d->answer;
  return 0x4E00 + second;
}

class UserEncodingTest : public ::testing::Test {
 protected:
  // The encoding lives inside storage_, so it is valid only until the next init() or the end of
  // the test. A null result means that the map was refused.
  Encoding* init(Map& map, int (*convert)(void*, const char*) = nullptr, bool namespaceAware = false) {
    storage_.assign(static_cast<std::size_t>(XmlSizeOfUnknownEncoding()), 0);
    return namespaceAware ? XmlInitUnknownEncodingNS(storage_.data(), map.values, convert, &decoder_)
                          : XmlInitUnknownEncoding(storage_.data(), map.values, convert, &decoder_);
  }
  // The downcast relies on the record that the library sets up beginning with a TableEncoding.
  static ByteClass classOf(const Encoding* enc, int byte) { return static_cast<const TableEncoding*>(enc)->byteClass[byte]; }

  // Converts in one call with room for 64 bytes, enough for the short inputs here. Pass `result`
  // to learn whether input was left over, since the position reached is not returned.
  std::string toUtf8(const Encoding* enc, const std::string& input, ConvertResult* result = nullptr) {
    char buffer[64];
    const char* from = input.data();
    char* to = buffer;
    const ConvertResult r = enc->toUtf8(enc, &from, input.data() + input.size(), &to, buffer + sizeof buffer);
    if (result) *result = r;
    return std::string(buffer, to);
  }

  std::vector<char> storage_;
  Decoder decoder_;
};

TEST_F(UserEncodingTest, SizeCoversTheWholeRecord) {
  // Beyond the single-byte part the record needs 256 two-byte and 256 four-byte entries, 1536
  // bytes more. A caller allocates by this number, so one too small would let initialization write
  // past the block.
  EXPECT_GE(XmlSizeOfUnknownEncoding(), static_cast<int>(sizeof(SingleByteEncoding) + 256 * 2 + 256 * 4));
}

TEST_F(UserEncodingTest, IdentityMapTakesClassesFromTheNameSets) {
  Map map;
  const Encoding* enc = init(map);
  ASSERT_NE(enc, nullptr);
  EXPECT_EQ(enc->minCharBytes, 1);
  EXPECT_EQ(enc->nativeUtf8, 0);
  EXPECT_EQ(classOf(enc, 0xC0), ByteClass::NameStart);
  EXPECT_EQ(classOf(enc, 0xD7), ByteClass::Other);
  EXPECT_EQ(classOf(enc, 0xB7), ByteClass::NameOther);
  // The built-in Latin-1 table classes this byte NameStart; a map's classes come from the name
  // lookups, which refuse 0x00AA.
  EXPECT_EQ(classOf(enc, 0xAA), ByteClass::Other);
  EXPECT_EQ(classOf(enc, '<'), ByteClass::LessThan);
  EXPECT_EQ(classOf(enc, ':'), ByteClass::NameStart);
  EXPECT_EQ(classOf(enc, 0x00), ByteClass::Illegal);
  // The identity map makes 0xE9 stand for U+00E9, which takes two bytes in UTF-8.
  EXPECT_EQ(toUtf8(enc, "a\xE9"), "a\xC3\xA9");
}

TEST_F(UserEncodingTest, RefusedAndAcceptedMaps) {
  // The table separates refusing a map from accepting it with an unusable byte: 0x10000 is
  // refused, while 0xD800 and 0xFFFE are accepted and the byte is classed Illegal. In refused rows
  // `cls` is only a filler and is not read.
  struct Row {
    int byte;
    int value;
    bool withCallback;
    bool accepted;
    ByteClass cls;  // when accepted
  } rows[] = {
      {0x41, 0x42, false, false, ByteClass::Illegal},    // a letter must be itself
      {0x0A, -1, false, false, ByteClass::Illegal},      // LF must be itself
      {0x24, 0x20AC, false, true, ByteClass::Other},     // "$" may be the euro sign
      {0x01, -1, false, true, ByteClass::Malformed},     // a control byte may never occur
      {0x7F, 0xE9, false, true, ByteClass::NameStart},
      {0x80, 0x3C, false, false, ByteClass::Illegal},    // no byte may pose as "<"
      {0x80, 0x24, false, true, ByteClass::Other},
      {0x80, 0x00, false, true, ByteClass::Illegal},
      {0x81, -2, false, false, ByteClass::Illegal},      // a lead byte needs a callback
      {0x81, -2, true, true, ByteClass::Lead2},
      {0x81, -3, true, true, ByteClass::Lead3},
      {0x81, -4, true, true, ByteClass::Lead4},
      {0x90, 0xD800, false, true, ByteClass::Illegal},
      {0x90, 0xFFFE, false, true, ByteClass::Illegal},
      {0x90, 0x10000, false, false, ByteClass::Illegal},
      {0x90, -5, true, false, ByteClass::Illegal},
      {0x90, 0x4E00, false, true, ByteClass::NameStart},
      {0x90, 0x0300, false, true, ByteClass::NameOther},  // combining mark
  };
  for (const Row& row : rows) {
    // A fresh identity map for each row, so that a refusal can come only from the one changed
    // entry.
    Map map;
    map.values[row.byte] = row.value;
    const Encoding* enc = init(map, row.withCallback ? decodePair : nullptr);
    EXPECT_EQ(enc != nullptr, row.accepted) << std::hex << row.byte << " -> " << row.value;
    if (enc && row.accepted) {
      EXPECT_EQ(classOf(enc, row.byte), row.cls) << std::hex << row.byte;
    }
  }
}

TEST_F(UserEncodingTest, NamespaceVariantClassesTheColon) {
  Map map;
  const Encoding* enc = init(map, nullptr, true);
  ASSERT_NE(enc, nullptr);
  EXPECT_EQ(classOf(enc, ':'), ByteClass::Colon);
  // From here on `enc` must not be used, because the next init() works in the same storage.
  map.values[0x3A] = 0x3B;  // ':' posing as ';'
  EXPECT_EQ(init(map, nullptr, true), nullptr);
}

TEST_F(UserEncodingTest, ConvertsSingleBytesAndSequences) {
  Map map;
  map.values[0x24] = 0x20AC;
  map.values[0x81] = -2;
  const Encoding* enc = init(map, decodePair);
  ASSERT_NE(enc, nullptr);
  const std::string input = "a$\x81\x05z";
  // "$" becomes U+20AC, E2 82 AC, and the pair 81 05 becomes U+4E00 + 5, E4 B8 85.
  EXPECT_EQ(toUtf8(enc, input), "a\xE2\x82\xAC\xE4\xB8\x85z");

  std::uint16_t units[8];
  std::uint16_t* to = units;
  const char* from = input.data();
  EXPECT_EQ(enc->toUtf16(enc, &from, input.data() + input.size(), &to, units + 8), ConvertResult::Completed);
  // Five input bytes give four units, as the pair 81 05 yields one.
  ASSERT_EQ(to - units, 4);
  EXPECT_EQ(units[1], 0x20AC);
  EXPECT_EQ(units[2], 0x4E05);

  // Room for "a" and two bytes: the euro sign needs three.
  char small[3];
  char* out = small;
  from = input.data();
  EXPECT_EQ(enc->toUtf8(enc, &from, input.data() + input.size(), &out, small + 3), ConvertResult::OutputFull);
  // A character is written whole or not at all: two bytes stay free, and `from` rests on "$" so
  // that a call with more room can go on there.
  EXPECT_EQ(out - small, 1);
  EXPECT_EQ(from, input.data() + 1);

  // A sequence cut by the end of the input is left for the next call.
  ConvertResult result;
  EXPECT_EQ(toUtf8(enc, "a\x81", &result), "a");
  EXPECT_EQ(result, ConvertResult::InputIncomplete);
}

TEST_F(UserEncodingTest, ScannersUseTheDerivedClassesAndCallback) {
  Map map;
  map.values[0x81] = -2;
  map.values[0x82] = -2;
  const Encoding* enc = init(map, decodePair);
  ASSERT_NE(enc, nullptr);
  const char* next = nullptr;

  // Byte 0x01 alone is Illegal under this map. Here it must be taken as the second half of a pair
  // and never classed by itself.
  const std::string name = "<\x81\x01/>";  // element named U+4E01
  EXPECT_EQ(enc->scanContent(enc, name.data(), name.data() + name.size(), &next),
            TokenKind::EmptyElementNoAttributes);

  const std::string cut = "<\x81";
  EXPECT_EQ(enc->scanContent(enc, cut.data(), cut.data() + cut.size(), &next), TokenKind::PartialChar);

  decoder_.answer = 0x1F600;  // outside the Basic Multilingual Plane: not well-formed
  const std::string data = "x\x82\x01y<";
  TokenKind t = enc->scanContent(enc, data.data(), data.data() + data.size(), &next);
  // The scanner may hand out the "x" as data first or report the bad character at once. Either way
  // `next` must end at offset 1, the lead byte 0x82.
  if (t == TokenKind::DataChars) {
    EXPECT_EQ(next, data.data() + 1);
    t = enc->scanContent(enc, next, data.data() + data.size(), &next);
  }
  EXPECT_EQ(t, TokenKind::Invalid);
  EXPECT_EQ(next, data.data() + 1);

  // A negative answer from the callback means that the sequence stands for no character.
  decoder_.answer = -1;
  const std::string refused = "\x82\x01<";
  EXPECT_EQ(enc->scanContent(enc, refused.data(), refused.data() + refused.size(), &next), TokenKind::Invalid);
}

TEST_F(UserEncodingTest, DeclarationsAreReadThroughTheConverter) {
  Map map;
  map.values[0x81] = -2;
  const Encoding* enc = init(map, decodePair);
  ASSERT_NE(enc, nullptr);
  const std::string decl = "<?xml version='1.0' encoding='x-user'?>";
  const char* badPos = nullptr;
  const char* encodingName = nullptr;
  // Set to a non-null value beforehand, so the null expected below must have been written by the
  // call.
  const Encoding* named = enc;
  EXPECT_EQ(XmlParseXmlDecl(0, enc, decl.data(), decl.data() + decl.size(), &badPos, nullptr, nullptr,
                            &encodingName, &named, nullptr),
            1);
  // The opening up to the quote before the name is 30 bytes long. An unknown name is no error: the
  // call returns 1 and leaves `named` null.
  EXPECT_EQ(encodingName, decl.data() + 30);
  EXPECT_EQ(named, nullptr);

  const std::string wide = "<?xml version='1.\x81\x01'?>";  // a two-byte character in the value
  EXPECT_EQ(XmlParseXmlDecl(0, enc, wide.data(), wide.data() + wide.size(), &badPos, nullptr, nullptr, nullptr,
                            nullptr, nullptr),
            0);
  // "<?xml version='" takes 15 bytes and "1." two more, so the position is that of the lead byte,
  // not of its second byte.
  EXPECT_EQ(badPos, wide.data() + 17);
}

TEST_F(UserEncodingTest, RemappedDollarOrAtIsNoPublicIdCharacter) {
  const std::string literal = "'a$@'";
  const char* bad = nullptr;
  // The byte of "$" stands for the euro sign, or for "~": an ASCII character
  // that no public identifier may hold; the byte of "@" for e-acute, a letter
  // but not an ASCII one.
  const struct {
    char byte;
    int meaning;
    // Offset in the literal, opening quote included: "$" is at 2 and "@" at 3. In the last row "$"
    // keeps its meaning and passes, so the check gets as far as "@".
    std::ptrdiff_t badAt;
  } remaps[] = {{'$', 0x20AC, 2}, {'$', '~', 2}, {'@', 0xE9, 3}};
  for (const auto& remap : remaps) {
    Map map;
    map.values[static_cast<unsigned char>(remap.byte)] = remap.meaning;
    const Encoding* enc = init(map);
    ASSERT_NE(enc, nullptr) << remap.meaning;
    bad = nullptr;
    EXPECT_EQ(enc->checkPublicId(enc, literal.data(), literal.data() + literal.size(), &bad), 0) << remap.meaning;
    EXPECT_EQ(bad, literal.data() + remap.badAt) << remap.meaning;
  }

  // The same literal passes under the identity map, which shows that the refusals above come from
  // the remapping.
  Map identity;
  const Encoding* plain = init(identity);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->checkPublicId(plain, literal.data(), literal.data() + literal.size(), &bad), 1);
}

}  // namespace
}  // namespace morvu::detail
