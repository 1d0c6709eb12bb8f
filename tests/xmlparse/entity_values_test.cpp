// Entity values and parameter entities through the public interface: values
// with character and parameter-entity references, external subsets and
// external parameter entities read by child parsers, undefined and recursive
// entities, the parameter-entity modes and ignored sections.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "morvu.h"
#include "support/event_recorder.h"
#include "support/failing_allocator.h"
#include "support/test_names.h"
#include "support/transcode.h"

namespace declaration_tests {
namespace {

using namespace test_support;

using Events = std::vector<std::string>;

// The entity-declaration line recorded for general entity `name`, or "".
std::string declarationOf(const EventRecorder& recorder, const std::string& name) {
  // The 0 marks a general entity; parameter entities are recorded with 1. The space at the end
  // keeps a search for "e" from matching "ent", and comparing from position 0 keeps the prefix
  // from matching inside another line.
  const std::string prefix = "entity " + name + " 0 ";
  for (const std::string& line : recorder.events(kWithoutText))
    if (line.compare(0, prefix.size(), prefix) == 0) return line;
  // The empty string means not declared, which tests below use to show that a declaration was
  // passed over.
  return "";
}

// Builds the part of a declaration line that follows the name and the 0. For [aBc] it gives
// "[aBc]" in quotes, then 5 and four nulls. The number counts bytes, so an accented letter in
// UTF-8 adds 2.
std::string internalValue(const std::string& value) {
  return "\"" + value + "\" " + std::to_string(value.size()) + " null null null null";
}

// A document whose external subset "main.dtd" is `subset`.
struct ExternalSubsetDocument {
  // The handlers and the served entity are set up here, before parse() is called. The recorder is
  // built on holder.parser, so holder has to be declared in front of it: members are initialized
  // in the order of their declaration.
  explicit ExternalSubsetDocument(const std::string& subset, const std::string& body = "<r/>")
      : recorder(holder.parser, kDeclarationEvents) {
    // The test depends on this mode: under Never, as a test further down shows, an external
    // parameter entity is not even requested.
    XML_SetParamEntityParsing(holder.parser, XML_ParamEntityMode::Always);
    recorder.serveExternalEntities();
    recorder.entities["main.dtd"] = subset;
    document = "<!DOCTYPE r SYSTEM 'main.dtd'>" + body;
  }
  XML_ParseResult parse() { return recorder.parse(document); }

  // Declared first, so it is destroyed last and the parser outlives the recorder attached to it.
  ParserHolder holder;
  EventRecorder recorder;
  std::string document;
};

// One row for ExternalSubsetValues. The subset may declare helpers as it likes, but the entity
// under test must be named e.
struct ValueCase {
  const char* name;
  const char* subset;  // of the external subset; declares e
  std::string value;   // the replacement text of e
};

// GoogleTest finds this by argument-dependent lookup and uses it to show a failing row as text.
// Without it the row would appear as raw bytes.
void PrintTo(const ValueCase& row, std::ostream* out) {
  *out << row.name << ": " << test_support::quoted(row.subset) << " gives e = " << test_support::quoted(row.value);
}

class ExternalSubsetValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ExternalSubsetValues, ReplacementTextOfE) {
  // Feeding the entity in two halves has to give the same value as feeding it whole, even when the
  // middle falls inside a reference.
  for (bool split : {false, true}) {
    ExternalSubsetDocument doc(GetParam().subset);
    doc.recorder.entityFeed = split ? EntityFeed::Halves : EntityFeed::Whole;
    ASSERT_EQ(doc.parse(), XML_ParseResult::Ok) << XML_ErrorString(doc.recorder.error());
    EXPECT_EQ(declarationOf(doc.recorder, "e"), "entity e 0 " + internalValue(GetParam().value))
        << (split ? "split" : "whole");
  }
}

// A character reference is replaced when the value is stored, a general reference is not. So
// '&#37;q;' is stored as "%q;" and looked up only when %p; is used: in '1%p;2' the undeclared q
// ends the nested text alone, leaving "12", whereas 'a%q;b' ends the value itself after "a".
INSTANTIATE_TEST_SUITE_P(
    EntityValues, ExternalSubsetValues,
    ::testing::Values(
        ValueCase{"ParamRefWithCharRef", "<!ENTITY % p 'a&#66;c'><!ENTITY e '[%p;]'>", "[aBc]"},
        ValueCase{"GeneralRefKeptAsWritten", "<!ENTITY e 'x&g;y'>", "x&g;y"},
        ValueCase{"NestedParamRefs", "<!ENTITY % a 'A'><!ENTITY % b '[%a;]'><!ENTITY e '%b;%b;'>", "[A][A]"},
        ValueCase{"UndeclaredRefEndsValue", "<!ENTITY e 'a%q;b'>", "a"},
        ValueCase{"UndeclaredRefEndsOnlyTheNestedText", "<!ENTITY % p '&#37;q;'><!ENTITY e '1%p;2'>", "12"},
        ValueCase{"ReferenceInStoredText", "<!ENTITY % p '&#37;a;'><!ENTITY % a 'A'><!ENTITY e '<%p;>'>", "<A>"},
        ValueCase{"LineEndsNormalized", "<!ENTITY e 'a\r\nb\rc\nd'>", "a\nb\nc\nd"},
        ValueCase{"CharRefsOfLineEndsKept", "<!ENTITY e 'a&#13;&#10;b'>", "a\r\nb"}),
    [](const ::testing::TestParamInfo<ValueCase>& row) { return std::string(row.param.name); });

TEST(EntityValues, ExternalEntityReadAsValueText) {
  // The text of v.ent and the value e must then get. A byte order mark and a text declaration are
  // not part of the value, and the ISO-8859-1 byte E9 comes out as the two UTF-8 bytes C3 A9. The
  // mark is a literal of its own because "\xBF" directly followed by "a" would be read as one
  // longer escape.
  struct Case {
    const char* text;
    const char* value;
  } cases[] = {
      {"v-text", "[v-text]"},
      {"<?xml version='1.0' encoding='UTF-8'?>inner", "[inner]"},
      {"<?xml encoding='UTF-8'?>text-decl", "[text-decl]"},
      {"\xEF\xBB\xBF" "after-bom", "[after-bom]"},
      {"a%q;b", "[a]"},  // a child parser reads parameter references in its own text
      {"x=y &amp; \"z\" <", "[x=y &amp; \"z\" <]"},  // any characters, not only prolog tokens
      {"<b>bold</b>", "[<b>bold</b>]"},
      {"<?xml encoding='ISO-8859-1'?>caf\xE9", "[caf\xC3\xA9]"},
      {"", "[]"},
  };
  for (const Case& c : cases) {
    for (bool split : {false, true}) {
      // The brackets around %v; show where the entity's text begins and ends, so even an empty
      // entity leaves a visible "[]".
      ExternalSubsetDocument doc("<!ENTITY % v SYSTEM 'v.ent'><!ENTITY e '[%v;]'>");
      doc.recorder.entities["v.ent"] = c.text;
      doc.recorder.entityFeed = split ? EntityFeed::Halves : EntityFeed::Whole;
      ASSERT_EQ(doc.parse(), XML_ParseResult::Ok) << c.text << ": " << XML_ErrorString(doc.recorder.error());
      EXPECT_EQ(declarationOf(doc.recorder, "e"), "entity e 0 " + internalValue(c.value)) << c.text;
    }
  }
}

// l0 is "x"; the stored text of each further level is a reference to the
// level below followed by "y", so l_k expands to "x" and k times "y".
std::string chainOfParamEntities(int depth) {
  // Level 0 holds plain text and ends the chain. With depth 0 the loop adds nothing and l0 is the
  // entire subset.
  std::string subset = "<!ENTITY % l0 'x'>";
  for (int level = 1; level <= depth; ++level)
    subset += "<!ENTITY % l" + std::to_string(level) + " '&#37;l" + std::to_string(level - 1) + ";y'>";
  // The percent sign is written as &#37;, so l2 is stored as "%l1;y" and not expanded at its
  // declaration. Using the top level then opens all levels at once; for depth 2 the result is
  // "xyy".
  return subset;
}

TEST(EntityValues, DeeplyNestedReferencesInValues) {
  // At the deepest point %l40; has the texts of all 41 entities open inside one value. The result
  // is a bracket, "x", 40 times "y" and a bracket, 43 bytes in all.
  ExternalSubsetDocument doc(chainOfParamEntities(40) + "<!ENTITY e '[%l40;]'>");
  ASSERT_EQ(doc.parse(), XML_ParseResult::Ok) << XML_ErrorString(doc.recorder.error());
  EXPECT_EQ(declarationOf(doc.recorder, "e"), "entity e 0 " + internalValue("[x" + std::string(40, 'y') + "]"));
}

TEST(EntityValues, EveryAllocationFailureIsSurvived) {
  // One subset touches several paths that allocate: nested references in a value, an ignored
  // section, an external entity read as value text (v) and one read as declarations (w).
  const std::string subset = chainOfParamEntities(12) + "<!ENTITY e '[%l12;]'><![IGNORE[<!ENTITY f 'no'>]]>" +
                             "<!ENTITY % v SYSTEM 'v.ent'><!ENTITY g '%v;'><!ENTITY % w SYSTEM 'w.ent'>%w;";
  const XML_MemorySuite* suite = FailingAllocator::suite();
  // Both the reference run and the limited runs use this setup, so their event lists can be
  // compared. The subset is captured by reference and has to outlive the lambda.
  const auto serve = [&subset](XML_Parser parser, EventRecorder& recorder) {
    XML_SetParamEntityParsing(parser, XML_ParamEntityMode::Always);
    recorder.serveExternalEntities();
    recorder.entities = {
        {"main.dtd", subset}, {"v.ent", "<?xml encoding='UTF-8'?>v"}, {"w.ent", "<!ENTITY h 'H'>"}};
  };
  Events complete;
  {
    // Clears the allocator's state before the parser is created, so that nothing from an earlier
    // run affects this one.
    FailingAllocator::reset();
    ParserHolder holder(XML_ParserCreate_MM(nullptr, suite, nullptr));
    EventRecorder recorder(holder.parser, kDeclarationEvents);
    serve(holder.parser, recorder);
    ASSERT_EQ(recorder.parse("<!DOCTYPE r SYSTEM 'main.dtd'><r/>"), XML_ParseResult::Ok)
        << XML_ErrorString(recorder.error()) << " " << ::testing::PrintToString(recorder.events(kWithoutText));
    complete = recorder.events(kWithoutText);
    // Entity h comes from w.ent, the last thing in the subset. Finding it shows that the reference
    // run reached the end.
    ASSERT_EQ(declarationOf(recorder, "h"), "entity h 0 " + internalValue("H"));
  }
  bool succeeded = false;
  // Raises the limit by one per round, so the first refusal moves through the parse one allocation
  // at a time. The loop ends when a round meets no fatal refusal; 5000 bounds it if that does not
  // happen.
  for (int limit = 0; limit < 5000 && !succeeded; ++limit) {
    FailingAllocator::reset();
    ParserHolder holder(XML_ParserCreate_MM(nullptr, suite, nullptr));
    EventRecorder recorder(holder.parser, kDeclarationEvents);
    serve(holder.parser, recorder);
    // Refusal begins after the parser, the recorder and the handlers are set up. The limits
    // therefore hit allocations made during the parse and not those of the creation.
    FailingAllocator::refuseFromCall(limit);
    const XML_ParseResult result = recorder.parse("<!DOCTYPE r SYSTEM 'main.dtd'><r/>");
    // Allocations are granted again before the outcome is examined and before the next round
    // creates its parser.
    FailingAllocator::stopRefusing();
    if (result == XML_ParseResult::Ok) {
      succeeded = true;
      // A parse that says Ok must also have lost nothing: a refused allocation that was swallowed
      // would show up as a missing event.
      EXPECT_EQ(recorder.events(kWithoutText), complete);
    } else {
      // The child's own failure reaches the document as a refused entity.
      EXPECT_TRUE(recorder.error() == XML_ErrorCode::OutOfMemory ||
                  recorder.error() == XML_ErrorCode::ExternalEntityRefFailed)
          << "limit " << limit << ": " << XML_ErrorString(recorder.error());
    }
  }
  // Fails if all rounds were used up, which would mean that the failures tested did not cover the
  // whole parse.
  EXPECT_TRUE(succeeded);
}

TEST(EntityValues, ContentSeesTheCollectedText) {
  // Here e is referenced from content, so the stored value is read a second time, by the
  // document's parser, although the child that read the subset collected it.
  ExternalSubsetDocument doc("<!ENTITY % p 'a&#66;c'><!ENTITY e '[%p;]'>", "<r>&e;</r>");
  ASSERT_EQ(doc.parse(), XML_ParseResult::Ok);
  EXPECT_EQ(doc.recorder.text(), "[aBc]");
}

// After an undeclared parameter reference the parser cannot know what was left out, so it reads on
// without acting on declarations. Neither f nor the default for x takes effect: the start tag is
// "<r>" without an attribute.
TEST(EntityValues, UndeclaredRefStopsLaterDeclarations) {
  ExternalSubsetDocument doc("<!ENTITY e 'a%q;b'><!ATTLIST r x CDATA 'd'><!ENTITY f 'F'>");
  ASSERT_EQ(doc.parse(), XML_ParseResult::Ok);
  EXPECT_EQ(declarationOf(doc.recorder, "f"), "");
  EXPECT_TRUE(doc.recorder.hasEvent("<r>"));
}

// A row whose subset fails in the child parser. childError is the code of the child, not the one
// the document reports.
struct FailureCase {
  const char* name;
  const char* subset;  // external subset
  XML_ErrorCode childError;
};

void PrintTo(const FailureCase& row, std::ostream* out) {
  *out << row.name << ": " << test_support::quoted(row.subset) << " fails with "
       << test_support::errorName(row.childError);
}

class ExternalSubsetFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ExternalSubsetFailures, ChildFailsAndParentReportsRefusal) {
  ExternalSubsetDocument doc(GetParam().subset);
  // Served in all rows, but only one refers to it. Its declaration carries standalone, which is
  // allowed in an XML declaration and not in a text declaration.
  doc.recorder.entities["bad.ent"] = "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>v";
  ASSERT_EQ(doc.parse(), XML_ParseResult::Error);
  // The document's parser sees just that the entity was refused. The cause is found through the
  // event that the recorder writes for the child, with the code as a number.
  EXPECT_EQ(doc.recorder.error(), XML_ErrorCode::ExternalEntityRefFailed);
  EXPECT_TRUE(doc.recorder.hasEvent("child error " + std::to_string(static_cast<int>(GetParam().childError))));
}

// Some errors appear only on use. '&#38;#0;' is stored as "&#0;", a legal value, and fails when
// %p; brings it into e. In the same way '<!ENTITY e' is a valid text for d, but %d; then ends
// within a declaration that must close in the entity where it began.
INSTANTIATE_TEST_SUITE_P(
    EntityValues, ExternalSubsetFailures,
    ::testing::Values(
        FailureCase{"RecursionInValue", "<!ENTITY % a '&#37;b;'><!ENTITY % b '&#37;a;'><!ENTITY e '%a;'>",
                    XML_ErrorCode::RecursiveEntityRef},
        FailureCase{"RecursionBetweenDeclarations", "<!ENTITY % p '&#37;p;'>%p;", XML_ErrorCode::RecursiveEntityRef},
        FailureCase{"BadCharRefInNestedText", "<!ENTITY % p '&#38;#0;'><!ENTITY e '%p;'>",
                    XML_ErrorCode::InvalidCharNumberRef},
        FailureCase{"EntityEndsInsideDeclaration", "<!ENTITY % d '<!ENTITY e'>%d; 'x'>",
                    XML_ErrorCode::IncompleteParamEntityMarkup},
        FailureCase{"StandaloneInTextDeclOfValueEntity", "<!ENTITY % v SYSTEM 'bad.ent'><!ENTITY e '%v;'>",
                    XML_ErrorCode::BadTextDeclaration},
        FailureCase{"UnclosedIgnoreSection", "<![IGNORE[ <!ENTITY e 'x'>", XML_ErrorCode::SyntaxError},
        FailureCase{"UnmatchedSectionClose", "<!ENTITY e 'x'>]]>", XML_ErrorCode::SyntaxError}),
    [](const ::testing::TestParamInfo<FailureCase>& row) { return std::string(row.param.name); });

TEST(EntityValues, ExpansionInValuesIsAccounted) {
  std::string subset = "<!ENTITY % l0 '0123456789'>";
  for (int level = 1; level <= 6; ++level) {
    // Written with a plain percent sign, so each level is expanded as it is declared. A value
    // holds ten copies of the one below: l1 has 100 bytes, l4 100,000 and l6 would have ten
    // million.
    const std::string below = "%l" + std::to_string(level - 1) + ";";
    std::string refs;
    for (int i = 0; i < 10; ++i) refs += below;
    subset += "<!ENTITY % l" + std::to_string(level) + " '" + refs + "'>";
  }
  ExternalSubsetDocument doc(subset);
  // The threshold is set on the document's parser before the parse, but the breach is expected in
  // the child that reads the subset. The setting and the accounting must therefore reach child
  // parsers.
  XML_SetBillionLaughsAttackProtectionActivationThreshold(doc.holder.parser, 100000);
  ASSERT_EQ(doc.parse(), XML_ParseResult::Error);
  EXPECT_EQ(doc.recorder.error(), XML_ErrorCode::ExternalEntityRefFailed);
  EXPECT_TRUE(doc.recorder.hasEvent("child error " +
                                    std::to_string(static_cast<int>(XML_ErrorCode::AmplificationLimitBreached))));
}

TEST(EntityValues, ParamEntityTextMayUseReferencesInValues) {
  // Inside the replacement text of a parameter entity the internal subset may
  // use parameter references in entity values.
  ParserHolder holder;
  XML_SetParamEntityParsing(holder.parser, XML_ParamEntityMode::Always);
  EventRecorder recorder(holder.parser, kDeclarationEvents);
  // In d the inner reference is written &#37;q;, so declaring d stores '[%q;]' unexpanded. It is
  // resolved when %d; is read, where the rule for the document's own internal subset no longer
  // applies.
  ASSERT_EQ(recorder.parse("<!DOCTYPE r [<!ENTITY % q 'Q'><!ENTITY % d \"<!ENTITY e '[&#37;q;]'>\"> %d;]><r/>"),
            XML_ParseResult::Ok)
      << XML_ErrorString(recorder.error());
  EXPECT_EQ(declarationOf(recorder, "e"), "entity e 0 " + internalValue("[Q]"));
}

TEST(ParameterEntities, ReferenceInsideAnExternalDeclaration) {
  // The text of d includes its quotes, four characters in all, so %d; supplies a complete default
  // value and %t; the attribute type.
  ExternalSubsetDocument doc("<!ENTITY % t 'CDATA'><!ENTITY % d \"'dv'\"><!ATTLIST r a %t; %d;>");
  ASSERT_EQ(doc.parse(), XML_ParseResult::Ok) << XML_ErrorString(doc.recorder.error());
  // The attribute declaration is reported after both references are resolved, and the default then
  // appears on the start tag. The 1 behind the names t and d marks parameter entities.
  EXPECT_EQ(doc.recorder.events(kWithoutText),
            (Events{"entity t 1 \"CDATA\" 5 null null null null", "entity d 1 \"'dv'\" 4 null null null null",
                    "attlist r a CDATA \"dv\" 0", "<r a='dv'>"}));
}

// Referenced inside a declaration, a parameter entity's text is read with a
// space on either side: a text that is a lone "%" declares a parameter entity.
TEST(ParameterEntities, LonePercentFromAReferenceInsideADeclaration) {
  for (bool split : {false, true}) {
    // With the added spaces the second declaration reads as <!ENTITY % p "x">. If p became a
    // general entity or the percent sign stayed unfinished, %p; in the third would not give "x".
    ExternalSubsetDocument doc("<!ENTITY % pc \"&#x25;\"> <!ENTITY %pc; p \"x\"> <!ENTITY e \"%p;\">", "<r>&e;</r>");
    doc.recorder.entityFeed = split ? EntityFeed::Halves : EntityFeed::Whole;
    ASSERT_EQ(doc.parse(), XML_ParseResult::Ok) << XML_ErrorString(doc.recorder.error());
    EXPECT_EQ(doc.recorder.text(), "x");
    EXPECT_EQ(declarationOf(doc.recorder, "e"), "entity e 0 " + internalValue("x"));
  }
}

// Between declarations the same text is still an unfinished token.
TEST(ParameterEntities, LonePercentBetweenDeclarationsStaysUnclosed) {
  // Between declarations nothing can follow the percent sign as its name, so the parse fails. Just
  // the failure is checked, not its code.
  ExternalSubsetDocument doc("<!ENTITY % pc \"&#x25;\"> %pc; <!ENTITY e 'x'>");
  ASSERT_EQ(doc.parse(), XML_ParseResult::Error);
}

TEST(ParameterEntities, RecursionInTheInternalSubset) {
  ParserHolder holder;
  XML_SetParamEntityParsing(holder.parser, XML_ParamEntityMode::Always);
  EventRecorder recorder(holder.parser, kDeclarationEvents);
  ASSERT_EQ(recorder.parse("<!DOCTYPE r [<!ENTITY % p '&#37;p;'> %p;]><r/>"), XML_ParseResult::Error);
  // The reference stands in the document itself, so its parser reports the recursion directly. In
  // an external subset the same loop reaches the document as ExternalEntityRefFailed.
  EXPECT_EQ(recorder.error(), XML_ErrorCode::RecursiveEntityRef);
}

TEST(ParameterEntities, InternalEntityExpandsToDeclarations) {
  ParserHolder holder;
  XML_SetParamEntityParsing(holder.parser, XML_ParamEntityMode::Always);
  EventRecorder recorder(holder.parser, kDeclarationEvents);
  // Reading %d; twice shows that an entity can be opened again once it is closed, and that
  // declaring e and a a second time is no error.
  ASSERT_EQ(recorder.parse("<!DOCTYPE r [<!ENTITY % d \"<!ENTITY e 'x'><!ATTLIST r a CDATA 'A'>\"> %d; %d;]>"
                           "<r>&e;</r>"),
            XML_ParseResult::Ok)
      << XML_ErrorString(recorder.error());
  EXPECT_EQ(recorder.text(), "x");
  EXPECT_EQ(recorder.events(kWithoutText).back(), "<r a='A'>");
}

// One document and the code it must end with; NoError stands for a parse that succeeds.
struct StandaloneCase {
  const char* name;
  const char* document;
  XML_ErrorCode error;
};

void PrintTo(const StandaloneCase& row, std::ostream* out) {
  *out << row.name << ": " << test_support::quoted(row.document) << " gives " << test_support::errorName(row.error);
}

class StandaloneRules : public ::testing::TestWithParam<StandaloneCase> {};

TEST_P(StandaloneRules, ParameterReferencesOfTheDocumentEntity) {
  ParserHolder holder;
  XML_SetParamEntityParsing(holder.parser, XML_ParamEntityMode::Always);
  EventRecorder recorder(holder.parser, kDeclarationEvents);
  recorder.serveExternalEntities();
  const XML_ParseResult result = recorder.parse(GetParam().document);
  EXPECT_EQ(recorder.error(), GetParam().error);
  // Ties the result to the code: the call returns Ok exactly when no error is expected.
  EXPECT_EQ(result == XML_ParseResult::Ok, GetParam().error == XML_ErrorCode::NoError);
}

// With standalone='yes' an undeclared %u; is an error; without it the reference is skipped. In
// DeclaredInsideParamEntity b comes from the text of %a;, so the document may not use it. The next
// row turns this round: b is declared in the document and used inside a, which is allowed.
INSTANTIATE_TEST_SUITE_P(
    ParameterEntities, StandaloneRules,
    ::testing::Values(
        StandaloneCase{"UndeclaredInStandalone", "<?xml version='1.0' standalone='yes'?><!DOCTYPE r [%u;]><r/>",
                       XML_ErrorCode::UndefinedEntity},
        StandaloneCase{"UndeclaredNotStandalone", "<!DOCTYPE r [%u;]><r/>", XML_ErrorCode::NoError},
        StandaloneCase{"DeclaredInsideParamEntity",
                       "<?xml version='1.0' standalone='yes'?>"
                       "<!DOCTYPE r [<!ENTITY % a \"<!ENTITY &#37; b 'x'>\"> %a; %b;]><r/>",
                       XML_ErrorCode::EntityDeclaredInParamEntity},
        StandaloneCase{"UsedInsideParamEntity",
                       "<?xml version='1.0' standalone='yes'?>"
                       "<!DOCTYPE r [<!ENTITY % b ''><!ENTITY % a '&#37;b;'> %a;]><r/>",
                       XML_ErrorCode::NoError},
        StandaloneCase{"ReferenceInsideInternalDeclaration", "<!DOCTYPE r [<!ENTITY % p 'x'><!ENTITY e %p;>]><r/>",
                       XML_ErrorCode::IllegalParamEntityRef}),
    [](const ::testing::TestParamInfo<StandaloneCase>& row) { return std::string(row.param.name); });

TEST(ParameterEntities, SkippedOnlyBetweenDeclarations) {
  ParserHolder holder;
  XML_SetParamEntityParsing(holder.parser, XML_ParamEntityMode::Always);
  EventRecorder recorder(holder.parser, kDeclarationEvents);
  recorder.alsoRecord(kSkipped);
  ASSERT_EQ(recorder.parse("<!DOCTYPE r [%u;]><r/>"), XML_ParseResult::Ok);
  // Between declarations the reference is reported as skipped, with the percent sign in front of
  // the name.
  EXPECT_EQ(recorder.events(kWithoutText), (Events{"skipped(%u)", "<r>"}));

  // The same undeclared reference inside a declaration gives no skipped event. The declaration of
  // e is not completed, and f after it is not acted upon either.
  ExternalSubsetDocument doc("<!ENTITY e %u; 'x'><!ENTITY f 'y'>");
  doc.recorder.alsoRecord(kSkipped);
  ASSERT_EQ(doc.parse(), XML_ParseResult::Ok) << XML_ErrorString(doc.recorder.error());
  EXPECT_EQ(doc.recorder.events(kWithoutText), (Events{"<r>"}));  // and nothing declared after the reference
}

TEST(ParameterEntities, NeverModeConsultsNotStandaloneHandler) {
  const std::string document =
      "<!DOCTYPE r [<!ENTITY % ext SYSTEM 'x.ent'> %ext; <!ATTLIST r a CDATA 'd'><!ENTITY e 'v'>]><r>&e;</r>";
  // The handler's answer decides: 1 lets the parse go on without the entity, 0 ends it with
  // NotStandaloneDocument. In both cases it is asked once and x.ent is not requested.
  for (int answer : {1, 0}) {
    ParserHolder holder;
    XML_SetParamEntityParsing(holder.parser, XML_ParamEntityMode::Never);
    EventRecorder recorder(holder.parser, kDeclarationEvents);
    recorder.serveExternalEntities();
    recorder.answerNotStandalone(answer);
    const XML_ParseResult result = recorder.parse(document);
    EXPECT_EQ(recorder.notStandaloneCalls, 1);
    EXPECT_TRUE(recorder.entityRequests.empty());
    if (answer) {
      ASSERT_EQ(result, XML_ParseResult::Ok) << XML_ErrorString(recorder.error());
      // Declarations after the unread reference are parsed but not acted upon.
      EXPECT_EQ(recorder.events(kWithoutText).back(), "<r>");
      EXPECT_EQ(declarationOf(recorder, "e"), "");
      // Since e may have been declared in the part that was not read, the reference &e; in content
      // is not an error; it just adds no text.
      EXPECT_EQ(recorder.text(), "");
    } else {
      EXPECT_EQ(result, XML_ParseResult::Error);
      EXPECT_EQ(recorder.error(), XML_ErrorCode::NotStandaloneDocument);
    }
  }
}

TEST(ParameterEntities, UnprocessedDeclarationsReachTheDefaultHandler) {
  ParserHolder holder;
  XML_SetParamEntityParsing(holder.parser, XML_ParamEntityMode::Never);
  EventRecorder recorder(holder.parser, kDeclarationEvents);
  recorder.alsoRecord(kDefault);
  // The undeclared %ext; comes first, so both declarations after it go unprocessed. They must
  // still reach the default handler character for character, along with the rest of the DOCTYPE.
  ASSERT_EQ(recorder.parse("<!DOCTYPE r [%ext;<!ENTITY e 'v'><!ATTLIST r a CDATA 'd'>]><r/>"), XML_ParseResult::Ok);
  EXPECT_EQ(recorder.events(kWithoutText), (Events{"<r>"}));
  EXPECT_EQ(recorder.defaultText(), "<!DOCTYPE r [%ext;<!ENTITY e 'v'><!ATTLIST r a CDATA 'd'>]>");
}

TEST(ParameterEntities, ExternalEntityRequestAndAnswers) {
  const std::string document =
      "<!DOCTYPE r [<!ENTITY % p PUBLIC '-//P' 'p.ent'> %p; <!ENTITY e 'v'>]><r>&e;</r>";
  struct Case {
    int answer;  // -1: parse the entity
    XML_ErrorCode error;
    bool declared;  // e is declared afterwards
  } cases[] = {
      {-1, XML_ErrorCode::NoError, true},
      {1, XML_ErrorCode::NoError, false},  // accepted but not read: later declarations are not acted upon
      {0, XML_ErrorCode::ExternalEntityRefFailed, false},
  };
  for (const Case& c : cases) {
    ParserHolder holder;
    XML_SetBase(holder.parser, "base/");
    XML_SetParamEntityParsing(holder.parser, XML_ParamEntityMode::Always);
    EventRecorder recorder(holder.parser, kDeclarationEvents);
    recorder.serveExternalEntities();
    recorder.entities["p.ent"] = "\xEF\xBB\xBF<!ENTITY f 'w'>";
    // Without an entry the recorder parses the entity. An entry makes it return that answer at
    // once, so 1 claims success although nothing was read.
    if (c.answer >= 0) recorder.entityAnswer["p.ent"] = c.answer;
    // The result is not looked at, because the error code compared next covers success as well.
    recorder.parse(document);
    EXPECT_EQ(recorder.error(), c.error) << c.answer;
    // The request is recorded as system identifier, public identifier and base, parted by bars. It
    // is made once in all three cases.
    EXPECT_EQ(recorder.entityRequests, (Events{"p.ent|-//P|base/"}));
    EXPECT_EQ(declarationOf(recorder, "e") != "", c.declared) << c.answer;
    // Entity f stands in p.ent itself, so it exists only if the entity was really read, whatever
    // was answered. It also follows a byte order mark, which must not disturb the first
    // declaration.
    EXPECT_EQ(declarationOf(recorder, "f") != "", c.answer < 0) << c.answer;
  }
}

TEST(ParameterEntities, LoadedEntityInNonStandaloneDocumentAsksHandler) {
  ParserHolder holder;
  XML_SetParamEntityParsing(holder.parser, XML_ParamEntityMode::Always);
  EventRecorder recorder(holder.parser, kDeclarationEvents);
  recorder.serveExternalEntities();
  // The document does not claim to be standalone, so the handler is asked although the entity can
  // be loaded. Its 0 stops the parse with NotStandaloneDocument and not with the code for a
  // refused entity.
  recorder.answerNotStandalone(0);
  recorder.entities["p.ent"] = "<!ENTITY f 'w'>";
  ASSERT_EQ(recorder.parse("<!DOCTYPE r [<!ENTITY % p SYSTEM 'p.ent'> %p;]><r/>"), XML_ParseResult::Error);
  EXPECT_EQ(recorder.error(), XML_ErrorCode::NotStandaloneDocument);
}

// --- conditional sections

struct IgnoreCase {
  const char* name;
  std::string subset;  // main.dtd
  Events events;
  std::string ignored;  // an ignored section, as the default handler receives it
};

void PrintTo(const IgnoreCase& row, std::ostream* out) {
  *out << row.name << ": " << test_support::quoted(row.subset) << " gives " << ::testing::PrintToString(row.events);
}

class IgnoredSections : public ::testing::TestWithParam<IgnoreCase> {};

TEST_P(IgnoredSections, AreSkippedAtEverySplit) {
  const IgnoreCase& c = GetParam();
  // Tries each position, including 0 and the full length, where one of the two parts is empty. A
  // cut may thus fall inside "<![", "IGNORE", "]]>" or a character.
  for (std::size_t split = 0; split <= c.subset.size(); ++split) {
    ParserHolder holder;
    XML_SetParamEntityParsing(holder.parser, XML_ParamEntityMode::Always);
    EventRecorder recorder(holder.parser, kDeclarationEvents);
    recorder.alsoRecord(kDefault);
    recorder.entities["main.dtd"] = c.subset;
    recorder.entityFeed = EntityFeed::AtCut;
    // The cut has to be set before parse is called, since the entity is fed from within that call.
    recorder.entityCut = split;
    recorder.serveExternalEntities();
    ASSERT_EQ(recorder.parse("<!DOCTYPE r SYSTEM 'main.dtd'><r/>"), XML_ParseResult::Ok)
        << "split " << split << ": " << ::testing::PrintToString(recorder.events(kWithoutText));
    EXPECT_EQ(recorder.events(kWithoutText), c.events) << "split " << split;
    // The ignored text reaches the default handler unchanged.
    EXPECT_NE(recorder.defaultText().find(c.ignored), std::string::npos)
        << "split " << split << ": " << recorder.defaultText();
  }
}

// Inside an ignored section each "<![" opens a level and each "]]>" closes one. In NestedSections
// the first "]]>" ends just the inner INCLUDE, and the outer section runs to the second. The
// keyword may also have spaces around it, as in the section that holds j.
INSTANTIATE_TEST_SUITE_P(
    ConditionalSections, IgnoredSections,
    ::testing::Values(
        IgnoreCase{"NestedSections",
                   "<![IGNORE[ <!ELEMENT x ANY> <![INCLUDE[ ]]> ]]>"
                   "<![INCLUDE[<!ENTITY i 'in'><![ IGNORE [<!ENTITY j 'no'>]]>]]>"
                   "<!ENTITY e 'after'>",
                   {"entity i 0 \"in\" 2 null null null null", "entity e 0 \"after\" 5 null null null null", "<r>"},
                   "<![IGNORE[ <!ELEMENT x ANY> <![INCLUDE[ ]]> ]]>"},
        // A cut inside the two bytes of the character leaves half of it behind.
        IgnoreCase{"TwoByteCharacter", "<![IGNORE[\xC3\xA9]]><!ENTITY e 'v'>",
                   {"entity e 0 \"v\" 1 null null null null", "<r>"}, "<![IGNORE[\xC3\xA9]]>"}),
    [](const ::testing::TestParamInfo<IgnoreCase>& row) { return std::string(row.param.name); });

// --- external entities fed one byte per call

struct BytewiseCase {
  const char* name;
  std::string subset;       // main.dtd
  std::string valueEntity;  // v.ent
  // The null case is told apart from an empty string, which would mean that e is declared with an
  // empty value.
  const char* valueOfE;     // nullptr: e is not declared
};

void PrintTo(const BytewiseCase& row, std::ostream* out) {
  *out << row.name << ": subset " << test_support::quoted(row.subset) << ", v.ent "
       << test_support::quoted(row.valueEntity)
       << ", e = " << (row.valueOfE ? test_support::quoted(row.valueOfE) : "undeclared");
}

class ExternalEntitiesFedBytewise : public ::testing::TestWithParam<BytewiseCase> {};

// Until the second byte of an entity has arrived its encoding is open: "x\0"
// is UTF-16LE, not UTF-8 followed by a zero byte.
TEST_P(ExternalEntitiesFedBytewise, GiveTheEventsOfTheWholeText) {
  const BytewiseCase& c = GetParam();
  // Filled at the end of a round and read in the next. It works only because the loop takes false
  // first, so the bytewise round finds the events of the whole text.
  Events eventsOfWhole;
  for (bool bytewise : {false, true}) {
    ParserHolder holder;
    XML_SetParamEntityParsing(holder.parser, XML_ParamEntityMode::Always);
    EventRecorder recorder(holder.parser, kDeclarationEvents);
    recorder.entities = {{"main.dtd", c.subset}, {"v.ent", c.valueEntity}};
    recorder.entityFeed = bytewise ? EntityFeed::Bytewise : EntityFeed::Whole;
    recorder.serveExternalEntities();
    const char* how = bytewise ? "byte by byte" : "whole";
    ASSERT_EQ(recorder.parse("<!DOCTYPE r SYSTEM 'main.dtd'><r/>"), XML_ParseResult::Ok)
        << how << ": " << XML_ErrorString(recorder.error());
    EXPECT_EQ(declarationOf(recorder, "e"), c.valueOfE ? "entity e 0 " + internalValue(c.valueOfE) : "") << how;
    EXPECT_EQ(recorder.events(kWithoutText).back(), "<r>") << how;
    // Compares the number of children with the number of requests, so that a request left
    // unanswered does not pass unnoticed.
    EXPECT_EQ(recorder.childErrors.size(), recorder.entityRequests.size()) << how << ": an entity was not served";
    if (bytewise) {
      EXPECT_EQ(recorder.events(kWithoutText), eventsOfWhole);
    }
    eventsOfWhole = recorder.events(kWithoutText);
  }
}

// The false or true given to utf16Of selects little or big endian, as the row names tell. A subset
// that is a single line end never gets a second byte, so its encoding must be settled when the
// entity ends.
INSTANTIATE_TEST_SUITE_P(
    ParameterEntities, ExternalEntitiesFedBytewise,
    ::testing::Values(
        BytewiseCase{"Utf16LeSubset", utf16Of("\t<!ENTITY e 'v'>", false), "", "v"},
        BytewiseCase{"Utf16BeSubset", utf16Of("\t<!ENTITY e 'v'>", true), "", "v"},
        BytewiseCase{"LineEndAloneIsASubset", "\n", "", nullptr},
        BytewiseCase{"Utf16LeEntityReadAsValueText", "<!ENTITY % v SYSTEM 'v.ent'><!ENTITY e '[%v;]'>",
                     utf16Of("x-y", false), "[x-y]"},
        BytewiseCase{"Utf16BeEntityReadAsValueText", "<!ENTITY % v SYSTEM 'v.ent'><!ENTITY e '[%v;]'>",
                     utf16Of("x-y", true), "[x-y]"}),
    [](const ::testing::TestParamInfo<BytewiseCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace declaration_tests
