// Child parsers for external entities through the public API: the context
// string, what a child inherits, the shared Dtd of parameter-entity children
// and the rules that tie a parser tree to its root.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "morvu.h"
#include "support/event_recorder.h"
#include "support/failing_allocator.h"
#include "support/test_names.h"
#include "xmlparse/parser.h"

namespace {

using test_support::EventRecorder;

// Entries of a context string have the form prefix=namespace. The tests use this one both to build
// contexts by hand and to check the ones a parser produces.
const std::string kXmlBinding = "xml=http://www.w3.org/XML/1998/namespace";

// Null arguments are written as '#', so that they stay apart from real names: xmlns='U' is
// recorded as ns(#=U), and the undeclaration xmlns='' as ns(#=#).
void onStartNamespace(void* userData, const XML_Char* prefix, const XML_Char* uri) {
  EventRecorder::of(userData).add(std::string("ns(") + (prefix ? prefix : "#") + "=" + (uri ? uri : "#") + ")");
}
void onEndNamespace(void* userData, const XML_Char* prefix) {
  EventRecorder::of(userData).add(std::string("/ns(") + (prefix ? prefix : "#") + ")");
}

// Splits at form feeds, so "=U\fp=V\fe" gives "=U", "p=V" and "e". The result is never empty: an
// empty context gives one empty entry, which is why callers may use front() and back(). A trailing
// form feed gives an empty last entry.
std::vector<std::string> contextEntries(const std::string& context) {
  std::vector<std::string> entries;
  std::size_t from = 0;
  for (;;) {
    const std::size_t to = context.find('\f', from);
    // For the last entry, to is npos. The count is then at least as long as what is left, and
    // substr stops at the end of the string.
    entries.push_back(context.substr(from, to - from));
    if (to == std::string::npos) return entries;
    from = to + 1;
  }
}

// A document with external entities held in memory. The recorder reads them
// with child parsers of whichever parser is running, as an application would;
// the children inherit the recorder as user data.
struct World {
  // Owned: freed by the destructor, whose body runs while the recorder that serves as user data is
  // still alive.
  XML_Parser root;
  EventRecorder recorder;

  // Handlers are set here, before any parsing, because a child takes over the handlers its parent
  // has when the child is created.
  explicit World(XML_Parser parser) : root(parser) {
    recorder.listen(root);
    XML_SetNamespaceDeclHandler(root, onStartNamespace, onEndNamespace);
    recorder.serveExternalEntities();
  }
  ~World() { XML_ParserFree(root); }
  // A copy would free the same root twice.
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  test_support::Outcome parse(const std::string& document) {
    return test_support::parseInPieces(root, recorder, document);
  }
};

// The reference stands inside r, where both the default namespace and p are bound, so the context
// has to carry both. The default for d is declared only here, so d='dv' on a b read from the
// entity shows that the child knows the declarations of the main document.
const char kEntityDocument[] =
    "<!DOCTYPE r [<!ENTITY e SYSTEM 'e.xml'><!ATTLIST b d CDATA 'dv'>]>"
    "<r xmlns='U' xmlns:p='V'>&e;</r>";

struct ChildCase {
  const char* title;
  bool namespaces;
  // Used only when namespaces is true; the plain parser is created without a separator.
  char separator;
  bool triplets;
  std::vector<std::string> context;  // entries; those between the first and the last in any order
  // Expected events of root and child together, in the order they were reported.
  const char* trace;
};

// googletest finds this overload by argument-dependent lookup and uses it to show the parameter in
// messages, instead of dumping the bytes of the struct.
void PrintTo(const ChildCase& row, std::ostream* out) {
  *out << row.title << (row.namespaces ? ", namespaces" : "") << (row.triplets ? ", triplets" : "") << ": "
       << test_support::quoted(row.trace);
}

// In these rows e.xml holds <b/><p:c p:x='1'/>. With namespaces, b takes the default namespace and
// becomes U|b, while its unprefixed attribute d stays bare. Triplets append the prefix where there
// is one: V|c becomes V|c|p, but U|b is unchanged. The ns events occur once, from the start tag of
// r: bindings that a child gets from its context are not reported again. Without namespaces the
// context is just the open entity and xmlns is an ordinary attribute.
const ChildCase kChildCases[] = {
    {"BindingsAndOpenEntity", true, '|', false, {"=U", "p=V", kXmlBinding, "e"},
     "ns(#=U)ns(p=V)<U|r><U|b d='dv'></U|b><V|c V|x='1'></V|c></U|r>/ns(p)/ns(#)"},
    {"Triplets", true, '|', true, {"=U", "p=V", kXmlBinding, "e"},
     "ns(#=U)ns(p=V)<U|r><U|b d='dv'></U|b><V|c|p V|x|p='1'></V|c|p></U|r>/ns(p)/ns(#)"},
    // Without a separator the bindings hold the bare namespace names.
    {"NulSeparator", true, '\0', false, {"=U", "p=V", kXmlBinding, "e"},
     "ns(#=U)ns(p=V)<Ur><Ub d='dv'></Ub><Vc Vx='1'></Vc></Ur>/ns(p)/ns(#)"},
    {"WithoutNamespaces", false, '|', false, {"e"},
     "<r xmlns='U' xmlns:p='V'><b d='dv'></b><p:c p:x='1'></p:c></r>"},
};

class GeneralEntityChild : public testing::TestWithParam<ChildCase> {};

TEST_P(GeneralEntityChild, ReceivesTheContextOfTheReference) {
  const ChildCase& c = GetParam();
  World world(c.namespaces ? XML_ParserCreateNS(nullptr, c.separator) : XML_ParserCreate(nullptr));
  // Set before the parse, so that the child created in the middle of it inherits the setting.
  XML_SetReturnNSTriplet(world.root, c.triplets);
  world.recorder.entities["e.xml"] = "<b/><p:c p:x='1'/>";
  const test_support::Outcome outcome = world.parse(kEntityDocument);
  EXPECT_EQ(outcome.error, XML_ErrorCode::NoError);
  EXPECT_EQ(outcome.trace, c.trace);
  ASSERT_EQ(world.recorder.contexts.size(), 1u);
  std::vector<std::string> entries = contextEntries(world.recorder.contexts[0]);
  // Has to stop the test on failure, since the comparisons below are about entries at known
  // positions.
  ASSERT_EQ(entries.size(), c.context.size()) << world.recorder.contexts[0];
  // The default namespace comes first and the open entities last.
  EXPECT_EQ(entries.front(), c.context.front());
  // First and last are compared before the sort below, which loses the positions. Without
  // namespaces there is one entry, "e", and it is both.
  EXPECT_EQ(entries.back(), c.context.back());
  std::vector<std::string> expected = c.context;
  // The order of the entries in between is not promised, so both lists are sorted and compared as
  // sets that keep duplicates.
  std::sort(entries.begin(), entries.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries, expected);
}

// The title becomes part of the test name, so titles must be unique and consist of characters that
// are valid in an identifier.
INSTANTIATE_TEST_SUITE_P(ExternalParsers, GeneralEntityChild, testing::ValuesIn(kChildCases),
                         [](const testing::TestParamInfo<ChildCase>& row) { return row.param.title; });

// xmlns='' on s cancels the U of r. The context must then have no entry for the default namespace
// at all, neither "=U" nor an empty "=", and b in the child is reported without a namespace.
TEST(ExternalParsers, UndeclaredDefaultNamespaceIsNotPassedOn) {
  World world(XML_ParserCreateNS(nullptr, '|'));
  world.recorder.entities["e.xml"] = "<b/>";
  const test_support::Outcome outcome =
      world.parse("<!DOCTYPE r [<!ENTITY e SYSTEM 'e.xml'>]><r xmlns='U'><s xmlns=''>&e;</s></r>");
  EXPECT_EQ(outcome.error, XML_ErrorCode::NoError);
  ASSERT_EQ(world.recorder.contexts.size(), 1u);
  // The whole string can be compared here: with a single binding and a single open entity there is
  // no order left open.
  EXPECT_EQ(world.recorder.contexts[0], kXmlBinding + "\fe");
  EXPECT_EQ(outcome.trace, "ns(#=U)<U|r>ns(#=#)<s><b></b></s>/ns(#)</U|r>/ns(#)");
}

// The binding of xml is made when a document first needs it, here after
// another prefix: the context still names xml first.
TEST(ExternalParsers, ContextNamesXmlFirst) {
  World world(XML_ParserCreateNS(nullptr, '|'));
  // The prefix is used in the entity too, so the trace also shows that the child resolves xml from
  // the context it was given.
  world.recorder.entities["e.xml"] = "<xml:b/>";
  const test_support::Outcome outcome =
      world.parse("<!DOCTYPE r [<!ENTITY e SYSTEM 'e.xml'>]><r xmlns:p='V' xml:lang='en'>&e;</r>");
  EXPECT_EQ(outcome.error, XML_ErrorCode::NoError);
  ASSERT_EQ(world.recorder.contexts.size(), 1u);
  EXPECT_EQ(world.recorder.contexts[0], kXmlBinding + "\fp=V\fe");
  EXPECT_EQ(outcome.trace,
            "ns(p=V)<r http://www.w3.org/XML/1998/namespace|lang='en'><http://www.w3.org/XML/1998/namespace|b>"
            "</http://www.w3.org/XML/1998/namespace|b></r>/ns(p)");
}

// A child has the bindings of its context and no others: without xml in it,
// xml is unbound there.
TEST(ExternalParsers, ChildHasXmlOnlyFromItsContext) {
  // The second context lists xml after p: a child accepts the entries in any order, even though a
  // context made by a parser starts differently. Neither context names an open entity.
  for (const std::string& context : {std::string(), "p=u\f" + kXmlBinding}) {
    XML_Parser root = XML_ParserCreateNS(nullptr, '|');
    XML_Parser child = XML_ExternalEntityParserCreate(root, context.c_str(), nullptr);
    ASSERT_NE(child, nullptr);
    const std::string entity = "<a xml:lang='x'/>";
    const XML_ParseResult result = XML_Parse(child, entity.data(), static_cast<int>(entity.size()), 1);
    if (context.empty()) {
      EXPECT_EQ(XML_GetErrorCode(child), XML_ErrorCode::UnboundPrefix);
    } else {
      EXPECT_EQ(result, XML_ParseResult::Ok) << context;
    }
    XML_ParserFree(child);
    XML_ParserFree(root);
  }
}

// The context of the child names e as open, so the reference to e inside e.xml is refused at once
// and no second child is made. The child reports the recursion itself, while the root only learns
// that its handler failed.
TEST(ExternalParsers, ChildSeesItsOwnEntityAsRecursive) {
  World world(XML_ParserCreate(nullptr));
  world.recorder.entities["e.xml"] = "x&e;";
  const test_support::Outcome outcome = world.parse("<!DOCTYPE r [<!ENTITY e SYSTEM 'e.xml'>]><r>&e;</r>");
  EXPECT_EQ(outcome.error, XML_ErrorCode::ExternalEntityRefFailed);
  EXPECT_EQ(world.recorder.childErrors, std::vector<XML_ErrorCode>{XML_ErrorCode::RecursiveEntityRef});
}

// The child for one.xml gets the context "one" and refers to two; the grandchild for two.xml gets
// both names and refers back to one. That closes the circle, so a third context is never made.
TEST(ExternalParsers, OpenEntitiesAccumulateDownTheTree) {
  World world(XML_ParserCreate(nullptr));
  world.recorder.entities["one.xml"] = "<x>&two;</x>";
  world.recorder.entities["two.xml"] = "&one;";
  const test_support::Outcome outcome = world.parse(
      "<!DOCTYPE r [<!ENTITY one SYSTEM 'one.xml'><!ENTITY two SYSTEM 'two.xml'>]><r>&one;</r>");
  EXPECT_EQ(outcome.error, XML_ErrorCode::ExternalEntityRefFailed);
  ASSERT_EQ(world.recorder.contexts.size(), 2u);
  EXPECT_EQ(world.recorder.contexts[0], "one");
  std::vector<std::string> inner = contextEntries(world.recorder.contexts[1]);
  // The order among open entities is not fixed, hence the sort.
  std::sort(inner.begin(), inner.end());
  EXPECT_EQ(inner, (std::vector<std::string>{"one", "two"}));
  // Innermost first: the grandchild fails with the recursion, and this makes the handler call of
  // its parent fail in turn.
  EXPECT_EQ(world.recorder.childErrors,
            (std::vector<XML_ErrorCode>{XML_ErrorCode::RecursiveEntityRef, XML_ErrorCode::ExternalEntityRefFailed}));
}

// The child declares g and the default of a, and the root uses both after that child is done. This
// works only because the two have one Dtd: declarations made in a copy would be lost with the
// child.
TEST(ExternalParsers, ExternalSubsetSharesTheDtd) {
  World world(XML_ParserCreate(nullptr));
  XML_SetParamEntityParsing(world.root, XML_ParamEntityMode::Always);
  world.recorder.entities["sub.dtd"] = "<!ENTITY g 'gee'><!ATTLIST r a CDATA 'dflt'>";
  const test_support::Outcome outcome = world.parse("<!DOCTYPE r SYSTEM 'sub.dtd'><r>&g;</r>");
  EXPECT_EQ(outcome.error, XML_ErrorCode::NoError);
  // "(null)" is how the recorder notes a null context, which marks a parameter-entity child. An
  // empty string would mean a general entity.
  EXPECT_EQ(world.recorder.contexts, std::vector<std::string>{"(null)"});
  EXPECT_EQ(outcome.trace, "<r a='dflt'>{gee}</r>");
}

// The two declarations that belong together come from different parsers: the child declares the
// default xmlns:q='W', the root then declares q:a. For the start tag <r> both defaults are
// applied, q is bound to W and q:a becomes W|a.
TEST(ExternalParsers, ExternalParameterEntitySharesTheDtd) {
  World world(XML_ParserCreateNS(nullptr, '|'));
  XML_SetParamEntityParsing(world.root, XML_ParamEntityMode::Always);
  world.recorder.entities["ext.ent"] = "<!ENTITY g 'gee'><!ATTLIST r xmlns:q CDATA 'W'>";
  const test_support::Outcome outcome = world.parse(
      "<!DOCTYPE r [<!ENTITY % ext SYSTEM 'ext.ent'> %ext; <!ATTLIST r q:a CDATA 'v'>]><r>&g;</r>");
  EXPECT_EQ(outcome.error, XML_ErrorCode::NoError);
  EXPECT_EQ(world.recorder.contexts, std::vector<std::string>{"(null)"});
  EXPECT_EQ(outcome.trace, "ns(q=W)<r W|a='v'>{gee}</r>/ns(q)");
}

// A namespace-aware parent that has not started parsing: contexts written by
// hand reach the child unchanged.
struct DirectChild : testing::Test {
  XML_Parser parent = XML_ParserCreateNS(nullptr, '|');
  EventRecorder recorder;
  // The children are created later and inherit this recorder, so their events end up in the same
  // trace.
  DirectChild() { recorder.listen(parent); }
  ~DirectChild() override { XML_ParserFree(parent); }
};

// "p=V=W" binds p to "V=W". An entry without an equals sign names an entity; one that was never
// declared is ignored, and the form feed at the end does no harm.
TEST_F(DirectChild, OnlyTheFirstEqualsSignOfAnEntrySeparates) {
  XML_Parser child = XML_ExternalEntityParserCreate(parent, "=U\fp=V=W\funknown-entity\f", nullptr);
  ASSERT_NE(child, nullptr);
  const std::string text = "<p:a/><b/>";
  EXPECT_EQ(XML_Parse(child, text.data(), static_cast<int>(text.size()), 1), XML_ParseResult::Ok);
  XML_ParserFree(child);
  EXPECT_EQ(recorder.trace(), "<V=W|a></V=W|a><U|b></U|b>");
}

// An empty context still makes a general-entity child, as opposed to a null one. The unprefixed b
// is reported without a namespace before the unbound p stops the parse.
TEST_F(DirectChild, EmptyContextBindsNothing) {
  XML_Parser child = XML_ExternalEntityParserCreate(parent, "", nullptr);
  ASSERT_NE(child, nullptr);
  const std::string text = "<b/><p:c/>";
  EXPECT_EQ(XML_Parse(child, text.data(), static_cast<int>(text.size()), 1), XML_ParseResult::Error);
  EXPECT_EQ(XML_GetErrorCode(child), XML_ErrorCode::UnboundPrefix);
  XML_ParserFree(child);
  EXPECT_EQ(recorder.trace(), "<b></b>");
}

// Refused are an empty namespace for a prefix, the reserved prefix xmlns, xml bound to a foreign
// name, the two reserved namespace names bound to something else, and a name containing the
// separator: with '|' in use, "u|v" could not be told from a namespace and a local name. In
// "=U\fp=" the first entry is good, but one bad entry is enough to fail the creation.
TEST_F(DirectChild, RefusedBindingsFailTheCreation) {
  for (const char* context : {"p=", "=U\fp=", "xmlns=u", "xml=u", "p=http://www.w3.org/2000/xmlns/",
                              "=http://www.w3.org/XML/1998/namespace", "p=u|v"})
    EXPECT_EQ(XML_ExternalEntityParserCreate(parent, context, nullptr), nullptr) << context;
  // Without a parent there is nothing to inherit from, so both kinds of child are refused.
  EXPECT_EQ(XML_ExternalEntityParserCreate(nullptr, "", nullptr), nullptr);
  EXPECT_EQ(XML_ExternalEntityParserCreate(nullptr, nullptr, nullptr), nullptr);
}

// These handlers serve as recognisable non-null addresses. The test that installs them compares
// pointers and never parses, so they have nothing to do.
void noopStart(void*, const XML_Char*, const XML_Char**) {}
void noopEnd(void*, const XML_Char*) {}
void noopText(void*, const XML_Char*, int) {}
void noopPi(void*, const XML_Char*, const XML_Char*) {}
void noopComment(void*, const XML_Char*) {}
void noopCdata(void*) {}
void noopDefault(void*, const XML_Char*, int) {}
void noopStartDoctype(void*, const XML_Char*, const XML_Char*, const XML_Char*, int) {}
void noopEndDoctype(void*) {}
void noopUnparsed(void*, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {}
void noopNotation(void*, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {}
void noopStartNs(void*, const XML_Char*, const XML_Char*) {}
void noopEndNs(void*, const XML_Char*) {}
int noopNotStandalone(void*) { return 1; }
int noopExternal(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) { return 1; }
void noopSkipped(void*, const XML_Char*, int) {}
int noopUnknownEncoding(void*, const XML_Char*, XML_EncodingInfo*) { return 0; }
void noopElementDecl(void*, const XML_Char*, XML_ContentModel*) {}
void noopAttlist(void*, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*, int) {}
void noopEntityDecl(void*, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                    const XML_Char*, const XML_Char*) {}
void noopXmlDecl(void*, const XML_Char*, const XML_Char*, int) {}

// A handler slot added to the parser needs a line here and a comparison in the test below;
// otherwise both sides would be null, and a comparison of nulls proves nothing.
void setEveryHandler(XML_Parser parser) {
  XML_SetElementHandler(parser, noopStart, noopEnd);
  XML_SetCharacterDataHandler(parser, noopText);
  XML_SetProcessingInstructionHandler(parser, noopPi);
  XML_SetCommentHandler(parser, noopComment);
  XML_SetCdataSectionHandler(parser, noopCdata, noopCdata);
  XML_SetDefaultHandler(parser, noopDefault);
  XML_SetDoctypeDeclHandler(parser, noopStartDoctype, noopEndDoctype);
  XML_SetUnparsedEntityDeclHandler(parser, noopUnparsed);
  XML_SetNotationDeclHandler(parser, noopNotation);
  XML_SetNamespaceDeclHandler(parser, noopStartNs, noopEndNs);
  XML_SetNotStandaloneHandler(parser, noopNotStandalone);
  XML_SetExternalEntityRefHandler(parser, noopExternal);
  XML_SetSkippedEntityHandler(parser, noopSkipped);
  XML_SetUnknownEncodingHandler(parser, noopUnknownEncoding, &parser);
  XML_SetElementDeclHandler(parser, noopElementDecl);
  XML_SetAttlistDeclHandler(parser, noopAttlist);
  XML_SetEntityDeclHandler(parser, noopEntityDecl);
  XML_SetXmlDeclHandler(parser, noopXmlDecl);
}

// What a child takes from its parent, read from the records.
TEST(ExternalParsers, ChildInheritsHandlersAndSettings) {
  // A null context makes a parameter-entity child, "=U" a general-entity child; the inheritance is
  // the same for both except for the Dtd. The cast gives both list elements one type, without
  // which the loop would not compile.
  for (const XML_Char* context : {static_cast<const XML_Char*>(nullptr), "=U"}) {
    XML_Parser parent = XML_ParserCreateNS(nullptr, '^');
    int userData = 0;
    // A variable of its own, so that its address cannot be confused with the user data.
    int entityArg = 0;
    setEveryHandler(parent);
    XML_SetUserData(parent, &userData);
    XML_SetExternalEntityRefHandlerArg(parent, &entityArg);
    XML_SetReturnNSTriplet(parent, 1);
    XML_SetParamEntityParsing(parent, XML_ParamEntityMode::UnlessStandalone);
    XML_SetHashSalt(parent, 42);
    XML_Parser child = XML_ExternalEntityParserCreate(parent, context, nullptr);
    ASSERT_NE(child, nullptr);
    const morvu::detail::Parser& p = *parent;
    const morvu::detail::Parser& c = *child;
    EXPECT_EQ(c.m_onStartElement, p.m_onStartElement);
    EXPECT_EQ(c.m_onEndElement, p.m_onEndElement);
    EXPECT_EQ(c.m_onCharacterData, p.m_onCharacterData);
    EXPECT_EQ(c.m_onProcessingInstruction, p.m_onProcessingInstruction);
    EXPECT_EQ(c.m_onComment, p.m_onComment);
    EXPECT_EQ(c.m_onStartCdataSection, p.m_onStartCdataSection);
    EXPECT_EQ(c.m_onEndCdataSection, p.m_onEndCdataSection);
    EXPECT_EQ(c.m_onDefault, p.m_onDefault);
    EXPECT_EQ(c.m_onUnparsedEntityDecl, p.m_onUnparsedEntityDecl);
    EXPECT_EQ(c.m_onNotationDecl, p.m_onNotationDecl);
    EXPECT_EQ(c.m_onStartNamespaceDecl, p.m_onStartNamespaceDecl);
    EXPECT_EQ(c.m_onEndNamespaceDecl, p.m_onEndNamespaceDecl);
    EXPECT_EQ(c.m_onNotStandalone, p.m_onNotStandalone);
    EXPECT_EQ(c.m_onExternalEntityRef, p.m_onExternalEntityRef);
    EXPECT_EQ(c.m_onSkippedEntity, p.m_onSkippedEntity);
    EXPECT_EQ(c.m_onUnknownEncoding, p.m_onUnknownEncoding);
    EXPECT_EQ(c.m_onElementDecl, p.m_onElementDecl);
    EXPECT_EQ(c.m_onAttlistDecl, p.m_onAttlistDecl);
    EXPECT_EQ(c.m_onEntityDecl, p.m_onEntityDecl);
    EXPECT_EQ(c.m_onXmlDecl, p.m_onXmlDecl);
    // The doctype handlers are the exception: they are set on the parent but not passed on.
    EXPECT_EQ(c.m_onStartDoctypeDecl, nullptr);
    EXPECT_EQ(c.m_onEndDoctypeDecl, nullptr);
    // The parent was given a non-null argument, so null here means that the argument is not
    // inherited although the handler is.
    EXPECT_EQ(c.m_unknownEncodingArg, nullptr);

    EXPECT_EQ(c.m_clientData, &userData);
    EXPECT_EQ(c.m_callbackArg, &userData);
    // The field has the type of a parser even when it holds an arbitrary pointer set by the
    // application, hence the cast.
    EXPECT_EQ(c.m_externalEntityRefArg, reinterpret_cast<XML_Parser>(&entityArg));
    EXPECT_FALSE(c.m_defaultExpandsEntities);
    EXPECT_TRUE(c.m_returnTriplets);
    EXPECT_TRUE(c.m_namespaceAware);
    EXPECT_EQ(c.m_nsSeparator, '^');
    EXPECT_EQ(c.m_paramEntityMode, XML_ParamEntityMode::UnlessStandalone);
    EXPECT_EQ(c.m_hashSalt, 42u);
    EXPECT_EQ(c.m_parentParser, parent);
    EXPECT_EQ(c.m_isParamEntityParser, context == nullptr);
    // Compares two truth values: the Dtd must be the same object for a parameter entity and a
    // different one for a general entity.
    EXPECT_EQ(c.m_sharedDtd == p.m_sharedDtd, context == nullptr);
    XML_ParserFree(child);
    XML_ParserFree(parent);
  }
}

// The setting is inherited by meaning, not by value: a copied pointer would hand the callbacks of
// the child the parent. The user data is still copied as it is.
TEST(ExternalParsers, ParserAsHandlerArgumentMeansTheChild) {
  XML_Parser parent = XML_ParserCreate(nullptr);
  int userData = 0;
  XML_SetUserData(parent, &userData);
  XML_UseParserAsHandlerArg(parent);
  XML_Parser child = XML_ExternalEntityParserCreate(parent, "", nullptr);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->m_callbackArg, child);
  EXPECT_EQ(child->m_clientData, &userData);
  EXPECT_EQ(child->m_externalEntityRefArg, child);
  XML_ParserFree(child);
  XML_ParserFree(parent);
}

// Settings of the whole parse belong to the root parser.
TEST(ExternalParsers, RootParserRules) {
  // The handler lambda has no captures, because it must convert to a plain function pointer;
  // everything it needs travels in this struct. The answers start at -1, so a handler that never
  // ran is not mistaken for a refusal, which is 0.
  struct Checks {
    XML_Parser root;
    int amplificationAnswer = -1;
    int thresholdAnswer = -1;
    int saltAnswer = -1;
    int resetAnswer = -1;
  } checks{XML_ParserCreate(nullptr)};
  XML_SetExternalEntityRefHandlerArg(checks.root, &checks);
  XML_SetExternalEntityRefHandler(
      checks.root, [](XML_Parser arg, const XML_Char* context, const XML_Char*, const XML_Char*, const XML_Char*) {
        // The argument set above replaces the parser that the handler would otherwise receive, so
        // this is not a parser.
        auto& k = *reinterpret_cast<Checks*>(arg);
        XML_Parser child = XML_ExternalEntityParserCreate(k.root, context, nullptr);
        // Zero reports a failure and ends the parse of the root with an error.
        if (!child) return 0;
        k.amplificationAnswer = XML_SetBillionLaughsAttackProtectionMaximumAmplification(child, 50.0f);
        k.thresholdAnswer = XML_SetBillionLaughsAttackProtectionActivationThreshold(child, 1000);
        k.saltAnswer = XML_SetHashSalt(child, 7);  // the root is parsing
        k.resetAnswer = XML_ParserReset(child, nullptr);
        XML_ParserFree(child);
        return 1;
      });
  const std::string document = "<!DOCTYPE r [<!ENTITY e SYSTEM 'e'>]><r>&e;</r>";
  EXPECT_EQ(XML_Parse(checks.root, document.data(), static_cast<int>(document.size()), 1), XML_ParseResult::Ok);
  EXPECT_EQ(checks.amplificationAnswer, 0);
  EXPECT_EQ(checks.thresholdAnswer, 0);
  EXPECT_EQ(checks.saltAnswer, 0);
  EXPECT_EQ(checks.resetAnswer, 0);
  // The call through the child must also leave the value in the root alone, not merely return 0.
  EXPECT_NE(checks.root->m_hashSalt, 7u);

  // Outside a parse the salt set through a child lands in the root.
  XML_Parser idle = XML_ParserCreate(nullptr);
  XML_Parser child = XML_ExternalEntityParserCreate(idle, nullptr, nullptr);
  EXPECT_EQ(XML_SetHashSalt(child, 9), 1);
  EXPECT_EQ(idle->m_hashSalt, 9u);
  XML_ParserFree(child);
  XML_ParserFree(idle);
  XML_ParserFree(checks.root);
}

using test_support::FailingAllocator;

// Every allocation of a child's creation may fail: the creation then returns
// null and leaves nothing behind; the parent is not disturbed.
TEST(ExternalParsers, CreationSurvivesEveryAllocationFailure) {
  const XML_Char separator[] = "|";
  // The counters are shared static state, so they are cleared before the first block is allocated.
  FailingAllocator::reset();
  XML_Parser parent = XML_ParserCreate_MM(nullptr, FailingAllocator::suite(), separator);
  ASSERT_NE(parent, nullptr);
  // The declarations cover external, internal and parameter entities as well as prefixed and
  // defaulted attributes, so that copying the Dtd has many kinds of records to allocate. The parse
  // is not final and leaves the parent inside r with its bindings in force.
  const std::string prolog =
      "<!DOCTYPE r [<!ENTITY e SYSTEM 'e.xml'><!ENTITY i 'internal text'><!ENTITY % p 'x'>"
      "<!ATTLIST q:r q:a CDATA 'v' xmlns:q CDATA 'Q'>]><r xmlns='U' xmlns:p='V'>";
  ASSERT_EQ(XML_Parse(parent, prolog.data(), static_cast<int>(prolog.size()), 0), XML_ParseResult::Ok);
  const std::string generalContext = "=U\fp=V\f" + kXmlBinding + "\fe";
  for (const XML_Char* context : {static_cast<const XML_Char*>(nullptr), generalContext.c_str()}) {
    // Taken after the parent has done its own allocating; a failed creation, and later the freed
    // child, must come back to exactly this number.
    const long parentBlocks = FailingAllocator::liveBlocks;
    XML_Parser child = nullptr;
    // Refuses one allocation per round, a later one each time. If a creation made 5 allocations, k
    // from 0 to 4 would each fail it, and with k = 5 the refusal is never reached and the child is
    // made. The number of allocations need not be known.
    for (long k = 0; !child; ++k) {
      FailingAllocator::refuseCall(k);
      child = XML_ExternalEntityParserCreate(parent, context, "UTF-8");
      if (child) {
        // A child that exists although an allocation was refused would be missing something
        // without telling anyone.
        EXPECT_EQ(FailingAllocator::refusals, 0) << "a refused allocation went unnoticed";
      } else {
        EXPECT_EQ(FailingAllocator::liveBlocks, parentBlocks) << "failing call " << k;
      }
    }
    // The armed refusal was not used up by the creation and could otherwise hit the parse below.
    FailingAllocator::stopRefusing();
    if (context) {
      // The copied Dtd and the bindings of the context are complete.
      EventRecorder recorder;
      recorder.listen(child);
      // An entity may have several top-level elements. The value of q:a can only come from the
      // copied Dtd, and the namespace of p only from the context.
      const std::string text = "<q:r xmlns:q='Q'/><p:s/>";
      EXPECT_EQ(XML_Parse(child, text.data(), static_cast<int>(text.size()), 1), XML_ParseResult::Ok);
      EXPECT_EQ(recorder.trace(), "<Q|r Q|a='v'></Q|r><V|s></V|s>");
    }
    XML_ParserFree(child);
    EXPECT_EQ(FailingAllocator::liveBlocks, parentBlocks);
  }
  FailingAllocator::stopRefusing();
  const std::string rest = "</r>";
  // The parent can still close r after all the failed creations, including those that worked on
  // the Dtd it shares.
  EXPECT_EQ(XML_Parse(parent, rest.data(), static_cast<int>(rest.size()), 1), XML_ParseResult::Ok);
  XML_ParserFree(parent);
  EXPECT_EQ(FailingAllocator::liveBlocks, 0);
}

}  // namespace

// --- A parent freed (or reset) before its children

// The handler keeps the children it creates alive past the parent's parse, as
// a careless binding might: a child for every external entity, and one for
// the parameter entity `%deep;` that a general entity's child declares. Each
// child's base is its system identifier.
struct KeptChildren {
  // In order of creation, outer before inner. The tests that own this struct free the parsers.
  std::vector<XML_Parser> children;
};

// The argument is the parser that met the reference, so nested references produce grandchildren of
// the root and not more children of it.
int keepChild(XML_Parser parser, const XML_Char* context, const XML_Char*, const XML_Char* systemId,
              const XML_Char*) {
  auto* kept = static_cast<KeptChildren*>(parser->m_clientData);
  XML_Parser child = XML_ExternalEntityParserCreate(parser, context, nullptr);
  if (!child) return 0;
  // Must come before the parse below, which may call this handler again: general.ent refers to
  // inner, and its child has to be in the list ahead of the grandchild.
  kept->children.push_back(child);
  XML_SetUserData(child, kept);
  // A parameter-entity child stores its base in the Dtd it shares.
  if (!XML_SetBase(child, systemId)) return 0;
  const std::string id = systemId;
  // Chosen by system identifier; anything but the two general entities is treated as an external
  // subset. The entity inner is declared in the main document, and the child knows it through its
  // copy of the Dtd.
  const std::string text = id == "general.ent" ? "<g>general &inner;</g>"
                           : id == "inner.ent" ? "<i>inner</i>"
                                               : "<!ENTITY from-subset 'x'><!ELEMENT r ANY><!ATTLIST r a CDATA 'd'>";
  // Not final: the child stays in the middle of its entity.
  return XML_Parse(child, text.data(), static_cast<int>(text.size()), 0) != XML_ParseResult::Error;
}

enum class ParentGoes { Freed, Reset };

struct OrphanCase {
  const char* name;
  ParentGoes how;
  // The list is in creation order, so true frees the grandchild before its own parent, and false
  // the parent first.
  bool freeChildrenNewestFirst;
};

void PrintTo(const OrphanCase& row, std::ostream* out) { *out << row.name; }

class OrphanedChildren : public ::testing::TestWithParam<OrphanCase> {};

TEST_P(OrphanedChildren, FailCleanlyAndCanStillBeFreed) {
  const OrphanCase& c = GetParam();
  KeptChildren kept;
  XML_Parser root = XML_ParserCreateNS(nullptr, '|');
  XML_SetUserData(root, &kept);
  XML_SetParamEntityParsing(root, XML_ParamEntityMode::Always);
  XML_SetExternalEntityRefHandler(root, keepChild);
  const std::string doc = "<!DOCTYPE r SYSTEM 'subset.dtd' [<!ENTITY g SYSTEM 'general.ent'><!ENTITY inner SYSTEM 'inner.ent'>]>"
      "<r xmlns:p='urn:p'>&g;";
  // Not final and without the end tag of r, so the root is still in the middle of its document
  // when it goes away.
  ASSERT_EQ(XML_Parse(root, doc.data(), static_cast<int>(doc.size()), 0), XML_ParseResult::Ok)
      << XML_ErrorString(XML_GetErrorCode(root));
  // The external subset, the general entity and the one it references (a
  // grandchild).
  ASSERT_EQ(kept.children.size(), 3u);

  if (c.how == ParentGoes::Freed)
    XML_ParserFree(root);
  else
    ASSERT_EQ(XML_ParserReset(root, nullptr), 1);

  // No child has been freed yet. The grandchild still has its direct parent, but is refused like
  // the others because the root above both is gone.
  for (XML_Parser child : kept.children) {
    EXPECT_EQ(XML_Parse(child, "<x/>", 4, 1), XML_ParseResult::Error);
    // This code, and not a syntax error, shows that the call is turned down because of the state
    // of the parser and that the text was not looked at.
    EXPECT_EQ(XML_GetErrorCode(child), XML_ErrorCode::InvalidArgument);
    EXPECT_EQ(XML_GetBuffer(child, 16), nullptr);
    EXPECT_EQ(XML_ParseBuffer(child, 0, 1), XML_ParseResult::Error);
    EXPECT_EQ(XML_ResumeParser(child), XML_ParseResult::Error);
    EXPECT_EQ(XML_GetErrorCode(child), XML_ErrorCode::InvalidArgument);
    EXPECT_EQ(XML_ExternalEntityParserCreate(child, nullptr, nullptr), nullptr);
    EXPECT_EQ(XML_SetBase(child, "b/"), 0);
    EXPECT_EQ(XML_GetBase(child), nullptr);  // it may have lived in the parent's Dtd
    EXPECT_EQ(XML_ParserReset(child, nullptr), 0);
    // These two have no result to check; it is enough that they return although the parent is
    // gone.
    XML_DefaultCurrent(child);
    XML_GetCurrentLineNumber(child);
  }
  if (c.freeChildrenNewestFirst) std::reverse(kept.children.begin(), kept.children.end());
  // Refusing all work does not release an orphan: each one still has to be freed by its holder, in
  // either order.
  for (XML_Parser child : kept.children) XML_ParserFree(child);

  if (c.how == ParentGoes::Reset) {
    // The reset parser itself is as good as new.
    XML_SetExternalEntityRefHandler(root, nullptr);
    EXPECT_EQ(XML_Parse(root, "<r/>", 4, 1), XML_ParseResult::Ok);
    XML_ParserFree(root);
  }
}

INSTANTIATE_TEST_SUITE_P(
    ExternalParsers, OrphanedChildren,
    ::testing::Values(OrphanCase{"ParentFreedChildrenFreedOldestFirst", ParentGoes::Freed, false},
                      OrphanCase{"ParentFreedChildrenFreedNewestFirst", ParentGoes::Freed, true},
                      OrphanCase{"ParentResetChildrenFreedOldestFirst", ParentGoes::Reset, false}),
    test_support::NameFromField<&OrphanCase::name>());

// A child freed before its parent leaves the parent's list; a middle parser
// freed first orphans only the parsers below it.
TEST(ExternalParsers, FreeingAMiddleParserOrphansOnlyItsDescendants) {
  KeptChildren kept;
  XML_Parser root = XML_ParserCreate(nullptr);
  XML_SetUserData(root, &kept);
  XML_SetParamEntityParsing(root, XML_ParamEntityMode::Always);
  XML_SetExternalEntityRefHandler(root, keepChild);
  const std::string doc = "<!DOCTYPE r [<!ENTITY g SYSTEM 'general.ent'><!ENTITY inner SYSTEM 'inner.ent'>]><r>&g;";
  ASSERT_EQ(XML_Parse(root, doc.data(), static_cast<int>(doc.size()), 0), XML_ParseResult::Ok);
  ASSERT_EQ(kept.children.size(), 2u);  // the general entity and the one it references
  // The handler stores a child before parsing it, so the general entity comes first and the parser
  // created inside it second.
  XML_Parser general = kept.children[0], grandchild = kept.children[1];

  XML_ParserFree(general);
  // Even an empty final call is refused, although the root of the tree is still alive: the direct
  // parent is what the grandchild has lost.
  EXPECT_EQ(XML_Parse(grandchild, "", 0, 1), XML_ParseResult::Error);
  EXPECT_EQ(XML_GetErrorCode(grandchild), XML_ErrorCode::InvalidArgument);
  // The root is untouched: it finishes its document, and new children work.
  XML_SetExternalEntityRefHandler(root, nullptr);
  EXPECT_EQ(XML_Parse(root, "</r>", 4, 1), XML_ParseResult::Ok) << XML_ErrorString(XML_GetErrorCode(root));
  XML_ParserFree(root);
  // Freed last, after both parsers above it.
  XML_ParserFree(grandchild);
}
