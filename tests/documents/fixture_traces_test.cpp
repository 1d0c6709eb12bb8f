// Whole documents against their expected event traces, whatever the split of
// the input, with suspension at every event, and in other encodings.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "document_support.h"
#include "reference_parser.h"

namespace morvu::testing {
namespace {

// Every NAME.xml of the fixture folder, with its trace in NAME.events:
// declarations: XML and doctype declarations, internal entities, attribute
//   defaults and types, element declarations, comments and PIs around the root.
// content: mixed content, character and entity references (also in
//   attributes), nested entities with markup, CDATA, attribute normalisation.
// line_breaks: LF, CR, CR LF in text, attributes, comments, PIs and CDATA.
std::vector<std::string> fixtureNames() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(fixturePath("")))
    if (entry.path().extension() == ".xml") names.push_back(entry.path().stem().string());
  // A directory_iterator gives entries in no specified order; sorting keeps the order of the tests
  // the same everywhere.
  std::sort(names.begin(), names.end());
  return names;
}

struct Split {
  const char* name;
  std::size_t pieceSize;
  bool useGetBuffer;
};

// Pieces of 7 bytes cut tokens at shifting places, and single bytes also cut inside every
// multi-byte character. The last row repeats the 7-byte cuts through the parser's own buffer, so a
// difference from the second row points at that path.
const Split kSplits[] = {
    {"whole", 0, false},
    {"pieces_of_7", 7, false},
    {"byte_by_byte", 1, false},
    {"get_buffer_pieces_of_7", 7, true},
};

std::string expectedTrace(const std::string& fixture) { return readFile(fixturePath(fixture + ".events")); }
std::string document(const std::string& fixture) { return readFile(fixturePath(fixture + ".xml")); }

class FixtureTrace : public ::testing::TestWithParam<std::string> {};

TEST_P(FixtureTrace, MatchesExpectedEventsForEverySplit) {
  const std::string fixture = GetParam();
  const std::string expected = expectedTrace(fixture);
  for (const Split& split : kSplits) {
    SCOPED_TRACE(split.name);
    PushOptions options;
    options.pieceSize = split.pieceSize;
    options.useGetBuffer = split.useGetBuffer;
    // Each split gets a new parser, so no state carries over from the split before.
    const PushResult pushed = pushDocument(document(fixture), options);
    EXPECT_EQ(pushed.result, XML_ParseResult::Ok) << XML_ErrorString(pushed.error) << " at " << pushed.line << ":"
                                                  << pushed.column;
    EXPECT_EQ(pushed.trace, expected);
  }
}

TEST_P(FixtureTrace, SuspendingAtEveryEventChangesNothing) {
  const std::string fixture = GetParam();
  const std::string expected = expectedTrace(fixture);
  // With 0 all suspensions happen inside a single parse call; with 7 resuming alternates with new
  // input, so a suspension can also fall in the last event of a piece.
  for (const std::size_t pieceSize : {std::size_t{0}, std::size_t{7}}) {
    SCOPED_TRACE(pieceSize);
    PushOptions options;
    options.pieceSize = pieceSize;
    options.suspendAtEveryEvent = true;
    const PushResult pushed = pushDocument(document(fixture), options);
    EXPECT_EQ(pushed.result, XML_ParseResult::Ok) << XML_ErrorString(pushed.error);
    EXPECT_EQ(pushed.trace, expected);
    // Without this the test would also pass if the parser were not suspended at all.
    EXPECT_GT(pushed.resumptions, 0);
  }
}

TEST_P(FixtureTrace, IsAcceptedByTheReferenceParserToo) {
  if (!haveReferenceParser()) GTEST_SKIP() << "built without libxml2";
  EXPECT_TRUE(referenceAccepts(document(GetParam())));
}

// The file name becomes part of the test name, so fixtures may use only letters, digits and
// underscores in their names.
std::string fixtureName(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

// The folder is read when the tests are registered, so a new NAME.xml is picked up by itself. It
// needs its NAME.events too, or readFile throws inside the test.
INSTANTIATE_TEST_SUITE_P(Documents, FixtureTrace, ::testing::ValuesIn(fixtureNames()), fixtureName);

struct Transcoding {
  std::string fixture;
  TargetEncoding target;
};

// googletest finds this by argument-dependent lookup and uses it to name the row in a failure.
void PrintTo(const Transcoding& row, std::ostream* out) { *out << row.fixture << " in " << declaredName(row.target); }

class TranscodedFixture : public ::testing::TestWithParam<Transcoding> {};

TEST_P(TranscodedFixture, ReachesHandlersAsTheSameUtf8) {
  const Transcoding& param = GetParam();
  const std::string encoded = transcode(document(param.fixture), param.target);
  // Handlers receive UTF-8 whatever the input was, so the UTF-8 trace serves for all targets once
  // its declared name is exchanged. Both UTF-16 targets expect plain "UTF-16"; only the byte order
  // mark tells them apart.
  const std::string expected = withDeclaredEncoding(expectedTrace(param.fixture), declaredName(param.target));
  for (const Split& split : kSplits) {
    SCOPED_TRACE(split.name);
    PushOptions options;
    options.pieceSize = split.pieceSize;
    options.useGetBuffer = split.useGetBuffer;
    const PushResult pushed = pushDocument(encoded, options);
    EXPECT_EQ(pushed.result, XML_ParseResult::Ok) << XML_ErrorString(pushed.error) << " at " << pushed.line << ":"
                                                  << pushed.column;
    EXPECT_EQ(pushed.trace, expected);
  }
}

// Three rows for each fixture. As every fixture is also converted to ISO-8859-1, each must start
// with an XML declaration and stay within U+00FF, or transcode throws.
std::vector<Transcoding> allTranscodings() {
  std::vector<Transcoding> all;
  for (const std::string& fixture : fixtureNames())
    for (TargetEncoding target : {TargetEncoding::Utf16Le, TargetEncoding::Utf16Be, TargetEncoding::Latin1})
      all.push_back({fixture, target});
  return all;
}

// The suffix can't come from declaredName: both UTF-16 targets share one name there, and test
// names must be unique and free of hyphens.
std::string transcodingName(const ::testing::TestParamInfo<Transcoding>& info) {
  const char* suffix = info.param.target == TargetEncoding::Utf16Le   ? "_utf16le"
                       : info.param.target == TargetEncoding::Utf16Be ? "_utf16be"
                                                                      : "_latin1";
  return info.param.fixture + suffix;
}

INSTANTIATE_TEST_SUITE_P(Encodings, TranscodedFixture, ::testing::ValuesIn(allTranscodings()), transcodingName);

}  // namespace
}  // namespace morvu::testing
