// Child parsers for external entities, and the context string that carries a
// parent's namespace bindings and open entities to the child of a general
// entity. A child for a parameter entity or the external subset shares its
// parent's Dtd instead and gets no context.
#include <algorithm>
#include <cstring>

#include "morvu_internals.h"
#include "xmlparse/content.h"
#include "xmlparse/dtd_model.h"
#include "xmlparse/kept_vocabulary.h"
#include "xmlparse/namespaces.h"
#include "xmlparse/parser.h"
#include "xmlparse/text_pool.h"

namespace morvu::detail {
namespace {

constexpr XML_Char kEntrySeparator = '\f';

bool appendNamespaceName(Parser* parser, TextPool* pool, const PrefixBinding* binding) {
  // The binding carries the separator behind the name; the context does not.
  const int length = binding->uriLength - (parser->m_nsSeparator ? 1 : 0);
  for (int i = 0; i < length; ++i)
    if (!textPoolAppendChar(pool, binding->uri[i])) return false;
  return true;
}

bool writeContext(Parser* parser, TextPool* pool) {
  Dtd* dtd = parser->m_sharedDtd;
  bool first = true;
  auto startEntry = [&] {
    if (first) {
      first = false;
      return true;
    }
    return textPoolAppendChar(pool, kEntrySeparator);
  };

  if (const PrefixBinding* binding = dtd->defaultNamespace.binding) {
    if (!startEntry() || !textPoolAppendChar(pool, '=') || !appendNamespaceName(parser, pool, binding))
      return false;
  }
  // The binding of xml is made only when first needed, so its record may come
  // anywhere in the table, or nowhere: its entry comes first, where it stood
  // when that binding was made as the document began.
  if (parser->m_namespaceAware && xmlPrefixBound(parser)) {
    if (!startEntry() || !textPoolAppendString(pool, "xml=") || !textPoolAppendString(pool, kXmlNamespace))
      return false;
  }
  // The other prefixes in the order of their names: the table's order
  // depends on the salt and on a vocabulary a reset kept from an earlier
  // document, neither of which the context may show.
  NameTableCursor cursor;
  std::size_t count = 0;
  nameTableCursorInit(&cursor, &dtd->prefixTable);
  while (auto* prefix = static_cast<const NamespacePrefix*>(nameTableCursorNext(&cursor)))
    if (prefix->binding && !isXmlPrefix(prefix)) ++count;
  if (count > 0) {
    const NamespacePrefix* few[kScannedRecords];
    const NamespacePrefix** prefixes = few;
    if (count > kScannedRecords) {
      prefixes = static_cast<const NamespacePrefix**>(parser->m_memory.malloc(count * sizeof *prefixes));
      if (!prefixes) return false;
    }
    std::size_t listed = 0;
    nameTableCursorInit(&cursor, &dtd->prefixTable);
    while (auto* prefix = static_cast<const NamespacePrefix*>(nameTableCursorNext(&cursor)))
      if (prefix->binding && !isXmlPrefix(prefix)) prefixes[listed++] = prefix;
    std::sort(prefixes, prefixes + count, [](const NamespacePrefix* a, const NamespacePrefix* b) {
      return std::strcmp(a->name, b->name) < 0;
    });
    bool written = true;
    for (std::size_t i = 0; i < count && written; ++i)
      written = startEntry() && textPoolAppendString(pool, prefixes[i]->name) && textPoolAppendChar(pool, '=') &&
                appendNamespaceName(parser, pool, prefixes[i]->binding);
    if (prefixes != few) parser->m_memory.free(prefixes);
    if (!written) return false;
  }
  if (const DtdEntities* entities = dtd->entities) {
    nameTableCursorInit(&cursor, &entities->generalEntityTable);
    while (auto* entity = static_cast<const EntityDecl*>(nameTableCursorNext(&cursor))) {
      if (!entity->isOpen) continue;
      if (!startEntry() || !textPoolAppendString(pool, entity->name)) return false;
    }
  }
  return textPoolAppendChar(pool, '\0');
}

// The prefix record named by the collected characters of `pool` (which are
// discarded), created with a name in the Dtd's namePool when new.
NamespacePrefix* contextPrefix(Parser* parser, TextPool* pool) {
  Dtd* dtd = parser->m_sharedDtd;
  if (textPoolLength(pool) == 0) return &dtd->defaultNamespace;
  if (!textPoolAppendChar(pool, '\0')) return nullptr;
  const std::uint64_t salt = hashSaltOf(parser);
  auto* prefix = nameTableLookupAs<NamespacePrefix>(salt, &dtd->prefixTable, pool->stringStart, false);
  if (!prefix) {
    const XML_Char* name = textPoolCopyString(&dtd->namePool, pool->stringStart);
    if (name) prefix = nameTableLookupAs<NamespacePrefix>(salt, &dtd->prefixTable, name, true);
  }
  textPoolDiscard(pool);
  return prefix;
}

// Marks the general entity named by the collected characters of `pool` as
// open; unknown names are ignored. False when out of memory.
bool markOpenEntity(Parser* parser, TextPool* pool) {
  if (!textPoolAppendChar(pool, '\0')) return false;
  Dtd* dtd = parser->m_sharedDtd;
  if (EntityDecl* entity = findEntity(dtd, hashSaltOf(parser), pool->stringStart, false)) entity->isOpen = true;
  textPoolDiscard(pool);
  return true;
}

bool readContext(Parser* parser, const XML_Char* context, TextPool* pool) {
  const XML_Char* s = context;
  for (;;) {
    if (*s == '=') {
      NamespacePrefix* prefix = contextPrefix(parser, pool);
      if (!prefix) return false;
      // Only the first "=" of an entry separates; the namespace name runs to
      // the end of the entry.
      const XML_Char* name = ++s;
      while (*s != kEntrySeparator && *s != '\0') ++s;
      const auto length = static_cast<std::size_t>(s - name);
      if (!textPoolAppendCharacters(pool, name, length)) return false;
      if (!textPoolAppendChar(pool, '\0')) return false;
      const XML_ErrorCode error =
          bindPrefix(parser, prefix, nullptr, pool->stringStart, length, &parser->m_bindingsFromParent);
      textPoolDiscard(pool);
      if (error != XML_ErrorCode::NoError) return false;
    } else if (*s == kEntrySeparator || *s == '\0') {
      if (!markOpenEntity(parser, pool)) return false;
    } else {
      if (!textPoolAppendChar(pool, *s++)) return false;
      continue;
    }
    if (*s == '\0') return true;
    ++s;  // past the form feed
  }
}

// The parent's handler slots, less the doctype pair, and the first arguments
// that follow from them.
void inheritHandlers(Parser* child, const Parser* parent) {
  child->m_onStartElement = parent->m_onStartElement;
  child->m_onEndElement = parent->m_onEndElement;
  child->m_onCharacterData = parent->m_onCharacterData;
  child->m_onProcessingInstruction = parent->m_onProcessingInstruction;
  child->m_onComment = parent->m_onComment;
  child->m_onStartCdataSection = parent->m_onStartCdataSection;
  child->m_onEndCdataSection = parent->m_onEndCdataSection;
  child->m_onDefault = parent->m_onDefault;
  child->m_onUnparsedEntityDecl = parent->m_onUnparsedEntityDecl;
  child->m_onNotationDecl = parent->m_onNotationDecl;
  child->m_onStartNamespaceDecl = parent->m_onStartNamespaceDecl;
  child->m_onEndNamespaceDecl = parent->m_onEndNamespaceDecl;
  child->m_onNotStandalone = parent->m_onNotStandalone;
  child->m_onExternalEntityRef = parent->m_onExternalEntityRef;
  child->m_onSkippedEntity = parent->m_onSkippedEntity;
  child->m_onUnknownEncoding = parent->m_onUnknownEncoding;  // its argument stays null
  child->m_onElementDecl = parent->m_onElementDecl;
  child->m_onAttlistDecl = parent->m_onAttlistDecl;
  child->m_onEntityDecl = parent->m_onEntityDecl;
  child->m_onXmlDecl = parent->m_onXmlDecl;

  child->m_clientData = parent->m_clientData;
  // A parent that passes itself to its handlers makes the child pass itself.
  child->m_callbackArg = parent->m_callbackArg == parent->m_clientData ? parent->m_clientData : child;
  if (parent->m_externalEntityRefArg != parent) child->m_externalEntityRefArg = parent->m_externalEntityRefArg;
}

// Marks every parser below `top` orphaned. The walk follows the child and
// sibling links, so it needs no stack however deep the tree.
void orphanDescendants(Parser* top) {
  Parser* node = top->m_firstChild;
  while (node) {
    node->m_orphaned = true;
    // Whatever the parse had borrowed from above may be gone, the base too: a
    // parameter-entity parser keeps it in the shared Dtd's name pool.
    if (node->m_isParamEntityParser) node->m_sharedDtd = nullptr;
    if (node->m_declarations) node->m_declarations->m_currentElementDecl = nullptr;
    node->m_baseUri = nullptr;
    if (node->m_firstChild) {
      node = node->m_firstChild;
      continue;
    }
    while (node != top && !node->m_nextSibling) node = node->m_parentParser;
    node = node == top ? nullptr : node->m_nextSibling;
  }
}

}  // namespace

void adoptChildParser(Parser* parent, Parser* child) {
  child->m_parentParser = parent;
  child->m_nextSibling = parent->m_firstChild;
  parent->m_firstChild = child;
}

void leaveParentParser(Parser* child) {
  Parser* parent = child->m_parentParser;
  if (!parent) return;
  for (Parser** link = &parent->m_firstChild; *link; link = &(*link)->m_nextSibling) {
    if (*link == child) {
      *link = child->m_nextSibling;
      break;
    }
  }
  child->m_nextSibling = nullptr;
}

void orphanChildParsers(Parser* parser) {
  orphanDescendants(parser);
  // Only the direct children pointed at this parser; deeper ones keep their
  // (living) parents.
  while (Parser* child = parser->m_firstChild) {
    parser->m_firstChild = child->m_nextSibling;
    child->m_parentParser = nullptr;
    child->m_nextSibling = nullptr;
  }
}

const XML_Char* buildContext(Parser* parser) {
  TextPool* pool = &parser->m_scratchPool;
  if (!writeContext(parser, pool)) {
    textPoolDiscard(pool);
    return nullptr;
  }
  return pool->stringStart;
}

bool applyContext(Parser* parser, const XML_Char* context) {
  TextPool* pool = &parser->m_scratchPool;
  if (readContext(parser, context, pool)) return true;
  textPoolDiscard(pool);
  return false;
}

}  // namespace morvu::detail

using morvu::detail::Parser;

extern "C" {

MORVU_API XML_Parser XML_ExternalEntityParserCreate(XML_Parser parent, const XML_Char* context,
                                                    const XML_Char* encodingName) {
  if (!parent || parent->m_orphaned) return nullptr;
  Parser* root = morvu::detail::rootParser(parent);
  // The child may hash names before the root's first parse call, which then
  // keeps the salt they were placed with.
  if (!morvu::detail::chooseHashSalt(root) || !morvu::detail::noteDeclarationsMayBegin(root)) return nullptr;
  const bool readsParameterEntity = context == nullptr;
  const XML_Char separator[2] = {parent->m_nsSeparator, '\0'};
  Parser* child = morvu::detail::createParserCore(encodingName, &parent->m_memory,
                                          parent->m_namespaceAware ? separator : nullptr,
                                          readsParameterEntity ? parent->m_sharedDtd : nullptr);
  if (!child) return nullptr;

  morvu::detail::inheritHandlers(child, parent);
  child->m_defaultExpandsEntities = parent->m_defaultExpandsEntities;
  child->m_returnTriplets = parent->m_returnTriplets;
  morvu::detail::inheritLimits(child, parent);
  child->m_hashSalt = parent->m_hashSalt;
  child->m_paramEntityMode = parent->m_paramEntityMode;
  // Set before anything can fail: freeing the child then leaves the parent's
  // Dtd and the content-model arrays it shares alone.
  morvu::detail::adoptChildParser(parent, child);
  // Set as early: freeing a parameter-entity parser leaves the shared Dtd alone.
  child->m_isParamEntityParser = readsParameterEntity;
  if (parent->m_declarations && parent->m_declarations->m_currentElementDecl) {
    if (!morvu::detail::declarationScratch(child)) {
      XML_ParserFree(child);
      return nullptr;
    }
    child->m_declarations->m_currentElementDecl = parent->m_declarations->m_currentElementDecl;
  }

  if (readsParameterEntity) {
    XmlPrologStateInitExternalEntity(&child->m_prolog);
    // A child started while an entity value is read appends to that value.
    child->m_prolog.readingEntityValue = parent->m_prolog.readingEntityValue;
    child->m_activeProcessor = morvu::detail::paramEntityStartProcessor;
    return child;
  }

  child->m_prolog.readingEntityValue = parent->m_prolog.readingEntityValue;
  if (!morvu::detail::cloneDtd(morvu::detail::hashSaltOf(parent), child->m_sharedDtd, parent->m_sharedDtd, &child->m_memory) ||
      !morvu::detail::applyContext(child, context)) {
    XML_ParserFree(child);
    return nullptr;
  }
  child->m_activeProcessor = morvu::detail::entityStartProcessor;
  return child;
}

}  // extern "C"
