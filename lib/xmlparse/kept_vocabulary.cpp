// Keeping, readying and dropping the vocabulary of the last document (see
// kept_vocabulary.h).
#include "xmlparse/kept_vocabulary.h"

#include "xmlparse/dtd_model.h"
#include "xmlparse/namespaces.h"
#include "xmlparse/parser.h"

namespace morvu::detail {
namespace {

bool answeredWithoutHashing(const NameTable& table) { return table.entryCount <= kScannedRecords; }

bool isSmall(const Dtd* dtd) {
  const PoolBlock* names = dtd->namePool.blocks;
  return answeredWithoutHashing(dtd->elementTable) && answeredWithoutHashing(dtd->attributeKeyTable) &&
         answeredWithoutHashing(dtd->prefixTable) && (!names || !names->next);
}

// Only for a small Dtd (isSmall), whose firstRecords hold every record.
template <class Record, class Step>
void forEachRecord(NameTable* table, Step step) {
  for (std::size_t i = 0; i < table->entryCount; ++i) step(static_cast<Record*>(table->firstRecords[i]));
}

// What a new record would hold of the document; the rest follows from the name.
void readyRecordsForNextDocument(Dtd* dtd) {
  forEachRecord<NamespacePrefix>(&dtd->prefixTable, [](NamespacePrefix* prefix) { prefix->binding = nullptr; });
  forEachRecord<AttributeKey>(&dtd->attributeKeyTable, [](AttributeKey* key) { key->listedInTag = 0; });
  dtd->tagSerial = 0;
  dtd->lastTagElement = nullptr;
  // An unfinished name of a parse given up midway.
  textPoolDiscard(&dtd->namePool);
}

// Before its first start tag a root parser's only binding is the implicit
// one of xml (namespace-aware parsers), whose prefix record goes with the
// tables: it moves to a new record of that name. False: out of memory.
bool dropKeptVocabulary(Parser* root) {
  Dtd* dtd = root->m_sharedDtd;
  PrefixBinding* implicitBinding = root->m_bindingsFromParent;
  if (implicitBinding && implicitBinding->nextInTag) return true;  // no root has more; the vocabulary stays then
  const XML_Char* prefixName = implicitBinding ? implicitBinding->prefix->name : nullptr;
  clearVocabulary(dtd);
  if (!implicitBinding) return true;
  auto* prefix = nameTableLookupAs<NamespacePrefix>(hashSaltOf(root), &dtd->prefixTable, prefixName, true);
  if (!prefix) {
    implicitBinding->prefix = &dtd->defaultNamespace;  // never read again: the parse fails
    return false;
  }
  implicitBinding->prefix = prefix;
  prefix->binding = implicitBinding;
  return true;
}

}  // namespace

bool vocabularyMayBeKept(const Parser* parser) {
  const Dtd* dtd = parser->m_sharedDtd;
  return dtd && !parser->m_parentParser && !parser->m_isParamEntityParser && !parser->m_firstChild &&
         !dtd->mayHoldDeclarations && parser->m_lastError == XML_ErrorCode::NoError && isSmall(dtd);
}

void resetDtdForNextDocument(Dtd* dtd, bool keepVocabulary, const XML_MemorySuite* suite) {
  if (!keepVocabulary) {
    clearDtd(dtd, suite);
    return;
  }
  clearDeclarations(dtd, suite);
  readyRecordsForNextDocument(dtd);
  dtd->holdsKeptVocabulary = true;
}

bool noteDeclarationsMayBegin(Parser* root) {
  Dtd* dtd = root->m_sharedDtd;
  dtd->mayHoldDeclarations = true;
  if (!dtd->holdsKeptVocabulary || dtd->lastTagElement) return true;
  return dropKeptVocabulary(root);
}

}  // namespace morvu::detail
