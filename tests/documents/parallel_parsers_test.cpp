// Parsers on different threads share nothing mutable: eight threads parse the
// same documents at once, in pieces of several sizes, and every event stream
// and verdict equals that of a run on a single thread. Built with the thread
// sanitizer (the tsan preset) this also shows that no memory is shared
// between the parser trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "event_trace.h"
#include "morvu.h"
#include "support/caller_encoding.h"

namespace morvu::testing {
namespace {

// Takes the record of each document at each piece size on one thread first, then has several
// threads repeat the same parses and compares what they got with those records. A parse creates
// its own parser and event trace, feeds the text in pieces and returns the verdict, error,
// position and trace as one value. The threads share the corpus and the expected records, which
// must stay unchanged while they run, and each writes only to its own result entries. The results
// are checked after the join.
constexpr int kThreads = 8;
constexpr int kRounds = 6;
constexpr std::size_t kPieceSizes[] = {0, 1, 7, 64};  // 0: the whole document at once

// Both views point at string literals, so handlers on different threads can read the table without
// copying or locking.
struct ExternalText {
  std::string_view systemId;
  std::string_view text;
};

// What the external-entity handler reads, by system identifier.
constexpr ExternalText kExternalTexts[] = {
    {"ext.dtd",
     "<?xml encoding='UTF-8'?><!ENTITY % inner 'declared'><!ENTITY fromDtd 'text from the %inner; subset'>"
     "<!ELEMENT r ANY><!ATTLIST r lang CDATA 'en' id ID #IMPLIED>"
     "<![INCLUDE[<!ENTITY included 'yes'>]]><![IGNORE[<!ENTITY ignored 'no'>]]>"},
    {"part.xml", "<?xml version='1.0' encoding='UTF-8'?><part n='1'>external &amp; general<x:i/></part>"},
    {"pe.ent", "<!ENTITY peDeclared 'through a parameter entity'>"},
};

struct Document {
  const char* name;
  // A std::string because the text may hold zero bytes: the utf16 document is built with an
  // explicit length of 18, as a plain C string would end at its first zero.
  std::string text;
  char separator;  // non-zero: namespace-aware
  bool readExternal;
};

// Builds one list of count items whose values follow from the index alone, so each call gives the
// same text. Item 8, for example, has n='8', kind='k1' and the value 248.
std::string repeatedElements(int count) {
  std::string body = "<?xml version='1.0'?><list>";
  for (int i = 0; i < count; ++i)
    body += "<item n='" + std::to_string(i) + "' kind='k" + std::to_string(i % 7) + "'>value " +
            std::to_string(i * 31) + " &lt;&#x263A;&gt;<![CDATA[<raw>]]><!-- c --><?pi d?></item>\n";
  return body + "</list>";
}

std::vector<Document> documents() {
  return {
      {"namespaces",
       "<r xmlns='urn:default' xmlns:p='urn:p' p:a='1'><p:e xmlns:q='urn:q' q:b='2' c='3'>t<q:f/></p:e>"
       "<g xmlns=''><p:h/></g></r>",
       '|', false},
      {"internal_subset",
       "<?xml version='1.0' standalone='no'?><!DOCTYPE r [<!NOTATION gif SYSTEM 'viewer'>"
       "<!ENTITY % pe '<!ENTITY fromPe \"pe text\">'>%pe;<!ENTITY e 'entity &#38;#38; text'>"
       "<!ENTITY pic SYSTEM 'pic.gif' NDATA gif><!ELEMENT r (a|b)*><!ELEMENT a (#PCDATA)>"
       "<!ATTLIST a x CDATA 'dx' y (one|two) 'two' z NMTOKENS #IMPLIED>]>"
       "<r><a>&e; &fromPe;</a><b/><a x='given'/></r>",
       0, false},
      {"external_entities",
       "<!DOCTYPE r SYSTEM 'ext.dtd' [<!ENTITY part SYSTEM 'part.xml'><!ENTITY % pe SYSTEM 'pe.ent'>%pe;]>"
       "<r xmlns:x='urn:x'>&part; &fromDtd; &included; &peDeclared;</r>",
       '|', true},
      {"caller_encoding",
       std::string("<?xml version='1.0' encoding='x-test'?><r a='\x81\x82'>\x83$\x84 plain \xBF</r>"), 0, false},
      {"utf16", std::string("\xFF\xFE<\0r\0>\0\x3A\x26<\0/\0r\0>\0", 18), 0, false},
      {"broken", "<r><a></b></r>", 0, false},
      {"many_elements", repeatedElements(300), 0, false},
  };
}

struct ParseRecord {
  XML_ParseResult result = XML_ParseResult::Error;
  XML_ErrorCode error = XML_ErrorCode::NoError;
  std::uint64_t line = 0, column = 0;
  std::string trace;

  // Compares all five fields, so a parse that yields the same events but stops at another line or
  // column counts as different.
  bool operator==(const ParseRecord&) const = default;
};

// Returns 1 only if the identifier is in the table and the child parser accepts the whole text;
// otherwise 0. The child is freed before either verdict is returned.
int readExternal(XML_Parser parser, const XML_Char* context, const XML_Char*, const XML_Char* systemId,
                 const XML_Char*) {
  if (systemId == nullptr) return 0;
  for (const ExternalText& entity : kExternalTexts) {
    // The string_view comparison is by content, not by pointer.
    if (entity.systemId != systemId) continue;
    XML_Parser child = XML_ExternalEntityParserCreate(parser, context, nullptr);
    if (child == nullptr) return 0;
    const bool ok = XML_Parse(child, entity.text.data(), static_cast<int>(entity.text.size()), 1) ==
                    XML_ParseResult::Ok;
    XML_ParserFree(child);
    return ok ? 1 : 0;
  }
  return 0;
}

ParseRecord parseOnce(const Document& document, std::size_t pieceSize) {
  // The parser takes the separator as a string, hence the terminating zero; a zero separator
  // passes nullptr instead.
  const XML_Char separator[2] = {document.separator, '\0'};
  XML_Parser parser = XML_ParserCreate_MM(nullptr, nullptr, document.separator ? separator : nullptr);
  tools::EventTrace trace(document.separator);
  tools::attachSink(parser, &trace);
  XML_SetUnknownEncodingHandler(parser, test_support::callerEncodingHandler, nullptr);
  XML_SetParamEntityParsing(parser, XML_ParamEntityMode::Always);
  if (document.readExternal) XML_SetExternalEntityRefHandler(parser, readExternal);

  ParseRecord record;
  const std::string& text = document.text;
  const std::size_t step = pieceSize == 0 ? text.size() : pieceSize;
  std::size_t offset = 0;
  // The last piece carries the final flag itself, so no empty closing call follows: 14 bytes in
  // pieces of 7 make two calls, the second one final. An empty text would still get one final
  // call.
  do {
    const std::size_t length = std::min(step, text.size() - offset);
    const bool last = offset + length == text.size();
    record.result = XML_Parse(parser, text.data() + offset, static_cast<int>(length), last ? 1 : 0);
    offset += length;
    if (record.result != XML_ParseResult::Ok || last) break;
  } while (true);

  // Error and position are read from the parser, so this must come before it is freed.
  record.error = XML_GetErrorCode(parser);
  record.line = XML_GetCurrentLineNumber(parser);
  record.column = XML_GetCurrentColumnNumber(parser);
  trace.finish();
  record.trace = trace.output();
  XML_ParserFree(parser);
  return record;
}

TEST(ParallelParsers, EveryThreadSeesTheEventsOfASingleThreadRun) {
  const std::vector<Document> corpus = documents();
  std::vector<ParseRecord> expected;
  for (const Document& document : corpus)
    for (std::size_t pieceSize : kPieceSizes) expected.push_back(parseOnce(document, pieceSize));

  // The single-thread run itself is sound: the documents parse as meant.
  for (std::size_t d = 0; d < corpus.size(); ++d) {
    // Records lie document by document, one per piece size, so this index picks piece size 0, the
    // whole text at once.
    const ParseRecord& whole = expected[d * std::size(kPieceSizes)];
    const bool meantBroken = std::string_view(corpus[d].name) == "broken";
    EXPECT_EQ(whole.result, meantBroken ? XML_ParseResult::Error : XML_ParseResult::Ok)
        << corpus[d].name << ": " << XML_ErrorString(whole.error);
  }

  // Each thread starts at another document, so different documents are
  // parsed side by side.
  std::vector<std::vector<ParseRecord>> seen(kThreads);  // the first round of each thread
  std::vector<int> laterMismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it; the rest is by reference and
    // must outlive the threads. The outer vectors have their full size already, so no thread moves
    // another's entry.
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round)
        for (std::size_t i = 0; i < expected.size(); ++i) {
          // With 7 documents and 4 piece sizes there are 28 slots. Thread 2 starts at slot 6:
          // document 6 / 4 = 1, piece size index 6 % 4 = 2, which is 7 bytes.
          const std::size_t slot = (i + static_cast<std::size_t>(t) * 3) % expected.size();
          const ParseRecord record =
              parseOnce(corpus[slot / std::size(kPieceSizes)], kPieceSizes[slot % std::size(kPieceSizes)]);
          // The first round is kept whole so that a mismatch can be shown in detail; later rounds
          // only add to a count.
          if (round == 0)
            seen[t].push_back(record);
          else if (!(record == expected[slot]))
            ++laterMismatches[t];
        }
    });
  }
  // Joining makes the threads' writes visible here, so the vectors may be read only after this.
  for (std::thread& thread : threads) thread.join();

  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(laterMismatches[t], 0) << "thread " << t << " in later rounds";
    // Guards the indexing of seen[t][i] below.
    ASSERT_EQ(seen[t].size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // Must stay the same formula as in the thread body, since seen[t] is in the order that
      // thread visited the slots.
      const std::size_t slot = (i + static_cast<std::size_t>(t) * 3) % expected.size();
      EXPECT_EQ(seen[t][i], expected[slot])
          << "thread " << t << ", document " << corpus[slot / std::size(kPieceSizes)].name << " in pieces of "
          << kPieceSizes[slot % std::size(kPieceSizes)];
    }
  }
}

}  // namespace
}  // namespace morvu::testing
