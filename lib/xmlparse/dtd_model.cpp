#include "xmlparse/dtd_model.h"

#include <cstdint>
#include <cstring>
#include <iterator>

#include "tokenizer/encoding.h"
#include "tokenizer/utf16_runs.h"
#include "xmlparse/namespaces.h"
#include "xmlparse/system_memory.h"

namespace morvu::detail {
namespace {

constexpr int initialDefaultCapacity = 8;
constexpr int largestDoublableCapacity = 1073741823;  // 2^30 - 1
// From this capacity on a defaults array has an index of its keys behind it,
// in the same block: one attribute-list declaration may define thousands of
// attributes, each checked against those before it.
constexpr int kIndexedDefaultCapacity = 32;

// The slots of the index, at least twice as many as the array has room for:
// the position + 1 of the first default of a key in the low half (0: free),
// the low half of the key's hash in the high half, so that a probe reads a
// default only for a likely match.
std::uint64_t* defaultIndexOf(const ElementDecl* elementDecl) {
  return reinterpret_cast<std::uint64_t*>(elementDecl->defaults + elementDecl->defaultCapacity);
}

// The key's record address mixed with the salt, so that documents cannot
// line their keys up on one slot.
std::uint64_t defaultIndexHash(const AttributeKey* key, std::uint64_t salt) {
  // The 64-bit finalizer of MurmurHash3: every bit of the address moves about
  // half the bits of the hash.
  constexpr std::uint64_t kFirstFinalizerMultiplier = 0xff51afd7ed558ccdull;
  constexpr std::uint64_t kSecondFinalizerMultiplier = 0xc4ceb9fe1a85ec53ull;
  std::uint64_t h = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key)) ^ salt;
  h ^= h >> 33;
  h *= kFirstFinalizerMultiplier;
  h ^= h >> 33;
  h *= kSecondFinalizerMultiplier;
  h ^= h >> 33;
  return h;
}

// Where the key's probe ends: at the slot of its first default (*found set)
// or at the free slot that would take it (*found null).
std::size_t probeDefaultIndex(const ElementDecl* elementDecl, const AttributeKey* key, std::uint64_t hash,
                              const AttributeDefault** found) {
  const unsigned log2 = elementDecl->defaultIndexLog2;
  const std::uint64_t* slots = defaultIndexOf(elementDecl);
  const auto tag = static_cast<std::uint32_t>(hash);
  for (ProbeSequence probe(hash >> (64 - log2), log2);; probe.advance()) {
    const std::uint64_t entry = slots[probe.index];
    const auto position = static_cast<std::uint32_t>(entry);
    if (!position) {
      *found = nullptr;
      return probe.index;
    }
    if (static_cast<std::uint32_t>(entry >> 32) == tag && elementDecl->defaults[position - 1].key == key) {
      *found = &elementDecl->defaults[position - 1];
      return probe.index;
    }
  }
}

// Enters the default at `position` unless its key has one before it.
void indexDefault(ElementDecl* elementDecl, std::uint64_t salt, int position) {
  const std::uint64_t hash = defaultIndexHash(elementDecl->defaults[position].key, salt);
  const AttributeDefault* found;
  const std::size_t slot = probeDefaultIndex(elementDecl, elementDecl->defaults[position].key, hash, &found);
  if (!found) defaultIndexOf(elementDecl)[slot] = (hash << 32) | (static_cast<std::uint32_t>(position) + 1);
}

// Gives the element type room for `capacity` defaults (at most 2^31), keeping
// those it has, with room for an index when the array is long. False: out
// of memory, nothing changed.
bool resizeDefaults(ElementDecl* elementDecl, int capacity, const XML_MemorySuite* suite) {
  unsigned log2 = 0;
  if (capacity >= kIndexedDefaultCapacity)
    while ((std::size_t{1} << log2) < 2 * static_cast<std::size_t>(capacity)) ++log2;
  const std::size_t slots = log2 ? std::size_t{1} << log2 : 0;
  const auto entries = static_cast<std::size_t>(capacity);
  if (entries > (SIZE_MAX - slots * sizeof(std::uint64_t)) / sizeof(AttributeDefault)) return false;
  const std::size_t bytes = entries * sizeof(AttributeDefault) + slots * sizeof(std::uint64_t);
  void* block = elementDecl->defaultCapacity ? suite->realloc(elementDecl->defaults, bytes) : suite->malloc(bytes);
  if (!block) return false;
  elementDecl->defaults = static_cast<AttributeDefault*>(block);
  elementDecl->defaultCapacity = capacity;
  elementDecl->defaultIndexLog2 = static_cast<std::uint8_t>(log2);
  elementDecl->indexedDefaults = 0;  // the index is cleared and filled when first needed
  return true;
}

// Enters the defaults not yet in the index, clearing it first when it holds none.
void catchUpDefaultIndex(ElementDecl* elementDecl, std::uint64_t salt) {
  if (elementDecl->indexedDefaults == 0)
    std::memset(defaultIndexOf(elementDecl), 0, (std::size_t{1} << elementDecl->defaultIndexLog2) * sizeof(std::uint64_t));
  for (int i = elementDecl->indexedDefaults; i < elementDecl->defaultCount; ++i) indexDefault(elementDecl, salt, i);
  elementDecl->indexedDefaults = elementDecl->defaultCount;
}

// name[0..length) and a NUL as the pool's unfinished string; most names are
// a few ASCII characters, copied inline (reading up to readableEnd). False:
// out of memory.
[[gnu::always_inline]] inline bool storeName(TextPool* pool, const XML_Char* name, std::size_t length,
                                             const XML_Char* readableEnd) {
  // The string is left unfinished on success. The caller decides with textPoolFinish or
  // textPoolDiscard, depending on whether a table entry came to use it.
  return textPoolStoreShortUtf8(pool, name, name + length, readableEnd) ||
         (textPoolAppendCharacters(pool, name, length) && textPoolAppendChar(pool, '\0'));
}

// The prefix name[0..length) from prefixTable, added when new: named by a
// copy, unless `nameLasts` (the name is NUL-terminated at length and lives as
// long as the Dtd). Null: out of memory.
[[gnu::noinline]] NamespacePrefix* findOrAddPrefix(Dtd* dtd, std::uint64_t salt, const XML_Char* name,
                                                   std::size_t length, bool nameLasts) {
  std::uint64_t hash;
  // A miss still yields the hash, which the insertions below reuse instead of hashing the name
  // again.
  if (NamedEntry* known = nameTableFindBytes(salt, &dtd->prefixTable, name, length, &hash))
    return static_cast<NamespacePrefix*>(known);
  if (nameLasts) {
    return static_cast<NamespacePrefix*>(
        nameTableAddAbsent(salt, &dtd->prefixTable, name, hash, sizeof(NamespacePrefix)));
  }
  TextPool* pool = &dtd->namePool;
  if (!storeName(pool, name, length, name + length)) return nullptr;
  auto* prefix = static_cast<NamespacePrefix*>(
      nameTableAddAbsent(salt, &dtd->prefixTable, pool->stringStart, hash, sizeof(NamespacePrefix)));
  // The copy is kept only once an entry points at it; if the insertion fails, its space goes back
  // to the pool.
  if (prefix)
    textPoolFinish(pool);
  else
    textPoolDiscard(pool);
  return prefix;
}

// Interns the prefix name[0..length) (see findOrAddPrefix), trying the prefix
// of the last start tag's element type first: a tag's name mostly shares the
// prefix of the tag before it, and an xmlns attribute mostly declares the
// prefix of its own tag.
NamespacePrefix* internPrefix(Dtd* dtd, std::uint64_t salt, const XML_Char* name, std::size_t length,
                              bool nameLasts) {
  if (const ElementDecl* last = dtd->lastTagElement;
      last && last->prefix && last->prefixLength == length && sameBytes(last->name, name, length))
    return last->prefix;
  return findOrAddPrefix(dtd, salt, name, length, nameLasts);
}

// The first colon of a name of length bytes, or null. Names are short: a
// loop costs less than a library call.
const XML_Char* firstColon(const XML_Char* name, std::size_t length) {
  for (const XML_Char* end = name + length; name != end; ++name)
    if (*name == ':') return name;
  return nullptr;
}

// Frees the default arrays of the element types; a nonzero defaultCapacity marks a record that has
// one. It walks elementTable, so it must run before that table is cleared or destroyed.
void releaseDefaults(Dtd* dtd, const XML_MemorySuite* suite) {
  // Documents without attribute lists skip the walk over every slot.
  if (!dtd->elementTypesOwnArrays) return;
  dtd->elementTypesOwnArrays = false;
  NameTableCursor cursor;
  nameTableCursorInit(&cursor, &dtd->elementTable);
  while (auto* decl = static_cast<ElementDecl*>(nameTableCursorNext(&cursor))) {
    if (decl->defaultCapacity) suite->free(decl->defaults);
  }
}

// Forgets the scaffold without freeing it. Arrays that this Dtd owns must be released first, as
// clearDeclarations does, or their pointers are lost.
void resetScaffold(Dtd* dtd) {
  dtd->inElementDecl = false;
  dtd->scaffoldNodes = nullptr;
  dtd->scaffIndex = nullptr;
  dtd->scaffoldNameBytes = 0;
  dtd->scaffoldCapacity = 0;
  dtd->scaffoldCount = 0;
  dtd->scaffoldDepth = 0;
}

template <class Record>
Record* findByName(std::uint64_t salt, const NameTable* table, const XML_Char* name) {
  // Find-only lookups never modify the table.
  return nameTableLookupAs<Record>(salt, const_cast<NameTable*>(table), name, false);
}

// Carries over the names alone; a prefix's current binding is not copied. Runs before the other
// clone steps because they look prefixes up in the new table by name.
bool clonePrefixes(std::uint64_t salt, Dtd* newDtd, const Dtd* oldDtd) {
  NameTableCursor cursor;
  nameTableCursorInit(&cursor, &oldDtd->prefixTable);
  while (const NamedEntry* old = nameTableCursorNext(&cursor)) {
    const XML_Char* name = textPoolCopyString(&newDtd->namePool, old->name);
    if (!name || !nameTableLookupAs<NamespacePrefix>(salt, &newDtd->prefixTable, name, true)) return false;
  }
  return true;
}

// Needs the prefixes cloned already. A pointer into the old Dtd must not survive in the new one,
// so each prefix link is looked up again by name.
bool cloneAttributeKeys(std::uint64_t salt, Dtd* newDtd, const Dtd* oldDtd) {
  NameTableCursor cursor;
  nameTableCursorInit(&cursor, &oldDtd->attributeKeyTable);
  while (auto* old = static_cast<const AttributeKey*>(nameTableCursorNext(&cursor))) {
    const XML_Char* copy = textPoolCopyString(&newDtd->namePool, old->name);
    if (!copy) return false;
    auto* key = nameTableLookupAs<AttributeKey>(salt, &newDtd->attributeKeyTable, copy, true);
    if (!key) return false;
    key->mayNeedNormalizing = old->mayNeedNormalizing;
    // isXmlnsAttribute is set only on keys that have a prefix link, so copying it inside this
    // branch misses none. The default namespace is a member of the Dtd and not a table entry,
    // hence it is recognised by address and mapped to the new Dtd's own member.
    if (old->prefix) {
      key->isXmlnsAttribute = old->isXmlnsAttribute;
      key->prefix = old->prefix == &oldDtd->defaultNamespace
                        ? &newDtd->defaultNamespace
                        : findByName<NamespacePrefix>(salt, &newDtd->prefixTable, old->prefix->name);
    }
  }
  return true;
}

bool cloneElementDecls(std::uint64_t salt, Dtd* newDtd, const Dtd* oldDtd, const XML_MemorySuite* suite) {
  NameTableCursor cursor;
  nameTableCursorInit(&cursor, &oldDtd->elementTable);
  while (auto* old = static_cast<const ElementDecl*>(nameTableCursorNext(&cursor))) {
    const XML_Char* name = textPoolCopyString(&newDtd->namePool, old->name);
    if (!name) return false;
    auto* decl = nameTableLookupAs<ElementDecl>(salt, &newDtd->elementTable, name, true);
    if (!decl) return false;
    if (old->defaultCount > 0) {
      if (!resizeDefaults(decl, old->defaultCount, suite)) return false;
      newDtd->elementTypesOwnArrays = true;
    }
    if (old->idAttribute)
      decl->idAttribute = findByName<AttributeKey>(salt, &newDtd->attributeKeyTable, old->idAttribute->name);
    if (old->prefix) {
      decl->prefix = findByName<NamespacePrefix>(salt, &newDtd->prefixTable, old->prefix->name);
      decl->prefixLength = old->prefixLength;
    }
    for (int i = 0; i < old->defaultCount; ++i) {
      const AttributeDefault& from = old->defaults[i];
      AttributeDefault& to = decl->defaults[i];
      to.key = findByName<AttributeKey>(salt, &newDtd->attributeKeyTable, from.key->name);
      to.valueIsCdata = from.valueIsCdata;
      to.value = nullptr;
      if (from.value && !(to.value = textPoolCopyString(&newDtd->namePool, from.value))) return false;
      ++decl->defaultCount;
      if (to.key) to.key->hasDefaults = true;
    }
  }
  return true;
}

}  // namespace

DtdEntities* dtdEntities(Dtd* dtd) {
  if (dtd->entities) return dtd->entities;
  // The Dtd's suite, which every one of its tables carries.
  const XML_MemorySuite* suite = &dtd->elementTable.memorySuite;
  auto* entities = static_cast<DtdEntities*>(suite->malloc(sizeof(DtdEntities)));
  if (!entities) return nullptr;
  nameTableInit(&entities->generalEntityTable, suite);
  nameTableInit(&entities->paramEntityTable, suite);
  textPoolInit(&entities->valuePool, suite);
  dtd->entities = entities;
  return entities;
}

// A Dtd whose record itself comes from the suite. ownsRecord is set after initDtd, which resets
// it, and tells freeDtd to free the record too.
Dtd* makeDtd(const XML_MemorySuite* suite) {
  auto* dtd = static_cast<Dtd*>(suite->malloc(sizeof(Dtd)));
  if (!dtd) return nullptr;
  initDtd(dtd, suite);
  dtd->ownsRecord = true;
  return dtd;
}

void initDtd(Dtd* dtd, const XML_MemorySuite* suite, DtdFirstBlocks* firstBlocks) {
  dtd->ownsRecord = false;
  dtd->entities = nullptr;
  nameTableInit(&dtd->elementTable, suite, firstBlocks ? &firstBlocks->elementTypes : nullptr);
  nameTableInit(&dtd->attributeKeyTable, suite, firstBlocks ? &firstBlocks->attributeKeys : nullptr);
  nameTableInit(&dtd->prefixTable, suite, firstBlocks ? &firstBlocks->prefixes : nullptr);
  textPoolInit(&dtd->namePool, suite, firstBlocks ? &firstBlocks->names : nullptr);
  dtd->processDeclarations = true;
  dtd->sawParamEntityRefs = false;
  dtd->declaredStandalone = false;
  dtd->externalParamEntityLoaded = false;
  dtd->defaultNamespace.name = nullptr;
  dtd->defaultNamespace.binding = nullptr;
  resetScaffold(dtd);
  dtd->elementTypesOwnArrays = false;
  recentNamesInit(&dtd->recentElements, firstBlocks ? firstBlocks->recentElements : nullptr,
                  firstBlocks ? std::size(firstBlocks->recentElements) : 0);
  recentNamesInit(&dtd->recentAttributeKeys, firstBlocks ? firstBlocks->recentAttributeKeys : nullptr,
                  firstBlocks ? std::size(firstBlocks->recentAttributeKeys) : 0);
  dtd->lastTagElement = nullptr;
  dtd->attributeOrderCount = 0;
  dtd->tagSerial = 0;
  dtd->mayHoldDeclarations = false;
  dtd->holdsKeptVocabulary = false;
}

// Declarations go first, because releasing the default arrays walks the element table that
// clearVocabulary empties. The name pool goes last: element, attribute and prefix names live in
// it, so it can be cleared only when those tables are.
void clearDtd(Dtd* dtd, const XML_MemorySuite* suite) {
  clearDeclarations(dtd, suite);
  clearVocabulary(dtd);
  textPoolClear(&dtd->namePool);
}

void clearDeclarations(Dtd* dtd, const XML_MemorySuite* suite) {
  releaseDefaults(dtd, suite);
  // Kept for the next document, as the tables' blocks are.
  if (DtdEntities* entities = dtd->entities) {
    nameTableClear(&entities->generalEntityTable);
    nameTableClear(&entities->paramEntityTable);
    textPoolClear(&entities->valuePool);
  }
  dtd->externalParamEntityLoaded = false;
  dtd->defaultNamespace.name = nullptr;
  dtd->defaultNamespace.binding = nullptr;
  // Most documents declare no element type: no call for arrays never made.
  releaseIfAllocated(*suite, dtd->scaffIndex);
  releaseIfAllocated(*suite, dtd->scaffoldNodes);
  resetScaffold(dtd);
  dtd->processDeclarations = true;
  dtd->sawParamEntityRefs = false;
  dtd->declaredStandalone = false;
  dtd->mayHoldDeclarations = false;
}

// The recent-name caches and lastTagElement point at records of these tables, so they must be
// emptied together with them. The name strings stay in namePool until clearDtd clears it.
void clearVocabulary(Dtd* dtd) {
  recentNamesClear(&dtd->recentElements);
  recentNamesClear(&dtd->recentAttributeKeys);
  dtd->lastTagElement = nullptr;
  dtd->attributeOrderCount = 0;
  dtd->tagSerial = 0;
  nameTableClear(&dtd->elementTable);
  nameTableClear(&dtd->attributeKeyTable);
  nameTableClear(&dtd->prefixTable);
  dtd->holdsKeptVocabulary = false;
}

void freeDtd(Dtd* dtd, bool isRootParser, const XML_MemorySuite* suite) {
  if (!dtd) return;
  releaseDefaults(dtd, suite);
  if (DtdEntities* entities = dtd->entities) {
    nameTableDestroy(&entities->generalEntityTable);
    nameTableDestroy(&entities->paramEntityTable);
    textPoolDestroy(&entities->valuePool);
    suite->free(entities);
    dtd->entities = nullptr;
  }
  nameTableDestroy(&dtd->elementTable);
  nameTableDestroy(&dtd->attributeKeyTable);
  nameTableDestroy(&dtd->prefixTable);
  recentNamesRelease(&dtd->recentElements, *suite);
  recentNamesRelease(&dtd->recentAttributeKeys, *suite);
  textPoolDestroy(&dtd->namePool);
  if (isRootParser) {
    releaseIfAllocated(*suite, dtd->scaffIndex);
    releaseIfAllocated(*suite, dtd->scaffoldNodes);
  }
  if (dtd->ownsRecord) suite->free(dtd);
}

bool cloneDtd(std::uint64_t salt, Dtd* newDtd, const Dtd* oldDtd, const XML_MemorySuite* suite) {
  if (!clonePrefixes(salt, newDtd, oldDtd) || !cloneAttributeKeys(salt, newDtd, oldDtd) ||
      !cloneElementDecls(salt, newDtd, oldDtd, suite))
    return false;
  if (const DtdEntities* oldEntities = oldDtd->entities) {
    DtdEntities* entities = dtdEntities(newDtd);
    if (!entities ||
        !cloneEntityTable(salt, &entities->generalEntityTable, &newDtd->namePool, &oldEntities->generalEntityTable) ||
        !cloneEntityTable(salt, &entities->paramEntityTable, &newDtd->namePool, &oldEntities->paramEntityTable))
      return false;
  }
  newDtd->externalParamEntityLoaded = oldDtd->externalParamEntityLoaded;
  newDtd->processDeclarations = oldDtd->processDeclarations;
  newDtd->sawParamEntityRefs = oldDtd->sawParamEntityRefs;
  newDtd->declaredStandalone = oldDtd->declaredStandalone;

  // The scaffold arrays are shared, not copied; only the root releases them.
  newDtd->inElementDecl = oldDtd->inElementDecl;
  newDtd->scaffoldNameBytes = oldDtd->scaffoldNameBytes;
  newDtd->scaffoldCapacity = oldDtd->scaffoldCapacity;
  newDtd->scaffoldDepth = oldDtd->scaffoldDepth;
  newDtd->scaffoldNodes = oldDtd->scaffoldNodes;
  newDtd->scaffIndex = oldDtd->scaffIndex;
  return true;
}

// Entities are rebuilt with all their strings in newPool. A system literal marks an external
// entity, which has a base and perhaps a public literal; without one the entity is internal and
// its text is copied by length.
bool cloneEntityTable(std::uint64_t salt, NameTable* newTable, TextPool* newPool, const NameTable* oldTable) {
  // Entities declared in one stretch share one base pointer; copy it once.
  const XML_Char* cachedOldBase = nullptr;
  const XML_Char* cachedNewBase = nullptr;

  NameTableCursor cursor;
  nameTableCursorInit(&cursor, oldTable);
  while (auto* old = static_cast<const EntityDecl*>(nameTableCursorNext(&cursor))) {
    const XML_Char* name = textPoolCopyString(newPool, old->name);
    if (!name) return false;
    auto* entity = nameTableLookupAs<EntityDecl>(salt, newTable, name, true);
    if (!entity) return false;
    if (old->systemLiteral) {
      if (!(entity->systemLiteral = textPoolCopyString(newPool, old->systemLiteral))) return false;
      if (old->baseUri) {
        // Compared by address, not by text, and only the last base is remembered: bases in the
        // order A, A, B take two copies, while A, B, A take three.
        if (old->baseUri != cachedOldBase) {
          if (!(cachedNewBase = textPoolCopyString(newPool, old->baseUri))) return false;
          cachedOldBase = old->baseUri;
        }
        entity->baseUri = cachedNewBase;
      }
      if (old->publicLiteral && !(entity->publicLiteral = textPoolCopyString(newPool, old->publicLiteral)))
        return false;
    } else {
      const XML_Char* text = old->textLength > 0 ? old->text : "";
      if (!(entity->text = textPoolCopyStringN(newPool, text, old->textLength))) return false;
      entity->textLength = old->textLength;
    }
    if (old->notationName && !(entity->notationName = textPoolCopyString(newPool, old->notationName))) return false;
    entity->isParameter = old->isParameter;
    entity->declaredInInternalSubset = old->declaredInInternalSubset;
  }
  return true;
}

// Finds or creates the element type, resolving the prefix of a new one whether or not namespaces
// are in use. Null means out of memory.
ElementDecl* lookupElementDecl(Dtd* dtd, std::uint64_t salt, const Encoding* enc, const char* nameStart,
                               const char* nameEnd) {
  TextPool* pool = &dtd->namePool;
  const XML_Char* name = textPoolStoreString(pool, enc, nameStart, nameEnd);
  if (!name) return nullptr;
  auto* decl = nameTableLookupAs<ElementDecl>(salt, &dtd->elementTable, name, true);
  // The table keeps the pointer it was given only for a new entry. A different name pointer thus
  // means the element type was already known, and the fresh copy is dropped.
  if (!decl || decl->name != name) {
    textPoolDiscard(pool);
    return decl;
  }
  // Taken before textPoolFinish, after which the pool no longer measures this string; the NUL is
  // not counted. Finishing must also precede attachElementPrefix, which may build a prefix as the
  // pool's next unfinished string.
  const auto length = static_cast<std::size_t>(textPoolLength(pool) - 1);
  textPoolFinish(pool);
  return attachElementPrefix(dtd, salt, decl, length) ? decl : nullptr;
}

// For "svg:rect" the prefix is "svg" and prefixLength is 3. A name without a colon succeeds and
// leaves the record as it is. The prefix needs a copy of its own, since a colon and not a NUL
// follows it in the element name.
bool attachElementPrefix(Dtd* dtd, std::uint64_t salt, ElementDecl* elementDecl, std::size_t length) {
  const XML_Char* colon = firstColon(elementDecl->name, length);
  if (!colon) return true;
  NamespacePrefix* prefix =
      internPrefix(dtd, salt, elementDecl->name, static_cast<std::size_t>(colon - elementDecl->name), false);
  if (!prefix) return false;
  elementDecl->prefix = prefix;
  elementDecl->prefixLength = static_cast<std::size_t>(colon - elementDecl->name);
  return true;
}

namespace {

// A finished copy of the tag name (length characters before its NUL) in
// pool. Null: out of memory.
const XML_Char* copyTagName(TextPool* pool, const XML_Char* name, std::size_t length) {
  // The source name has a NUL at name[length], so one byte more than the name may be read.
  if (!storeName(pool, name, length, name + length + 1)) {
    textPoolDiscard(pool);
    return nullptr;
  }
  // Read before textPoolFinish, which moves stringStart on to the next string.
  const XML_Char* copy = pool->stringStart;
  textPoolFinish(pool);
  return copy;
}

ElementDecl* findOrCreateElementDecl(Dtd* dtd, std::uint64_t salt, bool namespaceAware, const XML_Char* name,
                                     std::size_t length) {
  if (NamedEntry* recent = recentNamesFind(&dtd->recentElements, name, length))
    return static_cast<ElementDecl*>(recent);
  std::uint64_t hash;
  auto* decl = static_cast<ElementDecl*>(nameTableFindBytes(salt, &dtd->elementTable, name, length, &hash));
  if (!decl) {
    const XML_Char* copy = copyTagName(&dtd->namePool, name, length);
    if (!copy) return nullptr;
    decl = static_cast<ElementDecl*>(nameTableAddAbsent(salt, &dtd->elementTable, copy, hash, sizeof(ElementDecl)));
    if (!decl) return nullptr;
    if (namespaceAware && !attachElementPrefix(dtd, salt, decl, length)) return nullptr;
  }
  if (!recentNamesRemember(&dtd->recentElements, decl, length, dtd->elementTable)) return nullptr;
  return decl;
}

}  // namespace

// Also records which tag followed which: after the tags a, b, a, the successor of a is b and that
// of b is a. nameLength is set here because the lookups that create records leave it unset.
ElementDecl* elementDeclForUnguessedTag(Dtd* dtd, std::uint64_t salt, bool namespaceAware, const XML_Char* name,
                                        std::size_t length) {
  ElementDecl* previous = dtd->lastTagElement;
  ElementDecl* decl = findOrCreateElementDecl(dtd, salt, namespaceAware, name, length);
  if (!decl) return nullptr;
  decl->nameLength = length;
  if (previous) previous->successor = decl;
  // Updated only after the lookup, because internPrefix uses lastTagElement as the previous tag
  // whose prefix the new one may share.
  dtd->lastTagElement = decl;
  return decl;
}

namespace {

// A key not in the table yet: the pool holds the NUL-terminated name as an
// unfinished string. `searched`: nameTableFindBytes has just not found the
// name and gave `hash`.
AttributeKey* createAttributeKey(Dtd* dtd, std::uint64_t salt, bool namespaceAware, std::uint64_t hash,
                                 bool searched) {
  TextPool* pool = &dtd->namePool;
  const XML_Char* name = pool->stringStart;
  NameTable* table = &dtd->attributeKeyTable;
  auto* key = static_cast<AttributeKey*>(searched ? nameTableAddAbsent(salt, table, name, hash, sizeof(AttributeKey))
                                                  : nameTableLookupHashed(salt, table, name, hash, sizeof(AttributeKey)));
  if (!key || key->name != name) {
    textPoolDiscard(pool);
    return key;
  }
  textPoolFinish(pool);
  if (!namespaceAware) return key;

  // The finished name ends just before the pool's next string.
  const auto length = static_cast<std::size_t>(pool->stringStart - name - 1);
  const XML_Char* colon = firstColon(name, length);
  const std::size_t prefixLength = colon ? static_cast<std::size_t>(colon - name) : length;
  if (declaresNamespace(name, prefixLength)) {
    // Everything after "xmlns:" names the prefix, in place.
    key->prefix = colon ? internPrefix(dtd, salt, colon + 1, length - prefixLength - 1, true) : &dtd->defaultNamespace;
    if (!key->prefix) return nullptr;
    key->isXmlnsAttribute = true;
  } else if (colon) {
    key->prefix = internPrefix(dtd, salt, name, prefixLength, false);
    if (!key->prefix) return nullptr;
  }
  return key;
}

}  // namespace

bool copyUtf16NameAsUtf8(const Encoding* enc, const char* nameStart, const char* nameEnd, const char* readableEnd,
                         Utf8NameCopy* copy) {
  if (enc->minCharBytes != 2 || nameEnd - nameStart > Utf8NameCopy::kCapacity) return false;
  const std::ptrdiff_t units = (nameEnd - nameStart) / 2;
  if (units <= 8 && readableEnd - nameStart >= 16) {
    if (narrowShortAsciiGroup(enc, nameStart, units, copy->bytes)) {
      copy->length = static_cast<std::size_t>(units);
      return true;
    }
  }
  const char* from = nameStart;
  char* to = copy->bytes;
  // GCC takes the limit, a pointer to const into the unwritten copy, for a
  // read of it; the converter only compares it.
#if defined(__GNUC__) && !defined(__clang__)
#  pragma GCC diagnostic push
#  pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
  enc->toUtf8(enc, &from, nameEnd, &to, copy->bytes + Utf8NameCopy::kCapacity);
#if defined(__GNUC__) && !defined(__clang__)
#  pragma GCC diagnostic pop
#endif
  if (from != nameEnd) return false;
  std::memset(to, 0, 8);
  copy->length = static_cast<std::size_t>(to - copy->bytes);
  return true;
}

AttributeKey* lookupAttributeKeyUtf8(Dtd* dtd, std::uint64_t salt, bool namespaceAware, const XML_Char* name,
                                     std::size_t length) {
  RecentNames* recent = &dtd->recentAttributeKeys;
  if (NamedEntry* found = recentNamesFind(recent, name, length)) return static_cast<AttributeKey*>(found);
  std::uint64_t hash = 0;
  if (NamedEntry* found = nameTableFindBytes(salt, &dtd->attributeKeyTable, name, length, &hash)) {
    if (!recentNamesRemember(recent, found, length, dtd->attributeKeyTable)) return nullptr;
    return static_cast<AttributeKey*>(found);
  }
  TextPool* pool = &dtd->namePool;
  if (!textPoolAppendCharacters(pool, name, length) || !textPoolAppendChar(pool, '\0')) {
    textPoolDiscard(pool);
    return nullptr;
  }
  AttributeKey* key = createAttributeKey(dtd, salt, namespaceAware, hash, true);
  if (key && !recentNamesRemember(recent, key, length, dtd->attributeKeyTable)) return nullptr;
  return key;
}

AttributeKey* lookupAttributeKeyUtf8Hashed(Dtd* dtd, std::uint64_t salt, bool namespaceAware, const XML_Char* name,
                                           std::size_t length, std::uint64_t hash) {
  if (NamedEntry* found = nameTableFindHashed(&dtd->attributeKeyTable, name, length, hash))
    return static_cast<AttributeKey*>(found);
  TextPool* pool = &dtd->namePool;
  if (!textPoolAppendCharacters(pool, name, length) || !textPoolAppendChar(pool, '\0')) {
    textPoolDiscard(pool);
    return nullptr;
  }
  return createAttributeKey(dtd, salt, namespaceAware, hash, true);
}

AttributeKey* lookupAttributeKey(Dtd* dtd, std::uint64_t salt, bool namespaceAware, const Encoding* enc,
                                 const char* nameStart, const char* nameEnd) {
  if (enc->nativeUtf8)
    return lookupAttributeKeyUtf8(dtd, salt, namespaceAware, nameStart, static_cast<std::size_t>(nameEnd - nameStart));
  Utf8NameCopy copy;
  if (copyUtf16NameAsUtf8(enc, nameStart, nameEnd, nameEnd, &copy))
    return lookupAttributeKeyUtf8(dtd, salt, namespaceAware, copy.bytes, copy.length);
  return lookupConvertedAttributeKey(dtd, salt, namespaceAware, enc, nameStart, nameEnd);
}

AttributeKey* lookupConvertedAttributeKey(Dtd* dtd, std::uint64_t salt, bool namespaceAware, const Encoding* enc,
                                          const char* nameStart, const char* nameEnd) {
  RecentNames* recent = &dtd->recentAttributeKeys;
  TextPool* pool = &dtd->namePool;
  if (!textPoolStoreString(pool, enc, nameStart, nameEnd)) {
    textPoolDiscard(pool);
    return nullptr;
  }
  const std::size_t length = static_cast<std::size_t>(textPoolLength(pool) - 1);
  if (NamedEntry* found = recentNamesFind(recent, pool->stringStart, length)) {
    textPoolDiscard(pool);
    return static_cast<AttributeKey*>(found);
  }
  AttributeKey* key = createAttributeKey(dtd, salt, namespaceAware, nameHashBytes(salt, pool->stringStart, length), false);
  if (key && !recentNamesRemember(recent, key, length, dtd->attributeKeyTable)) return nullptr;
  return key;
}

bool addAttributeDefault(Dtd* dtd, std::uint64_t salt, ElementDecl* elementDecl, AttributeKey* attributeKey,
                         bool valueIsCdata, bool isId, const XML_Char* value, const XML_MemorySuite* suite) {
  if (value || isId) {
    // The first definition of an attribute is binding.
    if (findAttributeDefault(elementDecl, attributeKey, salt)) return true;
    if (isId && !elementDecl->idAttribute && !attributeKey->isXmlnsAttribute) elementDecl->idAttribute = attributeKey;
  }
  if (elementDecl->defaultCount == elementDecl->defaultCapacity) {
    if (elementDecl->defaultCapacity == 0) {
      if (!resizeDefaults(elementDecl, initialDefaultCapacity, suite)) {
        elementDecl->defaultCapacity = 0;
        return false;
      }
      dtd->elementTypesOwnArrays = true;
    } else {
      if (elementDecl->defaultCapacity > largestDoublableCapacity) return false;
      if (!resizeDefaults(elementDecl, elementDecl->defaultCapacity * 2, suite)) return false;
    }
  }
  const int position = elementDecl->defaultCount++;
  elementDecl->defaults[position] = AttributeDefault{attributeKey, valueIsCdata, value};
  attributeKey->hasDefaults = true;
  if (!valueIsCdata) attributeKey->mayNeedNormalizing = true;
  return true;
}

const AttributeDefault* findIndexedAttributeDefault(ElementDecl* elementDecl, const AttributeKey* key,
                                                    std::uint64_t salt) {
  if (elementDecl->indexedDefaults != elementDecl->defaultCount) catchUpDefaultIndex(elementDecl, salt);
  const AttributeDefault* found;
  probeDefaultIndex(elementDecl, key, defaultIndexHash(key, salt), &found);
  return found;
}

}  // namespace morvu::detail
