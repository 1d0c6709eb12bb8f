// The content loop through the public API: events for every kind of content
// token, the same events however the input is split, every content error at
// its position, suspension after each event, and input in other encodings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "morvu.h"
#include "support/error_rows.h"
#include "support/event_recorder.h"
#include "support/failing_allocator.h"
#include "support/test_names.h"
#include "support/transcode.h"

namespace {

using test_support::Outcome;
using test_support::parseDocument;
using test_support::utf16Bytes;
using test_support::ErrorRow;
using test_support::EventRecorder;
using test_support::FailingAllocator;

// The document is a std::string because the UTF-16 rows hold zero bytes, which would end a C
// string early.
struct TraceCase {
  const char* name;
  std::string document;
  std::string trace;
};

// googletest finds this by argument-dependent lookup and prints it when a row fails. Document and
// trace go through quoted() because they hold line ends and bytes outside ASCII.
void PrintTo(const TraceCase& row, std::ostream* out) {
  *out << row.name << ": " << test_support::quoted(row.document) << " gives " << test_support::quoted(row.trace);
}

class ContentTrace : public testing::TestWithParam<TraceCase> {};

// Each document is parsed once for each piece size and must give the same trace every time. At
// size 1 every byte arrives alone, so "\r\n", "]]" and the two bytes of "\xC3\xA9" are all split.
// At size 7 the 102-byte start tag of LongName spreads over 15 pieces.
TEST_P(ContentTrace, SameEventsForEveryPieceSize) {
  const TraceCase& c = GetParam();
  for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}}) {
    Outcome outcome = parseDocument(c.document, piece);
    EXPECT_EQ(outcome.error, XML_ErrorCode::NoError) << "piece size " << piece;
    EXPECT_EQ(outcome.trace, c.trace) << "piece size " << piece;
  }
}

// In a trace, text stands in braces, joined over neighbouring calls, and "|" parts a processing
// instruction's target from its data. An empty element gives a start and an end event, so "<b/>"
// becomes "<b></b>". Space before the data is dropped but space after it stays: "<?t  d e ?>"
// gives "<?t|d e ?>". Both "\r\n" and a lone "\r" become "\n". White space outside the root leaves
// no event.
INSTANTIATE_TEST_SUITE_P(
    Documents, ContentTrace,
    testing::Values(
        TraceCase{"Text", "<a>x</a>", "<a>{x}</a>"},
        TraceCase{"Nested", "<a><b/>t<c>u</c></a>", "<a><b></b>{t}<c>{u}</c></a>"},
        TraceCase{"References", "<a>&#65;&#x42;&amp;&lt;&gt;&quot;&apos;&#x1F600;</a>",
                  "<a>{AB&<>\"'\xF0\x9F\x98\x80}</a>"},
        TraceCase{"LineEnds", "<a>x\r\ny\rz\n\r\n</a>", "<a>{x\ny\nz\n\n}</a>"},
        TraceCase{"BracketsInText", "<a>]x]]y]</a>", "<a>{]x]]y]}</a>"},
        TraceCase{"PiAndComment", "<a><?t  d e ?><!--c\r\nd--><?u?></a>", "<a><?t|d e ?><!--c\nd--><?u|?></a>"},
        TraceCase{"NonAsciiNames", "<\xC3\xA9l\xC3\xA8ve>\xC3\xBC</\xC3\xA9l\xC3\xA8ve>",
                  "<\xC3\xA9l\xC3\xA8ve>{\xC3\xBC}</\xC3\xA9l\xC3\xA8ve>"},
        TraceCase{"LongName", "<" + std::string(100, 'n') + ">x</" + std::string(100, 'n') + ">",
                  "<" + std::string(100, 'n') + ">{x}</" + std::string(100, 'n') + ">"},
        // A tag record holds a short name and, once the input moves on, its raw copy
        // in its own allocation; these names need a buffer of their own only when
        // detached, and the record that grew is reused for the next names.
        TraceCase{"NamesOutgrowTheirRecordWhenDetached",
                  "<" + std::string(20, 'a') + "><" + std::string(15, 'b') + ">x</" + std::string(15, 'b') + "><c/></" +
                      std::string(20, 'a') + ">",
                  "<" + std::string(20, 'a') + "><" + std::string(15, 'b') + ">{x}</" + std::string(15, 'b') +
                      "><c></c></" + std::string(20, 'a') + ">"},
        TraceCase{"Epilogue", "<?p?><a/><!--c--><?q d?>\r\n", "<?p|?><a></a><!--c--><?q|d?>"},
        // Pieces of 2 and 3 bytes cut the target's first character after its first byte.
        TraceCase{"EpilogueTargetStartsWithTwoByteCharacter", "<r/><?p?><?\xC3\xA9?>",
                  "<r></r><?p|?><?\xC3\xA9|?>"},
        TraceCase{"PrologThenRoot", "<?xml version='1.0'?>\n<!--c-->\n<a>t</a>", "<!--c--><a>{t}</a>"},
        // Without a byte order mark the second byte tells UTF-16LE ("\t\0") from UTF-8.
        TraceCase{"Utf16LeWithoutMarkAfterSpace", utf16Bytes(u"\t<!--c--><a>t</a>", false), "<!--c--><a>{t}</a>"},
        TraceCase{"Utf16BeWithoutMarkAfterSpace", utf16Bytes(u"\t<!--c--><a>t</a>", true), "<!--c--><a>{t}</a>"}),
    [](const testing::TestParamInfo<TraceCase>& row) { return std::string(row.param.name); });

class ContentError : public testing::TestWithParam<ErrorRow> {};

TEST_P(ContentError, ReportedAtItsPosition) { test_support::expectErrorAtCaret(GetParam()); }

// The third field draws the place of the error: each line break in it moves down a line, and the
// spaces before "^" are the column. A mismatched end tag is reported at its name, not at "<": in
// "<a></b>" the caret is at column 5, behind "</". Input that just stops inside the root is
// NoElementFound, while a cut token is UnclosedToken at the token's start. In
// MismatchedOnLaterLine "\r\n" counts as one line break, so the caret is on the third line.
INSTANTIATE_TEST_SUITE_P(
    Documents, ContentError,
    testing::Values(
        ErrorRow{"RootNotClosed", "<a>",
                                  "   ^", XML_ErrorCode::NoElementFound},
        ErrorRow{"Mismatched", "<a></b>",
                               "     ^", XML_ErrorCode::MismatchedTag},
        ErrorRow{"MismatchedOnLaterLine", "<a>\n  <b>\r\n </a>",
                                          "\n\n   ^", XML_ErrorCode::MismatchedTag},
        ErrorRow{"NullCharRef", "<a>&#0;</a>",
                                "   ^", XML_ErrorCode::InvalidCharNumberRef},
        ErrorRow{"SurrogateCharRef", "<a>x&#xD800;</a>",
                                     "    ^", XML_ErrorCode::InvalidCharNumberRef},
        ErrorRow{"UndefinedEntity", "<a>xy&e;</a>",
                                    "     ^", XML_ErrorCode::UndefinedEntity},
        ErrorRow{"XmlDeclInContent", "<a><?xml version='1.0'?></a>",
                                     "   ^", XML_ErrorCode::MisplacedDeclaration},
        ErrorRow{"ControlCharacter", "<a>ab\x01</a>",
                                     "     ^", XML_ErrorCode::NotWellFormed},
        ErrorRow{"CdataEndInText", "<a>x]]>y</a>",
                                   "      ^", XML_ErrorCode::NotWellFormed},
        ErrorRow{"SecondRoot", "<a/><b/>",
                               "    ^", XML_ErrorCode::JunkAfterRoot},
        ErrorRow{"TextAfterRoot", "<a></a>\n x",
                                  "\n ^", XML_ErrorCode::JunkAfterRoot},
        ErrorRow{"TextNotClosed", "<a>xyz",
                                  "      ^", XML_ErrorCode::NoElementFound},
        ErrorRow{"TagCutOff", "<a><b",
                              "   ^", XML_ErrorCode::UnclosedToken},
        ErrorRow{"CharacterCutOff", "<a>\xC3",
                                    "   ^", XML_ErrorCode::PartialCharacter},
        ErrorRow{"TrailingBracket", "<a>]",
                                    "    ^", XML_ErrorCode::NoElementFound},
        ErrorRow{"TrailingCarriageReturn", "<a>\r",
                                           "   ^", XML_ErrorCode::NoElementFound},
        ErrorRow{"CommentAfterRootCutOff", "<a/><!--",
                                           "    ^", XML_ErrorCode::UnclosedToken},
        ErrorRow{"BadByteAfterRoot", "<a/>\x01",
                                     "    ^", XML_ErrorCode::NotWellFormed}),
    test_support::errorRowName);

// Every handler suspends; resuming after each event must give the same events
// as an uninterrupted parse.
struct SuspendingRecorder : EventRecorder {
  // A handler receives only the user data, so the recorder carries the parser that the handler has
  // to stop.
  XML_Parser parser = nullptr;
  // Counts the stops the parser accepted, so a test can tell that suspension really took place.
  int suspensions = 0;
};

// Wraps a recording handler at compile time. Each instantiation is a plain function with its own
// signature, which is what the C interface takes, and no state beyond the user data is needed.
template <auto Handler, class... Args>
void suspendAfter(void* userData, Args... args) {
  // The event is recorded before the stop, so it is in the trace by the time control returns to
  // the caller of XML_Parse.
  Handler(userData, args...);
  // This cast holds only if the user data was set from a SuspendingRecorder, as
  // setSuspendingHandlers does.
  auto& recorder = *static_cast<SuspendingRecorder*>(userData);
  // The second argument 1 asks for a stop that XML_ResumeParser can continue from. A call that
  // does not return Ok is left uncounted and is not treated as a failure.
  if (XML_StopParser(recorder.parser, 1) == XML_ParseResult::Ok) ++recorder.suspensions;
}

// Takes the place of EventRecorder::listen for this recorder. The parser pointer has to be in the
// recorder before the first event, because suspendAfter reads it on every call.
void setSuspendingHandlers(XML_Parser parser, SuspendingRecorder* recorder) {
  recorder->parser = parser;
  XML_SetUserData(parser, recorder);
  // The argument types are spelled out because Args cannot be deduced from a function's address
  // alone here; they must match the handler type the setter expects.
  XML_SetElementHandler(parser, suspendAfter<EventRecorder::onStart, const XML_Char*, const XML_Char**>,
                        suspendAfter<EventRecorder::onEnd, const XML_Char*>);
  XML_SetCharacterDataHandler(parser, suspendAfter<EventRecorder::onText, const XML_Char*, int>);
  XML_SetProcessingInstructionHandler(parser, suspendAfter<EventRecorder::onPi, const XML_Char*, const XML_Char*>);
  XML_SetCommentHandler(parser, suspendAfter<EventRecorder::onComment, const XML_Char*>);
  XML_SetCdataSectionHandler(parser, suspendAfter<EventRecorder::onCdataStart>,
                             suspendAfter<EventRecorder::onCdataEnd>);
}

// Parses a document with nested entities, CDATA sections and markup behind the root, resuming
// until the parser no longer reports Suspended. The trace must equal that of a parse that never
// stopped.
TEST(ContentSuspension, ResumingAfterEveryEventGivesTheSameEvents) {
  const std::string document =
      "<!DOCTYPE a [<!ENTITY e 'x<b>y&f;</b>z<![CDATA[C]]>'><!ENTITY f 'F&#65;'>]>"
      "<a k='v'>t&e;<![CDATA[c\nd]]>&amp;<c/><?p q?><!--r--></a><!--s-->";
  // The entity holds a CDATA section too: suspension inside it must resume there.
  const std::string expected = test_support::parseDocument(document).trace;
  // The reference trace is itself checked against a literal, so a fault common to both ways of
  // parsing cannot pass unseen. "{tx}" joins the document's "t" with the "x" that opens entity e,
  // and "{yFA}" joins "y" with entity f, where "&#65;" is "A".
  ASSERT_EQ(expected,
            "<a k='v'>{tx}<b>{yFA}</b>{z}<![CDATA[{C}]]><![CDATA[{c\nd}]]>{&}<c></c><?p|q?><!--r--></a><!--s-->");
  for (std::size_t piece : {document.size(), std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}}) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    SuspendingRecorder recorder;
    setSuspendingHandlers(parser, &recorder);
    for (std::size_t offset = 0; offset < document.size(); offset += piece) {
      // The last piece may be shorter than the rest. The final flag in the call below is set only
      // when this piece reaches the end of the document.
      const std::size_t length = std::min(piece, document.size() - offset);
      XML_ParseResult result =
          XML_Parse(parser, document.data() + offset, static_cast<int>(length), offset + length == document.size());
      while (result == XML_ParseResult::Suspended) result = XML_ResumeParser(parser);
      // An ASSERT, since going on after an error would feed further pieces to a parser that has
      // already failed.
      ASSERT_EQ(result, XML_ParseResult::Ok) << XML_ErrorString(XML_GetErrorCode(parser));
    }
    EXPECT_EQ(recorder.trace(), expected) << "piece size " << piece;
    // The trace has 13 events that are not text, so more than 15 stops can be reached only if text
    // calls suspend as well. It is a lower bound because the number of text calls is not fixed.
    EXPECT_GT(recorder.suspensions, 15);
    XML_ParserFree(parser);
  }
}

// A stop with 0 as its second argument cannot be resumed: XML_Parse returns Error with
// ParsingAborted, and neither "<c/>" nor the end of "a" is reported.
TEST(ContentSuspension, StoppingForGoodAbortsWithoutFurtherEvents) {
  struct Stopper : EventRecorder {
    XML_Parser parser;
  } recorder;
  XML_Parser parser = XML_ParserCreate(nullptr);
  recorder.parser = parser;
  XML_SetUserData(parser, &recorder);
  // A lambda without captures converts to the function pointer the setter needs, so the parser is
  // reached through the user data. Attributes are ignored, which is harmless as the document has
  // none.
  XML_SetElementHandler(parser, [](void* data, const XML_Char* name, const XML_Char**) {
    auto& r = *static_cast<Stopper*>(data);
    r.add(std::string("<") + name + ">");
    if (std::string(name) == "b") XML_StopParser(r.parser, 0);
  }, EventRecorder::onEnd);
  const std::string document = "<a><b/><c/></a>";
  EXPECT_EQ(XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1), XML_ParseResult::Error);
  EXPECT_EQ(XML_GetErrorCode(parser), XML_ErrorCode::ParsingAborted);
  // The empty element is one token: its end event still comes.
  EXPECT_EQ(recorder.trace(), "<a><b></b>");
  XML_ParserFree(parser);
}

// With only a default handler set, every token reaches it in its own call, shown as D(...).
// References stay unexpanded and "\r\n" stays two characters, both in the tag and in the text,
// whereas the character data handler would get "&" and "\n". The delimiters of the CDATA section
// come apart from its content.
TEST(ContentDefaultHandler, SeesMarkupAsWritten) {
  Outcome outcome = parseDocument("<a x = '1'\r\n>&amp;&#65;\r\n<![CDATA[c]]><b/><?t d?><!--c--></a>", 0,
                                  [](XML_Parser parser, EventRecorder* recorder) {
                                    XML_SetUserData(parser, recorder);
                                    XML_SetDefaultHandler(parser, EventRecorder::onDefault);
                                  });
  EXPECT_EQ(outcome.error, XML_ErrorCode::NoError);
  EXPECT_EQ(outcome.trace, "D(<a x = '1'\r\n>)D(&amp;)D(&#65;)D(\r\n)D(<![CDATA[)D(c)D(]]>)D(<b/>)D(<?t d?>)D(<!--c-->)D(</a>)");
}

// Byte spans of events: the start tag covers the whole tag; the end event of
// an empty element is empty, at the end of the tag.
struct SpanRecorder : EventRecorder {
  XML_Parser parser;
  // Pairs of byte index and byte count, one for each element event, in the order the events come.
  std::vector<std::pair<std::int64_t, int>> spans;
};

// Has to be called from within a handler, because the index and count it reads describe the event
// being reported at that moment.
void noteSpan(void* data) {
  auto& r = *static_cast<SpanRecorder*>(data);
  r.spans.emplace_back(XML_GetCurrentByteIndex(r.parser), XML_GetCurrentByteCount(r.parser));
}

TEST(ContentPositions, EmptyElementEndEventHasAnEmptySpan) {
  SpanRecorder recorder;
  XML_Parser parser = XML_ParserCreate(nullptr);
  recorder.parser = parser;
  XML_SetUserData(parser, &recorder);
  XML_SetElementHandler(
      parser, [](void* data, const XML_Char*, const XML_Char**) { noteSpan(data); },
      [](void* data, const XML_Char*) { noteSpan(data); });
  const std::string document = "<r><a x='1'/></r>";
  ASSERT_EQ(XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1), XML_ParseResult::Ok);
  // The start tag of "a" takes the 10 bytes from 3 to 13. Its end event is then 0 bytes long at
  // 13, the same index where the 4 bytes of "</r>" begin.
  const std::vector<std::pair<std::int64_t, int>> expected = {{0, 3}, {3, 10}, {13, 0}, {13, 4}};
  EXPECT_EQ(recorder.spans, expected);
  XML_ParserFree(parser);
}

// Open elements whose raw names were in a buffer that later moved must still
// match their end tags.
TEST(ContentBuffering, EndTagsMatchAfterTheInputBufferMoved) {
  std::string document = "<root><" + std::string(40, 'e') + " a='1'>";
  std::string expected = "<root><" + std::string(40, 'e') + " a='1'>{";
  // The 300 rounds add 2590 bytes of text between the start and end tag of the long element, 2694
  // bytes in all. Even with pieces of 1000 bytes, the start tag is in the first piece and its end
  // tag in the third, so the name has to outlive the input it was read from.
  for (int k = 0; k < 300; ++k) {
    document += "text " + std::to_string(k) + " ";
    expected += "text " + std::to_string(k) + " ";
  }
  document += "</" + std::string(40, 'e') + "></root>";
  expected += "}</" + std::string(40, 'e') + "></root>";
  for (std::size_t piece : {std::size_t{1}, std::size_t{13}, std::size_t{1000}}) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    EventRecorder recorder;
    recorder.listen(parser);
    for (std::size_t offset = 0; offset < document.size(); offset += piece) {
      const int length = static_cast<int>(std::min(piece, document.size() - offset));
      // The buffer is asked for anew for each piece, since the parser may move it between calls. A
      // pointer kept from an earlier round could be stale.
      void* buffer = XML_GetBuffer(parser, length);
      ASSERT_NE(buffer, nullptr);
      std::memcpy(buffer, document.data() + offset, static_cast<std::size_t>(length));
      ASSERT_EQ(XML_ParseBuffer(parser, length, offset + length == document.size()), XML_ParseResult::Ok)
          << XML_ErrorString(XML_GetErrorCode(parser)) << " at piece size " << piece;
    }
    EXPECT_EQ(recorder.trace(), expected) << "piece size " << piece;
    XML_ParserFree(parser);
  }
}

// --- input in other encodings reaches the handlers as UTF-8

TEST(ContentEncodings, Utf16InputIsReportedAsUtf8) {
  // The text has characters of one, two, three and four UTF-8 bytes, in names, an attribute value,
  // text and instruction data. U+1F600 occurs both as a reference and as a surrogate pair, and
  // both must give the bytes F0 9F 98 80. The byte order mark must not show up in the trace.
  const std::u16string document = u"\uFEFF<\u00E9l a='\u20AC'>x\r\n\u00FC&#x1F600;<b>\U0001F600</b><?p d\u00E9?></\u00E9l>";
  const std::string expected =
      "<\xC3\xA9l a='\xE2\x82\xAC'>{x\n\xC3\xBC\xF0\x9F\x98\x80}<b>{\xF0\x9F\x98\x80}</b><?p|d\xC3\xA9?></\xC3\xA9l>";
  for (bool bigEndian : {false, true}) {
    const std::string bytes = utf16Bytes(document, bigEndian);
    // Pieces of 1 and 3 bytes end in the middle of a two-byte code unit, and so also inside the
    // surrogate pair.
    for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
      Outcome outcome = parseDocument(bytes, piece);
      EXPECT_EQ(outcome.error, XML_ErrorCode::NoError) << bigEndian << " " << piece;
      EXPECT_EQ(outcome.trace, expected) << bigEndian << " " << piece;
    }
  }
}

TEST(ContentEncodings, LongUtf16TextArrivesInSeveralCallsThatJoinToTheWholeText) {
  std::u16string text;
  std::string expectedText;
  // Every third character is U+00E9, so 1000 characters take two bytes in UTF-8 and 2000 take one:
  // 4000 bytes to deliver from 6000 bytes of input.
  for (int k = 0; k < 3000; ++k) {
    text += (k % 3 == 0) ? u'\u00E9' : u'a';
    expectedText += (k % 3 == 0) ? "\xC3\xA9" : "a";
  }
  struct Counting : EventRecorder {
    int calls = 0;
  } recorder;
  XML_Parser parser = XML_ParserCreate(nullptr);
  recorder.listen(parser);
  // Set after listen() so that it replaces the recorder's own text handler. It counts the call and
  // passes the text on, which keeps the trace complete.
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* s, int length) {
    ++static_cast<Counting*>(data)->calls;
    EventRecorder::onText(data, s, length);
  });
  const std::string bytes = utf16Bytes(u"\uFEFF<a>" + text + u"</a>", false);
  ASSERT_EQ(XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), 1), XML_ParseResult::Ok);
  EXPECT_EQ(recorder.trace(), "<a>{" + expectedText + "}</a>");
  // Four calls for 4000 bytes means 1000 bytes a call on average. The bound depends on how much
  // converted text the parser hands over at once, so a change to that amount can require a new
  // number here.
  EXPECT_GE(recorder.calls, 4);
  XML_ParserFree(parser);
}

// Latin-1 bytes from 0x80 up become two UTF-8 bytes, for example 0xFF becomes C3 BF, in names,
// values and text alike. The encoding is first taken from the XML declaration.
TEST(ContentEncodings, Latin1InputIsReportedAsUtf8) {
  const std::string document = "<?xml version='1.0' encoding='ISO-8859-1'?><\xE9 a='\xFF'>\xE0\xE9</\xE9>";
  for (std::size_t piece : {std::size_t{0}, std::size_t{1}}) {
    Outcome outcome = parseDocument(document, piece);
    EXPECT_EQ(outcome.error, XML_ErrorCode::NoError);
    EXPECT_EQ(outcome.trace, "<\xC3\xA9 a='\xC3\xBF'>{\xC3\xA0\xC3\xA9}</\xC3\xA9>");
  }
  // Here the encoding comes from the caller and the document has no declaration. Read as UTF-8,
  // the byte 0xE9 followed by "<" would be malformed.
  Outcome named = parseDocument("<a>\xE9</a>", 0, {}, "ISO-8859-1");
  EXPECT_EQ(named.trace, "<a>{\xC3\xA9}</a>");
}

// The default handler gets markup converted to UTF-8 but otherwise unchanged: the "\r\n" inside
// the tag stays, although the bytes came in as UTF-16.
TEST(ContentEncodings, DefaultHandlerGetsConvertedMarkup) {
  const std::string bytes = utf16Bytes(u"\uFEFF<a\r\n  x='\u00E9'>\u00E9</a>", true);
  Outcome outcome = parseDocument(bytes, 0, [](XML_Parser parser, EventRecorder* recorder) {
    XML_SetUserData(parser, recorder);
    XML_SetDefaultHandler(parser, EventRecorder::onDefault);
  });
  EXPECT_EQ(outcome.error, XML_ErrorCode::NoError);
  EXPECT_EQ(outcome.trace, "D(<a\r\n  x='\xC3\xA9'>)D(\xC3\xA9)D(</a>)");
}

}  // namespace

// --- every allocation failure is survivable

struct MemoryCase {
  std::string document;
  bool namespaces;
};

// Runs the same parse again and again, refusing a later allocation each time, until one run
// succeeds. Each failed run must report OutOfMemory and leave no block behind. The first document
// covers defaults, a tokenized attribute, a repeated entity and a long name; the second covers
// namespace bindings, including a prefix bound again.
TEST(ContentMemory, EveryAllocationFailureEndsTheParseCleanly) {
  const MemoryCase cases[] = {
      {"<!DOCTYPE r [<!ATTLIST e d CDATA 'dv' t NMTOKENS #IMPLIED><!ENTITY x 'a<b c=\"&#65;\">t</b>'>]>"
       "<r><" + std::string(70, 'n') + " a='1' t=' u  v '><e/>&x;&x;<![CDATA[c]]><?p d?><!--c--></" +
           std::string(70, 'n') + "></r>",
       false},
      {"<r xmlns='urn:" + std::string(60, 'd') + "' xmlns:p='urn:p'><p:" + std::string(50, 'e') + " p:a='1' p:b='2'>" +
           "<c xmlns:p='urn:q' p:a='3'/></p:" + std::string(50, 'e') + "></r>",
       true},
  };
  for (const MemoryCase& c : cases) {
    bool succeeded = false;
    long failAt = 0;
    // The limit of 2000 keeps the loop finite if no run ever succeeds; the check of succeeded
    // after the loop then fails.
    for (; failAt < 2000 && !succeeded; ++failAt) {
      FailingAllocator::reset();
      // The separator is passed as a zero-terminated string. A null pointer in its place creates a
      // parser without namespace processing.
      const XML_Char separator[] = {'|', '\0'};
      XML_Parser parser = XML_ParserCreate_MM(nullptr, FailingAllocator::suite(), c.namespaces ? separator : nullptr);
      ASSERT_NE(parser, nullptr);
      EventRecorder recorder;
      recorder.listen(parser);
      // Armed only once the parser exists, so the refusal strikes during the parse and not in
      // XML_ParserCreate_MM.
      FailingAllocator::refuseCall(failAt);
      Outcome outcome = test_support::parseInPieces(parser, recorder, c.document, 9);
      FailingAllocator::stopRefusing();
      if (outcome.error == XML_ErrorCode::NoError) {
        // A run without error means that the refused allocation was never asked for, so all
        // earlier ones have had their turn and the loop can end.
        succeeded = true;
        XML_Parser reference = c.namespaces ? XML_ParserCreateNS(nullptr, '|') : XML_ParserCreate(nullptr);
        EventRecorder expected;
        expected.listen(reference);
        // The reference parser uses the ordinary allocator and the same pieces of 9 bytes, so the
        // allocator is the only difference between the two traces.
        EXPECT_EQ(outcome.trace, test_support::parseInPieces(reference, expected, c.document, 9).trace);
        XML_ParserFree(reference);
      } else {
        EXPECT_EQ(outcome.error, XML_ErrorCode::OutOfMemory) << "failing allocation " << failAt;
      }
      XML_ParserFree(parser);
      // Checked after XML_ParserFree, because until then the parser still owns blocks. This holds
      // for runs that failed as well as for the one that succeeded.
      EXPECT_EQ(FailingAllocator::liveBlocks, 0) << "failing allocation " << failAt;
    }
    EXPECT_TRUE(succeeded);
    // The document needs allocations beyond the parser's record: each of them failed once.
    EXPECT_GT(failAt, 3) << c.document;
  }
}

// --- external general entities: the processors that start and run a child parser

// The child shares the recorder: it inherits the parent's handlers and user data.
Outcome parseWithExternalEntity(const std::string& entityText, test_support::EntityFeed feed,
                                EventRecorder& recorder) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  recorder.listen(parser);
  // The key has to equal the system identifier in the document type declaration below, since that
  // is the name under which the entity is requested.
  recorder.entities["e.xml"] = entityText;
  recorder.entityFeed = feed;
  recorder.serveExternalEntities();
  Outcome outcome =
      test_support::parseInPieces(parser, recorder, "<!DOCTYPE d [<!ENTITY ext SYSTEM 'e.xml'>]><d>&ext;</d>");
  // The recorder belongs to the caller and outlives the parser, so its list of child errors can
  // still be read afterwards.
  XML_ParserFree(parser);
  return outcome;
}

struct ExternalCase {
  const char* name;
  std::string entityText;
  // The error of the child parser. The parent does not pass it on: whatever it is, the parent
  // reports ExternalEntityRefFailed.
  XML_ErrorCode childError;
  // Compared only when the child succeeds, which is why the rows with an error leave it empty.
  std::string trace;
};

void PrintTo(const ExternalCase& row, std::ostream* out) {
  *out << row.name << ": entity " << test_support::quoted(row.entityText) << " gives "
       << test_support::errorName(row.childError) << ", " << test_support::quoted(row.trace);
}

class ExternalEntity : public testing::TestWithParam<ExternalCase> {};

TEST_P(ExternalEntity, ParsedByAChildParser) {
  const ExternalCase& c = GetParam();
  for (test_support::EntityFeed feed : {test_support::EntityFeed::Whole, test_support::EntityFeed::Bytewise}) {
    const char* how = feed == test_support::EntityFeed::Whole ? "whole" : "bytewise";
    EventRecorder recorder;
    Outcome outcome = parseWithExternalEntity(c.entityText, feed, recorder);
    // An ASSERT, because the next line reads element 0. One reference to the entity must start
    // exactly one child, even when the entity is empty.
    ASSERT_EQ(recorder.childErrors.size(), 1u) << how;
    EXPECT_EQ(recorder.childErrors[0], c.childError) << how;
    if (c.childError == XML_ErrorCode::NoError) {
      EXPECT_EQ(outcome.error, XML_ErrorCode::NoError);
      EXPECT_EQ(outcome.trace, c.trace) << how;
    } else {
      EXPECT_EQ(outcome.error, XML_ErrorCode::ExternalEntityRefFailed);
    }
  }
}

// The end of an entity is not the end of the document: a trailing "]" is plain text and a trailing
// "\r" becomes "\n", where the same input inside an unclosed root is an error. Elements must open
// and close within the same entity, or the child reports AsynchronousEntity. The Utf16 row gives
// its length of 12, 2 bytes of mark and 5 characters of 2 bytes, because its literal contains zero
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Entities, ExternalEntity,
    testing::Values(
        ExternalCase{"Content", "t<b x='1'>u</b>", XML_ErrorCode::NoError, "<d>{t}<b x='1'>{u}</b></d>"},
        ExternalCase{"TextDeclaration", "<?xml version='1.0' encoding='UTF-8'?>t<b/>", XML_ErrorCode::NoError,
                     "<d>{t}<b></b></d>"},
        ExternalCase{"ByteOrderMark", "\xEF\xBB\xBFt", XML_ErrorCode::NoError, "<d>{t}</d>"},
        ExternalCase{"Utf16", std::string("\xFF\xFE" "t\0<\0b\0/\0>\0", 12), XML_ErrorCode::NoError,
                     "<d>{t}<b></b></d>"},
        // Without a mark: "<\0" means UTF-16LE; in content any other "x\0" keeps
        // the declared encoding, whether the first byte arrives alone or not.
        ExternalCase{"Utf16LeWithoutMark", utf16Bytes(u"<b/>t", false), XML_ErrorCode::NoError, "<d><b></b>{t}</d>"},
        ExternalCase{"Utf16BeWithoutMark", utf16Bytes(u"t<b/>", true), XML_ErrorCode::NoError, "<d>{t}<b></b></d>"},
        ExternalCase{"TextThenZeroStaysUtf8", utf16Bytes(u"t<b/>", false), XML_ErrorCode::NotWellFormed, ""},
        ExternalCase{"TrailingBracket", "ab]", XML_ErrorCode::NoError, "<d>{ab]}</d>"},
        ExternalCase{"TrailingCarriageReturn", "ab\r", XML_ErrorCode::NoError, "<d>{ab\n}</d>"},
        ExternalCase{"Empty", "", XML_ErrorCode::NoError, "<d></d>"},
        ExternalCase{"ClosesOuterElement", "x</d>", XML_ErrorCode::AsynchronousEntity, ""},
        ExternalCase{"LeavesElementOpen", "<b>x", XML_ErrorCode::AsynchronousEntity, ""},
        ExternalCase{"SecondTextDeclaration", "<?xml encoding='UTF-8'?><?xml encoding='UTF-8'?>",
                     XML_ErrorCode::MisplacedDeclaration, ""},
        ExternalCase{"Mismatched", "<b></c>", XML_ErrorCode::MismatchedTag, ""}),
    [](const testing::TestParamInfo<ExternalCase>& row) { return std::string(row.param.name); });

// An empty piece fixes no encoding: the text after it is still detected.
TEST(ExternalEntityPieces, EmptyFirstPieceWaitsForTheEncoding) {
  for (const std::string& text : {std::string("t<b/>"), utf16Bytes(u"\uFEFFt<b/>", true)}) {
    XML_Parser parent = XML_ParserCreate(nullptr);
    // The child is created straight from a parent that has parsed nothing, with an empty context,
    // so the test can feed it piece by piece without a document around it.
    XML_Parser child = XML_ExternalEntityParserCreate(parent, "", nullptr);
    ASSERT_NE(child, nullptr);
    EventRecorder recorder;
    recorder.listen(child);
    ASSERT_NE(XML_GetBuffer(child, 16), nullptr);
    // Zero bytes, and not the last piece. Were the encoding settled here, the UTF-16 text with its
    // mark in the next call would be read wrongly.
    ASSERT_EQ(XML_ParseBuffer(child, 0, 0), XML_ParseResult::Ok);
    ASSERT_EQ(XML_Parse(child, text.data(), static_cast<int>(text.size()), 1), XML_ParseResult::Ok)
        << XML_ErrorString(XML_GetErrorCode(child));
    EXPECT_EQ(recorder.trace(), "{t}<b></b>");
    XML_ParserFree(child);
    XML_ParserFree(parent);
  }
}

// While more input may follow, a trailing "]" is held back.
TEST(ExternalEntityPieces, TrailingBracketWaitsForMoreInput) {
  XML_Parser parent = XML_ParserCreate(nullptr);
  XML_Parser child = XML_ExternalEntityParserCreate(parent, "", nullptr);
  ASSERT_NE(child, nullptr);
  EventRecorder recorder;
  recorder.listen(child);
  ASSERT_EQ(XML_Parse(child, "ab]", 3, 0), XML_ParseResult::Ok);
  // The "]" could be the start of "]]>", which is an error in text, so only "ab" can be reported
  // so far.
  EXPECT_EQ(recorder.text(), "ab");
  // An empty final piece tells the parser that nothing follows, and this releases the "]" as text.
  ASSERT_EQ(XML_Parse(child, "", 0, 1), XML_ParseResult::Ok);
  EXPECT_EQ(recorder.trace(), "{ab]}");
  XML_ParserFree(child);
  XML_ParserFree(parent);
}
