// Reporting shared by content and prolog: raw markup to the default handler,
// character data, processing instructions and comments, always as UTF-8.
#include "tokenizer/utf16_runs.h"
#include "xmlparse/content.h"
#include "xmlparse/parser.h"
#include "xmlparse/text_pool.h"

namespace morvu::detail {

// The result holds the addresses of the fields, not their values, so callers move the published
// span by writing through it.
EventPointers eventPointersFor(Parser* parser, const Encoding* enc) {
  // Positions must always refer to the document input, so text of any other
  // origin publishes its spans in the innermost entity frame.
  if (enc == parser->m_scanEncoding || !parser->m_activeEntities)
    return {&parser->m_eventStart, &parser->m_eventEnd};
  return {&parser->m_activeEntities->eventStart, &parser->m_activeEntities->eventEnd};
}

namespace {

// Converts [s, end) through a buffer on the stack, publishing each piece as the current
// event before handing it to the handler, which is read again per piece since
// it may clear itself while the conversion still has to be walked to the end.
// The two reports differ only in where the event is left:
// - eventEndAtPiece: the event end follows each piece, or stays at end;
// - startPastLastPiece: the event start moves past every piece given to the
//   default handler, the last one included, but stays at the last piece of
//   character data. Position queries made afterwards (from a handler that
//   called XML_DefaultCurrent, say) see where the start was left, so each
//   report keeps its own.
// A template, so that each report keeps a loop of its own without a test more.
template <XML_CharacterDataHandler ParserHandlers::*handler, bool startPastLastPiece>
void reportConverted(Parser* parser, const Encoding* enc, const char* s, const char* end, bool eventEndAtPiece) {
  EventPointers event = eventPointersFor(parser, enc);
  // On the stack rather than in the parser: only input that is not UTF-8
  // needs it, and an open stream then holds none.
  XML_Char buffer[kConversionBufferSize];
  for (;;) {
    XML_Char* out = buffer;
    ConvertResult result = enc->toUtf8(enc, &s, end, &out, buffer + kConversionBufferSize);
    *event.end = eventEndAtPiece ? s : end;
    if (parser->*handler) (parser->*handler)(parser->m_callbackArg, buffer, static_cast<int>(out - buffer));
    if (result != ConvertResult::OutputFull) {
      if constexpr (startPastLastPiece) *event.start = s;
      return;
    }
    *event.start = s;
  }
}

}  // namespace

void passToDefaultHandler(Parser* parser, const Encoding* enc, const char* s, const char* end) {
  if (enc->nativeUtf8) {
    parser->m_onDefault(parser->m_callbackArg, s, static_cast<int>(end - s));
    return;
  }
  reportConverted<&Parser::m_onDefault, true>(parser, enc, s, end, true);
}

void reportCharacterData(Parser* parser, const Encoding* enc, const char* s, const char* end,
                         bool eventEndAtPiece) {
  if (enc->nativeUtf8) {
    parser->m_onCharacterData(parser->m_callbackArg, s, static_cast<int>(end - s));
    return;
  }
  reportConverted<&Parser::m_onCharacterData, false>(parser, enc, s, end, eventEndAtPiece);
}

bool reportShortUtf16Data(Parser* parser, const Encoding* enc, const char* s, const char* end,
                          const char* readableEnd) {
  const std::ptrdiff_t units = (end - s) / 2;
  XML_Char narrowed[kVectorBytes];
  static_assert(kGroupUnits <= kVectorBytes);
  if (enc->minCharBytes != 2 || units <= 0 || units > kGroupUnits || readableEnd - s < kVectorBytes ||
      !narrowShortAsciiGroup(enc, s, units, narrowed))
    return false;
  *eventPointersFor(parser, enc).end = end;
  parser->m_onCharacterData(parser->m_callbackArg, narrowed, static_cast<int>(units));
  return true;
}

// Works in place, as the text can only shrink: "a\r\nb\rc" becomes "a\nb\nc".
void foldLineEnds(XML_Char* text) {
  XML_Char* read = text;
  while (*read && *read != '\r') ++read;
  if (!*read) return;
  XML_Char* write = read;
  while (*read) {
    if (*read == '\r') {
      *write++ = '\n';
      // For a CR that ends the text, this looks at the terminating NUL and stops there.
      if (*++read == '\n') ++read;
    } else {
      *write++ = *read++;
    }
  }
  *write = '\0';
}

// False means that storing the target or the data failed; having no handler counts as success.
bool emitProcessingInstruction(Parser* parser, const Encoding* enc, const char* start, const char* end) {
  if (!parser->m_onProcessingInstruction) {
    if (parser->m_onDefault) passToDefaultHandler(parser, enc, start, end);
    return true;
  }
  TextPool* pool = &parser->m_scratchPool;
  const char* targetStart = start + 2 * enc->minCharBytes;  // after "<?"
  const char* targetEnd = targetStart + enc->measureName(enc, targetStart);
  const XML_Char* target = textPoolStoreString(pool, enc, targetStart, targetEnd);
  if (!target) return false;
  // Closes the target, so that the data becomes a string of its own and both stay valid for the
  // handler.
  textPoolFinish(pool);
  const char* dataStart = enc->skipSpace(enc, targetEnd);
  const char* dataEnd = end - 2 * enc->minCharBytes;  // before "?>"
  // "<?t?>": skipSpace stops at the "?", exactly at dataEnd.
  if (dataStart > dataEnd) dataStart = dataEnd;
  XML_Char* data = textPoolStoreString(pool, enc, dataStart, dataEnd);
  if (!data) return false;
  foldLineEnds(data);
  parser->m_onProcessingInstruction(parser->m_callbackArg, target, data);
  // The blocks become spares for later strings, so the handler's pointers hold only during the
  // call.
  textPoolClear(pool);
  return true;
}

bool emitComment(Parser* parser, const Encoding* enc, const char* start, const char* end) {
  if (!parser->m_onComment) {
    if (parser->m_onDefault) passToDefaultHandler(parser, enc, start, end);
    return true;
  }
  TextPool* pool = &parser->m_scratchPool;
  // Cuts off "<!--" and "-->": in UTF-8 the 9 bytes of "<!--hi-->" leave the 2 of "hi".
  XML_Char* text = textPoolStoreString(pool, enc, start + 4 * enc->minCharBytes, end - 3 * enc->minCharBytes);
  if (!text) return false;
  foldLineEnds(text);
  parser->m_onComment(parser->m_callbackArg, text);
  textPoolClear(pool);
  return true;
}

}  // namespace morvu::detail
