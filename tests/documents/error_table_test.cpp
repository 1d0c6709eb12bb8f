// Broken documents: each must fail with its error code at the same position
// (line from 1, column from 0 in characters) however the input is split.
#include <gtest/gtest.h>

#include <string>

#include "document_support.h"
#include "reference_parser.h"
#include "support/test_names.h"

namespace morvu::testing {
namespace {

// The text is the whole input, and line and column are what the parser must report once it has
// failed.
struct BrokenDocument {
  const char* name;
  std::string text;
  XML_ErrorCode error;
  std::uint64_t line;
  std::uint64_t column;
};

void PrintTo(const BrokenDocument& row, std::ostream* out) {
  *out << row.name << ": " << test_support::quoted(row.text) << " fails with " << test_support::errorName(row.error)
       << " at " << row.line << ":" << row.column;
}

// Columns can be counted off by hand: in mismatched_tag the second line has two spaces, <b> at
// columns 2 to 4 and </ at 5 and 6, so the name c is at 7. In duplicate_attribute the second x is
// at column 9, the start of the repeated attribute.
const BrokenDocument kBrokenDocuments[] = {
    // The position of a mismatched end tag is its name.
    {"mismatched_tag", "<a>\n  <b></c>\n</a>", XML_ErrorCode::MismatchedTag, 2, 7},
    // Columns count characters: the two-byte e-acute is one column.
    {"mismatched_after_multibyte", "<a>\xC3\xA9</b>", XML_ErrorCode::MismatchedTag, 1, 6},
    {"element_after_root", "<a/>\n<b/>", XML_ErrorCode::JunkAfterRoot, 2, 0},
    {"text_after_root", "<a></a>\ntext ", XML_ErrorCode::JunkAfterRoot, 2, 0},
    {"undefined_entity", "<a>&x;</a>", XML_ErrorCode::UndefinedEntity, 1, 3},
    // Errors inside replacement text are reported at the reference in the document.
    {"recursive_entity", "<!DOCTYPE a [<!ENTITY e '&f;'><!ENTITY f '&e;'>]>\n<a>&e;</a>",
     XML_ErrorCode::RecursiveEntityRef, 2, 3},
    {"entity_leaves_element_open", "<!DOCTYPE a [<!ENTITY e '<b>'>]>\n<a>&e;</b></a>",
     XML_ErrorCode::AsynchronousEntity, 2, 3},
    {"entity_closes_outer_element", "<!DOCTYPE a [<!ENTITY e '</a>'>]>\n<a>&e;", XML_ErrorCode::AsynchronousEntity,
     2, 3},
    {"null_character_reference", "<a>&#0;</a>", XML_ErrorCode::InvalidCharNumberRef, 1, 3},
    // A CR LF pair is one line break.
    {"surrogate_character_reference", "<a>\r\n&#xD800;</a>", XML_ErrorCode::InvalidCharNumberRef, 2, 0},
    {"unclosed_comment", "<a><!-- never closed", XML_ErrorCode::UnclosedToken, 1, 3},
    {"unclosed_start_tag", "<a>\n<b attr='1'", XML_ErrorCode::UnclosedToken, 2, 0},
    {"partial_character", "<a>caf\xC3", XML_ErrorCode::PartialCharacter, 1, 6},
    {"empty_document", "", XML_ErrorCode::NoElementFound, 1, 0},
    {"prolog_without_root", "<?xml version='1.0'?>\n<!-- no root -->\n", XML_ErrorCode::NoElementFound, 3, 0},
    {"root_left_open", "<a><b/>", XML_ErrorCode::NoElementFound, 1, 7},
    {"duplicate_attribute", "<a x='1' x='2'/>", XML_ErrorCode::DuplicateAttribute, 1, 9},
    {"misplaced_xml_declaration", "<a>\n<?xml version='1.0'?></a>", XML_ErrorCode::MisplacedDeclaration, 2, 0},
};

class ErrorTable : public ::testing::TestWithParam<BrokenDocument> {};

// Runs the document once per piece size and compares result, code, line and column, so an error
// that moves with the split is caught.
TEST_P(ErrorTable, FailsWithItsCodeAtTheSamePositionForEverySplit) {
  const BrokenDocument& broken = GetParam();
  // 0 passes the whole text in one call, 7 cuts at arbitrary places within tokens, and 1 cuts
  // everywhere, also between the two bytes of the e-acute and between CR and LF.
  for (const std::size_t pieceSize : {std::size_t{0}, std::size_t{7}, std::size_t{1}}) {
    SCOPED_TRACE("piece size " + std::to_string(pieceSize));
    PushOptions options;
    options.pieceSize = pieceSize;
    const PushResult pushed = pushDocument(broken.text, options);
    EXPECT_EQ(pushed.result, XML_ParseResult::Error);
    EXPECT_EQ(pushed.error, broken.error) << "got: " << XML_ErrorString(pushed.error);
    EXPECT_EQ(pushed.line, broken.line);
    EXPECT_EQ(pushed.column, broken.column);
  }
}

// Checks the table itself: a document that an independent parser accepts would not belong among
// the broken ones. Only rejection is compared, since codes and positions differ between parsers.
TEST_P(ErrorTable, IsRejectedByTheReferenceParserToo) {
  // Without libxml2 the test is reported as skipped rather than passed.
  if (!haveReferenceParser()) GTEST_SKIP() << "built without libxml2";
  EXPECT_FALSE(referenceAccepts(GetParam().text));
}

// GoogleTest wants unique parameter names made of letters, digits and underscores, so row names
// must keep to that.
std::string documentName(const ::testing::TestParamInfo<BrokenDocument>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Broken, ErrorTable, ::testing::ValuesIn(kBrokenDocuments),
                         documentName);

}  // namespace
}  // namespace morvu::testing
