// The processors of a child parser that reads an external parameter entity or
// the external subset (a parameter-entity parser sharing its parent's Dtd):
// the start, which settles the encoding and marks the entity loaded; the body,
// read as markup declarations by doProlog; and the whole text as entity value
// text when the reference stands inside an entity value literal.
#include "xmlparse/content.h"
#include "xmlparse/declarations.h"
#include "xmlparse/dtd_model.h"
#include "xmlparse/parser.h"
#include "xmlparse/processor_kit.h"
#include "xmlparse/protection.h"

namespace morvu::detail {

XML_ErrorCode paramEntityStartProcessor(Parser* parser, const char* start, const char* end, const char** nextOut) {
  if (XML_ErrorCode result = selectInitialEncoding(parser); result != kOk) return result;
  // The application has started to feed the entity.
  parser->m_sharedDtd->externalParamEntityLoaded = true;
  if (parser->m_prolog.readingEntityValue) {
    parser->m_activeProcessor = entityValueStartProcessor;
    return entityValueStartProcessor(parser, start, end, nextOut);
  }
  parser->m_activeProcessor = paramEntityBodyProcessor;
  return paramEntityBodyProcessor(parser, start, end, nextOut);
}

// The first scan of an entity may replace the detecting m_scanEncoding by the
// real one, so the processors below read m_scanEncoding afresh after each scan.
XML_ErrorCode paramEntityBodyProcessor(Parser* parser, const char* start, const char* end, const char** nextOut) {
  if (prologDetectionAwaitsSecondByte(parser, start, end)) return awaitMoreInput(start, nextOut);
  const char* s = start;
  const char* next = s;
  TokenKind tok = parser->m_scanEncoding->scanProlog(parser->m_scanEncoding, s, end, &next);
  if (const XML_ErrorCode breach = tokenWithinLimits(parser, parser->m_scanEncoding, tok, s, next); breach != kOk)
    return failAt(parser, s, breach);
  if (tok == TokenKind::Invalid) return XML_ErrorCode::NotWellFormed;
  if (tok == TokenKind::Partial || tok == TokenKind::PartialChar)
    return settleIncomplete(tok, s, moreMayFollow(parser), nextOut);
  if (static_cast<int>(tok) < 0 && moreMayFollow(parser)) return awaitMoreInput(s, nextOut);
  if (tok == TokenKind::ByteOrderMark) {
    // The state machine of an external entity does not accept a byte order mark.
    if (!accountingAdmitToken(parser, s, next, __LINE__, AccountKind::Direct))
      return XML_ErrorCode::AmplificationLimitBreached;
    s = next;
    tok = parser->m_scanEncoding->scanProlog(parser->m_scanEncoding, s, end, &next);
  }
  parser->m_activeProcessor = prologTokenProcessor;
  return doProlog(parser, parser->m_scanEncoding, s, end, tok, next, nextOut, moreMayFollow(parser), true,
                  AccountKind::Direct);
}

// The whole text of the entity is entity value text, possibly behind a byte
// order mark and a text declaration. Only the first token is looked at as
// prolog text: the value itself may hold any characters.
XML_ErrorCode entityValueStartProcessor(Parser* parser, const char* start, const char* end, const char** nextOut) {
  if (prologDetectionAwaitsSecondByte(parser, start, end)) return awaitMoreInput(start, nextOut);
  const char* valueStart = start;
  const char* next = start;
  // The first scan also settles the entity's encoding.
  TokenKind tok = parser->m_scanEncoding->scanProlog(parser->m_scanEncoding, start, end, &next);
  parser->m_eventStart = start;
  parser->m_eventEnd = next;
  if (tok == TokenKind::ByteOrderMark) {
    if (!accountingAdmitToken(parser, start, next, __LINE__, AccountKind::Direct))
      return XML_ErrorCode::AmplificationLimitBreached;
    valueStart = next;
    // The mark is consumed; the next call starts behind it.
    if (next == end && moreMayFollow(parser)) return awaitMoreInput(next, nextOut);
    tok = parser->m_scanEncoding->scanProlog(parser->m_scanEncoding, valueStart, end, &next);
    parser->m_eventStart = valueStart;
    parser->m_eventEnd = next;
  }
  if (tok == TokenKind::XmlDeclaration) {
    if (XML_ErrorCode breach = tokenWithinLimits(parser, parser->m_scanEncoding, tok, valueStart, next);
        breach != kOk)
      return failAt(parser, valueStart, breach);
    // An external entity begins with a text declaration: the version is
    // optional there, the encoding required and standalone not allowed.
    if (XML_ErrorCode result = handleXmlDeclaration(parser, true, valueStart, next); result != kOk) return result;
    if (parser->m_status.phase == XML_ParsingPhase::Finished) return XML_ErrorCode::ParsingAborted;
    *nextOut = next;
    valueStart = next;
  } else if (tok == TokenKind::Partial || tok == TokenKind::PartialChar) {
    // Too little text to tell whether a text declaration begins here.
    return settleIncomplete(tok, valueStart, moreMayFollow(parser), nextOut);
  } else if (static_cast<int>(tok) < 0 && moreMayFollow(parser)) {
    return awaitMoreInput(valueStart, nextOut);
  }
  parser->m_activeProcessor = entityValueBodyProcessor;
  return entityValueBodyProcessor(parser, valueStart, end, nextOut);
}

// Keeps the text until the final buffer has arrived, then collects it whole.
XML_ErrorCode entityValueBodyProcessor(Parser* parser, const char* start, const char* end, const char** nextOut) {
  if (moreMayFollow(parser)) return awaitMoreInput(start, nextOut);
  // An empty entity adds nothing; its encoding may not even be known.
  if (start == end) return kOk;
  // The text waits whole, as one literal would.
  if (static_cast<std::size_t>(end - start) > parser->m_tokenByteLimit)
    return failAt(parser, start, XML_ErrorCode::TokenLimitBreached);
  return collectEntityValue(parser, parser->m_scanEncoding, start, end, AccountKind::Direct);
}

}  // namespace morvu::detail
