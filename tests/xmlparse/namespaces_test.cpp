// Namespace processing through the public API: expanded names, triplets,
// namespace scopes and their events, and the reserved prefixes and names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "morvu.h"
#include "support/event_recorder.h"
#include "support/failing_allocator.h"
#include "support/test_names.h"

namespace {

using test_support::EventRecorder;

// The error table joins these two names into its documents. The name table spells the first one
// out instead, so its expected traces do not follow a change made here.
constexpr char kXmlNs[] = "http://www.w3.org/XML/1998/namespace";
constexpr char kXmlnsNs[] = "http://www.w3.org/2000/xmlns/";

// A null prefix means the default namespace and a null name means that a declaration takes the
// binding away. Both become "#", since a null pointer may not be added to a std::string: xmlns='u'
// is traced as ns(#=u) and xmlns='' as ns(#=#). The user data has to be an EventRecorder, so a
// test that sets other user data must also remove this handler.
void onStartNamespace(void* userData, const XML_Char* prefix, const XML_Char* uri) {
  EventRecorder::of(userData).add(std::string("ns(") + (prefix ? prefix : "#") + "=" + (uri ? uri : "#") + ")");
}
// The end event carries no namespace name, just the prefix, so where a prefix is redeclared the
// place of /ns(p) in the trace tells which of its scopes ended.
void onEndNamespace(void* userData, const XML_Char* prefix) {
  EventRecorder::of(userData).add(std::string("/ns(") + (prefix ? prefix : "#") + ")");
}

// Owns one namespace-aware parser and the recorder its handlers write to. The destructor's body
// frees the parser before the recorder member is destroyed. Copies are ruled out because two of
// them would free the same parser.
struct NsParse {
  XML_Parser parser;
  EventRecorder recorder;
  // The separator goes in as a character, so '\0' can be tested as a real separator. The recorder
  // registers first and the namespace handlers are added to it. Triplets are chosen here, before
  // any input, because the setting is refused once parsing has begun.
  explicit NsParse(char separator, bool triplets = false) : parser(XML_ParserCreateNS(nullptr, separator)) {
    recorder.listen(parser);
    XML_SetNamespaceDeclHandler(parser, onStartNamespace, onEndNamespace);
    XML_SetReturnNSTriplet(parser, triplets);
  }
  ~NsParse() { XML_ParserFree(parser); }
  NsParse(const NsParse&) = delete;
  NsParse& operator=(const NsParse&) = delete;

  // A piece size of 0 hands over the whole document at once. A size of 1 gives one byte at a time,
  // so that names and open elements have to outlive the input they were read from.
  test_support::Outcome parse(const std::string& document, std::size_t pieceSize = 0) {
    return test_support::parseInPieces(parser, recorder, document, pieceSize);
  }
};

// One document that must parse without an error, with the exact events it must give. The title
// becomes part of the test's name, so it has to be unique and made of letters, digits or
// underscores.
struct NameCase {
  const char* title;
  char separator;
  bool triplets;
  const char* document;
  // All events in order, with nothing between them: ns(p=u) and /ns(p) for scopes, <name x='1'>
  // and </name> for elements, {t} for text. A child t in <p:x> bound to u is therefore
  // <u|x|p>{t}</u|x|p> with triplets on.
  const char* trace;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages. Without it a
// row would be printed as raw bytes.
void PrintTo(const NameCase& row, std::ostream* out) {
  *out << row.title << ": " << test_support::quoted(row.document) << " gives " << test_support::quoted(row.trace);
}

const NameCase kNameCases[] = {
    {"NoNamespaceInForce", '|', false, "<a x='1'><b/></a>", "<a x='1'><b></b></a>"},
    {"DefaultNamespace", '|', false, "<a xmlns='u'><b/></a>", "ns(#=u)<u|a><u|b></u|b></u|a>/ns(#)"},
    {"DefaultNeverAppliesToAttributes", '|', false, "<a xmlns='u' x='1'/>", "ns(#=u)<u|a x='1'></u|a>/ns(#)"},
    {"UndeclaringDefaultNamespace", '|', false, "<a xmlns='u'><b xmlns=''><c/></b><d/></a>",
     "ns(#=u)<u|a>ns(#=#)<b><c></c></b>/ns(#)<u|d></u|d></u|a>/ns(#)"},
    {"UndeclaringWhereNoneIsInForce", '|', false, "<a xmlns=''><b/></a>", "ns(#=#)<a><b></b></a>/ns(#)"},
    {"PrefixedElementAndAttribute", '|', false, "<p:a xmlns:p='u' p:x='1' y='2'/>",
     "ns(p=u)<u|a u|x='1' y='2'></u|a>/ns(p)"},
    {"Triplets", '|', true, "<p:a xmlns:p='u' xmlns='d' p:x='1'><b/></p:a>",
     "ns(p=u)ns(#=d)<u|a|p u|x|p='1'><d|b></d|b></u|a|p>/ns(#)/ns(p)"},
    {"LongerPrefixWithTriplets", '|', true, "<pre:local xmlns:pre='u'><pre:x/></pre:local>",
     "ns(pre=u)<u|local|pre><u|x|pre></u|x|pre></u|local|pre>/ns(pre)"},
    // The element type comes from a declaration before any start tag meets it.
    {"PrefixedTypeDeclaredInTheDtd", '|', false,
     "<!DOCTYPE pre:local [<!ATTLIST pre:local d CDATA 'v'>]><pre:local xmlns:pre='u'/>",
     "ns(pre=u)<u|local d='v'></u|local>/ns(pre)"},
    {"NulSeparatorJoinsTheParts", '\0', false, "<p:a xmlns:p='u'/>", "ns(p=u)<ua></ua>/ns(p)"},
    // The triplet separator is written even when it is NUL, hiding the prefix.
    {"NulSeparatorHidesTriplets", '\0', true, "<p:a xmlns:p='u' p:x='1'/>", "ns(p=u)<ua ux='1'></ua>/ns(p)"},
    {"RedeclaredPrefixShadowsAndIsRestored", '|', false,
     "<p:a xmlns:p='u'><p:b xmlns:p='v'/><p:c/></p:a>",
     "ns(p=u)<u|a>ns(p=v)<v|b></v|b>/ns(p)<u|c></u|c></u|a>/ns(p)"},
    {"EndEventsInReverseOrder", '|', false, "<a xmlns:p='u' xmlns:q='v' xmlns='w'/>",
     "ns(p=u)ns(q=v)ns(#=w)<w|a></w|a>/ns(#)/ns(q)/ns(p)"},
    {"XmlPrefixIsBoundImplicitly", '|', false, "<a xml:lang='en'/>",
     "<a http://www.w3.org/XML/1998/namespace|lang='en'></a>"},
    {"XmlPrefixMayBeDeclaredToItsName", '|', false,
     "<a xmlns:xml='http://www.w3.org/XML/1998/namespace' xml:space='keep'/>",
     "ns(xml=http://www.w3.org/XML/1998/namespace)<a http://www.w3.org/XML/1998/namespace|space='keep'></a>"
     "/ns(xml)"},
    // The binding of xml is made when a document first needs it, wherever
    // that is: an element name, an attribute, a default, a declaration.
    {"XmlPrefixedElementNames", '|', false, "<xml:a xml:lang='en'><xml:b/></xml:a>",
     "<http://www.w3.org/XML/1998/namespace|a http://www.w3.org/XML/1998/namespace|lang='en'>"
     "<http://www.w3.org/XML/1998/namespace|b></http://www.w3.org/XML/1998/namespace|b>"
     "</http://www.w3.org/XML/1998/namespace|a>"},
    {"XmlPrefixFirstUsedByAnElement", '|', false, "<xml:a/>",
     "<http://www.w3.org/XML/1998/namespace|a></http://www.w3.org/XML/1998/namespace|a>"},
    {"XmlPrefixedNamesWithTriplets", '|', true, "<xml:a xml:lang='en'/>",
     "<http://www.w3.org/XML/1998/namespace|a|xml http://www.w3.org/XML/1998/namespace|lang|xml='en'>"
     "</http://www.w3.org/XML/1998/namespace|a|xml>"},
    {"XmlStaysBoundAfterItsDeclarationEnds", '|', false,
     "<r><a xmlns:xml='http://www.w3.org/XML/1998/namespace'/><b xml:lang='en'/></r>",
     "<r>ns(xml=http://www.w3.org/XML/1998/namespace)<a></a>/ns(xml)"
     "<b http://www.w3.org/XML/1998/namespace|lang='en'></b></r>"},
    {"XmlPrefixedElementDeclaresXml", '|', true,
     "<xml:a xmlns:xml='http://www.w3.org/XML/1998/namespace'><xml:b/></xml:a>",
     "ns(xml=http://www.w3.org/XML/1998/namespace)<http://www.w3.org/XML/1998/namespace|a|xml>"
     "<http://www.w3.org/XML/1998/namespace|b|xml></http://www.w3.org/XML/1998/namespace|b|xml>"
     "</http://www.w3.org/XML/1998/namespace|a|xml>/ns(xml)"},
    {"XmlAttributeDefaultedByTheDtd", '|', false, "<!DOCTYPE a [<!ATTLIST a xml:lang CDATA 'en'>]><a/>",
     "<a http://www.w3.org/XML/1998/namespace|lang='en'></a>"},
    {"XmlDeclarationDefaultedByTheDtd", '|', false,
     "<!DOCTYPE a [<!ATTLIST a xmlns:xml CDATA 'http://www.w3.org/XML/1998/namespace'>]><a xml:lang='x'/>",
     "ns(xml=http://www.w3.org/XML/1998/namespace)<a http://www.w3.org/XML/1998/namespace|lang='x'></a>/ns(xml)"},
    {"PrefixesThatStartLikeXml", '|', false, "<xmlfoo:a xmlns:xmlfoo='u' xmlns:xm='v' xm:x='1'/>",
     "ns(xmlfoo=u)ns(xm=v)<u|a v|x='1'></u|a>/ns(xm)/ns(xmlfoo)"},
    // A declaration's value is the attribute's value: references expanded,
    // white space normalised, or as written.
    {"DeclarationValuesAfterReferencesAndSpaces", '|', false,
     "<p:a xmlns:p='a&amp;b' xmlns:q=' c\nd '><q:b/></p:a>",
     "ns(p=a&b)ns(q= c d )<a&b|a>< c d |b></ c d |b></a&b|a>/ns(q)/ns(p)"},
    {"DeclarationValueOfADeclaredType", '|', false,
     "<!DOCTYPE p:a [<!ATTLIST p:a xmlns:p NMTOKEN #IMPLIED>]><p:a xmlns:p=' u  '/>",
     "ns(p=u)<u|a></u|a>/ns(p)"},
    // Prefixes are found from the tag before; similar ones must not be taken for it.
    {"PrefixesSharingTheirStart", '|', false,
     "<pp:a xmlns:pp='u' xmlns:p='v'><p:b/><pp:c p:x='1' pp:y='2'/><p:d pp:z='3'/></pp:a>",
     "ns(pp=u)ns(p=v)<u|a><v|b></v|b><u|c v|x='1' u|y='2'></u|c><v|d u|z='3'></v|d></u|a>/ns(p)/ns(pp)"},
    {"PrefixedTagsAfterUnprefixedOnes", '|', false, "<r xmlns:p='u'><a/><p:b p:x='1'/><c/><p:d/></r>",
     "ns(p=u)<r><a></a><u|b u|x='1'></u|b><c></c><u|d></u|d></r>/ns(p)"},
    // Separators allowed in URIs may appear in the namespace name.
    {"SeparatorAllowedInUris", '/', false, "<p:a xmlns:p='http://h/x'/>", "ns(p=http://h/x)<http://h/x/a></http://h/x/a>/ns(p)"},
    {"SameLocalNameInDifferentNamespaces", '|', false, "<a xmlns:p='u' xmlns:q='v' p:x='1' q:x='2'/>",
     "ns(p=u)ns(q=v)<a u|x='1' v|x='2'></a>/ns(q)/ns(p)"},
    // Declared defaults: written declarations first, then the defaulted ones
    // in declaration order; defaulted prefixed attributes are expanded.
    {"DefaultedDeclarations", '|', false,
     "<!DOCTYPE a [<!ATTLIST a xmlns CDATA 'd' xmlns:q CDATA 'w' q:y CDATA 'z'>]><a xmlns:p='v'/>",
     "ns(p=v)ns(#=d)ns(q=w)<d|a w|y='z'></d|a>/ns(q)/ns(#)/ns(p)"},
    // Names longer than the room behind a binding make its buffer grow while
    // elements expanded through it are open; their end events must not suffer.
    {"BindingBufferGrowsUnderOpenElements", '|', false,
     "<a xmlns='u'><bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb><c/></bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb></a>",
     "ns(#=u)<u|a><u|bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb><u|c></u|c></u|bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb>"
     "</u|a>/ns(#)"},
    {"SiblingsOverwriteTheSharedBufferInTurn", '|', true,
     "<p:root xmlns:p='u'><p:long-name-here/><p:x>t</p:x></p:root>",
     "ns(p=u)<u|root|p><u|long-name-here|p></u|long-name-here|p><u|x|p>{t}</u|x|p></u|root|p>/ns(p)"},
    // An end tag rewrites its name only where a later element has written
    // over it; a released binding record serves the next declaration.
    {"EndTagsOfOneBindingAfterChildrenAndSiblings", '|', false,
     "<a xmlns='u'><bb><c>t</c></bb><d/><bb/><eee><c/></eee></a>",
     "ns(#=u)<u|a><u|bb><u|c>{t}</u|c></u|bb><u|d></u|d><u|bb></u|bb><u|eee><u|c></u|c></u|eee></u|a>/ns(#)"},
    {"EndTagsAfterAReleasedBindingIsReused", '|', true,
     "<p:a xmlns:p='u'><p:b xmlns:q='v'><q:c/></p:b><p:dd xmlns:r='w'><r:e/></p:dd></p:a>",
     "ns(p=u)<u|a|p>ns(q=v)<u|b|p><v|c|q></v|c|q></u|b|p>/ns(q)ns(r=w)<u|dd|p><w|e|r></w|e|r></u|dd|p>/ns(r)"
     "</u|a|p>/ns(p)"},
};

// The fixture is empty on purpose: what a test needs lives in its own NsParse, so no binding
// passes from one row to the next.
class ExpandedNames : public testing::TestWithParam<NameCase> {};

TEST_P(ExpandedNames, ReportsNamesAndScopes) {
  const NameCase& c = GetParam();
  // Whole, and byte by byte so that open elements are detached from the input.
  for (std::size_t piece : {std::size_t{0}, std::size_t{1}}) {
    // A new parser for each piece size, so that buffers grown or names bound in the whole-document
    // run cannot help the byte-by-byte run.
    NsParse run(c.separator, c.triplets);
    const test_support::Outcome outcome = run.parse(c.document, piece);
    // EXPECT rather than ASSERT, so that when a parse fails the trace comparison below still shows
    // how far it came.
    EXPECT_EQ(outcome.error, XML_ErrorCode::NoError) << "piece " << piece;
    EXPECT_EQ(outcome.trace, c.trace) << "piece " << piece;
  }
}

// The row's title is the test's name, so one case can be picked with a filter. GoogleTest rejects
// a name used twice in the suite.
INSTANTIATE_TEST_SUITE_P(Namespaces, ExpandedNames, testing::ValuesIn(kNameCases),
                         [](const testing::TestParamInfo<NameCase>& row) { return row.param.title; });

// A document that must be refused, with the code it is refused by. No trace is kept, since events
// may already have been reported before the error is met.
struct ErrorCase {
  const char* title;
  char separator;
  // A std::string and not a pointer as in NameCase, because some rows build their document from
  // the namespace constants when the table is initialised.
  std::string document;
  XML_ErrorCode error;
};

void PrintTo(const ErrorCase& row, std::ostream* out) {
  *out << row.title << ": " << test_support::quoted(row.document) << " fails with "
       << test_support::errorName(row.error);
}

const ErrorCase kErrorCases[] = {
    {"EmptyNameForPrefix", '|', "<a xmlns:p=''/>", XML_ErrorCode::PrefixUndeclared},
    {"XmlnsPrefixDeclared", '|', "<a xmlns:xmlns='u'/>", XML_ErrorCode::ReservedXmlnsPrefixMisuse},
    {"XmlnsPrefixUndeclared", '|', "<a xmlns:xmlns=''/>", XML_ErrorCode::ReservedXmlnsPrefixMisuse},
    {"XmlnsPrefixToItsName", '|', std::string("<a xmlns:xmlns='") + kXmlnsNs + "'/>",
     XML_ErrorCode::ReservedXmlnsPrefixMisuse},
    {"XmlPrefixToOtherName", '|', "<a xmlns:xml='u'/>", XML_ErrorCode::ReservedXmlPrefixMisuse},
    {"XmlPrefixToLongerName", '|', std::string("<a xmlns:xml='") + kXmlNs + "x'/>",
     XML_ErrorCode::ReservedXmlPrefixMisuse},
    {"XmlPrefixToShorterName", '|', "<a xmlns:xml='http://www.w3.org/XML/1998/namespac'/>",
     XML_ErrorCode::ReservedXmlPrefixMisuse},
    {"XmlPrefixUndeclared", '|', "<a xmlns:xml=''/>", XML_ErrorCode::PrefixUndeclared},
    {"OtherPrefixToXmlName", '|', std::string("<a xmlns:p='") + kXmlNs + "'/>",
     XML_ErrorCode::ReservedNamespaceNameBound},
    {"DefaultToXmlName", '|', std::string("<a xmlns='") + kXmlNs + "'/>", XML_ErrorCode::ReservedNamespaceNameBound},
    {"PrefixToXmlnsName", '|', std::string("<a xmlns:p='") + kXmlnsNs + "'/>",
     XML_ErrorCode::ReservedNamespaceNameBound},
    {"DefaultToXmlnsName", '|', std::string("<a xmlns='") + kXmlnsNs + "'/>",
     XML_ErrorCode::ReservedNamespaceNameBound},
    {"XmlPrefixToXmlnsName", '|', std::string("<a xmlns:xml='") + kXmlnsNs + "'/>",
     XML_ErrorCode::ReservedXmlPrefixMisuse},
    {"SeparatorNotAllowedInUris", '|', "<a xmlns:p='u|v'/>", XML_ErrorCode::SyntaxError},
    {"SeparatorFromACharacterReference", '|', "<a xmlns:p='u&#124;v'/>", XML_ErrorCode::SyntaxError},
    {"XmlPrefixToOtherNameAfterItsUse", '|', "<r xml:lang='en'><a xmlns:xml='u'/></r>",
     XML_ErrorCode::ReservedXmlPrefixMisuse},
    {"XmlPrefixDefaultedToOtherName", '|', "<!DOCTYPE a [<!ATTLIST a xmlns:xml CDATA 'u'>]><a/>",
     XML_ErrorCode::ReservedXmlPrefixMisuse},
    {"PrefixStartingLikeXml", '|', "<xmlfoo:a/>", XML_ErrorCode::UnboundPrefix},
    {"PrefixShorterThanXml", '|', "<a xm:x='1'/>", XML_ErrorCode::UnboundPrefix},
    {"SeparatorInDefaultNamespace", '^', "<a xmlns='u^v'/>", XML_ErrorCode::SyntaxError},
    {"UnboundElementPrefix", '|', "<p:a/>", XML_ErrorCode::UnboundPrefix},
    {"UnboundAttributePrefix", '|', "<a p:x='1'/>", XML_ErrorCode::UnboundPrefix},
    {"PrefixOutOfScope", '|', "<r><a xmlns:p='u'/><p:b/></r>", XML_ErrorCode::UnboundPrefix},
    {"PrefixOutOfScopeAfterEndTag", '|', "<r><a xmlns:p='u'></a><b p:x='1'/></r>", XML_ErrorCode::UnboundPrefix},
    {"SameExpandedAttributeName", '|', "<a xmlns:p='u' xmlns:q='u' p:x='1' q:x='2'/>",
     XML_ErrorCode::DuplicateAttribute},
    {"SameExpandedNameFromDefault", '|', "<!DOCTYPE a [<!ATTLIST a q:x CDATA 'd'>]><a xmlns:p='u' xmlns:q='u' p:x='1'/>",
     XML_ErrorCode::DuplicateAttribute},
    {"DuplicateDeclaration", '|', "<a xmlns:p='u' xmlns:p='v'/>", XML_ErrorCode::DuplicateAttribute},
    // The scanner of the first bytes is the namespace-aware one too.
    {"DeclarationWithoutLocalPart", '|', "<a xmlns:='u'/>", XML_ErrorCode::NotWellFormed},
    {"PrefixedTargetAsFirstToken", '|', "<?a:b x?><a/>", XML_ErrorCode::NotWellFormed},
};

class NamespaceErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(NamespaceErrors, FailTheParse) {
  const ErrorCase& c = GetParam();
  // Triplets must not change what counts as an error. With p and q both bound to u, the attributes
  // p:x and q:x would be reported as u|x|p and u|x|q, which differ as strings, yet they are still
  // the same expanded name and have to be DuplicateAttribute.
  for (bool triplets : {false, true}) {
    NsParse run(c.separator, triplets);
    // A new parser for each setting, as a failed one cannot go on and triplets cannot be switched
    // in the middle of a parse.
    EXPECT_EQ(run.parse(c.document).error, c.error) << "triplets " << triplets;
  }
}

INSTANTIATE_TEST_SUITE_P(Namespaces, NamespaceErrors, testing::ValuesIn(kErrorCases),
                         [](const testing::TestParamInfo<ErrorCase>& row) { return row.param.title; });

// Expanded element names are written behind the namespace name in the
// binding: local parts of every length, through a prefix and the default
// namespace, with and without triplets, whole and byte by byte.
TEST(Namespaces, ElementNamesOfEveryLength) {
  for (bool triplets : {false, true}) {
    // Two bindings are in force throughout: p for the outer element of each pair and the default
    // for its child. Each pair thus writes one name behind u and one behind d while the outer
    // element is still open.
    std::string document = "<r xmlns:p='u' xmlns='d'>";
    std::string expected = "ns(p=u)ns(#=d)<d|r>";
    for (int length = 1; length <= 40; ++length) {
      // The letter changes with the length, from 'b' at 1 through 'a' at 26 to 'o' at 40.
      // Neighbouring names share no letter, so bytes left over from the name before would show in
      // the trace.
      const std::string local(static_cast<std::size_t>(length), static_cast<char>('a' + length % 26));
      // The prefixed form alone gets a third part. The child comes from the default namespace and
      // reads d|name in both settings.
      const std::string prefixed = "u|" + local + (triplets ? "|p" : "");
      document += "<p:" + local + "><" + local + "/></p:" + local + ">";
      expected += "<" + prefixed + "><d|" + local + "></d|" + local + "></" + prefixed + ">";
    }
    document += "</r>";
    // The root's scopes end in the reverse of their declaration order, the default before p, and
    // after the root's own end tag.
    expected += "</d|r>/ns(#)/ns(p)";
    for (std::size_t piece : {std::size_t{0}, std::size_t{1}}) {
      // The two strings are built once for each triplet setting, but every piece size gets its own
      // parser, so its binding buffers start small and have to grow again.
      NsParse run('|', triplets);
      const test_support::Outcome outcome = run.parse(document, piece);
      EXPECT_EQ(outcome.error, XML_ErrorCode::NoError) << "triplets " << triplets << ", piece " << piece;
      EXPECT_EQ(outcome.trace, expected) << "triplets " << triplets << ", piece " << piece;
    }
  }
}

// Expanded attribute names are written into the tag's pool, here across the
// ends of its blocks, with and without triplets.
TEST(Namespaces, AttributeNamesAcrossPoolBlocks) {
  // The name is 94 characters long. With the separator and a local part of at least two
  // characters, each expanded name takes 97 or more, so 150 of them come to over 14,500 characters
  // in a single tag.
  const std::string uri = "urn:" + std::string(90, 'u');
  for (bool triplets : {false, true}) {
    std::string document = "<a xmlns:p='" + uri + "'";
    std::string expected = "ns(p=" + uri + ")<a";
    for (int k = 0; k < 150; ++k) {
      // The tail of k % 7 letters varies the lengths, so that names meet the block ends at
      // different offsets: k = 13 gives x13 and six y's. The number keeps the names distinct, as
      // two equal ones would end the parse with DuplicateAttribute.
      const std::string local = "x" + std::to_string(k) + std::string(static_cast<std::size_t>(k % 7), 'y');
      // The value repeats the number in the name, so a value paired with another attribute's name
      // shows up in the trace.
      document += " p:" + local + "='" + std::to_string(k) + "'";
      expected += " " + uri + "|" + local + (triplets ? "|p" : "") + "='" + std::to_string(k) + "'";
    }
    document += "/>";
    expected += "></a>/ns(p)";
    // One parser per setting, and the tag in one piece: the names have to cross block ends inside
    // a single tag, whatever the input does.
    NsParse run('|', triplets);
    const test_support::Outcome outcome = run.parse(document);
    EXPECT_EQ(outcome.error, XML_ErrorCode::NoError) << "triplets " << triplets;
    EXPECT_EQ(outcome.trace, expected) << "triplets " << triplets;
  }
}

// The start-namespace handler gets the namespace name as a string of its own,
// though the binding keeps it in the buffer where names are expanded.
TEST(Namespaces, DeclarationEventNamesEndWithTheirValue) {
  NsParse run('|');
  // Static because the handler must be a plain function pointer: a lambda may use a static local
  // without capturing it. It outlives the test, so it is cleared first in case the test is run
  // again in the same process.
  static std::string seen;
  seen.clear();
  // Replaces the recorder's namespace handlers for this parse. The handler reads each name up to
  // its terminator and closes it with ';', so a separator or a local part left behind the name
  // would appear before the semicolon.
  XML_SetNamespaceDeclHandler(
      run.parser, [](void*, const XML_Char*, const XML_Char* uri) { seen += std::string(uri ? uri : "#") + ";"; },
      nullptr);
  // Three declarations in document order: a prefix, the default namespace, and its undeclaration
  // on b. The last one comes with a null name and is written as "#".
  ASSERT_EQ(run.parse("<p:a xmlns:p='http://example.com/a' xmlns='d'><b xmlns=''/></p:a>").error,
            XML_ErrorCode::NoError);
  EXPECT_EQ(seen, "http://example.com/a;d;#;");
}

TEST(Namespaces, DeclarationsAreNeitherListedNorCounted) {
  NsParse run('|');
  // Starts at -1, which no count of attributes equals, so the check below also fails if the
  // handler never ran.
  int specified = -1;
  std::string firstName;
  // A handler gets a single pointer, so the parser and the two places to store results travel
  // together. The user data then no longer points to a recorder.
  struct Probe {
    NsParse* run;
    int* specified;
    std::string* firstName;
  } probe{&run, &specified, &firstName};
  XML_SetUserData(run.parser, &probe);
  XML_SetStartElementHandler(run.parser, [](void* data, const XML_Char*, const XML_Char** attributes) {
    auto& p = *static_cast<Probe*>(data);
    *p.specified = XML_GetSpecifiedAttributeCount(p.run->parser);
    // The array alternates names and values and ends with a null pointer, so for an element
    // without attributes the first entry is already null.
    if (attributes[0]) *p.firstName = attributes[0];
  });
  // The recorder's end handler and the namespace handlers would read the user data as an
  // EventRecorder, while it now points to a Probe. This document would call both kinds, so they
  // have to go before the parse.
  XML_SetEndElementHandler(run.parser, nullptr);
  XML_SetNamespaceDeclHandler(run.parser, nullptr, nullptr);
  ASSERT_EQ(run.parse("<a xmlns='d' xmlns:p='u' p:x='1'/>").error, XML_ErrorCode::NoError);
  // The count is of array entries, two for each attribute. Of the three written, only p:x is an
  // attribute to the application; counting the declarations too would give 6.
  EXPECT_EQ(specified, 2);
  EXPECT_EQ(firstName, "u|x");
}

// The sibling after the empty element fixes the place of the end of scope: /ns(p) has to come
// after </a> and before <b>, even though one tag both opens and closes the element.
TEST(Namespaces, ScopeEventsOfEmptyElementFollowItsEndEvent) {
  NsParse run('|');
  ASSERT_EQ(run.parse("<r><a xmlns:p='u'/><b/></r>").error, XML_ErrorCode::NoError);
  EXPECT_EQ(run.recorder.trace(), "<r>ns(p=u)<a></a>/ns(p)<b></b></r>");
}

// The same document would fail twice over in a namespace-aware parser, for declaring xmlns and for
// the unbound prefix q. Here both are ordinary attributes. The namespace handlers are set all the
// same, to show that they stay silent.
TEST(Namespaces, ParserWithoutNamespacesReportsNamesAsWritten) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  EventRecorder recorder;
  recorder.listen(parser);
  XML_SetNamespaceDeclHandler(parser, onStartNamespace, onEndNamespace);
  const test_support::Outcome outcome =
      test_support::parseInPieces(parser, recorder, "<p:a xmlns:p='u' xmlns:xmlns='' q:x='1'/>");
  EXPECT_EQ(outcome.error, XML_ErrorCode::NoError);
  EXPECT_EQ(outcome.trace, "<p:a xmlns:p='u' xmlns:xmlns='' q:x='1'></p:a>");
  XML_ParserFree(parser);
}

TEST(Namespaces, TripletSettingIsLockedWhileParsing) {
  NsParse run('|');
  // Static so that the captureless handler can reach the parser. The user data cannot serve for
  // that, as the recorder still needs it.
  static XML_Parser running;
  running = run.parser;
  XML_SetStartElementHandler(run.parser, [](void* data, const XML_Char* name, const XML_Char** attributes) {
    // Called from inside the parse, at the first start tag. Had it taken effect, the name reported
    // next would be u|b|p instead of u|b.
    XML_SetReturnNSTriplet(running, 1);
    // Passes the event on to the recorder's own handler, which this one has replaced; otherwise
    // the trace would hold no start tags.
    EventRecorder::onStart(data, name, attributes);
  });
  ASSERT_EQ(run.parse("<p:a xmlns:p='u'><p:b/></p:a>").error, XML_ErrorCode::NoError);
  EXPECT_EQ(run.recorder.trace(), "ns(p=u)<u|a><u|b></u|b></u|a>/ns(p)");
}

// A reset ends every binding without events; the implicit xml binding is made
// again by the next parse.
TEST(Namespaces, ResetEndsBindingsAndRebindsXml) {
  NsParse run('|');
  const std::string open = "<a xmlns:p='u' xmlns='d'><p:b>";
  // Not the final piece, so the parse is fine with two elements open, and both the binding of p
  // and the default one are still in force when the reset comes.
  ASSERT_EQ(XML_Parse(run.parser, open.data(), static_cast<int>(open.size()), 0), XML_ParseResult::Ok);
  ASSERT_TRUE(XML_ParserReset(run.parser, nullptr));
  // A reset removes the handlers and the user data, so the recorder has to register again and the
  // namespace handlers have to be set after it.
  run.recorder.listen(run.parser);
  XML_SetNamespaceDeclHandler(run.parser, onStartNamespace, onEndNamespace);
  // Drops the events of the unfinished document, which would otherwise stand before the expected
  // trace.
  run.recorder.clear();
  // The unprefixed r and c show that the default name d is gone, while xml:lang still expands. No
  // ns(xml) event appears, since the document does not declare the prefix itself.
  EXPECT_EQ(run.parse("<r xml:lang='en'><c/></r>").trace, "<r http://www.w3.org/XML/1998/namespace|lang='en'><c></c></r>");

  // The handlers are not set again after this second reset, since only the error is looked at. The
  // prefix p was bound before the first reset and must be unknown now.
  ASSERT_TRUE(XML_ParserReset(run.parser, nullptr));
  EXPECT_EQ(run.parse("<p:b/>").error, XML_ErrorCode::UnboundPrefix);
}

// What a reset parser does with xml depends on its new document only.
struct ResetCase {
  const char* title;
  const char* first;   // parsed in one piece, not finished
  const char* second;  // parsed after the reset
  const char* trace;   // of the second document
  XML_ErrorCode error;
};

void PrintTo(const ResetCase& row, std::ostream* out) {
  *out << row.title << ": " << test_support::quoted(row.first) << " then " << test_support::quoted(row.second);
}

// The first documents leave the parser in different states: xml bound by use, never needed, or
// declared on an element that is still open. In each case the second document must find xml
// usable, still refused to other names, and no other prefix bound.
const ResetCase kResetCases[] = {
    {"XmlUsedInBoth", "<a xml:lang='en'/>", "<xml:b xml:lang='fr'/>",
     "<http://www.w3.org/XML/1998/namespace|b http://www.w3.org/XML/1998/namespace|lang='fr'>"
     "</http://www.w3.org/XML/1998/namespace|b>",
     XML_ErrorCode::NoError},
    {"XmlFirstUsedAfterTheReset", "<a>", "<b xml:lang='fr'/>", "<b http://www.w3.org/XML/1998/namespace|lang='fr'></b>",
     XML_ErrorCode::NoError},
    {"XmlDeclarationLeftOpen", "<a xmlns:xml='http://www.w3.org/XML/1998/namespace'><b xml:lang='en'>",
     "<c xml:lang='fr'/>", "<c http://www.w3.org/XML/1998/namespace|lang='fr'></c>", XML_ErrorCode::NoError},
    {"XmlStillRefusesOtherNames", "<a xml:lang='en'/>", "<b xmlns:xml='u'/>", "", XML_ErrorCode::ReservedXmlPrefixMisuse},
    {"OtherPrefixesEndWithTheirDocument", "<a xmlns:p='u'>", "<p:b/>", "", XML_ErrorCode::UnboundPrefix},
};

class XmlAcrossResets : public testing::TestWithParam<ResetCase> {};

TEST_P(XmlAcrossResets, SecondDocumentStandsAlone) {
  const ResetCase& c = GetParam();
  NsParse run('|');
  // The last argument says that more input may follow, so documents that leave elements open are
  // accepted here.
  ASSERT_EQ(XML_Parse(run.parser, c.first, static_cast<int>(std::strlen(c.first)), 0), XML_ParseResult::Ok);
  ASSERT_TRUE(XML_ParserReset(run.parser, nullptr));
  run.recorder.listen(run.parser);
  XML_SetNamespaceDeclHandler(run.parser, onStartNamespace, onEndNamespace);
  // The recorder outlives the reset, so the first document's events are cleared before the second
  // is compared.
  run.recorder.clear();
  const test_support::Outcome outcome = run.parse(c.second);
  EXPECT_EQ(outcome.error, c.error);
  // A parse that fails may have reported events before the error, so the trace counts for
  // successful rows alone.
  if (c.error == XML_ErrorCode::NoError) {
    EXPECT_EQ(outcome.trace, c.trace);
  }
}

INSTANTIATE_TEST_SUITE_P(Namespaces, XmlAcrossResets, testing::ValuesIn(kResetCases),
                         [](const testing::TestParamInfo<ResetCase>& row) { return row.param.title; });

using test_support::FailingAllocator;

// XML_ParserCreate_MM takes the separator through a pointer, where null asks for a parser without
// namespaces; hence a string and not a character.
const XML_Char kSeparator[] = "|";

struct AllocationCase {
  const char* title;
  std::string document;
  bool triplets;
};

void PrintTo(const AllocationCase& row, std::ostream* out) {
  *out << row.title << (row.triplets ? " with triplets: " : ": ") << test_support::quoted(row.document);
}

// Every allocation of a namespace-heavy parse may fail: the parse then reports
// OutOfMemory (or, where a failure is recovered from, the full trace), and
// freeing the parser gives every block back.
class NamespaceAllocationFailures : public testing::TestWithParam<AllocationCase> {};

TEST_P(NamespaceAllocationFailures, SurviveEveryOne) {
  const std::string& document = GetParam().document;
  auto parseFailingAt = [&](long failAt) {
    FailingAllocator::reset();
    if (failAt >= 0) FailingAllocator::refuseCall(failAt);
    test_support::Outcome outcome;
    outcome.error = XML_ErrorCode::OutOfMemory;
    if (XML_Parser parser = XML_ParserCreate_MM(nullptr, FailingAllocator::suite(), kSeparator)) {
      EventRecorder recorder;
      recorder.listen(parser);
      XML_SetNamespaceDeclHandler(parser, onStartNamespace, onEndNamespace);
      XML_SetReturnNSTriplet(parser, GetParam().triplets);
      // In small pieces, so that open elements are detached and buffers move.
      outcome = test_support::parseInPieces(parser, recorder, document, 7);
      XML_ParserFree(parser);
    }
    return outcome;
  };
  const test_support::Outcome reference = parseFailingAt(-1);
  ASSERT_EQ(reference.error, XML_ErrorCode::NoError);
  for (long failAt = 0;; ++failAt) {
    const test_support::Outcome outcome = parseFailingAt(failAt);
    EXPECT_EQ(FailingAllocator::liveBlocks, 0) << "failing call " << failAt;
    if (FailingAllocator::refusals == 0) break;  // nothing was refused: all calls are covered
    if (outcome.error == XML_ErrorCode::NoError) {
      EXPECT_EQ(outcome.trace, reference.trace) << "failing call " << failAt;
    } else {
      EXPECT_EQ(outcome.error, XML_ErrorCode::OutOfMemory) << "failing call " << failAt;
    }
  }
}

const AllocationCase kAllocationCases[] = {
    {"PrefixesAndDefaults",
     "<!DOCTYPE p:r [<!ATTLIST p:r xmlns:q CDATA 'http://example.org/a-rather-long-namespace-name'>]>"
     "<p:r xmlns:p='u' xmlns='d'><q:a q:x='1' p:x='2'><b xmlns='' xmlns:p='v'><p:c/></b>"
     "<an-element-name-longer-than-the-spare-room-of-a-binding/></q:a></p:r>",
     false},
    // The binding of xml made on first use, under a declaration of its own,
    // and declarations whose values are built in the pool.
    {"XmlOnFirstUse",
     "<!DOCTYPE r [<!ATTLIST r xml:space CDATA 'keep'>]><r xmlns:p='a&amp;b'><xml:a xml:lang='en' p:x='1'>"
     "<b xmlns:xml='http://www.w3.org/XML/1998/namespace' xml:id='i'/></xml:a>"
     "<xml:an-element-name-longer-than-the-spare-room-of-the-xml-binding/></r>",
     false},
    // An expanded attribute name that fills the pool's block, so that the
    // separator and prefix of its triplet need a new one.
    {"TripletOutgrowsThePoolBlock", "<r xmlns:p='u' p:" + std::string(1008, 'a') + "='1' p:b='2'/>", true},
};

INSTANTIATE_TEST_SUITE_P(Namespaces, NamespaceAllocationFailures, testing::ValuesIn(kAllocationCases),
                         [](const testing::TestParamInfo<AllocationCase>& row) { return row.param.title; });

// Released bindings keep their buffers for the next declaration, so
// redeclaring the same prefixes on many elements costs no allocations.
TEST(Namespaces, RedeclarationsReuseReleasedBindings) {
  // Returns how many allocation calls the creation and parse of a document with this many elements
  // take. Each element declares p and the default namespace, so two bindings are made and released
  // every time.
  auto allocationsFor = [](int elements) {
    std::string document = "<r>";
    for (int i = 0; i < elements; ++i) document += "<p:e xmlns:p='urn:x' xmlns='urn:y'><f/></p:e>";
    document += "</r>";
    FailingAllocator::reset();
    XML_Parser parser = XML_ParserCreate_MM(nullptr, FailingAllocator::suite(), kSeparator);
    EXPECT_EQ(XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1), XML_ParseResult::Ok);
    // Read before the parser is freed, so the figure covers creation and parsing alone.
    const long calls = FailingAllocator::calls;
    XML_ParserFree(parser);
    return calls;
  };
  // Only the input buffer may grow with the document.
  EXPECT_LE(allocationsFor(200), allocationsFor(2) + 12);
}

// A binding's first namespace-name buffer lives in the binding's own
// allocation. Reusing a released binding for a longer name, and expanding
// names through it beyond its room while outer elements keep their names in
// it, moves the name to a buffer of its own; freeing gives back both.
TEST(Namespaces, BindingsOutgrowTheirFirstBuffer) {
  // With the separator the first long name takes 80 + 1 + 60 = 141 characters and the nested one
  // 142. The inner name is written while the outer element is open, and the outer end tag must
  // still give its own name.
  const std::string longName(80, 'n');
  const std::string longLocal(60, 'l');
  // The prefix is first bound to the single letter u and released with its element, so the binding
  // used for the long name is one whose buffer was made for a short one.
  const std::string document = "<r><p:a xmlns:p='u'/><p:b xmlns:p='" + longName + "'><p:" + longLocal + "><p:" +
                               longLocal + "x/></p:" + longLocal + "></p:b></r>";
  const std::string n = longName + "|";
  const std::string expected = "<r>ns(p=u)<u|a></u|a>/ns(p)ns(p=" + longName + ")<" + n + "b><" + n + longLocal +
                               "><" + n + longLocal + "x></" + n + longLocal + "x></" + n + longLocal + "></" + n +
                               "b>/ns(p)</r>";
  // The counters start from zero before the parser is created, so that the live blocks at the end
  // are this parser's alone.
  FailingAllocator::reset();
  XML_Parser parser = XML_ParserCreate_MM(nullptr, FailingAllocator::suite(), kSeparator);
  ASSERT_NE(parser, nullptr);
  EventRecorder recorder;
  recorder.listen(parser);
  XML_SetNamespaceDeclHandler(parser, onStartNamespace, onEndNamespace);
  // Both piece sizes run on the same parser with a reset between them, so the second pass works
  // with records and buffers that the first has already used and grown.
  for (const std::size_t pieceSize : {std::size_t{0}, std::size_t{1}}) {
    recorder.clear();
    const test_support::Outcome outcome = test_support::parseInPieces(parser, recorder, document, pieceSize);
    EXPECT_EQ(outcome.error, XML_ErrorCode::NoError) << pieceSize;
    EXPECT_EQ(outcome.trace, expected) << pieceSize;
    ASSERT_TRUE(XML_ParserReset(parser, nullptr));
    // The reset has removed the handlers. They are set again for the next pass, whose events would
    // otherwise go unrecorded.
    recorder.listen(parser);
    XML_SetNamespaceDeclHandler(parser, onStartNamespace, onEndNamespace);
  }
  XML_ParserFree(parser);
  EXPECT_EQ(FailingAllocator::liveBlocks, 0);
}

}  // namespace
