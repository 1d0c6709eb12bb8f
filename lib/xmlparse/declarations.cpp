// Entity, notation and attribute-list declarations: the actions of doProlog
// for their roles. Entities and attribute defaults go into the Dtd (only while
// processDeclarations holds); notations exist only as handler calls.
//
//   [70] EntityDecl    ::= GEDecl | PEDecl
//   [71] GEDecl        ::= '<!ENTITY' S Name S EntityDef S? '>'
//   [72] PEDecl        ::= '<!ENTITY' S '%' S Name S PEDef S? '>'
//   [73] EntityDef     ::= EntityValue | (ExternalID NDataDecl?)
//   [82] NotationDecl  ::= '<!NOTATION' S Name S (ExternalID | PublicID) S? '>'
//   [52] AttlistDecl   ::= '<!ATTLIST' S Name AttDef* S? '>'
//   [53] AttDef        ::= S Name S AttType S DefaultDecl
//   [60] DefaultDecl   ::= '#REQUIRED' | '#IMPLIED' | (('#FIXED' S)? AttValue)
#include "xmlparse/declarations.h"

#include "xmlparse/content.h"
#include "xmlparse/dtd_model.h"
#include "xmlparse/parser.h"
#include "xmlparse/processor_kit.h"
#include "xmlparse/protection.h"

namespace morvu::detail {

namespace {

// The text between the quotes of a literal token.
struct TextSpan {
  const char* start;
  const char* end;
};

// Cuts one character off each end. In UTF-16 the literal "ab" takes 8 bytes, and the span returned
// covers the middle 4. The token must include both quotes.
TextSpan literalText(const PrologStep& step) {
  const int quote = step.encoding->minCharBytes;
  return {step.tokenStart + quote, step.tokenEnd - quote};
}

// On failure badPosition is the offending character, and failAt gets it together with the event
// pointers so that the error can be reported there and not at the start of the literal.
XML_ErrorCode checkPublicLiteral(Parser* parser, const PrologStep& step) {
  const char* badPosition = nullptr;
  if (step.encoding->checkPublicId(step.encoding, step.tokenStart, step.tokenEnd, &badPosition)) return kOk;
  return failAt(eventPointersFor(parser, step.encoding), badPosition, XML_ErrorCode::BadPublicId);
}

// ---------------------------------------------------------------------------
// Entity declarations

PrologOutcome declareEntityName(Parser* parser, const PrologStep& step, bool isParameter) {
  Dtd* dtd = parser->m_sharedDtd;
  // Cleared first, so that on each early return below the value, identifier and notation roles
  // that follow find no entity and leave the tables alone.
  parser->m_declarations->m_currentEntityDecl = nullptr;
  if (!dtd->processDeclarations) {
    textPoolDiscard(&dtd->namePool);
    return kOk;
  }
  XML_Char* name = textPoolStoreString(&dtd->namePool, step.encoding, step.tokenStart, step.tokenEnd);
  if (!name) return kOutOfMemory;
  // Fetched through dtdEntities, as the tables may not exist yet; a null result is an allocation
  // failure.
  DtdEntities* entities = dtdEntities(dtd);
  if (!entities) return kOutOfMemory;
  // Parameter and general entities have separate tables, so %a; and &a; can be declared side by
  // side without clashing.
  NameTable* table = isParameter ? &entities->paramEntityTable : &entities->generalEntityTable;
  auto* entity = nameTableLookupAs<EntityDecl>(hashSaltOf(parser), table, name, true);
  if (!entity) return kOutOfMemory;
  // The lookup stores the key pointer it was given only for a new entry, so a different pointer
  // means that the name was already declared. The fresh copy is dropped, and with
  // m_currentEntityDecl still null the rest of the repeated declaration has no effect.
  if (entity->name != name) {  // the first declaration wins
    textPoolDiscard(&dtd->namePool);
    return kOk;
  }
  // Keeps the name in the pool, since the table entry points to it from now on.
  textPoolFinish(&dtd->namePool);
  entity->publicLiteral = nullptr;
  entity->isParameter = isParameter;
  // True only when the declaration is read by a parser without a parent and outside any internal
  // entity being expanded; text that comes from a parameter entity does not count as the internal
  // subset.
  entity->declaredInInternalSubset = !parser->m_parentParser && !parser->m_activeEntities;
  parser->m_declarations->m_currentEntityDecl = entity;
  return reportedIf(parser->m_onEntityDecl != nullptr);
}

PrologOutcome declareEntityValue(Parser* parser, const PrologStep& step) {
  Dtd* dtd = parser->m_sharedDtd;
  if (!dtd->processDeclarations) return kOk;
  const TextSpan literal = literalText(step);
  // Runs even when there is no current entity, so an error inside the value of a repeated or
  // predefined declaration still fails the parse.
  const XML_ErrorCode result =
      collectEntityValue(parser, step.encoding, literal.start, literal.end, AccountKind::None);
  EntityDecl* entity = parser->m_declarations->m_currentEntityDecl;
  // Collecting made the entities if they were not there.
  if (!dtd->entities) return result;
  TextPool* values = &dtd->entities->valuePool;
  // A repeated or predefined entity: the collected text belongs to nobody and is dropped, while
  // the result is still passed on.
  if (!entity) {
    textPoolDiscard(values);
    return result;
  }
  // Attached even after an error: the entity keeps what was collected.
  entity->text = values->stringStart;
  // The length is taken before textPoolFinish, which closes the string it measures.
  entity->textLength = static_cast<int>(textPoolLength(values));
  textPoolFinish(values);
  if (!parser->m_onEntityDecl) return result;
  // An error in the value has moved the event start to its position: the
  // handler still sees the empty span at the token start, the error report
  // the position.
  const EventPointers event = eventPointersFor(parser, step.encoding);
  // Saved before the start is moved, so that it can be put back after the handler call.
  const char* const errorStart = *event.start;
  *event.start = step.tokenStart;
  markDeclarationEvent(parser, step);
  parser->m_onEntityDecl(parser->m_callbackArg, entity->name, entity->isParameter, entity->text,
                         entity->textLength, parser->m_baseUri, nullptr, nullptr, nullptr);
  // Restored only after an error. On success the start stays at the token, where the event
  // belongs.
  if (result != kOk) *event.start = errorStart;
  return reportedIf(true, result);
}

PrologOutcome declareEntitySystemId(Parser* parser, const PrologStep& step) {
  Dtd* dtd = parser->m_sharedDtd;
  EntityDecl* entity = parser->m_declarations->m_currentEntityDecl;
  // Skipped for a repeated declaration too, so the first declaration keeps its own system
  // identifier.
  if (!dtd->processDeclarations || !entity) return kOk;
  const XML_Char* systemId = storeLiteral(&dtd->namePool, step.encoding, step.tokenStart, step.tokenEnd);
  if (!systemId) return kOutOfMemory;
  entity->systemLiteral = systemId;
  // Recorded with the entity because the base in force now is the one a relative system identifier
  // belongs to; m_baseUri may differ when the entity is referenced.
  entity->baseUri = parser->m_baseUri;
  return reportedIf(parser->m_onEntityDecl != nullptr);
}

PrologOutcome declareEntityPublicId(Parser* parser, const PrologStep& step) {
  // Checked before the tests below, so a malformed public identifier is an error even when
  // declarations are not processed or the entity is a repeat.
  if (XML_ErrorCode bad = checkPublicLiteral(parser, step); bad != kOk) return bad;
  Dtd* dtd = parser->m_sharedDtd;
  EntityDecl* entity = parser->m_declarations->m_currentEntityDecl;
  if (!dtd->processDeclarations || !entity) return kOk;
  const XML_Char* publicId = storePublicIdLiteral(&dtd->namePool, step.encoding, step.tokenStart, step.tokenEnd);
  if (!publicId) return kOutOfMemory;
  entity->publicLiteral = publicId;
  return reportedIf(parser->m_onEntityDecl != nullptr);
}

// An external entity, parsed or (with its notation) unparsed, to the entity
// declaration handler, which the caller has checked is set.
void reportExternalEntity(Parser* parser, const PrologStep& step, const EntityDecl* entity) {
  markDeclarationEvent(parser, step);
  parser->m_onEntityDecl(parser->m_callbackArg, entity->name, entity->isParameter, nullptr, 0, entity->baseUri,
                         entity->systemLiteral, entity->publicLiteral, entity->notationName);
}

PrologOutcome completeExternalEntity(Parser* parser, const PrologStep& step) {
  EntityDecl* entity = parser->m_declarations->m_currentEntityDecl;
  // An entity with a notation is reported by declareEntityNotation instead, once its notation name
  // is known.
  if (!parser->m_sharedDtd->processDeclarations || !entity || !parser->m_onEntityDecl) return kOk;
  reportExternalEntity(parser, step, entity);
  return TokenFate::Reported;
}

PrologOutcome declareEntityNotation(Parser* parser, const PrologStep& step) {
  Dtd* dtd = parser->m_sharedDtd;
  EntityDecl* entity = parser->m_declarations->m_currentEntityDecl;
  if (!dtd->processDeclarations || !entity) return kOk;
  const XML_Char* notation = textPoolStoreString(&dtd->namePool, step.encoding, step.tokenStart, step.tokenEnd);
  if (!notation) return kOutOfMemory;
  textPoolFinish(&dtd->namePool);
  entity->notationName = notation;
  // The unparsed-entity handler takes precedence: with both handlers set, only this one is called,
  // and the entity handler hears of an unparsed entity only when this one is absent.
  if (parser->m_onUnparsedEntityDecl) {
    markDeclarationEvent(parser, step);
    parser->m_onUnparsedEntityDecl(parser->m_callbackArg, entity->name, entity->baseUri, entity->systemLiteral,
                                   entity->publicLiteral, entity->notationName);
    return TokenFate::Reported;
  }
  if (!parser->m_onEntityDecl) return kOk;
  reportExternalEntity(parser, step, entity);
  return TokenFate::Reported;
}

PrologOutcome applyEntityRole(Parser* parser, PrologRole role, const PrologStep& step) {
  const bool processing = parser->m_sharedDtd->processDeclarations;
  switch (role) {
    case PrologRole::GeneralEntityName:
      // <!ENTITY lt ...> and the other four are parsed and then ignored.
      if (step.encoding->predefinedEntityChar(step.encoding, step.tokenStart, step.tokenEnd)) {
        // Without this the rest of the declaration would be applied to the entity declared before
        // it.
        parser->m_declarations->m_currentEntityDecl = nullptr;
        return kOk;
      }
      return declareEntityName(parser, step, false);
    // No predefined-name check here: lt and the others are general entities, so a parameter entity
    // may use those names.
    case PrologRole::ParamEntityName:
      return declareEntityName(parser, step, true);
    case PrologRole::EntityNone:
      // Nothing to do but tell the caller whether the token counts as reported, which depends on
      // the handler being set and on declarations being processed.
      return reportedIf(processing && parser->m_onEntityDecl);
    case PrologRole::EntityValue:
      return declareEntityValue(parser, step);
    case PrologRole::EntitySystemId:
      return declareEntitySystemId(parser, step);
    case PrologRole::EntityPublicId:
      return declareEntityPublicId(parser, step);
    case PrologRole::EntityComplete:
      return completeExternalEntity(parser, step);
    case PrologRole::EntityNotationName:
      return declareEntityNotation(parser, step);
    default:
      return kOk;
  }
}

// ---------------------------------------------------------------------------
// Notation declarations; the strings live in m_scratchPool, which is cleared
// when the declaration ends.

void endNotation(Parser* parser) {
  // Clearing the pool invalidates the stored name and public identifier, so both pointers are
  // reset together with it.
  textPoolClear(&parser->m_scratchPool);
  parser->m_declarations->m_notationName = nullptr;
  parser->m_declarations->m_notationPublicId = nullptr;
}

PrologOutcome applyNotationRole(Parser* parser, PrologRole role, const PrologStep& step) {
  TextPool* scratch = &parser->m_scratchPool;
  switch (role) {
    case PrologRole::NotationName: {
      // Reset before the handler test: a null name is how the later roles know that this notation
      // is not being collected.
      parser->m_declarations->m_notationName = nullptr;
      parser->m_declarations->m_notationPublicId = nullptr;
      if (!parser->m_onNotationDecl) return kOk;
      const XML_Char* name = textPoolStoreString(scratch, step.encoding, step.tokenStart, step.tokenEnd);
      if (!name) return kOutOfMemory;
      // Closes the name so that the identifiers stored after it in the same pool become strings of
      // their own.
      textPoolFinish(scratch);
      parser->m_declarations->m_notationName = name;
      return TokenFate::Reported;
    }
    case PrologRole::NotationNone:
      return reportedIf(parser->m_onNotationDecl != nullptr);
    case PrologRole::NotationPublicId: {
      // The characters are checked whether or not a handler is set; only storing the identifier
      // depends on the name having been kept.
      if (XML_ErrorCode bad = checkPublicLiteral(parser, step); bad != kOk) return bad;
      if (!parser->m_declarations->m_notationName) return kOk;
      const XML_Char* publicId = storePublicIdLiteral(scratch, step.encoding, step.tokenStart, step.tokenEnd);
      if (!publicId) return kOutOfMemory;
      parser->m_declarations->m_notationPublicId = publicId;
      return TokenFate::Reported;
    }
    case PrologRole::NotationSystemId: {
      // The name is null if no handler was set when it was read. Testing both covers a handler
      // that is set or removed in the middle of the declaration.
      const bool reported = parser->m_declarations->m_notationName && parser->m_onNotationDecl;
      if (reported) {
        const XML_Char* systemId = storeLiteral(scratch, step.encoding, step.tokenStart, step.tokenEnd);
        if (!systemId) return kOutOfMemory;
        markDeclarationEvent(parser, step);
        parser->m_onNotationDecl(parser->m_callbackArg, parser->m_declarations->m_notationName, parser->m_baseUri, systemId,
                                 parser->m_declarations->m_notationPublicId);
      }
      // Must come after the handler call, whose arguments live in the pool being cleared.
      endNotation(parser);
      return reportedIf(reported);
    }
    case PrologRole::NotationNoSystemId: {
      // A stored public identifier implies a stored name, because NotationPublicId keeps one only
      // when m_notationName is set.
      const bool reported = parser->m_declarations->m_notationPublicId && parser->m_onNotationDecl;
      if (reported) {
        markDeclarationEvent(parser, step);
        parser->m_onNotationDecl(parser->m_callbackArg, parser->m_declarations->m_notationName, parser->m_baseUri, nullptr,
                                 parser->m_declarations->m_notationPublicId);
      }
      endNotation(parser);
      return reportedIf(reported);
    }
    default:
      return kOk;
  }
}

// ---------------------------------------------------------------------------
// Attribute-list declarations

// Indexed by role - AttributeTypeCdata.
constexpr const XML_Char* kAttributeTypeNames[] = {
    "CDATA", "ID", "IDREF", "IDREFS", "ENTITY", "ENTITIES", "NMTOKEN", "NMTOKENS",
};

bool reportsAttlist(const Parser* parser) {
  return parser->m_sharedDtd->processDeclarations && parser->m_onAttlistDecl;
}

// Enumerations and notation lists are built as "(a|b" / "NOTATION(a|b" in
// m_scratchPool; the closing parenthesis is added here, before the handler.
bool closeAttributeTypeText(Parser* parser) {
  const XML_Char* type = parser->m_declarations->m_attributeTypeText;
  // Tells built texts from the fixed names by their first characters: "(a|b" and "NOTATION(a|b"
  // need closing, whereas NMTOKEN and NMTOKENS start with "NM" and the others with neither '(' nor
  // 'N'.
  if (type[0] != '(' && !(type[0] == 'N' && type[1] == 'O')) return true;
  TextPool* scratch = &parser->m_scratchPool;
  if (!textPoolAppendChar(scratch, ')') || !textPoolAppendChar(scratch, '\0')) return false;
  // Read again after appending, since the pool may have moved the unfinished string while growing.
  parser->m_declarations->m_attributeTypeText = scratch->stringStart;
  textPoolFinish(scratch);
  return true;
}

XML_ErrorCode appendAttributeTypeValue(Parser* parser, PrologRole role, const PrologStep& step) {
  TextPool* scratch = &parser->m_scratchPool;
  // A null type text marks the first value. For (yes|no) the steps give "(yes" and then "(yes|no";
  // for a notation list the text starts as "NOTATION(gif". AttributeName sets the null that starts
  // each list.
  const XML_Char* separator = parser->m_declarations->m_attributeTypeText               ? "|"
                              : role == PrologRole::AttributeNotationValue ? "NOTATION("
                                                                         : "(";
  if (!textPoolAppendString(scratch, separator)) return kOutOfMemory;
  if (!textPoolAppend(scratch, step.encoding, step.tokenStart, step.tokenEnd)) return kOutOfMemory;
  // Updated after each value because growth can move the string. It is left unfinished, without a
  // NUL, until closeAttributeTypeText ends it.
  parser->m_declarations->m_attributeTypeText = scratch->stringStart;
  return kOk;
}

// The handler tells the four defaults apart by two arguments: null value with 1 is #REQUIRED, null
// with 0 is #IMPLIED, a value with 1 is #FIXED, and a value with 0 is a plain default. The caller
// must have checked that the handler and the type text are set.
XML_ErrorCode reportAttributeDefinition(Parser* parser, const PrologStep& step, const XML_Char* value,
                                        int isRequiredOrFixed) {
  if (!closeAttributeTypeText(parser)) return kOutOfMemory;
  markDeclarationEvent(parser, step);
  parser->m_onAttlistDecl(parser->m_callbackArg, parser->m_declarations->m_currentElementDecl->name,
                          parser->m_declarations->m_currentAttributeKey->name, parser->m_declarations->m_attributeTypeText, value,
                          isRequiredOrFixed);
  return kOk;
}

PrologOutcome defineAttributeWithoutValue(Parser* parser, PrologRole role, const PrologStep& step) {
  XML_ErrorCode result = kOk;
  bool reported = false;
  if (parser->m_sharedDtd->processDeclarations) {
    // Recorded even though there is no default value, because the attribute's type matters as
    // well: whether it is CDATA and whether it is the element's ID.
    if (!addAttributeDefault(parser->m_sharedDtd, hashSaltOf(parser), parser->m_declarations->m_currentElementDecl,
                             parser->m_declarations->m_currentAttributeKey, parser->m_declarations->m_attributeIsCdata, parser->m_declarations->m_attributeIsId,
                             nullptr, &parser->m_memory)) {
      result = kOutOfMemory;
    } else if (parser->m_onAttlistDecl && parser->m_declarations->m_attributeTypeText) {
      result = reportAttributeDefinition(parser, step, nullptr, role == PrologRole::RequiredAttributeValue);
      reported = true;
    }
  }
  // Done on each path, after the handler has seen the type text, so that the next attribute starts
  // with an empty pool.
  textPoolClear(&parser->m_scratchPool);
  parser->m_declarations->m_attributeTypeText = nullptr;
  return reportedIf(reported, result);
}

PrologOutcome defineAttributeWithValue(Parser* parser, PrologRole role, const PrologStep& step) {
  Dtd* dtd = parser->m_sharedDtd;
  if (!dtd->processDeclarations) return kOk;
  const TextSpan literal = literalText(step);
  // Whether the type is CDATA decides if spaces are normalised, so the type role has to come
  // before the default value.
  const XML_ErrorCode built = buildAttributeValue(parser, step.encoding, parser->m_declarations->m_attributeIsCdata, literal.start,
                                                  literal.end, &dtd->namePool, AccountKind::None);
  if (built != kOk) return built;
  const XML_Char* value = dtd->namePool.stringStart;
  // The value must outlive the declaration, as the stored default refers to it; hence namePool and
  // not the scratch pool.
  textPoolFinish(&dtd->namePool);
  // A defaulted ID attribute never becomes the element's ID attribute.
  if (!addAttributeDefault(dtd, hashSaltOf(parser), parser->m_declarations->m_currentElementDecl, parser->m_declarations->m_currentAttributeKey,
                           parser->m_declarations->m_attributeIsCdata, false, value, &parser->m_memory))
    return kOutOfMemory;
  if (parser->m_onAttlistDecl && parser->m_declarations->m_attributeTypeText) {
    const XML_ErrorCode result =
        reportAttributeDefinition(parser, step, value, role == PrologRole::FixedAttributeValue);
    // The type text may lie in this pool, so it is cleared only after the handler returns, and the
    // pointer goes with it.
    textPoolClear(&parser->m_scratchPool);
    parser->m_declarations->m_attributeTypeText = nullptr;
    return reportedIf(true, result);
  }
  return kOk;
}

PrologOutcome applyAttlistRole(Parser* parser, PrologRole role, const PrologStep& step) {
  Dtd* dtd = parser->m_sharedDtd;
  switch (role) {
    case PrologRole::AttlistElementName:
      // Created even while declarations are not processed.
      parser->m_declarations->m_currentElementDecl =
          lookupElementDecl(dtd, hashSaltOf(parser), step.encoding, step.tokenStart, step.tokenEnd);
      if (!parser->m_declarations->m_currentElementDecl) return kOutOfMemory;
      return reportedIf(reportsAttlist(parser));
    case PrologRole::AttributeName:
      // The key is looked up with m_namespaceAware, so that the namespace meaning of the name can
      // be settled when the key is made. It stays current until the next attribute name.
      parser->m_declarations->m_currentAttributeKey = lookupAttributeKey(dtd, hashSaltOf(parser), parser->m_namespaceAware,
                                                         step.encoding, step.tokenStart, step.tokenEnd);
      if (!parser->m_declarations->m_currentAttributeKey) return kOutOfMemory;
      // The type roles only ever set these, so without the reset an attribute after a CDATA or ID
      // one would inherit its flags, and a new enumeration would begin with "|".
      parser->m_declarations->m_attributeTypeText = nullptr;
      parser->m_declarations->m_attributeIsCdata = false;
      parser->m_declarations->m_attributeIsId = false;
      return reportedIf(reportsAttlist(parser));
    case PrologRole::AttributeTypeCdata:
    case PrologRole::AttributeTypeId:
    case PrologRole::AttributeTypeIdref:
    case PrologRole::AttributeTypeIdrefs:
    case PrologRole::AttributeTypeEntity:
    case PrologRole::AttributeTypeEntities:
    case PrologRole::AttributeTypeNmtoken:
    case PrologRole::AttributeTypeNmtokens:
      // Both flags are set whether or not a handler exists, as addAttributeDefault and the value's
      // space normalisation depend on them.
      if (role == PrologRole::AttributeTypeCdata) parser->m_declarations->m_attributeIsCdata = true;
      if (role == PrologRole::AttributeTypeId) parser->m_declarations->m_attributeIsId = true;
      // Relies on the eight type roles being numbered in the order of kAttributeTypeNames:
      // AttributeTypeIdref is 2 above AttributeTypeCdata and so yields "IDREF". A role added or
      // moved there needs the same change in the table.
      parser->m_declarations->m_attributeTypeText =
          kAttributeTypeNames[static_cast<int>(role) - static_cast<int>(PrologRole::AttributeTypeCdata)];
      return reportedIf(reportsAttlist(parser));
    case PrologRole::AttlistNone:
      return reportedIf(reportsAttlist(parser));
    case PrologRole::AttributeEnumValue:
    case PrologRole::AttributeNotationValue:
      // Enumerated values are collected only for the handler; what is stored in the Dtd needs just
      // the two flags, which stay false for such types.
      if (!reportsAttlist(parser)) return kOk;
      return reportedIf(true, appendAttributeTypeValue(parser, role, step));
    case PrologRole::ImpliedAttributeValue:
    case PrologRole::RequiredAttributeValue:
      return defineAttributeWithoutValue(parser, role, step);
    case PrologRole::DefaultAttributeValue:
    case PrologRole::FixedAttributeValue:
      return defineAttributeWithValue(parser, role, step);
    default:
      return kOk;
  }
}

}  // namespace

// Ends the event where the token starts. With the event start at the same place, the handler sees
// an empty span there.
void markDeclarationEvent(Parser* parser, const PrologStep& step) {
  *eventPointersFor(parser, step.encoding).end = step.tokenStart;
}

// The roles of each kind of declaration are one block of the role numbers,
// the blocks next to each other in this order.
constexpr bool roleIn(PrologRole role, PrologRole first, PrologRole last) {
  return static_cast<int>(role) >= static_cast<int>(first) && static_cast<int>(role) <= static_cast<int>(last);
}
constexpr bool rolesFollow(PrologRole last, PrologRole next) {
  return static_cast<int>(last) + 1 == static_cast<int>(next);
}
// These hold the blocks together at compile time: a role inserted between two of them would fall
// outside the ranges tested below and be ignored without an error.
static_assert(rolesFollow(PrologRole::EntityNotationName, PrologRole::NotationNone));
static_assert(rolesFollow(PrologRole::NotationPublicId, PrologRole::AttributeName));
static_assert(rolesFollow(PrologRole::FixedAttributeValue, PrologRole::ElementNone));

// The single entry for declaration roles: the four ranges go to the functions for entities,
// notations, attribute lists and elements, and the switch takes the few roles outside them. Other
// roles return kOk with nothing done and nothing reported.
PrologOutcome applyDeclarationRole(Parser* parser, PrologRole role, const PrologStep& step) {
  if (roleIn(role, PrologRole::GeneralEntityName, PrologRole::EntityNotationName))
    return applyEntityRole(parser, role, step);
  if (roleIn(role, PrologRole::NotationNone, PrologRole::NotationPublicId)) return applyNotationRole(parser, role, step);
  if (roleIn(role, PrologRole::AttributeName, PrologRole::FixedAttributeValue))
    return applyAttlistRole(parser, role, step);
  if (roleIn(role, PrologRole::ElementNone, PrologRole::ContentElementPlus))
    return applyElementDeclarationRole(parser, role, step);
  switch (role) {
    case PrologRole::IgnoreSection:
      return applyIgnoreSection(parser, step);
    case PrologRole::ParamEntityRef:
    case PrologRole::InnerParamEntityRef:
      return applyParamEntityReference(parser, role, step);
    default:
      return kOk;
  }
}

}  // namespace morvu::detail
