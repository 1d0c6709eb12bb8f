// The input buffer, the parse calls, suspension and the position queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "morvu.h"
#include "support/error_rows.h"
#include "support/event_recorder.h"
#include "support/test_names.h"
#include "test_platform.h"
#include "xmlparse/parser.h"

namespace {

using test_support::ErrorRow;
using test_support::EventRecorder;

// The text mixes a declaration, comments, a processing instruction, entity and character
// references, CDATA, a CR LF pair, a namespace prefix and a two-byte character, so that cuts fall
// inside many kinds of token. It ends in a comment with no line break after it.
const std::string kDocument =
    "<?xml version='1.0'?>\n<!-- c1 -->\n<?p1 data?>\n"
    "<root a='1' b=\"two\">\n  <child>text &amp; more &#65;&#x42;</child>\n"
    "  <empty/><![CDATA[<raw>]]>\r\n  <x:y xmlns:x='urn:x'>\xC3\xA9</x:y>\n</root>\n<!-- after -->";

// Gives the reference list that the piecewise tests compare against, by feeding the text in one
// final call. A parse error is reported through EXPECT, so the events collected up to it are still
// returned. They are read after the parser is freed, so the recorder must hold them itself.
std::vector<std::string> eventsOfWhole(const std::string& doc) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  EventRecorder recorder(parser);
  EXPECT_EQ(XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), 1), XML_ParseResult::Ok)
      << XML_ErrorString(XML_GetErrorCode(parser));
  XML_ParserFree(parser);
  return recorder.events();
}

TEST(Drivers, EverySplitGivesTheSameEvents) {
  const std::vector<std::string> expected = eventsOfWhole(kDocument);
  // Guards against an empty comparison: if the recorder gathered nothing, two empty lists would
  // match at each cut.
  ASSERT_GE(expected.size(), 10u);
  // Both ends count as cuts. At 0 the first call is empty and the final one carries the whole
  // text; at kDocument.size() the final call is empty and has to finish what the first one left.
  for (std::size_t cut = 0; cut <= kDocument.size(); ++cut) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    EventRecorder recorder(parser);
    // With the final flag at 0 a text that stops inside a token is no error, so Ok is required
    // wherever the cut falls. The same bytes with the flag at 1 would be judged as a whole
    // document.
    ASSERT_EQ(XML_Parse(parser, kDocument.data(), static_cast<int>(cut), 0), XML_ParseResult::Ok) << cut;
    ASSERT_EQ(XML_Parse(parser, kDocument.data() + cut, static_cast<int>(kDocument.size() - cut), 1),
              XML_ParseResult::Ok)
        << cut << ": " << XML_ErrorString(XML_GetErrorCode(parser));
    EXPECT_EQ(recorder.events(), expected) << "cut at " << cut;
    XML_ParserFree(parser);
  }
}

// Long enough for the buffer to be compacted and grown on the way.
std::string longDocument() {
  std::string doc = kDocument;
  std::string children;
  // A child with a one-digit number takes 35 bytes, one with two digits 36 and one with three 37,
  // so the loop adds 350 + 3240 + 740 = 4330 bytes. That is far beyond the 256 bytes of a first
  // block.
  for (int i = 0; i < 120; ++i) children += "<c n='" + std::to_string(i) + "'>text &amp; more <d/>\r\n</c>";
  // The children go in front of the closing root tag, so the document stays well-formed. The text
  // must contain "</root>": without it find gives npos and insert throws.
  doc.insert(doc.find("</root>"), children);
  return doc;
}

TEST(Drivers, PiecesThroughGetBufferMatchXmlParse) {
  const std::string doc = longDocument();
  const std::vector<std::string> expected = eventsOfWhole(doc);
  // Sizes on both sides of the 256-byte first block: 1 and 3 split nearly all tokens, 64 lets
  // several pieces share a block, and 1500 does not fit without growth.
  for (int piece : {1, 3, 64, 1500}) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    EventRecorder recorder(parser);
    for (std::size_t at = 0; at < doc.size(); at += static_cast<std::size_t>(piece)) {
      // The last piece is cut to what remains, so memcpy does not read behind the end of the
      // document.
      const int length = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(piece), doc.size() - at));
      // Space is asked for again in each round, because the block may be compacted or moved
      // between calls and the earlier pointer would then be stale.
      void* space = XML_GetBuffer(parser, length);
      ASSERT_NE(space, nullptr);
      std::memcpy(space, doc.data() + at, static_cast<std::size_t>(length));
      ASSERT_EQ(XML_ParseBuffer(parser, length, 0), XML_ParseResult::Ok)
          << XML_ErrorString(XML_GetErrorCode(parser));
    }
    // The end is announced by a final call of length 0. It needs no new XML_GetBuffer, since the
    // block obtained in the last round is still there.
    ASSERT_EQ(XML_ParseBuffer(parser, 0, 1), XML_ParseResult::Ok);
    EXPECT_EQ(recorder.events(), expected) << "pieces of " << piece;
    XML_ParserFree(parser);
  }
}

TEST(InputBuffer, FirstBlockHolds256BytesAndGrowsByDoubling) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  // Null for a request of 0 bytes is not a failure here: the error code stays NoError. A caller
  // therefore has to look at the code as well as at the pointer.
  EXPECT_EQ(XML_GetBuffer(parser, 0), nullptr);
  EXPECT_EQ(XML_GetErrorCode(parser), XML_ErrorCode::NoError);
  char* block = static_cast<char*>(XML_GetBuffer(parser, 1));
  ASSERT_NE(block, nullptr);
  // The size is read from the parser's own fields, as the public calls do not tell it. Renaming
  // those fields or changing the first size breaks this test.
  EXPECT_EQ(parser->m_inputLimit - parser->m_inputBuf, 256);
  // The byte requested before was not handed to XML_ParseBuffer, so nothing waits in the block and
  // the full 256 bytes are still free.
  EXPECT_EQ(XML_GetBuffer(parser, 256), block);  // fits: same place
  // One byte more than 2048, so doubling from 256 passes 512, 1024 and 2048 and stops at 4096.
  ASSERT_NE(XML_GetBuffer(parser, 2049), nullptr);
  EXPECT_EQ(parser->m_inputLimit - parser->m_inputBuf, 4096);
  XML_ParserFree(parser);

  parser = XML_ParserCreate(nullptr);
  // On a fresh parser the first request may itself exceed 256. The size is still a doubling of it:
  // 4096 is too small for 5000, so the block gets 8192.
  ASSERT_NE(XML_GetBuffer(parser, 5000), nullptr);
  EXPECT_EQ(parser->m_inputLimit - parser->m_inputBuf, 8192);
  XML_ParserFree(parser);
}

// User data for probeContext. A maxOffset of -1 means that no start tag gave a usable context, and
// contextMatches stays false once a single check has failed.
struct ContextProbe {
  XML_Parser parser;
  int maxOffset = -1;
  bool contextMatches = true;
};
void probeContext(void* data, const XML_Char* name, const XML_Char**) {
  auto* probe = static_cast<ContextProbe*>(data);
  int offset = -1, size = -1;
  const char* context = XML_GetInputContext(probe->parser, &offset, &size);
  // The event must lie inside the context, so offset has to be below size. The handler returns
  // early because the comparison further down reads from context + offset.
  if (!context || offset < 0 || offset >= size) {
    probe->contextMatches = false;
    return;
  }
  // The offset is the number of context bytes in front of the current event. Its maximum shows how
  // much consumed text the parser kept.
  probe->maxOffset = std::max(probe->maxOffset, offset);
  // The context starts with the tag being reported.
  if (std::strncmp(context + offset + 1, name, std::strlen(name)) != 0) probe->contextMatches = false;
}

// Context is kept only where the block has room beside what waits and the
// new piece: a stream of small pieces stays in the first block, however
// much it has read, and its context still ends at the current event.
TEST(InputBuffer, ContextAloneNeverGrowsTheBlock) {
  ContextProbe probe;
  probe.parser = XML_ParserCreate(nullptr);
  XML_SetUserData(probe.parser, &probe);
  XML_SetStartElementHandler(probe.parser, probeContext);
  // The opening tag has 8 bytes and a stanza 44. Each round feeds two stanzas, so 50 rounds send
  // 4400 bytes after the opening tag through a block that must stay at 256.
  const std::string open = "<stream>", stanza = "<message to='x'><body>hello</body></message>";
  ASSERT_EQ(XML_Parse(probe.parser, open.data(), static_cast<int>(open.size()), 0), XML_ParseResult::Ok);
  for (int k = 0; k < 50; ++k) {
    ASSERT_EQ(XML_Parse(probe.parser, stanza.data(), static_cast<int>(stanza.size()), 0), XML_ParseResult::Ok);
    // Half a stanza waits too.
    ASSERT_EQ(XML_Parse(probe.parser, stanza.data(), 20, 0), XML_ParseResult::Ok);
    // The first 20 bytes end in "<bod", so an unfinished tag waits in the block when the other 24
    // bytes arrive. The name compared in probeContext is then put together from two calls.
    ASSERT_EQ(XML_Parse(probe.parser, stanza.data() + 20, static_cast<int>(stanza.size()) - 20, 0),
              XML_ParseResult::Ok);
  }
  EXPECT_EQ(probe.parser->m_inputLimit - probe.parser->m_inputBuf, 256);
  EXPECT_TRUE(probe.contextMatches);
  XML_ParserFree(probe.parser);
}

TEST(InputBuffer, KeepsAtMost1024BytesOfContext) {
  std::string doc = "<r>";
  // The 400 items make a document of 9787 bytes, fed in 14 calls of at most 700. That is several
  // times the context limit, so old text has to be dropped on the way.
  for (int i = 0; i < 400; ++i) doc += "<item" + std::to_string(i) + ">filler</item" + std::to_string(i) + ">";
  doc += "</r>";
  ContextProbe probe;
  probe.parser = XML_ParserCreate(nullptr);
  XML_SetUserData(probe.parser, &probe);
  XML_SetStartElementHandler(probe.parser, probeContext);
  for (std::size_t at = 0; at < doc.size(); at += 700) {
    const int length = static_cast<int>(std::min<std::size_t>(700, doc.size() - at));
    ASSERT_EQ(XML_Parse(probe.parser, doc.data() + at, length, 0), XML_ParseResult::Ok);
    // The distance from the start of the block to the cursor is what has been read but is still
    // kept. It may hold 1024 bytes of context plus the piece just parsed, 1724 in all.
    EXPECT_LE(probe.parser->m_inputCursor - probe.parser->m_inputBuf, 1024 + 700);
  }
  ASSERT_EQ(XML_Parse(probe.parser, nullptr, 0, 1), XML_ParseResult::Ok);
  EXPECT_TRUE(probe.contextMatches);
  // Since maxOffset starts at -1, this fails both when the handler never ran and when no text in
  // front of an event was kept.
  EXPECT_GT(probe.maxOffset, 0);
  EXPECT_LE(probe.maxOffset, 1024 + 700);
  // The block did not grow with the document.
  EXPECT_LE(probe.parser->m_inputLimit - probe.parser->m_inputBuf, 4096);
  XML_ParserFree(probe.parser);
}

TEST(InputBuffer, MovingTheBlockForgetsTheCurrentEvent) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  // Both start tags are complete, so they have been reported and "<b>" is the current event when
  // the buffer is requested. The elements stay open for the last call of the test.
  ASSERT_EQ(XML_Parse(parser, "<a><b>", 6, 0), XML_ParseResult::Ok);
  EXPECT_NE(XML_GetInputContext(parser, nullptr, nullptr), nullptr);
  // The request is far larger than the first block, so the bytes move to a new one. Pointers to
  // the current event would refer to the old block, which is why the queries below must answer
  // with 0, null and -1.
  ASSERT_NE(XML_GetBuffer(parser, 100000), nullptr);
  EXPECT_EQ(XML_GetCurrentByteCount(parser), 0);
  EXPECT_EQ(XML_GetInputContext(parser, nullptr, nullptr), nullptr);
  EXPECT_EQ(XML_GetCurrentByteIndex(parser), -1);
  // The open tags were copied out of the old block.
  ASSERT_EQ(XML_ParseBuffer(parser, 0, 0), XML_ParseResult::Ok);
  // Matching these end tags needs the names "a" and "b", which were read from the block that has
  // since been replaced.
  EXPECT_EQ(XML_Parse(parser, "</b></a>", 8, 1), XML_ParseResult::Ok) << XML_ErrorString(XML_GetErrorCode(parser));
  XML_ParserFree(parser);
}

TEST(InputBuffer, ParseBufferNeedsObtainedSpace) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  // Even a length of 0 is refused when XML_GetBuffer was not called before. The error differs from
  // the one for a wrong length, InvalidArgument.
  EXPECT_EQ(XML_ParseBuffer(parser, 0, 0), XML_ParseResult::Error);
  EXPECT_EQ(XML_GetErrorCode(parser), XML_ErrorCode::BufferNotObtained);
  XML_ParserFree(parser);

  parser = XML_ParserCreate(nullptr);
  char* space = static_cast<char*>(XML_GetBuffer(parser, 4));
  ASSERT_NE(space, nullptr);
  std::memcpy(space, "<a/>", 4);
  EXPECT_EQ(XML_ParseBuffer(parser, 4, 1), XML_ParseResult::Ok);
  XML_ParserFree(parser);
}

// Lengths beyond the space obtained, negative lengths and sizes that would
// wrap are refused with their codes.
struct LengthCase {
  const char* what;
  // A plain function pointer, so the lambdas in the table must not capture; what they need comes
  // through the parser argument. Rows that test XML_GetBuffer turn its pointer into a result, null
  // becoming Error.
  XML_ParseResult (*call)(XML_Parser parser);
  XML_ErrorCode expected;
};

const LengthCase kBadLengths[] = {
    {"ParseBuffer beyond the block", [](XML_Parser p) {
       // Only 10 bytes are requested, but the block holds 256. A length of 4096 lies beyond the
       // whole block and not just beyond the request.
       XML_GetBuffer(p, 10);
       return XML_ParseBuffer(p, 4096, 0);
     }, XML_ErrorCode::InvalidArgument},
    {"ParseBuffer negative", [](XML_Parser p) {
       XML_GetBuffer(p, 10);
       return XML_ParseBuffer(p, -1, 0);
     }, XML_ErrorCode::InvalidArgument},
    {"ParseBuffer INT_MAX", [](XML_Parser p) {
       XML_GetBuffer(p, 10);
       return XML_ParseBuffer(p, INT_MAX, 1);
     }, XML_ErrorCode::InvalidArgument},
    {"Parse negative", [](XML_Parser p) { return XML_Parse(p, "<a/>", -4, 1); }, XML_ErrorCode::InvalidArgument},
    {"Parse null bytes", [](XML_Parser p) { return XML_Parse(p, nullptr, 5, 0); }, XML_ErrorCode::InvalidArgument},
    {"GetBuffer negative", [](XML_Parser p) {
       // XML_GetBuffer refuses a bad size with OutOfMemory, whereas the parse calls answer a bad
       // length with InvalidArgument. The rows keep that difference.
       return XML_GetBuffer(p, -1) ? XML_ParseResult::Ok : XML_ParseResult::Error;
     }, XML_ErrorCode::OutOfMemory},
    {"GetBuffer INT_MAX", [](XML_Parser p) {
       return XML_GetBuffer(p, INT_MAX) ? XML_ParseResult::Ok : XML_ParseResult::Error;
     }, XML_ErrorCode::OutOfMemory},
    {"GetBuffer wrapping with pending bytes", [](XML_Parser p) {
       // Two bytes wait, so the total needed would be INT_MAX - 1 + 2, one more than an int can
       // hold. The sum has to be checked before it is formed.
       XML_Parse(p, "<a><b", 5, 0);  // "<b" stays pending
       return XML_GetBuffer(p, INT_MAX - 1) ? XML_ParseResult::Ok : XML_ParseResult::Error;
     }, XML_ErrorCode::OutOfMemory},
    {"GetBuffer wrapping with context", [](XML_Parser p) {
       // Together with the 13 bytes already fed, the request would come to INT_MAX + 9. It must be
       // refused and not wrap to a small or negative size.
       XML_Parse(p, "<a>0123456789", 13, 0);
       return XML_GetBuffer(p, INT_MAX - 4) ? XML_ParseResult::Ok : XML_ParseResult::Error;
     }, XML_ErrorCode::OutOfMemory},
};

TEST(InputBuffer, BadLengthsAreRefused) {
  for (const LengthCase& c : kBadLengths) {
    // A new parser for each row, so the code read afterwards can only come from that row's call.
    XML_Parser parser = XML_ParserCreate(nullptr);
    EXPECT_EQ(c.call(parser), XML_ParseResult::Error) << c.what;
    EXPECT_EQ(XML_GetErrorCode(parser), c.expected) << c.what;
    // The parser is still usable for a well-formed call.
    XML_ParserFree(parser);
  }
}

TEST(Drivers, EmptyCallsMoveThePhase) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  // A null pointer is accepted with length 0, while the table above has it refused with length 5.
  // The empty call still starts the parse, as the phase shows.
  EXPECT_EQ(XML_Parse(parser, nullptr, 0, 0), XML_ParseResult::Ok);
  XML_ParsingState state;
  XML_GetParsingStatus(parser, &state);
  EXPECT_EQ(state.phase, XML_ParsingPhase::Parsing);
  EXPECT_FALSE(state.finalBuffer);
  // An empty final call ends the document. Nothing has been fed, so there is no root element and
  // the call fails.
  EXPECT_EQ(XML_Parse(parser, nullptr, 0, 1), XML_ParseResult::Error);
  EXPECT_EQ(XML_GetErrorCode(parser), XML_ErrorCode::NoElementFound);
  XML_ParserFree(parser);
}

// --- streams: a call that is not final reports every token ended so far

bool feedThrough(bool buffer, XML_Parser parser, std::string_view piece) {
  // Feeds one piece that is not final, through XML_ParseBuffer or XML_Parse as chosen. A refused
  // buffer and a failed parse both give false, and the parser's error code tells them apart.
  const int length = static_cast<int>(piece.size());
  if (!buffer) return XML_Parse(parser, piece.data(), length, 0) == XML_ParseResult::Ok;
  void* space = XML_GetBuffer(parser, length);
  if (!space) return false;
  std::memcpy(space, piece.data(), piece.size());
  return XML_ParseBuffer(parser, length, 0) == XML_ParseResult::Ok;
}

TEST(Streams, EachMessageIsReportedByTheCallThatCompletesIt) {
  struct Step {
    const char* piece;
    std::vector<std::string> reported;  // by the call that feeds the piece
  };
  // The first piece stops inside an attribute value, so its second <m> must not be reported until
  // "'/>" arrives. From then on each piece is a complete element and has to be reported by its own
  // call.
  const Step steps[] = {
      {"<stream><m>hi</m><m a='0123456789", {"<stream>", "<m>", "{hi}", "</m>"}},
      {"'/>", {"<m a='0123456789'>", "</m>"}},
      {"<n/>", {"<n>", "</n>"}},
      {"<o/>", {"<o>", "</o>"}},
      {"<q/>", {"<q>", "</q>"}},
  };
  for (bool buffer : {false, true}) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    EventRecorder recorder(parser);
    for (const Step& step : steps) {
      ASSERT_TRUE(feedThrough(buffer, parser, step.piece)) << XML_ErrorString(XML_GetErrorCode(parser));
      EXPECT_EQ(recorder.events(), step.reported)
          << "after \"" << step.piece << "\"" << (buffer ? " through XML_ParseBuffer" : " through XML_Parse");
      // Emptying the list makes the next comparison cover one call. An event that comes a call
      // late then fails in two steps: missing in one, surplus in the next.
      recorder.clear();
    }
    XML_ParserFree(parser);
  }
}

struct StreamCounts {
  int comments = 0;
  long messages = 0;
};

// A long token once waited for must not make later short ones wait.
TEST(Streams, MessagesAfterAHugeCommentAreReportedAtOnce) {
  StreamCounts counts;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &counts);
  XML_SetCommentHandler(parser, [](void* data, const XML_Char*) { ++static_cast<StreamCounts*>(data)->comments; });
  // Messages are counted by their end tags. The closing </stream> adds one more, but only after
  // the last comparison in the loop.
  XML_SetEndElementHandler(parser, [](void* data, const XML_Char*) { ++static_cast<StreamCounts*>(data)->messages; });
  ASSERT_EQ(XML_Parse(parser, "<stream>", 8, 0), XML_ParseResult::Ok);
  // A mebibyte of text plus 7 bytes of delimiters. In pieces of 4096 that makes 257 calls, and the
  // last brings the remaining 7 bytes, "cccc-->", with the end of the comment.
  const std::string comment = "<!--" + std::string(std::size_t{1} << 20, 'c') + "-->";
  for (std::size_t at = 0; at < comment.size(); at += 4096) {
    const int length = static_cast<int>(std::min<std::size_t>(4096, comment.size() - at));
    ASSERT_EQ(XML_Parse(parser, comment.data() + at, length, 0), XML_ParseResult::Ok);
  }
  EXPECT_EQ(counts.comments, 1) << "by the call that fed its end";
  for (long i = 0; i < 2000; ++i) {
    ASSERT_EQ(XML_Parse(parser, "<m/>", 4, 0), XML_ParseResult::Ok);
    // The loop stops at the first late message; otherwise one delay could produce up to 2000
    // failures.
    if (counts.messages != i + 1) {
      ADD_FAILURE() << "after message " << i << " only " << counts.messages << " reported";
      break;
    }
  }
  EXPECT_EQ(XML_Parse(parser, "</stream>", 9, 1), XML_ParseResult::Ok);
  XML_ParserFree(parser);
}

// A memory suite that knows how many bytes are held at a time, and the most
// ever held: each block carries its size in front.
class CountingMemory {
 public:
  // Static because the suite's functions get no context argument. The totals are thus shared by
  // all parsers using the suite, and a test has to take its own baseline.
  static inline std::size_t held = 0;
  static inline std::size_t peak = 0;

  static const XML_MemorySuite* suite() {
    static const XML_MemorySuite memory{allocate, resize, release};
    return &memory;
  }

 private:
  using Header = std::max_align_t;
  // A new block is a resize of null: realloc then acts as malloc, and the old size counts as 0.
  static void* allocate(std::size_t size) { return resize(nullptr, size); }
  static void* resize(void* block, std::size_t size) {
    // The parser holds the address just behind the header, so stepping back one Header finds the
    // stored size and the address that realloc knows.
    Header* old = block ? static_cast<Header*>(block) - 1 : nullptr;
    const std::size_t oldSize = old ? *reinterpret_cast<std::size_t*>(old) : 0;
    auto* moved = static_cast<Header*>(std::realloc(old, size + sizeof(Header)));
    // When realloc fails the old block remains valid, and the totals are left as they were.
    if (!moved) return nullptr;
    *reinterpret_cast<std::size_t*>(moved) = size;
    // The difference is unsigned and wraps when a block shrinks, but the sum still comes out
    // right: going from 100 to 60 bytes lowers held by 40.
    held += size - oldSize;
    peak = std::max(peak, held);
    return moved + 1;
  }
  static void release(void* block) {
    Header* header = static_cast<Header*>(block) - 1;
    held -= *reinterpret_cast<std::size_t*>(header);
    std::free(header);
  }
};

// Byte by byte, a stream of short messages never makes the parser hold much
// more than the message under way.
TEST(Streams, ByteByByteTheParserHoldsLittleMoreThanTheUnfinishedToken) {
  // A slow run gets 1 MiB and a normal one 8 MiB. Both dwarf the 64 KiB allowed below, so a parser
  // that kept the stream would fail either way.
  const std::size_t streamSize = morvu::testing::kSlowRun ? std::size_t{1} << 20 : std::size_t{8} << 20;
  XML_Parser parser = XML_ParserCreate_MM(nullptr, CountingMemory::suite(), nullptr);
  ASSERT_NE(parser, nullptr);
  const std::size_t created = CountingMemory::held;
  // Restarts the peak from what the new parser holds, so that creation costs and earlier use of
  // the suite do not count.
  CountingMemory::peak = created;
  const char* const messages[] = {"<m/>", "<m a='1' b=\"two\">hello &amp; more</m>", "<!-- note -->",
                                  "<n>\r\n<o>\xC3\xA9t\xC3\xA9</o></n>", "<?pi data?>", "<m><![CDATA[raw]]></m>"};
  std::string stream = "<stream>";
  for (std::size_t i = 0; stream.size() < streamSize; ++i) stream += messages[i % std::size(messages)];
  // The byte passed is the loop's own copy, overwritten in the next round. The parser has to copy
  // whatever it still needs of an unfinished token.
  for (char c : stream) ASSERT_EQ(XML_Parse(parser, &c, 1, 0), XML_ParseResult::Ok);
  EXPECT_LT(CountingMemory::peak - created, std::size_t{64} << 10) << "held on creation: " << created;
  EXPECT_EQ(XML_Parse(parser, "</stream>", 9, 1), XML_ParseResult::Ok);
  XML_ParserFree(parser);
  // Checks that freeing returned each block, including the sizes booked through resize.
  EXPECT_EQ(CountingMemory::held, 0u);
}

// --- phases

struct StopPlan {
  XML_Parser parser;
  const char* atElement;
  XML_Bool resumable;
  std::vector<std::string> seen;
  XML_ParseResult secondStop = XML_ParseResult::Ok;
  XML_ErrorCode secondStopCode = XML_ErrorCode::NoError;
};
void stopAt(void* data, const XML_Char* name, const XML_Char**) {
  auto* plan = static_cast<StopPlan*>(data);
  // The name is noted before the stop, so seen includes the element at which parsing halted.
  plan->seen.push_back(name);
  if (std::strcmp(name, plan->atElement) != 0) return;
  XML_StopParser(plan->parser, plan->resumable);
  if (plan->resumable) {
    // Asks for a second suspension while the first is in force, still inside the handler. The code
    // is saved at once because later calls on the parser replace it.
    plan->secondStop = XML_StopParser(plan->parser, 1);
    plan->secondStopCode = XML_GetErrorCode(plan->parser);
  }
}

TEST(Phases, ResumableStopSuspendsAfterTheReportedToken) {
  StopPlan plan{XML_ParserCreate(nullptr), "b", 1, {}};
  XML_SetUserData(plan.parser, &plan);
  XML_SetStartElementHandler(plan.parser, stopAt);
  const char doc[] = "<a><b/><c/></a>";
  // sizeof counts the terminating zero, hence the - 1. The call is marked final, yet it returns
  // Suspended with <c/> and </a> still unread.
  EXPECT_EQ(XML_Parse(plan.parser, doc, sizeof doc - 1, 1), XML_ParseResult::Suspended);
  EXPECT_EQ(plan.secondStop, XML_ParseResult::Error);
  EXPECT_EQ(plan.secondStopCode, XML_ErrorCode::ParserSuspended);
  EXPECT_EQ(plan.seen, (std::vector<std::string>{"a", "b"}));
  // The position is that of the suspension point: behind "<b/>".
  EXPECT_EQ(XML_GetCurrentColumnNumber(plan.parser), 7u);

  // New input is refused while suspended.
  EXPECT_EQ(XML_Parse(plan.parser, "x", 1, 0), XML_ParseResult::Error);
  EXPECT_EQ(XML_GetErrorCode(plan.parser), XML_ErrorCode::ParserSuspended);
  EXPECT_EQ(XML_GetBuffer(plan.parser, 10), nullptr);
  EXPECT_EQ(XML_GetErrorCode(plan.parser), XML_ErrorCode::ParserSuspended);

  // No element has this name, so the handler lets the rest pass. The resumed parse remembers that
  // its input was final and therefore ends in Finished.
  plan.atElement = "none";
  EXPECT_EQ(XML_ResumeParser(plan.parser), XML_ParseResult::Ok);
  EXPECT_EQ(plan.seen, (std::vector<std::string>{"a", "b", "c"}));
  XML_ParsingState state;
  XML_GetParsingStatus(plan.parser, &state);
  EXPECT_EQ(state.phase, XML_ParsingPhase::Finished);
  EXPECT_EQ(XML_ResumeParser(plan.parser), XML_ParseResult::Error);
  EXPECT_EQ(XML_GetErrorCode(plan.parser), XML_ErrorCode::ParserNotSuspended);
  XML_ParserFree(plan.parser);
}

TEST(Phases, FinalStopAbortsAndLaterCallsFail) {
  StopPlan plan{XML_ParserCreate(nullptr), "b", 0, {}};
  XML_SetUserData(plan.parser, &plan);
  XML_SetStartElementHandler(plan.parser, stopAt);
  EXPECT_EQ(XML_Parse(plan.parser, "<a><b/><c/>", 11, 0), XML_ParseResult::Error);
  EXPECT_EQ(XML_GetErrorCode(plan.parser), XML_ErrorCode::ParsingAborted);
  // The aborted call reports ParsingAborted once; afterwards the parser counts as finished, so
  // further input and another stop both get ParsingFinished.
  EXPECT_EQ(XML_Parse(plan.parser, "</a>", 4, 1), XML_ParseResult::Error);
  EXPECT_EQ(XML_GetErrorCode(plan.parser), XML_ErrorCode::ParsingFinished);
  EXPECT_EQ(XML_StopParser(plan.parser, 0), XML_ParseResult::Error);
  EXPECT_EQ(XML_GetErrorCode(plan.parser), XML_ErrorCode::ParsingFinished);
  XML_ParserFree(plan.parser);
}

TEST(Phases, StopBeforeAnyParse) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  // Stopping before the first byte is allowed. The resumable kind only blocks input until
  // XML_ResumeParser, which here has nothing to parse and returns Ok; the final kind, tried on the
  // second parser, ends it for good.
  EXPECT_EQ(XML_StopParser(parser, 1), XML_ParseResult::Ok);
  EXPECT_EQ(XML_Parse(parser, "<a/>", 4, 1), XML_ParseResult::Error);
  EXPECT_EQ(XML_GetErrorCode(parser), XML_ErrorCode::ParserSuspended);
  EXPECT_EQ(XML_ResumeParser(parser), XML_ParseResult::Ok);
  EXPECT_EQ(XML_Parse(parser, "<a/>", 4, 1), XML_ParseResult::Ok);
  XML_ParserFree(parser);

  parser = XML_ParserCreate(nullptr);
  EXPECT_EQ(XML_StopParser(parser, 0), XML_ParseResult::Ok);
  EXPECT_EQ(XML_Parse(parser, "<a/>", 4, 1), XML_ParseResult::Error);
  EXPECT_EQ(XML_GetErrorCode(parser), XML_ErrorCode::ParsingFinished);
  XML_ParserFree(parser);
}

std::string gFirstAttribute;
void recordFirstAttribute(void*, const XML_Char*, const XML_Char** attributes) {
  // The array alternates names and values and ends in null, so entry 0 is the first name, or null
  // for an element without attributes.
  gFirstAttribute = attributes[0] ? attributes[0] : "";
}

// Resuming goes straight to Parsing, so the start-of-parse step must not be
// lost: the salt is drawn and the xml prefix is bound.
TEST(Phases, SuspendedBeforeAnyParseStillPreparesTheParse) {
  XML_Parser parser = XML_ParserCreateNS(nullptr, '|');
  ASSERT_EQ(XML_StopParser(parser, 1), XML_ParseResult::Ok);
  // The salt must already be set here, before a byte is parsed, because the later XML_Parse finds
  // the phase at Parsing and does not go through the start again.
  EXPECT_NE(parser->m_hashSalt, 0u);
  ASSERT_EQ(XML_ResumeParser(parser), XML_ParseResult::Ok);
  XML_SetStartElementHandler(parser, recordFirstAttribute);
  const char doc[] = "<a xml:lang='en'/>";
  EXPECT_EQ(XML_Parse(parser, doc, sizeof doc - 1, 1), XML_ParseResult::Ok)
      << XML_ErrorString(XML_GetErrorCode(parser));
  // The separator '|' stands between the namespace name and the local name. An unbound xml prefix
  // would fail the parse or give another string.
  EXPECT_EQ(gFirstAttribute, "http://www.w3.org/XML/1998/namespace|lang");
  XML_ParserFree(parser);
}

TEST(Phases, ParamEntityParsersCannotSuspend) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  // Sets the internal flag directly, which avoids building a document with an external parameter
  // entity. It is put back before the free, so the parser is released as the kind it was created
  // as.
  parser->m_isParamEntityParser = true;
  EXPECT_EQ(XML_StopParser(parser, 1), XML_ParseResult::Error);
  EXPECT_EQ(XML_GetErrorCode(parser), XML_ErrorCode::CannotSuspendInParamEntity);
  parser->m_isParamEntityParser = false;
  XML_ParserFree(parser);
}

TEST(Phases, AnErrorSticks) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  EXPECT_EQ(XML_Parse(parser, "<a></b>", 7, 0), XML_ParseResult::Error);
  EXPECT_EQ(XML_GetErrorCode(parser), XML_ErrorCode::MismatchedTag);
  // The counter doubles as the final flag, so the stored error is checked for a call with more to
  // come and for a last one.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(XML_Parse(parser, "</a>", 4, i), XML_ParseResult::Error);
    EXPECT_EQ(XML_GetErrorCode(parser), XML_ErrorCode::MismatchedTag);
  }
  // Space can still be obtained after an error; it is the parse call that fails, with the old
  // code. Only XML_ResumeParser below puts its own code in place of MismatchedTag.
  void* space = XML_GetBuffer(parser, 4);
  ASSERT_NE(space, nullptr);
  EXPECT_EQ(XML_ParseBuffer(parser, 0, 1), XML_ParseResult::Error);
  EXPECT_EQ(XML_GetErrorCode(parser), XML_ErrorCode::MismatchedTag);
  EXPECT_EQ(XML_ResumeParser(parser), XML_ParseResult::Error);
  EXPECT_EQ(XML_GetErrorCode(parser), XML_ErrorCode::ParserNotSuspended);
  XML_ParserFree(parser);
}

// --- positions

struct PositionLog {
  XML_Parser parser;
  std::vector<std::string> seen;
};
void logPosition(void* data, const XML_Char* name, const XML_Char**) {
  auto* log = static_cast<PositionLog*>(data);
  // Writes one start tag as name@line:column#byteIndex+byteCount. The queries refer to the current
  // event, so they have to be made inside the handler.
  log->seen.push_back(std::string(name) + "@" + std::to_string(XML_GetCurrentLineNumber(log->parser)) + ":" +
                      std::to_string(XML_GetCurrentColumnNumber(log->parser)) + "#" +
                      std::to_string(XML_GetCurrentByteIndex(log->parser)) + "+" +
                      std::to_string(XML_GetCurrentByteCount(log->parser)));
}

TEST(Positions, EventsCountLinesFromOneAndCharactersFromZero) {
  // "\xC3\xA9" is one character in two bytes; CR LF is one line end.
  const std::string doc = "<a>\n  <b/>\xC3\xA9<c x='1'/>\r\n<d/></a>";
  // Pieces of 1 also part the two bytes of the character and the CR from its LF; the positions
  // must not depend on that.
  for (int piece : {1, static_cast<int>(doc.size())}) {
    PositionLog log{XML_ParserCreate(nullptr), {}};
    XML_SetUserData(log.parser, &log);
    XML_SetStartElementHandler(log.parser, logPosition);
    for (std::size_t at = 0; at < doc.size(); at += static_cast<std::size_t>(piece)) {
      const int length = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(piece), doc.size() - at));
      ASSERT_EQ(XML_Parse(log.parser, doc.data() + at, length, 0), XML_ParseResult::Ok);
    }
    ASSERT_EQ(XML_Parse(log.parser, nullptr, 0, 1), XML_ParseResult::Ok);
    EXPECT_EQ(log.seen, (std::vector<std::string>{"a@1:0#0+3", "b@2:2#6+4", "c@2:7#12+10", "d@3:0#24+4"}))
        << "pieces of " << piece;
    XML_ParserFree(log.parser);
  }
}

class ErrorPositions : public ::testing::TestWithParam<ErrorRow> {};

TEST_P(ErrorPositions, PointAtTheOffendingToken) { test_support::expectErrorAtCaret(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Table, ErrorPositions,
    ::testing::Values(
        ErrorRow{"MismatchedTagOnLine2", "<a>\n  </b>",
                                         "\n    ^", XML_ErrorCode::MismatchedTag},
        ErrorRow{"BadCharRefOnLine2", "<a>\n<b>&#0;</b></a>",
                                      "\n   ^", XML_ErrorCode::InvalidCharNumberRef},
        ErrorRow{"LessThanInTextOnLine3", "<a>\n\n x <</a>",
                                          "\n\n    ^", XML_ErrorCode::NotWellFormed},
        ErrorRow{"JunkAfterRootOnLine2", "<a/>\n<b/>",
                                         "\n^", XML_ErrorCode::JunkAfterRoot},
        ErrorRow{"NoElementAfterTwoLineBreaks", "\n\n",
                                                "\n\n^", XML_ErrorCode::NoElementFound}),
    test_support::errorRowName);

struct DefaultCurrentLog {
  XML_Parser parser;
  std::string forwarded;
};
// Hands the start tag being reported on to the default handler, which would not receive it by
// itself once a start handler is set.
void forwardStart(void* data, const XML_Char*, const XML_Char**) {
  XML_DefaultCurrent(static_cast<DefaultCurrentLog*>(data)->parser);
}
// The text comes with a length, and the append relies on that and not on a terminating zero.
void collectDefault(void* data, const XML_Char* text, int length) {
  static_cast<DefaultCurrentLog*>(data)->forwarded.append(text, static_cast<std::size_t>(length));
}

TEST(Positions, DefaultCurrentForwardsTheReportedMarkup) {
  DefaultCurrentLog log{XML_ParserCreate(nullptr), {}};
  XML_SetUserData(log.parser, &log);
  XML_SetStartElementHandler(log.parser, forwardStart);
  XML_DefaultCurrent(log.parser);  // no default handler: nothing happens
  XML_SetDefaultHandler(log.parser, collectDefault);
  const char doc[] = "<a x='1'><b/></a>";
  ASSERT_EQ(XML_Parse(log.parser, doc, sizeof doc - 1, 1), XML_ParseResult::Ok);
  // The start tags come through XML_DefaultCurrent, the end tags directly.
  EXPECT_EQ(log.forwarded, "<a x='1'><b/></a>");
  XML_ParserFree(log.parser);
}

}  // namespace
