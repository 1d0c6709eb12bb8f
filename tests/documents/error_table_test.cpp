// Broken documents: each must fail with its error code at the same position
// (line from 1, column from 0 in characters) however the input is split.
#include <gtest/gtest.h>

#include <string>

#include "document_support.h"
#include "reference_parser.h"
#include "support/error_rows.h"
#include "support/test_names.h"

namespace morvu::testing {
namespace {

using test_support::ErrorRow;

const ErrorRow kBrokenDocuments[] = {
    // The position of a mismatched end tag is its name.
    {"mismatched_tag", "<a>\n  <b></c>\n</a>",
                       "\n       ^", XML_ErrorCode::MismatchedTag},
    // Columns count characters: the two-byte e-acute is one column.
    {"mismatched_after_multibyte", "<a>\xC3\xA9</b>",
                                   "      ^", XML_ErrorCode::MismatchedTag},
    {"element_after_root", "<a/>\n<b/>",
                           "\n^", XML_ErrorCode::JunkAfterRoot},
    {"text_after_root", "<a></a>\ntext ",
                        "\n^", XML_ErrorCode::JunkAfterRoot},
    {"undefined_entity", "<a>&x;</a>",
                         "   ^", XML_ErrorCode::UndefinedEntity},
    // Errors inside replacement text are reported at the reference in the document.
    {"recursive_entity", "<!DOCTYPE a [<!ENTITY e '&f;'><!ENTITY f '&e;'>]>\n<a>&e;</a>",
                         "\n   ^", XML_ErrorCode::RecursiveEntityRef},
    {"entity_leaves_element_open", "<!DOCTYPE a [<!ENTITY e '<b>'>]>\n<a>&e;</b></a>",
                                   "\n   ^", XML_ErrorCode::AsynchronousEntity},
    {"entity_closes_outer_element", "<!DOCTYPE a [<!ENTITY e '</a>'>]>\n<a>&e;",
                                    "\n   ^", XML_ErrorCode::AsynchronousEntity},
    {"null_character_reference", "<a>&#0;</a>",
                                 "   ^", XML_ErrorCode::InvalidCharNumberRef},
    // A CR LF pair is one line break.
    {"surrogate_character_reference", "<a>\r\n&#xD800;</a>",
                                      "\n^", XML_ErrorCode::InvalidCharNumberRef},
    {"unclosed_comment", "<a><!-- never closed",
                         "   ^", XML_ErrorCode::UnclosedToken},
    {"unclosed_start_tag", "<a>\n<b attr='1'",
                           "\n^", XML_ErrorCode::UnclosedToken},
    {"partial_character", "<a>caf\xC3",
                          "      ^", XML_ErrorCode::PartialCharacter},
    {"empty_document", "",
                       "^", XML_ErrorCode::NoElementFound},
    {"prolog_without_root", "<?xml version='1.0'?>\n<!-- no root -->\n",
                            "\n\n^", XML_ErrorCode::NoElementFound},
    {"root_left_open", "<a><b/>",
                       "       ^", XML_ErrorCode::NoElementFound},
    {"duplicate_attribute", "<a x='1' x='2'/>",
                            "         ^", XML_ErrorCode::DuplicateAttribute},
    {"misplaced_xml_declaration", "<a>\n<?xml version='1.0'?></a>",
                                  "\n^", XML_ErrorCode::MisplacedDeclaration},
};

class ErrorTable : public ::testing::TestWithParam<ErrorRow> {};

TEST_P(ErrorTable, FailsWithItsCodeAtTheSamePositionForEverySplit) { test_support::expectErrorAtCaret(GetParam()); }

TEST_P(ErrorTable, IsRejectedByTheReferenceParserToo) {
  if (!haveReferenceParser()) GTEST_SKIP() << "built without libxml2";
  EXPECT_FALSE(referenceAccepts(GetParam().document));
}

INSTANTIATE_TEST_SUITE_P(Broken, ErrorTable, ::testing::ValuesIn(kBrokenDocuments), test_support::errorRowName);

}  // namespace
}  // namespace morvu::testing
