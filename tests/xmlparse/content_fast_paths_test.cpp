// The content loop's shortcuts must give exactly what the plain path gives:
// an end tag that names the open element as written is taken without its
// scan (UTF-8 only), and a tag without attributes skips its element type's
// look-up while no element type has defaults. Each document is parsed as
// UTF-8 whole and byte by byte, as ISO-8859-1 (no end tag is taken as
// written), and with an internal subset declaring a default for an element
// type the document does not use (every tag looks its type up); the events,
// the error and where it is must agree.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "morvu.h"
#include "support/event_recorder.h"

namespace {

using test_support::EventRecorder;

struct FastPathRow {
  const char* name;
  const char* document;  // ASCII, behind a document type declaration
  bool namespaces;
  const char* subset = "";  // declarations of the document's own, in its internal subset
};

std::ostream& operator<<(std::ostream& out, const FastPathRow& row) { return out << row.name; }

enum class Feed { Whole, Bytewise };

// An element type the documents do not use, given a default.
constexpr char kUnusedDefault[] = "<!ATTLIST unused d CDATA 'v'>";

// A declaration as long as kUnusedDefault that gives no type defaults:
// positions stay those of the document that declares one.
std::string declarationAsLongAsTheDefault() {
  return "<!ENTITY " + std::string(sizeof kUnusedDefault - 1 - 14, 'u') + " 'v'>";
}

// The events, then the error and its place, or "ok".
std::string outcome(const FastPathRow& row, const char* encoding, const std::string& declarations, Feed feed) {
  XML_Parser parser = row.namespaces ? XML_ParserCreateNS(encoding, '|') : XML_ParserCreate(encoding);
  EventRecorder recorder(parser);
  const std::string document = "<!DOCTYPE r [" + std::string(row.subset) + declarations + "]>" + row.document;
  const bool parsed = (feed == Feed::Whole ? recorder.parse(document) : recorder.parseBytewise(document)) ==
                      XML_ParseResult::Ok;
  const std::string result = recorder.trace() + test_support::verdictOf(parser, parsed);
  XML_ParserFree(parser);
  return result;
}

class ContentFastPaths : public ::testing::TestWithParam<FastPathRow> {};

TEST_P(ContentFastPaths, AgreeWithThePlainPath) {
  const FastPathRow& row = GetParam();
  const std::string padding = declarationAsLongAsTheDefault();
  const std::string fast = outcome(row, nullptr, padding, Feed::Whole);
  EXPECT_EQ(fast, outcome(row, nullptr, padding, Feed::Bytewise));
  EXPECT_EQ(fast, outcome(row, "ISO-8859-1", padding, Feed::Whole));
  EXPECT_EQ(fast, outcome(row, nullptr, kUnusedDefault, Feed::Whole));
}

INSTANTIATE_TEST_SUITE_P(
    Documents, ContentFastPaths,
    ::testing::Values(
        FastPathRow{"nested_and_empty", "<r><a>x</a><b></b>\n<c/><d><e>t</e></d></r>", false},
        FastPathRow{"long_names", "<r><a-name-longer-than-eight>x</a-name-longer-than-eight></r>", false},
        FastPathRow{"space_before_close", "<r><a>x</a ><b>y</b\n></r>", false},
        FastPathRow{"name_longer_in_end_tag", "<r><a>x</ab></r>", false},
        FastPathRow{"name_shorter_in_end_tag", "<r><ab>x</a></r>", false},
        FastPathRow{"same_length_other_name", "<r><ab>x</ac></r>", false},
        FastPathRow{"end_tag_of_no_open_element", "<r></r></r>", false},
        FastPathRow{"end_tag_cut_by_the_end", "<r><a>x</a", false},
        FastPathRow{"prefixed", "<r xmlns:p='u'><p:a>x</p:a><p:b/><c></c></r>", false},
        FastPathRow{"prefixed_ns", "<r xmlns:p='u'><p:a>x</p:a><p:b/><c></c></r>", true},
        FastPathRow{"default_namespace", "<r xmlns='u'><a/><b>x</b><c xmlns=''/><d/></r>", true},
        FastPathRow{"unbound_prefix", "<r><p:a/></r>", true},
        FastPathRow{"end_tag_in_entity_text", "<r>&e;&e;</r>", false, "<!ENTITY e '<a>x</a>'>"},
        FastPathRow{"entity_closes_outer_element", "<r><a>&e;</r>", false, "<!ENTITY e '</a>'>"}),
    [](const ::testing::TestParamInfo<FastPathRow>& row) { return std::string(row.param.name); });

}  // namespace

// What the shortcuts must not lose: a type's defaults on its tags without
// attributes, the namespace of a prefixed tag without attributes.
TEST(ContentFastPathCases, TagsWithoutAttributesKeepDefaultsAndNamespaces) {
  struct Case {
    const char* document;
    bool namespaces;
    const char* events;
  };
  const Case cases[] = {
      {"<!DOCTYPE r [<!ATTLIST a d CDATA 'v'>]><r><a/><a></a></r>", false, "<r><a d='v'></a><a d='v'></a></r>"},
      {"<r xmlns:p='u'><p:a/><p:b></p:b></r>", true, "<r><u|a></u|a><u|b></u|b></r>"},
      {"<r xmlns='u'><a/></r>", true, "<u|r><u|a></u|a></u|r>"},
  };
  for (const Case& c : cases) {
    XML_Parser parser = c.namespaces ? XML_ParserCreateNS(nullptr, '|') : XML_ParserCreate(nullptr);
    EventRecorder recorder(parser);
    EXPECT_EQ(recorder.parse(c.document), XML_ParseResult::Ok) << c.document;
    EXPECT_EQ(recorder.trace(), c.events) << c.document;
    XML_ParserFree(parser);
  }
}
