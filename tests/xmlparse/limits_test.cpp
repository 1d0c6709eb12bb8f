// The limits of XML_SetLimit: each at its value and one past it, whole and
// split anywhere, in both modes and in a child parser; the setter's answers;
// allocation failures around a breach.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "morvu.h"
#include "support/failing_allocator.h"
#include "support/test_names.h"

namespace {

using test_support::FailingAllocator;

// One row of the document table. The test looks up `breachAt` with a plain find, so its first
// occurrence in `beyond` must be the start of the construct that breaks the limit; its offset is
// the byte index the parser has to report.
struct LimitCase {
  const char* name;
  XML_Limit kind;
  std::uint64_t value;
  std::string within;  // keeps to the limit exactly
  std::string beyond;  // one past it
  const char* breachAt;  // in `beyond`: where the parse fails
};

// Pairs each limit with the error its breach reports. The switch has no default, so a compiler
// that checks enum switches can point out a new limit without a case; the return after it serves
// values outside the enumerators.
XML_ErrorCode codeOf(XML_Limit kind) {
  switch (kind) {
    case XML_Limit::ElementDepth: return XML_ErrorCode::DepthLimitBreached;
    case XML_Limit::TokenBytes: return XML_ErrorCode::TokenLimitBreached;
    case XML_Limit::AttributeCount: return XML_ErrorCode::AttributeLimitBreached;
    case XML_Limit::NameBytes: return XML_ErrorCode::NameLimitBreached;
  }
  return XML_ErrorCode::NoError;
}

std::string repeated(char c, std::size_t count) { return std::string(count, c); }

// A token of exactly `bytes` bytes: the text between its delimiters filled up.
std::string comment(std::size_t bytes) { return "<!--" + repeated('c', bytes - 7) + "-->"; }
// The text around the value, `<r a='` and `'>`, takes 8 bytes, so a tag of 40 bytes holds 32 v's;
// `comment` subtracts 7 for its own delimiters in the same way. The subtraction is unsigned, so
// `bytes` must not be smaller than those fixed parts.
std::string startTagWithValue(std::size_t bytes) { return "<r a='" + repeated('v', bytes - 8) + "'>"; }

// Builds the rows with lengths worked out from the limit. The instruction `<?pi ` plus 33 d's plus
// `?>` is 5 + 33 + 2 = 40 bytes, and an entity value counts with both quotes, 38 + 2 = 40. In the
// reference row the name of 23 bytes still fits the limit of 24 in its declaration, while `&`,
// name and `;` make 25, so the breach falls on the reference.
std::vector<LimitCase> documentCases() {
  // Far longer than the token limit of 40, so the rows that hold it also prove that character data
  // and CDATA text do not count as a token.
  const std::string longText = repeated('t', 300);
  // The row about the first twenty attributes starts with empty documents, because its text is
  // built by the loop below.
  std::vector<LimitCase> cases = {
      {"comment in content", XML_Limit::TokenBytes, 40, "<r>" + longText + comment(40) + "</r>",
       "<r>" + longText + comment(41) + "</r>", "<!--"},
      {"start tag with attribute", XML_Limit::TokenBytes, 40, startTagWithValue(40) + longText + "</r>",
       startTagWithValue(41) + "</r>", "<r"},
      {"processing instruction in prolog", XML_Limit::TokenBytes, 40,
       "<?pi " + repeated('d', 33) + "?>\n" + repeated(' ', 200) + "<r/>", "<?pi " + repeated('d', 34) + "?><r/>",
       "<?pi"},
      {"entity value literal", XML_Limit::TokenBytes, 40,
       "<!DOCTYPE r [<!ENTITY e '" + repeated('x', 38) + "'>]><r>&e;</r>",
       "<!DOCTYPE r [<!ENTITY e '" + repeated('x', 39) + "'>]><r>&e;</r>", "'x"},
      {"entity reference", XML_Limit::TokenBytes, 24,
       "<!DOCTYPE r [<!ENTITY " + repeated('n', 22) + " 'x'>]><r>&" + repeated('n', 22) + ";</r>",
       "<!DOCTYPE r [<!ENTITY " + repeated('n', 23) + " 'x'>]><r>&" + repeated('n', 23) + ";</r>", "&"},
      {"comment after the root", XML_Limit::TokenBytes, 40, "<r/>" + comment(40), "<r/>" + comment(41), "<!--"},
      {"CDATA section text is not a token", XML_Limit::TokenBytes, 40,
       "<r><![CDATA[" + longText + "]]>" + comment(40) + "</r>", "<r><![CDATA[" + longText + "]]>" + comment(41) + "</r>",
       "<!--"},
      {"depth by start tags", XML_Limit::ElementDepth, 3, "<a><b><c>x</c></b><b/></a>",
       "<a><b><c><d>x</d></c></b></a>", "<d>"},
      {"depth by an empty element", XML_Limit::ElementDepth, 3, "<a><b><c/></b></a>", "<a><b><c><d/></c></b></a>",
       "<d/>"},
      {"attributes", XML_Limit::AttributeCount, 3, "<r a='1' b='2' c='3'><s d='4'/></r>",
       "<r a='1'><s a='1' b='2' c='3' d='4'/></r>", "<s"},
      {"namespace declarations are attributes", XML_Limit::AttributeCount, 2, "<r xmlns:p='urn:p' p:a='1'/>",
       "<r xmlns:p='urn:p' p:a='1' b='2'/>", "<r"},
      {"element name", XML_Limit::NameBytes, 6, "<abcdef><abcdef/></abcdef>", "<abcdef><abcdefg/></abcdef>",
       "<abcdefg"},
      {"prefixed element name", XML_Limit::NameBytes, 8, "<p:abcdef xmlns:p='urn:p'/>", "<p:abcdefg xmlns:p='urn:p'/>",
       "<p:"},
      {"attribute name", XML_Limit::NameBytes, 6, "<r abcdef='1'/>", "<r a='1' abcdefg='1'/>", "<r"},
      {"attribute name past the first twenty", XML_Limit::NameBytes, 6, "", "", "<r"},
      {"processing instruction target", XML_Limit::NameBytes, 6, "<r><?abcdef?></r>", "<r><?abcdefg?></r>", "<?"},
      {"entity name in a declaration", XML_Limit::NameBytes, 6, "<!DOCTYPE r [<!ENTITY abcdef 'x'>]><r/>",
       "<!DOCTYPE r [<!ENTITY abcdefg 'x'>]><r/>", "abcdefg"},
      {"element type in a declaration", XML_Limit::NameBytes, 6, "<!DOCTYPE r [<!ELEMENT abcdef (r)*>]><r/>",
       "<!DOCTYPE r [<!ELEMENT r (abcdefg)*>]><r/>", "abcdefg"},
  };
  // Twenty attributes, the last one's name too long: past the first room for spans.
  for (LimitCase& row : cases) {
    // The row is found by its title. If the title changes in one place and not the other, both
    // documents stay empty and the search for `<r` in the test fails.
    if (std::string(row.name) != "attribute name past the first twenty") continue;
    std::string attributes;
    // Gives a0 to a18, nineteen distinct names of two or three bytes, so that none of them breaks
    // the limit of 6 or counts as a duplicate. The twentieth name, of 6 or 7 bytes, decides the
    // result.
    for (int k = 0; k < 19; ++k) attributes += " a" + std::to_string(k) + "='v'";
    row.within = "<r" + attributes + " abcdef='v'/>";
    row.beyond = "<r" + attributes + " abcdefg='v'/>";
  }
  return cases;
}

// What one parse left behind. The defaults describe a parse that succeeded, so position and
// failing piece have a meaning only when `error` is set.
struct Outcome {
  XML_ErrorCode error = XML_ErrorCode::NoError;
  std::int64_t byteIndex = -1;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  // Counted from 0. The empty closing call comes after the last piece of data and has an index of
  // its own.
  long failingPiece = -1;  // index of the call that failed
  // True when two more calls after the failure, one with data and one that ends the document, both
  // fail again with the same code.
  bool repeatsError = false;
  // Filled in by `parseWithLimit`, which frees the parser itself; `parseIn` leaves it at 0, so it
  // says nothing about a parse run directly through `parseIn`.
  long liveBlocksAfterFree = 0;
};

// A null separator selects the plain parser and "!" the namespace-aware one. Memory comes from the
// counting allocator, so callers reset that allocator before they create a parser, or the block
// counts would mix with those of an earlier run.
XML_Parser createParser(bool namespaces) {
  return namespaces ? XML_ParserCreate_MM(nullptr, FailingAllocator::suite(), "!")
                    : XML_ParserCreate_MM(nullptr, FailingAllocator::suite(), nullptr);
}

// Parses the document in the pieces given by `cuts` (offsets), then ends it.
Outcome parseIn(XML_Parser parser, const std::string& doc, const std::vector<std::size_t>& cuts) {
  Outcome outcome;
  std::size_t from = 0;
  std::vector<std::size_t> ends = cuts;
  // The end of the document becomes the last cut, and the loop then runs once more with no bytes
  // and the final flag. For 3 bytes and the cut {1} the calls carry 1, 2 and 0 bytes. Cuts must be
  // ascending and within the document, since the piece lengths are unsigned differences.
  ends.push_back(doc.size());
  for (std::size_t k = 0; k <= ends.size(); ++k) {
    const bool last = k == ends.size();
    const std::size_t to = last ? doc.size() : ends[k];
    if (XML_Parse(parser, doc.data() + from, static_cast<int>(to - from), last ? 1 : 0) != XML_ParseResult::Ok) {
      // Code and position are read before the extra calls below, so they belong to the first
      // failure and not to what those calls do.
      outcome.error = XML_GetErrorCode(parser);
      outcome.byteIndex = XML_GetCurrentByteIndex(parser);
      outcome.line = XML_GetCurrentLineNumber(parser);
      outcome.column = XML_GetCurrentColumnNumber(parser);
      outcome.failingPiece = static_cast<long>(k);
      // Tries a failed parser again, first with a new byte and then with an empty final call. Each
      // code is compared right after its own call, so a change made by the first call cannot be
      // hidden by the second.
      outcome.repeatsError = XML_Parse(parser, "<", 1, 0) == XML_ParseResult::Error &&
                             XML_GetErrorCode(parser) == outcome.error &&
                             XML_Parse(parser, nullptr, 0, 1) == XML_ParseResult::Error &&
                             XML_GetErrorCode(parser) == outcome.error;
      return outcome;
    }
    from = to;
  }
  return outcome;
}

// Runs one document from a fresh allocator count to a freed parser, so runs do not affect each
// other.
Outcome parseWithLimit(const LimitCase& row, const std::string& doc, bool namespaces,
                       const std::vector<std::size_t>& cuts) {
  FailingAllocator::reset();
  XML_Parser parser = createParser(namespaces);
  // Has to come before the first XML_Parse, because the setter answers SettingLocked once parsing
  // has begun.
  EXPECT_EQ(XML_SetLimit(parser, row.kind, row.value), XML_ErrorCode::NoError);
  Outcome outcome = parseIn(parser, doc, cuts);
  XML_ParserFree(parser);
  // Read after the parser is freed; earlier it would count blocks still rightly in use.
  outcome.liveBlocksAfterFree = FailingAllocator::liveBlocks;
  return outcome;
}

// Cuts lie between bytes, from 1 to size - 1: 3 bytes give {1, 2}, and `parseIn` adds the end. A
// document of one byte or none gives no cuts.
std::vector<std::size_t> everyByte(const std::string& doc) {
  std::vector<std::size_t> cuts;
  for (std::size_t at = 1; at < doc.size(); ++at) cuts.push_back(at);
  return cuts;
}

class DocumentLimits : public ::testing::TestWithParam<LimitCase> {};

// The unsplit parse of `beyond` is checked against the table first and then serves as the
// reference for the split ones, which must agree with it in code, byte index, line and column.
TEST_P(DocumentLimits, HoldAtTheValueAndFailOnePastItHoweverSplit) {
  const LimitCase& row = GetParam();
  const std::size_t breachAt = row.beyond.find(row.breachAt);
  ASSERT_NE(breachAt, std::string::npos);
  for (bool namespaces : {false, true}) {
    SCOPED_TRACE(namespaces ? "namespace-aware" : "plain");
    const Outcome within = parseWithLimit(row, row.within, namespaces, everyByte(row.within));
    EXPECT_EQ(within.error, XML_ErrorCode::NoError) << test_support::errorName(within.error);
    EXPECT_EQ(parseWithLimit(row, row.within, namespaces, {}).error, XML_ErrorCode::NoError);

    const Outcome whole = parseWithLimit(row, row.beyond, namespaces, {});
    EXPECT_EQ(whole.error, codeOf(row.kind)) << test_support::errorName(whole.error);
    EXPECT_EQ(whole.byteIndex, static_cast<std::int64_t>(breachAt));
    EXPECT_TRUE(whole.repeatsError);
    EXPECT_EQ(whole.liveBlocksAfterFree, 0);

    // Without the limit the same document is well-formed.
    FailingAllocator::reset();
    XML_Parser plain = createParser(namespaces);
    EXPECT_EQ(parseIn(plain, row.beyond, {}).error, XML_ErrorCode::NoError);
    XML_ParserFree(plain);

    // A document of n bytes is parsed byte by byte and then n - 1 times with a single cut, so each
    // border between two bytes is tried both ways.
    std::vector<std::vector<std::size_t>> splits = {everyByte(row.beyond)};
    for (std::size_t cut = 1; cut < row.beyond.size(); ++cut) splits.push_back({cut});
    for (const std::vector<std::size_t>& cuts : splits) {
      const Outcome split = parseWithLimit(row, row.beyond, namespaces, cuts);
      // One cut is read as a single split. This works because the documents are longer than two
      // bytes, so the byte-by-byte list has more than one entry.
      const std::string how = cuts.size() == 1 ? "cut at " + std::to_string(cuts[0]) : "byte by byte";
      EXPECT_EQ(split.error, whole.error) << how;
      EXPECT_EQ(split.byteIndex, whole.byteIndex) << how;
      EXPECT_EQ(split.line, whole.line) << how;
      EXPECT_EQ(split.column, whole.column) << how;
      EXPECT_TRUE(split.repeatsError) << how;
      EXPECT_EQ(split.liveBlocksAfterFree, 0) << how;
      // The other limits are checked for code and position alone; which call fails is fixed here
      // for tokens only.
      if (row.kind != XML_Limit::TokenBytes) continue;
      // A token fails in the call that brings its first byte past the limit.
      const std::size_t crossing = breachAt + row.value;
      if (cuts.size() == 1)
        EXPECT_EQ(split.failingPiece, cuts[0] > crossing ? 0 : 1) << how;
      else
        EXPECT_EQ(split.failingPiece, static_cast<long>(crossing)) << how;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, DocumentLimits, ::testing::ValuesIn(documentCases()),
                         test_support::NameFromField<&LimitCase::name>());

// Input that never ends a token (or never ends text) fed in pieces: a token
// fails in the call that brings it past the limit, unfinished, while text
// of any length passes.
struct GrowingCase {
  const char* name;
  std::string start;  // then `filler` for ever
  char filler;
  // Searched for in the whole input, so its first occurrence must be where the endless token
  // starts.
  const char* breachAt;  // null: text, never refused
};

class GrowingInput : public ::testing::TestWithParam<GrowingCase> {};

TEST_P(GrowingInput, FailsInTheCallThatCrossesTheLimit) {
  constexpr std::uint64_t kLimit = 64;
  const GrowingCase& row = GetParam();
  // The 2000 filler bytes exceed both the limit of 64 and the largest piece many times over, so
  // the crossing falls well before the short piece that may end the input.
  const std::string input = row.start + repeated(row.filler, 2000);
  for (bool namespaces : {false, true}) {
    for (std::size_t piece : {1u, 7u, 100u}) {
      SCOPED_TRACE(std::string(namespaces ? "namespace-aware" : "plain") + ", pieces of " + std::to_string(piece));
      FailingAllocator::reset();
      XML_Parser parser = createParser(namespaces);
      ASSERT_EQ(XML_SetLimit(parser, XML_Limit::TokenBytes, kLimit), XML_ErrorCode::NoError);
      std::vector<std::size_t> cuts;
      for (std::size_t at = piece; at < input.size(); at += piece) cuts.push_back(at);
      std::size_t fed = 0;
      long failedAfter = -1;  // bytes fed when the parse failed
      // Stops at the first failure. No call here is marked final, because ending an unfinished
      // document would be an error of its own and would hide whether the limit had acted.
      for (std::size_t k = 0; k <= cuts.size() && failedAfter < 0; ++k) {
        const std::size_t to = k < cuts.size() ? cuts[k] : input.size();
        if (XML_Parse(parser, input.data() + fed, static_cast<int>(to - fed), 0) != XML_ParseResult::Ok)
          failedAfter = static_cast<long>(to);
        fed = to;
      }
      if (!row.breachAt) {
        EXPECT_EQ(failedAfter, -1) << test_support::errorName(XML_GetErrorCode(parser));
      } else {
        const std::size_t tokenStart = input.find(row.breachAt);
        const std::size_t crossing = tokenStart + kLimit;  // the first byte too many
        EXPECT_EQ(XML_GetErrorCode(parser), XML_ErrorCode::TokenLimitBreached);
        EXPECT_EQ(XML_GetCurrentByteIndex(parser), static_cast<std::int64_t>(tokenStart));
        // The bytes fed once the piece holding the crossing byte is complete. For "endless
        // comment" the token starts at 7 and the crossing is 71: pieces of 7 give (71 / 7 + 1) * 7
        // = 77, pieces of 100 give 100 and single bytes 72.
        EXPECT_EQ(failedAfter, static_cast<long>((crossing / piece + 1) * piece));
      }
      XML_ParserFree(parser);
      EXPECT_EQ(FailingAllocator::liveBlocks, 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, GrowingInput,
                         ::testing::Values(GrowingCase{"endless comment", "<r>text<!--", 'c', "<!--"},
                                           GrowingCase{"endless attribute value", "<r><s a='", 'v', "<s"},
                                           GrowingCase{"endless processing instruction", "<?pi ", 'd', "<?pi"},
                                           GrowingCase{"endless element name", "<r><s", 's', "<s"},
                                           GrowingCase{"endless entity value", "<!DOCTYPE r [<!ENTITY e '", 'x', "'"},
                                           GrowingCase{"endless name in a declaration", "<!DOCTYPE r [<!ENTITY ",
                                                       'n', "nnn"},
                                           GrowingCase{"endless comment after the root", "<r/>\n<!--", 'c', "<!--"},
                                           GrowingCase{"endless text", "<r>", 't', nullptr},
                                           GrowingCase{"endless line breaks", "<r>", '\r', nullptr},
                                           GrowingCase{"endless CDATA section", "<r><![CDATA[", ']', nullptr},
                                           GrowingCase{"endless white space in the prolog", "<?xml version='1.0'?>",
                                                       '\r', nullptr}),
                         test_support::NameFromField<&GrowingCase::name>());

// The same limits on the text of external entities, read by child parsers
// that inherit them: a general entity referenced inside <r>, whose elements
// count with it, and the external subset.
struct ChildRead {
  std::string text;
  bool subset;
  std::vector<std::size_t> cuts;
  Outcome outcome;
  long childrenMade = 0;
};

// The external-entity handler receives the parser, not the user data.
ChildRead* g_childRead = nullptr;

// Parses the entity's text in a child and stores the result for the test. The child gets no limit
// of its own here, so a breach proves that it took over the parent's.
int readEntity(XML_Parser parser, const XML_Char* context, const XML_Char*, const XML_Char*, const XML_Char*) {
  ChildRead* read = g_childRead;
  XML_Parser child = XML_ExternalEntityParserCreate(parser, context, nullptr);
  // The count stays unchanged on this path, so the test notices that no child was made.
  if (!child) return 0;
  ++read->childrenMade;
  read->outcome = parseIn(child, read->text, read->cuts);
  XML_ParserFree(child);
  // A child's failure returns 0, which the parent then reports as ExternalEntityRefFailed.
  return read->outcome.error == XML_ErrorCode::NoError;
}

struct ChildCase {
  const char* name;
  XML_Limit kind;
  std::uint64_t value;
  // Chooses the parent document: true has `text` read as the external subset, false as a general
  // entity referenced inside <r>.
  bool subset;
  std::string within;
  std::string beyond;
  const char* breachAt;
};

// The depth row counts <r> from the parent, so <a> and <b> reach 3 and <c/> would be the fourth.
// The text declaration is 22 + 16 + 2 = 40 bytes. An ignored section is counted from behind its
// opening `<![IGNORE[`: 37 i's and `]]>` make 40, which is why its breach is looked up at the
// first i's.
std::vector<ChildCase> childCases() {
  return {
      {"depth counts the elements around the reference", XML_Limit::ElementDepth, 3, false, "<a><b/></a>",
       "<a><b><c/></b></a>", "<c/>"},
      {"comment in the entity", XML_Limit::TokenBytes, 40, false, "t" + comment(40), "t" + comment(41), "<!--"},
      {"text declaration", XML_Limit::TokenBytes, 40, false,
       "<?xml encoding='UTF-8'" + repeated(' ', 16) + "?><a/>", "<?xml encoding='UTF-8'" + repeated(' ', 17) + "?><a/>",
       "<?xml"},
      {"attributes in the entity", XML_Limit::AttributeCount, 1, false, "<a b='1'/>", "<a b='1' c='2'/>", "<a"},
      {"name in the entity", XML_Limit::NameBytes, 4, false, "<abcd/>", "<abcde/>", "<abcde"},
      {"ignored section of the external subset", XML_Limit::TokenBytes, 40, true,
       "<![IGNORE[" + repeated('i', 37) + "]]>", "<![IGNORE[" + repeated('i', 38) + "]]>", "iii"},
      {"declaration of the external subset", XML_Limit::NameBytes, 4, true, "<!ELEMENT abcd ANY>",
       "<!ELEMENT abcde ANY>", "abcde"},
  };
}

class ChildLimits : public ::testing::TestWithParam<ChildCase> {};

TEST_P(ChildLimits, AreInheritedFromTheParent) {
  const ChildCase& row = GetParam();
  const std::string document = row.subset ? "<!DOCTYPE r SYSTEM 'ext.dtd'><r/>"
                                          : "<!DOCTYPE r [<!ENTITY e SYSTEM 'e.xml'>]><r>&e;</r>";
  const std::size_t breachAt = row.beyond.find(row.breachAt);
  ASSERT_NE(breachAt, std::string::npos);
  for (bool namespaces : {false, true}) {
    for (bool byteByByte : {false, true}) {
      for (bool beyond : {false, true}) {
        SCOPED_TRACE(std::string(namespaces ? "namespace-aware" : "plain") + (byteByByte ? ", byte by byte" : "") +
                     (beyond ? ", one past" : ", at the limit"));
        ChildRead read;
        read.text = beyond ? row.beyond : row.within;
        read.cuts = byteByByte ? everyByte(read.text) : std::vector<std::size_t>{};
        FailingAllocator::reset();
        XML_Parser parser = createParser(namespaces);
        ASSERT_EQ(XML_SetLimit(parser, row.kind, row.value), XML_ErrorCode::NoError);
        // Must point to this round's record before the parse starts, because the handler has no
        // other way to reach it.
        g_childRead = &read;
        XML_SetExternalEntityRefHandler(parser, readEntity);
        // The subset rows depend on this mode for the external subset to reach `readEntity`.
        XML_SetParamEntityParsing(parser, XML_ParamEntityMode::Always);
        const Outcome parent = parseIn(parser, document, {});
        XML_ParserFree(parser);
        EXPECT_EQ(FailingAllocator::liveBlocks, 0);
        // Comes before any look at the outcome: had the handler not run, the outcome would still
        // hold its default NoError and the rounds at the limit would pass without testing
        // anything.
        ASSERT_EQ(read.childrenMade, 1);
        if (!beyond) {
          EXPECT_EQ(read.outcome.error, XML_ErrorCode::NoError) << test_support::errorName(read.outcome.error);
          EXPECT_EQ(parent.error, XML_ErrorCode::NoError);
          continue;
        }
        EXPECT_EQ(read.outcome.error, codeOf(row.kind)) << test_support::errorName(read.outcome.error);
        // The index counts from the start of the child's own text, not from the parent's document.
        EXPECT_EQ(read.outcome.byteIndex, static_cast<std::int64_t>(breachAt));
        EXPECT_TRUE(read.outcome.repeatsError);
        EXPECT_EQ(parent.error, XML_ErrorCode::ExternalEntityRefFailed);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, ChildLimits, ::testing::ValuesIn(childCases()),
                         test_support::NameFromField<&ChildCase::name>());

TEST(LimitSetting, IsRefusedOnceParsingHasBegunAndKeptByAReset) {
  EXPECT_EQ(XML_SetLimit(nullptr, XML_Limit::ElementDepth, 1), XML_ErrorCode::InvalidArgument);
  XML_Parser parser = XML_ParserCreate(nullptr);
  // Values just outside the valid kinds on both sides, and a negative one.
  for (int kind : {0, 5, -1})
    EXPECT_EQ(XML_SetLimit(parser, static_cast<XML_Limit>(kind), 1), XML_ErrorCode::InvalidArgument) << kind;
  ASSERT_EQ(XML_SetLimit(parser, XML_Limit::ElementDepth, 1), XML_ErrorCode::NoError);
  ASSERT_EQ(XML_Parse(parser, "<a>", 3, 0), XML_ParseResult::Ok);
  // The refused call must also leave the old limit in force: <b/> at depth 2 still breaches the
  // limit of 1 in the next call.
  EXPECT_EQ(XML_SetLimit(parser, XML_Limit::ElementDepth, 0), XML_ErrorCode::SettingLocked);
  EXPECT_EQ(XML_Parse(parser, "<b/></a>", 8, 1), XML_ParseResult::Error);
  EXPECT_EQ(XML_GetErrorCode(parser), XML_ErrorCode::DepthLimitBreached);

  // No limit is set after this reset, so the breach below shows that the old one survived it.
  ASSERT_TRUE(XML_ParserReset(parser, nullptr));
  EXPECT_EQ(XML_Parse(parser, "<a><b/></a>", 11, 1), XML_ParseResult::Error);
  EXPECT_EQ(XML_GetErrorCode(parser), XML_ErrorCode::DepthLimitBreached);

  // 0 takes the limit away again.
  ASSERT_TRUE(XML_ParserReset(parser, nullptr));
  // Accepted although the parser has been used before, since the reset unlocks the setting.
  ASSERT_EQ(XML_SetLimit(parser, XML_Limit::ElementDepth, 0), XML_ErrorCode::NoError);
  EXPECT_EQ(XML_Parse(parser, "<a><b/></a>", 11, 1), XML_ParseResult::Ok);
  XML_ParserFree(parser);
}

// Every allocation refused in turn: the parse fails with OutOfMemory or the
// limit's code at its place, and frees everything.
TEST(LimitSetting, SurvivesEveryAllocationFailureAroundABreach) {
  for (const LimitCase& row : documentCases()) {
    SCOPED_TRACE(row.name);
    const auto breachAt = static_cast<std::int64_t>(row.beyond.find(row.breachAt));
    for (bool namespaces : {false, true}) {
      bool reached = false;
      // Each round refuses the allocation call with the next index. The cap of 200 keeps a parse
      // that never gets through from looping for ever; `reached` then stays false and the test
      // fails.
      for (long refused = 0; !reached && refused < 200; ++refused) {
        FailingAllocator::reset();
        // Comes after the reset, so that call indexes start at 0 for the parser created next.
        FailingAllocator::refuseCall(refused);
        XML_Parser parser = createParser(namespaces);
        // The refusal hit the creation itself, so there is nothing to parse or free.
        if (!parser) continue;
        if (XML_SetLimit(parser, row.kind, row.value) != XML_ErrorCode::NoError) ADD_FAILURE();
        // Cut in the middle, so that the parser also has to carry its state from one call to the
        // next while allocations fail.
        const Outcome outcome = parseIn(parser, row.beyond, {row.beyond.size() / 2});
        XML_ParserFree(parser);
        EXPECT_EQ(FailingAllocator::liveBlocks, 0) << "call " << refused << " refused";
        if (outcome.error == XML_ErrorCode::OutOfMemory) continue;
        EXPECT_EQ(outcome.error, codeOf(row.kind)) << "call " << refused << " refused";
        EXPECT_EQ(outcome.byteIndex, breachAt) << "call " << refused << " refused";
        // With no refusal the parse made fewer calls than `refused`, so the earlier rounds have
        // covered them all. A round that was refused a block and still reported the limit goes on
        // to the next index.
        reached = FailingAllocator::refusals == 0;
      }
      EXPECT_TRUE(reached);
    }
  }
}

}  // namespace
