// Everything before the root element: the XML declaration, the document type
// declaration with its external subset, comments and processing instructions,
// and the hand-over to content at the first start tag. The loop also runs
// external subsets, external parameter entities and internal parameter entity
// texts; the markup declarations themselves are acted on in declarations.cpp
// (entities, notations, attribute lists), content_models.cpp (elements),
// entity_values.cpp (parameter entity references) and ignored_sections.cpp.

#include "morvu_internals.h"
#include "xmlparse/content.h"
#include "xmlparse/declarations.h"
#include "xmlparse/dtd_model.h"
#include "xmlparse/kept_vocabulary.h"
#include "xmlparse/name_tables.h"
#include "xmlparse/parser.h"
#include "xmlparse/processor_kit.h"
#include "xmlparse/protection.h"
#include "xmlparse/text_pool.h"

namespace morvu::detail {
namespace {

// Marks in m_doctypeSystemId that an external subset was named when no
// start-doctype handler wants the literal itself.
constexpr XML_Char kExternalSubsetMarker[] = "#";

// Null: out of memory.
EntityDecl* externalSubsetEntry(Parser* parser) {
  DtdEntities* entities = dtdEntities(parser->m_sharedDtd);
  if (!entities) return nullptr;
  return nameTableLookupAs<EntityDecl>(hashSaltOf(parser), &entities->paramEntityTable, externalSubsetName, true);
}

// Offers the external subset (or the assumed foreign DTD) to the application.
// The subset counts as a parameter entity reference; restoreIfUnread says
// whether to take that back when no parser read anything.
XML_ErrorCode offerExternalSubset(Parser* parser, bool forForeignDtd, bool restoreIfUnread) {
  Dtd* dtd = parser->m_sharedDtd;
  if (!noteDeclarationsMayBegin(rootParser(parser))) return kOutOfMemory;
  const bool hadParamEntityRefs = dtd->sawParamEntityRefs;
  dtd->sawParamEntityRefs = true;
  if (parser->m_paramEntityMode == XML_ParamEntityMode::Never || !parser->m_onExternalEntityRef) return kOk;
  EntityDecl* entry = externalSubsetEntry(parser);
  if (!entry) return kOutOfMemory;
  if (forForeignDtd) entry->baseUri = parser->m_baseUri;
  dtd->externalParamEntityLoaded = false;
  if (!parser->m_onExternalEntityRef(parser->m_externalEntityRefArg, nullptr, entry->baseUri, entry->systemLiteral,
                                     entry->publicLiteral))
    return XML_ErrorCode::ExternalEntityRefFailed;
  if (dtd->externalParamEntityLoaded) return consultNotStandaloneHandler(parser);
  if (restoreIfUnread) dtd->sawParamEntityRefs = hadParamEntityRefs;
  return kOk;
}

// [75] ExternalID ::= 'SYSTEM' S SystemLiteral | 'PUBLIC' S PubidLiteral S SystemLiteral
PrologOutcome doctypePublicId(Parser* parser, const PrologStep& step, const EventPointers& event) {
  const Encoding* enc = step.encoding;
  const char* s = step.tokenStart;
  const char* next = step.tokenEnd;
  Dtd* dtd = parser->m_sharedDtd;
  parser->m_assumeForeignDtd = false;
  parser->m_declarations->m_currentEntityDecl = externalSubsetEntry(parser);
  if (!parser->m_declarations->m_currentEntityDecl) return kOutOfMemory;
  dtd->sawParamEntityRefs = true;

  if (!enc->checkPublicId(enc, s, next, event.start)) return XML_ErrorCode::BadPublicId;
  const bool reported = parser->m_onStartDoctypeDecl != nullptr;
  if (reported) {
    const XML_Char* text = storePublicIdLiteral(&parser->m_scratchPool, enc, s, next);
    if (!text) return kOutOfMemory;
    parser->m_declarations->m_doctypePublicId = text;
  }
  if (dtd->processDeclarations) {
    const XML_Char* text = storePublicIdLiteral(&dtd->namePool, enc, s, next);
    if (!text) return kOutOfMemory;
    parser->m_declarations->m_currentEntityDecl->publicLiteral = text;
  }
  return reportedIf(reported);
}

PrologOutcome doctypeSystemId(Parser* parser, const PrologStep& step) {
  const Encoding* enc = step.encoding;
  const char* s = step.tokenStart;
  const char* next = step.tokenEnd;
  Dtd* dtd = parser->m_sharedDtd;
  parser->m_assumeForeignDtd = false;
  dtd->sawParamEntityRefs = true;
  const bool reported = parser->m_onStartDoctypeDecl != nullptr;
  if (reported) {
    parser->m_declarations->m_doctypeSystemId = storeLiteral(&parser->m_scratchPool, enc, s, next);
    if (!parser->m_declarations->m_doctypeSystemId) return kOutOfMemory;
  } else {
    parser->m_declarations->m_doctypeSystemId = kExternalSubsetMarker;
  }
  // The external subset will not be read: ask now whether that is acceptable.
  if (!dtd->declaredStandalone && parser->m_paramEntityMode == XML_ParamEntityMode::Never &&
      parser->m_onNotStandalone && !parser->m_onNotStandalone(parser->m_callbackArg))
    return XML_ErrorCode::NotStandaloneDocument;
  if (!parser->m_declarations->m_currentEntityDecl) {
    parser->m_declarations->m_currentEntityDecl = externalSubsetEntry(parser);
    if (!parser->m_declarations->m_currentEntityDecl) return kOutOfMemory;
    parser->m_declarations->m_currentEntityDecl->publicLiteral = nullptr;
  }
  if (dtd->processDeclarations) {
    const XML_Char* text = storeLiteral(&dtd->namePool, enc, s, next);
    if (!text) return kOutOfMemory;
    parser->m_declarations->m_currentEntityDecl->systemLiteral = text;
    parser->m_declarations->m_currentEntityDecl->baseUri = parser->m_baseUri;
  }
  return reportedIf(reported);
}

PrologOutcome doctypeName(Parser* parser, const PrologStep& step) {
  const bool reported = parser->m_onStartDoctypeDecl != nullptr;
  if (reported) {
    XML_Char* name = textPoolStoreString(&parser->m_scratchPool, step.encoding, step.tokenStart, step.tokenEnd);
    parser->m_declarations->m_doctypeRootName = name;
    if (!name) return kOutOfMemory;
    textPoolFinish(&parser->m_scratchPool);
    parser->m_declarations->m_doctypePublicId = nullptr;
  }
  parser->m_declarations->m_doctypeSystemId = nullptr;
  return reportedIf(reported);
}

PrologOutcome doctypeInternalSubset(Parser* parser) {
  if (!parser->m_onStartDoctypeDecl) return kOk;
  parser->m_onStartDoctypeDecl(parser->m_callbackArg, parser->m_declarations->m_doctypeRootName, parser->m_declarations->m_doctypeSystemId,
                               parser->m_declarations->m_doctypePublicId, 1);
  parser->m_declarations->m_doctypeRootName = nullptr;
  parser->m_declarations->m_doctypePublicId = nullptr;
  // A named external subset is still to be offered at the close.
  if (parser->m_declarations->m_doctypeSystemId) parser->m_declarations->m_doctypeSystemId = kExternalSubsetMarker;
  textPoolClear(&parser->m_scratchPool);
  return TokenFate::Reported;
}

PrologOutcome doctypeClose(Parser* parser, bool doctypeCloseAllowed) {
  // An internal parameter entity must not close the document type declaration.
  if (!doctypeCloseAllowed) return XML_ErrorCode::NotWellFormed;
  bool reported = false;
  if (parser->m_declarations->m_doctypeRootName && parser->m_onStartDoctypeDecl) {
    parser->m_onStartDoctypeDecl(parser->m_callbackArg, parser->m_declarations->m_doctypeRootName, parser->m_declarations->m_doctypeSystemId,
                                 parser->m_declarations->m_doctypePublicId, 0);
    textPoolClear(&parser->m_scratchPool);
    reported = true;
  }
  parser->m_declarations->m_doctypeRootName = nullptr;
  parser->m_declarations->m_doctypePublicId = nullptr;
  if (parser->m_declarations->m_doctypeSystemId || parser->m_assumeForeignDtd) {
    // Only an unread foreign DTD leaves no trace; a named external subset does.
    const XML_ErrorCode result =
        offerExternalSubset(parser, parser->m_assumeForeignDtd, parser->m_declarations->m_doctypeSystemId == nullptr);
    if (result != kOk) return result;
    parser->m_assumeForeignDtd = false;
  }
  parser->m_declarations->m_doctypeSystemId = nullptr;
  if (parser->m_onEndDoctypeDecl) {
    parser->m_onEndDoctypeDecl(parser->m_callbackArg);
    reported = true;
  }
  return reportedIf(reported);
}

// The prolog is over: s is the '<' of the root element.
XML_ErrorCode startContent(Parser* parser, const char* s, const char* end, const char** nextOut) {
  if (parser->m_assumeForeignDtd) {
    const XML_ErrorCode result = offerExternalSubset(parser, true, true);
    if (result != kOk) return result;
  }
  parser->m_activeProcessor = rootContentProcessor;
  // A handler called while the subset was offered may have stopped the parse.
  if (auto stop = phaseAfterHandler(parser, s, nextOut)) return *stop;
  const XML_ErrorCode result =
      runContent(parser, 0, parser->m_scanEncoding, s, end, nextOut, moreMayFollow(parser), AccountKind::Direct);
  if (result != kOk) return result;
  return detachTagNames(parser) ? kOk : kOutOfMemory;
}

XML_ErrorCode misplacedTokenError(TokenKind tok) {
  if (tok == TokenKind::XmlDeclaration) return XML_ErrorCode::MisplacedDeclaration;
  if (tok == TokenKind::ParamEntityRef) return XML_ErrorCode::IllegalParamEntityRef;
  return XML_ErrorCode::SyntaxError;
}

// Negative kinds other than these mark a token that would continue if more
// input followed; at the end of the final input it is complete.
bool isCutOffToken(TokenKind tok) {
  switch (-static_cast<int>(tok)) {
    case static_cast<int>(TokenKind::Name):
    case static_cast<int>(TokenKind::NameToken):
    case static_cast<int>(TokenKind::HashName):
    case static_cast<int>(TokenKind::CloseParen):
    case static_cast<int>(TokenKind::CloseBracket):
    case static_cast<int>(TokenKind::Literal):
    case static_cast<int>(TokenKind::PrefixedName):
      return true;
    default:
      return false;
  }
}

// A parameter entity referenced inside a declaration reads as if a space
// followed its replacement text, so a text that ends in a lone "%" (the
// percent sign of a parameter-entity declaration) ends in a complete token.
bool endsInLonePercentInsideDeclaration(const Parser* parser, const Encoding* enc, const char* s, const char* end) {
  const ActiveEntityFrame* frame = parser->m_activeEntities;
  return frame && frame->entity->isParameter && !frame->betweenDeclarations && enc == parser->m_utf8Encoding &&
         end - s == 1 && *s == '%';
}

// Before the declaration switches the encoding, the line and column are
// brought up to its start in the encoding the bytes before it (a byte order
// mark) were read in, so that positions do not depend on how much of the
// input had been counted when the switch came.
void countPositionBefore(Parser* parser, const char* declarationStart) {
  const char* mark = parser->m_positionMark;
  if (!mark || declarationStart <= mark) return;
  parser->m_scanEncoding->advancePosition(parser->m_scanEncoding, mark, declarationStart, &parser->m_textPos);
  parser->m_positionMark = declarationStart;
}

// Roles whose action only says whether the token was reported, which
// matters only to the default handler: white space and keywords inside a
// declaration, white space between declarations.
bool roleOnlyTellsTheDefaultHandler(PrologRole role) {
  switch (role) {
    case PrologRole::None:
    case PrologRole::EntityNone:
    case PrologRole::NotationNone:
    case PrologRole::AttlistNone:
    case PrologRole::ElementNone:
      return true;
    default:
      return false;
  }
}

// The roles of the prolog proper; every other role belongs to a markup
// declaration. Error and InstanceStart end the loop and are doProlog's own.
PrologOutcome applyPrologRole(Parser* parser, PrologRole role, const PrologStep& step, const EventPointers& event,
                              bool doctypeCloseAllowed) {
  // Every role of a document type declaration may read or write the scratch.
  const bool outsideDeclarations = role == PrologRole::None || role == PrologRole::XmlDecl ||
                                   role == PrologRole::TextDecl || role == PrologRole::Pi ||
                                   role == PrologRole::Comment;
  if (!outsideDeclarations && !parser->m_declarations && !declarationScratch(parser)) return kOutOfMemory;
  switch (role) {
    case PrologRole::None:
      // A byte order mark is never passed on to the default handler.
      return reportedIf(step.tok == TokenKind::ByteOrderMark);
    case PrologRole::XmlDecl:
    case PrologRole::TextDecl:
      return reportedIf(true, handleXmlDeclaration(parser, role == PrologRole::TextDecl, step.tokenStart,
                                                   step.tokenEnd));
    case PrologRole::DoctypeNone:
      // The first of these is the keyword that opens the declaration.
      if (!noteDeclarationsMayBegin(rootParser(parser))) return kOutOfMemory;
      return reportedIf(parser->m_onStartDoctypeDecl != nullptr);
    case PrologRole::DoctypeName:
      return doctypeName(parser, step);
    case PrologRole::DoctypePublicId:
      return doctypePublicId(parser, step, event);
    case PrologRole::DoctypeSystemId:
      return doctypeSystemId(parser, step);
    case PrologRole::DoctypeInternalSubset:
      return doctypeInternalSubset(parser);
    case PrologRole::DoctypeClose:
      return doctypeClose(parser, doctypeCloseAllowed);
    case PrologRole::Pi:
      return reportedIf(true, emitProcessingInstruction(parser, step.encoding, step.tokenStart, step.tokenEnd)
                                  ? kOk
                                  : kOutOfMemory);
    case PrologRole::Comment:
      return reportedIf(true, emitComment(parser, step.encoding, step.tokenStart, step.tokenEnd) ? kOk : kOutOfMemory);
    default:
      return applyDeclarationRole(parser, role, step);
  }
}

// The text ends at s. A parameter entity may end only between declarations;
// the document entity must not end before its root element.
XML_ErrorCode endOfPrologText(Parser* parser, const Encoding* encoding, bool documentText, const char* s,
                              const char* end, const char** nextOut) {
  const bool betweenDeclarations = parser->m_activeEntities && parser->m_activeEntities->betweenDeclarations;
  if (!documentText && !betweenDeclarations) {
    *nextOut = s;
    return kOk;
  }
  if (documentText && !parser->m_isParamEntityParser) return XML_ErrorCode::NoElementFound;
  if (prologTokenRole(&parser->m_prolog, TokenKind::NoInput, end, end, encoding) == PrologRole::Error)
    return XML_ErrorCode::IncompleteParamEntityMarkup;
  *nextOut = s;
  return kOk;
}

}  // namespace

void collapsePublicIdSpaces(XML_Char* text) {
  XML_Char* out = text;
  bool spacePending = false;
  for (const XML_Char* in = text; *in; ++in) {
    if (*in == ' ' || *in == '\r' || *in == '\n') {
      spacePending = out != text;
      continue;
    }
    if (spacePending) *out++ = ' ';
    spacePending = false;
    *out++ = *in;
  }
  *out = '\0';
}

const XML_Char* storeLiteral(TextPool* pool, const Encoding* enc, const char* start, const char* end) {
  const XML_Char* text = textPoolStoreString(pool, enc, start + enc->minCharBytes, end - enc->minCharBytes);
  if (text) textPoolFinish(pool);
  return text;
}

const XML_Char* storePublicIdLiteral(TextPool* pool, const Encoding* enc, const char* start, const char* end) {
  XML_Char* text = textPoolStoreString(pool, enc, start + enc->minCharBytes, end - enc->minCharBytes);
  if (!text) return nullptr;
  collapsePublicIdSpaces(text);
  textPoolFinish(pool);
  return text;
}

XML_ErrorCode handleXmlDeclaration(Parser* parser, bool isTextDecl, const char* start, const char* end) {
  if (!accountingAdmitToken(parser, start, end, __LINE__, AccountKind::Direct))
    return XML_ErrorCode::AmplificationLimitBreached;

  const Encoding* enc = parser->m_scanEncoding;
  const char* versionStart = nullptr;
  const char* versionEnd = nullptr;
  const char* encodingNameStart = nullptr;
  const Encoding* namedEncoding = nullptr;
  int standalone = -1;
  const int wellFormed =
      (parser->m_namespaceAware ? XmlParseXmlDeclNS : XmlParseXmlDecl)(
          isTextDecl, enc, start, end, &parser->m_eventStart, &versionStart, &versionEnd, &encodingNameStart,
          &namedEncoding, &standalone);
  if (!wellFormed) return isTextDecl ? XML_ErrorCode::BadTextDeclaration : XML_ErrorCode::BadXmlDeclaration;

  if (!isTextDecl && standalone == 1) {
    parser->m_sharedDtd->declaredStandalone = true;
    if (parser->m_paramEntityMode == XML_ParamEntityMode::UnlessStandalone)
      parser->m_paramEntityMode = XML_ParamEntityMode::Never;
  }

  // Taken only when a string is stored: most declarations need none.
  TextPool* pool = nullptr;
  const XML_Char* encodingName = nullptr;
  auto storeEncodingName = [&]() {
    if (!pool && !(pool = secondScratchPool(parser))) return false;
    encodingName = textPoolStoreString(pool, enc, encodingNameStart,
                                       encodingNameStart + enc->measureName(enc, encodingNameStart));
    if (encodingName) textPoolFinish(pool);
    return encodingName != nullptr;
  };
  if (parser->m_onXmlDecl) {
    if (encodingNameStart && !storeEncodingName()) return kOutOfMemory;
    const XML_Char* version = nullptr;
    if (versionStart) {
      if (!pool && !(pool = secondScratchPool(parser))) return kOutOfMemory;
      // versionEnd lies behind the closing quote.
      version = textPoolStoreString(pool, enc, versionStart, versionEnd - enc->minCharBytes);
      if (!version) return kOutOfMemory;
    }
    parser->m_onXmlDecl(parser->m_callbackArg, version, encodingName, standalone);
  } else if (parser->m_onDefault) {
    passToDefaultHandler(parser, enc, start, end);
  }

  if (!parser->m_requestedEncodingName) {
    if (encodingNameStart) countPositionBefore(parser, start);
    if (namedEncoding) {
      // A declaration cannot change the width of the characters already read,
      // nor the byte order of UTF-16.
      if (namedEncoding->minCharBytes != enc->minCharBytes || (enc->minCharBytes == 2 && namedEncoding != enc))
        return failAt(parser, encodingNameStart, XML_ErrorCode::IncorrectEncodingDecl);
      parser->m_scanEncoding = namedEncoding;
    } else if (encodingNameStart) {
      if (!encodingName && !storeEncodingName()) return kOutOfMemory;
      const XML_ErrorCode result = consultUnknownEncodingHandler(parser, encodingName);
      textPoolClear(pool);
      if (result == XML_ErrorCode::UnknownEncoding) return failAt(parser, encodingNameStart, result);
      return result;
    }
  }
  if (pool) textPoolClear(pool);
  return kOk;
}

XML_ErrorCode doProlog(Parser* parser, const Encoding* encoding, const char* start, const char* end,
                       TokenKind firstTokenKind, const char* firstTokenEnd, const char** nextOut, bool moreMayFollow,
                       bool doctypeCloseAllowed, AccountKind account) {
  // A caller that scanned the first token with the detecting object passes
  // it here; the scan has stored the real encoding in m_scanEncoding.
  if (encoding == &parser->m_detector.baseEncoding) encoding = parser->m_scanEncoding;
  const bool documentText = encoding == parser->m_scanEncoding;
  const EventPointers event = eventPointersFor(parser, encoding);
  const char* s = start;
  const char* next = firstTokenEnd;
  TokenKind tok = firstTokenKind;

  for (;;) {
    *event.start = s;
    *event.end = next;
    if (tok == TokenKind::Partial && !moreMayFollow && endsInLonePercentInsideDeclaration(parser, encoding, s, end)) {
      tok = TokenKind::Percent;
      next = end;
      *event.end = next;
    }
    if (const XML_ErrorCode breach = tokenWithinLimits(parser, encoding, tok, s, next); breach != kOk) [[unlikely]]
      return failAt(event, s, breach);
    if (static_cast<int>(tok) <= 0) {
      if (tok == TokenKind::Invalid) return failAt(event, next, XML_ErrorCode::NotWellFormed);
      if (tok == TokenKind::Partial || tok == TokenKind::PartialChar)
        return settleIncomplete(tok, s, moreMayFollow, nextOut);
      if (moreMayFollow) return awaitMoreInput(s, nextOut);
      if (tok == TokenKind::NoInput) return endOfPrologText(parser, encoding, documentText, s, end, nextOut);
      // No more input: the token is complete as it stands. White space ending
      // in a lone CR keeps its end.
      if (tok != negated(TokenKind::PrologSpace)) {
        if (!isCutOffToken(tok)) return XML_ErrorCode::SyntaxError;
        next = end;
        *event.end = next;
      }
      tok = negated(tok);
      if (const XML_ErrorCode breach = tokenWithinLimits(parser, encoding, tok, s, next); breach != kOk)
        return failAt(event, s, breach);
    }

    const PrologRole role = prologTokenRole(&parser->m_prolog, tok, s, next, encoding);
    if (role != PrologRole::XmlDecl && role != PrologRole::InstanceStart && role != PrologRole::TextDecl &&
        !(tok == TokenKind::PrologSpace ? admitCharacterData(parser, encoding, s, next, __LINE__, account, event.start)
                                        : accountingAdmitToken(parser, s, next, __LINE__, account)))
      return XML_ErrorCode::AmplificationLimitBreached;
    if (role == PrologRole::Error) return misplacedTokenError(tok);
    if (role == PrologRole::InstanceStart) return startContent(parser, s, end, nextOut);
    if (roleOnlyTellsTheDefaultHandler(role) && !parser->m_onDefault) {
      // No handler runs for the token: nothing can have stopped the parse.
      s = next;
      tok = encoding->scanProlog(encoding, s, end, &next);
      continue;
    }

    const PrologStep step{encoding, tok, s, next, end, nextOut, moreMayFollow, account};
    const PrologOutcome outcome = applyPrologRole(parser, role, step, event, doctypeCloseAllowed);
    if (outcome.error != kOk) return outcome.error;
    if (outcome.fate == TokenFate::Awaiting) return kOk;
    // The declaration may have named the real encoding.
    if (documentText && (role == PrologRole::XmlDecl || role == PrologRole::TextDecl))
      encoding = parser->m_scanEncoding;
    if (outcome.resumeAt) next = outcome.resumeAt;
    if (outcome.fate == TokenFate::Unreported && parser->m_onDefault) passToDefaultHandler(parser, encoding, s, next);

    if (auto stop = phaseAfterHandler(parser, next, nextOut)) return *stop;
    s = next;
    tok = encoding->scanProlog(encoding, s, end, &next);
  }
}

XML_ErrorCode prologStartProcessor(Parser* parser, const char* start, const char* end, const char** nextOut) {
  const XML_ErrorCode result = selectInitialEncoding(parser);
  if (result != kOk) return result;
  parser->m_activeProcessor = prologTokenProcessor;
  return prologTokenProcessor(parser, start, end, nextOut);
}

XML_ErrorCode prologTokenProcessor(Parser* parser, const char* start, const char* end, const char** nextOut) {
  if (prologDetectionAwaitsSecondByte(parser, start, end)) return awaitMoreInput(start, nextOut);
  const Encoding* enc = parser->m_scanEncoding;
  const char* next = start;
  const TokenKind tok = enc->scanProlog(enc, start, end, &next);
  // A detecting object has now stored the real encoding in m_scanEncoding.
  return doProlog(parser, parser->m_scanEncoding, start, end, tok, next, nextOut, moreMayFollow(parser), true,
                  AccountKind::Direct);
}

}  // namespace morvu::detail
