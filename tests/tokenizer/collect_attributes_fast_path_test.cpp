// collectAttributes and measureName skip runs of inert ASCII inside names and
// values. On random start tags they must find the spans, normalised flags and
// name lengths of the plain class-by-class walk, in every family and with a
// caller-described encoding in which the bytes the shortcut leaves alone mean
// something else.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "morvu_internals.h"
#include "support/caller_encoding.h"
#include "support/fast_path_references.h"
#include "support/transcode.h"
#include "tokenizer/auxiliary_ops.h"
#include "tokenizer/encodings.h"
#include "tokenizer/user_encoding.h"

namespace morvu::detail {
namespace {

using WalkFn = int (*)(const Encoding*, const char*, int, AttributeSpan*);
using MeasureFn = int (*)(const Encoding*, const char*);

// A tag is written as text in which every character is one of the strings
// below; each row says how the non-ASCII ones are spelled in its encoding.
struct WalkCase {
  const char* name;
  // A function instead of a pointer, so that the caller-described encoding is requested when the
  // test runs and the built-in objects fit the same field.
  const Encoding* (*encoding)();
  WalkFn reference;
  MeasureFn referenceMeasure;
  // Applied to the finished tag. The single-byte rows use asIs, so their character lists must
  // already hold the raw bytes of their encoding.
  std::string (*encode)(const std::string& ascii);
  std::vector<std::string> nameChars;   // besides ASCII letters
  std::vector<std::string> valueChars;  // besides the common ones
};

std::ostream& operator<<(std::ostream& out, const WalkCase& c) { return out << c.name; }

// Serves UTF-8, Latin-1 and the caller-described encoding, in all of which the tag's markup
// characters are single ASCII bytes.
std::string asIs(const std::string& s) { return s; }
template <bool BigEndian>
std::string utf16(const std::string& utf8) {
  return test_support::utf16Of(utf8, BigEndian);
}
const Encoding* utf8() { return &encUtf8; }
const Encoding* utf8Ns() { return &encUtf8Ns; }
const Encoding* latin1() { return &encLatin1; }
const Encoding* utf16Le() { return &encUtf16Le; }
const Encoding* utf16Be() { return &encUtf16Be; }

// '-', '.' and '7' cannot start a name, so the test puts a letter first and draws from this list
// only for later positions.
const std::vector<std::string> utf8NameChars = {"\xC3\xA9", "\xE4\xB8\xAD", "-", ".", "_", ":", "7"};
// The four-byte character becomes a surrogate pair in the UTF-16 rows. '$', '@' and '^' are ASCII
// bytes outside the OneColumn flag, so they interrupt runs of flagged bytes.
const std::vector<std::string> utf8ValueChars = {"\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "$", "@", "^"};

class CollectAttributesFastPathTest : public ::testing::TestWithParam<WalkCase> {};

// The class walk and the optimised call get the same buffer, so their results can be compared as
// pointers. The tags need not be well-formed, since a '<' may appear in a value; what counts is
// that both sides agree.
TEST_P(CollectAttributesFastPathTest, AgreesWithTheClassWalk) {
  const WalkCase& c = GetParam();
  const Encoding* enc = c.encoding();
  ASSERT_NE(enc, nullptr);
  std::mt19937 random(1220);
  // The list must not be empty, because its size is the divisor.
  auto pick = [&random](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  const std::vector<std::string> commonValueChars = {
      "a", "b", "Z", "0", " ", " ", "  ", "\t", "\r", "\n", "&amp;", "&#x41;", "=", ">", "/", "<", "]", "`", "\\"};
  for (int round = 0; round < 2000; ++round) {
    std::string tag = "<e";
    for (unsigned n = random() % 3; n > 0; --n) tag += pick(c.nameChars);
    // Zero to five attributes: they always fit the capacity of 8 and often exceed that of 2.
    const int attributes = static_cast<int>(random() % 6);
    for (int a = 0; a < attributes; ++a) {
      tag += random() % 4 ? " " : random() % 2 ? "\n" : " \t ";
      // The first letter differs for each attribute, 'a' to 'e', so no two names in a tag are
      // equal.
      tag += static_cast<char>('a' + a);
      for (unsigned n = random() % 8; n > 0; --n)
        tag += random() % 3 ? std::string(1, static_cast<char>('a' + random() % 26)) : pick(c.nameChars);
      tag += random() % 3 ? "=" : " = ";
      const char quote = random() % 2 ? '"' : '\'';
      tag += quote;
      for (unsigned n = random() % 30; n > 0; --n) {
        // Kind 0 adds the quote that does not close the value, 1 a character special to the
        // encoding, 2 and 3 a common one. The other half of the draws add 1 to 12 equal letters,
        // giving the skipping code runs of varied length.
        const unsigned kind = random() % 8;
        if (kind == 0) tag += quote == '"' ? "'" : "\"";
        else if (kind == 1) tag += pick(c.valueChars);
        else if (kind < 4) tag += pick(commonValueChars);
        else tag += std::string(1 + random() % 12, static_cast<char>('a' + random() % 26));
      }
      tag += quote;
    }
    tag += random() % 2 ? "/>" : random() % 2 ? " >" : ">";
    const std::string bytes = c.encode(tag);
    // The second pass makes the tag overrun the array, where the count must still match although
    // later spans are not stored.
    for (int capacity : {8, 2}) {
      AttributeSpan expected[8] = {}, actual[8] = {};
      const int expectedCount = c.reference(enc, bytes.data(), capacity, expected);
      const int actualCount = enc->collectAttributes(enc, bytes.data(), capacity, actual);
      ASSERT_EQ(actualCount, expectedCount) << tag;
      // The count can exceed the capacity, so both limits are needed to stay within the filled
      // spans.
      for (int i = 0; i < expectedCount && i < capacity; ++i) {
        ASSERT_EQ(actual[i].name, expected[i].name) << tag << " attribute " << i;
        ASSERT_EQ(actual[i].valueStart, expected[i].valueStart) << tag << " attribute " << i;
        ASSERT_EQ(actual[i].valueEnd, expected[i].valueEnd) << tag << " attribute " << i;
        ASSERT_EQ(actual[i].valueChanges, expected[i].valueChanges) << tag << " attribute " << i;
        ASSERT_EQ(enc->measureName(enc, actual[i].name), c.referenceMeasure(enc, expected[i].name))
            << tag << " attribute " << i;
        // The end of the name is stored in the span as well, and it must agree with a separate
        // measurement from the name's start.
        ASSERT_EQ(actual[i].nameEnd, expected[i].name + c.referenceMeasure(enc, expected[i].name))
            << tag << " attribute " << i;
      }
    }
  }
}

// In the caller-described row, pairs such as "$=", "^>" and "^\"" are single characters whose
// second byte looks like markup. A shortcut that skipped '$' or '^' as one byte would then take
// that second byte for a delimiter. The three single-byte encodings share one reference family,
// and each UTF-16 byte order has its own.
INSTANTIATE_TEST_SUITE_P(
    Families, CollectAttributesFastPathTest,
    ::testing::Values(
        WalkCase{"UTF8", utf8, referenceWalk<SingleByteFamily>, referenceMeasure<SingleByteFamily>, asIs,
                 utf8NameChars, utf8ValueChars},
        WalkCase{"UTF8NS", utf8Ns, referenceWalk<SingleByteFamily>, referenceMeasure<SingleByteFamily>, asIs,
                 utf8NameChars, utf8ValueChars},
        WalkCase{"Latin1", latin1, referenceWalk<SingleByteFamily>, referenceMeasure<SingleByteFamily>, asIs,
                 {"\xE9", "-", "7"}, {"\xE9", "\xFF", "$"}},
        WalkCase{"CallerDescribed", test_support::callerEncodingObject, referenceWalk<SingleByteFamily>,
                 referenceMeasure<SingleByteFamily>, asIs, {"$\x81", "^\x82", "$=", "^>", "@", "-", "."},
                 {"$\x81", "^\"", "^'", "$ ", "@", "\x90"}},
        WalkCase{"UTF16LE", utf16Le, referenceWalk<Utf16LeFamily>, referenceMeasure<Utf16LeFamily>, utf16<false>,
                 utf8NameChars, utf8ValueChars},
        WalkCase{"UTF16BE", utf16Be, referenceWalk<Utf16BeFamily>, referenceMeasure<Utf16BeFamily>, utf16<true>,
                 utf8NameChars, utf8ValueChars}),
    [](const ::testing::TestParamInfo<WalkCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace morvu::detail
