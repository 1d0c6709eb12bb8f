// The canonical form that morvu-check --canonical writes and the conformance
// suite compares, on documents small enough to check by eye.
#include <gtest/gtest.h>

#include <string>

#include "canonical_writer.h"
#include "morvu.h"
#include "support/test_names.h"

namespace morvu::testing {
namespace {

// One row gives a document and the exact text expected for it. The namespaces flag picks the kind
// of parser, not a different expected form.
struct CanonicalCase {
  const char* name;
  const char* document;
  const char* canonical;
  bool namespaces;
};

void PrintTo(const CanonicalCase& row, std::ostream* out) {
  *out << row.name << (row.namespaces ? " (namespaces)" : "") << ": " << test_support::quoted(row.document)
       << " is written " << test_support::quoted(row.canonical);
}

// In escaped_white_space the text is a tab, CR LF and then the reference &#13;. The CR LF pair
// arrives as one line feed and is written &#10;, while the referenced carriage return survives as
// &#13;. In the first row the CDATA content <z> is written as ordinary escaped text.
const CanonicalCase kCases[] = {
    {"sorted_attributes_and_dropped_markup",
     "<?xml version='1.0'?><doc b='2' a='1'>x &amp; y<![CDATA[<z>]]><!-- gone --><?pi data?><e/></doc>",
     "<doc a=\"1\" b=\"2\">x &amp; y&lt;z&gt;<?pi data?><e></e></doc>", false},
    {"escaped_white_space", "<d a='&#9;&#10;&#13;\"'>\t\r\n&#13;</d>",
     "<d a=\"&#9;&#10;&#13;&quot;\">&#9;&#10;&#13;</d>", false},
    {"processing_instructions_around_the_root", "<?a?><r/><?b x?>", "<?a ?><r></r><?b x?>", false},
    // Processing instructions stay in document order; the notations are
    // written, sorted, where the doctype declaration ends.
    {"notations_where_the_doctype_ends",
     "<?p?><!DOCTYPE r [<!NOTATION z SYSTEM 'z.sys'><?q?><!NOTATION a PUBLIC '-//a'>"
     "<!NOTATION m PUBLIC '-//m' 'm.sys'>]><?s?><r/>",
     "<?p ?><?q ?><!DOCTYPE r [\n<!NOTATION a PUBLIC '-//a'>\n<!NOTATION m PUBLIC '-//m' 'm.sys'>\n"
     "<!NOTATION z SYSTEM 'z.sys'>\n]>\n<?s ?><r></r>",
     false},
    {"defaulted_attributes_included", "<!DOCTYPE r [<!ATTLIST r z CDATA 'last' a CDATA 'first'>]><r m='mid'/>",
     "<r a=\"first\" m=\"mid\" z=\"last\"></r>", false},
    // A namespace-aware parse gives the same text as a plain one.
    {"namespace_names_rebuilt", "<p:a xmlns:p='urn:p' xmlns='urn:d' p:x='1' y='2'><b/><p:c/></p:a>",
     "<p:a p:x=\"1\" xmlns=\"urn:d\" xmlns:p=\"urn:p\" y=\"2\"><b></b><p:c></p:c></p:a>", true},
};

// Parses the document with a CanonicalWriter attached and returns what it wrote, or "error: " and
// the message, so a failed parse shows up in the string comparison.
std::string canonicalForm(const std::string& document, bool namespaces, bool byteByByte) {
  XML_Parser parser = namespaces ? XML_ParserCreateNS(nullptr, tools::CanonicalWriter::kNamespaceSeparator)
                                 : XML_ParserCreate(nullptr);
  // Triplets add the prefix to each expanded name; without it the writer could not give back p:a
  // for an element in urn:p.
  if (namespaces) XML_SetReturnNSTriplet(parser, 1);
  tools::CanonicalWriter writer;
  tools::attachSink(parser, &writer);
  XML_ParseResult result = XML_ParseResult::Ok;
  // Feeding single bytes puts a call boundary inside every longer token. The final flag is set
  // with the last byte only, and the loop stops at the first result other than Ok.
  if (byteByByte) {
    for (std::size_t i = 0; i < document.size() && result == XML_ParseResult::Ok; ++i)
      result = XML_Parse(parser, document.data() + i, 1, i + 1 == document.size());
  } else {
    result = XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1);
  }
  std::string output = writer.output();
  // The error code has to be read before the parser is freed below.
  if (result != XML_ParseResult::Ok) output = std::string("error: ") + XML_ErrorString(XML_GetErrorCode(parser));
  XML_ParserFree(parser);
  return output;
}

class CanonicalForm : public ::testing::TestWithParam<CanonicalCase> {};

// Both ways of feeding must give the same text, so output that depends on where the input was cut
// fails here.
TEST_P(CanonicalForm, IsWrittenExactly) {
  const CanonicalCase& c = GetParam();
  EXPECT_EQ(canonicalForm(c.document, c.namespaces, false), c.canonical);
  EXPECT_EQ(canonicalForm(c.document, c.namespaces, true), c.canonical);
}

std::string caseName(const ::testing::TestParamInfo<CanonicalCase>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Documents, CanonicalForm, ::testing::ValuesIn(kCases),
                         caseName);

}  // namespace
}  // namespace morvu::testing
