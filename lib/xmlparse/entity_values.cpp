// Entity values and parameter entities: the replacement text of entity value
// literals, parameter entity references between and inside declarations, the
// processors of a child parser that reads an external parameter entity (or the
// external subset), and ignored conditional sections.
//
//   [9]  EntityValue  ::= '"' ([^%&"] | PEReference | Reference)* '"'
//                      |  "'" ([^%&'] | PEReference | Reference)* "'"
//   [69] PEReference  ::= '%' Name ';'
//   [63] ignoreSect   ::= '<![' S? 'IGNORE' S? '[' ignoreSectContents* ']]>'
//
// Once a parameter entity reference goes unread, a document that is not
// standalone stops acting on the declarations after it (processDeclarations).
#include <cstring>

#include "xmlparse/content.h"
#include "xmlparse/declarations.h"
#include "xmlparse/dtd_model.h"
#include "xmlparse/parser.h"
#include "xmlparse/protection.h"

namespace morvu {

namespace {

constexpr XML_ErrorCode kOk = XML_ErrorCode::NoError;

bool isIncompleteToken(TokenKind tok) {
  return tok == TokenKind::Invalid || tok == TokenKind::Partial || tok == TokenKind::PartialChar ||
         tok == TokenKind::NoInput;
}

// Error positions inside an entity value are recorded only for the document's
// own text: nested entity texts are not part of the input.
void markErrorAt(Parser* parser, const Encoding* enc, const char* position) {
  if (enc == parser->m_scanEncoding) parser->m_eventStart = position;
}

// The name of a %name; token, looked up without creating it. The name is
// stored in `pool` only for the lookup and discarded again; its characters
// stay readable until the pool is written to.
bool findParamEntity(Parser* parser, TextPool* pool, const Encoding* enc, const char* refStart,
                     const char* refEnd, EntityDecl** entity, const XML_Char** name) {
  const int unit = enc->minCharBytes;
  const XML_Char* stored = textPoolStoreString(pool, enc, refStart + unit, refEnd - unit);
  if (!stored) return false;
  *entity = nameTableLookupAs<EntityDecl>(hashSaltOf(parser), &parser->m_sharedDtd->paramEntityTable, stored,
                                         false);
  textPoolDiscard(pool);
  *name = stored;
  return true;
}

void stopProcessingDeclarations(Dtd* dtd) { dtd->processDeclarations = dtd->declaredStandalone; }

// Offers an external parameter entity to the application, whose child parser
// (sharing the Dtd) marks it loaded when it starts parsing.
XML_ErrorCode offerExternalParamEntity(Parser* parser, EntityDecl* entity) {
  parser->m_sharedDtd->externalParamEntityLoaded = false;
  entity->isOpen = true;
  entityTrackingOpened(parser, entity, __LINE__);
  const int accepted = parser->m_onExternalEntityRef(parser->m_externalEntityRefArg, nullptr, entity->baseUri,
                                                     entity->systemLiteral, entity->publicLiteral);
  entityTrackingClosed(parser, entity, __LINE__);
  entity->isOpen = false;
  // The child's element declarations reuse the shared content-model scaffold;
  // a model this parser was building (or one the child left unfinished) is
  // not continued on top of what the child wrote there.
  parser->m_sharedDtd->inElementDecl = false;
  return accepted ? kOk : XML_ErrorCode::ExternalEntityRefFailed;
}

// ---------------------------------------------------------------------------
// Entity value collection. Internal parameter entities referenced inside a
// value are expanded through an explicit stack rather than by recursion, so
// a long chain of entities cannot exhaust the machine stack.

struct ValueSource {
  const Encoding* enc;
  const char* position;
  const char* end;
  AccountKind account;
  EntityDecl* entity;  // the open entity whose text this is; null for the literal itself
};

class ValueSourceStack {
 public:
  explicit ValueSourceStack(Parser* parser) : m_parser(parser) {}
  ValueSourceStack(const ValueSourceStack&) = delete;
  ValueSourceStack& operator=(const ValueSourceStack&) = delete;
  ~ValueSourceStack() {
    while (m_count > 0) pop();
    if (m_sources != m_inline) m_parser->m_memory.free(m_sources);
  }

  bool push(const ValueSource& source) {
    if (m_count == m_capacity && !grow()) return false;
    m_sources[m_count++] = source;
    if (source.entity) {
      source.entity->isOpen = true;
      entityTrackingOpened(m_parser, source.entity, __LINE__);
    }
    return true;
  }
  // Closes the entity of the top source, if any.
  void pop() {
    EntityDecl* entity = m_sources[--m_count].entity;
    if (entity) {
      entityTrackingClosed(m_parser, entity, __LINE__);
      entity->isOpen = false;
    }
  }
  ValueSource& top() { return m_sources[m_count - 1]; }
  std::size_t size() const { return m_count; }

 private:
  bool grow() {
    if (m_capacity > (static_cast<std::size_t>(-1) / sizeof(ValueSource)) / 2) return false;
    const std::size_t capacity = m_capacity * 2;
    auto* grown = static_cast<ValueSource*>(m_parser->m_memory.malloc(capacity * sizeof(ValueSource)));
    if (!grown) return false;
    std::memcpy(grown, m_sources, m_count * sizeof(ValueSource));
    if (m_sources != m_inline) m_parser->m_memory.free(m_sources);
    m_sources = grown;
    m_capacity = capacity;
    return true;
  }

  static constexpr std::size_t kInlineSources = 8;
  Parser* m_parser;
  ValueSource m_inline[kInlineSources];
  ValueSource* m_sources = m_inline;
  std::size_t m_count = 0;
  std::size_t m_capacity = kInlineSources;
};

// Sets readingEntityValue for the time of one collection; a child parser
// created meanwhile inherits it and reads its whole input as value text.
struct SavedReadingFlag {
  explicit SavedReadingFlag(PrologState* prolog) : state(prolog), saved(prolog->readingEntityValue) {
    prolog->readingEntityValue = 1;
  }
  ~SavedReadingFlag() { state->readingEntityValue = saved; }
  PrologState* state;
  int saved;
};

bool appendUtf8CodePoint(TextPool* pool, int codePoint) {
  char bytes[4];
  const int length = XmlUtf8Encode(codePoint, bytes);
  for (int i = 0; i < length; ++i)
    if (!textPoolAppendChar(pool, bytes[i])) return false;
  return true;
}

enum class ReferenceOutcome { Continue, Descend, EndSource };

// A %name; inside an entity value. Descend: `into` is the entity's text to
// collect next.
XML_ErrorCode followValueReference(Parser* parser, const ValueSource& source, const char* refStart,
                                   const char* refEnd, ReferenceOutcome* outcome, ValueSource* into) {
  Dtd* dtd = parser->m_sharedDtd;
  const Encoding* enc = source.enc;
  *outcome = ReferenceOutcome::Continue;
  // The internal subset of the document may not use parameter entities inside markup.
  if (!parser->m_isParamEntityParser && enc == parser->m_scanEncoding) {
    parser->m_eventStart = refStart;
    return XML_ErrorCode::IllegalParamEntityRef;
  }
  EntityDecl* entity = nullptr;
  const XML_Char* name = nullptr;
  if (!findParamEntity(parser, &parser->m_scratchPool, enc, refStart, refEnd, &entity, &name))
    return XML_ErrorCode::OutOfMemory;
  if (!entity) {
    // The value keeps the text before the reference.
    stopProcessingDeclarations(dtd);
    *outcome = ReferenceOutcome::EndSource;
    return kOk;
  }
  if (entity->isOpen) {
    markErrorAt(parser, enc, refStart);
    return XML_ErrorCode::RecursiveEntityRef;
  }
  if (entity->systemLiteral) {
    if (!parser->m_onExternalEntityRef) {
      stopProcessingDeclarations(dtd);
      return kOk;
    }
    // The child parser appends the entity's text to the same unfinished value.
    if (XML_ErrorCode offered = offerExternalParamEntity(parser, entity); offered != kOk) return offered;
    if (!dtd->externalParamEntityLoaded) stopProcessingDeclarations(dtd);
    return kOk;
  }
  *into = ValueSource{parser->m_utf8Encoding, entity->text, entity->text + entity->textLength,
                      AccountKind::EntityExpansion, entity};
  *outcome = ReferenceOutcome::Descend;
  return kOk;
}

// One token of an entity value. Returns NoError to go on.
XML_ErrorCode collectValueToken(Parser* parser, ValueSourceStack& sources, TokenKind tok, const char* s,
                                const char** next, bool* endSource) {
  TextPool* pool = &parser->m_sharedDtd->valuePool;
  ValueSource& source = sources.top();
  const Encoding* enc = source.enc;
  switch (tok) {
    case TokenKind::DataChars:
    case TokenKind::EntityRef:  // general entity references stay as written
      return textPoolAppend(pool, enc, s, *next) ? kOk : XML_ErrorCode::OutOfMemory;
    case TokenKind::TrailingCarriageReturn:
      *next = s + enc->minCharBytes;
      [[fallthrough]];
    case TokenKind::DataNewline:
      return textPoolAppendChar(pool, '\n') ? kOk : XML_ErrorCode::OutOfMemory;
    case TokenKind::CharRef: {
      const int codePoint = enc->charRefValue(enc, s);
      if (codePoint < 0) {
        markErrorAt(parser, enc, s);
        return XML_ErrorCode::InvalidCharNumberRef;
      }
      return appendUtf8CodePoint(pool, codePoint) ? kOk : XML_ErrorCode::OutOfMemory;
    }
    case TokenKind::ParamEntityRef: {
      ReferenceOutcome outcome;
      ValueSource nested{};
      const XML_ErrorCode result = followValueReference(parser, source, s, *next, &outcome, &nested);
      if (result != kOk) return result;
      if (outcome == ReferenceOutcome::EndSource) *endSource = true;
      if (outcome == ReferenceOutcome::Descend) {
        source.position = *next;  // `source` may move when the stack grows
        if (!sources.push(nested)) return XML_ErrorCode::OutOfMemory;
      }
      return kOk;
    }
    case TokenKind::Partial:
      markErrorAt(parser, enc, s);
      return XML_ErrorCode::NotWellFormed;
    case TokenKind::Invalid:
      markErrorAt(parser, enc, *next);
      return XML_ErrorCode::NotWellFormed;
    default:
      markErrorAt(parser, enc, s);
      return XML_ErrorCode::UnexpectedParserState;
  }
}

// ---------------------------------------------------------------------------
// Processors of a parameter-entity parser

bool moreInputMayFollow(const Parser* parser) { return !parser->m_status.finalBuffer; }

XML_ErrorCode incompleteTokenError(TokenKind tok) {
  switch (tok) {
    case TokenKind::Invalid: return XML_ErrorCode::NotWellFormed;
    case TokenKind::Partial: return XML_ErrorCode::UnclosedToken;
    case TokenKind::PartialChar: return XML_ErrorCode::PartialCharacter;
    default: return kOk;
  }
}

}  // namespace

XML_ErrorCode consultNotStandaloneHandler(Parser* parser) {
  if (parser->m_sharedDtd->declaredStandalone || !parser->m_onNotStandalone) return kOk;
  return parser->m_onNotStandalone(parser->m_callbackArg) ? kOk : XML_ErrorCode::NotStandaloneDocument;
}

XML_ErrorCode collectEntityValue(Parser* parser, const Encoding* encoding, const char* start, const char* end,
                                 AccountKind account) {
  SavedReadingFlag reading(&parser->m_prolog);
  TextPool* pool = &parser->m_sharedDtd->valuePool;
  // An empty value must still be a non-null pointer.
  if (!pool->writePos && !textPoolGrow(pool)) return XML_ErrorCode::OutOfMemory;

  ValueSourceStack sources(parser);
  if (!sources.push(ValueSource{encoding, start, end, account, nullptr})) return XML_ErrorCode::OutOfMemory;
  while (sources.size() > 0) {
    ValueSource& source = sources.top();
    const char* s = source.position;
    const char* next = s;
    const TokenKind tok = source.enc->scanEntityValue(source.enc, s, source.end, &next);
    if (tok == TokenKind::NoInput) {
      sources.pop();
      continue;
    }
    if (!isIncompleteToken(tok) && !accountingAdmitToken(parser, s, next, __LINE__, source.account))
      return XML_ErrorCode::AmplificationLimitBreached;
    bool endSource = false;
    const std::size_t depth = sources.size();
    const XML_ErrorCode result = collectValueToken(parser, sources, tok, s, &next, &endSource);
    if (result != kOk) return result;  // the stack closes the open entities
    if (endSource) {
      sources.pop();
    } else if (sources.size() == depth) {
      sources.top().position = next;
    }
  }
  return kOk;
}

XML_ErrorCode applyParamEntityReference(Parser* parser, PrologRole role, PrologStep& step) {
  Dtd* dtd = parser->m_sharedDtd;
  dtd->sawParamEntityRefs = true;
  if (parser->m_paramEntityMode == XML_ParamEntityMode::Never) {
    stopProcessingDeclarations(dtd);
    return consultNotStandaloneHandler(parser);
  }
  EntityDecl* entity = nullptr;
  const XML_Char* name = nullptr;
  if (!findParamEntity(parser, &dtd->namePool, step.encoding, step.tokenStart, step.tokenEnd, &entity, &name))
    return XML_ErrorCode::OutOfMemory;
  // A standalone document may use only parameter entities of its internal subset.
  if (parser->m_prolog.inDocumentEntity && dtd->declaredStandalone && !parser->m_activeEntities) {
    if (!entity) return XML_ErrorCode::UndefinedEntity;
    if (!entity->declaredInInternalSubset) return XML_ErrorCode::EntityDeclaredInParamEntity;
  }
  if (!entity) {
    stopProcessingDeclarations(dtd);
    // References inside declarations are never reported as skipped.
    if (role == PrologRole::ParamEntityRef && parser->m_onSkippedEntity) {
      parser->m_onSkippedEntity(parser->m_callbackArg, name, 1);
      step.handled = true;
    }
    return kOk;
  }
  if (entity->isOpen) return XML_ErrorCode::RecursiveEntityRef;
  if (entity->text) {
    step.handled = true;
    return expandInternalEntity(parser, entity, role == PrologRole::ParamEntityRef);
  }
  if (!parser->m_onExternalEntityRef) {
    stopProcessingDeclarations(dtd);
    return kOk;
  }
  if (XML_ErrorCode offered = offerExternalParamEntity(parser, entity); offered != kOk) return offered;
  step.handled = true;
  if (!dtd->externalParamEntityLoaded) {
    stopProcessingDeclarations(dtd);
    return kOk;
  }
  return consultNotStandaloneHandler(parser);
}

XML_ErrorCode applyIgnoreSection(Parser* parser, PrologStep& step) {
  if (parser->m_onDefault) passToDefaultHandler(parser, step.encoding, step.tokenStart, step.tokenEnd);
  step.handled = true;
  const char* sectionEnd = step.tokenEnd;
  const XML_ErrorCode result =
      skipIgnoredSection(parser, step.encoding, &sectionEnd, step.end, step.nextOut, step.moreMayFollow);
  if (result != kOk) return result;
  if (!sectionEnd) {
    parser->m_activeProcessor = conditionalSkipProcessor;
    step.returnNow = true;
    return kOk;
  }
  step.tokenEnd = sectionEnd;
  return kOk;
}

XML_ErrorCode skipIgnoredSection(Parser* parser, const Encoding* encoding, const char** startInOut,
                                 const char* end, const char** nextOut, bool moreMayFollow) {
  const char* s = *startInOut;
  const EventPointers event = eventPointersFor(parser, encoding);
  *event.start = s;
  *startInOut = nullptr;
  const char* next = s;
  const TokenKind tok = encoding->scanIgnoreSection(encoding, s, end, &next);
  if (!isIncompleteToken(tok) && !accountingAdmitToken(parser, s, next, __LINE__, AccountKind::Direct))
    return XML_ErrorCode::AmplificationLimitBreached;
  *event.end = next;
  switch (tok) {
    case TokenKind::IgnoreSection:
      if (parser->m_onDefault) passToDefaultHandler(parser, encoding, s, next);
      *startInOut = next;
      *nextOut = next;
      return parser->m_status.phase == XML_ParsingPhase::Finished ? XML_ErrorCode::ParsingAborted : kOk;
    case TokenKind::Invalid:
      *event.start = next;
      return XML_ErrorCode::NotWellFormed;
    case TokenKind::PartialChar:
      if (!moreMayFollow) return XML_ErrorCode::PartialCharacter;
      *nextOut = s;
      return kOk;
    case TokenKind::Partial:
    case TokenKind::NoInput:
      if (!moreMayFollow) return XML_ErrorCode::SyntaxError;  // unclosed ignored section
      *nextOut = s;
      return kOk;
    default:
      *event.start = next;
      return XML_ErrorCode::UnexpectedParserState;
  }
}

// ---------------------------------------------------------------------------
// Processors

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
  if (prologDetectionAwaitsSecondByte(parser, start, end)) {
    *nextOut = start;
    return kOk;
  }
  const char* s = start;
  const char* next = s;
  TokenKind tok = parser->m_scanEncoding->scanProlog(parser->m_scanEncoding, s, end, &next);
  if (static_cast<int>(tok) <= 0) {
    if (moreInputMayFollow(parser) && tok != TokenKind::Invalid) {
      *nextOut = s;
      return kOk;
    }
    if (XML_ErrorCode error = incompleteTokenError(tok); error != kOk) return error;
  } else if (tok == TokenKind::ByteOrderMark) {
    // The state machine of an external entity does not accept a byte order mark.
    if (!accountingAdmitToken(parser, s, next, __LINE__, AccountKind::Direct))
      return XML_ErrorCode::AmplificationLimitBreached;
    s = next;
    tok = parser->m_scanEncoding->scanProlog(parser->m_scanEncoding, s, end, &next);
  }
  parser->m_activeProcessor = prologTokenProcessor;
  return doProlog(parser, parser->m_scanEncoding, s, end, tok, next, nextOut, moreInputMayFollow(parser), true,
                  AccountKind::Direct);
}

// The whole text of the entity is entity value text, possibly behind a byte
// order mark and a text declaration. Only the first token is looked at as
// prolog text: the value itself may hold any characters.
XML_ErrorCode entityValueStartProcessor(Parser* parser, const char* start, const char* end, const char** nextOut) {
  if (prologDetectionAwaitsSecondByte(parser, start, end)) {
    *nextOut = start;
    return kOk;
  }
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
    if (next == end && moreInputMayFollow(parser)) {
      *nextOut = next;  // the mark is consumed; the next call starts behind it
      return kOk;
    }
    tok = parser->m_scanEncoding->scanProlog(parser->m_scanEncoding, valueStart, end, &next);
    parser->m_eventStart = valueStart;
    parser->m_eventEnd = next;
  }
  if (tok == TokenKind::XmlDeclaration) {
    // An external entity begins with a text declaration: the version is
    // optional there, the encoding required and standalone not allowed.
    if (XML_ErrorCode result = handleXmlDeclaration(parser, true, valueStart, next); result != kOk) return result;
    if (parser->m_status.phase == XML_ParsingPhase::Finished) return XML_ErrorCode::ParsingAborted;
    *nextOut = next;
    valueStart = next;
  } else if (static_cast<int>(tok) <= 0 && tok != TokenKind::Invalid) {
    // Too little text to tell whether a text declaration begins here.
    if (moreInputMayFollow(parser)) {
      *nextOut = valueStart;
      return kOk;
    }
    if (XML_ErrorCode error = incompleteTokenError(tok); error != kOk) return error;
  }
  parser->m_activeProcessor = entityValueBodyProcessor;
  return entityValueBodyProcessor(parser, valueStart, end, nextOut);
}

// Keeps the text until the final buffer has arrived, then collects it whole.
XML_ErrorCode entityValueBodyProcessor(Parser* parser, const char* start, const char* end, const char** nextOut) {
  if (moreInputMayFollow(parser)) {
    *nextOut = start;
    return kOk;
  }
  // An empty entity adds nothing; its encoding may not even be known.
  if (start == end) return kOk;
  return collectEntityValue(parser, parser->m_scanEncoding, start, end, AccountKind::Direct);
}

XML_ErrorCode conditionalSkipProcessor(Parser* parser, const char* start, const char* end, const char** nextOut) {
  const char* sectionEnd = start;
  const XML_ErrorCode result = skipIgnoredSection(parser, parser->m_scanEncoding, &sectionEnd, end, nextOut,
                                                  moreInputMayFollow(parser));
  if (result != kOk || !sectionEnd) return result;
  parser->m_activeProcessor = prologTokenProcessor;
  return prologTokenProcessor(parser, sectionEnd, end, nextOut);
}

}  // namespace morvu
