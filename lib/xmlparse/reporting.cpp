// Reporting shared by content and prolog: raw markup to the default handler,
// character data, processing instructions and comments, always as UTF-8.
#include "tokenizer/utf16_runs.h"
#include "xmlparse/content.h"
#include "xmlparse/parser.h"
#include "xmlparse/text_pool.h"

namespace morvu::detail {

EventPointers eventPointersFor(Parser* parser, const Encoding* enc) {
  // Positions must always refer to the document input, so text of any other
  // origin publishes its spans in the innermost entity frame.
  if (enc == parser->m_scanEncoding || !parser->m_activeEntities)
    return {&parser->m_eventStart, &parser->m_eventEnd};
  return {&parser->m_activeEntities->eventStart, &parser->m_activeEntities->eventEnd};
}

void passToDefaultHandler(Parser* parser, const Encoding* enc, const char* s, const char* end) {
  if (enc->nativeUtf8) {
    parser->m_onDefault(parser->m_callbackArg, s, static_cast<int>(end - s));
    return;
  }
  EventPointers event = eventPointersFor(parser, enc);
  for (;;) {
    XML_Char* out = parser->m_convBuf;
    ConvertResult result = enc->toUtf8(enc, &s, end, &out, parser->m_convBufEnd);
    *event.end = s;
    // The handler may clear itself; the conversion still has to be walked to the end.
    if (parser->m_onDefault)
      parser->m_onDefault(parser->m_callbackArg, parser->m_convBuf, static_cast<int>(out - parser->m_convBuf));
    *event.start = s;
    if (result != ConvertResult::OutputFull) return;
  }
}

void reportCharacterData(Parser* parser, const Encoding* enc, const char* s, const char* end,
                         bool eventEndAtPiece) {
  if (enc->nativeUtf8) {
    parser->m_onCharacterData(parser->m_callbackArg, s, static_cast<int>(end - s));
    return;
  }
  EventPointers event = eventPointersFor(parser, enc);
  for (;;) {
    XML_Char* out = parser->m_convBuf;
    ConvertResult result = enc->toUtf8(enc, &s, end, &out, parser->m_convBufEnd);
    *event.end = eventEndAtPiece ? s : end;
    if (parser->m_onCharacterData)
      parser->m_onCharacterData(parser->m_callbackArg, parser->m_convBuf,
                                static_cast<int>(out - parser->m_convBuf));
    if (result != ConvertResult::OutputFull) return;
    *event.start = s;
  }
}

bool reportShortUtf16Data(Parser* parser, const Encoding* enc, const char* s, const char* end,
                          const char* readableEnd) {
  const std::ptrdiff_t units = (end - s) / 2;
  if (enc->minCharBytes != 2 || units <= 0 || units > 8 || readableEnd - s < 16 ||
      parser->m_convBufEnd - parser->m_convBuf < 8 || !narrowShortAsciiGroup(enc, s, units, parser->m_convBuf))
    return false;
  *eventPointersFor(parser, enc).end = end;
  parser->m_onCharacterData(parser->m_callbackArg, parser->m_convBuf, static_cast<int>(units));
  return true;
}

void foldLineEnds(XML_Char* text) {
  XML_Char* read = text;
  while (*read && *read != '\r') ++read;
  if (!*read) return;
  XML_Char* write = read;
  while (*read) {
    if (*read == '\r') {
      *write++ = '\n';
      if (*++read == '\n') ++read;
    } else {
      *write++ = *read++;
    }
  }
  *write = '\0';
}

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
  textPoolFinish(pool);
  const char* dataStart = enc->skipSpace(enc, targetEnd);
  const char* dataEnd = end - 2 * enc->minCharBytes;  // before "?>"
  // "<?t?>": skipSpace stops at the "?", exactly at dataEnd.
  if (dataStart > dataEnd) dataStart = dataEnd;
  XML_Char* data = textPoolStoreString(pool, enc, dataStart, dataEnd);
  if (!data) return false;
  foldLineEnds(data);
  parser->m_onProcessingInstruction(parser->m_callbackArg, target, data);
  textPoolClear(pool);
  return true;
}

bool emitComment(Parser* parser, const Encoding* enc, const char* start, const char* end) {
  if (!parser->m_onComment) {
    if (parser->m_onDefault) passToDefaultHandler(parser, enc, start, end);
    return true;
  }
  TextPool* pool = &parser->m_scratchPool;
  XML_Char* text = textPoolStoreString(pool, enc, start + 4 * enc->minCharBytes, end - 3 * enc->minCharBytes);
  if (!text) return false;
  foldLineEnds(text);
  parser->m_onComment(parser->m_callbackArg, text);
  textPoolClear(pool);
  return true;
}

}  // namespace morvu::detail
