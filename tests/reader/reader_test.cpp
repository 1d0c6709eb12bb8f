// The pull reader: its sources, whole and raw text, skipping subtrees, the
// verdicts it shares with the push parser (limits, amplification, encodings),
// and what it does after an error, at an early stop and when memory runs out.
#include "event_traces.h"
#include "failing_allocator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using morvu::EventKind;
using morvu::Reader;
using reader_test::pushTrace;
using reader_test::readerTrace;
using reader_test::TraceOptions;

// Both are checked at compile time, so a change that makes the reader copyable, or lets its move
// throw, stops this file from building.
static_assert(!std::is_copy_constructible_v<Reader>, "the reader owns its parser");
static_assert(std::is_nothrow_move_constructible_v<Reader>, "and moves without failing");

// Text split by references, newlines, CDATA and an entity holding markup.
const char kMixed[] =
    "<?xml version='1.0' encoding='UTF-8'?>\n"
    "<!DOCTYPE doc [<!ENTITY inner 'one<b>two</b>'><!ENTITY outer 'x&inner;y'>]>\n"
    "<doc a='1' b='&amp;'>\r\nfirst &amp; &#x41;\nline &outer; tail<![CDATA[ raw <> ]]>after<?pi data?>"
    "<!-- note --><e/></doc>\n";

// The piece size also picks the source: 0 reads the document from memory, anything else feeds it
// in pieces of that size.
std::string readerTraceOf(std::string_view document, const Reader::Options& options, std::size_t pieceSize = 0,
                          const TraceOptions& trace = {}) {
  Reader reader = pieceSize ? Reader::fed(options) : Reader::fromMemory(document, options);
  return readerTrace(reader, trace, {}, document, pieceSize);
}

// The push parser's trace of the whole document is the single yardstick. Positions are part of it,
// so each source must agree on lines and columns too.
TEST(ReaderSources, EverySourceAndPieceSizeGivesThePushParsersEvents) {
  const std::string expected = pushTrace(kMixed, {});
  const std::string path = testing::TempDir() + "reader_sources.xml";
  // The temporary stream closes at the end of this statement, so the bytes are on file before the
  // reader opens it. Binary mode keeps the document's "\r\n" as written on every platform.
  std::ofstream(path, std::ios::binary) << kMixed;
  std::istringstream stream(kMixed);
  Reader fromFile = Reader::fromFile(path.c_str());
  Reader fromStream = Reader::fromStream(stream);
  EXPECT_EQ(readerTrace(fromFile, {}), expected);
  EXPECT_EQ(readerTrace(fromStream, {}), expected);
  // Size 1 cuts inside every tag, reference and line break of more than one byte; 0 is the run
  // from memory.
  for (std::size_t pieceSize : {0, 1, 2, 7, 64})
    EXPECT_EQ(readerTraceOf(kMixed, {}, pieceSize), expected) << "pieces of " << pieceSize;
  std::remove(path.c_str());
}

TEST(ReaderText, WholeRunsByDefaultRawPiecesOnRequest) {
  // Holds what may split a run: a reference, a "\r\n" that becomes one "\n", and &#x42;, which is
  // the letter B. Only the <b/> tags truly separate the text, so whole runs number two.
  const std::string document = "<a>one &amp; two\r\nthree&#x42;<b/>four</a>";
  struct Case {
    bool rawText;
    std::size_t pieceSize;
    std::vector<std::string> texts;
  };
  // In the raw case the list just illustrates a possible split; the test checks the joined text
  // instead.
  const Case cases[] = {
      {false, 0, {"one & two\nthreeB", "four"}},
      {false, 1, {"one & two\nthreeB", "four"}},
      {true, 0, {"one ", "&", " two", "\n", "three", "B", "four"}},
  };
  for (const Case& c : cases) {
    Reader::Options options;
    options.rawText = c.rawText;
    Reader reader = c.pieceSize ? Reader::fed(options) : Reader::fromMemory(document, options);
    std::vector<std::string> texts;
    std::size_t fed = 0;
    for (const morvu::Event* event = &reader.next(); event->kind != EventKind::EndDocument; event = &reader.next()) {
      // Leaves the test at once. An error event is repeated by later calls, so the loop would
      // otherwise never reach EndDocument.
      ASSERT_NE(event->kind, EventKind::Error);
      if (event->kind == EventKind::NeedInput) {
        // Feeds one byte whatever the case's pieceSize is, which fits because the cases use only 0
        // and 1.
        reader.feed(std::string_view(document).substr(fed, 1), fed + 1 == document.size());
        ++fed;
      } else if (event->kind == EventKind::Text) {
        texts.emplace_back(event->text);
      }
    }
    if (c.rawText) {
      // The engine's own pieces: only their concatenation is fixed.
      std::string joined;
      for (const std::string& text : texts) joined += text;
      // Whole runs would give exactly two texts, so more than two shows that pieces came through.
      EXPECT_GT(texts.size(), 2u);
      // The first run is 16 characters long: 9 for "one & two", 1 for the newline and 6 for
      // "threeB". What follows it is "four".
      EXPECT_EQ(joined.substr(0, 16), "one & two\nthreeB");
    } else {
      EXPECT_EQ(texts, c.texts) << "pieces of " << c.pieceSize;
    }
  }
}

// The trace with the events from the n-th start tag to its end tag left out,
// as the push parser gives it; the end tag itself stays, the doctype goes.
std::string withoutSubtree(const std::string& trace, int n) {
  // Works on trace lines by their first letter, so it needs documents whose text holds no newline.
  std::istringstream lines(trace);
  std::string line, out;
  int starts = 0, depth = 0;
  bool skipping = false;
  while (std::getline(lines, line)) {
    if (line[0] == 'D') continue;
    const bool start = line[0] == 'S', end = line[0] == 'E';
    if (skipping) {
      if (start) ++depth;
      // Here depth counts elements opened inside the skipped one. For <a><b/></a> with a skipped,
      // b's start raises it to 1, b's end finds 1 and lowers it to 0, and a's end finds 0, so that
      // line is kept and skipping stops.
      if (end && depth-- == 0) {
        skipping = false;
        out += line + "\n";
      }
      continue;
    }
    out += line + "\n";
    // Counts from 0 and only outside a skipped part. Once n has matched, starts is already past
    // it, so no second subtree is dropped.
    if (start && starts++ == n) {
      skipping = true;
      depth = 0;
    }
  }
  return out;
}

// Reads the document, skipping the subtree of the n-th start tag; also checks
// that the skip ends on that element's end tag, one level up.
std::string traceSkipping(std::string_view document, int n, std::size_t pieceSize) {
  Reader reader = pieceSize ? Reader::fed() : Reader::fromMemory(document);
  TraceOptions options;
  options.positions = false;
  // A reader trace with a skip: the same writer as readerTrace, fed by hand.
  std::string trace, run;
  std::size_t fed = 0;
  int starts = 0;
  // With positions off, this writes the same "T" line as pushTrace, whose position part is then
  // empty.
  auto flush = [&] {
    if (!run.empty()) trace += "T" + run + "\n";
    run.clear();
  };
  const morvu::Event* event = &reader.next();
  for (;;) {
    switch (event->kind) {
      case EventKind::NeedInput: {
        const std::size_t size = document.size() - fed < pieceSize ? document.size() - fed : pieceSize;
        reader.feed(document.substr(fed, size), fed + size == document.size());
        fed += size;
        event = &reader.next();
        // Goes back to the switch with the event just fetched, bypassing the next() at the bottom
        // of the loop, which would lose it.
        continue;
      }
      case EventKind::StartElement:
        flush();
        trace += "S" + reader_test::spell(event->name);
        for (morvu::Attribute attribute : event->attributes)
          trace += " " + std::string(attribute.name) + "=" + std::string(attribute.value);
        trace += "\n";
        if (starts++ == n) {
          // Depth and name are saved before the skip, because the event is replaced by it. Depth
          // already includes this element, so its end tag must be reported one lower.
          const std::size_t depth = reader.depth();
          const std::string name(event->name.local);
          event = &reader.skipSubtree();
          // A fed reader can run dry in the middle of a skip. After more input, plain next()
          // carries the skip on; the events inside the subtree still do not appear.
          while (event->kind == EventKind::NeedInput) {
            const std::size_t size = document.size() - fed < pieceSize ? document.size() - fed : pieceSize;
            reader.feed(document.substr(fed, size), fed + size == document.size());
            fed += size;
            event = &reader.next();
          }
          // If the skip ends in an error instead, these checks do not apply and the Error case
          // writes the verdict.
          if (event->kind == EventKind::EndElement) {
            EXPECT_EQ(event->name.local, name);
            EXPECT_EQ(reader.depth(), depth - 1);
          }
          // The end tag is now the current event. Going round again lets the EndElement case write
          // it, just as withoutSubtree keeps it.
          continue;
        }
        break;
      case EventKind::EndElement:
        flush();
        trace += "E" + reader_test::spell(event->name) + "\n";
        break;
      case EventKind::Text: run += event->text; break;
      case EventKind::EndDocument:
      case EventKind::Error:
        flush();
        return trace + reader_test::verdict(reader.error());
      case EventKind::Doctype:
        break;  // left out of both traces
      default:
        flush();
        // No line of the push parser's trace starts this way, so an unexpected event makes the
        // comparison fail.
        trace += "?\n";  // other events do not occur in these documents
        break;
    }
    event = &reader.next();
  }
}

TEST(ReaderSkip, AtEveryStartTagOfNestedDocumentsAlsoAcrossEntities) {
  const char* const documents[] = {
      "<r><a1 x='1'><a2>t<a3><a4/>u</a3></a2>v<a2b/></a1>w</r>",
      // Elements opened inside entities, and an entity's text inside a skipped element.
      "<!DOCTYPE r [<!ENTITY f '<c>in f</c>'><!ENTITY e '<b>in e&f;</b>&f;'>]>"
      "<r><a>&e;<d>&f;</d></a>&e;</r>",
  };
  TraceOptions plain;
  plain.positions = false;
  for (const char* document : documents) {
    const std::string full = pushTrace(document, plain);
    // Counting the letter S counts start tags only because no name or text in these documents
    // contains a capital S. The second document gives 10, since elements from entities count at
    // each use: r, a, b, c, c, d, c, b, c, c.
    const int startTags = static_cast<int>(std::count(full.begin(), full.end(), 'S'));
    for (int n = 0; n < startTags; ++n)
      for (std::size_t pieceSize : {0, 1})
        EXPECT_EQ(traceSkipping(document, n, pieceSize), withoutSubtree(full, n))
            << document << " skipping start tag " << n << ", pieces of " << pieceSize;
  }
}

// Skipping hides events but not errors. The documents cover a wrong end tag, a repeated attribute,
// an entity that leaves an element open, an undeclared entity and input that ends too early.
TEST(ReaderSkip, AnErrorInsideASkippedSubtreeIsReportedWhereThePushParserReportsIt) {
  const char* const documents[] = {
      "<r><a><b>text</c></a></r>",
      "<r><a><b x='1' x='2'/></a></r>",
      "<!DOCTYPE r [<!ENTITY e '<b>'>]><r><a>&e;</a></r>",
      "<r><a>&undeclared;</a></r>",
      "<r><a><b>",
  };
  for (const char* document : documents) {
    for (std::size_t pieceSize : {0, 1}) {
      Reader reader = pieceSize ? Reader::fed() : Reader::fromMemory(document);
      std::size_t fed = 0;
      const std::string_view text(document);
      // Hands over one byte and marks the last byte as final, so no extra empty feed is needed to
      // end the document.
      auto feedOne = [&] {
        reader.feed(text.substr(fed, 1), fed + 1 == text.size());
        ++fed;
      };
      const morvu::Event* event = &reader.next();
      // Moves to the start tag of a, which all the documents have before their error. Ending
      // earlier fails the test instead of looping on a repeated last event.
      while (event->kind != EventKind::StartElement || event->name.local != "a") {
        if (event->kind == EventKind::NeedInput) feedOne();
        ASSERT_FALSE(event->kind == EventKind::Error || event->kind == EventKind::EndDocument) << document;
        event = &reader.next();
      }
      event = &reader.skipSubtree();
      while (event->kind == EventKind::NeedInput) {
        feedOne();
        event = &reader.next();
      }
      ASSERT_EQ(event->kind, EventKind::Error) << document;
      morvu::Parser parser = morvu::Parser::create();
      // The push parser gets the document in one call even when the reader was fed bytewise, so
      // code, line and column must not depend on the pieces.
      const morvu::Result expected = parser.parse(document, true);
      EXPECT_EQ(reader.error().code, expected.code) << document;
      EXPECT_EQ(reader.error().line, expected.line) << document;
      EXPECT_EQ(reader.error().column, expected.column) << document;
    }
  }
}

TEST(ReaderVerdicts, LimitsAmplificationAndEncodingsAsInThePushParser) {
  const std::string laughs = [] {
    std::string doc = "<!DOCTYPE r [<!ENTITY l0 'haha'>";
    // Declares l1 to l9 with ten spaces as placeholders, to be filled in by the next loop.
    for (int k = 1; k < 10; ++k)
      doc += "<!ENTITY l" + std::to_string(k) + " '" + std::string(10, ' ') + "'>";
    // Each pass replaces the first placeholder left, which is that of entity k, with ten
    // references to entity k-1. The 12 characters replaced are ten spaces and two quotes. Fully
    // expanded, l9 would be 10^9 times "haha", about four billion characters.
    for (int k = 1; k < 10; ++k) {
      std::string value;
      for (int j = 0; j < 10; ++j) value += "&l" + std::to_string(k - 1) + ";";
      doc.replace(doc.find("'" + std::string(10, ' ') + "'"), 12, "'" + value + "'");
    }
    return doc + "]><r>&l9;</r>";
  }();
  // A single-byte encoding the caller describes: every byte its own code point, but 0xA4 the euro sign.
  static auto describe = [](void*, const XML_Char* name, XML_EncodingInfo* info) -> int {
    // Returning 0 turns down any other encoding name; 1 accepts the map filled in below.
    if (std::string_view(name) != "x-euro") return 0;
    for (int k = 0; k < 256; ++k) info->map[k] = k;
    info->map[0xA4] = 0x20AC;
    return 1;
  };
  struct Case {
    const char* name;
    std::string document;
    std::function<void(XML_Parser)> configure;
  };
  // Each input goes past its limit: a fourth level against 3, three attributes against 2, and a
  // comment of 107 bytes against 64. The UTF-16 string is given its length of 18 because it
  // contains null bytes, at which a plain C string would end.
  const Case cases[] = {
      {"depth limit", "<a><b><c><d/></c></b></a>", [](XML_Parser p) { XML_SetLimit(p, XML_Limit::ElementDepth, 3); }},
      {"attribute limit", "<a x='1' y='2' z='3'/>", [](XML_Parser p) { XML_SetLimit(p, XML_Limit::AttributeCount, 2); }},
      {"token limit", "<a>" + std::string(100, 'x') + "<!--" + std::string(100, 'c') + "--></a>",
       [](XML_Parser p) { XML_SetLimit(p, XML_Limit::TokenBytes, 64); }},
      {"amplification", laughs, nullptr},
      {"caller-described encoding", "<?xml version='1.0' encoding='x-euro'?><a>\xA4 5</a>",
       [](XML_Parser p) { XML_SetUnknownEncodingHandler(p, describe, nullptr); }},
      {"UTF-16", std::string("\xFF\xFE<\0a\0>\0\xE9\0<\0/\0a\0>\0", 18), nullptr},
  };
  for (const Case& c : cases) {
    TraceOptions options;
    options.configure = c.configure;
    // The test fixes no particular verdict. It demands that the reader's events and outcome equal
    // those of a push parser configured in the same way.
    const std::string expected = pushTrace(c.document, options);
    for (std::size_t pieceSize : {0, 1}) {
      Reader reader = pieceSize ? Reader::fed() : Reader::fromMemory(c.document);
      EXPECT_EQ(readerTrace(reader, options, {}, c.document, pieceSize), expected) << c.name << ", pieces of " << pieceSize;
    }
  }
}

TEST(ReaderAfterTheEnd, AnErrorOrTheEndIsRepeatedAndFeedingIsRefused) {
  struct Case {
    const char* document;
    EventKind last;
  };
  for (const Case c : {Case{"<a>text</b>", EventKind::Error}, Case{"<a>text</a>", EventKind::EndDocument}}) {
    Reader reader = Reader::fed();
    // The whole document is handed over as final before the first next(), so NeedInput has no part
    // in this test.
    ASSERT_TRUE(reader.feed(c.document, true));
    const morvu::Event* event = &reader.next();
    while (event->kind != c.last) {
      // Catches a run that ends in the other way than expected, which would otherwise repeat its
      // last event for ever.
      ASSERT_FALSE(event->ends()) << c.document;
      event = &reader.next();
    }
    const morvu::Result first = reader.error();
    const morvu::Position position = reader.position();
    // The second round shows that the calls of the first, including the refused feed, changed
    // neither the verdict nor the position.
    for (int again = 0; again < 2; ++again) {
      EXPECT_EQ(reader.next().kind, c.last);
      EXPECT_EQ(reader.skipSubtree().kind, c.last);
      EXPECT_FALSE(reader.feed("<more/>", true));
      EXPECT_EQ(reader.error().code, first.code);
      EXPECT_EQ(reader.position().line, position.line);
      EXPECT_EQ(reader.position().column, position.column);
    }
    EXPECT_EQ(reader.failed(), c.last == EventKind::Error);
  }
}

TEST(ReaderInput, AFileThatCannotBeOpenedOrReadIsAnInputFailure) {
  struct Case {
    std::string path;
    const char* message;
  };
  const Case cases[] = {
      {testing::TempDir() + "no such folder/none.xml", "cannot open the file"},
#ifndef _WIN32
      {testing::TempDir(), "cannot read the input"},  // a folder opens but does not read
#endif
  };
  for (const Case& c : cases) {
    Reader reader = Reader::fromFile(c.path.c_str());
    // A file that cannot be opened still yields a usable reader; the failure comes as an Error
    // event from the first next().
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader.next().kind, EventKind::Error) << c.path;
    EXPECT_TRUE(reader.error().inputFailed);
    EXPECT_EQ(reader.error().message, c.message);
    EXPECT_EQ(reader.next().kind, EventKind::Error);
  }
}

TEST(ReaderStop, DestroyedAnywhereItGivesBackAllItsMemory) {
  using test_support::FailingAllocator;
  const std::string entityFolder = testing::TempDir();
  std::ofstream(entityFolder + "reader_stop.ent", std::ios::binary) << "<x>in the entity</x><y/>";
  const std::string document = "<!DOCTYPE r [<!ENTITY ext SYSTEM 'reader_stop.ent'>]><r><a>one &amp; two</a>&ext;<b/></r>";
  TraceOptions options;
  options.loadEntities = true;
  options.positions = false;
  // No file is written under this name. loadBeside uses only its folder, to find the entity file
  // created above.
  const std::string path = entityFolder + "reader_stop.xml";
  // Stopping after 0 events destroys a reader that was never asked for one. When feeding, a
  // NeedInput counts as one of the events.
  for (int stopAfter = 0; stopAfter < 14; ++stopAfter) {
    for (std::size_t pieceSize : {0, 3}) {
      // The allocator's counts are shared static state, so they are reset for each run.
      FailingAllocator::reset();
      {
        Reader::Options readerOptions;
        readerOptions.memory = FailingAllocator::suite();
        Reader reader = pieceSize ? Reader::fed(readerOptions) : Reader::fromMemory(document, readerOptions);
        reader.onExternalEntity([&](const morvu::ExternalEntity& entity) { return reader_test::loadBeside(entity, path); });
        std::size_t fed = 0;
        for (int k = 0; k < stopAfter; ++k) {
          const morvu::Event& event = reader.next();
          if (event.kind == EventKind::NeedInput) {
            const std::size_t size = document.size() - fed < pieceSize ? document.size() - fed : pieceSize;
            reader.feed(std::string_view(document).substr(fed, size), fed + size == document.size());
            fed += size;
          }
          ASSERT_NE(event.kind, EventKind::Error) << reader.error().message;
        }
      }
      // Comes after the inner block on purpose: the reader has to be destroyed before its blocks
      // can be expected back.
      EXPECT_EQ(FailingAllocator::liveBlocks, 0) << "stopped after " << stopAfter;
    }
  }
  std::remove((entityFolder + "reader_stop.ent").c_str());
}

TEST(ReaderMemory, EveryAllocationFailingInTurnEndsInOutOfMemoryOrTheFullTrace) {
  using test_support::FailingAllocator;
  TraceOptions options;
  const std::string expected = pushTrace(kMixed, options);
  for (std::size_t pieceSize : {0, 5}) {
    int outOfMemory = 0;
    // Refuses a later allocation on each pass. There is no fixed upper bound: the loop ends with
    // the first run in which nothing was refused.
    for (long refused = 0;; ++refused) {
      FailingAllocator::reset();
      FailingAllocator::refuseCall(refused);
      std::string trace;
      {
        Reader::Options readerOptions;
        readerOptions.memory = FailingAllocator::suite();
        Reader reader = pieceSize ? Reader::fed(readerOptions) : Reader::fromMemory(kMixed, readerOptions);
        // The refused call hit the creation of the reader itself. There is nothing to read, and
        // even the failed object may hold no memory.
        if (!reader) {
          EXPECT_EQ(FailingAllocator::liveBlocks, 0);
          continue;
        }
        trace = readerTrace(reader, options, {}, kMixed, pieceSize);
        // A refusal need not change the outcome, so a full trace is accepted. Any other trace must
        // come from running out of memory, not from a different error or from lost events.
        if (trace != expected) {
          EXPECT_EQ(reader.error().code, XML_ErrorCode::OutOfMemory) << "refused call " << refused << ":\n" << trace;
          ++outOfMemory;
        }
      }
      EXPECT_EQ(FailingAllocator::liveBlocks, 0) << "refused call " << refused;
      // The run needed fewer allocations than the number to refuse, so every one has had its turn.
      // This undisturbed run must give the full trace.
      if (FailingAllocator::refusals == 0) {
        EXPECT_EQ(trace, expected);
        break;
      }
    }
    EXPECT_GT(outOfMemory, 3);  // the reader's own allocations and the engine's were refused
  }
}

}  // namespace
