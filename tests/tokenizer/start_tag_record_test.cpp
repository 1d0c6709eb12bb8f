// The recording content scanner fills a StartTagRecord for every start tag it
// accepts. On random tags in every family, the record must hold what the
// separate attribute walk (collectAttributes) and measureName find, and
// describe nothing when the token is not a complete tag.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "morvu_internals.h"
#include "support/caller_encoding.h"
#include "tokenizer/encodings.h"
#include "tokenizer/scanner_fixture.h"
#include "tokenizer/user_encoding.h"

namespace morvu::detail {
namespace {

using namespace scan_test;

// Builds an element "<e" with zero to six attributes. nameChars are appended only after a letter,
// so they may hold characters that cannot start a name.
std::string randomTag(std::mt19937& rng, const std::vector<std::string>& nameChars,
                      const std::vector<std::string>& valueChars) {
  // Plain modulo on the generator keeps the tags the same on every run and library, which the
  // standard distributions do not promise. The list must not be empty.
  auto pick = [&rng](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
  static const std::vector<std::string> common = {"a", "Z", "0", " ", "  ", "\t", "\r\n", "\n", "&amp;",
                                                  "&#x41;", ">", "/", "=", "plain words"};
  std::string tag = "<e";
  for (unsigned n = rng() % 3; n > 0; --n) tag += pick(nameChars);
  const int attributes = static_cast<int>(rng() % 7);
  for (int a = 0; a < attributes; ++a) {
    tag += rng() % 4 ? " " : rng() % 2 ? "\n\t" : " \r\n ";
    // Each attribute starts with its own letter, 'a' to 'f', so the scanner is not given the same
    // first letter twice in a tag.
    tag += static_cast<char>('a' + a);
    for (unsigned n = rng() % 6; n > 0; --n) tag += rng() % 2 ? std::string(1, 'a' + rng() % 26) : pick(nameChars);
    tag += rng() % 3 ? "=" : " = ";
    const char quote = rng() % 2 ? '"' : '\'';
    tag += quote;
    for (unsigned n = rng() % 12; n > 0; --n) {
      const unsigned kind = rng() % 6;
      // Only the other kind of quote may appear inside, otherwise the value would end early.
      if (kind == 0) tag += quote == '"' ? "'" : "\"";
      else if (kind == 1) tag += pick(valueChars);
      else tag += pick(common);
    }
    tag += quote;
  }
  tag += rng() % 2 ? "/>" : rng() % 2 ? " >" : ">";
  return tag;
}

// The object is obtained through a function, called in the test body, where a null result can fail
// the test. The family only tells encodeFor how to turn the tag into bytes.
struct RecordRow {
  const char* name;
  const Encoding* (*encoding)();
  unsigned family;  // scan_test::Objects
  std::vector<std::string> nameChars;
  std::vector<std::string> valueChars;
};

// Lets GoogleTest print a failing parameter by its name.
std::ostream& operator<<(std::ostream& out, const RecordRow& row) { return out << row.name; }

class StartTagRecordTest : public ::testing::TestWithParam<RecordRow> {};

TEST_P(StartTagRecordTest, HoldsWhatTheAttributeWalkFinds) {
  const RecordRow& row = GetParam();
  const Encoding* enc = row.encoding();
  ASSERT_NE(enc, nullptr);
  // The ns flag is false even for the namespace-aware row, because encodeFor looks only at the
  // family.
  const Target target{row.name, enc, row.family, false};
  std::mt19937 rng(4242);
  int accepted = 0;  // the generator must mostly make tags the scanner takes
  for (int round = 0; round < 1500; ++round) {
    const std::string tag = randomTag(rng, row.nameChars, row.valueChars);
    const std::string bytes = encodeFor(target, tag + "text");
    ExactBuffer buffer(bytes);
    // No tag has more than six attributes, so 8 holds them all, while 2 forces the case where
    // there are more attributes than spans.
    for (int capacity : {8, 2}) {
      AttributeSpan recorded[8] = {}, walked[8] = {};
      StartTagRecord record{nullptr, nullptr, 0, capacity, recorded};
      const char* next = nullptr;
      const TokenKind kind = enc->scanContentRecording(enc, buffer.begin(), buffer.end(), &next, &record);
      // Relies on the order of TokenKind: the four start and empty-element tag kinds follow
      // directly after Invalid.
      if (kind <= TokenKind::Invalid || kind > TokenKind::EmptyElementNoAttributes) {
        ASSERT_EQ(record.tagStart, nullptr) << tag;
        continue;
      }
      ASSERT_EQ(record.tagStart, buffer.begin()) << tag;
      // Counted for one capacity only, so a round adds at most 1 and the total cannot exceed 1500.
      accepted += capacity == 8;
      // The name begins one character after '<', which is two bytes in UTF-16.
      const char* nameStart = buffer.begin() + enc->minCharBytes;
      ASSERT_EQ(record.nameEnd, nameStart + enc->measureName(enc, nameStart)) << tag;
      const int count = enc->collectAttributes(enc, buffer.begin(), capacity, walked);
      ASSERT_EQ(record.count, count) << tag;
      // The count may exceed the capacity, and only spans within the array can be compared.
      for (int i = 0; i < count && i < capacity; ++i) {
        ASSERT_EQ(recorded[i].name, walked[i].name) << tag << " attribute " << i;
        ASSERT_EQ(recorded[i].nameEnd, walked[i].nameEnd) << tag << " attribute " << i;
        ASSERT_EQ(recorded[i].valueStart, walked[i].valueStart) << tag << " attribute " << i;
        ASSERT_EQ(recorded[i].valueEnd, walked[i].valueEnd) << tag << " attribute " << i;
        ASSERT_EQ(valueAsWritten(recorded[i]), valueAsWritten(walked[i])) << tag << " attribute " << i;
      }
    }
  }
  EXPECT_GT(accepted, 1000);
}

TEST(StartTagRecordCases, NothingIsRecordedForOtherTokensOrCutTags) {
  // Two texts end before their '>', and the last has a reference without its ';', so the scanner
  // meets the problem after it has already passed an attribute name.
  for (const char* text : {"<e a='1'", "text", "</e>", "<e a='1'/", "<!-- c -->", "<e a='&bad'>"}) {
    AttributeSpan spans[4];
    StartTagRecord record{nullptr, nullptr, 0, 4, spans};
    ExactBuffer buffer(text);
    const char* next = nullptr;
    encUtf8.scanContentRecording(&encUtf8, buffer.begin(), buffer.end(), &next, &record);
    EXPECT_EQ(record.tagStart, nullptr) << text;
  }
}

// Wrappers with the signature RecordRow::encoding expects.
const Encoding* utf8() { return &encUtf8; }
const Encoding* utf8Ns() { return &encUtf8Ns; }
const Encoding* latin1() { return &encLatin1; }
const Encoding* utf16Le() { return &encUtf16Le; }
const Encoding* utf16Be() { return &encUtf16Be; }

const std::vector<std::string> utf8NameChars = {"\xC3\xA9", "\xE4\xB8\xAD", "-", ".", "_", "7"};
// The first three take two, three and four bytes in UTF-8; the third becomes a surrogate pair in
// UTF-16.
const std::vector<std::string> utf8ValueChars = {"\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "$", "@", "`",
                                                 "]", "~", "\x7F"};

// The Latin-1 and caller-described rows use the Latin1 family, so their strings reach the scanner
// byte for byte. In the UTF8NS row ":x" puts a letter behind every colon, so no name ends in one.
INSTANTIATE_TEST_SUITE_P(
    Families, StartTagRecordTest,
    ::testing::Values(RecordRow{"UTF8", utf8, Utf8, utf8NameChars, utf8ValueChars},
                      RecordRow{"UTF8NS", utf8Ns, Utf8, {"\xC3\xA9", "-", ":x", "7"}, utf8ValueChars},
                      RecordRow{"Latin1", latin1, Latin1, {"-", ".", "7"}, {"$", "@", "~"}},
                      RecordRow{"CallerDescribed", test_support::callerEncodingObject, Latin1, {"-", "7"},
                                {"$\x81", "@", "^\x82", "\\", "`"}},
                      RecordRow{"UTF16LE", utf16Le, Utf16Le, utf8NameChars, utf8ValueChars},
                      RecordRow{"UTF16BE", utf16Be, Utf16Be, utf8NameChars, utf8ValueChars}),
    [](const ::testing::TestParamInfo<RecordRow>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace morvu::detail
