// Creation, defaults, reset and release of the parser record, the settings
// that are not handler slots, and the choice of the initial encoding.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "morvu_internals.h"
#include "tokenizer/encoding_detection.h"
#include "xmlparse/content.h"
#include "xmlparse/dtd_model.h"
#include "xmlparse/kept_vocabulary.h"
#include "xmlparse/namespaces.h"
#include "xmlparse/parser.h"
#include "xmlparse/system_memory.h"

namespace morvu::detail {
namespace {

// Rounds offset up to the next multiple of alignment, which must not be zero: 13 with alignment 8
// gives 20 / 8 * 8 = 16, while 16 stays 16.
constexpr std::size_t alignedUp(std::size_t offset, std::size_t alignment) {
  return (offset + alignment - 1) / alignment * alignment;
}

// A parser's own allocation, in order: the Parser, its first blocks and,
// unless it shares its creator's Dtd, its Dtd with the Dtd's first blocks.
constexpr std::size_t kBytesSharingDtd = kParserFirstBlocksOffset + sizeof(ParserFirstBlocks);
constexpr std::size_t kOwnDtdOffset = alignedUp(kBytesSharingDtd, alignof(Dtd));
constexpr std::size_t kDtdFirstBlocksOffset = alignedUp(kOwnDtdOffset + sizeof(Dtd), alignof(DtdFirstBlocks));
constexpr std::size_t kBytesWithOwnDtd = kDtdFirstBlocksOffset + sizeof(DtdFirstBlocks);

// The copy includes the terminator, so a five-character name takes six bytes. Returns null when
// the allocation fails; the name itself must not be null.
XML_Char* copyName(const XML_MemorySuite& memory, const XML_Char* name) {
  const std::size_t size = std::strlen(name) + 1;
  auto* copy = static_cast<XML_Char*>(memory.malloc(size));
  if (copy) std::memcpy(copy, name, size);
  return copy;
}

// Clears the fields as it goes, so a second call finds nothing to release and the application's
// release hook runs once for each installed encoding.
void releaseUserEncoding(Parser* parser) {
  releaseIfAllocated(parser->m_memory, parser->m_userEncodingStorage);
  parser->m_userEncodingStorage = nullptr;
  if (parser->m_userEncodingRelease) parser->m_userEncodingRelease(parser->m_userEncodingData);
  parser->m_userEncodingRelease = nullptr;
  parser->m_userEncodingData = nullptr;
}

// The records themselves go with the parser's record arena.
void releaseBindingBuffers(const XML_MemorySuite& memory, PrefixBinding* binding) {
  for (; binding; binding = binding->nextInTag) releaseUriBuffer(memory, binding);
}

// Moves every binding of *list onto the spare list, leaving *list empty.
void spareBindingList(Parser* parser, PrefixBinding** list) {
  // Bindings are pushed one at a time, which reverses them: A, B moved onto a spare list holding S
  // leaves B, A, S.
  while (PrefixBinding* binding = *list) {
    *list = binding->nextInTag;
    binding->nextInTag = parser->m_spareBindings;
    parser->m_spareBindings = binding;
  }
}

}  // namespace

namespace {

// Sets a part of the record to its value at the start of a document. Copied
// in steps of 64 bytes: a copy of the whole part compiles to a string
// instruction whose start-up alone costs a tenth of a small message's reset.
// Plain parts only, whose bytes the next part of the record never shares.
template <class Part>
void renewPart(Part* part, const Part& fresh) {
  static_assert(std::is_trivial_v<Part> && std::is_standard_layout_v<Part>);
  auto* to = reinterpret_cast<unsigned char*>(part);
  const auto* from = reinterpret_cast<const unsigned char*>(&fresh);
  std::size_t done = 0;
  for (; done + 64 <= sizeof(Part); done += 64) std::memcpy(to + done, from + done, 64);
  std::memcpy(to + done, from + done, sizeof(Part) - done);
}

constexpr ParserHandlers kNoHandlers{};
constexpr DocumentState kFreshDocument = freshDocumentState();

}  // namespace

void applyParserDefaults(Parser* parser) {
  renewPart<ParserHandlers>(parser, kNoHandlers);
  parser->m_externalEntityRefArg = parser;
  renewPart<DocumentState>(parser, kFreshDocument);
  XmlPrologStateInit(&parser->m_prolog);
  restartOwnDetector(&parser->m_detector, &parser->m_scanEncoding, nullptr, parser->m_namespaceAware);
  const ParserTraceLevels levels = readParserTraceLevels();
  accountingRecordInit(&parser->m_amplification, levels.accounting);
  entityStatsInit(&parser->m_entityTracking, levels.entity);
  parser->m_traceEntropy = levels.entropy;
}

Parser* createParserCore(const XML_Char* encodingName, const XML_MemorySuite* memorySuite,
                         const XML_Char* nsSeparator, Dtd* dtd) {
  const XML_MemorySuite& memory = memorySuite ? *memorySuite : kSystemMemory;
  // One allocation holds the parser, its Dtd unless it shares one, and the
  // first blocks of both: each costs an allocation and a release otherwise,
  // and the larger ones miss the allocator's caches.
  const bool ownsDtd = dtd == nullptr;
  auto* record = static_cast<unsigned char*>(memory.malloc(ownsDtd ? kBytesWithOwnDtd : kBytesSharingDtd));
  if (!record) return nullptr;
  // Value-initialised: every field starts with its initialiser, or null, zero or false.
  Parser* parser = new (record) Parser();
  parser->m_memory = memory;
  ParserFirstBlocks* blocks = new (record + kParserFirstBlocksOffset) ParserFirstBlocks;
  // Into the first blocks: nothing to fail.
  resizeAttributeArrays(parser, kInitialAttributeCapacity);
  recordArenaInit(&parser->m_recordArena, &blocks->records);

  if (ownsDtd) {
    dtd = new (record + kOwnDtdOffset) Dtd;
    initDtd(dtd, &parser->m_memory, new (record + kDtdFirstBlocksOffset) DtdFirstBlocks);
  }
  parser->m_sharedDtd = dtd;

  textPoolInit(&parser->m_scratchPool, &parser->m_memory, &blocks->scratchText);

  applyParserDefaults(parser);
  if (encodingName) parser->m_requestedEncodingName = copyName(parser->m_memory, encodingName);
  if (encodingName && !parser->m_requestedEncodingName) {
    if (!ownsDtd) parser->m_sharedDtd = nullptr;  // the caller's Dtd must survive
    XML_ParserFree(parser);
    return nullptr;
  }

  if (nsSeparator) {
    parser->m_namespaceAware = true;
    parser->m_utf8Encoding = XmlGetUtf8InternalEncodingNS();
    parser->m_nsSeparator = *nsSeparator;
  } else {
    parser->m_utf8Encoding = XmlGetUtf8InternalEncoding();
  }
  return parser;
}

namespace {

// The second scratch pool and its first block, in one allocation.
struct SecondScratchPool {
  TextPool pool;
  TextPoolFirstBlock firstBlock;
};

void destroySecondScratchPool(Parser* parser) {
  if (!parser->m_scratchPool2) return;
  textPoolDestroy(parser->m_scratchPool2);
  parser->m_memory.free(parser->m_scratchPool2);
  parser->m_scratchPool2 = nullptr;
}

void releaseDeclarationScratch(Parser* parser) {
  DeclarationScratch* scratch = parser->m_declarations;
  if (!scratch) return;
  releaseIfAllocated(parser->m_memory, scratch->m_groupConnectors);
  parser->m_memory.free(scratch);
  parser->m_declarations = nullptr;
}

// Empties the declaration fields; the connector array stays for the next document.
void renewDeclarationScratch(DeclarationScratch* scratch) {
  DeclarationScratch fresh{};
  fresh.m_groupConnectors = scratch->m_groupConnectors;
  fresh.m_groupCapacity = scratch->m_groupCapacity;
  *scratch = fresh;
}

}  // namespace

DeclarationScratch* declarationScratch(Parser* parser) {
  if (parser->m_declarations) return parser->m_declarations;
  auto* scratch = static_cast<DeclarationScratch*>(parser->m_memory.malloc(sizeof(DeclarationScratch)));
  if (!scratch) return nullptr;
  parser->m_declarations = new (scratch) DeclarationScratch{};
  return scratch;
}

TextPool* secondScratchPool(Parser* parser) {
  if (parser->m_scratchPool2) return parser->m_scratchPool2;
  auto* second = static_cast<SecondScratchPool*>(parser->m_memory.malloc(sizeof(SecondScratchPool)));
  if (!second) return nullptr;
  textPoolInit(&second->pool, &parser->m_memory, &second->firstBlock);
  parser->m_scratchPool2 = &second->pool;
  return parser->m_scratchPool2;
}

XML_ErrorCode selectInitialEncoding(Parser* parser) {
  const int accepted = restartOwnDetector(&parser->m_detector, &parser->m_scanEncoding,
                                          parser->m_requestedEncodingName, parser->m_namespaceAware);
  if (accepted || !parser->m_requestedEncodingName) return XML_ErrorCode::NoError;
  return consultUnknownEncodingHandler(parser, parser->m_requestedEncodingName);
}

// Serves both a name requested through the API and one found in an XML or text declaration. On
// success the parser owns the new storage and the handler's data; on failure the encoding in use
// stays as it was.
XML_ErrorCode consultUnknownEncodingHandler(Parser* parser, const XML_Char* encodingName) {
  if (!parser->m_onUnknownEncoding) return XML_ErrorCode::UnknownEncoding;

  XML_EncodingInfo info;
  // Entries the handler does not fill in keep a defined value of -1 instead of whatever was on the
  // stack.
  for (int& code : info.map) code = -1;
  info.data = nullptr;
  info.convert = nullptr;
  info.release = nullptr;

  // Captures info by reference so that it sees a release hook the handler sets later. Every
  // failure after the handler has been called goes through here, since the handler may have
  // attached data even when it refuses.
  auto giveUp = [&info](XML_ErrorCode code) {
    if (info.release) info.release(info.data);
    return code;
  };
  if (!parser->m_onUnknownEncoding(parser->m_unknownEncodingArg, encodingName, &info))
    return giveUp(XML_ErrorCode::UnknownEncoding);

  void* storage = parser->m_memory.malloc(static_cast<std::size_t>(XmlSizeOfUnknownEncoding()));
  if (!storage) return giveUp(XML_ErrorCode::OutOfMemory);
  Encoding* encoding = parser->m_namespaceAware
                           ? XmlInitUnknownEncodingNS(storage, info.map, info.convert, info.data)
                           : XmlInitUnknownEncoding(storage, info.map, info.convert, info.data);
  if (!encoding) {
    parser->m_memory.free(storage);
    return giveUp(XML_ErrorCode::UnknownEncoding);
  }

  // An encoding built earlier may still be what m_scanEncoding points at, so
  // it is released only once its successor is ready.
  releaseUserEncoding(parser);
  // From here on releaseUserEncoding is responsible for the storage and the data, so giveUp must
  // not be used any more.
  parser->m_userEncodingStorage = storage;
  parser->m_scanEncoding = encoding;
  parser->m_userEncodingData = info.data;
  parser->m_userEncodingRelease = info.release;
  return XML_ErrorCode::NoError;
}

}  // namespace morvu::detail

using morvu::detail::Parser;

extern "C" {

MORVU_API void* XML_MemMalloc(XML_Parser parser, std::size_t size) {
  return parser ? parser->m_memory.malloc(size) : nullptr;
}

MORVU_API void* XML_MemRealloc(XML_Parser parser, void* block, std::size_t size) {
  return parser ? parser->m_memory.realloc(block, size) : nullptr;
}

MORVU_API void XML_MemFree(XML_Parser parser, void* block) {
  if (parser) parser->m_memory.free(block);
}

// The model is released with one call, through the parser's own memory functions, so the parser
// must still exist at this point.
MORVU_API void XML_FreeContentModel(XML_Parser parser, XML_ContentModel* model) {
  if (parser) parser->m_memory.free(model);
}

MORVU_API XML_Parser XML_ParserCreate(const XML_Char* encodingName) {
  return XML_ParserCreate_MM(encodingName, nullptr, nullptr);
}

// A local array is enough for the separator because createParserCore copies the character before
// it returns. The array is never null, so namespace processing is on whatever character is given.
MORVU_API XML_Parser XML_ParserCreateNS(const XML_Char* encodingName, XML_Char namespaceSeparator) {
  const XML_Char separator[2] = {namespaceSeparator, '\0'};
  return XML_ParserCreate_MM(encodingName, nullptr, separator);
}

MORVU_API XML_Parser XML_ParserCreate_MM(const XML_Char* encodingName, const XML_MemorySuite* memorySuite,
                                         const XML_Char* namespaceSeparator) {
  return morvu::detail::createParserCore(encodingName, memorySuite, namespaceSeparator, nullptr);
}

MORVU_API XML_Bool XML_ParserReset(XML_Parser parser, const XML_Char* encodingName) {
  if (!parser || parser->m_parentParser || parser->m_orphaned) return 0;
  // Copied first: a parser that cannot take the name is left as it was,
  // rather than read the next document with detection.
  XML_Char* requestedEncodingName = nullptr;
  if (encodingName) {
    requestedEncodingName = morvu::detail::copyName(parser->m_memory, encodingName);
    if (!requestedEncodingName) return 0;
  }
  const bool keepsVocabulary = morvu::detail::vocabularyMayBeKept(parser);
  // Children still alive belonged to the old document, whose Dtd goes now.
  morvu::detail::orphanChildParsers(parser);

  // Open elements go back to the spare lists without end events.
  while (morvu::detail::OpenTag* tag = parser->m_openTags) {
    parser->m_openTags = tag->parent;
    morvu::detail::spareBindingList(parser, &tag->bindings);
    tag->parent = parser->m_spareTags;
    parser->m_spareTags = tag;
  }
  while (morvu::detail::ActiveEntityFrame* frame = parser->m_activeEntities) {
    parser->m_activeEntities = frame->next;
    frame->next = parser->m_spareEntityFrames;
    parser->m_spareEntityFrames = frame;
  }
  morvu::detail::spareBindingList(parser, &parser->m_bindingsFromParent);

  morvu::detail::releaseUserEncoding(parser);
  morvu::detail::textPoolClear(&parser->m_scratchPool);
  if (parser->m_scratchPool2) morvu::detail::textPoolClear(parser->m_scratchPool2);
  if (parser->m_declarations) morvu::detail::renewDeclarationScratch(parser->m_declarations);
  morvu::detail::releaseIfAllocated(parser->m_memory, parser->m_requestedEncodingName);
  morvu::detail::applyParserDefaults(parser);
  parser->m_requestedEncodingName = requestedEncodingName;
  morvu::detail::resetDtdForNextDocument(parser->m_sharedDtd, keepsVocabulary, &parser->m_memory);
  return 1;
}

MORVU_API void XML_ParserFree(XML_Parser parser) {
  if (!parser) return;
  const XML_MemorySuite memory = parser->m_memory;
  // Only a parser that was never anyone's child owns the content-model arrays.
  const bool ownsScaffold = !parser->m_parentParser && !parser->m_orphaned;
  morvu::detail::leaveParentParser(parser);
  morvu::detail::orphanChildParsers(parser);

  // Bindings of open elements join the spare list, which is released below.
  for (morvu::detail::OpenTag* tag = parser->m_openTags; tag; tag = tag->parent)
    morvu::detail::spareBindingList(parser, &tag->bindings);
  morvu::detail::releaseOpenTagBuffers(parser);
  morvu::detail::freeEntityFrames(parser);
  morvu::detail::releaseBindingBuffers(memory, parser->m_spareBindings);
  morvu::detail::releaseBindingBuffers(memory, parser->m_bindingsFromParent);
  parser->m_spareBindings = nullptr;
  parser->m_bindingsFromParent = nullptr;
  morvu::detail::recordArenaRelease(&parser->m_recordArena, memory);

  morvu::detail::textPoolDestroy(&parser->m_scratchPool);
  morvu::detail::destroySecondScratchPool(parser);
  morvu::detail::releaseIfAllocated(memory, parser->m_requestedEncodingName);

  if (!parser->m_isParamEntityParser && parser->m_sharedDtd)
    morvu::detail::freeDtd(parser->m_sharedDtd, ownsScaffold, &memory);

  morvu::detail::releaseAttributeArrays(parser);
  morvu::detail::releaseDeclarationScratch(parser);
  morvu::detail::releaseInputBlock(parser);
  morvu::detail::releaseIfAllocated(memory, parser->m_expandedNames);
  morvu::detail::releaseUserEncoding(parser);
  memory.free(parser);
}

MORVU_API XML_ParseResult XML_SetEncoding(XML_Parser parser, const XML_Char* encodingName) {
  if (!parser || morvu::detail::parsingHasBegun(parser)) return XML_ParseResult::Error;
  morvu::detail::releaseIfAllocated(parser->m_memory, parser->m_requestedEncodingName);
  parser->m_requestedEncodingName = nullptr;
  if (!encodingName) return XML_ParseResult::Ok;
  parser->m_requestedEncodingName = morvu::detail::copyName(parser->m_memory, encodingName);
  return parser->m_requestedEncodingName ? XML_ParseResult::Ok : XML_ParseResult::Error;
}

// The base lives in the Dtd's name pool, as long as the declarations that cite it.
MORVU_API int XML_SetBase(XML_Parser parser, const XML_Char* base) {
  if (!parser || parser->m_orphaned) return 0;
  if (!base) {
    parser->m_baseUri = nullptr;
    return 1;
  }
  const XML_Char* copy = morvu::detail::textPoolCopyString(&parser->m_sharedDtd->namePool, base);
  if (!copy) return 0;
  parser->m_baseUri = copy;
  return 1;
}

MORVU_API const XML_Char* XML_GetBase(XML_Parser parser) { return parser ? parser->m_baseUri : nullptr; }

MORVU_API void XML_SetReturnNSTriplet(XML_Parser parser, int doReturnTriplets) {
  if (!parser || morvu::detail::parsingHasBegun(parser)) return;
  parser->m_returnTriplets = doReturnTriplets != 0;
}

MORVU_API XML_ErrorCode XML_UseForeignDTD(XML_Parser parser, XML_Bool useDtd) {
  if (!parser) return XML_ErrorCode::InvalidArgument;
  if (morvu::detail::parsingHasBegun(parser)) return XML_ErrorCode::SettingLocked;
  parser->m_assumeForeignDtd = useDtd != 0;
  return XML_ErrorCode::NoError;
}

MORVU_API int XML_SetParamEntityParsing(XML_Parser parser, XML_ParamEntityMode mode) {
  if (!parser || morvu::detail::parsingHasBegun(parser)) return 0;
  parser->m_paramEntityMode = mode;
  return 1;
}

MORVU_API int XML_SetHashSalt(XML_Parser parser, std::uint64_t hashSalt) {
  if (!parser) return 0;
  Parser* root = morvu::detail::rootParser(parser);
  // Records placed by the salt would not be found under another: a child
  // parser made before the root's first parse call may have placed some.
  if (morvu::detail::parsingHasBegun(root) || morvu::detail::treeHoldsHashedRecords(root)) return 0;
  if (hashSalt == 0) {
    const bool wasChosen = root->m_hashSaltChosen;
    root->m_hashSaltChosen = false;
    // Living children may hash before the root's first parse call: they get
    // the new salt now.
    if (root->m_firstChild && !morvu::detail::chooseHashSalt(root)) {
      root->m_hashSaltChosen = wasChosen;  // a failed draw leaves the salt as it was
      return 0;
    }
    return 1;
  }
  root->m_hashSalt = hashSalt;
  root->m_hashSaltChosen = true;
  return 1;
}

MORVU_API XML_Bool XML_SetBillionLaughsAttackProtectionMaximumAmplification(XML_Parser parser,
                                                                            float maximumAmplificationFactor) {
  // NaN needs its own test because NaN < 1.0f is false and would pass the range check. A factor of
  // exactly 1.0 is accepted.
  if (!parser || parser->m_parentParser || std::isnan(maximumAmplificationFactor) ||
      maximumAmplificationFactor < 1.0f)
    return 0;
  parser->m_amplification.amplificationLimit = maximumAmplificationFactor;
  return 1;
}

// Accepted during a parse too, but only on a parser without a parent. With a threshold of 1000,
// 900 direct and 50 indirect bytes, a direct run of 60 reaches 1010, so admitCharacterData judges
// it character by character unless the quick check has already admitted it.
MORVU_API XML_Bool XML_SetBillionLaughsAttackProtectionActivationThreshold(XML_Parser parser,
                                                                           std::uint64_t activationThresholdBytes) {
  if (!parser || parser->m_parentParser) return 0;
  parser->m_amplification.activationThreshold = activationThresholdBytes;
  return 1;
}

MORVU_API std::uint64_t testingAccountingGetCountBytesDirect(XML_Parser parser) {
  return parser ? parser->m_amplification.directBytes : 0;
}

MORVU_API std::uint64_t testingAccountingGetCountBytesIndirect(XML_Parser parser) {
  return parser ? parser->m_amplification.indirectBytes : 0;
}

}  // extern "C"
