// Start-tag attributes: attribute keys, duplicate detection, value building
// with reference expansion and normalisation, declared defaults, the ID index,
// and expanded names in namespace-aware parsers.
//
// The spans of a tag, the keys of the listed attributes and the name/value
// list handed to the start-element handler are three arrays of one
// allocation. While the tag is processed the list holds the values and the
// key names; the last step writes the expanded names of keys with a prefix.
// Every tag has a serial number: a key listed in the tag carries it, so a
// repetition shows without any marks to clear afterwards.
#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>

#include "morvu_internals.h"
#include "tokenizer/ascii_runs.h"
#include "xmlparse/content.h"
#include "xmlparse/dtd_model.h"
#include "xmlparse/namespaces.h"
#include "xmlparse/parser.h"
#include "xmlparse/processor_kit.h"
#include "xmlparse/protection.h"
#include "xmlparse/text_pool.h"

namespace morvu::detail {

// One entry of the set that finds duplicate expanded attribute names.
struct ExpandedNameSlot {
  std::uint64_t version;  // belongs to the current tag only when equal to m_expandedNamesVersion
  std::uint64_t hash;
  std::size_t length;            // of the expanded name without a triplet's prefix
  const XML_Char* expandedName;  // as listed
};

namespace {

// Each tag takes the next lower version; after 0 every slot is marked stale
// again, once in four billion tags. The stale mark lies above every version a tag
// can have, so it never matches.
constexpr std::uint64_t kFirstTagVersion = std::numeric_limits<std::uint32_t>::max() - 1;
constexpr std::uint64_t kStaleSlotVersion = kFirstTagVersion + 1;
constexpr int kSpanCapacitySpare = 16;


// The key array has one entry per name/value pair of the list.
std::size_t keyIndex(int listSlot) { return static_cast<unsigned>(listSlot) / 2; }

bool appendChars(TextPool* pool, const XML_Char* chars, int count) {
  return count <= 0 || textPoolAppendCharacters(pool, chars, static_cast<std::size_t>(count));
}

// With its terminator.
bool appendString(TextPool* pool, const XML_Char* s) { return textPoolAppendCharacters(pool, s, std::strlen(s) + 1); }

bool poolEndsWithSpaceOrIsEmpty(const TextPool* pool) {
  return textPoolLength(pool) == 0 || textPoolLastChar(pool) == ' ';
}

// Reads the spans of the tag (which ends before end) into the attribute
// arrays, making room for them and the element's defaults. Returns the span
// count, or -1 when out of memory.
int collectSpans(Parser* parser, const Encoding* enc, const char* tagStart, const char* end, int defaultCount) {
  // The content scanner has recorded the spans of the tag it just accepted.
  StartTagRecord& record = parser->m_startTag;
  const int count = record.tagStart == tagStart ? record.count : recordTagAgain(parser, enc, tagStart, end);
  record.tagStart = nullptr;
  if (count > INT_MAX - defaultCount) return -1;
  if (count + defaultCount <= record.capacity) return count;
  if (count + defaultCount > INT_MAX - kSpanCapacitySpare) return -1;
  const int oldCapacity = record.capacity;
  if (!resizeAttributeArrays(parser, count + defaultCount + kSpanCapacitySpare)) return -1;
  if (count > oldCapacity) {
    // The spans past the old room were counted, not kept.
    recordTagAgain(parser, enc, tagStart, end);
    record.tagStart = nullptr;
  }
  return count;
}

// The key of the UTF-8 name, from the keys met on tags of this element type
// when the name is there (*guess: the place after the previous attribute's
// key, updated), else from the tables.
AttributeKey* keyOfUtf8Name(Dtd* dtd, std::uint64_t salt, bool namespaceAware, AttributeOrder* order, int* guess,
                            const XML_Char* name, std::size_t length, const char* readableEnd) {
  if (order) {
    const int place = attributeOrderFind(order, *guess, name, length, readableEnd);
    if (place >= 0) {
      *guess = place + 1;
      return order->keys[place];
    }
  }
  AttributeKey* key = lookupAttributeKeyUtf8(dtd, salt, namespaceAware, name, length);
  if (key && order) *guess = attributeOrderRemember(order, *guess, key, length) + 1;
  return key;
}

// The key of the attribute. UTF-8 names are compared as they stand, short
// UTF-16 names as a UTF-8 copy on the stack; other names go to the tables.
// `convertFrom` is the encoding of names that are not UTF-8, null for UTF-8
// (decided once per tag). One call of keyOfUtf8Name keeps it inline on the
// UTF-8 path.
AttributeKey* keyOfSpan(Dtd* dtd, std::uint64_t salt, bool namespaceAware, const Encoding* convertFrom,
                        AttributeOrder* order, int* guess, const AttributeSpan& span, const char* readableEnd) {
  const XML_Char* name = span.name;
  auto length = static_cast<std::size_t>(span.nameEnd - span.name);
  Utf8NameCopy copy;
  if (convertFrom) {
    if (!copyUtf16NameAsUtf8(convertFrom, span.name, span.nameEnd, readableEnd, &copy))
      return lookupConvertedAttributeKey(dtd, salt, namespaceAware, convertFrom, span.name, span.nameEnd);
    name = copy.bytes;
    length = copy.length;
    readableEnd = copy.bytes + sizeof copy.bytes;
  }
  return keyOfUtf8Name(dtd, salt, namespaceAware, order, guess, name, length, readableEnd);
}

// From this many attributes on, a UTF-8 tag has its keys looked up before
// its values are built (resolveKeysAhead): such a tag mostly names keys that
// are new or lie far apart in a large table, and each look-up would wait
// for memory in turn.
constexpr int kKeysAheadTag = 256;

// The keys of the tag's spans into keys[k] for span k (UTF-8 names), the
// table slot of each name fetched kAhead names before it is looked up, so
// that the waits for memory overlap. Returns the count of spans given a key:
// all of them, or the first one whose key ran out of memory. The attribute
// order of the element type is left alone: its few places serve tags of a
// few attributes.
[[gnu::noinline]] int resolveKeysAhead(Dtd* dtd, std::uint64_t salt, bool namespaceAware, const AttributeSpan* spans,
                                       int count, AttributeKey** keys) {
  constexpr int kAhead = 16;
  std::uint64_t hashes[kAhead];
  NameTable* table = &dtd->attributeKeyTable;
  bool reserved = false;
  const auto hashOf = [&](int k) {
    const std::uint64_t hash =
        nameHashBytes(salt, spans[k].name, static_cast<std::size_t>(spans[k].nameEnd - spans[k].name));
    nameTablePrefetch(table, hash);
    return hash;
  };
  for (int k = 0; k < kAhead && k < count; ++k) hashes[k] = hashOf(k);
  for (int k = 0; k < count; ++k) {
    // Once the slots hold the keys, room for the names still to come, should
    // they be new, when they outnumber the keys held: were they all known,
    // the slots would be at most twice what the keys need.
    if (!reserved && table->entryCount > kScannedRecords) {
      reserved = true;
      const auto remaining = static_cast<std::size_t>(count - k);
      if (remaining > table->entryCount) nameTableReserve(table, table->entryCount + remaining);
    }
    const std::uint64_t hash = hashes[k % kAhead];
    if (k + kAhead < count) hashes[k % kAhead] = hashOf(k + kAhead);
    const XML_Char* name = spans[k].name;
    AttributeKey* key = lookupAttributeKeyUtf8Hashed(dtd, salt, namespaceAware, name,
                                                     static_cast<std::size_t>(spans[k].nameEnd - name), hash);
    if (!key) return k;
    keys[k] = key;
  }
  return count;
}

// Sets *order to the attribute order of the element type for tags in `enc`
// (null: none), made on its second tag with attributes while the Dtd's
// allowance lasts. False: out of memory.
bool findAttributeOrder(Dtd* dtd, const Encoding* enc, ElementDecl* element, AttributeOrder** order) {
  *order = nullptr;
  if (!enc->nativeUtf8 && enc->minCharBytes != 2) return true;  // names meet the memory as UTF-8 (see keyOfSpan)
  if (element->attributeOrder || dtd->attributeOrderCount >= AttributeOrder::kAllowance) {
    *order = element->attributeOrder;
    return true;
  }
  // A type met once with attributes (as in a small message) gets no memory.
  if (!element->metWithAttributes) {
    element->metWithAttributes = true;
    return true;
  }
  auto* made = static_cast<AttributeOrder*>(nameTableCarve(&dtd->elementTable, sizeof(AttributeOrder)));
  if (!made) return false;
  element->attributeOrder = *order = made;
  ++dtd->attributeOrderCount;
  return true;
}

// The declared type of the attribute decides how its value is normalised.
bool isCdataValue(ElementDecl* element, const AttributeKey* key, std::uint64_t salt) {
  if (!key->mayNeedNormalizing) return true;
  const AttributeDefault* declared = findAttributeDefault(element, key, salt);
  return !declared || declared->valueIsCdata;
}

std::uint8_t probeStep(std::uint64_t hash, std::uint64_t mask, unsigned power) {
  return static_cast<std::uint8_t>((((hash & ~mask) >> (power - 1)) & (mask >> 2)) | 1);
}

// Makes the expanded-name set ready for `prefixed` names of a new tag.
bool prepareExpandedNameSet(Parser* parser, int prefixed) {
  if (parser->m_expandedNamesPower > 31) return false;
  const unsigned power = parser->m_expandedNamesPower;
  if ((static_cast<std::uint64_t>(prefixed) * 2 >> power) != 0) {
    unsigned smallest = power;
    while ((static_cast<std::uint64_t>(prefixed) >> smallest) != 0) ++smallest;
    unsigned newPower = smallest + 1 < 3 ? 3 : smallest + 1;
    if (newPower > 31) return false;
    const std::size_t slotCount = std::size_t{1} << newPower;
    auto* grown = static_cast<ExpandedNameSlot*>(
        parser->m_memory.realloc(parser->m_expandedNames, sizeof(ExpandedNameSlot) * slotCount));
    if (!grown) return false;
    parser->m_expandedNames = grown;
    parser->m_expandedNamesPower = static_cast<std::uint8_t>(newPower);
    for (std::size_t k = 0; k < slotCount; ++k) grown[k].version = kStaleSlotVersion;
    parser->m_expandedNamesVersion = kFirstTagVersion;
  } else if (parser->m_expandedNamesVersion == 0) {
    const std::size_t slotCount = std::size_t{1} << power;
    for (std::size_t k = 0; k < slotCount; ++k) parser->m_expandedNames[k].version = kStaleSlotVersion;
    parser->m_expandedNamesVersion = kFirstTagVersion;
  } else {
    // Slots of earlier tags carry other versions and never match.
    --parser->m_expandedNamesVersion;
  }
  return true;
}

// The free slot for expanded name [name, name + length) with this hash, or
// null when an earlier attribute of the tag has that name.
ExpandedNameSlot* findFreeExpandedNameSlot(Parser* parser, std::uint64_t hash, const XML_Char* name,
                                           std::size_t length) {
  const unsigned power = parser->m_expandedNamesPower;
  const std::uint64_t mask = (std::uint64_t{1} << power) - 1;
  const std::uint64_t version = parser->m_expandedNamesVersion;
  ExpandedNameSlot* slots = parser->m_expandedNames;
  std::uint64_t index = hash & mask;
  std::uint8_t step = 0;
  while (slots[index].version == version) {
    const ExpandedNameSlot& used = slots[index];
    if (used.hash == hash && used.length == length && std::memcmp(used.expandedName, name, length) == 0)
      return nullptr;
    if (!step) step = probeStep(hash, mask, power);
    index = index < step ? index + (mask + 1) - step : index - step;
  }
  return &slots[index];
}

// Builds the expanded name of a prefixed key in the pool (NUL-terminated, not
// finished); with triplets the separator and prefix follow once the caller
// has checked the name without them.
XML_ErrorCode appendExpandedName(Parser* parser, TextPool* pool, const AttributeKey* key) {
  PrefixBinding* binding = key->prefix->binding;
  if (!binding) {
    if (XML_ErrorCode error = bindingOfUnboundPrefix(parser, key->prefix, &binding); error != XML_ErrorCode::NoError)
      return error;
  }
  const XML_Char* localPart = std::strchr(key->name, ':') + 1;
  const auto uriLength = static_cast<std::size_t>(binding->uriLength);
  const std::size_t localBytes = std::strlen(localPart) + 1;
  if (!textPoolAppendTwo(pool, binding->uri, uriLength, localPart, localBytes)) return XML_ErrorCode::OutOfMemory;
  return XML_ErrorCode::NoError;
}

// Replaces the name of every listed key with a prefix by its expanded name,
// and rejects two names that expand alike. `prefixed` (at least one) keys of
// the list have a prefix.
XML_ErrorCode expandAttributeNames(Parser* parser, int listLength, int prefixed) {
  AttributeKey* const* keys = parser->m_attrKeys;
  const XML_Char** list = parser->m_attrList;
  // A single expanded name cannot be repeated: the set is needed from two on.
  const bool checkRepeats = prefixed > 1;
  if (checkRepeats && !prepareExpandedNameSet(parser, prefixed)) return XML_ErrorCode::OutOfMemory;
  const std::uint64_t salt = hashSaltOf(parser);
  TextPool* pool = &parser->m_scratchPool;
  for (int j = 0; j < listLength; j += 2) {
    const AttributeKey* key = keys[keyIndex(j)];
    if (!key->prefix) continue;
    XML_ErrorCode error = appendExpandedName(parser, pool, key);
    if (error != XML_ErrorCode::NoError) return error;
    // Compared without the prefix that triplets add.
    const std::size_t length = static_cast<std::size_t>(textPoolLength(pool) - 1);
    std::uint64_t hash = 0;
    ExpandedNameSlot* slot = nullptr;
    if (checkRepeats) {
      hash = nameHashBytes(salt, pool->stringStart, length);
      slot = findFreeExpandedNameSlot(parser, hash, pool->stringStart, length);
      if (!slot) return XML_ErrorCode::DuplicateAttribute;
    }
    if (parser->m_returnTriplets) {
      textPoolChop(pool);
      if (!textPoolAppendChar(pool, parser->m_nsSeparator) || !appendString(pool, key->prefix->name))
        return XML_ErrorCode::OutOfMemory;
    }
    // Growing the pool may have moved the string: its start is taken last.
    const XML_Char* expanded = pool->stringStart;
    textPoolFinish(pool);
    list[j] = expanded;
    if (slot) *slot = {parser->m_expandedNamesVersion, hash, length, expanded};
  }
  return XML_ErrorCode::NoError;
}

// Gives the binding a buffer of at least `needed` (at most INT_MAX -
// kBindingSpare) characters that keeps its namespace name. False: out of memory.
[[gnu::noinline]] bool growUriBuffer(Parser* parser, PrefixBinding* binding, int needed) {
  auto* uri = static_cast<XML_Char*>(parser->m_memory.malloc(static_cast<std::size_t>(needed + kBindingSpare)));
  if (!uri) return false;
  std::memcpy(uri, binding->uri, static_cast<std::size_t>(binding->uriLength));
  // Open elements expanded through this binding keep their names in its buffer.
  for (OpenTag* tag = parser->m_openTags; tag; tag = tag->parent)
    if (tag->name.text == binding->uri) tag->name.text = uri;
  releaseUriBuffer(parser->m_memory, binding);
  binding->uri = uri;
  binding->uriCapacity = needed + kBindingSpare;
  return true;
}

// What an open element keeps of its expanded name, so that its end tag can
// write it again (see rebuildExpandedName).
inline void noteExpandedName(TagName* tagName, PrefixBinding* binding, const XML_Char* localPart, int localLength,
                             const XML_Char* prefix, std::size_t prefixLength) {
  tagName->binding = binding;
  tagName->localPart = localPart;
  tagName->localLength = localLength;
  tagName->uriLength = binding->uriLength;
  tagName->prefix = prefix;
  tagName->prefixLength = static_cast<int>(prefixLength);
  tagName->text = binding->uri;
  binding->lastExpanded = tagName;
}

// The local part is shorter than the name, whose length is an int.
inline int localLengthOf(const TagName* tagName, const XML_Char* localPart) {
  return tagName->textLength - static_cast<int>(localPart - tagName->text);
}

// Does the binding's buffer hold the expanded name of tagName (local part at
// localPart) with prefixLength more characters for triplets?
inline bool expandedNameFits(const PrefixBinding* binding, const TagName* tagName, const XML_Char* localPart,
                             std::size_t prefixLength, std::int64_t* needed) {
  *needed = std::int64_t{binding->uriLength} + localLengthOf(tagName, localPart) + 1 +
            static_cast<std::int64_t>(prefixLength);
  return *needed <= binding->uriCapacity;
}

// Writes the expanded name of tagName, whose local part is at localPart,
// behind the namespace name and separator that the binding keeps in its
// buffer, which has room for it; with triplets the separator and the prefix
// (prefixLength characters with its terminator) follow. ShortName: the
// local part is shorter than 32 characters.
template <bool ShortName>
[[gnu::always_inline]] inline void placeExpandedName(Parser* parser, PrefixBinding* binding,
                                                     const XML_Char* localPart, TagName* tagName,
                                                     const XML_Char* prefix, std::size_t prefixLength) {
  const int localLength = localLengthOf(tagName, localPart);
  XML_Char* out = binding->uri + binding->uriLength;
  const auto localBytes = static_cast<std::size_t>(localLength) + 1;
  if (ShortName || localBytes <= 32)
    text_pool::copyShort(out, localPart, localBytes);
  else
    std::memcpy(out, localPart, localBytes);
  if (prefixLength) {
    out[localLength] = parser->m_nsSeparator;
    std::memcpy(out + localBytes, prefix, prefixLength);
  }
  noteExpandedName(tagName, binding, localPart, localLength, prefix, prefixLength);
}

// placeExpandedName, growing the binding's buffer first if need be.
XML_ErrorCode writeExpandedName(Parser* parser, PrefixBinding* binding, const XML_Char* localPart, TagName* tagName,
                                const XML_Char* prefix, std::size_t prefixLength) {
  std::int64_t needed;
  if (!expandedNameFits(binding, tagName, localPart, prefixLength, &needed)) {
    // A buffer's capacity is at most this: only a longer name can fail here.
    if (needed > INT_MAX - kBindingSpare || !growUriBuffer(parser, binding, static_cast<int>(needed)))
      return XML_ErrorCode::OutOfMemory;
  }
  placeExpandedName<false>(parser, binding, localPart, tagName, prefix, prefixLength);
  return XML_ErrorCode::NoError;
}

// Every case of expandElementName but its most common one: triplets (the
// prefix, if any, follows), a long local part or a buffer to grow.
[[gnu::noinline]] XML_ErrorCode writeExpandedNameOutOfLine(Parser* parser, PrefixBinding* binding,
                                                           const XML_Char* localPart, TagName* tagName) {
  const XML_Char* prefix = parser->m_returnTriplets ? binding->prefix->name : nullptr;
  if (!prefix) return writeExpandedName(parser, binding, localPart, tagName, nullptr, 0);
  const std::size_t length = std::strlen(prefix);
  if (length >= INT_MAX) return XML_ErrorCode::OutOfMemory;
  return writeExpandedName(parser, binding, localPart, tagName, prefix, length + 1);
}

[[gnu::noinline]] XML_ErrorCode expandThroughUnboundPrefix(Parser* parser, const ElementDecl* element,
                                                           TagName* tagName) {
  PrefixBinding* binding;
  if (XML_ErrorCode error = bindingOfUnboundPrefix(parser, element->prefix, &binding); error != XML_ErrorCode::NoError)
    return error;
  return writeExpandedNameOutOfLine(parser, binding, tagName->text + element->prefixLength + 1, tagName);
}

// The element's name as namespace name, separator, local part (and prefix
// with triplets), built in the buffer of the binding it goes through, behind
// the namespace name and separator it keeps there. Triplets, buffers to grow
// and unbound prefixes go out of line (as tail calls, so that this part saves
// no registers).
XML_ErrorCode expandElementName(Parser* parser, const ElementDecl* element, TagName* tagName) {
  PrefixBinding* binding;
  const XML_Char* localPart;
  if (element && element->prefix) {
    binding = element->prefix->binding;
    if (!binding) return expandThroughUnboundPrefix(parser, element, tagName);
    // The tag's name is the element type's: the local part follows its prefix and colon.
    localPart = tagName->text + element->prefixLength + 1;
  } else if (!(binding = parser->m_sharedDtd->defaultNamespace.binding)) {
    return XML_ErrorCode::NoError;
  } else {
    localPart = tagName->text;
  }
  std::int64_t needed;
  if (parser->m_returnTriplets || localLengthOf(tagName, localPart) >= 32 ||
      !expandedNameFits(binding, tagName, localPart, 0, &needed))
    return writeExpandedNameOutOfLine(parser, binding, localPart, tagName);
  placeExpandedName<true>(parser, binding, localPart, tagName, nullptr, 0);
  return XML_ErrorCode::NoError;
}

// A tag without attributes of an element type without defaults: nothing to
// list, mark or bind. element may be null for a name without a colon.
XML_ErrorCode finishBareTag(Parser* parser, const ElementDecl* element, TagName* tagName) {
  parser->m_specifiedAttrCount = 0;
  parser->m_idAttrIndex = -1;
  parser->m_attrList[0] = nullptr;
  if (parser->m_namespaceAware) return expandElementName(parser, element, tagName);
  return XML_ErrorCode::NoError;
}

// Must a reference to an undeclared entity in a value be an error?
bool entityDeclarationRequired(const Parser* parser, const TextPool* targetPool) {
  const Dtd* dtd = parser->m_sharedDtd;
  if (targetPool == &dtd->namePool) {
    if (!parser->m_prolog.inDocumentEntity) return false;
    return dtd->declaredStandalone ? parser->m_activeEntities == nullptr : !dtd->sawParamEntityRefs;
  }
  return !dtd->sawParamEntityRefs || dtd->declaredStandalone;
}

// The entities open in a value, innermost last, each with the place where
// the text that referenced it goes on. A few live in the record itself;
// deeper nesting moves them to the heap, so that it costs memory, not stack.
class OpenValueEntities {
 public:
  struct Entry {
    EntityDecl* entity;
    const char* resumeAt;
  };

  explicit OpenValueEntities(Parser* parser) : parser_(parser) {}
  OpenValueEntities(const OpenValueEntities&) = delete;
  OpenValueEntities& operator=(const OpenValueEntities&) = delete;
  ~OpenValueEntities() {
    if (entries_ != inline_) parser_->m_memory.free(entries_);
  }

  bool empty() const { return count_ == 0; }
  const Entry& top() const { return entries_[count_ - 1]; }
  Entry pop() { return entries_[--count_]; }

  // False when out of memory.
  bool push(EntityDecl* entity, const char* resumeAt) {
    if (count_ == capacity_ && !grow()) return false;
    entries_[count_++] = Entry{entity, resumeAt};
    return true;
  }

 private:
  bool grow() {
    if (capacity_ > INT_MAX / 2) return false;
    const int capacity = capacity_ * 2;
    const std::size_t bytes = static_cast<std::size_t>(capacity) * sizeof(Entry);
    void* block = entries_ == inline_ ? parser_->m_memory.malloc(bytes) : parser_->m_memory.realloc(entries_, bytes);
    if (!block) return false;
    if (entries_ == inline_) std::memcpy(block, inline_, sizeof inline_);
    entries_ = static_cast<Entry*>(block);
    capacity_ = capacity;
    return true;
  }

  static constexpr int kInlineEntries = 8;
  Parser* parser_;
  Entry inline_[kInlineEntries];
  Entry* entries_ = inline_;
  int count_ = 0;
  int capacity_ = kInlineEntries;
};

void closeValueEntity(Parser* parser, EntityDecl* entity) {
  entityTrackingClosed(parser, entity, __LINE__);
  entity->isOpen = false;
}

// A reference in a value: a predefined entity is appended at once; an
// internal entity to expand is stored in *toExpand (null otherwise).
XML_ErrorCode resolveEntityReference(Parser* parser, const Encoding* enc, const char* refStart, const char* refEnd,
                                     TextPool* pool, EntityDecl** toExpand) {
  *toExpand = nullptr;
  const bool isDocumentText = enc == parser->m_scanEncoding;
  const char* nameStart = refStart + enc->minCharBytes;
  const char* nameEnd = refEnd - enc->minCharBytes;
  if (int ch = enc->predefinedEntityChar(enc, nameStart, nameEnd)) {
    const XML_Char replacement = static_cast<XML_Char>(ch);
    accountingAdmit(parser, &replacement, &replacement + 1, __LINE__, AccountKind::EntityExpansion);
    return textPoolAppendChar(pool, replacement) ? XML_ErrorCode::NoError : XML_ErrorCode::OutOfMemory;
  }
  Dtd* dtd = parser->m_sharedDtd;
  TextPool* names = secondScratchPool(parser);
  const XML_Char* name = names ? textPoolStoreString(names, enc, nameStart, nameEnd) : nullptr;
  if (!name) return XML_ErrorCode::OutOfMemory;
  EntityDecl* entity = findEntity(dtd, hashSaltOf(parser), name, false);
  textPoolDiscard(names);
  XML_ErrorCode error = XML_ErrorCode::NoError;
  if (entityDeclarationRequired(parser, pool)) {
    if (!entity)
      error = XML_ErrorCode::UndefinedEntity;
    else if (!entity->declaredInInternalSubset)
      error = XML_ErrorCode::EntityDeclaredInParamEntity;
  } else if (!entity) {
    return XML_ErrorCode::NoError;  // declared, perhaps, where it was not read
  }
  if (error == XML_ErrorCode::NoError) {
    if (entity->isOpen)
      error = XML_ErrorCode::RecursiveEntityRef;
    else if (entity->notationName)
      error = XML_ErrorCode::BinaryEntityRef;
    else if (!entity->text)
      error = XML_ErrorCode::ExternalEntityRefInAttribute;
  }
  if (error != XML_ErrorCode::NoError) {
    if (isDocumentText) parser->m_eventStart = refStart;
    return error;
  }
  *toExpand = entity;
  return XML_ErrorCode::NoError;
}

// Whether a plain run of a value may be taken in one piece: its bytes are
// not accounted, or the quick verdict, which the run's tokens would each get
// alike, admits them (and counts them).
bool admitsPlainRun(Parser* parser, const char* from, const char* to, AccountKind account) {
  if (account == AccountKind::None) return true;
  return account == AccountKind::Direct && !parser->m_parentParser &&
         accountingAdmitDirectQuickly(parser->m_amplification, from, to);
}

// Spaced CDATA values as written: a CDATA value whose only change under the
// rules of other types would be its spaces, all of it plain ASCII, is one
// run of collectAttributeValue's first shortcut (NativeCdataValue takes
// the word bytes and the space), accounted alike: built, it would be its text
// as written. Path data and style lists, which begin or end with a space,
// are stored in one copy.
bool keepsSpacedCdataValue(Parser* parser, const Encoding* enc, const AttributeSpan& span, AccountKind account) {
  return span.valueChanges == kValueSpacesChange && enc->nativeUtf8 && span.valueEnd - span.valueStart > 1 &&
         admitsPlainRun(parser, span.valueStart, span.valueEnd, account);
}

// Appends the value [from, to) to pool, expanding entity references in
// place; entity texts are read one after the other from the open list.
XML_ErrorCode collectAttributeValue(Parser* parser, const Encoding* valueEnc, bool cdataValue, const char* from,
                                    const char* valueEnd, TextPool* pool, AccountKind valueAccount) {
  OpenValueEntities open(parser);
  const Encoding* enc = valueEnc;
  const char* to = valueEnd;
  AccountKind account = valueAccount;
  XML_ErrorCode error = XML_ErrorCode::NoError;
  while (error == XML_ErrorCode::NoError) {
    // In a CDATA value of an object whose ASCII bytes stand for themselves,
    // a run of them but "<" and "&" stays as written, spaces, quotes and
    // ">" included: one copy instead of a token per word. The bytes are
    // accounted as the tokens of the run would be, or the run is left to them.
    if (cdataValue && enc->nativeUtf8 && to - from > 1) {
      const char* runEnd = skipAsciiRun<AsciiFlag::NativeCdataValue>(from, to);
      if (runEnd - from > 1 && admitsPlainRun(parser, from, runEnd, account)) {
        if (!textPoolAppendCharacters(pool, from, static_cast<std::size_t>(runEnd - from)))
          return XML_ErrorCode::OutOfMemory;
        from = runEnd;
        continue;
      }
    }
    const bool isDocumentText = enc == parser->m_scanEncoding;
    const char* next = from;
    const TokenKind tok = enc->scanAttributeValue(enc, from, to, &next);
    if (tok == TokenKind::TrailingCarriageReturn) next = from + enc->minCharBytes;
    // The cheapest test first: values of empty-element tags come with None.
    if (account != AccountKind::None && isAccountedToken(tok) &&
        !accountingAdmitToken(parser, from, next, __LINE__, account)) {
      error = XML_ErrorCode::AmplificationLimitBreached;
      break;
    }
    switch (tok) {
      case TokenKind::NoInput: {
        if (open.empty()) return XML_ErrorCode::NoError;
        // The entity's text has ended: back to the text that referenced it.
        const OpenValueEntities::Entry ended = open.pop();
        closeValueEntity(parser, ended.entity);
        next = ended.resumeAt;
        if (open.empty()) {
          enc = valueEnc;
          to = valueEnd;
          account = valueAccount;
        } else {
          to = open.top().entity->text + open.top().entity->textLength;
        }
        break;
      }
      case TokenKind::Invalid:
        if (isDocumentText) parser->m_eventStart = next;
        error = XML_ErrorCode::NotWellFormed;
        break;
      case TokenKind::Partial:
        if (isDocumentText) parser->m_eventStart = from;
        error = XML_ErrorCode::NotWellFormed;
        break;
      case TokenKind::DataChars:
        if (!textPoolAppend(pool, enc, from, next)) error = XML_ErrorCode::OutOfMemory;
        break;
      case TokenKind::TrailingCarriageReturn:
      case TokenKind::DataNewline:
      case TokenKind::AttributeValueSpace:
        if (!cdataValue && poolEndsWithSpaceOrIsEmpty(pool)) break;
        if (!textPoolAppendChar(pool, ' ')) error = XML_ErrorCode::OutOfMemory;
        break;
      case TokenKind::CharRef: {
        const int codePoint = enc->charRefValue(enc, from);
        if (codePoint < 0) {
          if (isDocumentText) parser->m_eventStart = from;
          error = XML_ErrorCode::InvalidCharNumberRef;
          break;
        }
        if (!cdataValue && codePoint == 0x20 && poolEndsWithSpaceOrIsEmpty(pool)) break;
        XML_Char utf8[4];
        if (!appendChars(pool, utf8, XmlUtf8Encode(codePoint, utf8))) error = XML_ErrorCode::OutOfMemory;
        break;
      }
      case TokenKind::EntityRef: {
        EntityDecl* entity = nullptr;
        error = resolveEntityReference(parser, enc, from, next, pool, &entity);
        if (error != XML_ErrorCode::NoError || !entity) break;
        if (!open.push(entity, next)) {
          error = XML_ErrorCode::OutOfMemory;
          break;
        }
        entity->isOpen = true;
        entityTrackingOpened(parser, entity, __LINE__);
        enc = parser->m_utf8Encoding;
        next = entity->text;
        to = entity->text + entity->textLength;
        account = AccountKind::EntityExpansion;
        break;
      }
      default:
        if (isDocumentText) parser->m_eventStart = from;
        error = XML_ErrorCode::UnexpectedParserState;
        break;
    }
    from = next;
  }
  // The parse fails: the open entities close, innermost first.
  while (!open.empty()) closeValueEntity(parser, open.pop().entity);
  return error;
}

}  // namespace

const XML_Char** attributeList(Parser* parser) { return parser->m_attrList; }

int recordTagAgain(Parser* parser, const Encoding* enc, const char* tagStart, const char* end) {
  const char* next = tagStart;
  enc->scanContentRecording(enc, tagStart, end, &next, &parser->m_startTag);
  return parser->m_startTag.count;
}

XML_ErrorCode processTagWithoutElementType(Parser* parser, TagName* tagName) {
  parser->m_startTag.tagStart = nullptr;
  return finishBareTag(parser, nullptr, tagName);
}

namespace {

// The arrays in a block of `total` bytes: the first blocks' while they fit,
// else allocated, keeping the bytes of the old block as realloc would.
void* attributeArraysBlock(Parser* parser, std::size_t total) {
  unsigned char* embedded = firstBlocksOf(parser)->attributeArrays;
  constexpr std::size_t embeddedBytes = sizeof firstBlocksOf(parser)->attributeArrays;
  void* old = parser->m_startTag.spans;
  if (!old && total <= embeddedBytes) return embedded;
  if (old != embedded) return old ? parser->m_memory.realloc(old, total) : parser->m_memory.malloc(total);
  if (total <= embeddedBytes) return embedded;
  void* block = parser->m_memory.malloc(total);
  if (block) std::memcpy(block, embedded, embeddedBytes);
  return block;
}

}  // namespace

void releaseAttributeArrays(Parser* parser) {
  if (parser->m_startTag.spans != static_cast<void*>(firstBlocksOf(parser)->attributeArrays))
    parser->m_memory.free(parser->m_startTag.spans);
  parser->m_startTag.spans = nullptr;
}

bool resizeAttributeArrays(Parser* parser, int capacity) {
  const auto count = static_cast<std::size_t>(capacity);
  constexpr std::size_t bytesPerAttribute = sizeof(AttributeSpan) + sizeof(AttributeKey*) + 2 * sizeof(const XML_Char*);
  if (capacity < 0 || count > (SIZE_MAX - sizeof(const XML_Char*)) / bytesPerAttribute) return false;
  const std::size_t spanBytes = sizeof(AttributeSpan) * count;
  const std::size_t keyBytes = sizeof(AttributeKey*) * count;
  const std::size_t listBytes = sizeof(const XML_Char*) * (2 * count + 1);
  // The key and list arrays start at multiples of their alignment.
  static_assert(sizeof(AttributeSpan) % alignof(AttributeKey*) == 0);
  static_assert(alignof(const XML_Char*) == alignof(AttributeKey*));
  const std::size_t total = spanBytes + keyBytes + listBytes;
  static_assert(attributeArraysBytes(1) == bytesPerAttribute + sizeof(const XML_Char*));
  void* block = attributeArraysBlock(parser, total);
  if (!block) return false;
  auto* bytes = static_cast<unsigned char*>(block);
  parser->m_startTag = {nullptr, nullptr, 0, capacity, static_cast<AttributeSpan*>(block)};
  parser->m_attrKeys = static_cast<AttributeKey**>(static_cast<void*>(bytes + spanBytes));
  parser->m_attrList = static_cast<const XML_Char**>(static_cast<void*>(bytes + spanBytes + keyBytes));
  return true;
}

XML_ErrorCode buildAttributeValue(Parser* parser, const Encoding* enc, bool cdataValue, const char* from,
                                  const char* to, TextPool* targetPool, AccountKind account) {
  XML_ErrorCode error = collectAttributeValue(parser, enc, cdataValue, from, to, targetPool, account);
  if (error != XML_ErrorCode::NoError) return error;
  if (!cdataValue && textPoolLength(targetPool) > 0 && textPoolLastChar(targetPool) == ' ') textPoolChop(targetPool);
  return textPoolAppendChar(targetPool, '\0') ? XML_ErrorCode::NoError : XML_ErrorCode::OutOfMemory;
}

namespace {

// How the listing of a start tag's attributes ended; returned in registers.
struct AttributeListing {
  XML_ErrorCode error;
  int listed;    // list slots filled
  int prefixed;  // listed keys with a prefix
};

// Lists the tag's spanCount attributes (the tag's number is serial): keys,
// values, namespace declarations bound. With KeysAhead, keys[k] holds the
// key of span k when k < resolved (the loop writes only the entries up to
// the one it reads); the span at resolved ran out of memory.
template <bool KeysAhead>
[[gnu::always_inline]] inline AttributeListing listAttributes(Parser* parser, std::uint64_t salt, const Encoding* enc,
                                                              const char* readableEnd, ElementDecl* element,
                                                              int spanCount, std::uint64_t serial,
                                                              PrefixBinding** bindingList, AccountKind account,
                                                              int resolved) {
  constexpr XML_ErrorCode kOutOfMemory = XML_ErrorCode::OutOfMemory;
  Dtd* dtd = parser->m_sharedDtd;
  TextPool* pool = &parser->m_scratchPool;
  int guess = 0;  // place of the next key among those of the element type
  AttributeOrder* order = nullptr;
  if (!KeysAhead && spanCount > 0 && !findAttributeOrder(dtd, enc, element, &order)) return {kOutOfMemory, 0, 0};
  AttributeKey** keys = parser->m_attrKeys;
  const XML_Char** list = parser->m_attrList;
  const Encoding* const convertNamesFrom = enc->nativeUtf8 ? nullptr : enc;
  int listed = 0;
  int prefixed = 0;
  for (int k = 0; k < spanCount; ++k) {
    const AttributeSpan& span = parser->m_startTag.spans[k];
    AttributeKey* key = KeysAhead ? (k < resolved ? keys[k] : nullptr)
                                  : keyOfSpan(dtd, salt, parser->m_namespaceAware, convertNamesFrom, order, &guess,
                                              span, readableEnd);
    if (!key) return {kOutOfMemory, 0, 0};
    if (key->listedInTag == serial) {
      if (enc == parser->m_scanEncoding) parser->m_eventStart = span.name;
      return {XML_ErrorCode::DuplicateAttribute, 0, 0};
    }
    key->listedInTag = serial;
    NamespacePrefix* const prefix = key->prefix;
    if (prefix && key->isXmlnsAttribute && valueAsWritten(span) && enc->nativeUtf8) {
      // A namespace declaration whose value is its text as written: the
      // binding copies it from the input, and it is not listed.
      XML_ErrorCode error = bindPrefix(parser, prefix, key, span.valueStart,
                                       static_cast<std::size_t>(span.valueEnd - span.valueStart), bindingList);
      if (error != XML_ErrorCode::NoError) return {error, 0, 0};
      continue;
    }
    keys[keyIndex(listed)] = key;
    list[listed] = key->name;
    const XML_Char* value;
    if (!valueAsWritten(span)) {
      const bool cdataValue = isCdataValue(element, key, salt);
      if (cdataValue && keepsSpacedCdataValue(parser, enc, span, account)) {
        if (!(value = textPoolStoreString(pool, enc, span.valueStart, span.valueEnd))) return {kOutOfMemory, 0, 0};
      } else {
        XML_ErrorCode error =
            buildAttributeValue(parser, enc, cdataValue, span.valueStart, span.valueEnd, pool, account);
        if (error != XML_ErrorCode::NoError) return {error, 0, 0};
        value = pool->stringStart;
      }
    } else {
      value = enc->nativeUtf8 ? textPoolStoreShortUtf8(pool, span.valueStart, span.valueEnd, readableEnd)
                              : textPoolStoreShortUtf16(pool, enc, span.valueStart, span.valueEnd, readableEnd);
      if (!value && !(value = textPoolStoreString(pool, enc, span.valueStart, span.valueEnd)))
        return {kOutOfMemory, 0, 0};
    }
    list[listed + 1] = value;
    textPoolFinish(pool);
    if (!prefix) {
      listed += 2;
    } else if (key->isXmlnsAttribute) {
      // A namespace declaration, not an attribute: its slots are reused. The
      // finished value ends just before the pool's next string.
      const auto length = static_cast<std::size_t>(pool->stringStart - value - 1);
      XML_ErrorCode error = bindPrefix(parser, prefix, key, value, length, bindingList);
      if (error != XML_ErrorCode::NoError) return {error, 0, 0};
    } else {
      ++prefixed;
      listed += 2;
    }
  }
  return {XML_ErrorCode::NoError, listed, prefixed};
}

// listAttributes for a UTF-8 tag of very many attributes, whose keys are
// looked up first (resolveKeysAhead). Out of line: the common tags keep the
// inline loop to themselves.
[[gnu::noinline]] AttributeListing listAttributesWithKeysAhead(Parser* parser, std::uint64_t salt,
                                                               const Encoding* enc, const char* readableEnd,
                                                               ElementDecl* element, int spanCount,
                                                               std::uint64_t serial, PrefixBinding** bindingList,
                                                               AccountKind account) {
  const int resolved = resolveKeysAhead(parser->m_sharedDtd, salt, parser->m_namespaceAware, parser->m_startTag.spans,
                                        spanCount, parser->m_attrKeys);
  return listAttributes<true>(parser, salt, enc, readableEnd, element, spanCount, serial, bindingList, account,
                              resolved);
}

}  // namespace

XML_ErrorCode processStartTagAttributes(Parser* parser, const Encoding* enc, const char* tagStart,
                                        const char* readableEnd, TagName* tagName, PrefixBinding** bindingList, AccountKind account) {
  Dtd* dtd = parser->m_sharedDtd;
  const std::uint64_t salt = hashSaltOf(parser);

  ElementDecl* element = elementDeclForTag(dtd, salt, parser->m_namespaceAware, tagName->text,
                                           static_cast<std::size_t>(tagName->textLength));
  if (!element) return XML_ErrorCode::OutOfMemory;
  const int defaultCount = element->defaultCount;
  const int spanCount = collectSpans(parser, enc, tagStart, readableEnd, defaultCount);
  if (spanCount < 0) return XML_ErrorCode::OutOfMemory;
  if (spanCount == 0 && defaultCount == 0) return finishBareTag(parser, element, tagName);
  const std::uint64_t serial = ++dtd->tagSerial;

  const AttributeListing listing =
      spanCount >= kKeysAheadTag && enc->nativeUtf8
          ? listAttributesWithKeysAhead(parser, salt, enc, readableEnd, element, spanCount, serial, bindingList,
                                        account)
          : listAttributes<false>(parser, salt, enc, readableEnd, element, spanCount, serial, bindingList, account, 0);
  if (listing.error != XML_ErrorCode::NoError) return listing.error;
  int listed = listing.listed;
  int prefixed = listing.prefixed;
  AttributeKey** keys = parser->m_attrKeys;
  const XML_Char** list = parser->m_attrList;
  parser->m_specifiedAttrCount = listed;

  parser->m_idAttrIndex = -1;
  if (const AttributeKey* id = element->idAttribute; id && id->listedInTag == serial) {
    for (int j = 0; j < listed; j += 2)
      if (keys[keyIndex(j)] == id) {
        parser->m_idAttrIndex = j;
        break;
      }
  }

  for (int k = 0; k < defaultCount; ++k) {
    const AttributeDefault& declared = element->defaults[k];
    AttributeKey* key = declared.key;
    if (key->listedInTag == serial || !declared.value) continue;
    if (key->prefix && key->isXmlnsAttribute) {
      XML_ErrorCode error =
          bindPrefix(parser, key->prefix, key, declared.value, std::strlen(declared.value), bindingList);
      if (error != XML_ErrorCode::NoError) return error;
      continue;
    }
    key->listedInTag = serial;
    keys[keyIndex(listed)] = key;
    list[listed] = key->name;
    list[listed + 1] = declared.value;
    listed += 2;
    if (key->prefix) ++prefixed;
  }
  list[listed] = nullptr;

  if (prefixed > 0) {
    XML_ErrorCode error = expandAttributeNames(parser, listed, prefixed);
    if (error != XML_ErrorCode::NoError) return error;
  }

  if (parser->m_namespaceAware) return expandElementName(parser, element, tagName);
  return XML_ErrorCode::NoError;
}

}  // namespace morvu::detail
