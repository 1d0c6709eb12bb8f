// Memory of many streams held open at once, as a server that keeps one
// parser per connection holds them: every parser reads the start of an
// XMPP-like client stream (its header, three stanzas of 140 bytes and half a
// fourth, one parse call each) and stays open. Reported per stream: the
// growth of the resident set and the heap bytes live, morvu against libxml2's
// SAX2 push parser on the same feed, without and with namespaces, and where
// morvu's bytes go.
//
//   morvu_open_streams_bench [streams (default 10000)]
//
// Each figure comes from a process of its own (fork), so that one
// measurement's heap does not serve the next. The heap is counted through a
// counting memory suite (morvu) or xmlMemSetup (libxml2), bytes as asked for;
// the resident set is measured in a run with the ordinary allocator.
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/xmlmemory.h>

#include "morvu.h"
#include "xmlparse/content.h"
#include "xmlparse/dtd_model.h"
#include "xmlparse/namespaces.h"
#include "xmlparse/parser.h"

namespace {

// The root element is opened here and no piece ever closes it, so every parser that reads the feed
// stays inside an unfinished document.
const char kHeader[] =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
    "to='example.com' version='1.0' xml:lang='en'>";

// Stanza k, padded to 140 bytes with its body text.
std::string stanza(int k) {
  std::string head = "<message to='juliet@example.com/balcony' from='romeo@example.net/orchard' type='chat' id='m" +
                     std::to_string(k) + "'><body>";
  const std::string tail = "</body></message>";
  std::string body = "Art thou not Romeo, and a Montague?";
  std::string out = head + body + tail;
  // The loop only lengthens the body, one dot at a time, so 140 is a floor and not a cap: text
  // that already reaches it is returned as it stands.
  while (out.size() < 140) {
    body += '.';
    out = head + body + tail;
  }
  return out;
}

std::vector<std::string> feed() {
  std::vector<std::string> pieces{kHeader};
  for (int k = 1; k <= 3; ++k) pieces.push_back(stanza(k));
  // Half of the stanza ends inside the `<message ...>` start tag, before its `>`. The parser
  // cannot report the element yet and has to hold on to these bytes, which is the state of a
  // connection caught between two reads.
  const std::string fourth = stanza(4);
  pieces.push_back(fourth.substr(0, fourth.size() / 2));
  return pieces;
}

// The second field of statm is the resident set in pages: 300 pages of 4096 bytes give 1,228,800.
// An unreadable or malformed file gives 0. As memory counts in whole pages, a difference between
// two calls means little for a handful of streams.
long residentBytes() {
  long pages = 0, resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(statm);
  return resident * sysconf(_SC_PAGESIZE);
}

// Bytes live, as asked for: a header in front of each block holds its size.
long long g_liveBytes = 0;
// The header takes a full alignment unit, though it stores only a size_t, so that the pointer
// handed out is aligned as strictly as malloc's own. With 16 here, a block at address 1000h is
// handed out as 1010h.
constexpr std::size_t kHeaderBytes = alignof(std::max_align_t);
void* countingMalloc(std::size_t size) {
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeaderBytes));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  // Counted only once the allocation has succeeded, and without the header, so the total is what
  // the parser asked for and not what the heap spent.
  g_liveBytes += static_cast<long long>(size);
  return block + kHeaderBytes;
}
// The pointer must come from countingMalloc, countingRealloc or countingStrdup: the size is read
// from the header in front of it, and free needs the address where that header starts. Null is
// ignored, as with free.
void countingFree(void* pointer) {
  if (!pointer) return;
  auto* block = static_cast<unsigned char*>(pointer) - kHeaderBytes;
  std::size_t size;
  std::memcpy(&size, block, sizeof size);
  g_liveBytes -= static_cast<long long>(size);
  std::free(block);
}
void* countingRealloc(void* pointer, std::size_t size) {
  if (!pointer) return countingMalloc(size);
  auto* block = static_cast<unsigned char*>(pointer) - kHeaderBytes;
  std::size_t old;
  std::memcpy(&old, block, sizeof old);
  // If this fails, the old block, its header and the count all stay as they were, so the caller
  // still owns a valid block.
  auto* moved = static_cast<unsigned char*>(std::realloc(block, size + kHeaderBytes));
  if (!moved) return nullptr;
  // realloc carried the old header along, so the new size must be written over it; otherwise a
  // later free would subtract the wrong amount. Growing from 100 to 160 bytes adds 60 to the
  // count.
  std::memcpy(moved, &size, sizeof size);
  g_liveBytes += static_cast<long long>(size) - static_cast<long long>(old);
  return moved + kHeaderBytes;
}
// libxml2 takes a strdup along with the other three functions. It goes through countingMalloc
// because countingFree will look for a header in front of the copy; the terminator is part of the
// counted size.
char* countingStrdup(const char* text) {
  const std::size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(countingMalloc(size));
  if (copy) std::memcpy(copy, text, size);
  return copy;
}

// The handlers keep nothing, so the memory measured belongs to the parser alone.
void ignoreStart(void*, const XML_Char*, const XML_Char**) {}
void ignoreEnd(void*, const XML_Char*) {}
void ignoreText(void*, const XML_Char*, int) {}

enum class Contender { Morvu, MorvuNS, Libxml2, Libxml2NS };
enum class Measure { Resident, Heap };

// Opens `count` parsers and feeds each one completely before creating the next. The caller
// receives them still open, typed as void* so that both contenders share one return type. Any
// failure aborts, since a figure from fewer or half-fed streams would mislead.
std::vector<void*> openMorvuStreams(int count, bool namespaces, bool counted) {
  const XML_MemorySuite suite{countingMalloc, countingRealloc, countingFree};
  const std::vector<std::string> pieces = feed();
  std::vector<void*> parsers;
  // Reserving up front keeps the vector from regrowing and leaving freed blocks in the resident
  // figure. What remains is one pointer per stream.
  parsers.reserve(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) {
    // A null suite selects the ordinary allocator, for the resident runs. A separator string turns
    // namespace processing on, and null leaves it off.
    XML_Parser parser = XML_ParserCreate_MM(nullptr, counted ? &suite : nullptr, namespaces ? "|" : nullptr);
    if (!parser) std::abort();
    XML_SetElementHandler(parser, ignoreStart, ignoreEnd);
    XML_SetCharacterDataHandler(parser, ignoreText);
    for (const std::string& piece : pieces)
      if (XML_Parse(parser, piece.data(), static_cast<int>(piece.size()), 0) != XML_ParseResult::Ok) std::abort();
    parsers.push_back(parser);
  }
  return parsers;
}

void peerStart(void*, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int,
               const xmlChar**) {}
void peerEnd(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}
void peerStartPlain(void*, const xmlChar*, const xmlChar**) {}
void peerEndPlain(void*, const xmlChar*) {}
void peerText(void*, const xmlChar*, int) {}

std::vector<void*> openPeerStreams(int count, bool namespaces) {
  xmlSAXHandler sax;
  // Callbacks left null are skipped, so libxml2 builds no document tree and only its parser state
  // is measured.
  std::memset(&sax, 0, sizeof sax);
  sax.characters = peerText;
  if (namespaces) {
    // libxml2 calls the namespace-aware callbacks only when this marker is set. Without it the
    // parser falls back to the plain element callbacks, which are null in this branch.
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = peerStart;
    sax.endElementNs = peerEnd;
  } else {
    sax.startElement = peerStartPlain;
    sax.endElement = peerEndPlain;
  }
  const std::vector<std::string> pieces = feed();
  std::vector<void*> contexts;
  contexts.reserve(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) {
    // Created without any input, so the encoding is detected from the first chunk. libxml2 copies
    // the handler table into the context, which therefore outlives the local `sax`.
    xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
    if (!context) std::abort();
    for (const std::string& piece : pieces)
      if (xmlParseChunk(context, piece.data(), static_cast<int>(piece.size()), 0) != 0) std::abort();
    contexts.push_back(context);
  }
  return contexts;
}

// Bytes per stream of one contender, measured in this process.
double perStream(Contender contender, Measure measure, int count) {
  const bool counted = measure == Measure::Heap;
  const bool peer = contender == Contender::Libxml2 || contender == Contender::Libxml2NS;
  const bool namespaces = contender == Contender::MorvuNS || contender == Contender::Libxml2NS;
  // This must come before anything else in libxml2 allocates: a block obtained from the ordinary
  // malloc has no header, and countingFree would misread it. Mind the argument order, with free
  // first.
  if (peer && counted) xmlMemSetup(countingFree, countingMalloc, countingRealloc, countingStrdup);
  if (peer) xmlInitParser();
  // One stream first, so that what every process sets up once is not counted.
  std::vector<void*> warm = peer ? openPeerStreams(1, namespaces) : openMorvuStreams(1, namespaces, counted);
  // Both baselines are taken after the warm-up stream, which stays open, so neither it nor the
  // library's one-time setup is part of the difference.
  const long residentBefore = residentBytes();
  const long long heapBefore = g_liveBytes;
  std::vector<void*> open = peer ? openPeerStreams(count, namespaces) : openMorvuStreams(count, namespaces, counted);
  const double bytes = counted ? static_cast<double>(g_liveBytes - heapBefore)
                               : static_cast<double>(residentBytes() - residentBefore);
  // Left to the process's end: freeing them would only cost time.
  (void)warm;
  (void)open;
  // The warm-up stream is not in the divisor either: a growth of 20,000,000 bytes over 10,000
  // streams gives 2,000 each.
  return bytes / count;
}

// Runs perStream in a forked child and receives the double through a pipe. The result is -1 if the
// pipe or the fork fails, or if the child dies before writing, as it does when a parse aborts.
double inChildProcess(Contender contender, Measure measure, int count) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    const double value = perStream(contender, measure, count);
    if (write(pipeEnds[1], &value, sizeof value) != sizeof value) _exit(1);
    // _exit skips the flushing of stdio buffers. The child inherited whatever the parent had
    // printed but not yet written out, and a normal exit could print it a second time.
    _exit(0);
  }
  // The parent has to close its own write end before reading; otherwise a child that died silently
  // would never produce an end of file, and the read would block forever.
  close(pipeEnds[1]);
  double value = -1;
  if (read(pipeEnds[0], &value, sizeof value) != sizeof value) value = -1;
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return value;
}

// Where one open morvu stream's bytes go, read from its record.
void printBreakdown(bool namespaces) {
  using namespace morvu::detail;
  std::vector<void*> parsers = openMorvuStreams(1, namespaces, true);
  const Parser* parser = static_cast<const Parser*>(parsers[0]);
  const Dtd* dtd = parser->m_sharedDtd;
  // Embedded blocks, and slots placed in the first block, lie within the parser's own allocation.
  // They are reported in the first-blocks rows and left out here so that they are not counted
  // twice.
  const auto tableBytes = [](const NameTable& table) {
    std::size_t bytes = 0;
    for (const ArenaBlock* block = table.records.blocks; block; block = block->next)
      if (block != table.records.embeddedBlock) bytes += offsetof(ArenaBlock, bytes) + block->capacity;
    if (table.slots && !table.slotsInFirstBlock) bytes += table.slotCount * sizeof(NameSlot);
    return bytes;
  };
  // Spare blocks are emptied but still allocated, so both lists count. The embedded block may be
  // on either one.
  const auto poolBytes = [](const TextPool& pool) {
    std::size_t bytes = 0;
    for (const PoolBlock* list : {pool.blocks, pool.spareBlocks})
      for (const PoolBlock* block = list; block; block = block->next)
        if (block != pool.embeddedBlock) bytes += sizeof(PoolBlock) + static_cast<std::size_t>(block->capacity);
    return bytes;
  };
  std::size_t arena = 0;
  for (const ArenaBlock* block = parser->m_recordArena.blocks; block; block = block->next)
    if (block != parser->m_recordArena.embeddedBlock) arena += offsetof(ArenaBlock, bytes) + block->capacity;
  // A short namespace name sits inline in its binding record, which the arena figure already
  // covers. Only a `uri` pointing elsewhere has a buffer of its own.
  std::size_t uriBuffers = 0;
  for (const OpenTag* tag = parser->m_openTags; tag; tag = tag->parent)
    for (const PrefixBinding* binding = tag->bindings; binding; binding = binding->nextInTag)
      if (binding->uri != inlineUriOf(const_cast<PrefixBinding*>(binding)))
        uriBuffers += static_cast<std::size_t>(binding->uriCapacity);
  int depth = 0;
  for (const OpenTag* tag = parser->m_openTags; tag; tag = tag->parent) ++depth;
  std::printf("\nmorvu%s, one open stream (%d open element%s): bytes by structure\n", namespaces ? " NS" : "",
              depth, depth == 1 ? "" : "s");
  // Rows with an indented label break down a row above them, so adding up all the rows would count
  // those bytes twice.
  const auto row = [](const char* what, std::size_t bytes) { std::printf("  %-44s %7zu\n", what, bytes); };
  row("Parser record", sizeof(Parser));
  row("first blocks in the parser's allocation", sizeof(ParserFirstBlocks));
  const ParserFirstBlocks& first = *firstBlocksOf(parser);
  row("  attribute arrays", sizeof first.attributeArrays);
  row("  record arena (open tags, bindings)", sizeof first.records);
  row("  scratch text", sizeof first.scratchText);
  row("  input", sizeof first.input);
  row("Dtd record", sizeof(Dtd));
  row("Dtd first blocks in the parser's allocation", sizeof(DtdFirstBlocks));
  // Used only inside sizeof, which does not evaluate its operand, so the null pointer is never
  // followed.
  const DtdFirstBlocks* dtdFirst = nullptr;
  row("  recent-name slots", sizeof dtdFirst->recentElements + sizeof dtdFirst->recentAttributeKeys);
  row("  element types", sizeof dtdFirst->elementTypes);
  row("  attribute keys", sizeof dtdFirst->attributeKeys);
  row("  prefixes", sizeof dtdFirst->prefixes);
  row("  names", sizeof dtdFirst->names);
  // Input starts out in the array inside the parser's allocation. A different buffer address means
  // a separate block was allocated; otherwise the row shows 0.
  const bool ownInputBlock = parser->m_inputBuf != firstBlocksOf(parser)->input;
  row("input block allocated", ownInputBlock ? static_cast<std::size_t>(parser->m_inputLimit - parser->m_inputBuf) : 0);
  row("  of it waiting", static_cast<std::size_t>(parser->m_inputEnd - parser->m_inputCursor));
  row("record arena blocks allocated (open tags, bindings)", arena);
  row("grown namespace-name buffers", uriBuffers);
  row("scratch text blocks allocated", poolBytes(parser->m_scratchPool));
  const TextPool* second = parser->m_scratchPool2;
  row("second scratch pool (made on first need)",
      second ? sizeof(TextPool) + sizeof(TextPoolFirstBlock) + poolBytes(*second) : 0);
  row("element types table, allocated", tableBytes(dtd->elementTable));
  row("attribute keys table, allocated", tableBytes(dtd->attributeKeyTable));
  row("prefixes table, allocated", tableBytes(dtd->prefixTable));
  row("name pool, allocated", poolBytes(dtd->namePool));
  // The mask is one less than the number of slots, so a mask of 63 stands for 64 slots. Slots
  // still in the built-in array count as 0.
  const auto recentBytes = [](const RecentNames& recent) {
    return recent.slots && recent.slots != recent.firstSlots ? (recent.slotMask + 1) * sizeof(RecentNames::Slot) : 0;
  };
  row("recent-name slots, allocated", recentBytes(dtd->recentElements) + recentBytes(dtd->recentAttributeKeys));
  row("entities (made by a declaration)", dtd->entities ? sizeof(DtdEntities) : 0);
  // This total comes from the counting allocator and not from the rows, so it also covers
  // allocations that no row lists.
  row("heap bytes in all", static_cast<std::size_t>(g_liveBytes));
}

}  // namespace

int main(int argc, char** argv) {
  // atoi returns 0 for text that is not a number, so such an argument ends in the usage message as
  // well.
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  if (count <= 0) {
    std::fprintf(stderr, "usage: %s [streams]\n", argv[0]);
    return 2;
  }
  std::size_t fed = 0;
  for (const std::string& piece : feed()) fed += piece.size();
  std::printf("%d open streams of %zu bytes each (header, three 140-byte stanzas, half a fourth): bytes per stream\n",
              count, fed);
  std::printf("%-12s %10s %10s\n", "", "resident", "heap");
  const struct {
    const char* name;
    Contender contender;
  } rows[] = {{"libxml2", Contender::Libxml2},
              {"morvu", Contender::Morvu},
              {"libxml2 NS", Contender::Libxml2NS},
              {"morvu NS", Contender::MorvuNS}};
  for (const auto& row : rows)
    std::printf("%-12s %10.0f %10.0f\n", row.name, inChildProcess(row.contender, Measure::Resident, count),
                inChildProcess(row.contender, Measure::Heap, count));
  // The breakdowns run in this process, after all the children have been forked, so that no child
  // inherits their heap.
  printBreakdown(false);
  // The first breakdown's parser is never freed. Without this reset its bytes would be included in
  // the second total.
  g_liveBytes = 0;
  printBreakdown(true);
  return 0;
}
