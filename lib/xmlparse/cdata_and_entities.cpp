// CDATA sections (also across inputs), the part after the root element, and
// internal entities whose replacement text is parsed in place, possibly
// across a suspension.
#include <initializer_list>

#include "xmlparse/content.h"
#include "xmlparse/dtd_model.h"
#include "xmlparse/parser.h"
#include "xmlparse/processor_kit.h"
#include "xmlparse/protection.h"

namespace morvu::detail {

namespace {

// Content of the entity this parser reads, after a CDATA section or an
// internal entity has ended.
XML_ErrorCode continueDocumentContent(Parser* parser, const char* s, const char* end, const char** consumedEnd,
                                      AccountKind externalAccount) {
  const bool external = parser->m_parentParser != nullptr;
  parser->m_activeProcessor = external ? entityBodyProcessor : rootContentProcessor;
  XML_ErrorCode error = runContent(parser, external ? 1 : 0, parser->m_scanEncoding, s, end, consumedEnd,
                                   moreMayFollow(parser), external ? externalAccount : AccountKind::Direct);
  if (error == kOk && !detachTagNames(parser)) return kOutOfMemory;
  return error;
}

// The processor that continues the input once every open entity has ended.
void installInputProcessor(Parser* parser, bool afterParameterEntity) {
  if (afterParameterEntity)
    parser->m_activeProcessor = prologTokenProcessor;
  else
    parser->m_activeProcessor = parser->m_parentParser ? entityBodyProcessor : rootContentProcessor;
}

ActiveEntityFrame* takeEntityFrame(Parser* parser) {
  if (ActiveEntityFrame* frame = parser->m_spareEntityFrames) {
    parser->m_spareEntityFrames = frame->next;
    return frame;
  }
  return static_cast<ActiveEntityFrame*>(parser->m_memory.malloc(sizeof(ActiveEntityFrame)));
}

void closeEntity(Parser* parser, ActiveEntityFrame* frame) {
  EntityDecl* entity = frame->entity;
  entityTrackingClosed(parser, entity, __LINE__);
  entity->isOpen = false;
  parser->m_activeEntities = frame->next;
  frame->next = parser->m_spareEntityFrames;
  parser->m_spareEntityFrames = frame;
}

// The text ended; a suspension right after its last token has kept the
// content loop from checking that it closed every element it opened.
XML_ErrorCode finishEntityText(Parser* parser, ActiveEntityFrame* frame) {
  if (!frame->entity->isParameter && parser->m_tagDepth != frame->startTagDepth)
    return XML_ErrorCode::AsynchronousEntity;
  closeEntity(parser, frame);
  return kOk;
}

// Parses [from, to) of the entity's replacement text; *next receives how far.
XML_ErrorCode parseEntityText(Parser* parser, ActiveEntityFrame* frame, const char* from, const char* to,
                              const char** next, bool doctypeCloseAllowed) {
  const Encoding* internal = parser->m_utf8Encoding;
  *next = from;
  if (frame->entity->isParameter) {
    const char* tokenEnd = from;
    const TokenKind tok = internal->scanProlog(internal, from, to, &tokenEnd);
    return doProlog(parser, internal, from, to, tok, tokenEnd, next, false, doctypeCloseAllowed,
                    AccountKind::EntityExpansion);
  }
  if (frame->inCdataSection) {
    frame->inCdataSection = false;
    const char* sectionEnd = from;
    XML_ErrorCode error = scanCdata(parser, internal, &sectionEnd, to, next, false, AccountKind::EntityExpansion);
    if (error != kOk) return error;
    if (!sectionEnd) {
      frame->inCdataSection = true;
      return kOk;
    }
    if (parser->m_status.phase == XML_ParsingPhase::Suspended) return kOk;
    from = sectionEnd;
  }
  return runContent(parser, frame->startTagDepth, internal, from, to, next, false, AccountKind::EntityExpansion);
}

// A suspension inside the text, or inside an entity it references (whose
// frame is then above this one), or in a CDATA section the text opened at its
// very end, keeps the expansion open until resumed.
bool mustStayOpen(const Parser* parser, const ActiveEntityFrame* frame, const char* next, const char* textEnd) {
  if (parser->m_status.phase != XML_ParsingPhase::Suspended) return false;
  return next != textEnd || parser->m_activeEntities != frame || frame->inCdataSection;
}

}  // namespace

XML_ErrorCode scanCdata(Parser* parser, const Encoding* enc, const char** sectionStart, const char* end,
                        const char** consumedEnd, bool moreMayFollow, AccountKind account) {
  const char* s = *sectionStart;
  const EventPointers event = eventPointersFor(parser, enc);
  *event.start = s;
  *sectionStart = nullptr;
  for (;;) {
    const char* next = s;
    const TokenKind tok = enc->scanCdata(enc, s, end, &next);
    if (tok == TokenKind::DataChars) {
      if (!admitCharacterData(parser, enc, s, next, __LINE__, account, event.start))
        return XML_ErrorCode::AmplificationLimitBreached;
    } else if (isAccountedToken(tok) && !accountingAdmitToken(parser, s, next, __LINE__, account)) {
      return XML_ErrorCode::AmplificationLimitBreached;
    }
    *event.end = next;
    switch (tok) {
      case TokenKind::CdataSectionClose:
        if (parser->m_onEndCdataSection)
          parser->m_onEndCdataSection(parser->m_callbackArg);
        else if (parser->m_onDefault)
          passToDefaultHandler(parser, enc, s, next);
        *sectionStart = next;
        *consumedEnd = next;
        if (parser->m_status.phase == XML_ParsingPhase::Finished) return XML_ErrorCode::ParsingAborted;
        return kOk;
      case TokenKind::DataNewline:
        if (parser->m_onCharacterData)
          parser->m_onCharacterData(parser->m_callbackArg, &kLineFeed, 1);
        else if (parser->m_onDefault)
          passToDefaultHandler(parser, enc, s, next);
        break;
      case TokenKind::DataChars:
        if (parser->m_onCharacterData)
          reportCharacterData(parser, enc, s, next, false);
        else if (parser->m_onDefault)
          passToDefaultHandler(parser, enc, s, next);
        break;
      case TokenKind::Invalid:
        return failAt(event, next, XML_ErrorCode::NotWellFormed);
      case TokenKind::PartialChar:
      case TokenKind::Partial:
      case TokenKind::NoInput:
        return settleIncomplete(tok, s, moreMayFollow, consumedEnd, XML_ErrorCode::UnclosedCdata);
      default:
        return failAt(event, next, XML_ErrorCode::UnexpectedParserState);
    }
    *event.start = s = next;
    if (auto stop = phaseAfterHandler(parser, next, consumedEnd)) return *stop;
  }
}

XML_ErrorCode cdataResumeProcessor(Parser* parser, const char* start, const char* end, const char** nextOut) {
  XML_ErrorCode error =
      scanCdata(parser, parser->m_scanEncoding, &start, end, nextOut, moreMayFollow(parser), AccountKind::Direct);
  if (error != kOk || !start) return error;
  if (parser->m_status.phase == XML_ParsingPhase::Suspended) {
    // The end-CDATA handler suspended: no further event before resumption.
    installInputProcessor(parser, false);
    return detachTagNames(parser) ? kOk : kOutOfMemory;
  }
  return continueDocumentContent(parser, start, end, nextOut, AccountKind::EntityExpansion);
}

XML_ErrorCode afterRootProcessor(Parser* parser, const char* s, const char* end, const char** nextOut) {
  parser->m_activeProcessor = afterRootProcessor;
  const Encoding* enc = parser->m_scanEncoding;
  parser->m_eventStart = s;
  for (;;) {
    const char* next = s;
    const TokenKind tok = enc->scanProlog(enc, s, end, &next);
    if (const XML_ErrorCode breach = tokenWithinLimits(parser, enc, tok, s, next); breach != kOk)
      return failAt(parser, s, breach);
    // A token cut off by the end of the input is weighed once it is whole,
    // when the next call scans it again.
    const bool waits = static_cast<int>(tok) < 0 && moreMayFollow(parser);
    if (tok == TokenKind::PrologSpace) {
      if (!admitCharacterData(parser, enc, s, next, __LINE__, AccountKind::Direct, &parser->m_eventStart))
        return XML_ErrorCode::AmplificationLimitBreached;
    } else if (isAccountedToken(tok) && !waits &&
               !accountingAdmitToken(parser, s, next, __LINE__, AccountKind::Direct)) {
      return XML_ErrorCode::AmplificationLimitBreached;
    }
    parser->m_eventEnd = next;
    if (tok == negated(TokenKind::PrologSpace)) {
      // White space ending in a CR at the end of the input. While an LF may
      // still follow, the CR waits, so that CR LF counts as one line break.
      if (moreMayFollow(parser)) return awaitMoreInput(s, nextOut);
      if (parser->m_onDefault) {
        passToDefaultHandler(parser, enc, s, next);
        if (parser->m_status.phase == XML_ParsingPhase::Finished) return XML_ErrorCode::ParsingAborted;
      }
      *nextOut = next;
      return kOk;
    }
    switch (tok) {
      case TokenKind::NoInput:
        return awaitMoreInput(s, nextOut);
      case TokenKind::PrologSpace:
        if (parser->m_onDefault) passToDefaultHandler(parser, enc, s, next);
        break;
      case TokenKind::ProcessingInstruction:
        if (!emitProcessingInstruction(parser, enc, s, next)) return kOutOfMemory;
        break;
      case TokenKind::Comment:
        if (!emitComment(parser, enc, s, next)) return kOutOfMemory;
        break;
      case TokenKind::Invalid:
        return failAt(parser, next, XML_ErrorCode::NotWellFormed);
      case TokenKind::Partial:
      case TokenKind::PartialChar:
        return settleIncomplete(tok, s, moreMayFollow(parser), nextOut);
      default:
        // A token cut off by the end of the input may still turn out invalid.
        if (static_cast<int>(tok) < 0 && moreMayFollow(parser)) return awaitMoreInput(s, nextOut);
        return XML_ErrorCode::JunkAfterRoot;
    }
    parser->m_eventStart = s = next;
    if (auto stop = phaseAfterHandler(parser, next, nextOut)) return *stop;
  }
}

XML_ErrorCode expandInternalEntity(Parser* parser, EntityDecl* entity, bool betweenDeclarations) {
  // Parameter entities are expanded by recursion through the prolog loop,
  // which the nesting limit keeps off the end of the stack.
  if (entity->isParameter) {
    int depth = 0;
    for (const ActiveEntityFrame* open = parser->m_activeEntities; open; open = open->next)
      if (++depth >= kMaxEntityNesting) return XML_ErrorCode::AmplificationLimitBreached;
  }
  ActiveEntityFrame* frame = takeEntityFrame(parser);
  if (!frame) return kOutOfMemory;
  entity->isOpen = true;
  entityTrackingOpened(parser, entity, __LINE__);
  entity->processedBytes = 0;
  frame->eventStart = nullptr;
  frame->eventEnd = nullptr;
  frame->entity = entity;
  frame->startTagDepth = parser->m_tagDepth;
  frame->betweenDeclarations = betweenDeclarations;
  frame->inCdataSection = false;
  frame->next = parser->m_activeEntities;
  parser->m_activeEntities = frame;
  if (!entity->isParameter) {
    // Content entities are parsed by the expansion loop, one frame after the
    // other on the heap, however deeply they nest: the content loop that
    // met the reference returns to it at once.
    parser->m_activeProcessor = entityExpansionProcessor;
    return kOk;
  }

  const char* textStart = entity->text;
  const char* textEnd = textStart + entity->textLength;
  const char* next = textStart;
  XML_ErrorCode error = parseEntityText(parser, frame, textStart, textEnd, &next, false);
  if (error != kOk) return error;  // the parse has failed; the frame stays
  if (mustStayOpen(parser, frame, next, textEnd)) {
    entity->processedBytes = static_cast<int>(next - textStart);
    parser->m_activeProcessor = entityExpansionProcessor;
    return kOk;
  }
  return finishEntityText(parser, frame);
}

// Parses the innermost open entity, then every enclosing one, then the input
// itself: after a reference in content has opened an entity, or to resume a
// suspended expansion.
XML_ErrorCode entityExpansionProcessor(Parser* parser, const char* s, const char* end, const char** nextOut) {
  if (!parser->m_activeEntities) return XML_ErrorCode::UnexpectedParserState;
  bool lastWasParameter = false;
  while (ActiveEntityFrame* frame = parser->m_activeEntities) {
    EntityDecl* entity = frame->entity;
    const char* textStart = entity->text + entity->processedBytes;
    const char* textEnd = entity->text + entity->textLength;
    const char* next = textStart;
    XML_ErrorCode error = parseEntityText(parser, frame, textStart, textEnd, &next, false);
    if (error != kOk) return error;
    if (mustStayOpen(parser, frame, next, textEnd)) {
      entity->processedBytes = static_cast<int>(next - entity->text);
      return kOk;
    }
    if (parser->m_activeEntities != frame) {
      // The text referenced an entity: that one is parsed first.
      entity->processedBytes = static_cast<int>(next - entity->text);
      continue;
    }
    lastWasParameter = entity->isParameter;
    error = finishEntityText(parser, frame);
    if (error != kOk) return error;
    // Suspended right at the end of this text: an enclosing entity (its
    // progress was stored when the suspension passed through it) or the input
    // continues at the next resumption.
    if (parser->m_status.phase == XML_ParsingPhase::Suspended) {
      if (!parser->m_activeEntities) installInputProcessor(parser, lastWasParameter);
      *nextOut = s;
      return kOk;
    }
  }
  installInputProcessor(parser, lastWasParameter);
  if (lastWasParameter) {
    const Encoding* enc = parser->m_scanEncoding;
    const char* tokenEnd = s;
    const TokenKind tok = enc->scanProlog(enc, s, end, &tokenEnd);
    return doProlog(parser, enc, s, end, tok, tokenEnd, nextOut, moreMayFollow(parser), true, AccountKind::Direct);
  }
  return continueDocumentContent(parser, s, end, nextOut, AccountKind::Direct);
}

bool entityExpansionPending(const Parser* parser) {
  return parser->m_activeEntities && parser->m_activeProcessor == entityExpansionProcessor &&
         parser->m_status.phase == XML_ParsingPhase::Parsing;
}

void freeEntityFrames(Parser* parser) {
  for (ActiveEntityFrame** list : {&parser->m_activeEntities, &parser->m_spareEntityFrames}) {
    while (ActiveEntityFrame* frame = *list) {
      *list = frame->next;
      parser->m_memory.free(frame);
    }
  }
}

}  // namespace morvu::detail
