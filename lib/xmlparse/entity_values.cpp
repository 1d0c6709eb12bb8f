// Entity values and parameter entities: the replacement text of entity value
// literals, and parameter entity references between and inside declarations.
// The processors of a child parser that reads an external parameter entity
// are in external_param_entities.cpp, ignored sections in ignored_sections.cpp.
//
//   [9]  EntityValue  ::= '"' ([^%&"] | PEReference | Reference)* '"'
//                      |  "'" ([^%&'] | PEReference | Reference)* "'"
//   [69] PEReference  ::= '%' Name ';'
//
// Once a parameter entity reference goes unread, a document that is not
// standalone stops acting on the declarations after it (processDeclarations).
#include <cstring>

#include "morvu_internals.h"
#include "xmlparse/content.h"
#include "xmlparse/declarations.h"
#include "xmlparse/dtd_model.h"
#include "xmlparse/parser.h"
#include "xmlparse/processor_kit.h"
#include "xmlparse/protection.h"

namespace morvu::detail {

namespace {

// The name of a %name; token, looked up without creating it. The name is
// stored in `pool` only for the lookup and discarded again; its characters
// stay readable until the pool is written to.
bool findParamEntity(Parser* parser, TextPool* pool, const Encoding* enc, const char* refStart,
                     const char* refEnd, EntityDecl** entity, const XML_Char** name) {
  const int unit = enc->minCharBytes;
  const XML_Char* stored = textPoolStoreString(pool, enc, refStart + unit, refEnd - unit);
  if (!stored) return false;
  *entity = findEntity(parser->m_sharedDtd, hashSaltOf(parser), stored, true);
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
  if (!parser->m_isParamEntityParser && enc == parser->m_scanEncoding)
    return failAt(parser, refStart, XML_ErrorCode::IllegalParamEntityRef);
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
  if (entity->isOpen) return failInDocumentAt(parser, enc, refStart, XML_ErrorCode::RecursiveEntityRef);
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
  // collectEntityValue made the entities.
  TextPool* pool = &parser->m_sharedDtd->entities->valuePool;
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
      if (codePoint < 0) return failInDocumentAt(parser, enc, s, XML_ErrorCode::InvalidCharNumberRef);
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
    // Within the literal's bounds a token is never cut off for want of input.
    case TokenKind::Partial:
      return failInDocumentAt(parser, enc, s, XML_ErrorCode::NotWellFormed);
    case TokenKind::Invalid:
      return failInDocumentAt(parser, enc, *next, XML_ErrorCode::NotWellFormed);
    default:
      return failInDocumentAt(parser, enc, s, XML_ErrorCode::UnexpectedParserState);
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
  DtdEntities* entities = dtdEntities(parser->m_sharedDtd);
  if (!entities) return XML_ErrorCode::OutOfMemory;
  TextPool* pool = &entities->valuePool;
  // An empty value must still be a non-null pointer.
  if (!pool->writePos && !textPoolGrow(pool)) return XML_ErrorCode::OutOfMemory;

  // Most values are one run of plain characters: no stack of sources.
  if (const char* next = start; encoding->scanEntityValue(encoding, start, end, &next) == TokenKind::DataChars &&
                                next == end) {
    if (!accountingAdmitToken(parser, start, end, __LINE__, account)) return XML_ErrorCode::AmplificationLimitBreached;
    return textPoolAppend(pool, encoding, start, end) ? kOk : XML_ErrorCode::OutOfMemory;
  }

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
    if (isAccountedToken(tok) && !accountingAdmitToken(parser, s, next, __LINE__, source.account))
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

PrologOutcome applyParamEntityReference(Parser* parser, PrologRole role, const PrologStep& step) {
  Dtd* dtd = parser->m_sharedDtd;
  dtd->sawParamEntityRefs = true;
  if (parser->m_paramEntityMode == XML_ParamEntityMode::Never) {
    stopProcessingDeclarations(dtd);
    return consultNotStandaloneHandler(parser);
  }
  EntityDecl* entity = nullptr;
  const XML_Char* name = nullptr;
  if (!findParamEntity(parser, &dtd->namePool, step.encoding, step.tokenStart, step.tokenEnd, &entity, &name))
    return kOutOfMemory;
  // A standalone document may use only parameter entities of its internal subset.
  if (parser->m_prolog.inDocumentEntity && dtd->declaredStandalone && !parser->m_activeEntities) {
    if (!entity) return XML_ErrorCode::UndefinedEntity;
    if (!entity->declaredInInternalSubset) return XML_ErrorCode::EntityDeclaredInParamEntity;
  }
  if (!entity) {
    stopProcessingDeclarations(dtd);
    // References inside declarations are never reported as skipped.
    if (role != PrologRole::ParamEntityRef || !parser->m_onSkippedEntity) return kOk;
    parser->m_onSkippedEntity(parser->m_callbackArg, name, 1);
    return TokenFate::Reported;
  }
  if (entity->isOpen) return XML_ErrorCode::RecursiveEntityRef;
  if (entity->text) return reportedIf(true, expandInternalEntity(parser, entity, role == PrologRole::ParamEntityRef));
  if (!parser->m_onExternalEntityRef) {
    stopProcessingDeclarations(dtd);
    return kOk;
  }
  if (XML_ErrorCode offered = offerExternalParamEntity(parser, entity); offered != kOk) return offered;
  if (!dtd->externalParamEntityLoaded) {
    stopProcessingDeclarations(dtd);
    return TokenFate::Reported;
  }
  return reportedIf(true, consultNotStandaloneHandler(parser));
}

}  // namespace morvu::detail
