// The document type: entities, element types with their attribute defaults,
// attribute keys, namespace prefixes and the scaffold of the content model
// being declared. One Dtd per document: the root parser owns it, parameter-
// entity parsers share it, external-general-entity parsers own a deep copy.
// A reset may keep the element types, attribute keys and prefixes (the
// vocabulary) of a document that declared nothing (see kept_vocabulary.h).
//
// These operations know nothing of the Parser record: callers pass the root
// parser's hash salt and, where it matters, whether namespaces are processed.
#pragma once

#include <cstdint>
#include <cstring>

#include "morvu.h"
#include "tokenizer/encoding.h"
#include "xmlparse/name_tables.h"
#include "xmlparse/text_pool.h"

namespace morvu::detail {

struct Encoding;
struct PrefixBinding;
struct AttributeKey;

struct NamespacePrefix : NamedEntry {  // name null for the default namespace
  PrefixBinding* binding;              // current binding, or null
};

struct AttributeDefault {
  AttributeKey* key;
  bool valueIsCdata;
  const XML_Char* value;  // null for #IMPLIED and #REQUIRED
};

// The attribute keys met on start tags of one element type, in the order
// first met (up to kPlaces). Documents write an element's attributes in one
// order, some of them optional: the attribute after the one found at place k
// is first compared with place k + 1, then with the other places, by length
// and name words. The tables stay the authority: a name found nowhere is
// looked up there, and its key takes a free place (or the one guessed, when
// none is free). Made on the second start tag with attributes of a type (a
// type met once gains nothing by it), for the first kAllowance such types,
// so that a flood of element names costs no more memory than before; the
// others go to the tables directly.
struct AttributeOrder {
  static constexpr int kPlaces = 8;
  static constexpr int kAllowance = 1024;  // per Dtd
  AttributeKey* keys[kPlaces];  // null: free
  std::size_t lengths[kPlaces];  // of keys[k]->name; 0 when free
  std::uint64_t heads[kPlaces];  // the name's first eight bytes as a word, the ones past its end clear
  std::uint64_t tails[kPlaces];  // names of eight bytes or more: the last eight bytes; else 0
};

struct ElementDecl : NamedEntry {  // name as written, prefix included
  NamespacePrefix* prefix;         // part before the first colon, or null
  std::size_t prefixLength;        // characters before that colon while prefix is set
  AttributeKey* idAttribute;
  int defaultCount;
  int defaultCapacity;             // 0: no array
  AttributeDefault* defaults;      // declaration order; a long array has its index behind it
  // Start tags follow each other in patterns (a record's fields, a list's
  // items): the type of the tag that came after one of this type last time is
  // the first guess for the next one (see elementDeclForTag).
  std::size_t nameLength;          // 0 until a start tag has found this record
  ElementDecl* successor;          // null: no guess yet
  AttributeOrder* attributeOrder;  // null until made (see AttributeOrder); lives in the element table's blocks
  bool metWithAttributes;          // a start tag with attributes has been seen
  // log2 of the slots of the index of the keys of a long defaults array
  // (see findAttributeDefault), in the array's block behind its capacity; 0: none.
  std::uint8_t defaultIndexLog2;
  // The defaults entered in the index so far: it is brought up to date by
  // the first look-up that needs it, so that a list nobody searches (a
  // declaration of distinct names) never fills it.
  int indexedDefaults;
};

struct AttributeKey : NamedEntry {
  NamespacePrefix* prefix;  // namespace processing only
  bool mayNeedNormalizing;  // declared with a type other than CDATA
  bool isXmlnsAttribute;    // xmlns or xmlns:*, namespace processing only
  bool hasDefaults;         // some element type lists a default for it
  // The Dtd's tagSerial of the last tag that listed it: a key met twice in
  // one tag is a duplicate, and nothing needs clearing between tags.
  std::uint64_t listedInTag;
};

namespace attribute_order {

// The first `length` bytes (all eight from eight on) of the word read at a
// name, the others cleared.
inline std::uint64_t leadingBytes(std::uint64_t word, std::size_t length) {
  const unsigned unused = length >= 8 ? 0 : 64 - 8 * static_cast<unsigned>(length);
  if constexpr (kHostBigEndian) return word & (~std::uint64_t{0} << unused);
  return word & (~std::uint64_t{0} >> unused);
}

inline std::uint64_t headOf(const XML_Char* name, std::size_t length) {
  std::uint64_t head = 0;
  std::memcpy(&head, name, length < 8 ? length : 8);
  return head;
}

inline std::uint64_t tailOf(const XML_Char* name, std::size_t length) {
  return length >= 8 ? load64(name + length - 8) : 0;
}

}  // namespace attribute_order

// The place of the key named by the length bytes at name (UTF-8), trying
// `guess` first, or -1. A name of up to 16 bytes is compared as two words,
// its first and last eight bytes (overlapping; a shorter one is read as one
// word when eight bytes from its start are readable, before readableEnd).
inline int attributeOrderFind(const AttributeOrder* order, int guess, const XML_Char* name, std::size_t length,
                              const char* readableEnd) {
  constexpr std::size_t kTwoWordBytes = 2 * sizeof(std::uint64_t);
  // 1 to kTwoWordBytes: an empty name wraps around to the largest length.
  if (length - 1 < kTwoWordBytes && (length >= 8 || readableEnd - name >= 8)) {
    const std::uint64_t head = attribute_order::leadingBytes(load64(name), length);
    const std::uint64_t tailWord = load64(length >= 8 ? name + length - 8 : name);
    const std::uint64_t tail = length >= 8 ? tailWord : 0;
    const auto holds = [&](int place) {
      return order->lengths[place] == length && order->heads[place] == head && order->tails[place] == tail;
    };
    if (guess < AttributeOrder::kPlaces && holds(guess)) return guess;
    for (int place = 0; place < AttributeOrder::kPlaces; ++place)
      if (place != guess && holds(place)) return place;
    return -1;
  }
  const auto holds = [&](int place) {
    const AttributeKey* key = order->keys[place];
    return key && order->lengths[place] == length && sameBytes(key->name, name, length);
  };
  if (guess < AttributeOrder::kPlaces && holds(guess)) return guess;
  for (int place = 0; place < AttributeOrder::kPlaces; ++place)
    if (place != guess && holds(place)) return place;
  return -1;
}

// Gives key (length characters, at least one) a place, free or else `guess`
// (wrapped), and returns it.
inline int attributeOrderRemember(AttributeOrder* order, int guess, AttributeKey* key, std::size_t length) {
  int place = guess % AttributeOrder::kPlaces;
  for (int free = 0; free < AttributeOrder::kPlaces; ++free)
    if (!order->keys[free]) {
      place = free;
      break;
    }
  order->keys[place] = key;
  order->lengths[place] = length;
  order->heads[place] = attribute_order::headOf(key->name, length);
  order->tails[place] = attribute_order::tailOf(key->name, length);
  return place;
}

struct EntityDecl : NamedEntry {
  const XML_Char* text;  // internal entity replacement text, not NUL-terminated
  int textLength;
  int processedBytes;    // progress of a suspended expansion
  const XML_Char* systemLiteral;  // non-null: external entity
  const XML_Char* baseUri;
  const XML_Char* publicLiteral;
  const XML_Char* notationName;   // non-null: unparsed entity
  bool isOpen;
  bool isParameter;
  bool declaredInInternalSubset;
};

// Index 0 is the root of the model and never a child, so 0 in lastChild and
// nextSibling means "none".
struct ScaffoldNode {
  XML_ContentKind kind;
  XML_ContentQuantifier quantifier;
  const XML_Char* name;  // name nodes: owned by the ElementDecl of that name
  int firstChild;
  int lastChild;
  int childCount;
  int nextSibling;
};

// The entities of a Dtd and their replacement texts, made on first need (a
// declaration, a copy of a Dtd that has them): a document without
// declarations never holds them.
struct DtdEntities {
  NameTable generalEntityTable;  // EntityDecl
  NameTable paramEntityTable;    // EntityDecl; "#" is the external subset
  TextPool valuePool;            // replacement texts of internal entities
};

struct Dtd {
  DtdEntities* entities;         // null until needed (see dtdEntities)
  NameTable elementTable;        // ElementDecl
  NameTable attributeKeyTable;   // AttributeKey
  NameTable prefixTable;         // NamespacePrefix
  TextPool namePool;
  // The flags side by side, where they take no padding.
  bool processDeclarations;
  bool sawParamEntityRefs;
  bool declaredStandalone;
  bool externalParamEntityLoaded;
  bool inElementDecl;
  bool elementTypesOwnArrays;    // some element type may own a defaults array; if not, none has defaults
  bool ownsRecord;               // made by makeDtd: freeDtd releases the record itself too
  // The document may have put declarations here: it had a document type
  // declaration, was offered a foreign DTD or made a child parser.
  bool mayHoldDeclarations;
  NamespacePrefix defaultNamespace;
  ScaffoldNode* scaffoldNodes;
  std::uint32_t scaffoldNameBytes;
  std::uint32_t scaffoldCapacity;
  std::uint32_t scaffoldCount;
  int scaffoldDepth;
  int* scaffIndex;               // open groups; as long as the parser's group-connector array
  RecentNames recentElements;    // in front of elementTable, for start tags
  RecentNames recentAttributeKeys;  // in front of attributeKeyTable, for start tags
  ElementDecl* lastTagElement;   // type of the last start tag, whose successor is the next guess
  std::uint64_t tagSerial;       // start tags processed, the number of the current one (never 0 for a tag)
  int attributeOrderCount;       // element types given an AttributeOrder
  bool holdsKeptVocabulary;      // the tables hold the vocabulary of an earlier document
};

// Name of the parameter entity that stands for the external subset.
inline constexpr XML_Char externalSubsetName[] = "#";

// Memory for the first blocks of the tables and the pool a document without
// a DTD fills, which a parser keeps in its own allocation with its own Dtd:
// sized for a short message or the start of a stream (three element types
// and an attribute order or five without, two prefixes, eight attribute
// names, their names), as the records and names such documents make were
// counted. Larger vocabularies go on in allocated blocks.
struct DtdFirstBlocks {
  // The recent-name memories of that vocabulary.
  RecentNames::Slot recentElements[8];
  RecentNames::Slot recentAttributeKeys[8];
  SizedNameTableFirstBlock<16 + 3 * 80 + sizeof(AttributeOrder)> elementTypes;  // or five without an order
  SizedNameTableFirstBlock<16 + 8 * 32> attributeKeys;
  SizedNameTableFirstBlock<16 + 2 * 16> prefixes;
  SizedTextPoolFirstBlock<112> names;
};

// The Dtd's entities, made now if it has none yet. Null: out of memory.
DtdEntities* dtdEntities(Dtd* dtd);
// The general (or parameter) entity of that name, or null; never creates.
inline EntityDecl* findEntity(Dtd* dtd, std::uint64_t salt, const XML_Char* name, bool isParameter) {
  DtdEntities* entities = dtd->entities;
  if (!entities) return nullptr;
  NameTable* table = isParameter ? &entities->paramEntityTable : &entities->generalEntityTable;
  return static_cast<EntityDecl*>(nameTableLookup(salt, table, name, 0));
}

Dtd* makeDtd(const XML_MemorySuite* suite);
// An empty Dtd in memory the caller provides and releases (a parser keeps
// its own Dtd inside its own allocation); freeDtd then empties it only.
// firstBlocks may be null; otherwise it must outlive the Dtd.
void initDtd(Dtd* dtd, const XML_MemorySuite* suite, DtdFirstBlocks* firstBlocks = nullptr);
void clearDtd(Dtd* dtd, const XML_MemorySuite* suite);
// The parts of clearDtd. clearDeclarations empties everything but the
// vocabulary and the name pool: entities, attribute defaults, the scaffold,
// the per-document flags; alone it leaves the vocabulary as a new one only
// when nothing was declared (no defaults, ID attributes or attribute types
// in its records). clearVocabulary empties the element, attribute-key and
// prefix tables with the memories in front of them; their names stay in the
// pool until it is cleared.
void clearDeclarations(Dtd* dtd, const XML_MemorySuite* suite);
void clearVocabulary(Dtd* dtd);
// isRootParser: the scaffold arrays are released only by the root, since a
// copied Dtd shares them.
void freeDtd(Dtd* dtd, bool isRootParser, const XML_MemorySuite* suite);

// Deep copy of oldDtd into the freshly made, empty newDtd. salt is the root
// parser's salt, so both Dtds lay out their tables alike. False: out of memory;
// the caller frees newDtd (with its parser).
bool cloneDtd(std::uint64_t salt, Dtd* newDtd, const Dtd* oldDtd, const XML_MemorySuite* suite);
bool cloneEntityTable(std::uint64_t salt, NameTable* newTable, TextPool* newPool, const NameTable* oldTable);

// The name is enc's text nameStart..nameEnd. Null: out of memory.
ElementDecl* lookupElementDecl(Dtd* dtd, std::uint64_t salt, const Encoding* enc, const char* nameStart,
                               const char* nameEnd);
// The element type of a start tag's name (length characters, NUL-terminated,
// UTF-8), created when it is neither declared nor met before (with its prefix
// in a namespace-aware parser). The successor of the last tag's type is tried
// first, then recentElements, then the table. Null: out of memory.
ElementDecl* elementDeclForUnguessedTag(Dtd* dtd, std::uint64_t salt, bool namespaceAware, const XML_Char* name,
                                        std::size_t length);
inline ElementDecl* elementDeclForTag(Dtd* dtd, std::uint64_t salt, bool namespaceAware, const XML_Char* name,
                                      std::size_t length) {
  if (ElementDecl* previous = dtd->lastTagElement) {
    ElementDecl* guess = previous->successor;
    if (guess && guess->nameLength == length && sameBytes(guess->name, name, length)) {
      dtd->lastTagElement = guess;
      return guess;
    }
  }
  return elementDeclForUnguessedTag(dtd, salt, namespaceAware, name, length);
}
// Remembered in recentAttributeKeys; with input that is UTF-8 already, or a
// short UTF-16 name (see Utf8NameCopy), the name is looked up without being
// copied into the pool first.
AttributeKey* lookupAttributeKey(Dtd* dtd, std::uint64_t salt, bool namespaceAware, const Encoding* enc,
                                 const char* nameStart, const char* nameEnd);
// The part of lookupAttributeKey for a name that is neither UTF-8 nor a short
// UTF-16 name: converted into the pool and looked up there, for a caller
// that has tried the copy already.
AttributeKey* lookupConvertedAttributeKey(Dtd* dtd, std::uint64_t salt, bool namespaceAware, const Encoding* enc,
                                          const char* nameStart, const char* nameEnd);
// The same for a name of length bytes already in UTF-8.
AttributeKey* lookupAttributeKeyUtf8(Dtd* dtd, std::uint64_t salt, bool namespaceAware, const XML_Char* name,
                                     std::size_t length);
// The same again with the name's nameHashBytes computed by the caller, for
// the names of a tag of very many attributes: straight to the table, past
// recentAttributeKeys, which serves tags of a few.
AttributeKey* lookupAttributeKeyUtf8Hashed(Dtd* dtd, std::uint64_t salt, bool namespaceAware, const XML_Char* name,
                                           std::size_t length, std::uint64_t hash);

// A short name of UTF-16 input converted on the stack, so that the attribute
// memories and the tables meet it as UTF-8 without a pool copy. The converter
// is built in, so converting the name again later is unobservable. Zero
// bytes follow the name to at least its eighth byte: it may be read as a word.
struct Utf8NameCopy {
  static constexpr std::ptrdiff_t kCapacity = 64;
  char bytes[kCapacity + 8];
  std::size_t length;
};
// False (and nothing usable in *copy) unless enc is UTF-16 and the name fits.
// A short ASCII name is narrowed in one group when 16 bytes from its start
// lie before readableEnd.
bool copyUtf16NameAsUtf8(const Encoding* enc, const char* nameStart, const char* nameEnd, const char* readableEnd,
                         Utf8NameCopy* copy);

// Interns the part of the element type's name (length characters) before its
// first colon (if any) in prefixTable and stores it in elementDecl->prefix.
// False: out of memory.
bool attachElementPrefix(Dtd* dtd, std::uint64_t salt, ElementDecl* elementDecl, std::size_t length);

// Records one attribute definition of an attribute-list declaration in an
// element type of dtd. value is
// a finished string in namePool, or null for #IMPLIED / #REQUIRED. False: out
// of memory or the defaults array cannot grow further. salt is the root
// parser's (the index of a long array is salted like the tables).
bool addAttributeDefault(Dtd* dtd, std::uint64_t salt, ElementDecl* elementDecl, AttributeKey* attributeKey,
                         bool valueIsCdata, bool isId, const XML_Char* value, const XML_MemorySuite* suite);

const AttributeDefault* findIndexedAttributeDefault(ElementDecl* elementDecl, const AttributeKey* key,
                                                    std::uint64_t salt);
// The first default of the element type for key, or null. A short array is
// walked; a long one (a declaration may list thousands) has an index.
inline const AttributeDefault* findAttributeDefault(ElementDecl* elementDecl, const AttributeKey* key,
                                                    std::uint64_t salt) {
  if (!key->hasDefaults) return nullptr;
  if (elementDecl->defaultIndexLog2) return findIndexedAttributeDefault(elementDecl, key, salt);
  for (int i = 0; i < elementDecl->defaultCount; ++i)
    if (elementDecl->defaults[i].key == key) return &elementDecl->defaults[i];
  return nullptr;
}

}  // namespace morvu::detail
