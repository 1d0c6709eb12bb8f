// The token operations (slots 6 to 13) of the built-in objects, each case run
// in UTF-8, UTF-16LE and UTF-16BE so that all three instantiations are checked.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/transcode.h"
#include "tokenizer/auxiliary_ops.h"
#include "tokenizer/encodings.h"
#include "tokenizer/scanner_fixture.h"

namespace morvu::detail {
namespace {

using test_support::codePointsOf;
using test_support::utf16Of;

using scan_test::FamilyEncoding;
using scan_test::kFamilyEncodings;

// Rows are written once in UTF-8. The helper in() turns them into the encoding under test, and
// expected offsets given in ASCII characters are multiplied by unit().
class AuxiliaryOpsTest : public ::testing::TestWithParam<FamilyEncoding> {
 protected:
  const Encoding* enc() const { return GetParam().enc; }
  std::string in(std::string_view utf8) const { return GetParam().bytes(utf8); }
  int unit() const { return GetParam().unit; }
};

// The keyword stays a plain char string in every encoding; only the name is transcoded. The rows
// cover a name that ends before the keyword, one that goes on after it, and an empty string on
// either or both sides.
TEST_P(AuxiliaryOpsTest, NameEqualsAsciiComparesWholeNameCaseSensitively) {
  struct Row {
    const char* name;
    const char* keyword;
    int expected;
  } rows[] = {
      {"version", "version", 1}, {"versio", "version", 0}, {"versions", "version", 0},
      {"Version", "version", 0}, {"", "", 1},               {"a", "", 0},
      {"ÿes", "yes", 0},  // U+00FF: in UTF-16 a unit with high byte 0 but another low byte
  };
  for (const Row& row : rows) {
    const std::string text = in(row.name);
    EXPECT_EQ(enc()->nameEqualsAscii(enc(), text.data(), text.data() + text.size(), row.keyword), row.expected)
        << row.name << " vs " << row.keyword;
  }
  // A unit whose low byte matches but whose high byte does not (U+0179 vs "y").
  const std::string wide = in("\xC5\xB9" "es");
  // In UTF-16 the unit is 0x0179, whose low byte is 0x79, the code of 'y'. In UTF-8 the first byte
  // is 0xC5, so no such near match exists and the case is left out.
  if (unit() == 2) {
    EXPECT_EQ(enc()->nameEqualsAscii(enc(), wide.data(), wide.data() + wide.size(), "yes"), 0);
  }
}

// The call receives no end pointer, so each row's text must hold a delimiter after the name. The
// literals are split after \x80 because a following 'b' would be read as another hex digit.
TEST_P(AuxiliaryOpsTest, MeasureNameStopsAtTheFirstDelimiter) {
  struct Row {
    const char* text;
    const char* name;
  } rows[] = {
      {"abc=", "abc"},           {"a:b-c.d_9 x", "a:b-c.d_9"}, {"x>", "x"},
      {"\xC3\xA9t\xC3\xA9/", "\xC3\xA9t\xC3\xA9"},  // é is 2 bytes in UTF-8
      {"a\xE4\xB8\x80" "b;", "a\xE4\xB8\x80" "b"},  // U+4E00
      {"A\xE2\x80\xBF\n", "A\xE2\x80\xBF"},         // U+203F: 3 bytes, 1 unit
  };
  for (const Row& row : rows) {
    const std::string text = in(row.text);
    // The result is in bytes of the encoding: "été" measures 5 in UTF-8 and 6 in UTF-16.
    EXPECT_EQ(enc()->measureName(enc(), text.data()), static_cast<int>(in(row.name).size())) << row.text;
  }
}

// No end is passed here either, so the text must close with a character that is not white space.
// The five skipped characters are space, tab, CR, LF and space.
TEST_P(AuxiliaryOpsTest, SkipSpacePassesEveryWhiteSpaceCharacter) {
  const std::string text = in(" \t\r\n x");
  EXPECT_EQ(enc()->skipSpace(enc(), text.data()), text.data() + 5 * unit());
  // With nothing to skip, the pointer must come back unchanged.
  const std::string none = in("x ");
  EXPECT_EQ(enc()->skipSpace(enc(), none.data()), none.data());
}

struct ExpectedAttribute {
  std::string name;  // the name as it appears, up to "="
  std::string value;
  // False in the rows whose value has a leading, trailing or doubled space, a tab, CR or LF, or a
  // reference. A single space between other characters keeps it true, and so does an empty value.
  bool asWritten;
};

struct TagRow {
  const char* tag;
  std::vector<ExpectedAttribute> attributes;
};

// The rows put '>' and the other kind of quote inside values, white space around '=', and
// non-ASCII names, so that a split on the wrong delimiter shows up.
TEST_P(AuxiliaryOpsTest, CollectAttributesSplitsTheTag) {
  const TagRow rows[] = {
      {"<a>", {}},
      {"<a/>", {}},
      {"<a x='1' y=\"2\">", {{"x", "1", true}, {"y", "2", true}}},
      {"<a b='x>y'/>", {{"b", "x>y", true}}},
      {"<a b='say \"hi\"' c=\"it's\">", {{"b", "say \"hi\"", true}, {"c", "it's", true}}},
      {"<a\n  b = 'v'\t/>", {{"b", "v", true}}},
      {"<a v='a b'>", {{"v", "a b", true}}},
      {"<a v=' a'>", {{"v", " a", false}}},
      {"<a v='a '>", {{"v", "a ", false}}},
      {"<a v='a  b'>", {{"v", "a  b", false}}},
      {"<a v='a\tb'>", {{"v", "a\tb", false}}},
      {"<a v='a&amp;b'>", {{"v", "a&amp;b", false}}},
      {"<a v='a\nb' w='c'>", {{"v", "a\nb", false}, {"w", "c", true}}},
      {"<a v='a\rb'>", {{"v", "a\rb", false}}},
      {"<a v=''>", {{"v", "", true}}},
      {"<\xC3\xA9l \xC3\xA9=\"\xF0\x9F\x98\x80\" \xE4\xB8\x80='x'>",
       {{"\xC3\xA9", "\xF0\x9F\x98\x80", true}, {"\xE4\xB8\x80", "x", true}}},
  };
  for (const TagRow& row : rows) {
    const std::string tag = in(row.tag);
    // Four slots exceed the two attributes of the longest row, so capacity plays no part in this
    // test.
    AttributeSpan spans[4] = {};
    const int count = enc()->collectAttributes(enc(), tag.data(), 4, spans);
    // A fatal check, because the loop below uses count to index the expected attributes.
    ASSERT_EQ(count, static_cast<int>(row.attributes.size())) << row.tag;
    for (int i = 0; i < count; ++i) {
      const ExpectedAttribute& want = row.attributes[i];
      const std::string name = in(want.name);
      // This alone would accept a longer name with the same beginning; the measureName check after
      // it proves that the name also ends there.
      EXPECT_EQ(std::string(spans[i].name, name.size()), name) << row.tag;
      EXPECT_EQ(enc()->measureName(enc(), spans[i].name), static_cast<int>(name.size())) << row.tag;
      // The span lies between the quotes, with references left as they were written.
      EXPECT_EQ(std::string(spans[i].valueStart, spans[i].valueEnd), in(want.value)) << row.tag;
      EXPECT_EQ(valueAsWritten(spans[i]), want.asWritten) << row.tag << " attribute " << i;
    }
  }
}

TEST_P(AuxiliaryOpsTest, CollectAttributesCountsBeyondCapacityWithoutWriting) {
  const std::string tag = in("<a x='1' y='2' z='3'>");
  // The array has one slot more than the capacity passed below, so a write beyond the capacity
  // lands in memory the test can inspect.
  AttributeSpan spans[2] = {};
  spans[1].name = reinterpret_cast<const char*>(&spans);  // sentinel
  // The return value counts the attributes in the tag, not the slots filled: 3 with room for 1.
  EXPECT_EQ(enc()->collectAttributes(enc(), tag.data(), 1, spans), 3);
  EXPECT_EQ(std::string(spans[0].valueStart, spans[0].valueEnd), in("1"));
  EXPECT_EQ(spans[1].name, reinterpret_cast<const char*>(&spans));
  // With capacity 0 a null array is accepted, which makes this a way to count only.
  EXPECT_EQ(enc()->collectAttributes(enc(), tag.data(), 0, nullptr), 3);
}

// The reference is passed without an end, so its ';' has to stop the scan. A result of -1 means no
// digits, a code point outside the XML character range, or a number too large. Long rows of
// leading zeros must still give 0x41, so the limit is on the value and not on the digit count.
TEST_P(AuxiliaryOpsTest, CharRefValue) {
  struct Row {
    const char* ref;
    int expected;
  } rows[] = {
      {"&#65;", 65},          {"&#x41;", 65},        {"&#x0041;", 65},      {"&#0000065;", 65},
      {"&#xe9;", 0xE9},       {"&#xE9;", 0xE9},      {"&#1114111;", 0x10FFFF}, {"&#x10FFFF;", 0x10FFFF},
      {"&#1114112;", -1},     {"&#x110000;", -1},    {"&#xFFFE;", -1},      {"&#xFFFF;", -1},
      {"&#xFFFD;", 0xFFFD},   {"&#xD800;", -1},      {"&#xDFFF;", -1},      {"&#xE000;", 0xE000},
      {"&#9;", 9},            {"&#10;", 10},         {"&#13;", 13},         {"&#8;", -1},
      {"&#0;", -1},           {"&#x;", -1},          {"&#31;", -1},         {"&#32;", 32},
      {"&#99999999999999999999;", -1},              {"&#x00000000000000041;", 0x41},
      {"&#xFFFFFFFFFFFFFFFF41;", -1},
  };
  for (const Row& row : rows) {
    const std::string ref = in(row.ref);
    EXPECT_EQ(enc()->charRefValue(enc(), ref.data()), row.expected) << row.ref;
  }
}

// The result is the character itself, or 0 for any other name. "qout" has the right length and
// letters in the wrong order, so comparing the length and first letter is not enough.
TEST_P(AuxiliaryOpsTest, PredefinedEntityChar) {
  struct Row {
    const char* name;
    int expected;
  } rows[] = {
      {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'}, {"Amp", 0},
      {"l", 0},    {"ltx", 0},  {"qout", 0},  {"", 0},        {"ampx", 0},
  };
  for (const Row& row : rows) {
    const std::string name = in(row.name);
    EXPECT_EQ(enc()->predefinedEntityChar(enc(), name.data(), name.data() + name.size()), row.expected) << row.name;
  }
}

// CR LF counts as one break: "\n\r\n\n" is LF, CR LF, LF and gives 3 lines. A tab is one column,
// and a supplementary character is one column even where UTF-16 needs two units for it.
TEST_P(AuxiliaryOpsTest, AdvancePositionCountsCharactersAndLineBreaks) {
  struct Row {
    const char* text;
    std::uint64_t line, column;
  } rows[] = {
      {"ab\r\ncd", 1, 2},  {"\r\r", 2, 0},   {"\n\r\n\n", 3, 0}, {"\r", 1, 0},
      {"a\tb", 0, 3},      {"\xE2\x82\xAC", 0, 1},                {"x\xF0\x9F\x98\x80y", 0, 3},
      {"\xC3\xA9\n\xC3\xA9", 1, 1},
  };
  for (const Row& row : rows) {
    const std::string text = in(row.text);
    TextPosition pos{0, 0};
    enc()->advancePosition(enc(), text.data(), text.data() + text.size(), &pos);
    EXPECT_EQ(pos.lineNumber, row.line) << row.text;
    EXPECT_EQ(pos.columnNumber, row.column) << row.text;
  }
  // Continues from where the previous range left off.
  const std::string text = in("ab\ncd");
  TextPosition pos{4, 7};
  enc()->advancePosition(enc(), text.data(), text.data() + 2 * unit(), &pos);
  EXPECT_EQ(pos.lineNumber, 4u);
  EXPECT_EQ(pos.columnNumber, 9u);
  enc()->advancePosition(enc(), text.data() + 2 * unit(), text.data() + text.size(), &pos);
  EXPECT_EQ(pos.lineNumber, 5u);
  EXPECT_EQ(pos.columnNumber, 2u);
}

// The literal is passed with its quotes, and the index counts the opening one: in 'a<b' the '<'
// has index 2.
TEST_P(AuxiliaryOpsTest, CheckPublicIdAcceptsPubidCharsOnly) {
  struct Row {
    const char* literal;
    int badIndex;  // character index of the offending character, -1 when accepted
  } rows[] = {
      {"'-//Example//DTD Doc 1.0//EN'", -1},
      {"\"a-zA-Z0-9 '()+,./:=?;!*#@$_%\r\n\"", -1},
      {"''", -1},
      {"'a\tb'", 2},
      {"'a<b'", 2},
      {"'[x'", 1},
      {"'x]'", 2},
      {"'a&b'", 2},
      {"'a>b'", 2},
      {"'a|b'", 2},
      {"'a~b'", 2},
      {"'ab\xC3\xA9'", 3},
      {"'\"'", 1},
  };
  for (const Row& row : rows) {
    const std::string literal = in(row.literal);
    const char* bad = nullptr;
    const int ok = enc()->checkPublicId(enc(), literal.data(), literal.data() + literal.size(), &bad);
    if (row.badIndex < 0) {
      EXPECT_EQ(ok, 1) << row.literal;
    } else {
      EXPECT_EQ(ok, 0) << row.literal;
      // Multiplying by the unit size works because only ASCII characters stand before the
      // offending one in each row.
      EXPECT_EQ(bad, literal.data() + row.badIndex * unit()) << row.literal;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Families, AuxiliaryOpsTest, ::testing::ValuesIn(kFamilyEncodings),
                         [](const ::testing::TestParamInfo<FamilyEncoding>& row) { return row.param.label; });

TEST(AuxiliaryOps, InternalObjectsCountCarriageReturnAsAColumn) {
  const std::string text = "a\rb\r\nc";
  TextPosition pos{0, 0};
  encUtf8Internal.advancePosition(&encUtf8Internal, text.data(), text.data() + text.size(), &pos);
  EXPECT_EQ(pos.lineNumber, 1u);
  EXPECT_EQ(pos.columnNumber, 1u);

  const std::string wide = utf16Of("a\rb", false);
  pos = {0, 0};
  encUtf16Internal.advancePosition(&encUtf16Internal, wide.data(), wide.data() + wide.size(), &pos);
  EXPECT_EQ(pos.lineNumber, 0u);
  EXPECT_EQ(pos.columnNumber, 3u);
}

// The byte 0xE9 is one name character here, so "été" measures 3. The same byte in a public
// identifier is refused, and the pointer names its position, just after the quote and the 'a'.
TEST(AuxiliaryOps, Latin1LettersAreNamesButNotPublicIdCharacters) {
  const std::string name = "\xE9t\xE9=";  // "été" in ISO-8859-1
  EXPECT_EQ(encLatin1.measureName(&encLatin1, name.data()), 3);
  const std::string literal = "'a\xE9'";
  const char* bad = nullptr;
  EXPECT_EQ(encLatin1.checkPublicId(&encLatin1, literal.data(), literal.data() + literal.size(), &bad), 0);
  EXPECT_EQ(bad, literal.data() + 2);
}

// A character reference to CR in a parameter entity leaves a CR in text that
// the internal objects scan, where CR is white space; it is still a PubidChar.
TEST(AuxiliaryOps, InternalObjectsAcceptCarriageReturnInPublicIds) {
  const std::string literal = "'a\rb c'";
  const char* bad = nullptr;
  EXPECT_EQ(encUtf8Internal.checkPublicId(&encUtf8Internal, literal.data(), literal.data() + literal.size(), &bad), 1);
  const std::string tab = "'a\tb'";
  // Accepting CR does not extend to the other white space: a tab is still refused, at index 2.
  EXPECT_EQ(encUtf8Internal.checkPublicId(&encUtf8Internal, tab.data(), tab.data() + tab.size(), &bad), 0);
  EXPECT_EQ(bad, tab.data() + 2);
}

// The colon counts as part of the name: "p:local" measures 7 bytes and "q:b" is one attribute
// name. The two names start at offset 5, after "<p:a ", and at 13, eight bytes later.
TEST(AuxiliaryOps, NamespaceTwinsKeepTheColonInNamesAndPublicIds) {
  const std::string name = "p:local>";
  EXPECT_EQ(encUtf8Ns.measureName(&encUtf8Ns, name.data()), 7);
  const std::string literal = "'urn:x:y'";
  const char* bad = nullptr;
  EXPECT_EQ(encUtf8Ns.checkPublicId(&encUtf8Ns, literal.data(), literal.data() + literal.size(), &bad), 1);
  const std::string tag = "<p:a q:b='1' c='2'>";
  AttributeSpan spans[2] = {};
  ASSERT_EQ(encUtf8Ns.collectAttributes(&encUtf8Ns, tag.data(), 2, spans), 2);
  EXPECT_EQ(spans[0].name, tag.data() + 5);
  EXPECT_EQ(spans[1].name, tag.data() + 13);
}

// The values sit at the edges of the accepted ranges. The result is the code point itself, or -1
// for control characters such as 0x1F, surrogates, values above 0x10FFFF and negative input.
TEST(AuxiliaryOps, CheckedCodePointIsTheCharProduction) {
  EXPECT_EQ(checkedCodePoint(0x9), 0x9);
  EXPECT_EQ(checkedCodePoint(0x1F), -1);
  EXPECT_EQ(checkedCodePoint(0x7F), 0x7F);
  EXPECT_EQ(checkedCodePoint(0xD7FF), 0xD7FF);
  EXPECT_EQ(checkedCodePoint(0xDC00), -1);
  EXPECT_EQ(checkedCodePoint(0x10000), 0x10000);
  EXPECT_EQ(checkedCodePoint(0x110000), -1);
  EXPECT_EQ(checkedCodePoint(-5), -1);
}

}  // namespace
}  // namespace morvu::detail
