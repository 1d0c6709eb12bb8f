// Amplification accounting, entity tracking traces and the hash salt, through
// whole parses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "morvu_internals.h"
#include "support/test_names.h"
#include "xmlparse/dtd_model.h"
#include "test_platform.h"
#include "xmlparse/os_random.h"
#include "xmlparse/parser.h"
#include "xmlparse/protection.h"

namespace {

// Sets an environment variable for the lifetime of the guard. Trace levels are
// read when a parser is created, so create parsers inside the guard's scope.
class EnvironmentGuard {
 public:
  // Remembers the surrounding value before it overwrites the variable. The value is copied into a
  // string, because the pointer from getenv may no longer hold it once the environment changes.
  EnvironmentGuard(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    morvu::testing::setEnvironmentVariable(name, value);
  }
  // A variable that did not exist before is removed again, not left empty, so the code after the
  // guard sees the same difference between unset and empty as before.
  ~EnvironmentGuard() {
    if (old_)
      morvu::testing::setEnvironmentVariable(name_, old_->c_str());
    else
      morvu::testing::unsetEnvironmentVariable(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the guard. The tests pass string literals.
  const char* name_;
  // Empty when the variable was not set at construction.
  std::optional<std::string> old_;
};

// Collects everything written to the standard error stream meanwhile.
class StderrCapture {
 public:
  // The redirection works on file descriptor 2 and not on the stream, so whatever writes to that
  // descriptor ends up in the temporary file. The flush comes first so that text buffered earlier
  // still goes to the real standard error, and dup keeps that real target for restore().
  StderrCapture() {
    std::fflush(stderr);
    file_ = std::tmpfile();
    saved_ = dup(2);
    dup2(fileno(file_), 2);
  }
  // Gives standard error back even when a failed ASSERT leaves the test before text() is called.
  ~StderrCapture() { restore(); }

  // Ends the capture and returns what was collected. Output after this call goes to the real
  // standard error again. A second call returns the same text, because restore() then does nothing
  // and the file is read from its start once more.
  std::string text() {
    restore();
    std::string out;
    // The file's own descriptor shares its offset with the redirected one, so after the writes it
    // stands at the end. Without the rewind nothing would be read.
    std::rewind(file_);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) out.append(buffer, n);
    return out;
  }

 private:
  // Runs its work once: saved_ turns negative afterwards, so the destructor may follow text()
  // without closing a descriptor twice.
  void restore() {
    if (saved_ < 0) return;
    // Must precede the dup2 below, or text still in the buffer would go to the real standard error
    // and be missing from the capture.
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }
  std::FILE* file_;
  // Duplicate of the real standard error while the capture runs, -1 once it has been given back.
  int saved_ = -1;
};

// Splits at line feeds and drops them. A final line feed opens no further line: "a\n" gives one
// line, "a\nb" gives two, and empty text gives none, so the size of the result can be checked as
// the number of trace lines.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Hands over the document in one call that is also marked as the last, so the parser does not wait
// for more input.
XML_ParseResult parseWhole(XML_Parser parser, const std::string& document) {
  return XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1);
}

// Each level refers ten times to the one before: level n expands to 10^n
// copies of ten bytes, referred to from content or from an attribute value.
std::string laughs(int levels, bool inAttribute = false) {
  // Level 4 makes a document of 278 bytes in the content form. Its expansion yields 10000 copies
  // of ten bytes, and the entity texts holding the references, 40 bytes each, add 40 + 400 + 4000
  // + 40000, in total 144440 bytes of entity text.
  std::string doc = "<!DOCTYPE r [\n<!ENTITY l0 \"0123456789\">\n";
  for (int i = 1; i <= levels; ++i) {
    doc += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) doc += "&l" + std::to_string(i - 1) + ";";
    doc += "\">\n";
  }
  // A single reference to the highest level sets off the whole expansion. Declaring the entities
  // expands nothing by itself.
  const std::string reference = "&l" + std::to_string(levels) + ";";
  return doc + "]>\n" + (inAttribute ? "<r a=\"" + reference + "\"/>" : "<r>" + reference + "</r>");
}

TEST(UnsignedCharToPrintableTest, EscapesEveryByteAsTheTraceShowsIt) {
  // Covers both sides of each boundary: the last control byte and the space, the tilde and DEL,
  // and the first and last byte above ASCII. Hex digits are upper case without padding, so 0x01 is
  // \x1 and not \x01.
  const std::map<unsigned, std::string> expected = {
      {0x00, "\\0"},  {0x01, "\\x1"},  {0x08, "\\x8"},  {0x09, "\\t"},  {0x0A, "\\n"},   {0x0B, "\\xB"},
      {0x0C, "\\xC"}, {0x0D, "\\r"},   {0x1F, "\\x1F"}, {0x20, " "},    {0x22, "\\\""},  {0x27, "'"},
      {0x41, "A"},    {0x5C, "\\\\"},  {0x7E, "~"},     {0x7F, "\\x7F"}, {0x80, "\\x80"}, {0xFF, "\\xFF"}};
  for (const auto& [byte, text] : expected)
    EXPECT_EQ(unsignedCharToPrintable(static_cast<unsigned char>(byte)), text) << byte;
  for (unsigned byte = 0x20; byte <= 0x7E; ++byte) {
    // The double quote and the backslash are printable but escaped, since the trace puts the text
    // in double quotes. The table above holds their expected forms.
    if (byte == 0x22 || byte == 0x5C) continue;
    EXPECT_EQ(unsignedCharToPrintable(static_cast<unsigned char>(byte)), std::string(1, static_cast<char>(byte)));
  }
}

// The indirect figure of 20001 is one byte for each of the 20000 &amp; references in content and
// one for the &lt; in the attribute value. At that size the whole parse stays far under the
// default threshold.
TEST(AmplificationTest, PlainDocumentCountsDirectBytesAndOneIndirectPerPredefinedEntity) {
  std::string doc = "<?xml version='1.0'?>\n<r a='x&lt;y'>";
  for (int i = 0; i < 20000; ++i) doc += "<e>text &amp; more</e>\n";
  doc += "</r>";
  XML_Parser parser = XML_ParserCreate(nullptr);
  ASSERT_EQ(parseWhole(parser, doc), XML_ParseResult::Ok) << XML_ErrorString(XML_GetErrorCode(parser));
  // The attribute value is weighed again, token by token, as it is normalised.
  EXPECT_EQ(testingAccountingGetCountBytesDirect(parser), doc.size() + std::strlen("x&lt;y"));
  EXPECT_EQ(testingAccountingGetCountBytesIndirect(parser), 20001u);
  XML_ParserFree(parser);
}

// Entity text counts as expansion wherever the reference stands.
TEST(AmplificationTest, EntityTextCountsAsIndirectInContentAndInAttributeValues) {
  // The entity text is ten bytes and is referred to once, which gives the expected indirect count
  // of 10 for both roots.
  const std::string declaration = "<!DOCTYPE r [<!ENTITY e \"0123456789\">]>";
  for (const char* root : {"<r>&e;</r>", "<r a=\"&e;\"/>"}) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    ASSERT_EQ(parseWhole(parser, declaration + root), XML_ParseResult::Ok) << XML_ErrorString(XML_GetErrorCode(parser));
    EXPECT_EQ(testingAccountingGetCountBytesIndirect(parser), 10u) << root;
    XML_ParserFree(parser);
  }
}

// Every byte is weighed once, wherever the pieces cut the input: a token that
// waits for the next piece (a CR that an LF may follow) is weighed when whole.
TEST(AmplificationTest, EachByteCountsOnceInAnyPieces) {
  // The pieces of interest are those that can be cut in two: CR LF pairs, a CR at the very end,
  // the two brackets in character data and those before the end of the CDATA section, and the
  // references. The attribute value here holds no reference and is expected to add nothing to the
  // direct count, which therefore equals the document size.
  const std::string documents[] = {
      "<r/>  \r\n <?pi x?>\r\n<!-- c -->\r",
      "<?xml version='1.0'?>\r\n<!DOCTYPE r [\r\n <!ENTITY e 'v'>\r\n]>\r\n<r a='1'>t&e;\r\nx]]y"
      "<![CDATA[a\r\n]]]>&#65;</r>\r\n",
  };
  // Feeds the document in two calls, split at cut, and returns the direct and the indirect count.
  // A cut of 0 makes the first call an empty piece that is not the last, which must be accepted
  // and must count nothing.
  auto counts = [](const std::string& doc, std::size_t cut) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    EXPECT_EQ(XML_Parse(parser, doc.data(), static_cast<int>(cut), 0), XML_ParseResult::Ok);
    EXPECT_EQ(XML_Parse(parser, doc.data() + cut, static_cast<int>(doc.size() - cut), 1), XML_ParseResult::Ok);
    const auto figures = std::make_pair(testingAccountingGetCountBytesDirect(parser),
                                        testingAccountingGetCountBytesIndirect(parser));
    XML_ParserFree(parser);
    return figures;
  };
  for (const std::string& doc : documents) {
    const auto whole = counts(doc, 0);
    EXPECT_EQ(whole.first, doc.size()) << test_support::quoted(doc);
    // Tries each inner position, so each two-byte sequence is split once between its bytes. Both
    // counts are compared with those of the undivided parse.
    for (std::size_t cut = 1; cut < doc.size(); ++cut)
      EXPECT_EQ(counts(doc, cut), whole) << test_support::quoted(doc) << " cut at " << cut;
  }
}

// Seven levels would expand to 100000000 bytes from l0 alone, far past the default threshold of
// 8388608, so the parse has to end early. Running both forms shows that expansion in attribute
// values, which takes place before the element is reported, is held to the same limit.
TEST(AmplificationTest, NestedExpansionFailsOnceTheThresholdIsPassed) {
  for (const bool inAttribute : {false, true}) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    EXPECT_EQ(parseWhole(parser, laughs(7, inAttribute)), XML_ParseResult::Error) << "in attribute " << inAttribute;
    EXPECT_EQ(XML_GetErrorCode(parser), XML_ErrorCode::AmplificationLimitBreached) << "in attribute " << inAttribute;
    const std::uint64_t total =
        testingAccountingGetCountBytesDirect(parser) + testingAccountingGetCountBytesIndirect(parser);
    // The two bounds belong together: the lower one shows that nothing was refused before the
    // threshold, the upper one that the parser did not go on expanding after it. The counters stay
    // readable after the error, until the parser is freed.
    EXPECT_GE(total, 8388608u) << "in attribute " << inAttribute;
    // Stopped at the first token past the threshold.
    EXPECT_LT(total, 8388608u + 1024) << "in attribute " << inAttribute;
    XML_ParserFree(parser);

    // Below the threshold the same shape is tolerated, whatever its ratio.
    parser = XML_ParserCreate(nullptr);
    // Four levels process about 144700 bytes for a document of 278, a ratio of about 520. That is
    // far above the factor but far below the threshold, so it passes.
    EXPECT_EQ(parseWhole(parser, laughs(4, inAttribute)), XML_ParseResult::Ok)
        << XML_ErrorString(XML_GetErrorCode(parser));
    XML_ParserFree(parser);
  }
}

// One setting of the two protection values and the error code expected for the fixed document in
// the test.
struct LimitCase {
  const char* what;
  std::uint64_t threshold;
  // Highest accepted ratio of all bytes processed, direct and indirect together, to the direct
  // bytes alone. A ratio equal to the limit still passes.
  float limit;
  XML_ErrorCode expected;
};

// GoogleTest finds this overload through the type of its argument and uses it to describe the
// parameter of a failing case. It must stay in the namespace of the type.
void PrintTo(const LimitCase& row, std::ostream* out) {
  *out << row.what << " (threshold " << row.threshold << ", factor " << row.limit << ") gives "
       << test_support::errorName(row.expected);
}

class AmplificationLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(AmplificationLimitTest, ThresholdAndFactorDecide) {
  // After k references the parser has read 42 + 3k bytes and expanded 10k. With factor 1.5, two
  // references give 68/48 = 1.42 and pass, while the third gives 81/51 = 1.59 and is refused. With
  // factor 1 the first gives 55/45 and fails at once.
  const LimitCase& c = GetParam();
  // 60 bytes of entity text for 64 bytes of document.
  const std::string doc = "<!DOCTYPE r [<!ENTITY e \"0123456789\">]><r>&e;&e;&e;&e;&e;&e;</r>";
  XML_Parser parser = XML_ParserCreate(nullptr);
  // Both values are set before the first parse call, so they apply from the first byte. The
  // ASSERTs keep a refused setter from passing as a verdict on the defaults.
  ASSERT_TRUE(XML_SetBillionLaughsAttackProtectionActivationThreshold(parser, c.threshold));
  ASSERT_TRUE(XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, c.limit));
  // The result is not looked at here, because the error code tells both outcomes apart: it stays
  // NoError when the document is accepted.
  parseWhole(parser, doc);
  EXPECT_EQ(XML_GetErrorCode(parser), c.expected) << c.what;
  XML_ParserFree(parser);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AmplificationLimitTest,
    ::testing::Values(LimitCase{"default threshold is never reached", 8388608, 1.0f, XML_ErrorCode::NoError},
                      LimitCase{"threshold 0, factor 1: the first expansion fails", 0, 1.0f,
                                XML_ErrorCode::AmplificationLimitBreached},
                      LimitCase{"threshold 0, generous factor", 0, 100.0f, XML_ErrorCode::NoError},
                      // The ratio peaks at 2.0, right after the last expansion.
                      LimitCase{"threshold 0, factor 2.5", 0, 2.5f, XML_ErrorCode::NoError},
                      LimitCase{"threshold 0, factor 1.5", 0, 1.5f, XML_ErrorCode::AmplificationLimitBreached}),
    test_support::NameFromField<&LimitCase::what>{});

TEST(AmplificationTest, SettersRefuseBadValues) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  EXPECT_FALSE(XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, 0.5f));
  EXPECT_FALSE(XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, 0.99f));
  // NaN compares false with everything, so a check written as "less than 1" would let it through.
  // This line pins that it is refused.
  EXPECT_FALSE(XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, std::nanf("")));
  EXPECT_TRUE(XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, 1.0f));
  // A null parser is answered with false by the setters and with 0 by the counters, not with a
  // crash.
  EXPECT_FALSE(XML_SetBillionLaughsAttackProtectionMaximumAmplification(nullptr, 2.0f));
  EXPECT_FALSE(XML_SetBillionLaughsAttackProtectionActivationThreshold(nullptr, 0));
  EXPECT_EQ(testingAccountingGetCountBytesDirect(nullptr), 0u);
  EXPECT_EQ(testingAccountingGetCountBytesIndirect(nullptr), 0u);
  XML_ParserFree(parser);
}

// A value of the accounting variable and the text expected between the quotes of the trace line
// for the 30-byte token.
struct TraceCase {
  const char* level;
  const char* shownBytes;  // null: no trace at all
};

void PrintTo(const TraceCase& row, std::ostream* out) {
  *out << "level " << test_support::quoted(row.level) << " shows "
       << (row.shownBytes ? test_support::quoted(row.shownBytes) : "no trace");
}

class AccountingTraceTest : public ::testing::TestWithParam<TraceCase> {};

TEST_P(AccountingTraceTest, TokenLinesFollowTheLevel) {
  const TraceCase& c = GetParam();
  // Has to come before the parser is created, as the level is read then and a later change would
  // have no effect on this parser.
  EnvironmentGuard env("MORVU_ACCOUNTING_DEBUG", c.level);
  XML_Parser parser = XML_ParserCreate(nullptr);
  StderrCapture capture;
  // The character data is 30 bytes: 26 letters, a double quote, two digits and a backslash. It is
  // long enough to be shortened at level 2, where the first ten and last ten bytes remain around
  // [..], and both characters that need an escape fall in the part that is kept.
  ASSERT_EQ(parseWhole(parser, "<r>abcdefghijklmnopqrstuvwxyz\"12\\</r>"), XML_ParseResult::Ok);
  const std::string trace = capture.text();
  XML_ParserFree(parser);
  // Levels without token lines must leave the stream untouched, so the comparison is with empty
  // text and not just a search for the line.
  if (!c.shownBytes) {
    EXPECT_EQ(trace, "");
    return;
  }
  // %p prints the address with 0x on glibc, without it on Windows.
  const std::regex tokenLine(
      "morvu: Accounting\\((?:0x)?[0-9a-fA-F]+\\): Direct +[0-9]+, indirect +[0-9]+, amplification +[0-9]+\\.[0-9]{2}"
      " \\(\\+ {4}30 bytes DIR\\|0, xmlparse:[0-9]+\\) {11}\"(.*)\"");
  // The pattern fixes the byte count at 30, so the lines for the tags do not match and only the
  // character data is compared. The flag catches the case in which no line matches at all, which
  // the loop alone would pass over.
  bool found = false;
  for (const std::string& line : linesOf(trace)) {
    std::smatch m;
    if (std::regex_match(line, m, tokenLine)) {
      EXPECT_EQ(m[1].str(), c.shownBytes);
      found = true;
    }
  }
  EXPECT_TRUE(found) << trace;
  // The count is padded to six columns, hence five spaces before 3 and four before 30 in the
  // pattern above.
  EXPECT_NE(trace.find("(+     3 bytes DIR|0, xmlparse:"), std::string::npos) << trace;  // <r>
}

// A malformed or oversized value counts as level 0 and is not cut down to a usable number.
// 4294967298 is 2^32 + 2, so a conversion that just dropped the upper bits would yield level 2 and
// print token lines.
INSTANTIATE_TEST_SUITE_P(Levels, AccountingTraceTest,
                         ::testing::Values(TraceCase{"0", nullptr}, TraceCase{"1", nullptr},
                                           TraceCase{"2", "abcdefghij[..]uvwxyz\\\"12\\\\"},
                                           TraceCase{"3", "abcdefghijklmnopqrstuvwxyz\\\"12\\\\"},
                                           TraceCase{"2x", nullptr}, TraceCase{"99999999999999999999999", nullptr},
                                           TraceCase{"4294967298", nullptr}),
                         test_support::IndexedNameFromField<&TraceCase::level>{});

// Exactly one line is expected although millions of bytes are processed first, which shows that
// level 1 prints no token lines and that the abort is reported once.
TEST(AccountingTraceTest, LevelOneReportsOnlyTheAbort) {
  EnvironmentGuard env("MORVU_ACCOUNTING_DEBUG", "1");
  XML_Parser parser = XML_ParserCreate(nullptr);
  StderrCapture capture;
  parseWhole(parser, laughs(7));
  const std::string trace = capture.text();
  EXPECT_EQ(XML_GetErrorCode(parser), XML_ErrorCode::AmplificationLimitBreached);
  XML_ParserFree(parser);
  const std::regex abortLine(
      "morvu: Accounting\\((?:0x)?[0-9a-fA-F]+\\): Direct +[0-9]+, indirect +[0-9]+, amplification +[0-9]+\\.[0-9]{2} ABORTING");
  const auto lines = linesOf(trace);
  ASSERT_EQ(lines.size(), 1u) << trace;
  EXPECT_TRUE(std::regex_match(lines[0], abortLine)) << trace;
}

// The traced text gives the number of entities opened so far, the current and the greatest depth,
// and two spaces of indentation per level below the first. On the last line the count stays at 2
// and the greatest depth at 2, while the current depth is back at 1.
TEST(EntityTrackingTest, NestedExpansionIsTracedWithDepthAndIndentation) {
  const std::string doc =
      "<!DOCTYPE r [<!ENTITY inner \"x\"><!ENTITY outer \"a&inner;b\">]><r>&outer;</r>";
  {
    // This first run shows that nothing is printed without the variable. It has to stand before
    // the guard below and needs the variable to be unset, or 0, in the surrounding environment.
    XML_Parser parser = XML_ParserCreate(nullptr);
    StderrCapture capture;
    ASSERT_EQ(parseWhole(parser, doc), XML_ParseResult::Ok);
    EXPECT_EQ(capture.text(), "");
    XML_ParserFree(parser);
  }
  EnvironmentGuard env("MORVU_ENTITY_DEBUG", "1");
  XML_Parser parser = XML_ParserCreate(nullptr);
  StderrCapture capture;
  ASSERT_EQ(parseWhole(parser, doc), XML_ParseResult::Ok);
  const auto lines = linesOf(capture.text());
  XML_ParserFree(parser);
  const char* expected[] = {
      "Count         1, depth  1/ 1 &outer; OPEN  length 9",
      "Count         2, depth  2/ 2   &inner; OPEN  length 1",
      "Count         2, depth  2/ 2   &inner; CLOSE length 1",
      "Count         2, depth  1/ 2 &outer; CLOSE length 9",
  };
  // Must be an ASSERT: the loop below uses the index of a line to read the array of expected
  // texts, so a surplus line would read past its end.
  ASSERT_EQ(lines.size(), std::size(expected));
  // Takes out the parser's address and the source line, which differ between runs and builds, and
  // leaves the rest for an exact comparison.
  const std::regex shape("morvu: Entities\\((?:0x)?[0-9a-fA-F]+\\): (.*) \\(xmlparse:[0-9]+\\)");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, shape)) << lines[i];
    EXPECT_EQ(m[1].str(), expected[i]);
  }
}

// Three parse calls are made under one capture, yet one trace line is expected: the first call
// draws, the second continues the same document, and the third follows a reset but uses a salt set
// by hand.
TEST(HashSaltTest, EntropyIsDrawnOncePerParseStartAndTracedOnRequest) {
  EnvironmentGuard env("MORVU_ENTROPY_DEBUG", "1");
  XML_Parser parser = XML_ParserCreate(nullptr);
  StderrCapture capture;
  ASSERT_EQ(XML_Parse(parser, "<r>", 3, 0), XML_ParseResult::Ok);
  ASSERT_EQ(XML_Parse(parser, "</r>", 4, 1), XML_ParseResult::Ok);
  // Has to be kept before the reset, which clears the field to 0. The traced value is compared
  // with it at the end.
  const std::uint64_t salt = parser->m_hashSalt;
  ASSERT_TRUE(XML_ParserReset(parser, nullptr));
  EXPECT_EQ(parser->m_hashSalt, 0u);
  // Accepted here because the reset put the parser back before its first parse call. The setter
  // returns 1 when it takes the value and 0 when it refuses.
  ASSERT_EQ(XML_SetHashSalt(parser, 42), 1);
  ASSERT_EQ(XML_Parse(parser, "<r/>", 4, 1), XML_ParseResult::Ok);  // a given salt draws nothing
  EXPECT_EQ(parser->m_hashSalt, 42u);
  const auto lines = linesOf(capture.text());
  XML_ParserFree(parser);
  ASSERT_EQ(lines.size(), 1u);
  char expected[128];
  // The salt is printed as 16 hex digits with leading zeros, so a small value still gives a line
  // of the same width. The source name is asked for, not written out, because it depends on the
  // platform.
  std::snprintf(expected, sizeof expected, "morvu: Entropy: %s --> 0x%016llx (8 bytes)",
                morvu::detail::osRandomSourceName(), static_cast<unsigned long long>(salt));
  EXPECT_EQ(lines[0], expected);
}

// The three levels read at creation come from one walk over the
// environment; each takes its own variable's value exactly, as getenv would.
struct TraceLevelsCase {
  const char* name;
  const char* accounting;  // null: unset
  const char* entity;
  const char* entropy;
  // Level expected for accounting, and below for entities. Both are 0 for an unset variable, for
  // malformed text such as 2x, and for a number that does not fit, such as 4294967296, which is
  // 2^32 and must not wrap round into a small level.
  int accountingLevel;
  int entityLevel;
  bool entropyTraced;
};

void PrintTo(const TraceLevelsCase& row, std::ostream* out) { *out << row.name; }

class ParserTraceLevelsTest : public ::testing::TestWithParam<TraceLevelsCase> {};

// Used under an EnvironmentGuard for the same name, which undoes the change. This function itself
// remembers nothing.
void setOrUnset(const char* name, const char* value) {
  if (value)
    morvu::testing::setEnvironmentVariable(name, value);
  else
    morvu::testing::unsetEnvironmentVariable(name);
}

TEST_P(ParserTraceLevelsTest, EachVariableGivesItsOwnLevel) {
  const TraceLevelsCase& row = GetParam();
  // The guards first set harmless values, just so that the surrounding ones are remembered. The
  // calls of setOrUnset then put in the values of the row, including "unset", which a guard cannot
  // express.
  EnvironmentGuard accounting("MORVU_ACCOUNTING_DEBUG", "0");
  EnvironmentGuard entity("MORVU_ENTITY_DEBUG", "0");
  EnvironmentGuard entropy("MORVU_ENTROPY_DEBUG", "0");
  // A walk that compared only the start of each entry could take this 7 for the accounting level.
  // The name has to match up to the equals sign.
  EnvironmentGuard longer("MORVU_ACCOUNTING_DEBUG_X", "7");  // shares the name as a prefix
  setOrUnset("MORVU_ACCOUNTING_DEBUG", row.accounting);
  setOrUnset("MORVU_ENTITY_DEBUG", row.entity);
  setOrUnset("MORVU_ENTROPY_DEBUG", row.entropy);
  // The levels are checked twice, first as the reader returns them and then as a new parser holds
  // them, so a failure shows which of the two steps went wrong.
  const morvu::detail::ParserTraceLevels levels = morvu::detail::readParserTraceLevels();
  EXPECT_EQ(levels.accounting, row.accountingLevel);
  EXPECT_EQ(levels.entity, row.entityLevel);
  EXPECT_EQ(levels.entropy, row.entropyTraced);
  XML_Parser parser = XML_ParserCreate(nullptr);
  EXPECT_EQ(parser->m_amplification.traceLevel, row.accountingLevel);
  EXPECT_EQ(parser->m_entityTracking.traceLevel, row.entityLevel);
  EXPECT_EQ(parser->m_traceEntropy, row.entropyTraced);
  XML_ParserFree(parser);
}

// Any entropy level but 0 traces, even one too large for an int (but not for
// a 32-bit unsigned long, as on Windows).
INSTANTIATE_TEST_SUITE_P(
    Rows, ParserTraceLevelsTest,
    ::testing::Values(TraceLevelsCase{"AllUnset", nullptr, nullptr, nullptr, 0, 0, false},
                      TraceLevelsCase{"AllSet", "2", "1", "1", 2, 1, true},
                      TraceLevelsCase{"OnlyEntity", nullptr, "3", nullptr, 0, 3, false},
                      TraceLevelsCase{"OnlyEntropy", nullptr, nullptr, "5", 0, 0, true},
                      TraceLevelsCase{"Malformed", "2x", "", "1x", 0, 0, false},
                      TraceLevelsCase{"BeyondInt", "4294967296", "12", "3000000000", 0, 12, true}),
    test_support::NameFromField<&TraceLevelsCase::name>{});

// Needs a new or freshly reset parser, since the salt is drawn when a parse starts. It also
// finishes the document, so the same parser has to be reset before the next call.
std::uint64_t drawnSaltOf(XML_Parser parser) {
  EXPECT_EQ(XML_Parse(parser, "<r/>", 4, 1), XML_ParseResult::Ok);
  return parser->m_hashSalt;
}

// Salts come from one secret per process: a parser at the address of a freed
// one, and a reset parser, still draw new values.
TEST(HashSaltTest, EveryDrawGivesANewSalt) {
  XML_Parser first = XML_ParserCreate(nullptr);
  const std::uint64_t firstSalt = drawnSaltOf(first);
  // Freed before the second parser is created, so that the allocator may hand out the same address
  // again. Then the address alone cannot make the two salts differ.
  XML_ParserFree(first);
  XML_Parser second = XML_ParserCreate(nullptr);
  const std::uint64_t secondSalt = drawnSaltOf(second);
  ASSERT_TRUE(XML_ParserReset(second, nullptr));
  const std::uint64_t afterReset = drawnSaltOf(second);
  XML_ParserFree(second);
  EXPECT_NE(firstSalt, secondSalt);
  EXPECT_NE(secondSalt, afterReset);
  EXPECT_NE(firstSalt, afterReset);
}

// With the same inputs the derivation is repeatable, and a change in any one input alone changes
// the result. The second secret differs from the first in its last bit only, the address by eight
// bytes and the clock value by one.
TEST(HashSaltTest, DerivedSaltDependsOnSecretAddressAndClock) {
  const morvu::detail::SaltSecret secret{0x0123456789abcdefull, 0xfedcba9876543210ull, true};
  const morvu::detail::SaltSecret other{0x0123456789abcdefull, 0xfedcba9876543211ull, true};
  const std::uint64_t salt = morvu::detail::deriveSalt(secret, 0x1000, 77);
  EXPECT_EQ(morvu::detail::deriveSalt(secret, 0x1000, 77), salt);
  EXPECT_NE(morvu::detail::deriveSalt(other, 0x1000, 77), salt);
  EXPECT_NE(morvu::detail::deriveSalt(secret, 0x1008, 77), salt);
  EXPECT_NE(morvu::detail::deriveSalt(secret, 0x1000, 78), salt);
}

// Passed to the handler as user data. The result starts at -1, so a handler that was never called
// cannot be mistaken for a refusal, which gives 0.
struct SaltAttempt {
  XML_Parser parser;
  int result = -1;
};

// Runs while the parser is inside XML_Parse, the moment at which a new salt would no longer match
// the places of names already hashed.
void trySettingSalt(void* data, const XML_Char*, const XML_Char**) {
  auto* attempt = static_cast<SaltAttempt*>(data);
  attempt->result = XML_SetHashSalt(attempt->parser, 99);
}

// Two things are checked: the call from the handler reports 0, and the salt set before the parse
// is still in place afterwards.
TEST(HashSaltTest, SettingTheSaltFromAHandlerIsRefused) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetHashSalt(parser, 7);
  SaltAttempt attempt{parser};
  XML_SetUserData(parser, &attempt);
  XML_SetStartElementHandler(parser, trySettingSalt);
  ASSERT_EQ(parseWhole(parser, "<r/>"), XML_ParseResult::Ok);
  EXPECT_EQ(attempt.result, 0);
  EXPECT_EQ(parser->m_hashSalt, 7u);
  XML_ParserFree(parser);
}

// Filled by the handler while the parse runs. The child's fields start with values the test does
// not expect, so they fail if the handler is not reached.
struct ChildReport {
  std::uint64_t rootIndirectBefore = 0;
  std::uint64_t rootIndirectAfter = 0;
  std::uint64_t childDirect = 1, childIndirect = 1;
  int childSetters = -1;
  XML_ParseResult childResult = XML_ParseResult::Error;
};

// Twelve bytes, all of which are expected to turn up in the root's indirect count.
constexpr char childText[] = "<c>hello</c>";

// The first argument is the parser that met the reference, not the user data, so the report is
// fetched from that parser. Returning 0 makes the parse of the referring document fail.
int parseExternalEntity(XML_Parser parser, const XML_Char* context, const XML_Char*, const XML_Char*,
                        const XML_Char*) {
  auto* report = static_cast<ChildReport*>(parser->m_clientData);
  XML_Parser child = XML_ExternalEntityParserCreate(parser, context, nullptr);
  if (!child) return 0;
  // The two results are added as integers, so the sum is 0 only if both setters refuse. Protection
  // values belong to the root and cannot be changed through a child.
  report->childSetters = XML_SetBillionLaughsAttackProtectionMaximumAmplification(child, 2.0f) +
                         XML_SetBillionLaughsAttackProtectionActivationThreshold(child, 5);
  report->rootIndirectBefore = testingAccountingGetCountBytesIndirect(parser);
  report->childResult = XML_Parse(child, childText, static_cast<int>(std::strlen(childText)), 1);
  // The child's counters are read before it is freed, the root's right after the child's parse, so
  // that nothing else falls into the difference.
  report->childDirect = testingAccountingGetCountBytesDirect(child);
  report->childIndirect = testingAccountingGetCountBytesIndirect(child);
  report->rootIndirectAfter = testingAccountingGetCountBytesIndirect(parser);
  XML_ParserFree(child);
  return 1;
}

// The entropy trace is switched on as well: its single line shows that the child takes over the
// salt of the root.
TEST(AmplificationTest, ChildParserBytesCountAsIndirectInTheRoot) {
  EnvironmentGuard env("MORVU_ENTROPY_DEBUG", "1");
  XML_Parser parser = XML_ParserCreate(nullptr);
  ChildReport report;
  XML_SetUserData(parser, &report);
  XML_SetExternalEntityRefHandler(parser, parseExternalEntity);
  StderrCapture capture;
  ASSERT_EQ(parseWhole(parser, "<!DOCTYPE r [<!ENTITY ext SYSTEM 'ext.xml'>]><r>&ext;</r>"), XML_ParseResult::Ok)
      << XML_ErrorString(XML_GetErrorCode(parser));
  const auto lines = linesOf(capture.text());
  XML_ParserFree(parser);
  EXPECT_EQ(report.childResult, XML_ParseResult::Ok);
  EXPECT_EQ(report.childSetters, 0);
  EXPECT_EQ(report.childDirect, 0u);
  EXPECT_EQ(report.childIndirect, 0u);
  EXPECT_EQ(report.rootIndirectAfter - report.rootIndirectBefore, std::strlen(childText));
  ASSERT_EQ(lines.size(), 1u);  // the child draws no salt of its own
  // A search from the end limited to position 0 finds the text only at the very start, so this is
  // a test for a prefix. The value after it is random and is left out.
  EXPECT_EQ(lines[0].rfind(std::string("morvu: Entropy: ") + morvu::detail::osRandomSourceName() + " --> 0x", 0), 0u);
}

// The figures of a parse whose external entity is read by a child parser:
// the child's bytes count as indirect in the root; the child's own counters
// stay 0.
struct ChildAccountingCase {
  const char* name;
  std::string document;
  std::string entityText;  // served for every external entity
  // In the first case the document has 27 bytes of DOCTYPE and 4 of root element, so 31 direct,
  // and the served declaration has 15 bytes, all indirect. In the second it is 51 and 12.
  std::uint64_t direct;    // of the root after the parse
  std::uint64_t indirect;
};

void PrintTo(const ChildAccountingCase& row, std::ostream* out) {
  *out << row.name << ": " << test_support::quoted(row.document) << " with entity "
       << test_support::quoted(row.entityText) << " gives direct " << row.direct << ", indirect " << row.indirect;
}

class ChildAccounting : public ::testing::TestWithParam<ChildAccountingCase> {};

// The counts start at 1, so the expected zeros can come only from the handler.
struct ChildFigures {
  const std::string* entityText;
  std::uint64_t childDirect = 1, childIndirect = 1;
};

// Serves the same text for each external entity and passes a failure of the child on to the root
// as 0.
int readEntityAndNoteFigures(XML_Parser parser, const XML_Char* context, const XML_Char*, const XML_Char*,
                             const XML_Char*) {
  auto* figures = static_cast<ChildFigures*>(parser->m_clientData);
  XML_Parser child = XML_ExternalEntityParserCreate(parser, context, nullptr);
  if (!child) return 0;
  const XML_ParseResult result =
      XML_Parse(child, figures->entityText->data(), static_cast<int>(figures->entityText->size()), 1);
  figures->childDirect = testingAccountingGetCountBytesDirect(child);
  figures->childIndirect = testingAccountingGetCountBytesIndirect(child);
  XML_ParserFree(child);
  return result == XML_ParseResult::Ok;
}

TEST_P(ChildAccounting, ChildBytesAreIndirectInTheRoot) {
  const ChildAccountingCase& c = GetParam();
  XML_Parser parser = XML_ParserCreate(nullptr);
  ChildFigures figures{&c.entityText};
  XML_SetUserData(parser, &figures);
  // Without this the external subset is not read, and the handler would not be called for the case
  // that serves it.
  XML_SetParamEntityParsing(parser, XML_ParamEntityMode::Always);
  XML_SetExternalEntityRefHandler(parser, readEntityAndNoteFigures);
  ASSERT_EQ(parseWhole(parser, c.document), XML_ParseResult::Ok) << XML_ErrorString(XML_GetErrorCode(parser));
  EXPECT_EQ(testingAccountingGetCountBytesDirect(parser), c.direct);
  EXPECT_EQ(testingAccountingGetCountBytesIndirect(parser), c.indirect);
  EXPECT_EQ(figures.childDirect, 0u);
  EXPECT_EQ(figures.childIndirect, 0u);
  XML_ParserFree(parser);
}

INSTANTIATE_TEST_SUITE_P(
    Entities, ChildAccounting,
    ::testing::Values(
        ChildAccountingCase{"ExternalSubset", "<!DOCTYPE r SYSTEM 'e.dtd'><r/>", "<!ENTITY e 'v'>", 31, 15},
        ChildAccountingCase{"GeneralEntity", "<!DOCTYPE r [<!ENTITY x SYSTEM 'x.xml'>]><r>&x;</r>", "<c>hello</c>",
                            51, 12}),
    [](const ::testing::TestParamInfo<ChildAccountingCase>& row) { return std::string(row.param.name); });

// --- A refusal inside character data does not depend on the pieces

// An external entity whose expansions stay just below an activation
// threshold of 80000 bytes, then a line of character data whose first bytes
// bring the total to the threshold while the amplification is still above
// 100: the run is refused at the character that reaches the threshold,
// however the input is cut. (Judged at its end, the whole run would pass.)
// White space after the root element is judged so too.
struct DataRefusalCase {
  const char* name;
  std::string text;      // the rest of the document after the entity and a line break
  // Counted from 0, so column 527 is the 528th character of the line.
  std::uint64_t column;  // of the refused character, on line 2
};

// Every text on the way counts, not just the innermost one: a is 10 bytes, b is 30 bytes of
// references plus ten times a, thus 130, and c is 30 plus ten times b, thus 1330.
const char* const kLaughDeclarations =
    "<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>"
    "<!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'>";

const std::string externalExpansions = [] {
  std::string text;
  for (int i = 0; i < 59; ++i) text += "&c;";
  for (int i = 0; i < 5; ++i) text += "&b;";
  return text;
}();

// The child can expand a, b and c because it works with the declarations of the root.
int parseExpansionsEntity(XML_Parser parser, const XML_Char* context, const XML_Char*, const XML_Char*,
                          const XML_Char*) {
  XML_Parser child = XML_ExternalEntityParserCreate(parser, context, nullptr);
  const XML_ParseResult result =
      XML_Parse(child, externalExpansions.data(), static_cast<int>(externalExpansions.size()), 1);
  XML_ParserFree(child);
  return result == XML_ParseResult::Ok;
}

// Everything a caller can observe of a refusal. The defaulted comparison covers all the fields, so
// a different line or byte index fails the test even if the error is the same.
struct RefusalVerdict {
  XML_ParseResult result;
  XML_ErrorCode error;
  std::uint64_t line, column;
  std::int64_t byteIndex;
  bool operator==(const RefusalVerdict&) const = default;
};

void PrintTo(const RefusalVerdict& v, std::ostream* out) {
  *out << (v.result == XML_ParseResult::Ok ? "ok" : "not ok") << ", " << XML_ErrorString(v.error) << " at " << v.line
       << ":" << v.column << ", byte " << v.byteIndex;
}

// A piece size of 0 stands for the whole document in one call. Any other size cuts without regard
// to characters, so size 1 also splits the two-byte ones.
RefusalVerdict parseInPieces(const DataRefusalCase& c, std::size_t pieceSize) {
  const std::string doc =
      std::string("<!DOCTYPE r [") + kLaughDeclarations + "<!ENTITY x SYSTEM 'x.ent'>]><r>&x;\n" + c.text;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetBillionLaughsAttackProtectionActivationThreshold(parser, 80000);
  XML_SetExternalEntityRefHandler(parser, parseExpansionsEntity);
  XML_ParseResult result = XML_ParseResult::Ok;
  const std::size_t step = pieceSize == 0 ? doc.size() : pieceSize;
  // Stops at the first call that fails, because the position has to be read as the refusal left
  // it. The last piece may be shorter, and just that one is marked as final.
  for (std::size_t done = 0; done < doc.size() && result == XML_ParseResult::Ok; done += step) {
    const std::size_t length = std::min(step, doc.size() - done);
    result = XML_Parse(parser, doc.data() + done, static_cast<int>(length), done + length == doc.size());
  }
  const RefusalVerdict verdict{result, XML_GetErrorCode(parser), XML_GetCurrentLineNumber(parser),
                               XML_GetCurrentColumnNumber(parser), XML_GetCurrentByteIndex(parser)};
  XML_ParserFree(parser);
  return verdict;
}

void PrintTo(const DataRefusalCase& row, std::ostream* out) {
  *out << row.name << ": " << row.text.size() << " bytes of text, refused at 2:" << row.column;
}

class DataRefusalTest : public ::testing::TestWithParam<DataRefusalCase> {};

// At the refused character the ratio is 80000/688, about 116. At the end of the plain run it would
// have sunk to 81476/2164, about 38, which is why a check made only after the run would depend on
// where the input was cut.
TEST_P(DataRefusalTest, IsAtTheSameCharacterInEveryPieceSize) {
  const DataRefusalCase& c = GetParam();
  const RefusalVerdict whole = parseInPieces(c, 0);
  EXPECT_EQ(whole.error, XML_ErrorCode::AmplificationLimitBreached);
  EXPECT_EQ(whole.line, 2u);
  EXPECT_EQ(whole.column, c.column);
  for (std::size_t pieceSize : {1, 2, 3, 7, 64, 1000}) EXPECT_EQ(parseInPieces(c, pieceSize), whole) << pieceSize;
}

INSTANTIATE_TEST_SUITE_P(
    Amplification, DataRefusalTest,
    ::testing::Values(DataRefusalCase{"ExpandedByAChildParser", std::string(2000, 'y') + "</r>", 527},
                      // Two-byte characters: the threshold is reached inside one of them.
                      DataRefusalCase{"MultiByteCharacters", [] {
                                        std::string text;
                                        for (int i = 0; i < 1000; ++i) text += "\xC3\xA9";
                                        return text + "</r>";
                                      }(), 263},
                      DataRefusalCase{"CdataSection", "<![CDATA[" + std::string(2000, 'z') + "]]></r>", 527},
                      DataRefusalCase{"SpaceAfterTheRoot", "</r>" + std::string(2000, ' '), 527}),
    test_support::NameFromField<&DataRefusalCase::name>());

// The same inside an external entity that a child parser reads: its bytes
// count as indirect in the root, which has read 43 bytes when the general
// entity opens (23 for the external subset). A limit of 100 lets the tree
// process 4300 bytes (2300), so the character that holds the entity's 4258th
// byte (2278th) is refused, however the entity is fed, and the root has
// counted the same bytes.
const char* const kGeneralEntityDocument = "<!DOCTYPE d [<!ENTITY e SYSTEM 'e'>]><d>&e;</d>";
// Its DOCTYPE is 23 bytes long, and the external subset is read at its end, before the root
// element is counted.
const char* const kExternalSubsetDocument = "<!DOCTYPE d SYSTEM 'x'><d/>";

struct ChildDataRefusalCase {
  const char* name;
  const char* document;
  std::string entityText;
  // Index of the first byte of the refused character, counted from 0. For two-byte characters that
  // is one less than the index of the byte that passes the limit: 4256 for the 4258th byte.
  std::int64_t refusedByte;  // the child's XML_GetCurrentByteIndex
};

void PrintTo(const ChildDataRefusalCase& row, std::ostream* out) {
  *out << row.name << ": " << row.entityText.size() << " bytes, refused at byte " << row.refusedByte;
}

// Both pointers refer to objects of the test, which have to live until the parse ends.
struct ChildFeeding {
  const std::string* entityText;
  const std::vector<std::size_t>* pieceSizes;  // used in turn; none: the entity in one piece
  RefusalVerdict child{};
};

// Goes through the sizes again from the start when they run out: 7, 3, 1000, 1, then 7 again.
// Feeding ends with the first failing call, and the verdict is taken from the child before it is
// freed.
int feedEntityInPieces(XML_Parser parser, const XML_Char* context, const XML_Char*, const XML_Char*,
                       const XML_Char*) {
  auto* feeding = static_cast<ChildFeeding*>(parser->m_clientData);
  XML_Parser child = XML_ExternalEntityParserCreate(parser, context, nullptr);
  if (!child) return 0;
  const std::string& text = *feeding->entityText;
  const std::vector<std::size_t>& sizes = *feeding->pieceSizes;
  XML_ParseResult result = XML_ParseResult::Ok;
  for (std::size_t done = 0, turn = 0; done < text.size() && result == XML_ParseResult::Ok; ++turn) {
    const std::size_t length = sizes.empty() ? text.size() : std::min(sizes[turn % sizes.size()], text.size() - done);
    result = XML_Parse(child, text.data() + done, static_cast<int>(length), done + length == text.size());
    done += length;
  }
  feeding->child = {result, XML_GetErrorCode(child), XML_GetCurrentLineNumber(child),
                    XML_GetCurrentColumnNumber(child), XML_GetCurrentByteIndex(child)};
  XML_ParserFree(child);
  return result == XML_ParseResult::Ok;
}

// The child's verdict and the root's indirect bytes after it.
using ChildOutcome = std::pair<RefusalVerdict, std::uint64_t>;

ChildOutcome childOutcome(const ChildDataRefusalCase& c, const std::vector<std::size_t>& pieceSizes) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  // Low enough to be passed long before the refusal, when the ratio is still about 23 or 43. So
  // the factor of 100 alone decides where the parse stops.
  XML_SetBillionLaughsAttackProtectionActivationThreshold(parser, 1000);
  XML_SetParamEntityParsing(parser, XML_ParamEntityMode::Always);
  ChildFeeding feeding{&c.entityText, &pieceSizes};
  XML_SetUserData(parser, &feeding);
  XML_SetExternalEntityRefHandler(parser, feedEntityInPieces);
  parseWhole(parser, c.document);
  // The result of the root's own parse is left aside, as a refused child makes it fail in any
  // case. What matters is how many bytes were charged to the root.
  const std::uint64_t rootIndirect = testingAccountingGetCountBytesIndirect(parser);
  XML_ParserFree(parser);
  return {feeding.child, rootIndirect};
}

class ChildDataRefusalTest : public ::testing::TestWithParam<ChildDataRefusalCase> {};

// The equality covers the child's position as well as the root's count, so bytes of a piece beyond
// the refused character must not be charged either.
TEST_P(ChildDataRefusalTest, IsAtTheSameCharacterHoweverTheEntityIsFed) {
  const ChildDataRefusalCase& c = GetParam();
  const ChildOutcome whole = childOutcome(c, {});
  EXPECT_EQ(whole.first.result, XML_ParseResult::Error);
  EXPECT_EQ(whole.first.error, XML_ErrorCode::AmplificationLimitBreached);
  EXPECT_EQ(whole.first.byteIndex, c.refusedByte);
  // The last feeding ends its first piece exactly before the byte that passes the limit of the
  // general entity, which then arrives alone. In the two-byte cases that cut falls inside a
  // character.
  const std::vector<std::size_t> feedings[] = {{1}, {1000}, {7, 3, 1000, 1}, {64, 2, 513}, {4257, 1}};
  for (const std::vector<std::size_t>& sizes : feedings)
    EXPECT_EQ(childOutcome(c, sizes), whole) << ::testing::PrintToString(sizes);
}

// At 43 direct bytes, 4257 entity bytes make a total of 4300, a ratio of exactly 100, which still
// passes. One more byte gives 4301 and is refused. With 23 direct bytes the same holds for 2277
// and 2278.
INSTANTIATE_TEST_SUITE_P(
    Amplification, ChildDataRefusalTest,
    ::testing::Values(ChildDataRefusalCase{"SingleByteCharacters", kGeneralEntityDocument, std::string(5000, 'a'),
                                           4257},
                      // The 4258th byte ends a two-byte character.
                      ChildDataRefusalCase{"TwoByteCharacters", kGeneralEntityDocument, [] {
                                             std::string text;
                                             for (int i = 0; i < 2500; ++i) text += "\xC3\xA9";
                                             return text;
                                           }(), 4256},
                      // The opening of the section counts too.
                      ChildDataRefusalCase{"CdataSection", kGeneralEntityDocument,
                                           "<![CDATA[" + std::string(5000, 'z') + "]]>", 4257},
                      // After a byte order mark of two bytes, the character of bytes 4257 and 4258.
                      ChildDataRefusalCase{"Utf16", kGeneralEntityDocument, [] {
                                             std::string text = "\xFF\xFE";
                                             for (int i = 0; i < 2500; ++i) text += std::string("a\0", 2);
                                             return text;
                                           }(), 4256},
                      ChildDataRefusalCase{"SpaceInTheExternalSubset", kExternalSubsetDocument,
                                           std::string(5000, ' '), 2277}),
    test_support::NameFromField<&ChildDataRefusalCase::name>());

// Maps each element name to its slot in the table. Slots without a record are free and are
// skipped, so the size of the map is the number of elements and not the capacity.
std::map<std::string, std::size_t> elementLayout(XML_Parser parser) {
  std::map<std::string, std::size_t> layout;
  const morvu::detail::NameTable& table = parser->m_sharedDtd->elementTable;
  for (std::size_t i = 0; i < table.slotCount; ++i)
    if (table.slots[i].record) layout[table.slots[i].record->name] = i;
  return layout;
}

TEST(HashSaltTest, SameSaltSameLayoutDrawnSaltsSameResults) {
  std::string doc = "<!DOCTYPE r [";
  for (int i = 0; i < 100; ++i) doc += "<!ATTLIST e" + std::to_string(i) + " a CDATA 'v'>";
  doc += "]><r/>";
  XML_Parser parsers[4];
  for (int i = 0; i < 4; ++i) {
    parsers[i] = XML_ParserCreate(nullptr);
    // The first two parsers share a given salt and must place the names alike. The other two draw
    // their own, so for them only the set of names is compared and not the slots.
    if (i < 2) XML_SetHashSalt(parsers[i], 0xfeedface);
    ASSERT_EQ(parseWhole(parsers[i], doc), XML_ParseResult::Ok);
  }
  const auto layout = elementLayout(parsers[0]);
  EXPECT_EQ(layout.size(), 101u);  // e0..e99 and r
  EXPECT_EQ(elementLayout(parsers[1]), layout);
  EXPECT_NE(parsers[2]->m_hashSalt, parsers[3]->m_hashSalt);  // 2^-64 chance of a false failure
  for (int i = 2; i < 4; ++i) {
    std::map<std::string, std::size_t> names = elementLayout(parsers[i]);
    EXPECT_EQ(names.size(), layout.size());
    for (const auto& entry : layout) EXPECT_EQ(names.count(entry.first), 1u);
  }
  for (XML_Parser p : parsers) XML_ParserFree(p);
}

// A parameter-entity child made before the root's first parse call, of a new
// parser or of a reset one, declares more entities than a table finds
// without hashing. The root's parse keeps the salt they were placed with,
// and a change of the salt after them, which would lose them, is refused.
struct EarlyChildCase {
  const char* name;
  bool afterReset;
  bool setsSalt;  // to 1 before the declarations, then tries 2
};

class EarlyChildDeclarations : public ::testing::TestWithParam<EarlyChildCase> {};

// The text has a length and no terminating null, and it may arrive in several calls, so it is
// appended.
void recordText(void* data, const XML_Char* text, int length) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}
// Leaves a mark in the same string, so a general entity reported as skipped spoils the comparison
// of the events.
void recordSkipped(void* data, const XML_Char* name, int) {
  *static_cast<std::string*>(data) += std::string("[skipped ") + name + "]";
}

TEST_P(EarlyChildDeclarations, AreFoundByTheRoot) {
  const EarlyChildCase& c = GetParam();
  XML_Parser root = XML_ParserCreate(nullptr);
  if (c.afterReset) {
    // Gives the root a salt and a finished parse first, so that the reset has something to clear
    // before the child is made.
    ASSERT_EQ(parseWhole(root, "<r/>"), XML_ParseResult::Ok);
    ASSERT_TRUE(XML_ParserReset(root, nullptr));
  }
  // A null context asks for a parser of parameter-entity text, which takes declarations directly
  // and stores them in the tables of the root.
  XML_Parser child = XML_ExternalEntityParserCreate(root, nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  if (c.setsSalt) {
    EXPECT_EQ(XML_SetHashSalt(child, 1), 1);
  }
  std::string declarations;
  for (int i = 0; i < 9; ++i) declarations += "<!ENTITY e" + std::to_string(i) + " 'v" + std::to_string(i) + "'>";
  ASSERT_EQ(parseWhole(child, declarations), XML_ParseResult::Ok) << XML_ErrorString(XML_GetErrorCode(child));
  if (c.setsSalt) {
    // The nine entities were placed with salt 1. Another salt would look for them in other places,
    // so the change is refused from now on.
    EXPECT_EQ(XML_SetHashSalt(child, 2), 0);
  }
  XML_ParserFree(child);
  EXPECT_EQ(XML_SetHashSalt(root, 3), 0);  // the entities stay in the root's tables

  std::string events;
  XML_SetUserData(root, &events);
  XML_SetCharacterDataHandler(root, recordText);
  XML_SetSkippedEntityHandler(root, recordSkipped);
  // The reference to an undeclared parameter entity means, under the XML rules, that an unknown
  // general entity is no longer an error. A lost entity would then show up in the events and not
  // only as a failed parse. The first and the last of the nine are looked up.
  ASSERT_EQ(parseWhole(root, "<!DOCTYPE r [%undeclared;]><r>&e0;&e8;</r>"), XML_ParseResult::Ok)
      << XML_ErrorString(XML_GetErrorCode(root));
  EXPECT_EQ(events, "v0v8");
  if (c.setsSalt) {
    // The salt was given to the child, yet the root carries it: the two have to hash alike to use
    // the same tables.
    EXPECT_EQ(root->m_hashSalt, 1u);
  }
  XML_ParserFree(root);
}

INSTANTIATE_TEST_SUITE_P(HashSaltTest, EarlyChildDeclarations,
                         ::testing::Values(EarlyChildCase{"NewParser", false, false},
                                           EarlyChildCase{"NewParserSaltSetThrough", false, true},
                                           EarlyChildCase{"ResetParser", true, false},
                                           EarlyChildCase{"ResetParserSaltSetThrough", true, true}),
                         test_support::NameFromField<&EarlyChildCase::name>{});

// The array holds names and values in turn and ends with a null, so a null first entry means that
// there are no attributes.
void recordFirstAttribute(void* data, const XML_Char*, const XML_Char** attributes) {
  if (attributes[0]) *static_cast<std::string*>(data) = attributes[0];
}

// The document declares no namespace, so the expanded name can come only from a binding the parser
// makes itself. The name is the namespace, the separator given at creation and the local part.
TEST(HashSaltTest, NamespaceAwareParserHasThePrefixXmlBoundFromTheStart) {
  XML_Parser parser = XML_ParserCreateNS(nullptr, '|');
  std::string name;
  XML_SetUserData(parser, &name);
  XML_SetStartElementHandler(parser, recordFirstAttribute);
  ASSERT_EQ(parseWhole(parser, "<r xml:lang='en'/>"), XML_ParseResult::Ok) << XML_ErrorString(XML_GetErrorCode(parser));
  EXPECT_EQ(name, "http://www.w3.org/XML/1998/namespace|lang");
  XML_ParserFree(parser);
}

}  // namespace
