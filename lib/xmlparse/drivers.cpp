// The input buffer and the parse calls that run the current processor over
// it, suspension and resumption, and the position queries.
//
// One block holds, in order: consumed bytes kept as context (at most 1024
// survive a compaction, fewer when the block has no room for them), bytes
// handed over but not consumed yet, free space.
//
//   m_inputBuf <= m_inputCursor <= m_inputEnd <= m_inputLimit
//
// Cursor and end are null until XML_GetBuffer first places them, in a new
// parser (which has no block) as in a reset one (which keeps its block), so
// that both refuse XML_ParseBuffer alike.
#include <cassert>
#include <climits>
#include <cstdint>
#include <cstring>

#include "xmlparse/content.h"
#include "xmlparse/parser.h"
#include "xmlparse/protection.h"

namespace morvu::detail {
namespace {

// Null-safe difference: buffer sizes are 0 while no block exists.
int spanBytes(const char* to, const char* from) { return to && from ? static_cast<int>(to - from) : 0; }

// The first input block of `size` bytes is the parser's own when that is
// the size it holds; null when out of memory.
char* newInputBlock(Parser* parser, int size) {
  if (!parser->m_inputBuf && size == static_cast<int>(sizeof firstBlocksOf(parser)->input))
    return firstBlocksOf(parser)->input;
  return static_cast<char*>(parser->m_memory.malloc(static_cast<std::size_t>(size)));
}

// Consumed bytes kept in front of new input of `length` bytes: up to
// kInputContextBytes, but no more than the block holds beside what waits and
// the new bytes while those fit it. Context alone never makes a block grow,
// so that a stream fed in small pieces stays in a small block.
int contextBytesToKeep(const Parser* parser, int length, int pending, int consumed) {
  int keep = consumed < kInputContextBytes ? consumed : kInputContextBytes;
  const int room = spanBytes(parser->m_inputLimit, parser->m_inputBuf) - pending;
  if (length <= room && keep > room - length) keep = room - length;
  return keep;
}

// The size of a new block holding `needed` bytes: the first block's size
// doubled as often as it takes (so a short document fits the first block),
// or 0 beyond INT_MAX.
int inputBlockSizeFor(int needed) {
  // Doubling in 64 bits so that the overflow test cannot itself overflow.
  std::int64_t size = kFirstInputBlockSize;
  while (size < needed) size *= 2;
  return size > INT_MAX ? 0 : static_cast<int>(size);
}

void advancePositionTo(Parser* parser, const char* to) {
  if (parser->m_positionMark && to && to > parser->m_positionMark)
    parser->m_scanEncoding->advancePosition(parser->m_scanEncoding, parser->m_positionMark, to,
                                            &parser->m_textPos);
  parser->m_positionMark = to;
}

// Brings m_textPos up to the current event, for the line and column queries.
void updatePositionToEvent(Parser* parser) {
  if (parser->m_eventStart && parser->m_positionMark && parser->m_eventStart >= parser->m_positionMark)
    advancePositionTo(parser, parser->m_eventStart);
}

XML_ParseResult failWith(Parser* parser, XML_ErrorCode code) {
  parser->m_lastError = code;
  return XML_ParseResult::Error;
}

// The failure of a processor is final: every later parse call repeats it.
XML_ParseResult failProcessing(Parser* parser) {
  // No bytes are current after it, in an entity left open by it either.
  parser->m_eventEnd = parser->m_eventStart;
  if (ActiveEntityFrame* frame = parser->m_activeEntities) frame->eventEnd = frame->eventStart;
  parser->m_activeProcessor = stickyErrorProcessor;
  return XML_ParseResult::Error;
}

// Refusals shared by the calls that hand over input. An orphaned child (its
// parent was freed first) refuses every one: its tree is gone.
bool refusedByPhase(Parser* parser) {
  if (parser->m_orphaned) {
    parser->m_lastError = XML_ErrorCode::InvalidArgument;
    return true;
  }
  switch (parser->m_status.phase) {
    case XML_ParsingPhase::Suspended:
      parser->m_lastError = XML_ErrorCode::ParserSuspended;
      return true;
    case XML_ParsingPhase::Finished:
      parser->m_lastError = XML_ErrorCode::ParsingFinished;
      return true;
    default:
      return false;
  }
}

bool runsFirstParseStep(const Parser* parser) {
  return parser->m_status.phase == XML_ParsingPhase::Initialized && !parser->m_parentParser;
}

// Result of a processor call that succeeded, by the phase a handler may have
// changed. A final buffer finishes the parse without a position update.
XML_ParseResult resultAfterProcessing(Parser* parser) {
  switch (parser->m_status.phase) {
    case XML_ParsingPhase::Initialized:
    case XML_ParsingPhase::Parsing:
      if (parser->m_status.finalBuffer) {
        parser->m_status.phase = XML_ParsingPhase::Finished;
        return XML_ParseResult::Ok;
      }
      break;
    case XML_ParsingPhase::Suspended: {
      // Suspended inside an entity, the events after the resumption still stand at its
      // reference: the position must not pass it.
      const char* to = parser->m_inputCursor;
      if (parser->m_activeEntities && parser->m_eventStart && parser->m_eventStart < to) to = parser->m_eventStart;
      if (!parser->m_positionMark || to >= parser->m_positionMark) advancePositionTo(parser, to);
      return XML_ParseResult::Suspended;
    }
    case XML_ParsingPhase::Finished:
      return XML_ParseResult::Ok;
  }
  advancePositionTo(parser, parser->m_inputCursor);
  return XML_ParseResult::Ok;
}

// The scanner with which the active processor reads the token it waits on
// in the document's input. False: a processor whose waiting text is at most
// a few characters long (a CDATA section, the start of an entity), or none
// of the token kinds that can grow long; its every call is run.
bool waitingTokenContext(const Parser* parser, ScanState* context) {
  const Processor processor = parser->m_activeProcessor;
  if (processor == rootContentProcessor || processor == entityBodyProcessor || processor == entityTextDeclProcessor)
    *context = ScanState::Content;
  else if (processor == prologTokenProcessor || processor == paramEntityBodyProcessor ||
           processor == afterRootProcessor)
    *context = ScanState::Prolog;
  else if (processor == conditionalSkipProcessor)
    *context = ScanState::IgnoreSection;
  else
    return false;
  return true;
}

// After a processor run that left input waiting: the token there is the one
// whose end a later call searches for first. A suspended or finished parse
// has stopped between tokens, not short of one.
void noteWaitingToken(Parser* parser, const char* end) {
  const bool waits = parser->m_status.phase == XML_ParsingPhase::Parsing && !parser->m_status.finalBuffer &&
                     parser->m_inputCursor != end;
  parser->m_waitingTokenSearch = TokenEndSearch{};
  if (!waits) parser->m_waitingTokenSearch.shape = TokenEndShape::NothingWaits;
}

// The bytes waiting at the cursor are character data or white space held
// back (a CR, "]" or "]]", a character cut off; at most 4 bytes), not a token
// cut off: those the limit on a token's bytes does not cover.
bool heldBackText(Parser* parser, std::size_t waiting) {
  if (waiting > 4) return false;
  const Processor processor = parser->m_activeProcessor;
  if (processor == cdataResumeProcessor) return true;
  const Encoding* enc = parser->m_scanEncoding;
  ScanState context;
  if (processor == entityStartProcessor || processor == entityBomProcessor)
    context = ScanState::Content;
  else if (processor == prologStartProcessor || processor == paramEntityStartProcessor ||
           processor == entityValueStartProcessor)
    context = ScanState::Prolog;
  else if (!waitingTokenContext(parser, &context) || context == ScanState::IgnoreSection)
    return false;
  // Until its encoding is known a document has held back nothing but the
  // start of a byte order mark.
  if (enc == &parser->m_detector.baseEncoding) return true;
  // The scanner tells from the first character alone.
  const char* first = parser->m_inputCursor;
  const char* next = first;
  const TokenKind tok = scannerFor(enc, context)(enc, first, first + enc->minCharBytes, &next);
  return tok == TokenKind::TrailingCarriageReturn || tok == TokenKind::TrailingCloseBracket ||
         tok == TokenKind::PartialChar || tok == negated(TokenKind::PrologSpace);
}

// After a call that is not final, once the token waiting at the cursor has
// more bytes than a token may have: the parse fails at its start, in this
// call, as it would once the token were whole.
bool waitingTokenBreachesLimit(Parser* parser) {
  if (parser->m_waitingTokenSearch.shape == TokenEndShape::NothingWaits) return false;
  const auto waiting = static_cast<std::size_t>(parser->m_inputEnd - parser->m_inputCursor);
  if (waiting <= parser->m_tokenByteLimit) [[likely]]
    return false;
  if (heldBackText(parser, waiting)) return false;
  parser->m_lastError = XML_ErrorCode::TokenLimitBreached;
  parser->m_eventStart = parser->m_inputCursor;
  parser->m_waitingTokenSearch.shape = TokenEndShape::NothingWaits;
  return true;
}

// Runs the current processor from the cursor to `end`. A reference in
// content that opened an internal entity returns here, and the expansion
// processor then takes over: entities nest on the heap, not on the stack.
XML_ParseResult runProcessor(Parser* parser, const char* end) {
  do {
    parser->m_lastError = parser->m_activeProcessor(parser, parser->m_inputCursor, end, &parser->m_inputCursor);
    if (parser->m_lastError != XML_ErrorCode::NoError) return failProcessing(parser);
  } while (entityExpansionPending(parser));
  noteWaitingToken(parser, end);
  if (waitingTokenBreachesLimit(parser)) return failProcessing(parser);
  return resultAfterProcessing(parser);
}

// A call that is not final needs no processor run while the token waiting at
// the cursor cannot have ended in the bytes that arrived: the search for its
// end looks at those alone, so a token arriving in many pieces is scanned in
// full once, when its end may have come. Any other call runs the processor,
// which reports every token the input completes.
bool waitingTokenStillOpen(Parser* parser) {
  if (parser->m_waitingTokenSearch.shape == TokenEndShape::NothingWaits || parser->m_status.finalBuffer) return false;
  const Encoding* enc = parser->m_scanEncoding;
  ScanState context;
  if (!enc->tokenMayEnd || !waitingTokenContext(parser, &context)) return false;
  return !enc->tokenMayEnd(enc, context, &parser->m_waitingTokenSearch, parser->m_inputCursor, parser->m_inputEnd);
}

}  // namespace

void releaseInputBlock(Parser* parser) {
  char* block = parser->m_inputBuf;
  if (block && block != firstBlocksOf(parser)->input) parser->m_memory.free(block);
  parser->m_inputBuf = nullptr;
}

}  // namespace morvu::detail

using morvu::detail::Parser;

extern "C" {

MORVU_API void* XML_GetBuffer(XML_Parser parser, int length) {
  using morvu::detail::spanBytes;
  if (!parser) return nullptr;
  if (length < 0) {
    parser->m_lastError = XML_ErrorCode::OutOfMemory;
    return nullptr;
  }
  if (morvu::detail::refusedByPhase(parser)) return nullptr;
  // A block a reset kept takes the new document from its start, once it is
  // known to hold what is asked for: until then its old bytes stay unreachable.
  if (!parser->m_inputCursor && length > 0 && length <= spanBytes(parser->m_inputLimit, parser->m_inputBuf)) {
    parser->m_inputCursor = parser->m_inputBuf;
    parser->m_inputEnd = parser->m_inputBuf;
  }
  if (length <= spanBytes(parser->m_inputLimit, parser->m_inputEnd)) return parser->m_inputEnd;

  const int pending = spanBytes(parser->m_inputEnd, parser->m_inputCursor);
  const int consumed = spanBytes(parser->m_inputCursor, parser->m_inputBuf);
  const int keep = morvu::detail::contextBytesToKeep(parser, length, pending, consumed);
  if (length > INT_MAX - pending || keep > INT_MAX - (length + pending)) {
    parser->m_lastError = XML_ErrorCode::OutOfMemory;
    return nullptr;
  }
  const int needed = length + pending + keep;

  if (needed <= spanBytes(parser->m_inputLimit, parser->m_inputBuf)) {
    if (keep < consumed) {
      const int discard = consumed - keep;
      std::memmove(parser->m_inputBuf, parser->m_inputBuf + discard, static_cast<std::size_t>(pending + keep));
      parser->m_inputCursor -= discard;
      parser->m_inputEnd -= discard;
    }
  } else {
    const int size = morvu::detail::inputBlockSizeFor(needed);
    if (size == 0) {
      parser->m_lastError = XML_ErrorCode::OutOfMemory;
      return nullptr;
    }
    char* block = morvu::detail::newInputBlock(parser, size);
    if (!block) {
      parser->m_lastError = XML_ErrorCode::OutOfMemory;
      return nullptr;
    }
    parser->m_inputLimit = block + size;
    if (parser->m_inputCursor) {
      std::memcpy(block, parser->m_inputCursor - keep, static_cast<std::size_t>(pending + keep));
      morvu::detail::releaseInputBlock(parser);
      parser->m_inputBuf = block;
      parser->m_inputCursor = block + keep;
      parser->m_inputEnd = block + keep + pending;
    } else {
      morvu::detail::releaseInputBlock(parser);  // a block a reset kept, too small
      parser->m_inputBuf = block;
      parser->m_inputCursor = block;
      parser->m_inputEnd = block;
    }
  }
  // The bytes moved: event and position pointers into the old place are void.
  parser->m_eventStart = nullptr;
  parser->m_eventEnd = nullptr;
  parser->m_positionMark = nullptr;
  return parser->m_inputEnd;
}

MORVU_API XML_ParseResult XML_ParseBuffer(XML_Parser parser, int length, int isFinal) {
  if (!parser) return XML_ParseResult::Error;
  if (morvu::detail::refusedByPhase(parser)) return XML_ParseResult::Error;
  if (parser->m_status.phase == XML_ParsingPhase::Initialized && !parser->m_inputCursor)
    return morvu::detail::failWith(parser, XML_ErrorCode::BufferNotObtained);
  // More than the space XML_GetBuffer made available would run the scanners
  // past the end of the block.
  if (length < 0 || length > morvu::detail::spanBytes(parser->m_inputLimit, parser->m_inputEnd))
    return morvu::detail::failWith(parser, XML_ErrorCode::InvalidArgument);
  if (morvu::detail::runsFirstParseStep(parser) && !morvu::detail::prepareFirstParse(parser))
    return morvu::detail::failWith(parser, XML_ErrorCode::OutOfMemory);

  parser->m_positionMark = parser->m_inputCursor;
  if (length > 0) parser->m_inputEnd += length;
  parser->m_chunkEnd = parser->m_inputEnd;
  parser->m_chunkEndOffset += length;
  parser->m_status.finalBuffer = isFinal != 0;
  parser->m_status.phase = XML_ParsingPhase::Parsing;
  if (morvu::detail::waitingTokenStillOpen(parser))
    return morvu::detail::waitingTokenBreachesLimit(parser) ? morvu::detail::failProcessing(parser)
                                                            : XML_ParseResult::Ok;
  return morvu::detail::runProcessor(parser, parser->m_chunkEnd);
}

MORVU_API XML_ParseResult XML_Parse(XML_Parser parser, const char* bytes, int length, int isFinal) {
  if (!parser) return XML_ParseResult::Error;
  if (length < 0 || (!bytes && length != 0)) return morvu::detail::failWith(parser, XML_ErrorCode::InvalidArgument);
  if (morvu::detail::refusedByPhase(parser)) return XML_ParseResult::Error;
  if (morvu::detail::runsFirstParseStep(parser) && !morvu::detail::prepareFirstParse(parser))
    return morvu::detail::failWith(parser, XML_ErrorCode::OutOfMemory);
  parser->m_status.phase = XML_ParsingPhase::Parsing;

  if (length != 0) {
    void* space = XML_GetBuffer(parser, length);
    if (!space) return XML_ParseResult::Error;
    std::memcpy(space, bytes, static_cast<std::size_t>(length));
    return XML_ParseBuffer(parser, length, isFinal);
  }

  parser->m_status.finalBuffer = isFinal != 0;
  if (!isFinal) return XML_ParseResult::Ok;
  parser->m_positionMark = parser->m_inputCursor;
  parser->m_chunkEnd = parser->m_inputEnd;
  return morvu::detail::runProcessor(parser, parser->m_chunkEnd);
}

MORVU_API XML_ParseResult XML_StopParser(XML_Parser parser, XML_Bool resumable) {
  if (!parser) return XML_ParseResult::Error;
  switch (parser->m_status.phase) {
    case XML_ParsingPhase::Finished:
      return morvu::detail::failWith(parser, XML_ErrorCode::ParsingFinished);
    case XML_ParsingPhase::Suspended:
      if (resumable) return morvu::detail::failWith(parser, XML_ErrorCode::ParserSuspended);
      parser->m_status.phase = XML_ParsingPhase::Finished;
      return XML_ParseResult::Ok;
    default:
      if (!resumable) {
        parser->m_status.phase = XML_ParsingPhase::Finished;
        return XML_ParseResult::Ok;
      }
      if (parser->m_isParamEntityParser) return morvu::detail::failWith(parser, XML_ErrorCode::CannotSuspendInParamEntity);
      // Suspended before its first parse call, a parser is resumed straight
      // into Parsing: the start-of-parse step (salt, xml prefix) happens now.
      if (morvu::detail::runsFirstParseStep(parser) && !morvu::detail::prepareFirstParse(parser))
        return morvu::detail::failWith(parser, XML_ErrorCode::OutOfMemory);
      parser->m_status.phase = XML_ParsingPhase::Suspended;
      return XML_ParseResult::Ok;
  }
}

// Continues with the data of the suspended call only (up to m_chunkEnd).
MORVU_API XML_ParseResult XML_ResumeParser(XML_Parser parser) {
  if (!parser) return XML_ParseResult::Error;
  if (parser->m_orphaned) return morvu::detail::failWith(parser, XML_ErrorCode::InvalidArgument);
  if (parser->m_status.phase != XML_ParsingPhase::Suspended)
    return morvu::detail::failWith(parser, XML_ErrorCode::ParserNotSuspended);
  parser->m_status.phase = XML_ParsingPhase::Parsing;
  return morvu::detail::runProcessor(parser, parser->m_chunkEnd);
}

MORVU_API void XML_GetParsingStatus(XML_Parser parser, XML_ParsingState* status) {
  if (!parser) return;
  assert(status != NULL);
  if (!status) return;
  *status = parser->m_status;
}

MORVU_API XML_ErrorCode XML_GetErrorCode(XML_Parser parser) {
  return parser ? parser->m_lastError : XML_ErrorCode::InvalidArgument;
}

MORVU_API std::uint64_t XML_GetCurrentLineNumber(XML_Parser parser) {
  if (!parser) return 0;
  morvu::detail::updatePositionToEvent(parser);
  return parser->m_textPos.lineNumber + 1;
}

MORVU_API std::uint64_t XML_GetCurrentColumnNumber(XML_Parser parser) {
  if (!parser) return 0;
  morvu::detail::updatePositionToEvent(parser);
  return parser->m_textPos.columnNumber;
}

MORVU_API std::int64_t XML_GetCurrentByteIndex(XML_Parser parser) {
  if (!parser || !parser->m_eventStart) return -1;
  return parser->m_chunkEndOffset - (parser->m_chunkEnd - parser->m_eventStart);
}

MORVU_API int XML_GetCurrentByteCount(XML_Parser parser) {
  if (!parser || !parser->m_eventStart || !parser->m_eventEnd) return 0;
  return static_cast<int>(parser->m_eventEnd - parser->m_eventStart);
}

MORVU_API const char* XML_GetInputContext(XML_Parser parser, int* offset, int* size) {
  if (!parser || !parser->m_eventStart || !parser->m_inputBuf) return nullptr;
  if (offset) *offset = static_cast<int>(parser->m_eventStart - parser->m_inputBuf);
  if (size) *size = static_cast<int>(parser->m_inputEnd - parser->m_inputBuf);
  return parser->m_inputBuf;
}

MORVU_API void XML_DefaultCurrent(XML_Parser parser) {
  if (!parser || !parser->m_onDefault || parser->m_orphaned) return;
  if (const morvu::detail::ActiveEntityFrame* frame = parser->m_activeEntities) {
    if (frame->eventStart && frame->eventEnd)
      morvu::detail::passToDefaultHandler(parser, parser->m_utf8Encoding, frame->eventStart, frame->eventEnd);
  } else if (parser->m_eventStart && parser->m_eventEnd) {
    morvu::detail::passToDefaultHandler(parser, parser->m_scanEncoding, parser->m_eventStart, parser->m_eventEnd);
  }
}

MORVU_API int XML_GetSpecifiedAttributeCount(XML_Parser parser) {
  return parser ? parser->m_specifiedAttrCount : -1;
}

MORVU_API int XML_GetIdAttributeIndex(XML_Parser parser) { return parser ? parser->m_idAttrIndex : -1; }

}  // extern "C"
