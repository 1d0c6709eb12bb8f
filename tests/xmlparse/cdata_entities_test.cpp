// CDATA sections, the part after the root element and internal entities in
// content, through the public API.
#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <vector>

#include "morvu.h"
#include "support/error_rows.h"
#include "support/event_recorder.h"
#include "support/test_names.h"

namespace {

using test_support::ErrorRow;
using test_support::Outcome;
using test_support::parseDocument;
using test_support::EventRecorder;

// Setup function handed to parseDocument. It skips listen() and registers nothing but the default
// handler, so tags, section markers and text all arrive as D(...) entries. The recorder must be
// the user data, because onDefault finds it through that pointer.
void onlyDefaultHandler(XML_Parser parser, EventRecorder* recorder) {
  XML_SetUserData(parser, recorder);
  XML_SetDefaultHandler(parser, EventRecorder::onDefault);
}

// A piece size of 1 puts the "\r" and "\n" in different calls and also splits "]]>", yet the trace
// must hold a single "\n" and one text run. The content ends in "]]]>", where the first bracket is
// text and the other two belong to the closing marker.
TEST(Cdata, HandlersSeeStartTextAndEndInOrder) {
  for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{4}}) {
    Outcome outcome = parseDocument("<a><![CDATA[x<&\r\ny]]z]]]></a>", piece);
    EXPECT_EQ(outcome.error, XML_ErrorCode::NoError);
    EXPECT_EQ(outcome.trace, "<a><![CDATA[{x<&\ny]]z]}]]></a>") << "piece size " << piece;
  }
}

// With no CDATA or text handler set, both markers and the text between them fall through to the
// default handler as written, each in a call of its own.
TEST(Cdata, DefaultHandlerAloneGetsTheThreePartsSeparately) {
  Outcome outcome = parseDocument("<a><![CDATA[x]]></a>", 0, onlyDefaultHandler);
  EXPECT_EQ(outcome.trace, "D(<a>)D(<![CDATA[)D(x)D(]]>)D(</a>)");
}

// Text is handed over at the end of each call instead of being held until the section closes. The
// expected traces are cumulative, so each entry repeats the one before it and adds the new piece.
TEST(Cdata, SectionOverThreeCallsReportsEachPieceAndEndsInTheLastCall) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  EventRecorder recorder;
  recorder.listen(parser);
  const std::vector<std::string> pieces = {"<a><![CDATA[one ", "two ", "three]]></a>"};
  const std::vector<std::string> traces = {"<a><![CDATA[{one }", "<a><![CDATA[{one }{two }",
                                           "<a><![CDATA[{one }{two }{three}]]></a>"};
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    // Only the last piece is passed as final. The earlier ones end inside the open section, which
    // must still count as Ok.
    ASSERT_EQ(XML_Parse(parser, pieces[k].data(), static_cast<int>(pieces[k].size()), k + 1 == pieces.size()),
              XML_ParseResult::Ok);
    // Text handed over so far, each call's text kept apart.
    recorder.endTextRun();
    EXPECT_EQ(recorder.trace(), traces[k]);
  }
  XML_ParserFree(parser);
}

// Each row holds a document, a caret line whose leading spaces give the expected column, and the
// error code.
class CdataErrors : public testing::TestWithParam<ErrorRow> {};

TEST_P(CdataErrors, AtTheirPositions) { test_support::expectErrorAtCaret(GetParam()); }

// An unclosed section is reported where the unread rest begins. "<a><![CDATA[xy" is 14 bytes long
// and fails at column 14, its end. With "x]]" the caret is at column 13, on the first bracket,
// because the two brackets could still have become "]]>". A character cut off is reported at its
// first byte, also column 13.
INSTANTIATE_TEST_SUITE_P(
    Cdata, CdataErrors,
    testing::Values(
        ErrorRow{"NotClosed", "<a><![CDATA[xy",
                              "              ^", XML_ErrorCode::UnclosedCdata},
        ErrorRow{"NotClosedAfterTwoBrackets", "<a><![CDATA[x]]",
                                              "             ^", XML_ErrorCode::UnclosedCdata},
        ErrorRow{"CharacterCutOff", "<a><![CDATA[x\xC3",
                                    "             ^", XML_ErrorCode::PartialCharacter},
        ErrorRow{"ControlCharacter", "<a><![CDATA[ab\x02]]></a>",
                                     "              ^", XML_ErrorCode::NotWellFormed}),
    test_support::errorRowName);

// White space after the root leaves nothing in the trace. Lines count from 1 and columns from 0,
// so the "<b/>" after the line break is at 2:0. A reference out here is a syntax error, unlike
// text, a second element or a late DOCTYPE, which are junk.
TEST(AfterRoot, CommentsPisAndWhiteSpaceOnly) {
  EXPECT_EQ(parseDocument("<a/><!--c-->\n<?p d?>\n").trace, "<a></a><!--c--><?p|d?>");
  Outcome junk = parseDocument("<a/>\n<b/>");
  EXPECT_EQ(junk.error, XML_ErrorCode::JunkAfterRoot);
  EXPECT_EQ(junk.line, 2u);
  EXPECT_EQ(junk.column, 0u);
  EXPECT_EQ(parseDocument("<a/>text").error, XML_ErrorCode::JunkAfterRoot);
  EXPECT_EQ(parseDocument("<a/>&amp;").error, XML_ErrorCode::NotWellFormed);
  EXPECT_EQ(parseDocument("<a/><!DOCTYPE a>").error, XML_ErrorCode::JunkAfterRoot);
}

// A "\r" at the end of the input could be the first half of "\r\n", so the parser can settle it
// only once the input is known to be final. It must still reach the default handler, and
// unchanged, not folded to "\n".
TEST(AfterRoot, FinalCarriageReturnReachesTheDefaultHandler) {
  for (std::size_t piece : {std::size_t{0}, std::size_t{1}}) {
    Outcome outcome = parseDocument("<a/> \r", piece, onlyDefaultHandler);
    EXPECT_EQ(outcome.error, XML_ErrorCode::NoError);
    std::string text = outcome.trace;
    // How the text is divided between default handler calls depends on the piece size, so the
    // seams are removed before comparing: "D(<a/>)D( )" becomes "D(<a/> )".
    for (std::size_t at; (at = text.find(")D(")) != std::string::npos;) text.erase(at, 3);
    EXPECT_EQ(text, "D(<a/> \r)") << "piece size " << piece;
  }
}

// --- internal entities in content

const std::string kEntities =
    "<!DOCTYPE a ["
    "<!ENTITY plain 'text'>"
    "<!ENTITY markup 'x<b k=\"&plain;\">y</b>z'>"
    "<!ENTITY outer '[&inner;]'>"
    "<!ENTITY inner 'in&#65;&amp;'>"
    "<!ENTITY self 'a&self;'>"
    "<!ENTITY ring1 '&ring2;'>"
    "<!ENTITY ring2 '&ring1;'>"
    "<!ENTITY opens '<b>'>"
    "<!ENTITY closes '</a>'>"
    "<!ENTITY ext SYSTEM 'ext.xml'>"
    "<!NOTATION n SYSTEM 'viewer'>"
    "<!ENTITY binary SYSTEM 'b.bin' NDATA n>"
    "]>";

// The content is parsed after kEntities. The trace is compared only for rows that expect no error,
// so failing rows leave it empty.
struct EntityCase {
  const char* name;
  std::string content;
  XML_ErrorCode error;
  std::string trace;
};

void PrintTo(const EntityCase& row, std::ostream* out) {
  *out << row.name << ": " << test_support::quoted(row.content) << " gives " << test_support::errorName(row.error)
       << ", " << test_support::quoted(row.trace);
}

class InternalEntity : public testing::TestWithParam<EntityCase> {};

// One-byte pieces cut every reference and tag, which must change neither the verdict nor the
// trace.
TEST_P(InternalEntity, Expansion) {
  const EntityCase& c = GetParam();
  for (std::size_t piece : {std::size_t{0}, std::size_t{1}}) {
    Outcome outcome = parseDocument(kEntities + c.content, piece);
    EXPECT_EQ(outcome.error, c.error) << "piece size " << piece;
    if (c.error == XML_ErrorCode::NoError) {
      EXPECT_EQ(outcome.trace, c.trace) << "piece size " << piece;
    }
  }
}

// In "Nested", the declaration already turns "&#65;" into "A" but keeps "&amp;" for the time of
// use, giving "inA&"; outer may name inner before inner is declared. "LeavesElementOpen" and
// "ClosesOuterElement" fail although the tags would balance across the entity's edge, since an
// element must start and end in the same entity. An external entity with no handler for it is
// passed over without an error.
INSTANTIATE_TEST_SUITE_P(
    Documents, InternalEntity,
    testing::Values(
        EntityCase{"Text", "<a>&plain;&plain;</a>", XML_ErrorCode::NoError, "<a>{texttext}</a>"},
        EntityCase{"Markup", "<a>&markup;</a>", XML_ErrorCode::NoError, "<a>{x}<b k='text'>{y}</b>{z}</a>"},
        EntityCase{"Nested", "<a>&outer;</a>", XML_ErrorCode::NoError, "<a>{[inA&]}</a>"},
        EntityCase{"Recursive", "<a>&self;</a>", XML_ErrorCode::RecursiveEntityRef, ""},
        EntityCase{"IndirectlyRecursive", "<a>&ring1;</a>", XML_ErrorCode::RecursiveEntityRef, ""},
        EntityCase{"LeavesElementOpen", "<a>&opens;</b></a>", XML_ErrorCode::AsynchronousEntity, ""},
        EntityCase{"ClosesOuterElement", "<a>&closes;", XML_ErrorCode::AsynchronousEntity, ""},
        EntityCase{"Unparsed", "<a>&binary;</a>", XML_ErrorCode::BinaryEntityRef, ""},
        EntityCase{"ExternalWithoutHandler", "<a>&ext;</a>", XML_ErrorCode::NoError, "<a></a>"},
        EntityCase{"Undeclared", "<a>&nothing;</a>", XML_ErrorCode::UndefinedEntity, ""}),
    [](const testing::TestParamInfo<EntityCase>& row) { return std::string(row.param.name); });

// XML_SetDefaultHandler turns off the expansion of internal entities. Once the skipped-entity
// handler is removed, the reference itself goes to the default handler as written, and none of the
// events of its markup appear.
TEST(InternalEntityDefaults, DefaultHandlerWithoutExpansionGetsTheReference) {
  Outcome outcome = parseDocument(kEntities + "<a>&markup;</a>", 0, [](XML_Parser parser, EventRecorder* recorder) {
    recorder->listen(parser);
    XML_SetSkippedEntityHandler(parser, nullptr);
    XML_SetDefaultHandler(parser, EventRecorder::onDefault);
  });
  EXPECT_EQ(outcome.error, XML_ErrorCode::NoError);
  // The default handler also sees the DOCTYPE, so the comparison starts at the root tag.
  const std::string tail = outcome.trace.substr(outcome.trace.find("<a>"));
  EXPECT_EQ(tail, "<a>D(&markup;)</a>");
}

// Here the skipped-entity handler set by listen() stays in place. It receives the entity's name,
// and the default handler then gets nothing for the reference.
TEST(InternalEntityDefaults, SkippedEntityHandlerWinsWhenExpansionIsOff) {
  Outcome outcome = parseDocument(kEntities + "<a>&plain;</a>", 0, [](XML_Parser parser, EventRecorder* recorder) {
    recorder->listen(parser);
    XML_SetDefaultHandler(parser, EventRecorder::onDefault);
  });
  const std::string tail = outcome.trace.substr(outcome.trace.find("<a>"));
  EXPECT_EQ(tail, "<a>skipped(&plain)</a>");
}

// XML_SetDefaultHandlerExpand keeps expansion on, so the tokens of the replacement text arrive one
// by one and "&markup;" itself does not. The start tag is passed on as written, which is why
// "&plain;" inside its attribute value stays a reference.
TEST(InternalEntityDefaults, ExpandingDefaultHandlerSeesTheReplacementMarkup) {
  Outcome outcome = parseDocument(kEntities + "<a>&markup;</a>", 0, [](XML_Parser parser, EventRecorder* recorder) {
    XML_SetUserData(parser, recorder);
    XML_SetDefaultHandlerExpand(parser, EventRecorder::onDefault);
  });
  EXPECT_EQ(outcome.error, XML_ErrorCode::NoError);
  const std::string tail = outcome.trace.substr(outcome.trace.find("D(<a>)"));
  EXPECT_EQ(tail, "D(<a>)D(x)D(<b k=\"&plain;\">)D(y)D(</b>)D(z)D(</a>)");
}

// The external subset is not read, so it might declare "u" and the reference is only skipped.
// standalone='yes' rules that out and makes it an error. Column 68 is the "&": 38 bytes of XML
// declaration, 27 of DOCTYPE and 3 of "<a>" come before it.
TEST(UndeclaredEntity, SkippedWhenTheDtdMayDeclareItElsewhere) {
  Outcome skipped = parseDocument("<!DOCTYPE a SYSTEM 'a.dtd'><a>&u;</a>");
  EXPECT_EQ(skipped.error, XML_ErrorCode::NoError);
  EXPECT_EQ(skipped.trace, "<a>skipped(&u)</a>");
  Outcome standalone = parseDocument("<?xml version='1.0' standalone='yes'?><!DOCTYPE a SYSTEM 'a.dtd'><a>&u;</a>");
  EXPECT_EQ(standalone.error, XML_ErrorCode::UndefinedEntity);
  EXPECT_EQ(standalone.column, 68u);
}

TEST(UndeclaredEntity, PredefinedEntitiesNeedNoDtd) {
  EXPECT_EQ(parseDocument("<a>&amp;</a>").trace, "<a>{&}</a>");
}

// Suspension inside entity text: the rest of the entity, then the rest of the
// input, come with the resumptions.
struct Suspender : EventRecorder {
  // Handlers receive only the user data, so the parser to stop has to travel with the recorder.
  XML_Parser parser = nullptr;
  std::string suspendAt;  // suspend after character data equal to this
};

// The text is recorded before the parser is stopped, so the trace of a step includes the text that
// caused the suspension. The comparison is with the whole text of one call, so a longer run that
// merely contains suspendAt does not suspend.
void suspendOnText(void* data, const XML_Char* text, int length) {
  auto& r = *static_cast<Suspender*>(data);
  EventRecorder::onText(data, text, length);
  if (std::string(text, static_cast<std::size_t>(length)) == r.suspendAt) XML_StopParser(r.parser, 1);
}

// Returns the cumulative trace at each suspension and at the end, so n suspensions give n + 1
// entries. A failed parse adds the error string as one more entry.
std::vector<std::string> parseWithSuspensions(const std::string& document, const std::string& suspendAt) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  Suspender recorder;
  recorder.parser = parser;
  recorder.suspendAt = suspendAt;
  recorder.listen(parser);
  // Must follow listen(), whose own text handler it replaces.
  XML_SetCharacterDataHandler(parser, suspendOnText);
  std::vector<std::string> steps;
  XML_ParseResult result = XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1);
  for (;;) {
    // Closes the run so that text before and after a suspension shows as separate braces, as in
    // "{one}{two}".
    recorder.endTextRun();
    steps.push_back(recorder.trace());
    if (result != XML_ParseResult::Suspended) break;
    result = XML_ResumeParser(parser);
  }
  if (result != XML_ParseResult::Ok) steps.push_back(XML_ErrorString(XML_GetErrorCode(parser)));
  XML_ParserFree(parser);
  return steps;
}

// Text split differently between calls: compare the text joined.
std::string joined(std::string trace) {
  // Erasing "}{" turns "{two}{tail}" into "{twotail}".
  for (std::size_t at; (at = trace.find("}{")) != std::string::npos;) trace.erase(at, 2);
  return trace;
}

TEST(EntitySuspension, ResumeFinishesTheEntityThenTheInput) {
  const std::string document = "<!DOCTYPE a [<!ENTITY e 'one<b/>two'>]><a>&e;<c/></a>";
  // The first step stops inside the entity text. The second must deliver the rest of that text,
  // "<b/>two", before the "<c/>" that follows the reference.
  const std::vector<std::string> expected = {"<a>{one}", "<a>{one}<b></b>{two}<c></c></a>"};
  EXPECT_EQ(parseWithSuspensions(document, "one"), expected);
}

// steps is the number of traces expected when the text occurs, which is one more than the number
// of suspensions.
struct NestedSuspension {
  std::string suspendAt;
  std::size_t steps;
};

// Suspended in the middle and at the very end of the inner text, of the
// outer text, and when the outer text ends with the inner reference.
TEST(EntitySuspension, NestedEntitiesResumeInnerThenOuterThenInput) {
  const std::string documents[] = {
      "<!DOCTYPE a [<!ENTITY outer '&inner;tail'><!ENTITY inner 'one<b/>two'>]><a>&outer;<c/>&outer;</a>",
      "<!DOCTYPE a [<!ENTITY outer '&inner;'><!ENTITY inner 'one<b/>two'>]><a>&outer;<c/>&outer;</a>",
  };
  // Each document uses &outer; twice, so a matching text suspends twice and gives 3 steps. "tail"
  // is missing from the second document, which then runs through in 1 step.
  const NestedSuspension suspensions[] = {{"one", 3}, {"two", 3}, {"tail", 3}};
  for (const std::string& document : documents) {
    const std::string expected = joined(parseDocument(document).trace);
    // Makes sure the reference trace really holds the expanded text, so that the comparisons below
    // cannot agree on an empty result.
    ASSERT_EQ(expected.find("<a>{one}<b></b>{two"), 0u) << expected;
    for (const NestedSuspension& at : suspensions) {
      const std::vector<std::string> steps = parseWithSuspensions(document, at.suspendAt);
      EXPECT_EQ(joined(steps.back()), expected) << at.suspendAt << " in " << document;
      const bool suspends = expected.find(at.suspendAt) != std::string::npos;
      EXPECT_EQ(steps.size(), suspends ? at.steps : 1u) << at.suspendAt << " in " << document;
    }
  }
}

}  // namespace

namespace {

// Entities nest in content and in attribute values as deep as memory
// allows: the expansion keeps its open entities on the heap. A chain of
// 100 000 small entities parses on a thread whose whole stack is 256 KiB.
std::string chainOfEntities(int depth, const std::string& use) {
  // With depth 2 the document declares e0 as "&e1;", e1 as "&e2;" and e2 as "end". Each entity is
  // declared before the one it names, which works because the name is looked up only on use.
  std::string document = "<!DOCTYPE r [";
  for (int k = 0; k < depth; ++k)
    document += "<!ENTITY e" + std::to_string(k) + " '&e" + std::to_string(k + 1) + ";'>";
  document += "<!ENTITY e" + std::to_string(depth) + " 'end'>]>";
  return document + use;
}

// A thread function takes a single pointer, so this carries the document in and the outcome back
// out.
struct ChainParse {
  std::string document;
  Outcome outcome;
};

// Runs the parse on a thread with a 256 KiB stack.
void* parseChainOnThisThread(void* chain) {
  auto* run = static_cast<ChainParse*>(chain);
  run->outcome = parseDocument(run->document);
  return nullptr;
}

// The thread works on run, a local of this function, so it has to be joined before the function
// returns. The attributes are needed only for the creation and can be destroyed straight after it.
Outcome parseOnASmallStack(const std::string& document) {
  ChainParse run{document, {}};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 256 * 1024);
  pthread_t thread;
  const int started = pthread_create(&thread, &attributes, parseChainOnThisThread, &run);
  pthread_attr_destroy(&attributes);
  // EXPECT, not ASSERT, because ASSERT can be used only in functions returning void. If no thread
  // was started, the outcome comes back as it was initialised.
  EXPECT_EQ(started, 0);
  if (started == 0) pthread_join(thread, nullptr);
  return run.outcome;
}

// 256 KiB shared among 100 000 levels is under 3 bytes a level, so any recursion per entity would
// overflow the stack. The chains of 1000 check the result on the normal stack first, once in
// content and once in an attribute value.
TEST(EntityNesting, DeepChainsCostHeapNotStack) {
  EXPECT_EQ(parseDocument(chainOfEntities(1000, "<r>&e0;</r>")).trace, "<r>{end}</r>");
  EXPECT_EQ(parseDocument(chainOfEntities(1000, "<r a='&e0;'/>")).trace, "<r a='end'></r>");
  const Outcome inContent = parseOnASmallStack(chainOfEntities(100000, "<r>&e0;</r>"));
  EXPECT_EQ(inContent.error, XML_ErrorCode::NoError) << XML_ErrorString(inContent.error);
  EXPECT_EQ(inContent.trace, "<r>{end}</r>");
  const Outcome inValue = parseOnASmallStack(chainOfEntities(100000, "<r a='&e0;'/>"));
  EXPECT_EQ(inValue.error, XML_ErrorCode::NoError) << XML_ErrorString(inValue.error);
  EXPECT_EQ(inValue.trace, "<r a='end'></r>");
}


}  // namespace

namespace {

// A handler that suspends right after the last token of an entity text must
// not let the text leave an element open.
TEST(EntitySuspension, UnbalancedTextIsRejectedAlsoWhenSuspendedAtItsEnd) {
  struct Stopper : EventRecorder {
    XML_Parser parser;
  } recorder;
  XML_Parser parser = XML_ParserCreate(nullptr);
  recorder.parser = parser;
  recorder.listen(parser);
  // Replaces the start handler set by listen(): it records the tag, then suspends. The entity text
  // is the single token "<b>", so the second suspension falls exactly at the end of that text,
  // with "b" still open.
  XML_SetStartElementHandler(parser, [](void* data, const XML_Char* name, const XML_Char** attributes) {
    EventRecorder::onStart(data, name, attributes);
    XML_StopParser(static_cast<Stopper*>(data)->parser, 1);
  });
  // The "</b>" after the reference would balance the tags, so a check missed on resuming would let
  // the document pass.
  const std::string document = "<!DOCTYPE a [<!ENTITY opens '<b>'>]><a>&opens;</b></a>";
  XML_ParseResult result = XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1);
  while (result == XML_ParseResult::Suspended) result = XML_ResumeParser(parser);
  EXPECT_EQ(result, XML_ParseResult::Error);
  EXPECT_EQ(XML_GetErrorCode(parser), XML_ErrorCode::AsynchronousEntity);
  XML_ParserFree(parser);
}

}  // namespace
namespace {

// Suspending at every start tag and CDATA start changes neither the events'
// positions nor the verdict, also inside entity text.
struct PositionLog {
  XML_Parser parser = nullptr;
  bool suspend = false;
  std::vector<std::string> lines;

  // The position is read before the parser is stopped, while the event is still the current one.
  void note(const std::string& event) {
    lines.push_back(event + "@" + std::to_string(XML_GetCurrentLineNumber(parser)) + ":" +
                    std::to_string(XML_GetCurrentColumnNumber(parser)));
    if (suspend) XML_StopParser(parser, 1);
  }
};

// Runs the document to its end, resuming as often as needed, and returns the log. The handlers are
// plain function pointers and cannot capture anything, so they reach the log through the user
// data.
std::vector<std::string> positionsOfEvents(const std::string& document, bool suspend) {
  PositionLog log;
  log.parser = XML_ParserCreate(nullptr);
  log.suspend = suspend;
  XML_SetUserData(log.parser, &log);
  XML_SetStartElementHandler(log.parser, [](void* data, const XML_Char* name, const XML_Char**) {
    static_cast<PositionLog*>(data)->note(std::string("<") + name);
  });
  // End tags are logged by name only and do not suspend.
  XML_SetEndElementHandler(log.parser, [](void* data, const XML_Char* name) {
    static_cast<PositionLog*>(data)->lines.push_back(std::string("</") + name);
  });
  XML_SetStartCdataSectionHandler(log.parser, [](void* data) { static_cast<PositionLog*>(data)->note("<![CDATA["); });
  XML_ParseResult result = XML_Parse(log.parser, document.data(), static_cast<int>(document.size()), 1);
  while (result == XML_ParseResult::Suspended) result = XML_ResumeParser(log.parser);
  // A failure is logged with its message and position, so comparing two logs also compares the
  // verdict and where it was given.
  if (result != XML_ParseResult::Ok)
    log.lines.push_back(std::string(XML_ErrorString(XML_GetErrorCode(log.parser))) + "@" +
                        std::to_string(XML_GetCurrentLineNumber(log.parser)) + ":" +
                        std::to_string(XML_GetCurrentColumnNumber(log.parser)));
  XML_ParserFree(log.parser);
  return log.lines;
}

// The documents cover empty elements, an entity inside another, a CDATA section opened in entity
// text but closed outside it, and one complete within the text. No positions are spelled out: the
// run without suspension is the reference for the run that suspends.
TEST(EntitySuspension, EventPositionsAndVerdictsAsWithoutSuspension) {
  const std::string documents[] = {
      "<!DOCTYPE a [<!ENTITY e '<b/><c/>'>]>\n<a>&e;<d/></a>",
      "<!DOCTYPE a [<!ENTITY e '<b><c/></b>'><!ENTITY f 'x&e;'>]>\n<a>&f;&e;</a>",
      "<!DOCTYPE doc [<!ENTITY e '<![CDATA['>]>\n<doc>&e;]]></doc>",
      "<!DOCTYPE doc [<!ENTITY e '<![CDATA[x]]>'>]>\n<doc>&e;<z/></doc>",
  };
  for (const std::string& document : documents)
    EXPECT_EQ(positionsOfEvents(document, true), positionsOfEvents(document, false)) << document;
}

}  // namespace
