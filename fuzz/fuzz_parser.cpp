// Fuzz target for the whole parser, driven only through the public API.
//
// Each document is parsed in one piece, in pieces whose sizes come from the
// input, and in pieces again by a parser that has parsed it once and been
// reset, with every handler set; the handlers read every string they are given
// (so the address sanitizer sees a bad pointer) and fold it into a digest of
// the event stream. External entities are parsed by child parsers inside the
// external-entity handler, in one piece where the document is, in pieces
// otherwise. Checked: all parses reach the same verdict (result, error code
// and, for an error, its position), and so does each child parser; a parse
// that succeeds or is stopped reports the same events; every allocation is
// returned when the parser is freed, and every caller-described encoding is
// released.
//
// Built with MORVU_FUZZ_FAILING_ALLOCATIONS=1 the target instead fails one
// allocation after another (the first few dozen in turn, then a spread of later
// ones): the parse must then fail cleanly, with OutOfMemory or through a child
// that could not be created, or succeed exactly as without the failure.
//
// Input layout (a short input reads as zeros):
//   byte 0  bits 0-1 parameter entities: 0, 1 Always, 2 UnlessStandalone, 3 Never
//           bit 2 foreign DTD, bit 3 stop from a handler, bit 4 stop for good,
//           bit 5 XML_GetBuffer/XML_ParseBuffer for the pieces,
//           bit 6 XML_SetDefaultHandler (no expansion), bit 7 namespace triplets
//   byte 1  bits 0-5 stop after every n-th event (0 means 64), bit 6 the
//           not-standalone handler refuses, bit 7 handlers call XML_DefaultCurrent
//   byte 2  bits 0-2 encoding given at creation (none, UTF-8, UTF-16,
//           ISO-8859-1, US-ASCII, UTF-16LE, UTF-16BE, x-fuzz), bit 3 the
//           unknown-encoding handler refuses, bits 4-5 namespace separator
//           ("|", NUL, ":", space), bit 6 namespace-aware (failing-allocation
//           runs only), bit 7 few handlers: none for character data,
//           comments, processing instructions, CDATA sections and the XML
//           declaration (all of which then reach the default handler)
//   byte 3  piece sizes: bits 0-2 the largest piece is 2^n bytes, the rest
//           seeds the sizes (of the document's pieces and, in another
//           sequence, of the external entities' pieces)
//   then    the document, optionally followed by "\0EXT\0" and the texts that
//           external entities read, separated by the same marker: a system
//           identifier ending in the digit n reads the n-th text (from 0,
//           wrapping), any other the first. Without texts external entities
//           read fixed ones.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "morvu.h"

#ifndef MORVU_FUZZ_FAILING_ALLOCATIONS
#define MORVU_FUZZ_FAILING_ALLOCATIONS 0
#endif

namespace morvu::detail::fuzz {
namespace {

constexpr bool kFailingAllocations = MORVU_FUZZ_FAILING_ALLOCATIONS != 0;

// Fixed external entities: one for general entities (content), one for the
// external subset and parameter entities (declarations).
constexpr std::string_view kGeneralEntity =
    "<?xml version='1.0' encoding='UTF-8'?><e a='v' xmlns:x='urn:x'>ext &amp; text<x:i/><![CDATA[c]]></e>tail";
constexpr std::string_view kDeclarationEntity =
    "<?xml encoding='UTF-8'?><!ENTITY % epe 'x'><!ELEMENT e (#PCDATA|x:i)*><!ATTLIST e a CDATA 'd' id ID #IMPLIED>"
    "<![IGNORE[ <!ELEMENT ignored ANY> <![ nested ]]> ]]><![INCLUDE[ <!ENTITY ie 'included'> ]]>";
constexpr std::string_view kEntityMarker{"\0EXT\0", 5};
constexpr int kMaxEntityDepth = 3;

// ---------------------------------------------------------------------------
// Counting memory suite; the Nth call of malloc or realloc may be refused.

struct AllocationBook {
  std::uint64_t calls = 0;
  std::uint64_t failAt = 0;  // 0: never
  std::int64_t live = 0;
  bool failed = false;
};

AllocationBook book;

void* countingMalloc(std::size_t size) {
  if (++book.calls == book.failAt) {
    book.failed = true;
    return nullptr;
  }
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) ++book.live;
  return block;
}

void* countingRealloc(void* block, std::size_t size) {
  if (++book.calls == book.failAt) {
    book.failed = true;
    return nullptr;
  }
  void* moved = std::realloc(block, size == 0 ? 1 : size);
  if (moved != nullptr && block == nullptr) ++book.live;
  return moved;
}

void countingFree(void* block) {
  if (block == nullptr) return;
  --book.live;
  std::free(block);
}

const XML_MemorySuite countingSuite{countingMalloc, countingRealloc, countingFree};

// ---------------------------------------------------------------------------
// Options

struct Options {
  XML_ParamEntityMode paramEntities;
  bool foreignDtd, stop, stopForGood, useGetBuffer, defaultWithoutExpansion, returnTriplets;
  unsigned stopEvery;
  bool notStandaloneRefuses, callDefaultCurrent;
  const char* encodingName;
  bool refuseUnknownEncoding;
  char separator;
  bool namespaceAware;  // failing-allocation runs
  bool fewHandlers;
  unsigned largestPieceLog2;
  std::uint8_t pieceSeed;
};

Options readOptions(InputReader& input) {
  Options o{};
  const unsigned b0 = input.byte(), b1 = input.byte(), b2 = input.byte(), b3 = input.byte();
  constexpr XML_ParamEntityMode modes[] = {XML_ParamEntityMode::Always, XML_ParamEntityMode::Always,
                                           XML_ParamEntityMode::UnlessStandalone, XML_ParamEntityMode::Never};
  o.paramEntities = modes[b0 & 3];
  o.foreignDtd = b0 & 4;
  o.stop = b0 & 8;
  o.stopForGood = b0 & 16;
  o.useGetBuffer = b0 & 32;
  o.defaultWithoutExpansion = b0 & 64;
  o.returnTriplets = b0 & 128;
  o.stopEvery = (b1 & 63) == 0 ? 64 : (b1 & 63);
  o.notStandaloneRefuses = b1 & 64;
  o.callDefaultCurrent = b1 & 128;
  constexpr const char* names[] = {nullptr,    "UTF-8",    "UTF-16",   "ISO-8859-1",
                                   "US-ASCII", "UTF-16LE", "UTF-16BE", "x-fuzz"};
  o.encodingName = names[b2 & 7];
  o.refuseUnknownEncoding = b2 & 8;
  constexpr char separators[] = {'|', '\0', ':', ' '};
  o.separator = separators[(b2 >> 4) & 3];
  o.namespaceAware = b2 & 64;
  o.fewHandlers = b2 & 128;
  o.largestPieceLog2 = b3 & 7;
  o.pieceSeed = static_cast<std::uint8_t>(b3 >> 3);
  return o;
}

// ---------------------------------------------------------------------------
// One parse: the event digest and the handlers that fill it.

struct Parse {
  const Options* options;
  std::string_view entityText;  // the texts after the document; empty: the fixed entities
  XML_Parser root = nullptr;
  Digest digest;
  std::string pendingText;  // character data or default text not yet folded in
  int pendingKind = 0;      // 0 none, 1 character data, 2 default text
  std::uint64_t events = 0;
  int entityDepth = 0;
  int liveEncodingData = 0;
  // Child parsers: whether they are fed in pieces, the sizes of those, and
  // the verdict of each.
  bool childrenInPieces = false;
  SmallRandom childPieceSizes{0};
  Digest childVerdicts;
};

Parse* current = nullptr;  // the parse the handlers report to

// MORVU_FUZZ_TRACE=1 lists the events of each parse on the standard error
// stream, to study a failing input.
const bool tracing = std::getenv("MORVU_FUZZ_TRACE") != nullptr;

void flushText() {
  if (current->pendingKind != 0) {
    current->digest.add(std::uint64_t{0x7E57} + static_cast<std::uint64_t>(current->pendingKind));
    current->digest.add(std::uint64_t{current->pendingText.size()});
    current->digest.add(current->pendingText);
    current->pendingText.clear();
    current->pendingKind = 0;
  }
}

// Text may arrive cut anywhere: consecutive pieces of one kind are joined.
void addText(int kind, const XML_Char* text, int length) {
  if (length < 0 || (length > 0 && text == nullptr)) {
    reportFailure("text comes with a length", (std::to_string(length) + (text ? " bytes" : " bytes at null")).c_str());
  }
  if (current->pendingKind != kind) flushText();
  current->pendingKind = kind;
  current->pendingText.append(text, static_cast<std::size_t>(length));
}

// Every event other than text: its name, where it happened, and, from the
// root parser, perhaps a stop.
void beginEvent(XML_Parser parser, std::uint64_t kind) {
  flushText();
  Digest& d = current->digest;
  d.add(kind);
  d.add(XML_GetCurrentLineNumber(parser));
  d.add(XML_GetCurrentColumnNumber(parser));
  d.add(static_cast<std::uint64_t>(XML_GetCurrentByteIndex(parser)));
  const int count = XML_GetCurrentByteCount(parser);
  check(count >= 0, "the current event does not end before it starts");
  d.add(static_cast<std::uint64_t>(count));
  int offset = 0, size = 0;
  const char* context = XML_GetInputContext(parser, &offset, &size);
  if (context != nullptr) {
    check(offset >= 0 && offset <= size, "the input context holds the event");
    std::uint64_t sum = 0;
    const int available = size - offset < count ? size - offset : count;
    for (int i = 0; i < available; ++i) sum += static_cast<unsigned char>(context[offset + i]);
    (void)sum;
  }
  XML_ParsingState state;
  XML_GetParsingStatus(parser, &state);
  const Options& o = *current->options;
  // A stop takes effect after the token, whose other events still follow.
  check(state.phase == XML_ParsingPhase::Parsing || (o.stop && parser == current->root),
        "handlers are called while parsing");

  ++current->events;
  if (tracing) {
    std::fprintf(stderr, "  event %llu: kind %llu at line %llu column %llu byte %lld%s\n",
                 static_cast<unsigned long long>(current->events), static_cast<unsigned long long>(kind),
                 static_cast<unsigned long long>(XML_GetCurrentLineNumber(parser)),
                 static_cast<unsigned long long>(XML_GetCurrentColumnNumber(parser)),
                 static_cast<long long>(XML_GetCurrentByteIndex(parser)), parser == current->root ? "" : " (child)");
  }
  if (o.callDefaultCurrent && current->events % 3 == 0) XML_DefaultCurrent(parser);
  if (o.stop && parser == current->root && current->events % o.stopEvery == 0) {
    d.add(static_cast<std::uint64_t>(XML_StopParser(parser, o.stopForGood ? 0 : 1)));
  }
}

XML_Parser asParser(void* arg) { return static_cast<XML_Parser>(arg); }

void onStartElement(void* arg, const XML_Char* name, const XML_Char** attributes) {
  XML_Parser parser = asParser(arg);
  beginEvent(parser, 1);
  current->digest.addString(name);
  int n = 0;
  for (; attributes[n] != nullptr; n += 2) {
    current->digest.addString(attributes[n]);
    check(attributes[n + 1] != nullptr, "every attribute has a value");
    current->digest.addString(attributes[n + 1]);
  }
  const int specified = XML_GetSpecifiedAttributeCount(parser);
  check(specified >= 0 && specified <= n, "the specified attributes are among those reported");
  const int id = XML_GetIdAttributeIndex(parser);
  check(id == -1 || (id >= 0 && id < n && id % 2 == 0), "the ID attribute is one of those reported");
  current->digest.add(static_cast<std::uint64_t>(specified));
  current->digest.add(static_cast<std::uint64_t>(id));
}

void onEndElement(void* arg, const XML_Char* name) {
  beginEvent(asParser(arg), 2);
  current->digest.addString(name);
}

void onCharacterData(void*, const XML_Char* text, int length) { addText(1, text, length); }

void onDefault(void*, const XML_Char* text, int length) { addText(2, text, length); }

void onProcessingInstruction(void* arg, const XML_Char* target, const XML_Char* data) {
  beginEvent(asParser(arg), 3);
  current->digest.addString(target);
  current->digest.addString(data);
}

void onComment(void* arg, const XML_Char* text) {
  beginEvent(asParser(arg), 4);
  current->digest.addString(text);
}

void onStartCdata(void* arg) { beginEvent(asParser(arg), 5); }
void onEndCdata(void* arg) { beginEvent(asParser(arg), 6); }

void onStartDoctype(void* arg, const XML_Char* name, const XML_Char* systemId, const XML_Char* publicId,
                    int hasInternalSubset) {
  beginEvent(asParser(arg), 7);
  current->digest.addString(name);
  current->digest.addString(systemId);
  current->digest.addString(publicId);
  current->digest.add(static_cast<std::uint64_t>(hasInternalSubset));
}

void onEndDoctype(void* arg) { beginEvent(asParser(arg), 8); }

void onUnparsedEntity(void* arg, const XML_Char* name, const XML_Char* base, const XML_Char* systemId,
                      const XML_Char* publicId, const XML_Char* notation) {
  beginEvent(asParser(arg), 9);
  for (const XML_Char* s : {name, base, systemId, publicId, notation}) current->digest.addString(s);
}

void onNotation(void* arg, const XML_Char* name, const XML_Char* base, const XML_Char* systemId,
                const XML_Char* publicId) {
  beginEvent(asParser(arg), 10);
  for (const XML_Char* s : {name, base, systemId, publicId}) current->digest.addString(s);
}

void onStartNamespace(void* arg, const XML_Char* prefix, const XML_Char* uri) {
  beginEvent(asParser(arg), 11);
  current->digest.addString(prefix);
  current->digest.addString(uri);
}

void onEndNamespace(void* arg, const XML_Char* prefix) {
  beginEvent(asParser(arg), 12);
  current->digest.addString(prefix);
}

int onNotStandalone(void* arg) {
  beginEvent(asParser(arg), 13);
  return current->options->notStandaloneRefuses ? 0 : 1;
}

void onSkippedEntity(void* arg, const XML_Char* name, int isParameterEntity) {
  beginEvent(asParser(arg), 14);
  current->digest.addString(name);
  current->digest.add(static_cast<std::uint64_t>(isParameterEntity));
}

void digestModel(const XML_ContentModel* model, int depth) {
  check(depth < 1000, "content models are finite");
  current->digest.add(static_cast<std::uint64_t>(model->kind));
  current->digest.add(static_cast<std::uint64_t>(model->quantifier));
  current->digest.addString(model->name);
  current->digest.add(std::uint64_t{model->childCount});
  check(model->childCount == 0 || model->children != nullptr, "children are where the count says");
  for (std::uint32_t i = 0; i < model->childCount; ++i) digestModel(&model->children[i], depth + 1);
}

void onElementDecl(void* arg, const XML_Char* name, XML_ContentModel* model) {
  XML_Parser parser = asParser(arg);
  beginEvent(parser, 15);
  current->digest.addString(name);
  check(model != nullptr, "an element declaration comes with its model");
  digestModel(model, 0);
  XML_FreeContentModel(parser, model);
}

void onAttlistDecl(void* arg, const XML_Char* element, const XML_Char* attribute, const XML_Char* type,
                   const XML_Char* defaultValue, int isRequired) {
  beginEvent(asParser(arg), 16);
  for (const XML_Char* s : {element, attribute, type, defaultValue}) current->digest.addString(s);
  current->digest.add(static_cast<std::uint64_t>(isRequired));
}

void onEntityDecl(void* arg, const XML_Char* name, int isParameterEntity, const XML_Char* value, int valueLength,
                  const XML_Char* base, const XML_Char* systemId, const XML_Char* publicId,
                  const XML_Char* notation) {
  beginEvent(asParser(arg), 17);
  current->digest.addString(name);
  current->digest.add(static_cast<std::uint64_t>(isParameterEntity));
  if (value != nullptr) {
    check(valueLength >= 0, "an entity value has a length");
    current->digest.add(std::string_view(value, static_cast<std::size_t>(valueLength)));
  } else {
    current->digest.add(std::uint64_t{0xE7});
  }
  for (const XML_Char* s : {base, systemId, publicId, notation}) current->digest.addString(s);
}

void onXmlDecl(void* arg, const XML_Char* version, const XML_Char* encoding, int standalone) {
  beginEvent(asParser(arg), 18);
  current->digest.addString(version);
  current->digest.addString(encoding);
  current->digest.add(static_cast<std::uint64_t>(standalone));
}

// A caller-described encoding like the one of the scanner target: ASCII as
// itself, 0x80-0xBF Cyrillic, 0xC0-0xDF two-byte ideographs, 0xE0-0xEF
// three-byte combining marks, 0xF0-0xFF never.
int decodeSequence(void*, const char* p) {
  const unsigned b0 = static_cast<unsigned char>(p[0]);
  const unsigned b1 = static_cast<unsigned char>(p[1]);
  if ((b1 & 0xC0) != 0x80) return -1;
  if (b0 < 0xE0) return 0x4E00 + static_cast<int>((b0 & 0x1F) << 6 | (b1 & 0x3F));
  const unsigned b2 = static_cast<unsigned char>(p[2]);
  if ((b2 & 0xC0) != 0x80) return -1;
  return 0x0300 + static_cast<int>(b2 & 0x3F);
}

struct EncodingData {
  int* liveCount;
};

void releaseEncodingData(void* data) {
  EncodingData* d = static_cast<EncodingData*>(data);
  --*d->liveCount;
  delete d;
}

int onUnknownEncoding(void* handlerData, const XML_Char* name, XML_EncodingInfo* info) {
  Parse* parse = static_cast<Parse*>(handlerData);
  Digest ignored;
  ignored.addString(name);  // read it whole
  if (parse == nullptr || parse->options->refuseUnknownEncoding) return 0;
  for (int b = 0; b < 256; ++b) {
    info->map[b] = b < 0x80 ? b : b < 0xC0 ? 0x0410 + (b - 0x80) : b < 0xE0 ? -2 : b < 0xF0 ? -3 : -1;
  }
  // A name starting with "b" gets a map that cannot be accepted ("A" read
  // as "B"); its data must be released all the same.
  if (name[0] == 'b' || name[0] == 'B') info->map[0x41] = 0x42;
  info->data = new EncodingData{&parse->liveEncodingData};
  ++parse->liveEncodingData;
  info->convert = decodeSequence;
  info->release = releaseEncodingData;
  return 1;
}

XML_ParseResult feed(XML_Parser parser, const Options& o, const char* bytes, int length, bool isFinal);

// An external entity's text, in one piece or in pieces as the parse says.
XML_ParseResult feedChild(XML_Parser child, std::string_view text) {
  const Options& o = *current->options;
  const int length = static_cast<int>(text.size());
  if (!current->childrenInPieces) return feed(child, o, text.data(), length, true);
  const std::size_t largest = std::size_t{1} << o.largestPieceLog2;
  XML_ParseResult result;
  int done = 0;
  do {
    const auto piece =
        static_cast<int>(std::min<std::size_t>(current->childPieceSizes.between1And(largest), length - done));
    result = feed(child, o, text.data() + done, piece, done + piece == length);
    done += piece;
  } while (result != XML_ParseResult::Error && done < length);
  return result;
}

// The text of the external entity with this system identifier, out of the
// texts that follow the document.
std::string_view entityTextFor(std::string_view texts, const XML_Char* systemId) {
  std::size_t index = 0;
  if (systemId != nullptr) {
    const std::size_t length = std::strlen(systemId);
    if (length > 0 && systemId[length - 1] >= '0' && systemId[length - 1] <= '9')
      index = static_cast<std::size_t>(systemId[length - 1] - '0');
  }
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t marker = texts.find(kEntityMarker);
    parts.push_back(texts.substr(0, marker));
    if (marker == std::string_view::npos) break;
    texts.remove_prefix(marker + kEntityMarker.size());
  }
  return parts[index % parts.size()];
}

int onExternalEntityRef(XML_Parser parser, const XML_Char* context, const XML_Char* base, const XML_Char* systemId,
                        const XML_Char* publicId) {
  beginEvent(parser, 19);
  for (const XML_Char* s : {context, base, systemId, publicId}) current->digest.addString(s);
  if (current->entityDepth >= kMaxEntityDepth) return 1;

  XML_Parser child = XML_ExternalEntityParserCreate(parser, context, nullptr);
  if (child == nullptr) return 0;
  std::string_view text = entityTextFor(current->entityText, systemId);
  if (text.empty() && current->entityText.empty()) text = context != nullptr ? kGeneralEntity : kDeclarationEntity;
  ++current->entityDepth;
  const XML_ParseResult result = feedChild(child, text);
  --current->entityDepth;
  flushText();
  const XML_ErrorCode error = XML_GetErrorCode(child);
  current->digest.add(static_cast<std::uint64_t>(result));
  current->digest.add(static_cast<std::uint64_t>(error));
  Digest& verdicts = current->childVerdicts;
  verdicts.add(static_cast<std::uint64_t>(result));
  verdicts.add(static_cast<std::uint64_t>(error));
  if (result == XML_ParseResult::Error) {
    verdicts.add(XML_GetCurrentLineNumber(child));
    verdicts.add(XML_GetCurrentColumnNumber(child));
    verdicts.add(static_cast<std::uint64_t>(XML_GetCurrentByteIndex(child)));
  }
  XML_ParserFree(child);
  return result == XML_ParseResult::Error ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Driving a parse

struct Verdict {
  bool created = false;
  bool setupFailed = false;  // a setting could not be stored (no memory)
  XML_ParseResult result = XML_ParseResult::Error;
  XML_ErrorCode error = XML_ErrorCode::NoError;
  std::uint64_t line = 0, column = 0;
  std::int64_t byteIndex = 0;
  std::uint64_t digest = 0;
  std::uint64_t childVerdicts = 0;  // of every child parser, in order

  bool sameOutcome(const Verdict& o) const {
    return result == o.result && error == o.error && line == o.line && column == o.column &&
           byteIndex == o.byteIndex;
  }
  // Events are compared when the parse got to its end or to its stop; an error
  // may cut the text before it at different places.
  bool eventsComparable() const {
    return error == XML_ErrorCode::NoError || error == XML_ErrorCode::ParsingAborted;
  }
};

void describe(const char* label, const Verdict& v) {
  std::fprintf(stderr,
               "%s: result %d, error %d (%s) at line %llu column %llu byte %lld, digest %016llx, children %016llx\n",
               label, static_cast<int>(v.result), static_cast<int>(v.error), XML_ErrorString(v.error),
               static_cast<unsigned long long>(v.line), static_cast<unsigned long long>(v.column),
               static_cast<long long>(v.byteIndex), static_cast<unsigned long long>(v.digest),
               static_cast<unsigned long long>(v.childVerdicts));
}

void setHandlers(XML_Parser parser, const Options& o, Parse& parse) {
  XML_UseParserAsHandlerArg(parser);
  XML_SetElementHandler(parser, onStartElement, onEndElement);
  if (!o.fewHandlers) {
    XML_SetCharacterDataHandler(parser, onCharacterData);
    XML_SetProcessingInstructionHandler(parser, onProcessingInstruction);
    XML_SetCommentHandler(parser, onComment);
    XML_SetCdataSectionHandler(parser, onStartCdata, onEndCdata);
    XML_SetXmlDeclHandler(parser, onXmlDecl);
  }
  if (o.defaultWithoutExpansion) {
    XML_SetDefaultHandler(parser, onDefault);
  } else {
    XML_SetDefaultHandlerExpand(parser, onDefault);
  }
  XML_SetDoctypeDeclHandler(parser, onStartDoctype, onEndDoctype);
  XML_SetUnparsedEntityDeclHandler(parser, onUnparsedEntity);
  XML_SetNotationDeclHandler(parser, onNotation);
  XML_SetNamespaceDeclHandler(parser, onStartNamespace, onEndNamespace);
  XML_SetNotStandaloneHandler(parser, onNotStandalone);
  XML_SetExternalEntityRefHandler(parser, onExternalEntityRef);
  XML_SetSkippedEntityHandler(parser, onSkippedEntity);
  XML_SetUnknownEncodingHandler(parser, onUnknownEncoding, &parse);
  XML_SetElementDeclHandler(parser, onElementDecl);
  XML_SetAttlistDeclHandler(parser, onAttlistDecl);
  XML_SetEntityDeclHandler(parser, onEntityDecl);
}

// Hands over one piece (resuming as long as a handler suspends the parse).
XML_ParseResult feed(XML_Parser parser, const Options& o, const char* bytes, int length, bool isFinal) {
  if (tracing) std::fprintf(stderr, " piece of %d bytes%s\n", length, isFinal ? ", final" : "");
  XML_ParseResult result;
  if (o.useGetBuffer) {
    void* space = XML_GetBuffer(parser, length);
    if (space == nullptr && length > 0) return XML_ParseResult::Error;
    if (length > 0) std::memcpy(space, bytes, static_cast<std::size_t>(length));
    result = XML_ParseBuffer(parser, length, isFinal ? 1 : 0);
  } else {
    result = XML_Parse(parser, bytes, length, isFinal ? 1 : 0);
  }
  if (tracing) std::fprintf(stderr, " -> result %d, error %d\n", static_cast<int>(result),
                            static_cast<int>(XML_GetErrorCode(parser)));
  for (int resumes = 0; result == XML_ParseResult::Suspended; ++resumes) {
    check(resumes < 1 << 20, "a suspended parse makes progress");
    XML_ParsingState state;
    XML_GetParsingStatus(parser, &state);
    check(state.phase == XML_ParsingPhase::Suspended, "a suspended parse says so");
    result = XML_ResumeParser(parser);
  }
  return result;
}

// Settings and handlers of a new or reset parser; false when a setting could
// not be stored for lack of memory.
bool configure(XML_Parser parser, const Options& o, Parse& parse) {
  setHandlers(parser, o, parse);
  check(XML_SetParamEntityParsing(parser, o.paramEntities) == 1, "parameter entity parsing can be set");
  check(XML_UseForeignDTD(parser, o.foreignDtd ? 1 : 0) == XML_ErrorCode::NoError, "a foreign DTD can be set");
  XML_SetReturnNSTriplet(parser, o.returnTriplets ? 1 : 0);
  check(XML_SetHashSalt(parser, 0x5EED) == 1, "the salt can be set");
  // Keeps documents that expand entities heavily fast to refuse.
  check(XML_SetBillionLaughsAttackProtectionActivationThreshold(parser, 1 << 16) == 1,
        "the activation threshold can be set");
  return XML_SetBase(parser, "base/") != 0;
}

enum class Feeding { Whole, Pieces, PiecesAfterReset };

Verdict parseOnce(const Options& o, std::string_view document, std::string_view entityText, bool namespaceAware,
                  Feeding feeding, std::uint64_t failAt) {
  Parse parse;
  parse.options = &o;
  parse.entityText = entityText;
  current = &parse;
  book = AllocationBook{};
  book.failAt = failAt;

  Verdict v;
  const XML_Char separator[2] = {o.separator, '\0'};
  XML_Parser parser = XML_ParserCreate_MM(o.encodingName, &countingSuite, namespaceAware ? separator : nullptr);
  if (parser != nullptr) {
    v.created = true;
    parse.root = parser;
    v.setupFailed = !configure(parser, o, parse);
    const int length = static_cast<int>(document.size());
    if (!v.setupFailed && feeding == Feeding::PiecesAfterReset) {
      // A parser that has been used and reset parses like a new one.
      feed(parser, o, document.data(), length, true);
      check(XML_ParserReset(parser, o.encodingName) == 1, "a root parser can be reset");
      flushText();
      parse.digest = Digest{};
      parse.childVerdicts = Digest{};
      parse.events = 0;
      v.setupFailed = !configure(parser, o, parse);
    }

    if (!v.setupFailed) {
      parse.childrenInPieces = feeding != Feeding::Whole;
      parse.childPieceSizes = SmallRandom(std::uint64_t{o.pieceSeed} + 0x100);
      if (feeding == Feeding::Whole) {
        v.result = feed(parser, o, document.data(), length, true);
      } else {
        SmallRandom sizes(o.pieceSeed);
        const std::size_t largest = std::size_t{1} << o.largestPieceLog2;
        int done = 0;
        do {
          const int piece = static_cast<int>(std::min<std::size_t>(sizes.between1And(largest), length - done));
          v.result = feed(parser, o, document.data() + done, piece, done + piece == length);
          done += piece;
        } while (v.result != XML_ParseResult::Error && done < length);
      }
      v.error = XML_GetErrorCode(parser);
      if (v.result == XML_ParseResult::Error) {
        v.line = XML_GetCurrentLineNumber(parser);
        v.column = XML_GetCurrentColumnNumber(parser);
        v.byteIndex = XML_GetCurrentByteIndex(parser);
      } else {
        check(v.error == XML_ErrorCode::NoError, "a successful parse has no error");
        XML_ParsingState state;
        XML_GetParsingStatus(parser, &state);
        check(state.phase == XML_ParsingPhase::Finished, "a parse that got its last piece is finished");
      }
    }
    flushText();
    XML_ParserFree(parser);
  }
  v.digest = parse.digest.value();
  v.childVerdicts = parse.childVerdicts.value();
  check(book.live == 0, "freeing the parser returns every allocation");
  check(parse.liveEncodingData == 0, "every caller-described encoding is released");
  current = nullptr;
  return v;
}

void compareSplits(const Options& o, std::string_view document, std::string_view entityText, bool namespaceAware) {
  if (tracing) std::fprintf(stderr, "%s, in one piece:\n", namespaceAware ? "namespace-aware" : "plain");
  const Verdict whole = parseOnce(o, document, entityText, namespaceAware, Feeding::Whole, 0);
  check(whole.created, "a parser can be created");
  for (Feeding feeding : {Feeding::Pieces, Feeding::PiecesAfterReset}) {
    if (tracing) std::fprintf(stderr, "in pieces%s:\n", feeding == Feeding::Pieces ? "" : ", after a reset");
    const Verdict pieces = parseOnce(o, document, entityText, namespaceAware, feeding, 0);
    // Each child parser that ran before the verdict ran in both.
    if (!whole.sameOutcome(pieces) || (whole.eventsComparable() && whole.digest != pieces.digest) ||
        whole.childVerdicts != pieces.childVerdicts) {
      describe("in one piece", whole);
      describe(feeding == Feeding::Pieces ? "in pieces" : "in pieces, after a reset", pieces);
      reportFailure("the verdict does not depend on how the input is split",
                    namespaceAware ? "namespace-aware" : "plain");
    }
  }
}

void failAllocations(const Options& o, std::string_view document, std::string_view entityText) {
  const Verdict reference = parseOnce(o, document, entityText, o.namespaceAware, Feeding::Pieces, 0);
  check(reference.created, "a parser can be created");
  const std::uint64_t total = book.calls;
  std::uint64_t failAt = 1;
  while (failAt <= total) {
    const Verdict v = parseOnce(o, document, entityText, o.namespaceAware, Feeding::Pieces, failAt);
    const bool reportedAsFailure =
        v.result == XML_ParseResult::Error &&
        (v.error == XML_ErrorCode::OutOfMemory || v.error == XML_ErrorCode::ExternalEntityRefFailed);
    if (!v.created || v.setupFailed || (book.failed && reportedAsFailure)) {
      // Creation, a setting or the parse reported the failure.
    } else if (v.result == XML_ParseResult::Error && v.error != reference.error) {
      describe("without failures", reference);
      describe("with a failed allocation", v);
      reportFailure("a failed allocation is reported as such", std::to_string(failAt).c_str());
    } else if (!v.sameOutcome(reference) || (v.eventsComparable() && v.digest != reference.digest)) {
      describe("without failures", reference);
      describe("with a failed allocation", v);
      reportFailure("a failed allocation is not swallowed", std::to_string(failAt).c_str());
    }
    // Every one of the first allocations, then a spread of the later ones.
    failAt = failAt < 48 ? failAt + 1 : failAt + 1 + total / 16;
  }
}

}  // namespace
}  // namespace morvu::detail::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvu::detail::fuzz;
  if (size > 1 << 16) return 0;
  InputReader input(data, size);
  const Options options = readOptions(input);
  std::string_view document = input.rest();
  std::string_view entityText;
  if (const std::size_t marker = document.find(kEntityMarker); marker != std::string_view::npos) {
    entityText = document.substr(marker + kEntityMarker.size());
    document = document.substr(0, marker);
  }
  // Documents are copied into blocks of their exact size, as a client's
  // buffers would be.
  const std::unique_ptr<char[]> documentCopy = exactCopy(document);
  const std::unique_ptr<char[]> entityCopy = exactCopy(entityText);
  document = std::string_view(documentCopy.get(), document.size());
  entityText = std::string_view(entityCopy.get(), entityText.size());

  if (kFailingAllocations) {
    failAllocations(options, document, entityText);
  } else {
    compareSplits(options, document, entityText, false);
    compareSplits(options, document, entityText, true);
  }
  return 0;
}
