// Ignored conditional sections of external declaration text, skipped whole,
// also when the section continues in the next buffer.
//
//   [63] ignoreSect   ::= '<![' S? 'IGNORE' S? '[' ignoreSectContents* ']]>'
#include "xmlparse/content.h"
#include "xmlparse/declarations.h"
#include "xmlparse/parser.h"
#include "xmlparse/processor_kit.h"
#include "xmlparse/protection.h"

namespace morvu::detail {

PrologOutcome applyIgnoreSection(Parser* parser, const PrologStep& step) {
  if (parser->m_onDefault) passToDefaultHandler(parser, step.encoding, step.tokenStart, step.tokenEnd);
  const char* sectionEnd = step.tokenEnd;
  const XML_ErrorCode result =
      skipIgnoredSection(parser, step.encoding, &sectionEnd, step.end, step.nextOut, step.moreMayFollow);
  if (result != kOk) return result;
  if (!sectionEnd) {
    parser->m_activeProcessor = conditionalSkipProcessor;
    return TokenFate::Awaiting;
  }
  return {TokenFate::Reported, sectionEnd};
}

XML_ErrorCode skipIgnoredSection(Parser* parser, const Encoding* encoding, const char** startInOut,
                                 const char* end, const char** nextOut, bool moreMayFollow) {
  const char* s = *startInOut;
  const EventPointers event = eventPointersFor(parser, encoding);
  *event.start = s;
  *startInOut = nullptr;
  const char* next = s;
  const TokenKind tok = encoding->scanIgnoreSection(encoding, s, end, &next);
  if (const XML_ErrorCode breach = tokenWithinLimits(parser, encoding, tok, s, next); breach != kOk)
    return failAt(event, s, breach);
  if (isAccountedToken(tok) && !accountingAdmitToken(parser, s, next, __LINE__, AccountKind::Direct))
    return XML_ErrorCode::AmplificationLimitBreached;
  *event.end = next;
  switch (tok) {
    case TokenKind::IgnoreSection:
      if (parser->m_onDefault) passToDefaultHandler(parser, encoding, s, next);
      *startInOut = next;
      *nextOut = next;
      return parser->m_status.phase == XML_ParsingPhase::Finished ? XML_ErrorCode::ParsingAborted : kOk;
    case TokenKind::Invalid:
      return failAt(event, next, XML_ErrorCode::NotWellFormed);
    case TokenKind::PartialChar:
    case TokenKind::Partial:
    case TokenKind::NoInput:
      // No error code of its own names an unclosed ignored section.
      return settleIncomplete(tok, s, moreMayFollow, nextOut, XML_ErrorCode::SyntaxError);
    default:
      return failAt(event, next, XML_ErrorCode::UnexpectedParserState);
  }
}

XML_ErrorCode conditionalSkipProcessor(Parser* parser, const char* start, const char* end, const char** nextOut) {
  const char* sectionEnd = start;
  const XML_ErrorCode result =
      skipIgnoredSection(parser, parser->m_scanEncoding, &sectionEnd, end, nextOut, moreMayFollow(parser));
  if (result != kOk || !sectionEnd) return result;
  parser->m_activeProcessor = prologTokenProcessor;
  return prologTokenProcessor(parser, sectionEnd, end, nextOut);
}

}  // namespace morvu::detail
