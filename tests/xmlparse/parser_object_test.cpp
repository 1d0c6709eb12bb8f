// Parser creation, reset, release and the settings, through the public API
// (with a look at the record where the API cannot tell).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "morvu_internals.h"
#include "support/caller_encoding.h"
#include "support/event_recorder.h"
#include "support/failing_allocator.h"
#include "support/test_names.h"
#include "xmlparse/dtd_model.h"
#include "xmlparse/parser.h"

namespace {

using test_support::FailingAllocator;

// Touches most kinds of markup in one parse: an internal subset with element, attribute-list,
// entity and notation declarations, a comment, a processing instruction, two namespace
// declarations, an entity reference and a CDATA section. The second item has no attributes of its
// own, so its kind comes from the declared default 'plain'. Tests that pass its size use sizeof
// minus 1, to leave out the terminating NUL.
const char kRichDocument[] =
    "<?xml version='1.0' encoding='UTF-8'?>\n"
    "<!DOCTYPE doc PUBLIC '-//A//B' 'doc.dtd' [\n"
    "  <!ELEMENT doc (item*)>\n"
    "  <!ATTLIST item id ID #IMPLIED kind CDATA 'plain'>\n"
    "  <!ENTITY greeting 'hello &amp; welcome'>\n"
    "  <!NOTATION png SYSTEM 'image/png'>\n"
    "]>\n"
    "<!-- before the root -->\n"
    "<?tool run?>\n"
    "<doc xmlns='urn:d' xmlns:p='urn:p'>\n"
    "  <item id='a' p:x='1'>&greeting; text <![CDATA[raw <stuff>]]></item>\n"
    "  <item/>\n"
    "</doc>\n";

// These never look at the user data, so a test can install them without setting any.
void ignoreStart(void*, const XML_Char*, const XML_Char**) {}
void ignoreEnd(void*, const XML_Char*) {}
void ignoreText(void*, const XML_Char*, int) {}

// Must be called again after each XML_ParserReset, because a reset clears these handlers.
void setBusyHandlers(XML_Parser parser) {
  XML_SetElementHandler(parser, ignoreStart, ignoreEnd);
  XML_SetCharacterDataHandler(parser, ignoreText);
}

// Attributes without attribute-list declarations: the element types still
// come to own memory of their own (the attribute keys they were seen with).
const char kUndeclaredAttributes[] = "<doc a='1'><item id='x' kind='y'/><item id='z' kind='w'/></doc>";

// Freed after one parse, and after a reset and a second parse; the memory
// suite's free is never given null.
TEST(ParserLifecycle, EverythingAllocatedIsFreed) {
  // Two documents, two separators and two parse counts give eight runs, each with its own parser.
  // A null separator gives a plain parser and "|" a namespace-aware one.
  for (const char* document : {kRichDocument, kUndeclaredAttributes})
    for (const XML_Char* separator : {static_cast<const XML_Char*>(nullptr), "|"})
      for (const int parses : {1, 2}) {
        // Clears the counters left by the run before, so that the block counts below belong to
        // this parser alone.
        FailingAllocator::reset();
        XML_Parser parser = XML_ParserCreate_MM("UTF-8", FailingAllocator::suite(), separator);
        ASSERT_NE(parser, nullptr);
        for (int k = 0; k < parses; ++k) {
          // Skips the reset before the first parse, so a run with parses equal to 1 never resets
          // at all.
          if (k) {
            ASSERT_TRUE(XML_ParserReset(parser, "UTF-8"));
          }
          setBusyHandlers(parser);
          EXPECT_EQ(XML_Parse(parser, document, static_cast<int>(std::strlen(document)), 1), XML_ParseResult::Ok)
              << XML_ErrorString(XML_GetErrorCode(parser));
        }
        // Shows that the parser really draws on the counting suite. Without this, a parser that
        // ignored the suite would pass the zero check after the free.
        EXPECT_GT(FailingAllocator::liveBlocks, 0);
        XML_ParserFree(parser);
        EXPECT_EQ(FailingAllocator::liveBlocks, 0) << document << " in " << parses << " parses";
        EXPECT_EQ(FailingAllocator::nullFrees, 0) << document << " in " << parses << " parses";
      }
}

// Every allocation of creation and of a whole parse may fail: the outcome is
// a null parser or OutOfMemory, never a leak or a crash.
TEST(ParserLifecycle, SurvivesEveryAllocationFailure) {
  // The first run refuses nothing. It proves that the document parses and counts the allocation
  // calls that the loop below then refuses one by one.
  FailingAllocator::reset();
  {
    XML_Parser parser = XML_ParserCreate_MM("UTF-8", FailingAllocator::suite(), "|");
    ASSERT_NE(parser, nullptr);
    setBusyHandlers(parser);
    ASSERT_EQ(XML_Parse(parser, kRichDocument, sizeof kRichDocument - 1, 1), XML_ParseResult::Ok);
    XML_ParserFree(parser);
  }
  const long allocationsOfAGoodRun = FailingAllocator::calls;
  // With N calls in the good run, the indexes 0 to N-1 reach each of them. Index 0 hits the first
  // allocation of creation and so gives the null parser that the test inside the loop allows for.
  for (long failIndex = 0; failIndex < allocationsOfAGoodRun; ++failIndex) {
    FailingAllocator::reset();
    FailingAllocator::refuseCall(failIndex);
    XML_Parser parser = XML_ParserCreate_MM("UTF-8", FailingAllocator::suite(), "|");
    if (parser) {
      setBusyHandlers(parser);
      // An Ok result is accepted too; what the test forbids is an error with any code other than
      // OutOfMemory.
      if (XML_Parse(parser, kRichDocument, sizeof kRichDocument - 1, 1) != XML_ParseResult::Ok) {
        EXPECT_EQ(XML_GetErrorCode(parser), XML_ErrorCode::OutOfMemory) << "allocation " << failIndex;
      }
      // The parser is freed after a failed parse as well, since the caller owns it whatever
      // XML_Parse returned. The leak check below depends on that.
      XML_ParserFree(parser);
    }
    EXPECT_EQ(FailingAllocator::liveBlocks, 0) << "allocation " << failIndex;
    EXPECT_EQ(FailingAllocator::nullFrees, 0) << "allocation " << failIndex;
  }
}

// Has two prefixes and four levels of nesting (Envelope, Body, Get, Item), which has to fit in the
// blocks that come with the parser record.
const char kShortMessage[] =
    "<?xml version=\"1.0\"?>\n<s:Envelope xmlns:s=\"urn:envelope\"><s:Body><m:Get xmlns:m=\"urn:m\">"
    "<m:Item id=\"42\">Apples</m:Item><m:Qty>12</m:Qty></m:Get></s:Body></s:Envelope>\n";

// A parser's Dtd and the first blocks of what a parse needs come with its
// own record: creation allocates that record only, whatever the mode, and a
// short message allocates nothing more. A reset and a second message give
// back whatever they take.
TEST(ParserLifecycle, CreationAllocatesOnlyTheRecordAndAShortMessageNothingMore) {
  for (const XML_Char* separator : {static_cast<const XML_Char*>(nullptr), "|"}) {
    FailingAllocator::reset();
    // No encoding is named, because a name has to be copied: the reset test with a failing copy
    // relies on that copy taking an allocation. Here it would blur the count of one.
    XML_Parser parser = XML_ParserCreate_MM(nullptr, FailingAllocator::suite(), separator);
    ASSERT_NE(parser, nullptr);
    EXPECT_EQ(FailingAllocator::calls, 1);
    // Byte pointers let the two addresses be compared. The Dtd must begin at or after the end of
    // the parser struct; together with the single allocation and the cleared ownsRecord, this
    // places it in the same block.
    const auto* record = reinterpret_cast<const unsigned char*>(parser);
    const auto* dtd = reinterpret_cast<const unsigned char*>(parser->m_sharedDtd);
    EXPECT_FALSE(parser->m_sharedDtd->ownsRecord);
    EXPECT_GE(dtd, record + sizeof(*parser));
    for (int k = 0; k < 2; ++k) {
      if (k) {
        ASSERT_TRUE(XML_ParserReset(parser, nullptr));
      }
      setBusyHandlers(parser);
      ASSERT_EQ(XML_Parse(parser, kShortMessage, sizeof kShortMessage - 1, 1), XML_ParseResult::Ok);
      // The count is checked for the first message only, because the reset and the second message
      // may allocate. Those blocks are covered by the live-block check after the free.
      if (k == 0) {
        EXPECT_EQ(FailingAllocator::calls, 1);
      }
    }
    XML_ParserFree(parser);
    EXPECT_EQ(FailingAllocator::liveBlocks, 0);
    EXPECT_EQ(FailingAllocator::nullFrees, 0);
  }
}

// Outgrows every first block of the parser record: more than 2 KiB of input
// handed over in pieces, a tag of more than 16 attributes, more element
// types, attribute keys and prefixes than the first blocks of their tables
// hold, a value longer than the scratch pool's first block, more open
// elements and bindings than the record arena's first block holds.
std::string outgrowingDocument() {
  // Gives the names p0 to p39. The callers stay below 40, the highest use in the nesting being
  // prefix(29 + 7), which is p36, so every prefix used further in is one that the root declares.
  const auto prefix = [](int i) { return "p" + std::to_string(i % 40); };
  std::string document = "<root";
  // Each declaration takes 64 bytes with a one-digit prefix and 65 with a two-digit one, 2590 in
  // all, which alone is past the 2 KiB of input. The letters repeat after 26, so p0 and p26 are
  // bound to the same namespace name.
  for (int i = 0; i < 40; ++i)
    document += " xmlns:" + prefix(i) + "='urn:example:" + std::string(40, static_cast<char>('a' + i % 26)) + "'";
  // The root's start tag comes to 5 + 2590 + 1509 = 4104 bytes. Handed over in pieces of 700, it
  // is complete only in the sixth piece, so the parser has to carry an unfinished tag across
  // several calls.
  document += " long='" + std::string(1500, 'v') + "'>";
  // Level 0 reads <p0:levelOfNesting0 p7:attributeAtLevel0='0'>text. The number in each name makes
  // every level a new element type and a new attribute key, and nothing is closed until all 30
  // levels are open inside the root.
  for (int i = 0; i < 30; ++i)
    document += "<" + prefix(i) + ":levelOfNesting" + std::to_string(i) + " " + prefix(i + 7) + ":attributeAtLevel" +
                std::to_string(i) + "='" + std::to_string(i) + "'>text";
  // Closes from the innermost level outwards; any other order would be a mismatched tag.
  for (int i = 29; i >= 0; --i) document += "</" + prefix(i) + ":levelOfNesting" + std::to_string(i) + ">";
  return document + "</root>";
}

// Pairs a name for the failure message with a check on the parser's record. The check is a plain
// function pointer, so the lambdas in the table below cannot capture anything.
struct OutgrownBlock {
  const char* name;
  bool (*outgrown)(XML_Parser parser);  // the structure has moved on from its first block
};

// A chain of blocks holds one besides the first block.
template <class Block>
bool holdsAnotherBlock(const Block* block, const void* firstBlock) {
  // Looks for a block at any address other than the first block's, so the order of the chain does
  // not matter. A chain of the first block alone gives false, as does an empty one; an allocated
  // block linked before or after it gives true.
  for (; block; block = block->next)
    if (block != firstBlock) return true;
  return false;
}
bool tableOutgrown(const morvu::detail::NameTable& table) { return holdsAnotherBlock(table.records.blocks, table.records.embeddedBlock); }
// A pool keeps its blocks in two chains, and an allocated one may have moved to the spares by the
// time a test looks, so both are searched.
bool poolOutgrown(const morvu::detail::TextPool& pool) {
  return holdsAnotherBlock(pool.blocks, pool.embeddedBlock) || holdsAnotherBlock(pool.spareBlocks, pool.embeddedBlock);
}

// The input buffer and the attribute arrays are judged by whether their pointer has left the first
// block, the others by whether their chain holds a second block. The entry named "prefixes" is
// picked out by that text in the test that walks this table, so the two must be renamed together.
const OutgrownBlock kOutgrownBlocks[] = {
    {"input", [](XML_Parser p) { return p->m_inputBuf != firstBlocksOf(p)->input; }},
    {"attribute arrays",
     [](XML_Parser p) { return static_cast<void*>(p->m_startTag.spans) != firstBlocksOf(p)->attributeArrays; }},
    {"record arena",
     [](XML_Parser p) { return holdsAnotherBlock(p->m_recordArena.blocks, &firstBlocksOf(p)->records); }},
    {"scratch pool", [](XML_Parser p) { return poolOutgrown(p->m_scratchPool); }},
    {"name pool", [](XML_Parser p) { return poolOutgrown(p->m_sharedDtd->namePool); }},
    {"element types", [](XML_Parser p) { return tableOutgrown(p->m_sharedDtd->elementTable); }},
    {"attribute keys", [](XML_Parser p) { return tableOutgrown(p->m_sharedDtd->attributeKeyTable); }},
    {"prefixes", [](XML_Parser p) { return tableOutgrown(p->m_sharedDtd->prefixTable); }},
};

// The whole document to a parser of the default suite: the events to expect.
test_support::Outcome referenceOutcome(const std::string& document, const XML_Char* separator) {
  // A null suite selects the default allocator, so this parser leaves the counts of
  // FailingAllocator untouched and may be used between two measurements.
  XML_Parser parser = XML_ParserCreate_MM(nullptr, nullptr, separator);
  test_support::EventRecorder recorder;
  recorder.listen(parser);
  // The outcome is held by value, so it can be returned after the parser and the recorder are
  // gone.
  test_support::Outcome outcome = test_support::parseInPieces(parser, recorder, document);
  XML_ParserFree(parser);
  return outcome;
}

// The document in pieces of 700 bytes, then again after a reset (with a
// recorder of the content events each).
std::vector<test_support::Outcome> parseTwiceInPieces(XML_Parser parser, const std::string& document) {
  std::vector<test_support::Outcome> outcomes;
  for (int k = 0; k < 2; ++k) {
    // A reset may fail for want of memory. The result then holds one outcome instead of two, and
    // callers must go by its size.
    if (k && !XML_ParserReset(parser, nullptr)) break;
    // A new recorder for each parse keeps the two traces apart. It has to listen after the reset,
    // which clears the handlers.
    test_support::EventRecorder recorder;
    recorder.listen(parser);
    outcomes.push_back(test_support::parseInPieces(parser, recorder, document, 700));
  }
  return outcomes;
}

// Parsed, reset and parsed again, the parser moves on from each first block
// to allocated ones: both parses give the events of the whole document, and
// the memory suite gets every block back, never a null one.
TEST(ParserLifecycle, OutgrownFirstBlocksGiveTheSameEventsAndAllMemoryBack) {
  const std::string document = outgrowingDocument();
  for (const XML_Char* separator : {static_cast<const XML_Char*>(nullptr), "|"}) {
    const test_support::Outcome expected = referenceOutcome(document, separator);
    // Without this, two parses that failed in the same way would compare as equal and the test
    // would prove nothing.
    ASSERT_EQ(expected.error, XML_ErrorCode::NoError);
    FailingAllocator::reset();
    XML_Parser parser = XML_ParserCreate_MM(nullptr, FailingAllocator::suite(), separator);
    ASSERT_NE(parser, nullptr);
    for (int k = 0; k < 2; ++k) {
      if (k) {
        ASSERT_TRUE(XML_ParserReset(parser, nullptr));
      }
      test_support::EventRecorder recorder;
      recorder.listen(parser);
      // The cuts at every 700 bytes fall inside names and values, yet the trace must equal that of
      // the document given whole.
      const test_support::Outcome outcome = test_support::parseInPieces(parser, recorder, document, 700);
      EXPECT_EQ(outcome.error, XML_ErrorCode::NoError);
      EXPECT_EQ(outcome.trace, expected.trace);
      // Checked after each of the two parses and before the free, while the record can still be
      // read. The second round shows that a reset parser also ends up beyond its first blocks.
      for (const OutgrownBlock& block : kOutgrownBlocks) {
        if (!separator && std::strcmp(block.name, "prefixes") == 0) continue;  // plain parsers intern none
        EXPECT_TRUE(block.outgrown(parser)) << block.name << " in parse " << k;
      }
    }
    XML_ParserFree(parser);
    EXPECT_EQ(FailingAllocator::liveBlocks, 0);
    EXPECT_EQ(FailingAllocator::nullFrees, 0);
  }
}

// Every allocation of that parse, reset and parse failing in turn: the
// parser is null or reports OutOfMemory, and frees everything it was given.
TEST(ParserLifecycle, SurvivesEveryAllocationFailureWhileOutgrowingFirstBlocks) {
  const std::string document = outgrowingDocument();
  for (const XML_Char* separator : {static_cast<const XML_Char*>(nullptr), "|"}) {
    const std::string expectedTrace = referenceOutcome(document, separator).trace;
    FailingAllocator::reset();
    XML_Parser good = XML_ParserCreate_MM(nullptr, FailingAllocator::suite(), separator);
    // The outcomes are dropped, as this run serves only to count the allocations of creation,
    // parse, reset and second parse.
    parseTwiceInPieces(good, document);
    XML_ParserFree(good);
    const long allocationsOfAGoodRun = FailingAllocator::calls;
    // A low count would mean that the document no longer outgrows the first blocks, and the loop
    // below would then pass without testing much.
    EXPECT_GT(allocationsOfAGoodRun, 10);
    for (long failIndex = 0; failIndex < allocationsOfAGoodRun; ++failIndex) {
      FailingAllocator::reset();
      FailingAllocator::refuseCall(failIndex);
      XML_Parser parser = XML_ParserCreate_MM(nullptr, FailingAllocator::suite(), separator);
      if (parser) {
        // Each parse is judged by itself: one that ends without error must give the full trace, so
        // an allocation failure may not silently drop events.
        for (const test_support::Outcome& outcome : parseTwiceInPieces(parser, document)) {
          if (outcome.error == XML_ErrorCode::NoError)
            EXPECT_EQ(outcome.trace, expectedTrace) << "allocation " << failIndex;
          else
            EXPECT_EQ(outcome.error, XML_ErrorCode::OutOfMemory) << "allocation " << failIndex;
        }
        XML_ParserFree(parser);
      }
      EXPECT_EQ(FailingAllocator::liveBlocks, 0) << "allocation " << failIndex;
      EXPECT_EQ(FailingAllocator::nullFrees, 0) << "allocation " << failIndex;
    }
  }
}

// Parts of the record a document may never need, made by the first one
// that does.
struct PartMadeOnFirstNeed {
  const char* name;
  const char* document;
  void (*setUp)(XML_Parser parser);
  bool (*made)(XML_Parser parser);
};

void onXmlDecl(void*, const XML_Char*, const XML_Char*, int) {}
// XML_FreeContentModel needs the parser that made the model. The handler is a lambda without
// captures and its first argument is user data, which these set-ups do not provide, so the parser
// is passed through this global.
XML_Parser g_modelOwner = nullptr;  // the parser whose element declarations are reported

// Each row reaches its part by a small document: an entity reference inside an attribute value, an
// XML declaration with a handler for it, and a subset with a nested content model, an attribute
// list and a notation.
const PartMadeOnFirstNeed kPartsMadeOnFirstNeed[] = {
    {"second scratch pool, entity in a value", "<!DOCTYPE d [<!ENTITY e 'x'>]><d a='1&e;2'/>", setBusyHandlers,
     [](XML_Parser p) { return p->m_scratchPool2 != nullptr; }},
    {"second scratch pool, XML declaration", "<?xml version='1.0' encoding='utf-8'?><d/>",
     [](XML_Parser p) { XML_SetXmlDeclHandler(p, onXmlDecl); },
     [](XML_Parser p) { return p->m_scratchPool2 != nullptr; }},
    {"declaration scratch",
     "<!DOCTYPE d SYSTEM 'd.dtd' [<!ELEMENT d (a|(b,c))*><!ATTLIST d x CDATA 'v'><!NOTATION n SYSTEM 'n'>]><d/>",
     [](XML_Parser p) {
       setBusyHandlers(p);
       // Set again by each set-up, so that it names the parser about to run and not one that has
       // been freed.
       g_modelOwner = p;
       // The handler receives ownership of the content model and has to free it; otherwise the
       // model would stay as a live block after the parser is freed.
       XML_SetElementDeclHandler(p, [](void*, const XML_Char*, XML_ContentModel* model) {
         XML_FreeContentModel(g_modelOwner, model);
       });
     },
     [](XML_Parser p) { return p->m_declarations != nullptr; }},
};

// A short message makes none of them; each document makes its part, and
// every allocation of its parse, a reset and a second parse failing in turn
// ends in the same events or OutOfMemory, with everything given back.
TEST(ParserLifecycle, PartsMadeOnFirstNeedSurviveEveryAllocationFailure) {
  for (const PartMadeOnFirstNeed& part : kPartsMadeOnFirstNeed)
    for (const XML_Char* separator : {static_cast<const XML_Char*>(nullptr), "|"}) {
      // Uses the default suite, as its allocations are of no interest here. It is the control
      // case: the same look at the record must say no after a message that does not need the part.
      XML_Parser message = XML_ParserCreate_MM(nullptr, nullptr, separator);
      setBusyHandlers(message);
      ASSERT_EQ(XML_Parse(message, kShortMessage, sizeof kShortMessage - 1, 1), XML_ParseResult::Ok);
      EXPECT_FALSE(part.made(message)) << part.name;
      XML_ParserFree(message);

      const std::string document = part.document;
      FailingAllocator::reset();
      XML_Parser good = XML_ParserCreate_MM(nullptr, FailingAllocator::suite(), separator);
      part.setUp(good);
      ASSERT_EQ(XML_Parse(good, document.data(), static_cast<int>(document.size()), 1), XML_ParseResult::Ok)
          << part.name;
      // Ties the row to its claim. If the document stopped making the part, the failure loop would
      // no longer exercise it.
      EXPECT_TRUE(part.made(good)) << part.name;
      XML_ParserFree(good);
      const std::string expectedTrace = referenceOutcome(document, separator).trace;
      // The good run parsed once, while the loop parses, resets and parses again, hence the
      // doubling and a small margin. With 3 calls in the good run, the indexes go from 0 to 7. An
      // index beyond the last allocation refuses nothing, and the run must then simply succeed.
      // The count still stands here because referenceOutcome uses the default suite.
      const long allocationsOfAGoodRun = 2 * FailingAllocator::calls + 2;
      for (long failIndex = 0; failIndex < allocationsOfAGoodRun; ++failIndex) {
        FailingAllocator::reset();
        FailingAllocator::refuseCall(failIndex);
        XML_Parser parser = XML_ParserCreate_MM(nullptr, FailingAllocator::suite(), separator);
        if (parser) {
          for (int k = 0; k < 2; ++k) {
            if (k && !XML_ParserReset(parser, nullptr)) break;
            // The set-up comes before the recorder, so that where both install the same handler
            // the recorder's is the one that stays. The trace could not be compared with the
            // reference otherwise.
            part.setUp(parser);
            test_support::EventRecorder recorder;
            recorder.listen(parser);
            const test_support::Outcome outcome = test_support::parseInPieces(parser, recorder, document);
            if (outcome.error == XML_ErrorCode::NoError)
              EXPECT_EQ(outcome.trace, expectedTrace) << part.name << ", allocation " << failIndex;
            else
              EXPECT_EQ(outcome.error, XML_ErrorCode::OutOfMemory) << part.name << ", allocation " << failIndex;
          }
          XML_ParserFree(parser);
        }
        EXPECT_EQ(FailingAllocator::liveBlocks, 0) << part.name << ", allocation " << failIndex;
        EXPECT_EQ(FailingAllocator::nullFrees, 0) << part.name << ", allocation " << failIndex;
      }
    }
}

// A NUL separator is a legitimate choice, so awareness of namespaces has its own flag and cannot
// be deduced from the separator. The plain parser even holds a separator, '!', while its flag is
// false.
TEST(ParserLifecycle, NamespaceSeparatorIsKeptEvenWhenNul) {
  XML_Parser plain = XML_ParserCreate(nullptr);
  XML_Parser nulSeparated = XML_ParserCreateNS(nullptr, '\0');
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(nulSeparated, nullptr);
  EXPECT_FALSE(plain->m_namespaceAware);
  EXPECT_EQ(plain->m_nsSeparator, '!');
  EXPECT_TRUE(nulSeparated->m_namespaceAware);
  EXPECT_EQ(nulSeparated->m_nsSeparator, '\0');
  XML_ParserFree(plain);
  XML_ParserFree(nulSeparated);
}

// Passed as user data to the counting handlers below, which cast it back, so it must outlive the
// parser's last event.
struct EndCounter {
  int starts = 0;
  int ends = 0;
  int nsEnds = 0;
};

void countStart(void* data, const XML_Char*, const XML_Char**) { ++static_cast<EndCounter*>(data)->starts; }
void countEnd(void* data, const XML_Char*) { ++static_cast<EndCounter*>(data)->ends; }
void countNsEnd(void* data, const XML_Char*) { ++static_cast<EndCounter*>(data)->nsEnds; }
// Zero tells the parser that the encoding is not known. The reset test uses this function merely
// as an address to recognise.
int refuseEncoding(void*, const XML_Char*, XML_EncodingInfo*) { return 0; }

TEST(ParserReset, DropsOpenElementsSilentlyAndClearsHandlers) {
  FailingAllocator::reset();
  XML_Parser parser = XML_ParserCreate_MM(nullptr, FailingAllocator::suite(), "|");
  ASSERT_NE(parser, nullptr);
  EndCounter counter;
  XML_SetUserData(parser, &counter);
  XML_SetElementHandler(parser, countStart, countEnd);
  XML_SetEndNamespaceDeclHandler(parser, countNsEnd);
  XML_SetUnknownEncodingHandler(parser, refuseEncoding, &counter);
  // Opens three elements and declares a prefix and a default namespace without closing anything,
  // so the reset finds both open tags and live bindings to take back.
  const char open[] = "<a xmlns:p='urn:p'><p:b xmlns='urn:d'><c>";
  ASSERT_EQ(XML_Parse(parser, open, sizeof open - 1, 0), XML_ParseResult::Ok);
  EXPECT_EQ(counter.starts, 3);

  // Moves the limit away from its initial 100, so that finding 100 again after the reset shows
  // that it was restored.
  XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, 3.0f);
  const char* block = parser->m_inputBuf;
  // The test set no salt, so the parse must have chosen one. It has to be nonzero here for the
  // zero after the reset to mean anything.
  ASSERT_NE(parser->m_hashSalt, 0u);

  ASSERT_TRUE(XML_ParserReset(parser, "ISO-8859-1"));
  EXPECT_EQ(parser->m_inputBuf, block);  // kept for reuse, but holding no input
  EXPECT_EQ(parser->m_inputCursor, nullptr);
  EXPECT_EQ(parser->m_hashSalt, 0u);
  EXPECT_EQ(parser->m_amplification.amplificationLimit, 100.0f);
  EXPECT_EQ(parser->m_tagDepth, 0);
  // The elements and bindings left open are given up without end events. A caller that pairs start
  // and end events must clean up its own state when it resets.
  EXPECT_EQ(counter.ends, 0);
  EXPECT_EQ(counter.nsEnds, 0);
  EXPECT_EQ(parser->m_openTags, nullptr);
  // The records of the open tags are moved to the spare list instead of being freed, ready for the
  // next document.
  EXPECT_NE(parser->m_spareTags, nullptr);
  EXPECT_EQ(parser->m_onStartElement, nullptr);
  EXPECT_EQ(parser->m_onEndNamespaceDecl, nullptr);
  // The unknown-encoding handler and its argument are the exception to the clearing, while the
  // user data becomes null and the external-entity argument goes back to the parser itself.
  EXPECT_EQ(parser->m_onUnknownEncoding, refuseEncoding);
  EXPECT_EQ(parser->m_unknownEncodingArg, &counter);
  EXPECT_EQ(parser->m_clientData, nullptr);
  EXPECT_EQ(parser->m_externalEntityRefArg, parser);
  EXPECT_TRUE(parser->m_namespaceAware);
  EXPECT_STREQ(parser->m_requestedEncodingName, "ISO-8859-1");
  XML_ParsingState state;
  XML_GetParsingStatus(parser, &state);
  EXPECT_EQ(state.phase, XML_ParsingPhase::Initialized);

  // The recycled records serve the next document; "\xE9" is Latin-1.
  XML_SetElementHandler(parser, countStart, countEnd);
  XML_SetUserData(parser, &counter);
  // The byte E9 followed by '<' is malformed as UTF-8, so an Ok result also proves that the
  // encoding named in the reset is in force.
  const char again[] = "<a xmlns:p='urn:p'><p:b>\xE9</p:b></a>";
  EXPECT_EQ(XML_Parse(parser, again, sizeof again - 1, 1), XML_ParseResult::Ok)
      << XML_ErrorString(XML_GetErrorCode(parser));
  // Just the two elements of this document are counted; the three left open before the reset never
  // add to it.
  EXPECT_EQ(counter.ends, 2);
  XML_ParserFree(parser);
  EXPECT_EQ(FailingAllocator::liveBlocks, 0);
}

// The names of the handlers called, and their parser: globals, for a reset
// parser passes its handlers null user data.
std::vector<std::string> gHandlersCalled;
// Needed by the element declaration handler, which must free its content model through the parser.
// It has to be set before the parse.
XML_Parser gHandlersParser = nullptr;

void called(const char* handler) { gHandlersCalled.push_back(handler); }

// Each handler logs its own name, which must match the sorted list in the test below. A new
// handler needs an entry here, one in that list and something in the document that triggers it.
void setEveryHandler(XML_Parser parser) {
  XML_SetStartElementHandler(parser, [](void*, const XML_Char*, const XML_Char**) { called("start"); });
  XML_SetEndElementHandler(parser, [](void*, const XML_Char*) { called("end"); });
  XML_SetCharacterDataHandler(parser, [](void*, const XML_Char*, int) { called("text"); });
  XML_SetProcessingInstructionHandler(parser, [](void*, const XML_Char*, const XML_Char*) { called("pi"); });
  XML_SetCommentHandler(parser, [](void*, const XML_Char*) { called("comment"); });
  XML_SetCdataSectionHandler(parser, [](void*) { called("cdata start"); }, [](void*) { called("cdata end"); });
  XML_SetDefaultHandler(parser, [](void*, const XML_Char*, int) { called("default"); });
  XML_SetDoctypeDeclHandler(
      parser, [](void*, const XML_Char*, const XML_Char*, const XML_Char*, int) { called("doctype start"); },
      [](void*) { called("doctype end"); });
  XML_SetUnparsedEntityDeclHandler(
      parser, [](void*, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
        called("unparsed entity");
      });
  XML_SetNotationDeclHandler(
      parser, [](void*, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) { called("notation"); });
  XML_SetNamespaceDeclHandler(
      parser, [](void*, const XML_Char*, const XML_Char*) { called("namespace start"); },
      [](void*, const XML_Char*) { called("namespace end"); });
  // Returning 1 lets the parse go on, here and in the external entity handler; zero from either
  // would end it with an error.
  XML_SetNotStandaloneHandler(parser, [](void*) {
    called("not standalone");
    return 1;
  });
  XML_SetExternalEntityRefHandler(parser,
                                  [](XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
                                    called("external entity");
                                    return 1;
                                  });
  XML_SetSkippedEntityHandler(parser, [](void*, const XML_Char*, int) { called("skipped"); });
  XML_SetElementDeclHandler(parser, [](void*, const XML_Char*, XML_ContentModel* model) {
    called("element decl");
    XML_FreeContentModel(gHandlersParser, model);
  });
  XML_SetAttlistDeclHandler(
      parser, [](void*, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*, int) { called("attlist"); });
  XML_SetEntityDeclHandler(parser, [](void*, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                      const XML_Char*, const XML_Char*, const XML_Char*) { called("entity decl"); });
  XML_SetXmlDeclHandler(parser, [](void*, const XML_Char*, const XML_Char*, int) { called("xml decl"); });
}

// A reset clears every handler but the unknown-encoding one (which the test
// above sees kept).
TEST(ParserReset, ClearsEveryHandler) {
  // The declarations stand before %p; because a parser that does not read a parameter entity must
  // not act on entity and attribute-list declarations after it. With part of the DTD unread,
  // &undeclared; is no longer an error and can be reported as skipped.
  const std::string document =
      "<?xml version='1.0'?><!DOCTYPE r SYSTEM 'r.dtd' [<!ELEMENT r ANY><!ATTLIST r a CDATA #IMPLIED>"
      "<!NOTATION n SYSTEM 'n'><!ENTITY u SYSTEM 'u' NDATA n><!ENTITY x SYSTEM 'x'>"
      "<!ENTITY % p SYSTEM 'p'>%p;]>"
      "<r xmlns:q='v'><?pi d?><!--c-->t<![CDATA[d]]>&x;&undeclared;</r>";
  XML_Parser parser = XML_ParserCreateNS(nullptr, '|');
  gHandlersParser = parser;
  setEveryHandler(parser);
  gHandlersCalled.clear();
  ASSERT_EQ(XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1), XML_ParseResult::Ok)
      << XML_ErrorString(XML_GetErrorCode(parser));
  // Sorted and without repeats, since a handler may be called several times and in document order.
  // The comparison then asks which handlers were called, not how often or when.
  std::vector<std::string> seen = gHandlersCalled;
  std::sort(seen.begin(), seen.end());
  seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
  // Must be kept in sorted order, or the comparison with the sorted names fails. A space sorts
  // before letters, which is why "not standalone" precedes "notation".
  const std::vector<std::string> every = {
      "attlist", "cdata end", "cdata start", "comment", "default", "doctype end", "doctype start",
      "element decl", "end", "entity decl", "external entity", "namespace end", "namespace start",
      "not standalone", "notation", "pi", "skipped", "start", "text", "unparsed entity", "xml decl"};
  ASSERT_EQ(seen, every);  // the document calls each of them

  ASSERT_TRUE(XML_ParserReset(parser, nullptr));
  gHandlersCalled.clear();
  // The same document must also parse with no handler installed at all, the external entity
  // included. Since it is known to reach each handler, an empty log now proves that they were all
  // cleared.
  EXPECT_EQ(XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1), XML_ParseResult::Ok)
      << XML_ErrorString(XML_GetErrorCode(parser));
  EXPECT_EQ(gHandlersCalled, std::vector<std::string>{});
  XML_ParserFree(parser);
}

TEST(ParserReset, RefusesNullAndChildParsers) {
  EXPECT_FALSE(XML_ParserReset(nullptr, nullptr));
  XML_Parser root = XML_ParserCreate(nullptr);
  XML_Parser second = XML_ParserCreate(nullptr);
  second->m_parentParser = root;  // as an external-entity parser would have
  // Serves as a witness: a reset would set the user data to null, so finding it unchanged shows
  // that the refused call did nothing.
  XML_SetUserData(second, root);
  EXPECT_FALSE(XML_ParserReset(second, nullptr));
  EXPECT_EQ(second->m_clientData, root);
  // Unlinks the two before freeing, so that the second parser is released as the independent
  // parser it was created as.
  second->m_parentParser = nullptr;
  XML_ParserFree(second);
  XML_ParserFree(root);
}

// Every reset detects the encoding afresh, whichever one the document
// before it had, in both modes.
void appendToString(void* data, const XML_Char* text, int length) {
  // The text arrives with a length and need not end in NUL. It may also come in several calls, so
  // it is appended and not assigned.
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

TEST(ParserReset, DetectsEachDocumentsEncodingAgain) {
  // The lengths are given because the strings contain NUL bytes, at which a plain literal would
  // end. Eight characters make 16 bytes, and the little-endian form has a byte order mark of 2
  // more, 18 in all. The big-endian one has no mark and must be recognised from its first bytes.
  const std::string utf16le("\xFF\xFE<\0r\0>\0\xE9\0<\0/\0r\0>\0", 18);
  const std::string utf16be("\0<\0r\0>\0\xE9\0<\0/\0r\0>", 16);
  const std::string utf8 = "<r>\xC3\xA9</r>";
  const std::string latin1 = "<?xml version='1.0' encoding='ISO-8859-1'?><r>\xE9</r>";
  for (const char* separator : {static_cast<const char*>(nullptr), "|"}) {
    XML_Parser parser = separator ? XML_ParserCreateNS(nullptr, *separator) : XML_ParserCreate(nullptr);
    std::string text;
    int documents = 0;
    // Each document follows one in a different encoding, and two of them come round again, so a
    // converter or a width left over from the previous parse would show.
    for (const std::string* doc : {&utf16le, &utf8, &utf16be, &latin1, &utf16le, &utf8}) {
      // Zero on the first pass, so a new parser is not reset. After the increment it is the number
      // of the current document, counted from 1, as used in the messages.
      if (documents++) {
        ASSERT_TRUE(XML_ParserReset(parser, nullptr));
      }
      text.clear();
      XML_SetUserData(parser, &text);
      XML_SetCharacterDataHandler(parser, appendToString);
      ASSERT_EQ(XML_Parse(parser, doc->data(), static_cast<int>(doc->size()), 1), XML_ParseResult::Ok)
          << "document " << documents << ": " << XML_ErrorString(XML_GetErrorCode(parser));
      // All four documents hold the same single letter, and handlers receive it as UTF-8 whatever
      // the input was: two bytes, from E9 00, 00 E9, E9 or C3 A9.
      EXPECT_EQ(text, "\xC3\xA9") << "document " << documents;
    }
    XML_ParserFree(parser);
  }
}

// A reset parser keeps its input block, but none of the bytes in it: every
// call sequence answers as in a new parser, whichever document came before.
// (A larger kept block may keep more bytes before the event as context.)
std::string answerAfter(XML_Parser parser, XML_ParseResult result) {
  // Puts everything the API tells about the last call into one line, so that two parsers can be
  // compared as text. The context is cut to at most 8 bytes starting at the event: with a size of
  // 28 and an offset of 24, four bytes are shown.
  int offset = -1;
  int size = -1;
  const char* context = XML_GetInputContext(parser, &offset, &size);
  const std::string atEvent =
      context ? " context '" + std::string(context + offset, static_cast<std::size_t>(std::min(size - offset, 8))) + "'"
              : " no context";
  return std::string(result == XML_ParseResult::Ok ? "ok " : "error ") +
         test_support::errorName(XML_GetErrorCode(parser)) + " index " +
         std::to_string(XML_GetCurrentByteIndex(parser)) + " count " + std::to_string(XML_GetCurrentByteCount(parser)) +
         " at " + std::to_string(XML_GetCurrentLineNumber(parser)) + ":" +
         std::to_string(XML_GetCurrentColumnNumber(parser)) + atEvent;
}

// Gets space, fills it and parses it, the order XML_ParseBuffer relies on. A refused buffer is
// returned as an error without parsing, and the parser's error code then tells the reason.
XML_ParseResult parseThroughBuffer(XML_Parser parser, const std::string& text, bool isFinal) {
  void* space = XML_GetBuffer(parser, static_cast<int>(text.size()));
  if (!space) return XML_ParseResult::Error;
  std::memcpy(space, text.data(), text.size());
  return XML_ParseBuffer(parser, static_cast<int>(text.size()), isFinal);
}

// Longer than the parser's first input block.
const std::string kLongSecret = "<secret>" + std::string(5000, 'p') + "</secret>";

// The calls are made on whichever parser is given and every answer goes into the recorder, among
// the events, so the order of answers and events is compared as well.
struct CallSequence {
  const char* name;
  void (*run)(XML_Parser parser, test_support::EventRecorder& recorder);
};

const CallSequence kCallSequences[] = {
    {"ParseBufferWithoutGetBuffer",
     [](XML_Parser p, test_support::EventRecorder& r) {
       // 28 is the exact length of <secret>password123</secret>, the first document of the test
       // below. If a reset parser still offered its old bytes, this call without a buffer would
       // parse that document again.
       r.add(answerAfter(p, XML_ParseBuffer(p, 28, 1)));
       r.add(answerAfter(p, parseThroughBuffer(p, "<b>bytes of its own</b>", true)));
     }},
    {"RefusedGetBufferThenParseBuffer",
     [](XML_Parser p, test_support::EventRecorder& r) {
       // Asks for the largest int. The answer is recorded whichever way it goes, and the parse
       // without space that follows must not fall back on old input.
       r.add(XML_GetBuffer(p, std::numeric_limits<int>::max()) ? "space" : "no space");
       r.add(answerAfter(p, XML_ParseBuffer(p, 28, 1)));
     }},
    {"EmptyDocument",
     [](XML_Parser p, test_support::EventRecorder& r) { r.add(answerAfter(p, XML_Parse(p, nullptr, 0, 1))); }},
    {"EmptyPieceThenParseBuffer",
     [](XML_Parser p, test_support::EventRecorder& r) {
       // A non-final piece of no bytes may start the parse without giving it any input, which is
       // another way to reach XML_ParseBuffer with nothing of its own to read.
       r.add(answerAfter(p, XML_Parse(p, nullptr, 0, 0)));
       r.add(answerAfter(p, XML_ParseBuffer(p, 5, 1)));
     }},
    {"BufferOfNoBytes",
     [](XML_Parser p, test_support::EventRecorder& r) {
       // Whether a request for zero bytes gives space is left open here; the reset parser and the
       // new one merely have to agree.
       r.add(XML_GetBuffer(p, 0) ? "space" : "no space");
       r.add(answerAfter(p, parseThroughBuffer(p, "<b/>", true)));
     }},
    {"LongDocumentInPieces",
     [](XML_Parser p, test_support::EventRecorder& r) {
       r.add(answerAfter(p, parseThroughBuffer(p, kLongSecret.substr(0, 3000), false)));
       r.add(answerAfter(p, parseThroughBuffer(p, kLongSecret.substr(3000), true)));
     }},
};

TEST(ParserReset, EveryCallSequenceAnswersAsInANewParser) {
  struct FirstDocument {
    std::string text;
    bool isFinal;
  };
  // The three leave the parser in different states: finished, in the middle of an element, and
  // with an input block that had to grow.
  const FirstDocument firstDocuments[] = {
      {"<secret>password123</secret>", true}, {"<secret>password123", false}, {kLongSecret, true}};
  for (const FirstDocument& first : firstDocuments) {
    for (const CallSequence& sequence : kCallSequences) {
      FailingAllocator::reset();
      XML_Parser reused = XML_ParserCreate_MM(nullptr, FailingAllocator::suite(), nullptr);
      ASSERT_NE(reused, nullptr);
      // The result is not checked, as the document is there just to leave bytes and state behind
      // for the reset to clear.
      XML_Parse(reused, first.text.data(), static_cast<int>(first.text.size()), first.isFinal);
      ASSERT_TRUE(XML_ParserReset(reused, nullptr));
      XML_Parser fresh = XML_ParserCreate_MM(nullptr, FailingAllocator::suite(), nullptr);
      ASSERT_NE(fresh, nullptr);
      // Both recorders are created after the reset, which would have removed the first one's
      // handlers.
      test_support::EventRecorder afterReset(reused), inNew(fresh);
      sequence.run(reused, afterReset);
      sequence.run(fresh, inNew);
      // Shows only the first 20 characters, or the long document would fill the message with its
      // 5017 bytes.
      const std::string where = sequence.name + std::string(" after ") + first.text.substr(0, 20);
      EXPECT_EQ(afterReset.events(), inNew.events()) << where;
      XML_ParserFree(reused);
      XML_ParserFree(fresh);
      // Both parsers share the counting suite, so the count can be zero only once the two have
      // been freed.
      EXPECT_EQ(FailingAllocator::liveBlocks, 0) << where;
    }
  }
}

// A reset that cannot copy the encoding name refuses, rather than let the
// next document be read with detection, and leaves the parser as it was:
// the document goes on, and the parser may be reset again or freed.
TEST(ParserReset, FailedCopyOfTheEncodingNameLeavesTheParserAsItWas) {
  FailingAllocator::reset();
  XML_Parser parser = XML_ParserCreate_MM(nullptr, FailingAllocator::suite(), nullptr);
  ASSERT_NE(parser, nullptr);
  std::string text;
  XML_SetUserData(parser, &text);
  XML_SetCharacterDataHandler(parser, appendToString);
  ASSERT_EQ(XML_Parse(parser, "<r>one", 6, 0), XML_ParseResult::Ok);
  // Index 0 is the next allocation from here on, although creation has already made at least one.
  // The next one is the copy of the encoding name inside the reset.
  FailingAllocator::refuseCall(0);
  EXPECT_EQ(XML_ParserReset(parser, "ISO-8859-1"), 0);
  // Makes sure that the reset failed because of the refused allocation and not for another reason.
  ASSERT_EQ(FailingAllocator::refusals, 1);
  // The rest of the test needs memory again: first to finish this document, then for the second
  // reset's copy of the name.
  FailingAllocator::stopRefusing();
  EXPECT_EQ(XML_Parse(parser, " two</r>", 8, 1), XML_ParseResult::Ok) << XML_ErrorString(XML_GetErrorCode(parser));
  // The piece after the failed reset joins the text from before it, through the handler and user
  // data set at the start. None of them was cleared and the element stayed open.
  EXPECT_EQ(text, "one two");

  ASSERT_EQ(XML_ParserReset(parser, "ISO-8859-1"), 1);
  text.clear();
  XML_SetUserData(parser, &text);
  XML_SetCharacterDataHandler(parser, appendToString);
  // A lone E9 is malformed UTF-8, so this parse succeeds only if the name given to the second
  // reset was kept and used.
  ASSERT_EQ(XML_Parse(parser, "<r>\xE9</r>", 8, 1), XML_ParseResult::Ok) << XML_ErrorString(XML_GetErrorCode(parser));
  EXPECT_EQ(text, "\xC3\xA9");
  XML_ParserFree(parser);
  EXPECT_EQ(FailingAllocator::liveBlocks, 0);
}

// Finer than the library's own parsing phases: two kinds of unfinished document are told apart,
// and a failed parse is listed separately. A new value needs a case in phaseName and enterPhase
// and an entry in the instantiation.
enum class FreePhase { Initialized, ParsingWithOpenElements, ParsingWithGrownBindings, Suspended, Finished, Failed };

// The switch has no default, so compilers that check enumerations can point out a missing case.
// The final return covers values outside the enumeration.
const char* phaseName(FreePhase phase) {
  switch (phase) {
    case FreePhase::Initialized: return "Initialized";
    case FreePhase::ParsingWithOpenElements: return "ParsingWithOpenElements";
    case FreePhase::ParsingWithGrownBindings: return "ParsingWithGrownBindings";
    case FreePhase::Suspended: return "Suspended";
    case FreePhase::Finished: return "Finished";
    case FreePhase::Failed: return "Failed";
  }
  return "?";
}

// GoogleTest finds this overload by argument-dependent lookup and prints the name instead of the
// raw bytes of the value.
void PrintTo(FreePhase phase, std::ostream* out) { *out << phaseName(phase); }

class FreeInEveryPhase : public ::testing::TestWithParam<FreePhase> {};

// Takes the parser from the user data, so it works only after XML_UseParserAsHandlerArg. The 1
// asks for a stop that can be resumed, which makes XML_Parse return Suspended instead of an error.
void suspendingStart(void* parser, const XML_Char*, const XML_Char**) {
  XML_StopParser(static_cast<XML_Parser>(parser), 1);
}

// Returns void because the ASSERT macros need that. A failure in here ends only this function, so
// the caller wraps the call in ASSERT_NO_FATAL_FAILURE to stop as well.
void enterPhase(XML_Parser parser, FreePhase phase) {
  const char doc[] = "<a xmlns:p='urn:p'><p:b x='1'><c>text";
  // The open element's name outgrows the room behind its binding's namespace name.
  const std::string grown = "<a xmlns:p='u' xmlns:q='v'><q:" + std::string(40, 'n') + ">";
  switch (phase) {
    case FreePhase::Initialized:
      break;
    case FreePhase::ParsingWithOpenElements:
      ASSERT_EQ(XML_Parse(parser, doc, sizeof doc - 1, 0), XML_ParseResult::Ok);
      break;
    case FreePhase::ParsingWithGrownBindings:
      ASSERT_EQ(XML_Parse(parser, grown.data(), static_cast<int>(grown.size()), 0), XML_ParseResult::Ok);
      break;
    case FreePhase::Suspended:
      // Has to come before the parse, or the handler would cast null user data to a parser. The
      // parse then stops at the first start tag, with the rest of the document still waiting in
      // the input.
      XML_UseParserAsHandlerArg(parser);
      XML_SetStartElementHandler(parser, suspendingStart);
      ASSERT_EQ(XML_Parse(parser, doc, sizeof doc - 1, 0), XML_ParseResult::Suspended);
      break;
    case FreePhase::Finished:
      ASSERT_EQ(XML_Parse(parser, "<a/>", 4, 1), XML_ParseResult::Ok);
      break;
    case FreePhase::Failed:
      // The end tag does not match the open b, so the parse fails while elements are still open
      // and the free has to release them.
      ASSERT_EQ(XML_Parse(parser, "<a><b></a>", 10, 1), XML_ParseResult::Error);
      break;
  }
}

// Freed at once, or reset, given a document and then freed.
TEST_P(FreeInEveryPhase, LeavesNothingBehind) {
  for (const bool resetFirst : {false, true}) {
    FailingAllocator::reset();
    XML_Parser parser = XML_ParserCreate_MM(nullptr, FailingAllocator::suite(), "|");
    ASSERT_NE(parser, nullptr);
    ASSERT_NO_FATAL_FAILURE(enterPhase(parser, GetParam()));
    if (resetFirst) {
      // Besides the memory, this tests recovery from each phase: the suspending handler is cleared
      // with the others, so the next document runs through to Ok even after Suspended and Failed.
      ASSERT_TRUE(XML_ParserReset(parser, nullptr));
      EXPECT_EQ(XML_Parse(parser, "<a xmlns:p='u'><p:b/></a>", 25, 1), XML_ParseResult::Ok);
    }
    XML_ParserFree(parser);
    EXPECT_EQ(FailingAllocator::liveBlocks, 0) << "reset first: " << resetFirst;
    EXPECT_EQ(FailingAllocator::nullFrees, 0) << "reset first: " << resetFirst;
  }
}

// The last argument names each case after its phase. GoogleTest accepts only letters, digits and
// underscores there, so the names in phaseName must keep to them.
INSTANTIATE_TEST_SUITE_P(Phases, FreeInEveryPhase,
                         ::testing::Values(FreePhase::Initialized, FreePhase::ParsingWithOpenElements,
                                           FreePhase::ParsingWithGrownBindings, FreePhase::Suspended,
                                           FreePhase::Finished, FreePhase::Failed),
    [](const ::testing::TestParamInfo<FreePhase>& row) { return std::string(phaseName(row.param)); });

// --- settings refused once parsing has begun

enum class Phase { Initialized, Parsing, Suspended, Finished };

// The caller must free the parser that is returned.
XML_Parser parserInPhase(Phase phase) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  switch (phase) {
    case Phase::Initialized:
      break;
    case Phase::Parsing:
      XML_Parse(parser, "<a>", 3, 0);
      break;
    case Phase::Suspended:
      XML_UseParserAsHandlerArg(parser);
      XML_SetStartElementHandler(parser, suspendingStart);
      XML_Parse(parser, "<a>", 3, 0);
      // Takes the suspending handler away again once it has done its work; the parser stays
      // suspended.
      XML_SetStartElementHandler(parser, nullptr);
      break;
    case Phase::Finished:
      XML_Parse(parser, "<a/>", 4, 1);
      break;
  }
  XML_ParsingState state;
  XML_GetParsingStatus(parser, &state);
  // EXPECT is used because ASSERT cannot stand in a function that returns a value. It guards the
  // callers: a parser in the wrong phase would make their results meaningless.
  EXPECT_EQ(static_cast<int>(state.phase),
            static_cast<int>(phase == Phase::Initialized ? XML_ParsingPhase::Initialized
                             : phase == Phase::Parsing   ? XML_ParsingPhase::Parsing
                             : phase == Phase::Suspended ? XML_ParsingPhase::Suspended
                                                         : XML_ParsingPhase::Finished));
  return parser;
}

// Splits a setting into what the call reports and what the record shows afterwards, so that a call
// that reports refusal but still stores the value is caught.
struct SettingCase {
  const char* name;
  // Applies the setting; true when the call reported that it was accepted.
  bool (*apply)(XML_Parser parser);
  // True when the setting's effect is visible in the record.
  bool (*stored)(XML_Parser parser);
  bool lockedWhileParsing;
};

// The values differ from those of a new parser, as the stored check must be false when nothing was
// stored. XML_SetReturnNSTriplet reports nothing, so its row reads the flag back instead, and the
// 7 shows that any nonzero argument counts as true.
const SettingCase kSettings[] = {
    {"SetEncoding", [](XML_Parser p) { return XML_SetEncoding(p, "US-ASCII") == XML_ParseResult::Ok; },
     [](XML_Parser p) { return p->m_requestedEncodingName && std::strcmp(p->m_requestedEncodingName, "US-ASCII") == 0; },
     true},
    {"SetReturnNSTriplet", [](XML_Parser p) { XML_SetReturnNSTriplet(p, 7); return p->m_returnTriplets; },
     [](XML_Parser p) { return p->m_returnTriplets; }, true},
    {"UseForeignDTD", [](XML_Parser p) { return XML_UseForeignDTD(p, 1) == XML_ErrorCode::NoError; },
     [](XML_Parser p) { return p->m_assumeForeignDtd; }, true},
    {"SetParamEntityParsing",
     [](XML_Parser p) { return XML_SetParamEntityParsing(p, XML_ParamEntityMode::Always) == 1; },
     [](XML_Parser p) { return p->m_paramEntityMode == XML_ParamEntityMode::Always; }, true},
    {"SetHashSalt", [](XML_Parser p) { return XML_SetHashSalt(p, 0x1234) == 1; },
     [](XML_Parser p) { return p->m_hashSalt == 0x1234; }, true},
    {"MaximumAmplification",
     [](XML_Parser p) { return XML_SetBillionLaughsAttackProtectionMaximumAmplification(p, 7.5f) == 1; },
     [](XML_Parser p) { return p->m_amplification.amplificationLimit == 7.5f; }, false},
    {"ActivationThreshold",
     [](XML_Parser p) { return XML_SetBillionLaughsAttackProtectionActivationThreshold(p, 77) == 1; },
     [](XML_Parser p) { return p->m_amplification.activationThreshold == 77; }, false},
    {"SetBase", [](XML_Parser p) { return XML_SetBase(p, "http://b/") == 1; },
     [](XML_Parser p) { return XML_GetBase(p) && std::strcmp(XML_GetBase(p), "http://b/") == 0; }, false},
};

TEST(ParserSettings, RefusedOnlyWhileParsingOrSuspended) {
  for (const SettingCase& setting : kSettings) {
    for (Phase phase : {Phase::Initialized, Phase::Parsing, Phase::Suspended, Phase::Finished}) {
      XML_Parser parser = parserInPhase(phase);
      // Five of the eight settings are locked, and just between the start and the end of a parse.
      // A finished parser takes them again, as a new one does.
      const bool locked = setting.lockedWhileParsing && (phase == Phase::Parsing || phase == Phase::Suspended);
      EXPECT_EQ(setting.apply(parser), !locked) << setting.name << " in phase " << static_cast<int>(phase);
      // Also requires that a refused call leaves no trace in the record.
      EXPECT_EQ(setting.stored(parser), !locked) << setting.name << " in phase " << static_cast<int>(phase);
      XML_ParserFree(parser);
    }
  }
}

TEST(ParserSettings, RefusalsReportTheirCodes) {
  EXPECT_EQ(XML_UseForeignDTD(nullptr, 1), XML_ErrorCode::InvalidArgument);
  XML_Parser parser = parserInPhase(Phase::Parsing);
  EXPECT_EQ(XML_UseForeignDTD(parser, 1), XML_ErrorCode::SettingLocked);
  XML_ParserFree(parser);

  parser = parserInPhase(Phase::Suspended);
  XML_ParserFree(parser);
  // Built by hand because parserInPhase names no encoding. There must be an earlier name for the
  // refused call to leave in place.
  parser = XML_ParserCreate("UTF-8");
  XML_UseParserAsHandlerArg(parser);
  XML_SetStartElementHandler(parser, suspendingStart);
  XML_Parse(parser, "<a>", 3, 0);
  EXPECT_EQ(XML_SetEncoding(parser, "US-ASCII"), XML_ParseResult::Error);
  EXPECT_STREQ(parser->m_requestedEncodingName, "UTF-8");
  XML_ParserFree(parser);
}

TEST(ParserSettings, SetEncodingToNullForgetsTheName) {
  XML_Parser parser = XML_ParserCreate("UTF-8");
  EXPECT_EQ(XML_SetEncoding(parser, nullptr), XML_ParseResult::Ok);
  EXPECT_EQ(parser->m_requestedEncodingName, nullptr);
  XML_ParserFree(parser);
}

TEST(ParserSettings, BaseIsCopiedAndClearedByNull) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  std::string base = "file:///docs/";
  ASSERT_EQ(XML_SetBase(parser, base.c_str()), 1);
  // Changes the caller's own string after the call; the base read back must be the old text, which
  // shows that the parser holds a copy.
  base[0] = 'X';
  EXPECT_STREQ(XML_GetBase(parser), "file:///docs/");
  EXPECT_EQ(XML_SetBase(parser, nullptr), 1);
  EXPECT_EQ(XML_GetBase(parser), nullptr);
  XML_ParserFree(parser);
}

TEST(ParserSettings, AmplificationLimitMustBeANumberOfAtLeastOne) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  EXPECT_FALSE(XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, 0.99f));
  // NaN compares false with everything, so a test for values below 1 would let it through; the
  // check has to refuse it as well.
  EXPECT_FALSE(XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, std::nanf("")));
  EXPECT_FALSE(XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, -INFINITY));
  // Refused values leave the initial limit alone.
  EXPECT_EQ(parser->m_amplification.amplificationLimit, 100.0f);
  // The bound itself is allowed, and so is a threshold of zero on the next call.
  EXPECT_TRUE(XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, 1.0f));
  EXPECT_TRUE(XML_SetBillionLaughsAttackProtectionActivationThreshold(parser, 0));
  XML_ParserFree(parser);
}

TEST(ParserSettings, ChildParsersDeferToTheRoot) {
  XML_Parser root = XML_ParserCreate(nullptr);
  XML_Parser child = XML_ParserCreate(nullptr);
  // Linked by hand to stand for a child parser. The link is removed before the frees, so that each
  // parser is released on its own.
  child->m_parentParser = root;
  EXPECT_FALSE(XML_SetBillionLaughsAttackProtectionMaximumAmplification(child, 5.0f));
  EXPECT_FALSE(XML_SetBillionLaughsAttackProtectionActivationThreshold(child, 5));
  // The salt takes another way than the two limits above: the call on the child succeeds but
  // stores the value in the root, and the child's own field stays 0.
  EXPECT_EQ(XML_SetHashSalt(child, 99), 1);
  EXPECT_EQ(root->m_hashSalt, 99u);
  EXPECT_EQ(child->m_hashSalt, 0u);
  // Refused while the root is parsing, whatever the child's own phase.
  XML_Parse(root, "<a>", 3, 0);
  // The child has parsed nothing and would accept the salt by its own phase. It is the root's
  // phase that decides, and the root now has an open element.
  EXPECT_EQ(XML_SetHashSalt(child, 5), 0);
  EXPECT_EQ(root->m_hashSalt, 99u);
  child->m_parentParser = nullptr;
  XML_ParserFree(child);
  XML_ParserFree(root);
}

// --- handler arguments

struct ArgumentLog {
  std::vector<void*> seen;
};
// The handler's argument is the very thing under test, so the log cannot be reached through it and
// is kept in a global.
ArgumentLog* gArgumentLog = nullptr;
void recordArgument(void* arg, const XML_Char*, const XML_Char**) { gArgumentLog->seen.push_back(arg); }

TEST(HandlerRegistry, UserDataFollowsUntilTheParserBecomesTheArgument) {
  ArgumentLog log;
  gArgumentLog = &log;
  int first = 0, second = 0;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetStartElementHandler(parser, recordArgument);
  XML_SetUserData(parser, &first);
  XML_Parse(parser, "<a>", 3, 0);
  XML_UseParserAsHandlerArg(parser);
  // Still stores the new user data, but no longer changes what handlers receive. The second
  // element therefore reports the parser, while m_clientData holds the new pointer.
  XML_SetUserData(parser, &second);
  XML_Parse(parser, "<b>", 3, 0);
  EXPECT_EQ(parser->m_clientData, &second);
  ASSERT_EQ(log.seen.size(), 2u);
  EXPECT_EQ(log.seen[0], &first);
  EXPECT_EQ(log.seen[1], parser);
  XML_ParserFree(parser);
  // The log is a local of this test, so the global must not keep pointing to it.
  gArgumentLog = nullptr;
}

TEST(HandlerRegistry, ExternalEntityArgumentFallsBackToTheParser) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  int data = 0;
  // Only the pointer is compared and no document is parsed, so it does not matter that an int
  // stands where the handler would get its argument.
  XML_SetExternalEntityRefHandlerArg(parser, &data);
  EXPECT_EQ(static_cast<void*>(parser->m_externalEntityRefArg), &data);
  XML_SetExternalEntityRefHandlerArg(parser, nullptr);
  EXPECT_EQ(parser->m_externalEntityRefArg, parser);
  XML_ParserFree(parser);
}

TEST(HandlerRegistry, DefaultHandlerChoiceDecidesEntityExpansion) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  EXPECT_TRUE(parser->m_defaultExpandsEntities);
  // Installing the expanding variant leaves the flag as it was in a new parser; the plain variant
  // below turns it off. Both store the handler in the same field, so the later call also decides
  // which one is used.
  XML_SetDefaultHandlerExpand(parser, ignoreText);
  EXPECT_TRUE(parser->m_defaultExpandsEntities);
  XML_SetDefaultHandler(parser, ignoreText);
  EXPECT_FALSE(parser->m_defaultExpandsEntities);
  EXPECT_EQ(parser->m_onDefault, ignoreText);
  XML_ParserFree(parser);
}

// Carries the parser along with the names, because the handler receives this log as its argument
// and needs the parser to clear itself.
struct ClearingLog {
  XML_Parser parser;
  std::vector<std::string> names;
};
void startThenClear(void* data, const XML_Char* name, const XML_Char**) {
  auto* log = static_cast<ClearingLog*>(data);
  log->names.push_back(name);
  XML_SetStartElementHandler(log->parser, nullptr);
}

TEST(HandlerRegistry, ClearingAHandlerInsideItTakesEffectAtOnce) {
  ClearingLog log;
  log.parser = XML_ParserCreate(nullptr);
  XML_SetUserData(log.parser, &log);
  XML_SetStartElementHandler(log.parser, startThenClear);
  // All three elements come in one call, so the handler must be looked up anew for each. A copy
  // taken at the start of the call would also report b and c.
  EXPECT_EQ(XML_Parse(log.parser, "<a><b/><c/></a>", 15, 1), XML_ParseResult::Ok);
  EXPECT_EQ(log.names, std::vector<std::string>{"a"});
  XML_ParserFree(log.parser);
}

// --- unknown encodings

struct EncodingHandlerLog {
  int calls = 0;
  int releases = 0;
  std::string name;
};
void releaseEncoding(void* data) { ++static_cast<EncodingHandlerLog*>(data)->releases; }
// The test encoding, logged.
int describeAndLog(void* data, const XML_Char* name, XML_EncodingInfo* info) {
  auto* log = static_cast<EncodingHandlerLog*>(data);
  ++log->calls;
  log->name = name;
  test_support::describeCallerEncoding(info);
  // The data stored here is what the parser later passes to the release function, which is how the
  // release finds its way back to this log.
  info->data = log;
  info->release = releaseEncoding;
  return 1;
}
// Sets a release function and still refuses, to test that the parser releases the data even when
// it does not use the description.
int refuseButRelease(void* data, const XML_Char* /*name*/, XML_EncodingInfo* info) {
  info->data = data;
  info->release = releaseEncoding;
  ++static_cast<EncodingHandlerLog*>(data)->calls;
  return 0;
}

struct TextLog {
  std::string text;
};
void appendText(void* data, const XML_Char* text, int length) {
  static_cast<TextLog*>(data)->text.append(text, static_cast<std::size_t>(length));
}

TEST(UnknownEncoding, HandlerDescribesTheBytesAndIsReleasedOnce) {
  // The name can reach the handler in two ways: from the creation call, or from the document's own
  // declaration when creation named none.
  for (bool declared : {false, true}) {
    EncodingHandlerLog log;
    TextLog text;
    FailingAllocator::reset();
    XML_Parser parser =
        XML_ParserCreate_MM(declared ? nullptr : test_support::kCallerEncoding, FailingAllocator::suite(), nullptr);
    XML_SetUnknownEncodingHandler(parser, describeAndLog, &log);
    XML_SetUserData(parser, &text);
    XML_SetCharacterDataHandler(parser, appendText);
    const std::string doc = declared ? "<?xml version='1.0' encoding='x-test'?><a>\xA4</a>" : "<a>\xA4</a>";
    EXPECT_EQ(XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), 1), XML_ParseResult::Ok)
        << XML_ErrorString(XML_GetErrorCode(parser));
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.name, test_support::kCallerEncoding);
    // The single input byte A4 is mapped by the description to U+20AC, which takes three bytes in
    // UTF-8.
    EXPECT_EQ(text.text, "\xE2\x82\xAC");
    // The description stays in use after the parse has ended; it is released with the parser,
    // once.
    EXPECT_EQ(log.releases, 0);
    XML_ParserFree(parser);
    EXPECT_EQ(log.releases, 1);
    EXPECT_EQ(FailingAllocator::liveBlocks, 0);
  }
}

TEST(UnknownEncoding, RefusalOrNoHandlerIsAnUnknownEncodingError) {
  XML_Parser parser = XML_ParserCreate("x-none");
  EXPECT_EQ(XML_Parse(parser, "<a/>", 4, 1), XML_ParseResult::Error);
  EXPECT_EQ(XML_GetErrorCode(parser), XML_ErrorCode::UnknownEncoding);
  XML_ParserFree(parser);

  EncodingHandlerLog log;
  parser = XML_ParserCreate("x-none");
  XML_SetUnknownEncodingHandler(parser, refuseButRelease, &log);
  EXPECT_EQ(XML_Parse(parser, "<a/>", 4, 1), XML_ParseResult::Error);
  EXPECT_EQ(XML_GetErrorCode(parser), XML_ErrorCode::UnknownEncoding);
  EXPECT_EQ(log.calls, 1);
  // After a refusal the release comes during the parse itself. The second check, after the free,
  // shows that it is not repeated.
  EXPECT_EQ(log.releases, 1);
  XML_ParserFree(parser);
  EXPECT_EQ(log.releases, 1);
}

// --- misuse: every exported function takes a null parser

TEST(NullParser, EveryFunctionReturnsItsNeutralValue) {
  // Filled with values beforehand, so that a call that wrote to it in spite of the null parser
  // would be noticed.
  XML_ParsingState state{XML_ParsingPhase::Finished, 1};
  XML_GetParsingStatus(nullptr, &state);
  EXPECT_EQ(state.phase, XML_ParsingPhase::Finished);

  EXPECT_EQ(XML_MemMalloc(nullptr, 16), nullptr);
  EXPECT_EQ(XML_MemRealloc(nullptr, nullptr, 16), nullptr);
  XML_MemFree(nullptr, nullptr);
  XML_FreeContentModel(nullptr, nullptr);
  EXPECT_FALSE(XML_ParserReset(nullptr, nullptr));
  XML_ParserFree(nullptr);
  EXPECT_EQ(XML_SetEncoding(nullptr, "UTF-8"), XML_ParseResult::Error);
  EXPECT_EQ(XML_SetBase(nullptr, "b"), 0);
  EXPECT_EQ(XML_GetBase(nullptr), nullptr);
  XML_SetReturnNSTriplet(nullptr, 1);
  EXPECT_EQ(XML_UseForeignDTD(nullptr, 1), XML_ErrorCode::InvalidArgument);
  EXPECT_EQ(XML_SetParamEntityParsing(nullptr, XML_ParamEntityMode::Always), 0);
  EXPECT_EQ(XML_SetHashSalt(nullptr, 1), 0);
  EXPECT_EQ(XML_SetBillionLaughsAttackProtectionMaximumAmplification(nullptr, 2.0f), 0);
  EXPECT_EQ(XML_SetBillionLaughsAttackProtectionActivationThreshold(nullptr, 2), 0);
  EXPECT_EQ(testingAccountingGetCountBytesDirect(nullptr), 0u);
  EXPECT_EQ(testingAccountingGetCountBytesIndirect(nullptr), 0u);

  // These return nothing, so the test is simply that each call comes back.
  XML_SetUserData(nullptr, nullptr);
  XML_UseParserAsHandlerArg(nullptr);
  XML_SetElementHandler(nullptr, nullptr, nullptr);
  XML_SetStartElementHandler(nullptr, nullptr);
  XML_SetEndElementHandler(nullptr, nullptr);
  XML_SetCharacterDataHandler(nullptr, nullptr);
  XML_SetProcessingInstructionHandler(nullptr, nullptr);
  XML_SetCommentHandler(nullptr, nullptr);
  XML_SetCdataSectionHandler(nullptr, nullptr, nullptr);
  XML_SetStartCdataSectionHandler(nullptr, nullptr);
  XML_SetEndCdataSectionHandler(nullptr, nullptr);
  XML_SetDefaultHandler(nullptr, nullptr);
  XML_SetDefaultHandlerExpand(nullptr, nullptr);
  XML_SetDoctypeDeclHandler(nullptr, nullptr, nullptr);
  XML_SetStartDoctypeDeclHandler(nullptr, nullptr);
  XML_SetEndDoctypeDeclHandler(nullptr, nullptr);
  XML_SetUnparsedEntityDeclHandler(nullptr, nullptr);
  XML_SetNotationDeclHandler(nullptr, nullptr);
  XML_SetNamespaceDeclHandler(nullptr, nullptr, nullptr);
  XML_SetStartNamespaceDeclHandler(nullptr, nullptr);
  XML_SetEndNamespaceDeclHandler(nullptr, nullptr);
  XML_SetNotStandaloneHandler(nullptr, nullptr);
  XML_SetExternalEntityRefHandler(nullptr, nullptr);
  XML_SetExternalEntityRefHandlerArg(nullptr, nullptr);
  XML_SetSkippedEntityHandler(nullptr, nullptr);
  XML_SetUnknownEncodingHandler(nullptr, nullptr, nullptr);
  XML_SetElementDeclHandler(nullptr, nullptr);
  XML_SetAttlistDeclHandler(nullptr, nullptr);
  XML_SetEntityDeclHandler(nullptr, nullptr);
  XML_SetXmlDeclHandler(nullptr, nullptr);

  EXPECT_EQ(XML_GetBuffer(nullptr, 10), nullptr);
  EXPECT_EQ(XML_ParseBuffer(nullptr, 0, 1), XML_ParseResult::Error);
  EXPECT_EQ(XML_Parse(nullptr, "<a/>", 4, 1), XML_ParseResult::Error);
  EXPECT_EQ(XML_StopParser(nullptr, 1), XML_ParseResult::Error);
  EXPECT_EQ(XML_ResumeParser(nullptr), XML_ParseResult::Error);
  EXPECT_EQ(XML_GetErrorCode(nullptr), XML_ErrorCode::InvalidArgument);
  EXPECT_EQ(XML_GetCurrentLineNumber(nullptr), 0u);
  EXPECT_EQ(XML_GetCurrentColumnNumber(nullptr), 0u);
  // Zero is a valid byte index, so -1 marks the absence of a position. The two attribute queries
  // at the end use -1 in the same way.
  EXPECT_EQ(XML_GetCurrentByteIndex(nullptr), -1);
  EXPECT_EQ(XML_GetCurrentByteCount(nullptr), 0);
  // Arbitrary starting values that must survive the call: without a context, neither output is
  // written.
  int offset = 5, size = 6;
  EXPECT_EQ(XML_GetInputContext(nullptr, &offset, &size), nullptr);
  EXPECT_EQ(offset, 5);
  EXPECT_EQ(size, 6);
  XML_DefaultCurrent(nullptr);
  EXPECT_EQ(XML_GetSpecifiedAttributeCount(nullptr), -1);
  EXPECT_EQ(XML_GetIdAttributeIndex(nullptr), -1);
}

}  // namespace
