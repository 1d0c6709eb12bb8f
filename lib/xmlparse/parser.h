// The parser record and the stage functions (processors) that run over its
// input. Every internal operation of the parser group takes a Parser* first.
// The decisions the processors share (waiting for input, cut-off tokens, the
// phase after a handler, error positions) are in processor_kit.h; the public
// functions that run the processors are in drivers.cpp.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

#include "morvu.h"
#include "prolog_roles/prolog_roles.h"
#include "tokenizer/encoding.h"
#include "xmlparse/protection.h"
#include "xmlparse/record_arena.h"
#include "xmlparse/text_pool.h"

namespace morvu::detail {

struct Dtd;
struct EntityDecl;
struct ElementDecl;
struct AttributeKey;
struct OpenTag;
struct ActiveEntityFrame;
struct PrefixBinding;
struct ExpandedNameSlot;

// A stage of the parse. Scans [start, end); on NoError stores through nextOut
// how far it consumed, and the driver keeps the rest for the next call.
using Processor = XML_ErrorCode (*)(Parser* parser, const char* start, const char* end, const char** nextOut);

constexpr int kInitialAttributeCapacity = 6;
// Characters converted from input that is not UTF-8 per handler call.
constexpr int kConversionBufferSize = 1024;
// Consumed bytes kept in front of the cursor when the input buffer is compacted.
constexpr int kInputContextBytes = 1024;
// The parser's own input block, in its allocation: a short message or a
// stream's next piece fits it. Larger blocks are this size doubled.
constexpr int kFirstInputBlockSize = 256;

// Bytes of the one allocation that holds the three attribute arrays (see
// m_startTag) for `count` attributes.
constexpr std::size_t attributeArraysBytes(std::size_t count) {
  return (sizeof(AttributeSpan) + sizeof(AttributeKey*) + 2 * sizeof(const XML_Char*)) * count +
         sizeof(const XML_Char*);
}

// The memory every parse needs first, carried in the parser's own allocation
// behind the Parser (see createParserCore), so that a parser reading a short
// document allocates little or nothing more. Each structure takes its block
// before allocating and never releases it; a structure that outgrows its
// block moves on to allocated blocks as before, and the sizes are the ones
// it would have allocated first.
struct ParserFirstBlocks {
  alignas(std::max_align_t) unsigned char attributeArrays[attributeArraysBytes(kInitialAttributeCapacity)];
  SizedArenaFirstBlock<768> records;        // of m_recordArena: a few levels with their bindings
  SizedTextPoolFirstBlock<112> scratchText;  // of m_scratchPool: the values of one short tag
  alignas(std::max_align_t) char input[kFirstInputBlockSize];
};

XML_ErrorCode prologStartProcessor(Parser* parser, const char* start, const char* end, const char** nextOut);

// The parser record, in parts by lifetime. The parts are bases of Parser,
// so that every field keeps its one name (parser->m_tagDepth) while what a
// reset keeps and what it starts afresh shows in the types: a reset
// re-initialises DocumentState and ParserHandlers whole and keeps the rest.
//
// What a parser costs: one allocation of sizeof(Parser) (1,024 bytes),
// ParserFirstBlocks (1,552: attribute arrays for 6 attributes 392, record
// arena 768, scratch text 128, input 256) and, unless it shares its parent's,
// a Dtd (696) with its first blocks (1,216: recent-name slots 256, element
// types 512, attribute keys 272, prefixes 48, names 128): about 4.5 KB in all.
// Made on first need: the declaration scratch (88 bytes) and the Dtd's
// entities (0.4 KB) by the first declaration, the second scratch pool
// (1.1 KB) by the first second string.
// A short message or an open stream of a few names and short pieces needs
// nothing more. Beyond that: the input block grows (doubling from 256) with
// the largest unfinished token plus the largest piece; every open element
// takes one record (96 bytes, more for a long name) and every binding 56
// bytes and its namespace name; every distinct name a record in the Dtd's
// tables (element type 80 bytes, attribute key 32, prefix 16), its text in
// their pool and a recent-name slot (16 bytes, up to 64 per memory, 8 of
// them in the first blocks).

// Fixed when the parser is made: its memory, its place in a parser tree and
// the mode of its names. Kept for its whole life.
struct ParserIdentity {
  XML_MemorySuite m_memory;
  const Encoding* m_utf8Encoding;    // for text that is already UTF-8 (entity replacement texts)
  Dtd* m_sharedDtd;                  // not owned by a parameter-entity parser
  Parser* m_parentParser;            // null for a root parser (only a root is ever reset)
  Parser* m_firstChild;              // child parsers still alive, newest first
  Parser* m_nextSibling;             // the next one of the parent's list
  bool m_isParamEntityParser;
  bool m_orphaned;  // the parent went first: only XML_ParserFree remains
  bool m_namespaceAware;
  XML_Char m_nsSeparator = '!';
};

constexpr int kLimitKinds = 4;  // XML_Limit, from 1

// Chosen by the client for every document the parser reads: a reset keeps them.
struct ParserSettings {
  XML_UnknownEncodingHandler m_onUnknownEncoding;
  void* m_unknownEncodingArg;
  bool m_returnTriplets;
};

// The limits of XML_SetLimit, settings too (a reset keeps them); behind
// the rest of the record, whose hot fields keep their places.
struct ParserLimits {
  // As set (0: none), by kind less 1, and as the scanning loops compare
  // them: the largest value where there is no limit, so that a parser
  // without limits pays one comparison that never holds.
  std::uint64_t m_limitValues[kLimitKinds];
  std::size_t m_tokenByteLimit = SIZE_MAX;
  std::size_t m_nameByteLimit = SIZE_MAX;
  // No token this long or shorter breaches a limit but the depth: the
  // smallest of the two byte limits and four bytes per attribute allowed.
  std::size_t m_limitScreenBytes = SIZE_MAX;
  int m_depthLimit = INT_MAX;                 // on m_tagDepth, which in a child starts within its entity
  int m_attributeLimit = INT_MAX;
  // A child's: its entity's elements nest this much deeper in the document
  // than its m_tagDepth says.
  int m_enclosingDepth;
};

// What the parser reads markup declarations with, made for the first one
// (declarationScratch): a stream without a DTD never holds it. A reset
// starts the declaration fields afresh and keeps the connector array.
struct DeclarationScratch {
  // While a markup declaration is being read
  EntityDecl* m_currentEntityDecl;
  const XML_Char* m_doctypeRootName;
  const XML_Char* m_doctypeSystemId;
  const XML_Char* m_doctypePublicId;
  const XML_Char* m_attributeTypeText;
  const XML_Char* m_notationName;
  const XML_Char* m_notationPublicId;
  ElementDecl* m_currentElementDecl;
  AttributeKey* m_currentAttributeKey;
  bool m_attributeIsCdata;
  bool m_attributeIsId;
  // Connectors of the content-model groups being declared, by depth.
  unsigned m_groupCapacity;
  char* m_groupConnectors;
};

// Memory the parser keeps for reuse: a reset empties what holds a document's
// data and keeps the blocks.
struct ParserStorage {
  char* m_inputBuf;          // the input block (see drivers.cpp)
  const char* m_inputLimit;  // end of the block
  DetectingEncoding m_detector;  // filled once for the parser's mode, restarted per document
  RecordArena m_recordArena;     // the open-tag records and bindings
  OpenTag* m_spareTags;
  PrefixBinding* m_spareBindings;
  ActiveEntityFrame* m_spareEntityFrames;
  TextPool m_scratchPool;    // converted text of the token being reported
  // A second string while the first is in use (an entity name in a value,
  // the XML declaration's strings); made on first need (secondScratchPool).
  TextPool* m_scratchPool2;
  // Three arrays grown together in one allocation that starts with the spans
  // (resizeAttributeArrays): m_startTag.capacity spans of the tag, the key of
  // each listed attribute, and the name/value list of the start-element
  // handler with room for its null end.
  // The content scanner fills the spans of the tag it accepts and says so in
  // m_startTag; start-tag processing walks a tag again only without it.
  StartTagRecord m_startTag;
  AttributeKey** m_attrKeys;
  const XML_Char** m_attrList;
  // Expanded names of the current tag's attributes, by slot; a slot belongs
  // to the current tag only when its version is m_expandedNamesVersion.
  ExpandedNameSlot* m_expandedNames;
  std::uint64_t m_expandedNamesVersion;
  DeclarationScratch* m_declarations;  // null until the first markup declaration
  std::uint8_t m_expandedNamesPower;
};

// The handler slots, in slot order (but the unknown-encoding handler, a
// setting), and their arguments. A reset clears them all.
struct ParserHandlers {
  void* m_clientData;
  void* m_callbackArg;  // first argument of most handlers
  XML_StartElementHandler m_onStartElement;
  XML_EndElementHandler m_onEndElement;
  XML_CharacterDataHandler m_onCharacterData;
  XML_ProcessingInstructionHandler m_onProcessingInstruction;
  XML_CommentHandler m_onComment;
  XML_StartCdataSectionHandler m_onStartCdataSection;
  XML_EndCdataSectionHandler m_onEndCdataSection;
  XML_DefaultHandler m_onDefault;
  XML_StartDoctypeDeclHandler m_onStartDoctypeDecl;
  XML_EndDoctypeDeclHandler m_onEndDoctypeDecl;
  XML_UnparsedEntityDeclHandler m_onUnparsedEntityDecl;
  XML_NotationDeclHandler m_onNotationDecl;
  XML_StartNamespaceDeclHandler m_onStartNamespaceDecl;
  XML_EndNamespaceDeclHandler m_onEndNamespaceDecl;
  XML_NotStandaloneHandler m_onNotStandalone;
  XML_ExternalEntityRefHandler m_onExternalEntityRef;
  XML_Parser m_externalEntityRefArg;  // first argument of m_onExternalEntityRef; the parser itself when unset
  XML_SkippedEntityHandler m_onSkippedEntity;
  XML_ElementDeclHandler m_onElementDecl;
  XML_AttlistDeclHandler m_onAttlistDecl;
  XML_EntityDeclHandler m_onEntityDecl;
  XML_XmlDeclHandler m_onXmlDecl;
};

// Everything one document builds up, from its settings to its protection
// counters. A reset starts it afresh as a whole, from freshDocumentState().
struct DocumentState {
  // Settings of this document, locked once parsing has begun
  XML_Char* m_requestedEncodingName;  // overrides detection
  const XML_Char* m_baseUri;
  std::uint64_t m_hashSalt;
  XML_ParamEntityMode m_paramEntityMode;
  bool m_assumeForeignDtd;
  bool m_hashSaltChosen;  // m_hashSalt was set or drawn (see chooseHashSalt)
  bool m_traceEntropy;    // "MORVU_ENTROPY_DEBUG" as read at creation or reset

  // Input: the bytes handed over and not consumed yet, in the input block
  const char* m_inputCursor;  // first byte not yet consumed; null until XML_GetBuffer places input
  char* m_inputEnd;           // end of the data handed over
  std::int64_t m_chunkEndOffset;
  const char* m_chunkEnd;  // end of the data given to the current processor call

  // Encoding
  const Encoding* m_scanEncoding;  // what the processors scan the input with
  void* m_userEncodingStorage;     // an UnknownEncoding built from the handler's answer
  void* m_userEncodingData;
  void (*m_userEncodingRelease)(void* data);

  // Processing state
  PrologState m_prolog;
  Processor m_activeProcessor;
  XML_ParsingState m_status;
  XML_ErrorCode m_lastError;
  // The token that the last processor run stopped short of, at
  // m_inputCursor: a later call that is not final continues the search for
  // its end over the new bytes alone and runs the processor (which scans the
  // token again from its start) only once the token may be complete. Without
  // a waiting token (shape NothingWaits) every call runs the processor.
  TokenEndSearch m_waitingTokenSearch;
  const char* m_eventStart;  // span of the token being reported
  const char* m_eventEnd;
  const char* m_positionMark;  // m_textPos is up to date up to here
  TextPosition m_textPos;      // zero-based line and column of m_positionMark
  ActiveEntityFrame* m_activeEntities;

  // Elements and bindings
  OpenTag* m_openTags;
  PrefixBinding* m_bindingsFromParent;
  int m_tagDepth;

  // The current start tag
  int m_specifiedAttrCount;
  int m_idAttrIndex;

  // The flags behind the counts, where they take no padding
  bool m_defaultExpandsEntities;
  // The document has the prefix xml bound from its start, but the binding is
  // made only when first needed (see bindingOfUnboundPrefix).
  bool m_xmlBindingOwed;

  // Protection; only the root parser's copies are used
  AccountingRecord m_amplification;
  EntityStats m_entityTracking;
};

// The document state at the start of every document: null, zero or false
// but for these fields.
constexpr DocumentState freshDocumentState() {
  DocumentState state{};
  state.m_paramEntityMode = XML_ParamEntityMode::Never;
  state.m_activeProcessor = prologStartProcessor;
  state.m_waitingTokenSearch.shape = TokenEndShape::NothingWaits;
  state.m_defaultExpandsEntities = true;
  state.m_idAttrIndex = -1;
  return state;
}

// The document state and the handlers first: what every token reads lies in
// the record's first cache lines.
struct Parser : DocumentState, ParserHandlers, ParserStorage, ParserIdentity, ParserSettings, ParserLimits {};

// The first blocks lie right behind the record, in the parser's own allocation.
inline constexpr std::size_t kParserFirstBlocksOffset =
    (sizeof(Parser) + alignof(ParserFirstBlocks) - 1) / alignof(ParserFirstBlocks) * alignof(ParserFirstBlocks);
inline ParserFirstBlocks* firstBlocksOf(Parser* parser) {
  return reinterpret_cast<ParserFirstBlocks*>(reinterpret_cast<unsigned char*>(parser) + kParserFirstBlocksOffset);
}
inline const ParserFirstBlocks* firstBlocksOf(const Parser* parser) {
  return reinterpret_cast<const ParserFirstBlocks*>(reinterpret_cast<const unsigned char*>(parser) +
                                                    kParserFirstBlocksOffset);
}

inline Parser* rootParser(Parser* parser) {
  while (parser->m_parentParser) parser = parser->m_parentParser;
  return parser;
}
inline const Parser* rootParser(const Parser* parser) {
  while (parser->m_parentParser) parser = parser->m_parentParser;
  return parser;
}

// accountingAdmit for a token of a scanning loop: AccountKind::None passes
// unweighed, and a refusal is traced as " ABORTING" before false is returned;
// the caller then fails with AmplificationLimitBreached.
inline bool accountingAdmitToken(Parser* originParser, const char* from, const char* to, int sourceLine,
                                 AccountKind account) {
  if (account == AccountKind::None) return true;
  if (account == AccountKind::Direct && !originParser->m_parentParser &&
      accountingAdmitDirectQuickly(originParser->m_amplification, from, to))
    return true;
  if (accountingAdmit(originParser, from, to, sourceLine, account)) return true;
  accountingReportTotals(originParser, " ABORTING\n");
  return false;
}

// Every table of a parser tree hashes with the root's salt.
inline std::uint64_t hashSaltOf(const Parser* parser) { return rootParser(parser)->m_hashSalt; }

// Phase Parsing or Suspended: settings that shape the parse are locked.
inline bool parsingHasBegun(const Parser* parser) {
  // Parsing (1) and Suspended (3) are the phases with bit 0 set and no other but bit 1.
  static_assert(static_cast<int>(XML_ParsingPhase::Initialized) == 0 && static_cast<int>(XML_ParsingPhase::Parsing) == 1 &&
                static_cast<int>(XML_ParsingPhase::Finished) == 2 && static_cast<int>(XML_ParsingPhase::Suspended) == 3);
  return (static_cast<int>(parser->m_status.phase) & ~2) == 1;
}

// Creation and defaults (parser_object.cpp)
Parser* createParserCore(const XML_Char* encodingName, const XML_MemorySuite* memorySuite,
                         const XML_Char* nsSeparator, Dtd* dtd);
void applyParserDefaults(Parser* parser);
XML_ErrorCode selectInitialEncoding(Parser* parser);
XML_ErrorCode consultUnknownEncodingHandler(Parser* parser, const XML_Char* encodingName);

// The declaration scratch, made now if the parser has none yet. Null: out of
// memory.
DeclarationScratch* declarationScratch(Parser* parser);

// The second scratch pool, made now if the parser has none yet, with a
// first block in its allocation. Null: out of memory.
TextPool* secondScratchPool(Parser* parser);

// The input buffer (drivers.cpp): released unless it is the parser's first
// block; m_inputBuf is null afterwards.
void releaseInputBlock(Parser* parser);

// Limits (input_limits.cpp). The effective limits of m_limitValues and
// m_enclosingDepth; a child starts with its parent's limits, its entity
// nesting inside the parent's open elements.
void applyLimits(Parser* parser);
void inheritLimits(Parser* child, const Parser* parent);
// The limits on the bytes, names and attributes of the token [s, next),
// scanned in enc, which is longer than m_limitScreenBytes: NoError, or the
// code of the limit it breaches (the caller fails at s).
XML_ErrorCode tokenLimitBreach(Parser* parser, const Encoding* enc, TokenKind tok, const char* s, const char* next);

// The parser tree (external_parsers.cpp). A child joins its parent's list
// when it is created and leaves it when it is freed; a parser freed or reset
// before its children orphans them (and theirs), whose parse calls then fail
// with InvalidArgument and whose pointers into the parent are dropped.
void adoptChildParser(Parser* parent, Parser* child);
void leaveParentParser(Parser* child);
void orphanChildParsers(Parser* parser);

// Prolog (prolog.cpp)
XML_ErrorCode doProlog(Parser* parser, const Encoding* encoding, const char* start, const char* end,
                       TokenKind firstTokenKind, const char* firstTokenEnd, const char** nextOut, bool moreMayFollow,
                       bool doctypeCloseAllowed, AccountKind account);
// The XML declaration (isTextDecl false) or a text declaration spanning
// [start, end) in m_scanEncoding.
XML_ErrorCode handleXmlDeclaration(Parser* parser, bool isTextDecl, const char* start, const char* end);
// Collapses runs of space, CR and LF to one space and trims them at both ends, in place.
void collapsePublicIdSpaces(XML_Char* text);
// The text between the quotes of the literal token [start, end) as a finished
// string of pool, public identifiers with their spaces collapsed. Null: out of memory.
const XML_Char* storeLiteral(TextPool* pool, const Encoding* enc, const char* start, const char* end);
const XML_Char* storePublicIdLiteral(TextPool* pool, const Encoding* enc, const char* start, const char* end);

// Every processor of the system, by the file that defines it.
//
// prolog.cpp: the document's prolog, and the declaration text of external
// subsets and parameter entities once their first token is read.
XML_ErrorCode prologStartProcessor(Parser* parser, const char* start, const char* end, const char** nextOut);
XML_ErrorCode prologTokenProcessor(Parser* parser, const char* start, const char* end, const char** nextOut);
// content.cpp: content of the document and of an external general entity,
// the start of such an entity (byte order mark, text declaration), and the
// state a failed parse stays in.
XML_ErrorCode rootContentProcessor(Parser* parser, const char* start, const char* end, const char** nextOut);
XML_ErrorCode stickyErrorProcessor(Parser* parser, const char* start, const char* end, const char** nextOut);
XML_ErrorCode entityStartProcessor(Parser* parser, const char* start, const char* end, const char** nextOut);
XML_ErrorCode entityBomProcessor(Parser* parser, const char* start, const char* end, const char** nextOut);
XML_ErrorCode entityTextDeclProcessor(Parser* parser, const char* start, const char* end, const char** nextOut);
XML_ErrorCode entityBodyProcessor(Parser* parser, const char* start, const char* end, const char** nextOut);
// cdata_and_entities.cpp: after the root element, a CDATA section continued
// from the last buffer, and internal entities resumed after a suspension.
XML_ErrorCode afterRootProcessor(Parser* parser, const char* start, const char* end, const char** nextOut);
XML_ErrorCode cdataResumeProcessor(Parser* parser, const char* start, const char* end, const char** nextOut);
XML_ErrorCode entityExpansionProcessor(Parser* parser, const char* start, const char* end, const char** nextOut);
// external_param_entities.cpp: a child parser reading an external parameter
// entity or the external subset, as declarations or as entity value text.
XML_ErrorCode paramEntityStartProcessor(Parser* parser, const char* start, const char* end, const char** nextOut);
XML_ErrorCode paramEntityBodyProcessor(Parser* parser, const char* start, const char* end, const char** nextOut);
XML_ErrorCode entityValueStartProcessor(Parser* parser, const char* start, const char* end, const char** nextOut);
XML_ErrorCode entityValueBodyProcessor(Parser* parser, const char* start, const char* end, const char** nextOut);
// ignored_sections.cpp: an ignored conditional section continued from the last buffer.
XML_ErrorCode conditionalSkipProcessor(Parser* parser, const char* start, const char* end, const char** nextOut);

}  // namespace morvu::detail
