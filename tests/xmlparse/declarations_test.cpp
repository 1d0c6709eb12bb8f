// Entity, notation, attribute-list and element declarations seen through the
// public interface: the declaration handlers' arguments, what reaches the
// default handler, and attribute defaults taking effect in start tags.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "morvu.h"
#include "support/error_rows.h"
#include "support/event_recorder.h"
#include "support/failing_allocator.h"
#include "support/test_names.h"
#include "support/transcode.h"

namespace declaration_tests {
namespace {

using namespace test_support;

using Events = std::vector<std::string>;

// The recorded events without the start tags.
Events declarationsOnly(const EventRecorder& recorder) { return recorder.events(kWithoutText & ~kStartTags); }

// Wraps a subset in a document whose root element is r. The prefix `<!DOCTYPE r [` takes 13 bytes,
// so the first declaration starts at offset 13. The default body supplies the root element that a
// final parse needs in order to end without an error.
std::string withInternalSubset(const std::string& subset, const std::string& body = "<r/>") {
  return "<!DOCTYPE r [" + subset + "]>" + body;
}

// One row of the table below. `expected` holds the events in the order the handlers should produce
// them, and an empty list means that the declaration must pass without an event.
struct DeclarationCase {
  const char* name;
  const char* subset;
  Events expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as the row type. Without it a failing row would be printed as raw bytes.
void PrintTo(const DeclarationCase& row, std::ostream* out) {
  *out << row.name << ": " << test_support::quoted(row.subset) << " gives " << ::testing::PrintToString(row.expected);
}

class DeclarationEvents : public ::testing::TestWithParam<DeclarationCase> {};

TEST_P(DeclarationEvents, HandlersReceiveTheDeclaredValues) {
  ParserHolder holder;
  XML_SetBase(holder.parser, "http://b/");
  EventRecorder recorder(holder.parser, kDeclarationEvents);
  ASSERT_EQ(recorder.parse(withInternalSubset(GetParam().subset)), XML_ParseResult::Ok)
      << XML_ErrorString(recorder.error());
  EXPECT_EQ(declarationsOnly(recorder), GetParam().expected);
}

// Entity events read: name, parameter flag, value, value length, base, system id, public id,
// notation. In the first row `&#66;` is already replaced by B while `&amp;` stays as written,
// giving `aBc&amp;` with length 8. External entities have a null value and length 0. Attribute
// events end with a flag that is 1 for #REQUIRED and #FIXED; a null default tells the first from
// the second. A repeated entity gives no second event, but a repeated attribute definition does.
// In mixed models #PCDATA itself is not listed, so `(#PCDATA)` becomes `MIXED()`.
INSTANTIATE_TEST_SUITE_P(
    Declarations, DeclarationEvents,
    ::testing::Values(
        DeclarationCase{"InternalEntity", "<!ENTITY e 'a&#66;c&amp;'>",
                        {"entity e 0 \"aBc&amp;\" 8 \"http://b/\" null null null"}},
        DeclarationCase{"EmptyInternalEntity", "<!ENTITY e ''>", {"entity e 0 \"\" 0 \"http://b/\" null null null"}},
        DeclarationCase{"ParameterEntity", "<!ENTITY % p 'x'>", {"entity p 1 \"x\" 1 \"http://b/\" null null null"}},
        DeclarationCase{"ExternalParameterEntity", "<!ENTITY % p SYSTEM 'p.ent'>",
                        {"entity p 1 null 0 \"http://b/\" \"p.ent\" null null"}},
        DeclarationCase{"PublicIdCollapsed", "<!ENTITY e PUBLIC '  -//A\r\n  B// ' 'e.xml'>",
                        {"entity e 0 null 0 \"http://b/\" \"e.xml\" \"-//A B//\" null"}},
        DeclarationCase{"SystemIdUntouched", "<!ENTITY e SYSTEM ' a b '>",
                        {"entity e 0 null 0 \"http://b/\" \" a b \" null null"}},
        DeclarationCase{"UnparsedThroughEntityHandler", "<!ENTITY img SYSTEM 'i.gif' NDATA gif>",
                        {"entity img 0 null 0 \"http://b/\" \"i.gif\" null \"gif\""}},
        DeclarationCase{"FirstDeclarationWins", "<!ENTITY e 'a'><!ENTITY e 'b'>",
                        {"entity e 0 \"a\" 1 \"http://b/\" null null null"}},
        DeclarationCase{"PredefinedIgnored", "<!ENTITY lt '&#60;'><!ENTITY amp '&#38;'>", {}},
        DeclarationCase{"NotationSystem", "<!NOTATION n SYSTEM 'viewer'>",
                        {"notation n \"http://b/\" \"viewer\" null"}},
        DeclarationCase{"NotationPublicOnly", "<!NOTATION n PUBLIC ' -//A  B// '>",
                        {"notation n \"http://b/\" null \"-//A B//\""}},
        DeclarationCase{"NotationPublicAndSystem", "<!NOTATION n PUBLIC 'p' 's'>",
                        {"notation n \"http://b/\" \"s\" \"p\""}},
        DeclarationCase{"AttributeKeywordTypes",
                        "<!ATTLIST e a CDATA #IMPLIED b ID #REQUIRED c IDREF 'x' d IDREFS #FIXED 'x y'"
                        " f ENTITY #IMPLIED g ENTITIES #IMPLIED h NMTOKEN #IMPLIED i NMTOKENS #IMPLIED>",
                        {"attlist e a CDATA null 0", "attlist e b ID null 1", "attlist e c IDREF \"x\" 0",
                         "attlist e d IDREFS \"x y\" 1", "attlist e f ENTITY null 0", "attlist e g ENTITIES null 0",
                         "attlist e h NMTOKEN null 0", "attlist e i NMTOKENS null 0"}},
        DeclarationCase{"EnumeratedType", "<!ATTLIST e a ( x | y|z ) 'x'>", {"attlist e a (x|y|z) \"x\" 0"}},
        DeclarationCase{"NotationType", "<!ATTLIST e n NOTATION ( p | q ) #REQUIRED>",
                        {"attlist e n NOTATION(p|q) null 1"}},
        DeclarationCase{"TwoEnumerationsInOneList", "<!ATTLIST e a (x) #IMPLIED b NOTATION (n) 'n'>",
                        {"attlist e a (x) null 0", "attlist e b NOTATION(n) \"n\" 0"}},
        DeclarationCase{"TokenizedDefaultNormalized", "<!ATTLIST e a NMTOKENS '  x \n  y  '>",
                        {"attlist e a NMTOKENS \"x y\" 0"}},
        DeclarationCase{"RepeatedDefinitionStillReported", "<!ATTLIST e a CDATA 'x'><!ATTLIST e a CDATA 'y'>",
                        {"attlist e a CDATA \"x\" 0", "attlist e a CDATA \"y\" 0"}},
        DeclarationCase{"ElementModels",
                        "<!ELEMENT a EMPTY><!ELEMENT b ANY><!ELEMENT c (#PCDATA)><!ELEMENT d (#PCDATA|a|b)*>"
                        "<!ELEMENT e (a,(b|c)*,d?)+><!ELEMENT f (a)><!ELEMENT g ((a|b),c*)><!ELEMENT p:h (p:a+)>",
                        {"element a EMPTY", "element b ANY", "element c MIXED()", "element d MIXED(a|b)*",
                         "element e (a,(b|c)*,d?)+", "element f (a)", "element g ((a|b),c*)",
                         "element p:h (p:a+)"}}),
    [](const ::testing::TestParamInfo<DeclarationCase>& row) { return std::string(row.param.name); });

// Counterpart of the UnparsedThroughEntityHandler row: once an unparsed-entity handler is
// installed as well, the NDATA entity goes there and no "entity img" event may appear. No base is
// set here, hence the null in its place.
TEST(EntityDeclarations, UnparsedEntityHandlerTakesPrecedence) {
  ParserHolder holder;
  EventRecorder recorder(holder.parser, kDeclarationEvents);
  recorder.alsoRecord(kUnparsedDeclarations);
  ASSERT_EQ(recorder.parse(withInternalSubset("<!NOTATION gif SYSTEM 'g'><!ENTITY img SYSTEM 'i.gif' NDATA gif>")),
            XML_ParseResult::Ok);
  EXPECT_EQ(declarationsOnly(recorder),
            (Events{"notation gif null \"g\" null", "unparsed img null \"i.gif\" null \"gif\""}));
}

// The document redeclares lt as the text LT. Content must still yield the single character `<`,
// which shows that the declaration was ignored for expansion and not merely left unreported.
TEST(EntityDeclarations, PredefinedMeaningStays) {
  ParserHolder holder;
  EventRecorder recorder(holder.parser, kDeclarationEvents);
  ASSERT_EQ(recorder.parse(withInternalSubset("<!ENTITY lt 'LT'>", "<r>&lt;</r>")), XML_ParseResult::Ok);
  EXPECT_EQ(recorder.text(), "<");
}

// Two parses are needed because the first must fail inside the second literal, which leaves no
// complete default text to compare. The second uses a valid literal and checks what the default
// handler receives.
TEST(EntityDeclarations, RepeatedDeclarationGoesToDefaultHandler) {
  ParserHolder holder;
  EventRecorder recorder(holder.parser, kDeclarationEvents);
  recorder.alsoRecord(kDefault);
  ASSERT_EQ(recorder.parse(withInternalSubset("<!ENTITY e \"a\"><!ENTITY e \"b&#0;\">", "<r>&e;</r>")),
            XML_ParseResult::Error);
  // The dropped literal is still collected, so its errors are reported.
  EXPECT_EQ(recorder.error(), XML_ErrorCode::InvalidCharNumberRef);

  // A new parser and recorder keep the failed parse out of the results compared below.
  ParserHolder second;
  EventRecorder again(second.parser, kDeclarationEvents);
  again.alsoRecord(kDefault);
  ASSERT_EQ(again.parse(withInternalSubset("<!ENTITY e \"a\"><!ENTITY e \"b\">", "<r>&e;</r>")),
            XML_ParseResult::Ok);
  // One event only: the second literal "b" neither replaces the value nor reaches the entity
  // handler.
  EXPECT_EQ(declarationsOnly(again), (Events{"entity e 0 \"a\" 1 null null null null"}));
  // Of the repeated declaration only the name and the literal are unclaimed;
  // a plain default handler also receives the reference in content.
  EXPECT_EQ(again.defaultText(), "<!DOCTYPE r [e\"b\"]>&e;</r>");
}

// The reference `&#x4E2D;` is resolved when the entity is declared, and its character arrives in
// content as the three UTF-8 bytes E4 B8 AD between x and y.
TEST(EntityDeclarations, EntityValueFeedsContent) {
  ParserHolder holder;
  EventRecorder recorder(holder.parser, kDeclarationEvents);
  ASSERT_EQ(recorder.parse(withInternalSubset("<!ENTITY e 'x&#x4E2D;y'>", "<r>&e;</r>")), XML_ParseResult::Ok);
  EXPECT_EQ(recorder.text(), "x\xE4\xB8\xADy");
}

// Takes the shared ErrorRow type, where each row pairs a document with a caret line and an error
// code.
class DeclarationErrors : public ::testing::TestWithParam<ErrorRow> {};

// The callback installs the declaration handlers on the parser that the helper hands over, so
// these errors are raised with the handlers active. ConnectorsCheckedWithoutHandler covers a parse
// without them.
TEST_P(DeclarationErrors, FailWithCodeAndPosition) {
  test_support::expectErrorAtCaret(GetParam(), [](XML_Parser parser, EventRecorder* recorder) {
    recorder->listen(parser, kDeclarationEvents);
  });
}

// The caret stands under the byte where the error is reported, so its column is the number of
// spaces before it. In MixedConnectorsPipe the model's parenthesis is at offset 25, which puts the
// offending `|` at 29. In EntityPublicId the tab is written as two characters in the source but is
// one byte in the document, so the caret looks shifted against the text above it. When a document
// is edited, its caret line must be moved too.
INSTANTIATE_TEST_SUITE_P(
    Declarations, DeclarationErrors,
    ::testing::Values(
        ErrorRow{"EntityPublicId", "<!DOCTYPE r [<!ENTITY e PUBLIC 'a\tb' 'c'>]><r/>",
                                   "                                 ^", XML_ErrorCode::BadPublicId},
        ErrorRow{"NotationPublicId", "<!DOCTYPE r [<!NOTATION n PUBLIC 'a|b'>]><r/>",
                                     "                                   ^", XML_ErrorCode::BadPublicId},
        ErrorRow{"CharRefInValue", "<!DOCTYPE r [<!ENTITY e 'a&#1;'>]><r/>",
                                   "                          ^", XML_ErrorCode::InvalidCharNumberRef},
        ErrorRow{"ParamRefInInternalValue",
            "<!DOCTYPE r [<!ENTITY % p 'x'><!ENTITY e '%p;'>]><r/>",
            "                                          ^", XML_ErrorCode::IllegalParamEntityRef},
        ErrorRow{"MixedConnectorsPipe", "<!DOCTYPE r [<!ELEMENT e (a,b|c)>]><r/>",
                                        "                             ^", XML_ErrorCode::SyntaxError},
        ErrorRow{"MixedConnectorsComma", "<!DOCTYPE r [<!ELEMENT e (a|b,c)>]><r/>",
                                         "                             ^", XML_ErrorCode::SyntaxError},
        ErrorRow{"UndefinedEntityInDefault", "<!DOCTYPE r [<!ATTLIST e a CDATA '&u;'>]><r/>",
                                             "                                  ^", XML_ErrorCode::UndefinedEntity}),
    test_support::errorRowName);

// Only start tags and text are recorded, so no element declaration handler asks for the model. The
// first declaration is valid because the `|` and the `,` belong to different groups; the second
// mixes them within one group and must be rejected all the same.
TEST(ElementDeclarations, ConnectorsCheckedWithoutHandler) {
  ParserHolder holder;
  EventRecorder recorder(holder.parser, kStartTags | kText);
  ASSERT_EQ(recorder.parse(withInternalSubset("<!ELEMENT e ((a|b),c)><!ELEMENT f (a,b|c)>")),
            XML_ParseResult::Error);
  EXPECT_EQ(recorder.error(), XML_ErrorCode::SyntaxError);
}

// Checks the memory layout that handlers may index into. For `(a,(b|c)*,d?)+` the root is record
// 0, its three children are records 1 to 3, and the children of `(b|c)*` follow as 4 and 5, after
// `d?`. A depth-first layout would put b and c before `d?`.
TEST(ElementDeclarations, ModelRecordsAreBreadthFirst) {
  struct Capture {
    XML_Parser parser;
    std::vector<std::string> layout;
  } capture{XML_ParserCreate(nullptr), {}};
  // The handler is a plain function pointer and cannot capture, so the user data carries both the
  // output list and the parser that is needed to free the model.
  XML_SetUserData(capture.parser, &capture);
  XML_SetElementDeclHandler(capture.parser, [](void* data, const XML_Char*, XML_ContentModel* model) {
    // The bound 6 is the exact number of nodes in this model: one root, three children and two
    // grandchildren. It has to change together with the declaration, since a larger bound would
    // read past the last record.
    auto& c = *static_cast<Capture*>(data);
    // Records 1.. follow the root; all children of one node are consecutive.
    for (int i = 0; i < 6; ++i) c.layout.push_back(describeModel(model[i]));
    // The model belongs to the handler once it is called and has to be given back through the same
    // parser. The descriptions are taken first, as they read the records.
    XML_FreeContentModel(c.parser, model);
  });
  const std::string doc = withInternalSubset("<!ELEMENT e (a,(b|c)*,d?)+>");
  ASSERT_EQ(XML_Parse(capture.parser, doc.data(), static_cast<int>(doc.size()), 1), XML_ParseResult::Ok);
  EXPECT_EQ(capture.layout, (Events{"(a,(b|c)*,d?)+", "a", "(b|c)*", "d?", "b", "c"}));
  XML_ParserFree(capture.parser);
}

// One hundred nested groups exceed what a small initial group stack would hold. The short second
// declaration then checks that the state left by the deep one does not leak into the next model.
TEST(ElementDeclarations, DeepNestingGrowsTheGroupArrays) {
  ParserHolder holder;
  EventRecorder recorder(holder.parser, kDeclarationEvents);
  std::string model;
  for (int i = 0; i < 100; ++i) model += "(";
  model += "a";
  for (int i = 0; i < 100; ++i) model += ")";
  ASSERT_EQ(recorder.parse(withInternalSubset("<!ELEMENT e " + model + "><!ELEMENT f (x|y)>")), XML_ParseResult::Ok);
  EXPECT_EQ(declarationsOnly(recorder), (Events{"element e " + model, "element f (x|y)"}));
}

// --- handler context: positions and suspension

struct HandlerPositions {
  // The handlers below receive the parser as their argument and capture nothing, so they share
  // this static list. It outlives a test, which is why the test clears it first.
  static std::vector<std::string>& log() {
    static std::vector<std::string> entries;
    return entries;
  }
  // Writes an entry as name@offset+count, taken from the parser's position at the moment of the
  // call. `parser` must be the parser itself, so it relies on XML_UseParserAsHandlerArg.
  static void note(void* parser, const char* what) {
    auto* p = static_cast<XML_Parser>(parser);
    log().push_back(std::string(what) + "@" + std::to_string(XML_GetCurrentByteIndex(p)) + "+" +
                    std::to_string(XML_GetCurrentByteCount(p)));
  }
};

// Pins the position a handler sees when it asks for the current byte index and count. Applications
// use these values to locate a declaration, so a change here is visible to them.
TEST(DeclarationHandlers, SeeTheEmptySpanBeforeTheClosingToken) {
  HandlerPositions::log().clear();
  ParserHolder holder;
  // Makes the first handler argument the parser instead of the user data; the casts in the
  // handlers below depend on it.
  XML_UseParserAsHandlerArg(holder.parser);
  XML_SetEntityDeclHandler(holder.parser, [](void* p, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                             const XML_Char*, const XML_Char*, const XML_Char*) {
    HandlerPositions::note(p, "entity");
  });
  XML_SetNotationDeclHandler(holder.parser, [](void* p, const XML_Char*, const XML_Char*, const XML_Char*,
                                               const XML_Char*) { HandlerPositions::note(p, "notation"); });
  XML_SetAttlistDeclHandler(holder.parser, [](void* p, const XML_Char*, const XML_Char*, const XML_Char*,
                                              const XML_Char*, int) { HandlerPositions::note(p, "attlist"); });
  XML_SetElementDeclHandler(holder.parser, [](void* p, const XML_Char*, XML_ContentModel* model) {
    HandlerPositions::note(p, "element");
    // Even a handler that has no interest in the model must free it, or the block leaks.
    XML_FreeContentModel(static_cast<XML_Parser>(p), model);
  });
  //                  0         1         2         3         4         5         6         7         8         9
  //                  0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123
  const std::string doc =
      "<!DOCTYPE r [<!ENTITY e 'v'><!NOTATION n SYSTEM 's'><!ATTLIST r a CDATA #IMPLIED><!ELEMENT r EMPTY>]><r/>";
  ASSERT_EQ(XML_Parse(holder.parser, doc.data(), static_cast<int>(doc.size()), 1), XML_ParseResult::Ok);
  // Each offset is the start of the last token before the closing `>`: the quote of 'v' at 24, the
  // quote of 's' at 48, #IMPLIED at 72 and EMPTY at 93. The count is 0 in all four, so the span is
  // empty.
  EXPECT_EQ(HandlerPositions::log(), (Events{"entity@24+0", "notation@48+0", "attlist@72+0", "element@93+0"}));
}

// The handler stops the parser on each entity, so the document takes three steps: parse reports a
// and suspends, the first resume reports b and suspends, the second resume runs to the end.
// Nothing may be lost or reported twice across the stops.
TEST(DeclarationHandlers, SuspensionResumesAfterTheDeclaration) {
  ParserHolder holder;
  EventRecorder recorder(holder.parser, kDeclarationEvents);
  // Installed after the recorder, so it replaces the recorder's own entity handler while the other
  // handlers stay in place. The user data is still the recorder.
  XML_SetEntityDeclHandler(holder.parser, [](void* data, const XML_Char* name, int, const XML_Char*, int,
                                             const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    auto& r = *static_cast<EventRecorder*>(data);
    r.add(std::string("entity ") + name, kDeclarations);
    // The second argument 1 makes the stop resumable; with 0 the parse would be aborted and
    // XML_ResumeParser could not continue it.
    XML_StopParser(r.running(), 1);
  });
  ASSERT_EQ(recorder.parse(withInternalSubset("<!ENTITY a 'x'><!ENTITY b SYSTEM 'b'><!ATTLIST r z CDATA 'd'>")),
            XML_ParseResult::Suspended);
  // Exactly one event at this point shows that the stop took effect before the next declaration
  // was reported.
  EXPECT_EQ(recorder.events(kWithoutText), (Events{"entity a"}));
  EXPECT_EQ(XML_ResumeParser(holder.parser), XML_ParseResult::Suspended);
  EXPECT_EQ(XML_ResumeParser(holder.parser), XML_ParseResult::Ok) << XML_ErrorString(recorder.error());
  EXPECT_EQ(recorder.events(kWithoutText),
            (Events{"entity a", "entity b", "attlist r z CDATA \"d\" 0", "<r z='d'>"}));
}

// The root tag has no attributes of its own, so both namespace bindings come from defaults. They
// must be in force before names are resolved: r gets urn:d, the defaulted `p:a` gets urn:p, and
// the child `p:s` still sees the prefix. The xmlns attributes themselves are not reported.
TEST(AttributeNamespaces, DefaultsDeclareNamespaces) {
  ParserHolder holder(XML_ParserCreateNS(nullptr, '|'));
  EventRecorder recorder(holder.parser, kStartTags | kText);
  ASSERT_EQ(recorder.parse(withInternalSubset("<!ATTLIST r xmlns CDATA 'urn:d' xmlns:p CDATA 'urn:p'"
                                              " p:a CDATA 'v'>",
                                              "<r><p:s/></r>")),
            XML_ParseResult::Ok)
      << XML_ErrorString(recorder.error());
  EXPECT_EQ(recorder.events(kWithoutText), (Events{"<urn:d|r urn:p|a='v'>", "<urn:p|s>"}));
}

// --- attribute defaults in start tags

struct DefaultsCase {
  const char* name;
  const char* subset;
  const char* body;
  const char* startTag;  // the recorded start event of the root
};

// Like the overload above, found by argument-dependent lookup when a failing row is printed.
void PrintTo(const DefaultsCase& row, std::ostream* out) {
  *out << row.name << ": " << test_support::quoted(row.subset) << " then " << test_support::quoted(row.body)
       << " gives " << test_support::quoted(row.startTag);
}

class AttributeDefaults : public ::testing::TestWithParam<DefaultsCase> {};

// Only the first event is compared, which is the root's start tag. The check for an empty list
// must come before the index.
TEST_P(AttributeDefaults, ApplyInStartTags) {
  ParserHolder holder;
  EventRecorder recorder(holder.parser, kStartTags | kText);
  ASSERT_EQ(recorder.parse(withInternalSubset(GetParam().subset, GetParam().body)), XML_ParseResult::Ok)
      << XML_ErrorString(recorder.error());
  ASSERT_FALSE(recorder.events(kWithoutText).empty());
  EXPECT_EQ(recorder.events(kWithoutText)[0], GetParam().startTag);
}

// The first definition of an attribute counts, even when it is #IMPLIED and so has no value to
// add. In EntityInDefaultExpanded, `&#38;#60;` is stored as `&#60;` when the entity is declared
// and becomes `<` when the default expands it; a bare `<` in the entity would be an error in an
// attribute value. The NMTOKENS row shows that a declaration also affects specified values: its
// type makes `  p   q ` collapse to `p q`, while CDATA keeps its spaces.
INSTANTIATE_TEST_SUITE_P(
    Declarations, AttributeDefaults,
    ::testing::Values(
        DefaultsCase{"DefaultAdded", "<!ATTLIST r a CDATA 'x'>", "<r/>", "<r a='x'>"},
        DefaultsCase{"FixedAdded", "<!ATTLIST r a CDATA #FIXED 'x'>", "<r/>", "<r a='x'>"},
        DefaultsCase{"SpecifiedWins", "<!ATTLIST r a CDATA 'x'>", "<r a='y'/>", "<r a='y'>"},
        DefaultsCase{"FirstDefaultWins", "<!ATTLIST r a CDATA 'x'><!ATTLIST r a CDATA 'y'>", "<r/>",
                     "<r a='x'>"},
        DefaultsCase{"ImpliedBlocksLaterDefault", "<!ATTLIST r a CDATA #IMPLIED><!ATTLIST r a CDATA 'x'>", "<r/>",
                     "<r>"},
        DefaultsCase{"EntityInDefaultExpanded", "<!ENTITY e 'v&#38;#60;'><!ATTLIST r a CDATA 'x&e;y'>", "<r/>",
                     "<r a='xv<y'>"},
        DefaultsCase{"SpecifiedTokenizedValueNormalized", "<!ATTLIST r a NMTOKENS #IMPLIED>", "<r a='  p   q '/>",
                     "<r a='p q'>"},
        DefaultsCase{"CdataDefaultKeepsSpaces", "<!ATTLIST r a CDATA ' x  y '>", "<r/>",
                     "<r a=' x  y '>"},
        DefaultsCase{"OtherElementUnaffected", "<!ATTLIST s a CDATA 'x'>", "<r/>", "<r>"}),
    [](const ::testing::TestParamInfo<DefaultsCase>& row) { return std::string(row.param.name); });

// The input is passed as not final because the r element is left open; a final call would fail on
// the missing end tag.
TEST(AttributeIds, FromImpliedDefinitionOnly) {
  ParserHolder holder;
  EventRecorder recorder(holder.parser, kStartTags | kText);
  ASSERT_EQ(recorder.parse(withInternalSubset("<!ATTLIST r a CDATA #IMPLIED i ID #IMPLIED j ID #IMPLIED>",
                                              "<r a='1' j='2' i='3'>"),
                           false),
            XML_ParseResult::Ok);
  // The index counts names and values separately, in tag order: a is 0, j is 2, i is 4. Both i and
  // j have type ID, but i is declared first and wins although j comes first in the tag.
  EXPECT_EQ(XML_GetIdAttributeIndex(holder.parser), 4);  // name/value index of i

  ParserHolder other;
  EventRecorder second(other.parser, kStartTags | kText);
  ASSERT_EQ(second.parse(withInternalSubset("<!ATTLIST r i ID 'd'>", "<r i='3'>"), false), XML_ParseResult::Ok);
  // The attribute is declared as ID and present in the tag, yet its definition carries a default
  // value, so it does not count and the result is -1.
  EXPECT_EQ(XML_GetIdAttributeIndex(other.parser), -1);
}

// --- byte-by-byte input and other encodings

const char* kAllDeclarations =
    "<!DOCTYPE r [\n"
    "<!ENTITY e 'a&#66;c'>\n"
    "<!ENTITY % p 'x'>\n"
    "<!ENTITY x SYSTEM 'x.xml'>\n"
    "<!ENTITY u PUBLIC '-//U' 'u.gif' NDATA n>\n"
    "<!NOTATION n PUBLIC 'pub'>\n"
    "<!ATTLIST r a (x|y) 'y' b NOTATION (n) #IMPLIED c CDATA #FIXED 'f'>\n"
    "<!ELEMENT r (#PCDATA|s)*>\n"
    "]>\n"
    "<r>&e;</r>";

// Shared by the three tests below, so it must be kept in step with kAllDeclarations. No base is
// set, hence the nulls in its place. The start tag has a and c from their defaults, while b is
// #IMPLIED and stays out.
const Events kAllDeclarationEvents = {
    "entity e 0 \"aBc\" 3 null null null null",
    "entity p 1 \"x\" 1 null null null null",
    "entity x 0 null 0 null \"x.xml\" null null",
    "entity u 0 null 0 null \"u.gif\" \"-//U\" \"n\"",
    "notation n null null \"pub\"",
    "attlist r a (x|y) \"y\" 0",
    "attlist r b NOTATION(n) null 0",
    "attlist r c CDATA \"f\" 1",
    "element r MIXED(s)*",
    "<r a='y' c='f'>",
};

// Feeding single bytes puts a call boundary inside every token longer than one byte, so names,
// literals and keywords must survive being split. Text is compared separately because the event
// list leaves it out.
TEST(DeclarationInput, ByteByByteGivesTheSameEvents) {
  ParserHolder holder;
  EventRecorder recorder(holder.parser, kDeclarationEvents);
  ASSERT_EQ(recorder.parseBytewise(kAllDeclarations), XML_ParseResult::Ok) << XML_ErrorString(recorder.error());
  EXPECT_EQ(recorder.events(kWithoutText), kAllDeclarationEvents);
  EXPECT_EQ(recorder.text(), "aBc");
}

// The byte-order mark in front is encoded with the rest and tells the parser which byte order
// follows. The events are the same UTF-8 strings as before, whatever the input encoding.
TEST(DeclarationInput, Utf16GivesTheSameEvents) {
  for (bool bigEndian : {false, true}) {
    const std::string utf16 = test_support::utf16Of(std::string("\uFEFF") + kAllDeclarations, bigEndian);
    ParserHolder holder;
    EventRecorder recorder(holder.parser, kDeclarationEvents);
    ASSERT_EQ(recorder.parse(utf16), XML_ParseResult::Ok) << XML_ErrorString(recorder.error());
    EXPECT_EQ(recorder.events(kWithoutText), kAllDeclarationEvents) << (bigEndian ? "UTF-16BE" : "UTF-16LE");
  }
}

// --- memory exhaustion

TEST(DeclarationInput, EveryAllocationFailureIsSurvived) {
  bool succeeded = false;
  // Each round moves the point of refusal one call further until a parse gets through. The bound
  // of 2000 merely stops a loop that never succeeds, and the final check reports that case.
  for (int limit = 0; limit < 2000 && !succeeded; ++limit) {
    FailingAllocator::reset();
    XML_Parser parser = XML_ParserCreate_MM(nullptr, FailingAllocator::suite(), nullptr);
    if (!parser) continue;
    {
      // The inner block ends the recorder's life before XML_ParserFree, so it never outlives the
      // parser it was attached to.
      EventRecorder recorder(parser, kDeclarationEvents);
      // Set after the parser and recorder exist, so the refusals hit the parse and not the setup.
      FailingAllocator::refuseFromCall(limit);
      const XML_ParseResult result = recorder.parse(kAllDeclarations);
      FailingAllocator::stopRefusing();
      if (result == XML_ParseResult::Ok) {
        succeeded = true;
        // A parse that reports success must also have delivered the complete list; otherwise a
        // failed allocation was swallowed and an event lost.
        EXPECT_EQ(recorder.events(kWithoutText), kAllDeclarationEvents);
      } else {
        // Any other code would mean that a refused allocation was mistaken for an error in the
        // document.
        EXPECT_EQ(recorder.error(), XML_ErrorCode::OutOfMemory) << "limit " << limit;
      }
    }
    XML_ParserFree(parser);
    // Checked after each round, failed ones included, so a block lost on one particular error path
    // is tied to its limit.
    EXPECT_EQ(FailingAllocator::liveBlocks, 0) << "limit " << limit;
  }
  EXPECT_TRUE(succeeded);
}

}  // namespace
}  // namespace declaration_tests
