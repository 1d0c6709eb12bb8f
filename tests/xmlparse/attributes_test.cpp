// Start-tag attributes through the public API: values with references and
// normalisation by declared type, defaults, duplicates, the specified count
// and the ID index, growth of the span array, and expanded names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morvu.h"
#include "support/error_rows.h"
#include "support/event_recorder.h"
#include "support/test_names.h"
#include "support/transcode.h"

namespace {

using test_support::ErrorRow;
using test_support::Outcome;
using test_support::parseDocument;
using test_support::utf16Of;

// Parses small documents through the public API and compares the recorded events, written back as
// text, with an expected trace, or the error with its code and position. In a trace an empty
// element gets a separate end tag, values stand expanded in single quotes, and text stands in
// braces. Many documents run at several piece sizes and in several encodings, which must not
// change the result. CountRecorder adds the specified count and the ID index to the recorded
// events, and parseNamespaced repeats the approach with expanded names.
struct AttributeCase {
  const char* name;
  std::string document;
  std::string trace;  // of the first start tag
};

void PrintTo(const AttributeCase& row, std::ostream* out) {
  *out << row.name << ": " << test_support::quoted(row.document) << " gives " << test_support::quoted(row.trace);
}

class AttributeValues : public testing::TestWithParam<AttributeCase> {};

TEST_P(AttributeValues, Listed) {
  const AttributeCase& c = GetParam();
  for (std::size_t piece : {std::size_t{0}, std::size_t{1}}) {
    Outcome outcome = parseDocument(c.document, piece);
    ASSERT_EQ(outcome.error, XML_ErrorCode::NoError) << XML_ErrorString(outcome.error);
    // Cuts the trace after the '>' of the start tag: <e a='1'></e> becomes <e a='1'>. This relies
    // on the element being empty. If "></" is absent, npos + 1 wraps to 0 and the comparison is
    // made with an empty string.
    EXPECT_EQ(outcome.trace.substr(0, outcome.trace.find("></") + 1), c.trace) << "piece size " << piece;
  }
}

// Has to stay on one line, since AtTheirPosition adds its size to the expected columns. In ent the
// reference &#32; is replaced when the entity is declared but &lt; only when it is used, so
// &nested; ends as [x <y]. The attributes d1, d2 and d4 have defaults and are appended to the
// written ones in this order; d3 is #IMPLIED and adds nothing.
const std::string kTypes =
    "<!DOCTYPE e ["
    "<!ATTLIST e tokens NMTOKENS #IMPLIED id ID #IMPLIED text CDATA #IMPLIED>"
    "<!ATTLIST e d1 CDATA 'one' d2 NMTOKEN ' two ' d3 CDATA #IMPLIED d4 CDATA #FIXED 'four'>"
    "<!ENTITY ent 'x&#32;&lt;y'>"
    "<!ENTITY nested '[&ent;]'>"
    "]>";

INSTANTIATE_TEST_SUITE_P(
    Tags, AttributeValues,
    testing::Values(
        AttributeCase{"None", "<e/>", "<e>"},
        AttributeCase{"InDocumentOrderBothQuotes", "<e b=\"2\" a='1' c='\"'/>", "<e b='2' a='1' c='\"'>"},
        AttributeCase{"CdataKeepsSpacesAndFoldsLineBreaks", "<e a=' x\ty\r\nz\rw\n '/>", "<e a=' x y z w  '>"},
        AttributeCase{"References", "<e a='&lt;&gt;&amp;&quot;&apos;&#65;&#x20AC;'/>",
                      "<e a='<>&\"'A\xE2\x82\xAC'>"},
        AttributeCase{"TokenizedValueCollapsed", kTypes + "<e tokens='  a   b  '/>",
                      "<e tokens='a b' d1='one' d2='two' d4='four'>"},
        AttributeCase{"TokenizedDropsLeadingSpaceReference", kTypes + "<e tokens='&#32;a&#32;&#32;b'/>",
                      "<e tokens='a b' d1='one' d2='two' d4='four'>"},
        AttributeCase{"CdataKeepsSpaceReference", kTypes + "<e text='&#32;a&#32;&#32;b'/>",
                      "<e text=' a  b' d1='one' d2='two' d4='four'>"},
        AttributeCase{"InternalEntitiesExpanded", kTypes + "<e text='&nested;' tokens=' &nested; '/>",
                      "<e text='[x <y]' tokens='[x <y]' d1='one' d2='two' d4='four'>"},
        AttributeCase{"SpecifiedDefaultsWin", kTypes + "<e d2='mine' d1=''/>",
                      "<e d2='mine' d1='' d4='four'>"},
        AttributeCase{"CdataRunsBetweenLineBreaksAndReferences",
                      "<e a=\"  x > ' y\tz&amp;&#65;  w\r\n v \"/>", "<e a='  x > ' y z&A  w  v '>"}),
    [](const testing::TestParamInfo<AttributeCase>& row) { return std::string(row.param.name); });

// Values with spaces, short and long: a CDATA one is built from runs of
// plain text in one copy each, a tokenized one token by token. Wherever a
// double or a trailing space, the other quote or ">" falls, the tokenized
// value is collapsed and the CDATA one kept as written, in either quotes,
// with either value last in the tag.
TEST(AttributeValuesWithSpaces, SpacesAnywhereInLongValues) {
  const std::string longStart = "a " + std::string(40, 'b');
  for (int offset = 0; offset < 40; ++offset) {
    const std::string run(static_cast<std::size_t>(offset), 'b');
    std::string words;  // offset one-letter words, single spaces between
    for (int k = 0; k < offset; ++k) words += k ? " b" : "b";
    for (const char quote : {'"', '\''}) {
      const std::string other(1, quote == '"' ? '\'' : '"');
      const struct {
        std::string written, collapsed;
      } values[] = {
          {"a " + run + "  c", offset ? "a " + run + " c" : "a c"},
          {"a " + run + " c" + other + "> ", offset ? "a " + run + " c" + other + ">" : "a c" + other + ">"},
          {"a " + run + " c" + other + ">d &amp; e", (offset ? "a " + run : "a") + " c" + other + ">d & e"},
          {longStart + " " + words + "  c", longStart + (offset ? " " + words : "") + " c"},
          {longStart + " " + words + " c" + other + "> ", longStart + (offset ? " " + words : "") + " c" + other + ">"},
      };
      for (const auto& value : values) {
        const std::string q(1, quote);
        const std::string cdata = value.written.find('&') == std::string::npos
                                      ? value.written
                                      : value.written.substr(0, value.written.find('&')) + "& e";
        const std::string tokens = "tokens=" + q + value.written + q, text = "text=" + q + value.written + q;
        // Either value last, a few bytes before the end of the input.
        for (const bool tokensFirst : {true, false}) {
          const std::string document = kTypes + "<e " + (tokensFirst ? tokens + " " + text : text + " " + tokens) + "/>";
          Outcome outcome = parseDocument(document);
          ASSERT_EQ(outcome.error, XML_ErrorCode::NoError) << document;
          const std::string listedTokens = "tokens='" + value.collapsed + "'", listedText = "text='" + cdata + "'";
          EXPECT_EQ(outcome.trace, "<e " + (tokensFirst ? listedTokens + " " + listedText : listedText + " " + listedTokens) +
                                       " d1='one' d2='two' d4='four'></e>")
              << document;
        }
      }
    }
  }
}

// Tags of one type remember their attributes by place: tags that change the
// order, the names (also to names of the same length, non-ASCII ones among
// them) or the count, that alternate between types, or repeat a remembered
// name must list exactly what they say, in UTF-8 and in UTF-16 input alike.
// UTF-16 names of up to eight ASCII units are narrowed in one group, longer
// or non-ASCII ones by the converter, and names too long for a copy on the
// stack go to the tables.
TEST(AttributeOrderInTags, ChangingOrdersAndNamesAreListedAsWritten) {
  const std::string longName(40, 'n');
  // Every step changes something against the previous tag of the same type: the same order, then
  // reversed, then a new second name, fewer names, more names, none at all, and names of equal
  // byte length in swapped order.
  const std::string document =
      "<r><e a='1' b='2'/><e a='3' b='4'/><e b='5' a='6'/><e a='7' c='8'/><f a='9'/>"
      "<e ab='10'/><e a='11' b='12' c='13' d='14' e='15' f='16' g='17' h='18' i='19' j='20'/>"
      "<e j='21' a='22'/><e/><e a='23' b='24'/><e \xC3\xA9='25' \xC3\xBC='26'/><e \xC3\xBC='27' \xC3\xA9='28'/>"
      "<e " + longName + "='29' a='30'/><e a='31' " + longName + "='32'/>"
      "<g abcdefgh='33' abcdefghi='34' abcdefg\xC3\xA9='35'/><g abcdefg\xC3\xA9='36' abcdefgh='37' abcdefghi='38'/></r>";
  const std::string trace =
      "<r><e a='1' b='2'></e><e a='3' b='4'></e><e b='5' a='6'></e><e a='7' c='8'></e><f a='9'></f>"
      "<e ab='10'></e><e a='11' b='12' c='13' d='14' e='15' f='16' g='17' h='18' i='19' j='20'></e>"
      "<e j='21' a='22'></e><e></e><e a='23' b='24'></e><e \xC3\xA9='25' \xC3\xBC='26'></e>"
      "<e \xC3\xBC='27' \xC3\xA9='28'></e><e " + longName + "='29' a='30'></e><e a='31' " + longName + "='32'></e>"
      "<g abcdefgh='33' abcdefghi='34' abcdefg\xC3\xA9='35'></g><g abcdefg\xC3\xA9='36' abcdefgh='37' abcdefghi='38'></g></r>";
  // The repeated tag follows a line break and a space, so that line and column both have to be
  // tracked to get the position right.
  const std::string repeated = "<r><e a='1' b='2'/><e b='3' a='4'/>\n <e a='5' b='6' a='7'/></r>";
  // The UTF-8 run supplies the reference position. The UTF-16 runs must report the same line and
  // column although their bytes are twice as many, so columns cannot be byte counts.
  const Outcome duplicateInUtf8 = parseDocument(repeated);
  ASSERT_EQ(duplicateInUtf8.error, XML_ErrorCode::DuplicateAttribute);
  for (const char* encoding : {"UTF-8", "UTF-16LE", "UTF-16BE"}) {
    const auto encode = [encoding](const std::string& text) {
      // Tells the encodings apart by single characters: index 4 is '8' only in UTF-8, and index 6
      // is 'L' or 'B' in the other two. The first test must come first, because UTF-8 is too short
      // to have an index 6.
      return encoding[4] == '8' ? text : utf16Of(text, encoding[6] == 'B');
    };
    for (std::size_t piece : {std::size_t{0}, std::size_t{1}}) {
      Outcome outcome = parseDocument(encode(document), piece, {}, encoding);
      ASSERT_EQ(outcome.error, XML_ErrorCode::NoError) << encoding << ": " << XML_ErrorString(outcome.error);
      EXPECT_EQ(outcome.trace, trace) << encoding << ", piece size " << piece;
    }
    Outcome duplicate = parseDocument(encode(repeated), 0, {}, encoding);
    EXPECT_EQ(duplicate.error, XML_ErrorCode::DuplicateAttribute) << encoding;
    EXPECT_EQ(duplicate.line, duplicateInUtf8.line) << encoding;
    EXPECT_EQ(duplicate.column, duplicateInUtf8.column) << encoding;
  }
}

// Only so many element types get an attribute order; the ones after them
// are served by the tables alone, with the same results, duplicates included.
TEST(AttributeOrderInTags, ElementTypesPastTheAllowanceListTheSame) {
  std::string document = "<r>", trace = "<r>";
  // The count must stay above the allowance, or no type would be left to the tables alone. Each
  // type appears twice, the second time with its names reversed, so that a remembered order would
  // be put to the test.
  for (int i = 0; i < 1100; ++i) {
    const std::string name = "e" + std::to_string(i);
    document += "<" + name + " a='1' b='2'/><" + name + " b='3' a='4'/>";
    trace += "<" + name + " a='1' b='2'></" + name + "><" + name + " b='3' a='4'></" + name + ">";
  }
  // The closing tag is added only here, so that document can be extended with one more tag below.
  Outcome outcome = parseDocument(document + "</r>");
  ASSERT_EQ(outcome.error, XML_ErrorCode::NoError) << XML_ErrorString(outcome.error);
  EXPECT_EQ(outcome.trace, trace + "</r>");
  // e1099 is the last type declared by the loop, thus one of those past the allowance, and its
  // repeated name must still be found.
  EXPECT_EQ(parseDocument(document + "<e1099 a='5' a='6'/></r>").error, XML_ErrorCode::DuplicateAttribute);
}

struct CountRecorder : test_support::EventRecorder {
  XML_Parser parser = nullptr;
  std::vector<int> specified, idIndex;

  // Records the events and, at each start tag, the two counts.
  void attach(XML_Parser target) {
    parser = target;
    listen(target);
    XML_SetStartElementHandler(target, [](void* data, const XML_Char* name, const XML_Char** attributes) {
      auto& r = *static_cast<CountRecorder*>(data);
      r.specified.push_back(XML_GetSpecifiedAttributeCount(r.parser));
      r.idIndex.push_back(XML_GetIdAttributeIndex(r.parser));
      test_support::EventRecorder::onStart(data, name, attributes);
    });
  }
};

Outcome parseCounting(const std::string& document, CountRecorder& recorder) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  recorder.attach(parser);
  Outcome outcome = test_support::parseInPieces(parser, recorder, document);
  XML_ParserFree(parser);
  return outcome;
}

TEST(AttributeCounts, SpecifiedCountAndIdIndex) {
  CountRecorder recorder;
  Outcome outcome = parseCounting(kTypes +
                                      "<e>"
                                      "<e text='t' id='i1'/>"  // id written: index of its name
                                      "<e d1='x'/>"            // defaults do not count as specified
                                      "<x/>"
                                      "</e>",
                                  recorder);
  ASSERT_EQ(outcome.error, XML_ErrorCode::NoError);
  // Names and values are counted separately, so two written attributes give 4. The first tag has
  // nothing but defaults and gives 0.
  EXPECT_EQ(recorder.specified, (std::vector<int>{0, 4, 2, 0}));
  // The index points into the same list of names and values: text takes 0 and 1, so id is at 2.
  // Where no ID attribute is present the result is -1.
  EXPECT_EQ(recorder.idIndex, (std::vector<int>{-1, 2, -1, -1}));
}

// Each tag lists 70 attributes, 40 written and 30 defaulted. The expected text is built in the
// same order as the parser lists them, written ones first and then the defaults as declared.
TEST(AttributeCounts, SpanArrayGrowsForManyAttributesAndDefaults) {
  std::string declarations = "<!DOCTYPE e [<!ATTLIST e";
  std::string tag = "<e";
  std::string expected = "<e";
  for (int k = 0; k < 40; ++k) {
    tag += " a" + std::to_string(k) + "='" + std::to_string(k) + "'";
    expected += " a" + std::to_string(k) + "='" + std::to_string(k) + "'";
  }
  for (int k = 0; k < 30; ++k) {
    declarations += " d" + std::to_string(k) + " CDATA 'v" + std::to_string(k) + "'";
    expected += " d" + std::to_string(k) + "='v" + std::to_string(k) + "'";
  }
  declarations += ">]>";
  // Twice: the second tag reuses the grown array.
  CountRecorder recorder;
  Outcome outcome = parseCounting(declarations + "<r>" + tag + "/>" + tag + "/></r>", recorder);
  ASSERT_EQ(outcome.error, XML_ErrorCode::NoError) << XML_ErrorString(outcome.error);
  EXPECT_EQ(outcome.trace, "<r>" + expected + "></e>" + expected + "></e></r>");
  // The outer r has no attributes; each e has 40 written ones, which count 80, and its 30 defaults
  // are left out.
  EXPECT_EQ(recorder.specified, (std::vector<int>{0, 80, 80}));
}

// An attribute-list declaration of many attributes, each defined again
// later: the first definition decides the default and how a written value is
// normalised.
TEST(AttributeCounts, ManyDefinitionsOfOneElementTypeKeepTheFirst) {
  constexpr int kAttributes = 400;
  std::string declarations = "<!DOCTYPE e [<!ATTLIST e";
  for (int k = 0; k < kAttributes; ++k)
    declarations += " a" + std::to_string(k) + (k % 2 ? " NMTOKENS 'first'" : " CDATA 'first'");
  declarations += "><!ATTLIST e";
  for (int k = 0; k < kAttributes; ++k)
    declarations += " a" + std::to_string(k) + (k % 2 ? " CDATA 'second'" : " NMTOKENS 'second'");
  declarations += ">]>";
  std::string expected = "<e a398=' x  y ' a399='x y'";
  for (int k = 0; k < kAttributes - 2; ++k) expected += " a" + std::to_string(k) + "='first'";
  Outcome outcome = parseDocument(declarations + "<e a398=' x  y ' a399=' x  y '/>");
  ASSERT_EQ(outcome.error, XML_ErrorCode::NoError) << XML_ErrorString(outcome.error);
  EXPECT_EQ(outcome.trace, expected + "></e>");
}

// Duplicate detection is one mark test per attribute: a tag with very many
// attributes, the last one repeated, is rejected at the repetition.
TEST(AttributeErrors, DuplicateAmongManyAttributes) {
  std::string document = "<e";
  for (int k = 0; k < 5000; ++k) document += " a" + std::to_string(k) + "=''";
  // The next piece of text begins with a space, so the repeated name starts one place after the
  // present end. Columns start at 0 and the document is a single ASCII line, hence its size can
  // serve as a column.
  const std::size_t column = document.size() + 1;
  document += " a4999='again'/>";
  Outcome outcome = parseDocument(document);
  EXPECT_EQ(outcome.error, XML_ErrorCode::DuplicateAttribute);
  EXPECT_EQ(outcome.column, column);
  // The same attributes without the repetition, on two elements in a row: the
  // marks of the first tag must not leak into the second.
  std::string twice = "<r><e";
  for (int k = 0; k < 50; ++k) twice += " a" + std::to_string(k) + "=''";
  twice += "/><e a0='' a1=''/></r>";
  EXPECT_EQ(parseDocument(twice).error, XML_ErrorCode::NoError);
}

// The documents follow kTypes, and their carets the same width of spaces.
const std::string kBelowTypes(kTypes.size(), ' ');

class AttributeErrors : public testing::TestWithParam<ErrorRow> {};

TEST_P(AttributeErrors, AtTheirPosition) { test_support::expectErrorAtCaret(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Tags, AttributeErrors,
    testing::Values(
        ErrorRow{"Duplicate", kTypes + "<e a='1' b='' a='2'/>",
                         kBelowTypes + "              ^", XML_ErrorCode::DuplicateAttribute},
        ErrorRow{"DuplicateAfterALearnedOrder", kTypes + "<r><e a='1' b=''/><e a='1' a='2'/></r>",
                                           kBelowTypes + "                           ^",
                 XML_ErrorCode::DuplicateAttribute},
        ErrorRow{"UndefinedEntity", kTypes + "<e a='x&u;'/>",
                               kBelowTypes + "       ^", XML_ErrorCode::UndefinedEntity},
        ErrorRow{"BadCharRef", kTypes + "<e a='x&#1;'/>",
                          kBelowTypes + "       ^", XML_ErrorCode::InvalidCharNumberRef}),
    test_support::errorRowName);

TEST(AttributeEntityErrors, EntitiesThatCannotBeExpandedInAValue) {
  // All five entities are legal to declare; the errors arise only when a value refers to them.
  // Each reference gets a document of its own, since the first error ends the parse.
  const std::string dtd =
      "<!DOCTYPE e ["
      "<!ENTITY self 'a&self;'>"
      "<!ENTITY ext SYSTEM 'x.xml'>"
      "<!ENTITY lt2 '&#38;#60;'>"
      "<!NOTATION n SYSTEM 'n'>"
      "<!ENTITY bin SYSTEM 'b' NDATA n>"
      "]>";
  EXPECT_EQ(parseDocument(dtd + "<e a='&self;'/>").error, XML_ErrorCode::RecursiveEntityRef);
  EXPECT_EQ(parseDocument(dtd + "<e a='&ext;'/>").error, XML_ErrorCode::ExternalEntityRefInAttribute);
  EXPECT_EQ(parseDocument(dtd + "<e a='&bin;'/>").error, XML_ErrorCode::BinaryEntityRef);
  // The replacement text "&#60;" yields a "<" inside the value, which is allowed.
  EXPECT_EQ(parseDocument(dtd + "<e a='&lt2;'/>").trace, "<e a='<'></e>");
}

TEST(AttributeEncodings, ValuesOfOtherEncodingsArriveAsUtf8) {
  Outcome latin1 = parseDocument("<e a='\xE9\xE8' \xE9='&#233;'/>", 0, {}, "ISO-8859-1");
  EXPECT_EQ(latin1.trace, "<e a='\xC3\xA9\xC3\xA8' \xC3\xA9='\xC3\xA9'></e>");
  const std::u16string document = u"<e a=' \u20AC  x ' b='&#xE9;\u00E9'/>";
  Outcome utf16 = parseDocument(test_support::utf16Bytes(document, false), 1, {}, "UTF-16LE");
  EXPECT_EQ(utf16.error, XML_ErrorCode::NoError);
  EXPECT_EQ(utf16.trace, "<e a=' \xE2\x82\xAC  x ' b='\xC3\xA9\xC3\xA9'></e>");
}

// Element names, values and text of up to eight ASCII units are narrowed in
// one group; longer ones, non-ASCII ones and those too near the end of the input
// are converted.
TEST(AttributeEncodings, ShortUtf16NamesAndValuesInBothByteOrders) {
  // The lengths lie on both sides of eight units: abcdefgh has eight, abcdefghi nine, and abcdefg
  // followed by C3 A9 has eight with a last one outside ASCII. The literal is broken after \xAC
  // because the digits would otherwise be read as part of the hex escape.
  const std::string document =
      "<r><e a='' b='x' c='abcdefgh' d='abcdefghi' e='abcdefg\xC3\xA9' f='\xC3\xA9'/>"
      "<e a='1&amp;2' b='\xE2\x82\xAC" "1234567' c='12345678'/><abcdefgh a='1'><abcdefghi/></abcdefgh>"
      "<abcdefg\xC3\xA9><abcdefg\xC3\xA9 a='2'/></abcdefg\xC3\xA9><abcdefghi a='3'></abcdefghi>"
      "<t>x</t><t>abcdefgh</t><t>abcdefghi</t><t>abcdefg\xC3\xA9</t><e z='end'/></r>";
  const std::string trace =
      "<r><e a='' b='x' c='abcdefgh' d='abcdefghi' e='abcdefg\xC3\xA9' f='\xC3\xA9'></e>"
      "<e a='1&2' b='\xE2\x82\xAC" "1234567' c='12345678'></e><abcdefgh a='1'><abcdefghi></abcdefghi></abcdefgh>"
      "<abcdefg\xC3\xA9><abcdefg\xC3\xA9 a='2'></abcdefg\xC3\xA9></abcdefg\xC3\xA9><abcdefghi a='3'></abcdefghi>"
      "<t>{x}</t><t>{abcdefgh}</t><t>{abcdefghi}</t><t>{abcdefg\xC3\xA9}</t><e z='end'></e></r>";
  for (const char* encoding : {"UTF-16LE", "UTF-16BE"}) {
    // Seven is odd, so the ends of the pieces fall now between units and now inside one.
    for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
      Outcome outcome = parseDocument(utf16Of(document, encoding[6] == 'B'), piece, {}, encoding);
      ASSERT_EQ(outcome.error, XML_ErrorCode::NoError) << encoding << ": " << XML_ErrorString(outcome.error);
      EXPECT_EQ(outcome.trace, trace) << encoding << ", piece size " << piece;
    }
  }
}

// --- namespace-aware parsers: expanded element and attribute names

Outcome parseNamespaced(const std::string& document, bool triplets) {
  XML_Parser parser = XML_ParserCreateNS(nullptr, '|');
  // Set before any input is given, so that it applies to the whole document.
  XML_SetReturnNSTriplet(parser, triplets);
  test_support::EventRecorder recorder;
  recorder.listen(parser);
  Outcome outcome = test_support::parseInPieces(parser, recorder, document);
  XML_ParserFree(parser);
  return outcome;
}

// Expanded names read uri|local, and with triplets uri|local|prefix. The default namespace applies
// to elements but not to attributes, so a stays bare inside urn:d|r. An element in the default
// namespace has no prefix and gets no third part even with triplets.
TEST(AttributeNamespaces, ExpandedNamesWithAndWithoutTriplets) {
  const std::string document =
      "<r xmlns='urn:d' xmlns:p='urn:p' p:a='1' a='2'><p:c p:b='3'/><c/><p:c/></r>";
  Outcome plain = parseNamespaced(document, false);
  ASSERT_EQ(plain.error, XML_ErrorCode::NoError) << XML_ErrorString(plain.error);
  EXPECT_EQ(plain.trace,
            "<urn:d|r urn:p|a='1' a='2'><urn:p|c urn:p|b='3'></urn:p|c><urn:d|c></urn:d|c>"
            "<urn:p|c></urn:p|c></urn:d|r>");
  Outcome triplets = parseNamespaced(document, true);
  EXPECT_EQ(triplets.trace,
            "<urn:d|r urn:p|a|p='1' a='2'><urn:p|c|p urn:p|b|p='3'></urn:p|c|p><urn:d|c></urn:d|c>"
            "<urn:p|c|p></urn:p|c|p></urn:d|r>");
}

TEST(AttributeNamespaces, DuplicateExpandedNames) {
  EXPECT_EQ(parseNamespaced("<r xmlns:a='urn:x' xmlns:b='urn:x' a:n='1' b:n='2'/>", false).error,
            XML_ErrorCode::DuplicateAttribute);
  // With triplets the two names would read urn:x|n|a and urn:x|n|b and so differ as text; they are
  // duplicates all the same, because the prefix takes no part in the comparison.
  EXPECT_EQ(parseNamespaced("<r xmlns:a='urn:x' xmlns:b='urn:x' a:n='1' b:n='2'/>", true).error,
            XML_ErrorCode::DuplicateAttribute);
  Outcome distinct = parseNamespaced("<r xmlns:a='urn:x' xmlns:b='urn:y' a:n='1' b:n='2'/>", false);
  EXPECT_EQ(distinct.error, XML_ErrorCode::NoError);
  EXPECT_EQ(distinct.trace, "<r urn:x|n='1' urn:y|n='2'></r>");
  EXPECT_EQ(parseNamespaced("<r q:n='1'/>", false).error, XML_ErrorCode::UnboundPrefix);
  EXPECT_EQ(parseNamespaced("<q:r/>", false).error, XML_ErrorCode::UnboundPrefix);
}

// A tag with a single prefixed name (written or defaulted) has nothing to
// compare it with; from two on the expanded names are compared, also right
// after tags that had only one.
TEST(AttributeNamespaces, OnePrefixedNameAmongOthersAndDefaults) {
  struct Row {
    std::string document;
    XML_ErrorCode error;
    std::string trace;
  };
  // Gives every e a prefixed attribute that is not written in the tag. The prefix b must therefore
  // be bound wherever an e occurs in the rows that use it.
  const std::string defaulted = "<!DOCTYPE r [<!ATTLIST e b:n CDATA 'd'>]>";
  // On failing rows the trace shows the events delivered before the error. In the second row the
  // same expanded name on two neighbouring tags is accepted, and only the third tag, which holds
  // it twice, is refused without a start event. In the last row the written a:n collides with the
  // defaulted b:n.
  const Row rows[] = {
      {"<r xmlns:p='urn:x' n='1' p:n='2'/>", XML_ErrorCode::NoError, "<r n='1' urn:x|n='2'></r>"},
      {"<r xmlns:a='urn:x' xmlns:b='urn:x'><e a:n='1'/><e b:n='2'/><e a:n='1' b:n='2'/></r>",
       XML_ErrorCode::DuplicateAttribute, "<r><e urn:x|n='1'></e><e urn:x|n='2'></e>"},
      {"<r xmlns:a='urn:x' xmlns:b='urn:y'><e a:n='1' b:n='2'/><e a:n='3'/><e b:n='4' a:n='5'/></r>",
       XML_ErrorCode::NoError, "<r><e urn:x|n='1' urn:y|n='2'></e><e urn:x|n='3'></e><e urn:y|n='4' urn:x|n='5'></e></r>"},
      {defaulted + "<r xmlns:b='urn:y'><e/></r>", XML_ErrorCode::NoError, "<r><e urn:y|n='d'></e></r>"},
      {defaulted + "<r xmlns:a='urn:x' xmlns:b='urn:y'><e a:n='1'/></r>", XML_ErrorCode::NoError,
       "<r><e urn:x|n='1' urn:y|n='d'></e></r>"},
      {defaulted + "<r xmlns:a='urn:x' xmlns:b='urn:x'><e a:n='1'/></r>", XML_ErrorCode::DuplicateAttribute, "<r>"},
  };
  for (const Row& row : rows) {
    Outcome outcome = parseNamespaced(row.document, false);
    EXPECT_EQ(outcome.error, row.error) << row.document;
    EXPECT_EQ(outcome.trace, row.trace) << row.document;
  }
}

TEST(AttributeNamespaces, NamespaceDeclarationsAreNotListedNorCounted) {
  CountRecorder recorder;
  XML_Parser parser = XML_ParserCreateNS(nullptr, '|');
  recorder.attach(parser);
  Outcome outcome = test_support::parseInPieces(
      parser, recorder,
      "<!DOCTYPE r [<!ATTLIST r p:id ID #IMPLIED>]><r xmlns='urn:d' xmlns:p='urn:p' x='1' p:id='i'/>");
  XML_ParserFree(parser);
  EXPECT_EQ(outcome.error, XML_ErrorCode::NoError);
  EXPECT_EQ(outcome.trace, "<urn:d|r x='1' urn:p|id='i'></urn:d|r>");
  EXPECT_EQ(recorder.specified, std::vector<int>{4});
  EXPECT_EQ(recorder.idIndex, std::vector<int>{2});  // the prefixed ID, counted without the declarations
}

// Many prefixed attributes on many tags: the expanded-name set grows and its
// slots of earlier tags never count as duplicates.
TEST(AttributeNamespaces, ManyPrefixedAttributesOverManyTags) {
  std::string document = "<r xmlns:p='urn:p'>";
  for (int tag = 0; tag < 20; ++tag) {
    document += "<e";
    // Tag number t gets 3t + 1 attributes, from 1 up to 58 on the last one. Each tag repeats all
    // names of the tag before it, so entries left over from that tag would show up as false
    // duplicates.
    for (int k = 0; k <= tag * 3; ++k) document += " p:a" + std::to_string(k) + "=''";
    document += "/>";
  }
  document += "</r>";
  EXPECT_EQ(parseNamespaced(document, false).error, XML_ErrorCode::NoError);
  // Runs the same tags with triplets; a comment after the root element is allowed and does not
  // affect the outcome.
  EXPECT_EQ(parseNamespaced(document + "<!-- -->", true).error, XML_ErrorCode::NoError);
}

}  // namespace
