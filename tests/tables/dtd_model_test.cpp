/*
 * Exercises the in-memory document type: interned names and prefixes, attribute defaults,
 * entities, copying, clearing, and two lookups that start from a guess. Cases build a Dtd on the
 * FailingAllocator, fill it through small helpers, then compare records by address as well as by
 * content, because interning promises one record per name. The allocator's counters are shared by
 * all cases, so each test that uses it resets it first and ends refusals before it needs memory
 * again. Live blocks are counted after the last free, so a leak fails the test that caused it.
 */
#include "xmlparse/dtd_model.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/failing_allocator.h"
#include "support/test_names.h"
#include "test_encoding.h"

namespace morvu::detail {
namespace {

using test::identityEncoding;
using test_support::FailingAllocator;

// One fixed value for every call that takes a salt, the clone and the lookups in a copy included,
// so that an entry stored by one call is sought by the next under the same salt.
constexpr std::uint64_t salt = 0x1234abcd;

// Finds or creates the record for the name, which is passed as a begin and end pointer. Gives null
// when an allocation is refused.
ElementDecl* element(Dtd* dtd, const std::string& name) {
  return lookupElementDecl(dtd, salt, &identityEncoding, name.data(), name.data() + name.size());
}

// With namespaceAware left false the key gets no prefix, even for a name such as "p:a". Keys are
// interned, so ask for a name with the same flag throughout one Dtd.
AttributeKey* attribute(Dtd* dtd, const std::string& name, bool namespaceAware = false) {
  return lookupAttributeKey(dtd, salt, namespaceAware, &identityEncoding, name.data(), name.data() + name.size());
}

// The false makes this a pure lookup: a prefix that was never interned gives null, so the check
// cannot create the record it is looking for.
NamespacePrefix* findPrefix(Dtd* dtd, const char* name) {
  return nameTableLookupAs<NamespacePrefix>(salt, &dtd->prefixTable, name, false);
}

// Gives each test a fresh Dtd and proves at the end that the test leaked nothing. Whatever a test
// allocates beyond the Dtd it must free itself or hand to the Dtd, or the count in TearDown is not
// zero.
class DtdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FailingAllocator::reset();
    dtd = makeDtd(FailingAllocator::suite());
    ASSERT_NE(dtd, nullptr);
  }
  void TearDown() override {
    // The true marks this Dtd as the root, the owner of the scaffold arrays. Copies share those
    // arrays and are freed with false.
    freeDtd(dtd, true, FailingAllocator::suite());
    EXPECT_EQ(FailingAllocator::liveBlocks, 0);
  }

  Dtd* dtd = nullptr;
};

TEST_F(DtdTest, NewDtdIsEmptyAndProcessesDeclarations) {
  EXPECT_TRUE(dtd->processDeclarations);
  EXPECT_FALSE(dtd->sawParamEntityRefs || dtd->declaredStandalone || dtd->externalParamEntityLoaded ||
               dtd->inElementDecl);
  EXPECT_EQ(dtd->defaultNamespace.name, nullptr);
  EXPECT_EQ(dtd->defaultNamespace.binding, nullptr);
  EXPECT_EQ(dtd->scaffoldNodes, nullptr);
  EXPECT_EQ(dtd->scaffIndex, nullptr);
  EXPECT_EQ(dtd->scaffoldCount + dtd->scaffoldCapacity + dtd->scaffoldNameBytes, 0u);
  EXPECT_EQ(dtd->elementTable.entryCount, 0u);
  EXPECT_EQ(dtd->entities, nullptr);  // made by the first declaration
  EXPECT_EQ(FailingAllocator::liveBlocks, 1);  // only the record
}

// Stands outside the fixture, whose SetUp needs makeDtd to succeed. Refusing from call 0 turns
// down the very first request.
TEST(DtdCreationTest, FailedAllocationGivesNull) {
  FailingAllocator::reset();
  FailingAllocator::refuseFromCall(0);
  EXPECT_EQ(makeDtd(FailingAllocator::suite()), nullptr);
  EXPECT_EQ(FailingAllocator::liveBlocks, 0);
}

TEST_F(DtdTest, ElementTypesAreInternedWithTheirPrefix) {
  ElementDecl* e = element(dtd, "p:e");
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->name, "p:e");
  ASSERT_NE(e->prefix, nullptr);
  EXPECT_STREQ(e->prefix->name, "p");
  EXPECT_EQ(element(dtd, "p:e"), e);
  EXPECT_EQ(element(dtd, "p:f")->prefix, e->prefix);
  ElementDecl* plain = element(dtd, "e");
  EXPECT_EQ(plain->prefix, nullptr);
  // A leading colon gives a prefix whose name is empty, which is not the same as having no prefix:
  // "e" has null, ":x" has a record. The counts below follow from this: four element types (p:e,
  // p:f, e, :x) but two prefixes ("p" and the empty one).
  ElementDecl* emptyPrefix = element(dtd, ":x");
  ASSERT_NE(emptyPrefix->prefix, nullptr);
  EXPECT_STREQ(emptyPrefix->prefix->name, "");
  EXPECT_EQ(dtd->elementTable.entryCount, 4u);
  EXPECT_EQ(dtd->prefixTable.entryCount, 2u);
}

struct KeyCase {
  const char* name;
  const char* prefix;  // null: none; "#default": the default namespace
  bool isXmlns;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// KeyCase. Without it a failure would show the raw bytes of the row.
void PrintTo(const KeyCase& row, std::ostream* out) {
  *out << row.name << ": prefix " << (row.prefix ? test_support::quoted(row.prefix) : "none")
       << (row.isXmlns ? ", declares a namespace" : "");
}

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one DtdTest already has.
class AttributeKeyTest : public DtdTest, public ::testing::WithParamInterface<KeyCase> {};

// "#default" is a marker of the table, not a prefix name. Such a row is checked against the
// address of the Dtd's own defaultNamespace member, while other prefixes must be the very record
// that the prefix table holds.
TEST_P(AttributeKeyTest, NamespaceAwareKeysGetTheirPrefix) {
  const KeyCase& c = GetParam();
  AttributeKey* key = attribute(dtd, c.name, true);
  ASSERT_NE(key, nullptr);
  EXPECT_STREQ(key->name, c.name);
  EXPECT_EQ(key->listedInTag, 0u);  // listed by no tag yet
  EXPECT_EQ(key->isXmlnsAttribute, c.isXmlns);
  if (!c.prefix) {
    EXPECT_EQ(key->prefix, nullptr);
  } else if (std::strcmp(c.prefix, "#default") == 0) {
    EXPECT_EQ(key->prefix, &dtd->defaultNamespace);
  } else {
    ASSERT_NE(key->prefix, nullptr);
    EXPECT_STREQ(key->prefix->name, c.prefix);
    EXPECT_EQ(findPrefix(dtd, c.prefix), key->prefix);
  }
  EXPECT_EQ(attribute(dtd, c.name, true), key);

  // Without namespace processing no name gets a prefix.
  Dtd* plain = makeDtd(FailingAllocator::suite());
  // A fresh Dtd is needed here, as the fixture's one already holds this name as a namespace-aware
  // key.
  AttributeKey* plainKey = attribute(plain, c.name, false);
  EXPECT_EQ(plainKey->prefix, nullptr);
  EXPECT_FALSE(plainKey->isXmlnsAttribute);
  // Freed here because TearDown releases only the fixture's Dtd and then expects no live block at
  // all.
  freeDtd(plain, true, FailingAllocator::suite());
}

// The position is needed in the names: ":a" and "a" both reduce to "a", and "xmlns" and "xmlns:"
// both to "xmlns", so they become 3_a, 4_a, 0_xmlns and 6_xmlns. "xmlnsx" shows that the letters
// alone do not declare a namespace without the colon, and "xmlns:" that a colon with nothing after
// it means the empty prefix, not the default namespace.
INSTANTIATE_TEST_SUITE_P(Names, AttributeKeyTest,
                         ::testing::Values(KeyCase{"xmlns", "#default", true}, KeyCase{"xmlns:p", "p", true},
                                           KeyCase{"p:a", "p", false}, KeyCase{":a", "", false},
                                           KeyCase{"a", nullptr, false}, KeyCase{"xmlnsx", nullptr, false},
                                           KeyCase{"xmlns:", "", true}),
                         test_support::IndexedNameFromField<&KeyCase::name>{});

TEST_F(DtdTest, XmlnsPrefixNamesTheKeyCharactersAndIsSharedWithPrefixedNames) {
  // The declaration is looked up first so that it is the one to create the prefix record. The
  // names that use the prefix later then find that record.
  AttributeKey* decl = attribute(dtd, "xmlns:p", true);
  // "xmlns:" is six characters long, so the prefix name starts at offset 6 and lives exactly as
  // long as the key's own name.
  EXPECT_EQ(decl->prefix->name, decl->name + 6);  // the same characters, not a copy
  AttributeKey* use = attribute(dtd, "p:a", true);
  EXPECT_EQ(use->prefix, decl->prefix);
  EXPECT_EQ(element(dtd, "p:e")->prefix, decl->prefix);
}

// One attribute-list definition: (attribute, CDATA?, ID?, default value or null).
struct Definition {
  const char* attribute;
  bool cdata;
  bool id;
  const char* value;
};

struct DefaultsCase {
  // Serves as the test's name too, so it must stay unique once each run of other characters has
  // become one "_" and the text is cut at 64: "an earlier #IMPLIED blocks a later default" gives
  // an_earlier_IMPLIED_blocks_a_later_default.
  const char* what;
  std::vector<Definition> definitions;
  std::vector<Definition> expected;  // recorded entries, in order (id ignored)
  const char* idAttribute;           // null: none
};

void PrintTo(const DefaultsCase& row, std::ostream* out) { *out << row.what; }

class AttributeDefaultsTest : public DtdTest, public ::testing::WithParamInterface<DefaultsCase> {};

// Replays the row's definitions on one element type in order, then compares the recorded list
// entry by entry, and last the ID attribute.
TEST_P(AttributeDefaultsTest, RecordsTheFirstBindingDefinition) {
  const DefaultsCase& c = GetParam();
  ElementDecl* e = element(dtd, "e");
  for (const Definition& d : c.definitions) {
    AttributeKey* key = attribute(dtd, d.attribute, true);
    const XML_Char* value = d.value ? textPoolCopyString(&dtd->namePool, d.value) : nullptr;
    // True means only that memory sufficed. A definition that adds nothing, like the second one of
    // the first row, returns true as well, so the count below is what tells them apart.
    ASSERT_TRUE(addAttributeDefault(dtd, salt, e, key, d.cdata, d.id, value, FailingAllocator::suite())) << c.what;
  }
  // Has to be an ASSERT: the loop below indexes the defaults by the expected size and would read
  // past a shorter list.
  ASSERT_EQ(e->defaultCount, static_cast<int>(c.expected.size())) << c.what;
  for (std::size_t i = 0; i < c.expected.size(); ++i) {
    const AttributeDefault& got = e->defaults[i];
    EXPECT_STREQ(got.key->name, c.expected[i].attribute) << c.what;
    EXPECT_EQ(got.valueIsCdata, c.expected[i].cdata) << c.what;
    if (c.expected[i].value) {
      EXPECT_STREQ(got.value, c.expected[i].value) << c.what;
    } else {
      EXPECT_EQ(got.value, nullptr) << c.what;
    }
    // The mark sits on the key, not on the entry, so it is shared by every element type that uses
    // the name. It is expected exactly when the recorded type is not CDATA: in the last row true
    // for "t" and false for "c".
    EXPECT_EQ(got.key->mayNeedNormalizing, !got.valueIsCdata && !c.expected[i].cdata) << c.what;
  }
  if (c.idAttribute) {
    ASSERT_NE(e->idAttribute, nullptr) << c.what;
    EXPECT_STREQ(e->idAttribute->name, c.idAttribute) << c.what;
  } else {
    EXPECT_EQ(e->idAttribute, nullptr) << c.what;
  }
}

// The rows pin down two rules. A definition with a value is recorded only if its key has no entry
// yet, while one without a value is recorded again each time. The ID attribute is the first
// implied one and is not replaced: with i and then j both implied IDs, both are recorded and i
// stays the ID. An xmlns name is recorded but is not taken as the ID.
INSTANTIATE_TEST_SUITE_P(
    Cases, AttributeDefaultsTest,
    ::testing::Values(
        DefaultsCase{"a later default adds nothing",
                     {{"a", true, false, "x"}, {"a", true, false, "y"}},
                     {{"a", true, false, "x"}},
                     nullptr},
        DefaultsCase{"an earlier #IMPLIED blocks a later default",
                     {{"a", true, false, nullptr}, {"a", true, false, "x"}},
                     {{"a", true, false, nullptr}},
                     nullptr},
        DefaultsCase{"#IMPLIED twice is recorded twice",
                     {{"a", true, false, nullptr}, {"a", true, false, nullptr}},
                     {{"a", true, false, nullptr}, {"a", true, false, nullptr}},
                     nullptr},
        DefaultsCase{"the first implied ID becomes the ID attribute",
                     {{"i", false, true, nullptr}, {"j", false, true, nullptr}},
                     {{"i", false, false, nullptr}, {"j", false, false, nullptr}},
                     "i"},
        DefaultsCase{"an ID with a default value never does",
                     {{"i", false, false, "v"}, {"j", false, true, nullptr}},
                     {{"i", false, false, "v"}, {"j", false, false, nullptr}},
                     "j"},
        DefaultsCase{"an ID-typed xmlns attribute never does",
                     {{"xmlns:p", false, true, nullptr}},
                     {{"xmlns:p", false, false, nullptr}},
                     nullptr},
        DefaultsCase{"a non-CDATA type marks the key for normalising",
                     {{"t", false, false, "a b"}, {"c", true, false, "x"}},
                     {{"t", false, false, "a b"}, {"c", true, false, "x"}},
                     nullptr}),
    test_support::NameFromField<&DefaultsCase::what>{});

TEST_F(DtdTest, DefaultsArrayGrowsFromEightByDoubling) {
  ElementDecl* e = element(dtd, "e");
  for (int i = 0; i < 20; ++i) {
    AttributeKey* key = attribute(dtd, "a" + std::to_string(i));
    ASSERT_TRUE(addAttributeDefault(dtd, salt, e, key, true, false, nullptr, FailingAllocator::suite()));
    // Checked after each addition: the eighth entry (i = 7) still fits 8, the ninth makes it 16
    // and the seventeenth 32. The names are read again afterwards to show that the entries survive
    // each move to a larger array.
    EXPECT_EQ(e->defaultCapacity, i < 8 ? 8 : i < 16 ? 16 : 32);
  }
  for (int i = 0; i < 20; ++i) EXPECT_STREQ(e->defaults[i].key->name, ("a" + std::to_string(i)).c_str());
}

// Long lists are searched through their index: every key finds its first
// definition, whatever came later, in the list and in a copy of the Dtd, and
// a growth refused for want of memory leaves the list as it was.
TEST_F(DtdTest, LongDefaultsListsFindTheFirstDefinitionOfEveryKey) {
  constexpr int kKeys = 300;
  ElementDecl* e = element(dtd, "e");
  auto value = [&](const std::string& text) { return textPoolCopyString(&dtd->namePool, text.c_str()); };
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < kKeys; ++i) {
      AttributeKey* key = attribute(dtd, "a" + std::to_string(i));
      // Every third key is first #IMPLIED (recorded again each time), the others get a value.
      const XML_Char* v = i % 3 == 0 ? nullptr : value("r" + std::to_string(round) + "v" + std::to_string(i));
      // In the second round this adds an entry just for the keys without a value. The "r1v" values
      // are copied into the pool but must never show up in the list.
      ASSERT_TRUE(addAttributeDefault(dtd, salt, e, key, i % 2 == 0, false, v, FailingAllocator::suite()));
    }
  // The first round records all 300 keys, the second only the 100 whose number is divisible by 3,
  // which makes 400.
  const int expectedCount = kKeys + kKeys / 3;
  // Takes the Dtd as well as the element type because a copy has key records of its own, and a key
  // of the original would not be found in the copy's list.
  auto expectFirstDefinitions = [&](Dtd* in, ElementDecl* decl) {
    ASSERT_EQ(decl->defaultCount, expectedCount);
    for (int i = 0; i < kKeys; ++i) {
      const std::string name = "a" + std::to_string(i);
      const AttributeKey* key = nameTableLookupAs<AttributeKey>(salt, &in->attributeKeyTable, name.c_str(), false);
      const AttributeDefault* found = findAttributeDefault(decl, key, salt);
      ASSERT_NE(found, nullptr) << name;
      EXPECT_EQ(found->key, key) << name;
      // The first round put key i at position i, and the repeats start at position 300. So the
      // position proves that the first definition was found, which the value alone cannot show for
      // an #IMPLIED key recorded twice.
      EXPECT_EQ(found - decl->defaults, i) << name;
      EXPECT_EQ(found->valueIsCdata, i % 2 == 0) << name;
      if (i % 3 == 0) {
        EXPECT_EQ(found->value, nullptr) << name;
      } else {
        EXPECT_STREQ(found->value, ("r0v" + std::to_string(i)).c_str()) << name;
      }
    }
    EXPECT_EQ(findAttributeDefault(decl, attribute(in, "unlisted"), salt), nullptr);
  };
  expectFirstDefinitions(dtd, e);

  Dtd* copy = makeDtd(FailingAllocator::suite());
  ASSERT_TRUE(cloneDtd(salt, copy, dtd, FailingAllocator::suite()));
  expectFirstDefinitions(copy, nameTableLookupAs<ElementDecl>(salt, &copy->elementTable, "e", false));
  freeDtd(copy, false, FailingAllocator::suite());

  // Fills the array to its last place, so that the next new entry cannot be stored without
  // growing. "a0" serves because a definition without a value is recorded again every time: the
  // 400 entries become 512, the capacity reached by doubling from 8.
  while (e->defaultCount < e->defaultCapacity)
    ASSERT_TRUE(addAttributeDefault(dtd, salt, e, attribute(dtd, "a0"), true, false, nullptr,
                                    FailingAllocator::suite()));
  const int full = e->defaultCount;
  FailingAllocator::refuseFromCall(0);
  EXPECT_FALSE(addAttributeDefault(dtd, salt, e, attribute(dtd, "late"), true, false, value("v"),
                                   FailingAllocator::suite()));
  FailingAllocator::stopRefusing();
  EXPECT_EQ(e->defaultCount, full);
  // "a7" must still be found at its first position, so the refused growth has harmed neither the
  // entries nor the index over them.
  EXPECT_EQ(findAttributeDefault(e, attribute(dtd, "a7"), salt) - e->defaults, 7);
}

TEST_F(DtdTest, FailedFirstDefaultsAllocationResetsCapacity) {
  ElementDecl* e = element(dtd, "e");
  AttributeKey* key = attribute(dtd, "a");
  FailingAllocator::refuseFromCall(0);
  EXPECT_FALSE(addAttributeDefault(dtd, salt, e, key, true, false, nullptr, FailingAllocator::suite()));
  // The capacity has to go back to 0 together with the failed allocation. If it stayed at 8 with
  // no array behind it, the next addition would take the list to have room. The retry below shows
  // that it allocates anew.
  EXPECT_EQ(e->defaultCapacity, 0);
  EXPECT_EQ(e->defaultCount, 0);
  FailingAllocator::stopRefusing();
  EXPECT_TRUE(addAttributeDefault(dtd, salt, e, key, true, false, nullptr, FailingAllocator::suite()));
}

// The name is copied into the pool before the lookup, because the caller's buffer may be a
// temporary, as it is for the "g" names in fill. Asking through dtdEntities also creates the
// entity part of the Dtd on first use.
EntityDecl* addEntity(Dtd* dtd, bool parameter, const char* name) {
  DtdEntities* entities = dtdEntities(dtd);
  NameTable* table = parameter ? &entities->paramEntityTable : &entities->generalEntityTable;
  auto* entity = nameTableLookupAs<EntityDecl>(salt, table, textPoolCopyString(&dtd->namePool, name), true);
  entity->isParameter = parameter;
  return entity;
}

// The length is passed explicitly since a text may hold a NUL: "text with", the NUL and "nul" make
// 13. dtd->entities must exist already, which the calls in fill ensure by making the entity in the
// argument.
void setText(Dtd* dtd, EntityDecl* entity, const char* text, int length) {
  entity->text = textPoolCopyStringN(&dtd->entities->valuePool, text, length);
  entity->textLength = length;
}

// A document type with something of every kind, as the prolog would leave it.
void fill(Dtd* dtd, bool namespaceAware) {
  // Used by two entities on purpose: the copy must again hold one shared string, not one for each.
  const XML_Char* base = textPoolCopyString(&dtd->namePool, "http://example.org/base/");
  EntityDecl* internal = addEntity(dtd, false, "internal");
  setText(dtd, internal, "text with\0nul", 13);
  internal->declaredInInternalSubset = true;
  internal->isOpen = true;  // the copy starts closed
  internal->processedBytes = 4;
  setText(dtd, addEntity(dtd, false, "empty"), "", 0);
  EntityDecl* external = addEntity(dtd, false, "external");
  external->systemLiteral = textPoolCopyString(&dtd->namePool, "ext.xml");
  external->publicLiteral = textPoolCopyString(&dtd->namePool, "-//Example//Ext");
  external->baseUri = base;
  EntityDecl* unparsed = addEntity(dtd, false, "picture");
  unparsed->systemLiteral = textPoolCopyString(&dtd->namePool, "pic.png");
  unparsed->baseUri = base;
  unparsed->notationName = textPoolCopyString(&dtd->namePool, "png");
  setText(dtd, addEntity(dtd, true, "pe"), "<!ENTITY x 'y'>", 15);
  // The external subset is kept as a parameter entity under a reserved name. Its base differs from
  // the one above, so a copy that reused the last base for everything would be noticed.
  EntityDecl* subset = addEntity(dtd, true, externalSubsetName);
  subset->systemLiteral = textPoolCopyString(&dtd->namePool, "doc.dtd");
  subset->baseUri = textPoolCopyString(&dtd->namePool, "http://other/");
  // Brings the general entities to 44, far more than the cases above need one by one, so the copy
  // also has to cope with a larger table.
  for (int i = 0; i < 40; ++i) setText(dtd, addEntity(dtd, false, ("g" + std::to_string(i)).c_str()), "v", 1);

  // The order of these four definitions is what the clone test expects in the copy. "id" is
  // implied and of type ID, so it becomes the ID attribute. "id" and "p:t" are not CDATA, so both
  // keys are marked for normalising.
  ElementDecl* e = element(dtd, "p:e");
  AttributeKey* id = attribute(dtd, "id", namespaceAware);
  addAttributeDefault(dtd, salt, e, id, false, true, nullptr, FailingAllocator::suite());
  addAttributeDefault(dtd, salt, e, attribute(dtd, "xmlns:p", namespaceAware), true, false,
                      textPoolCopyString(&dtd->namePool, "urn:p"), FailingAllocator::suite());
  addAttributeDefault(dtd, salt, e, attribute(dtd, "xmlns", namespaceAware), true, false,
                      textPoolCopyString(&dtd->namePool, "urn:default"), FailingAllocator::suite());
  addAttributeDefault(dtd, salt, e, attribute(dtd, "p:t", namespaceAware), false, false,
                      textPoolCopyString(&dtd->namePool, "tok"), FailingAllocator::suite());
  element(dtd, "plain");
  // Each of these four flags is set to the opposite of what a new Dtd has, so that a flag missed
  // by a copy or a clear shows.
  dtd->processDeclarations = false;
  dtd->sawParamEntityRefs = true;
  dtd->declaredStandalone = true;
  dtd->externalParamEntityLoaded = true;
}

// True when p lies inside a block of the pool.
bool inPool(const TextPool& pool, const void* p) {
  for (PoolBlock* chain : {pool.blocks, pool.spareBlocks})
    for (PoolBlock* b = chain; b; b = b->next) {
      const char* c = b->characters();
      if (p >= c && p < c + b->capacity) return true;
    }
  return false;
}

// Equal counts, together with finding every old name in the new table, mean that both hold the
// same set of names. The const_cast is needed because the lookup takes a mutable table; with false
// it adds nothing.
void expectSameEntities(const NameTable& oldTable, const Dtd& copy, const NameTable& newTable) {
  EXPECT_EQ(newTable.entryCount, oldTable.entryCount);
  NameTableCursor cursor;
  nameTableCursorInit(&cursor, &oldTable);
  while (auto* old = static_cast<const EntityDecl*>(nameTableCursorNext(&cursor))) {
    auto* e = nameTableLookupAs<EntityDecl>(salt, const_cast<NameTable*>(&newTable), old->name, false);
    ASSERT_NE(e, nullptr) << old->name;
    EXPECT_TRUE(inPool(copy.namePool, e->name));
    auto sameString = [&](const XML_Char* a, const XML_Char* b) {
      if (!a) return b == nullptr;
      // An equal pointer counts as a failure, since the copy would then still rest on the
      // original's memory. A null has to stay null.
      return b && b != a && std::strcmp(a, b) == 0 && inPool(copy.namePool, b);
    };
    EXPECT_TRUE(sameString(old->systemLiteral, e->systemLiteral)) << old->name;
    EXPECT_TRUE(sameString(old->publicLiteral, e->publicLiteral)) << old->name;
    EXPECT_TRUE(sameString(old->notationName, e->notationName)) << old->name;
    EXPECT_TRUE(sameString(old->baseUri, e->baseUri)) << old->name;
    // Only entities without a system literal carry text in fill. The text is compared by length
    // with memcmp, because strcmp would stop at the NUL inside "internal". An empty text need not
    // lie in the pool, as it has no bytes to store.
    if (!old->systemLiteral) {
      ASSERT_NE(e->text, nullptr);
      EXPECT_TRUE(inPool(copy.namePool, e->text) || e->textLength == 0);
      EXPECT_EQ(e->textLength, old->textLength);
      EXPECT_EQ(std::memcmp(e->text, old->text, static_cast<std::size_t>(old->textLength)), 0);
    }
    EXPECT_EQ(e->isParameter, old->isParameter);
    EXPECT_EQ(e->declaredInInternalSubset, old->declaredInInternalSubset);
    // Parsing state is not copied: "internal" was open with 4 bytes processed in the original, and
    // its copy starts closed at 0.
    EXPECT_FALSE(e->isOpen);
    EXPECT_EQ(e->processedBytes, 0);
  }
}

TEST(DtdCloneTest, CopyHoldsEqualContentInItsOwnMemoryAndOutlivesTheOriginal) {
  FailingAllocator::reset();
  Dtd* original = makeDtd(FailingAllocator::suite());
  fill(original, true);
  // Taken from the same allocator because freeing the original as the root releases both arrays.
  // The nodes stay unset, as only the pointers and the counters are compared.
  original->scaffoldNodes = static_cast<ScaffoldNode*>(FailingAllocator::allocate(4 * sizeof(ScaffoldNode)));
  original->scaffIndex = static_cast<int*>(FailingAllocator::allocate(4 * sizeof(int)));
  original->scaffoldCapacity = 4;
  original->scaffoldCount = 3;
  original->scaffoldDepth = 1;

  Dtd* copy = makeDtd(FailingAllocator::suite());
  ASSERT_TRUE(cloneDtd(salt, copy, original, FailingAllocator::suite()));

  ASSERT_NE(copy->entities, nullptr);
  expectSameEntities(original->entities->generalEntityTable, *copy, copy->entities->generalEntityTable);
  expectSameEntities(original->entities->paramEntityTable, *copy, copy->entities->paramEntityTable);
  EntityDecl* ext = findEntity(copy, salt, "external", false);
  EntityDecl* pic = findEntity(copy, salt, "picture", false);
  EXPECT_EQ(ext->baseUri, pic->baseUri);  // one copy of a shared base

  EXPECT_FALSE(copy->processDeclarations);
  EXPECT_TRUE(copy->sawParamEntityRefs && copy->declaredStandalone && copy->externalParamEntityLoaded);
  EXPECT_EQ(copy->scaffoldNodes, original->scaffoldNodes);  // shared
  EXPECT_EQ(copy->scaffIndex, original->scaffIndex);
  EXPECT_EQ(copy->scaffoldCapacity, 4u);
  EXPECT_EQ(copy->scaffoldDepth, 1);
  // The arrays, their capacity and the depth carry over, but the count starts at 0 even though the
  // original stands at 3.
  EXPECT_EQ(copy->scaffoldCount, 0u);

  // Freeing the copy leaves the shared scaffold to the root; freeing the
  // original leaves the copy intact (the sanitizer build checks the reads).
  Dtd* second = makeDtd(FailingAllocator::suite());
  ASSERT_TRUE(cloneDtd(salt, second, original, FailingAllocator::suite()));
  freeDtd(second, false, FailingAllocator::suite());
  freeDtd(original, true, FailingAllocator::suite());

  ElementDecl* e = nameTableLookupAs<ElementDecl>(salt, &copy->elementTable, "p:e", false);
  ASSERT_NE(e, nullptr);
  ASSERT_NE(e->prefix, nullptr);
  EXPECT_STREQ(e->prefix->name, "p");
  EXPECT_EQ(e->prefix, nameTableLookupAs<NamespacePrefix>(salt, &copy->prefixTable, "p", false));
  ASSERT_EQ(e->defaultCount, 4);
  // The copied array is sized to its contents: four entries here, where the original's array has
  // room for eight.
  EXPECT_EQ(e->defaultCapacity, 4);
  ASSERT_NE(e->idAttribute, nullptr);
  EXPECT_STREQ(e->idAttribute->name, "id");
  EXPECT_EQ(e->idAttribute, nameTableLookupAs<AttributeKey>(salt, &copy->attributeKeyTable, "id", false));
  const char* names[] = {"id", "xmlns:p", "xmlns", "p:t"};
  const char* values[] = {nullptr, "urn:p", "urn:default", "tok"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(e->defaults[i].key->name, names[i]);
    EXPECT_EQ(e->defaults[i].key->listedInTag, 0u);
    // The entries must point at the copy's own key records, as those of the original are gone by
    // now.
    EXPECT_EQ(e->defaults[i].key, nameTableLookupAs<AttributeKey>(salt, &copy->attributeKeyTable, names[i], false));
    if (values[i]) {
      EXPECT_STREQ(e->defaults[i].value, values[i]);
    } else {
      EXPECT_EQ(e->defaults[i].value, nullptr);
    }
  }
  EXPECT_TRUE(e->defaults[0].key->mayNeedNormalizing);
  EXPECT_TRUE(e->defaults[3].key->mayNeedNormalizing);
  EXPECT_EQ(e->defaults[2].key->prefix, &copy->defaultNamespace);
  EXPECT_TRUE(e->defaults[2].key->isXmlnsAttribute);
  EXPECT_EQ(e->defaults[1].key->prefix, e->prefix);
  EXPECT_TRUE(e->defaults[1].key->isXmlnsAttribute);
  EXPECT_EQ(e->defaults[3].key->prefix, e->prefix);
  EXPECT_FALSE(e->defaults[3].key->isXmlnsAttribute);
  EntityDecl* text = findEntity(copy, salt, "internal", false);
  EXPECT_EQ(std::string(text->text, 13), std::string("text with\0nul", 13));

  // The copy is a full Dtd of its own: it grows independently.
  EXPECT_NE(element(copy, "new"), nullptr);
  // Must be false: the scaffold pointers in the copy still hold the addresses released together
  // with the original, and freeing as the root would release them a second time.
  freeDtd(copy, false, FailingAllocator::suite());
  EXPECT_EQ(FailingAllocator::liveBlocks, 0);
}

// Each allocation of a copy failing in turn: the copy reports false and
// freeing the half-made copy releases everything it got.
TEST(DtdCloneTest, FailedCopyIsReportedAndLeavesNothingBehind) {
  FailingAllocator::reset();
  Dtd* original = makeDtd(FailingAllocator::suite());
  fill(original, true);
  const long baseline = FailingAllocator::liveBlocks;
  bool succeeded = false;
  // Ends with the first n that the copy no longer reaches. The upper bound only keeps a copy that
  // never succeeds from looping forever, and the check after the loop reports that case.
  for (long n = 0; !succeeded && n < 399; ++n) {
    Dtd* copy = makeDtd(FailingAllocator::suite());
    ASSERT_NE(copy, nullptr);
    // Set after makeDtd, so that the refusals fall on the allocations of the copying itself.
    FailingAllocator::refuseFromCall(n);
    succeeded = cloneDtd(salt, copy, original, FailingAllocator::suite());
    FailingAllocator::stopRefusing();
    freeDtd(copy, false, FailingAllocator::suite());
    // Compared with the baseline and not with 0, because the original stays alive through all
    // rounds.
    ASSERT_EQ(FailingAllocator::liveBlocks, baseline) << n;
  }
  EXPECT_TRUE(succeeded);
  freeDtd(original, true, FailingAllocator::suite());
  EXPECT_EQ(FailingAllocator::liveBlocks, 0);
}

TEST_F(DtdTest, ClearForgetsTheDocumentAndKeepsBlocksForReuse) {
  EXPECT_FALSE(dtd->elementTypesOwnArrays);  // clear and free skip the walk over element types
  fill(dtd, true);
  EXPECT_TRUE(dtd->elementTypesOwnArrays);
  // Allocated here so that clearing has something to release. Once the pointers are null, TearDown
  // can no longer free these blocks, so a clear that merely forgot them would show up there as a
  // leak.
  dtd->scaffoldNodes = static_cast<ScaffoldNode*>(FailingAllocator::allocate(sizeof(ScaffoldNode)));
  dtd->scaffIndex = static_cast<int*>(FailingAllocator::allocate(sizeof(int)));
  dtd->inElementDecl = true;
  dtd->scaffoldDepth = 2;
  clearDtd(dtd, FailingAllocator::suite());

  EXPECT_TRUE(dtd->processDeclarations);
  EXPECT_FALSE(dtd->sawParamEntityRefs || dtd->declaredStandalone || dtd->externalParamEntityLoaded ||
               dtd->inElementDecl);
  EXPECT_EQ(dtd->scaffoldNodes, nullptr);
  EXPECT_EQ(dtd->scaffIndex, nullptr);
  EXPECT_EQ(dtd->scaffoldDepth, 0);
  ASSERT_NE(dtd->entities, nullptr);  // kept for the next document
  for (NameTable* t : {&dtd->entities->generalEntityTable, &dtd->entities->paramEntityTable, &dtd->elementTable,
                       &dtd->attributeKeyTable, &dtd->prefixTable})
    EXPECT_EQ(t->entryCount, 0u);
  EXPECT_FALSE(dtd->elementTypesOwnArrays);
  EXPECT_EQ(findEntity(dtd, salt, "internal", false), nullptr);
  EXPECT_EQ(nameTableLookup(salt, &dtd->elementTable, "p:e", 0), nullptr);
  EXPECT_EQ(nameTableLookup(salt, &dtd->attributeKeyTable, "id", 0), nullptr);
  EXPECT_NE(dtd->namePool.spareBlocks, nullptr);

  const long allocations = FailingAllocator::calls;
  ElementDecl* again = element(dtd, "p:e");
  ASSERT_NE(again, nullptr);
  // The record may sit in memory that held the old "p:e" with its four defaults and ID attribute,
  // so it has to come back empty.
  EXPECT_EQ(again->defaultCount, 0);
  EXPECT_EQ(again->idAttribute, nullptr);
  EXPECT_EQ(FailingAllocator::calls - allocations, 0);  // records and names reuse the blocks a clear keeps
}

// Start tags try the successor of the last tag's type first: every answer
// must still be the table's record for that name, whatever the pattern, and
// a guess of the same length with other bytes is not taken.
TEST_F(DtdTest, StartTagTypesFollowingAPatternAreTheTablesRecords) {
  // After two rounds of the same three tags, "amounT" arrives where "amount" is the likely guess:
  // same length, last byte different. The change to "a" and "b" and the long name then break the
  // pattern altogether. Seven different names occur, which is the entry count checked below.
  const std::vector<std::string> tags = {"record", "amount", "date", "record", "amount", "date",
                                         "record", "amounT", "date", "record", "a", "b", "a", "b",
                                         "record", "a-rather-long-element-name", "record"};
  for (const std::string& name : tags) {
    ElementDecl* found = elementDeclForTag(dtd, salt, false, name.c_str(), name.size());
    ASSERT_NE(found, nullptr) << name;
    EXPECT_STREQ(found->name, name.c_str());
    EXPECT_EQ(found, nameTableLookupAs<ElementDecl>(salt, &dtd->elementTable, name.c_str(), false)) << name;
    EXPECT_EQ(dtd->lastTagElement, found);
  }
  EXPECT_EQ(dtd->elementTable.entryCount, 7u);
  clearDtd(dtd, FailingAllocator::suite());
  // Has to be dropped with the table: the next start tag would otherwise take its guess from a
  // record that was cleared.
  EXPECT_EQ(dtd->lastTagElement, nullptr);
}

// The attribute order answers only for the exact name it holds, wherever it
// is held; new keys take free places first, then the guessed one. Names are
// read as words where eight bytes are readable and byte by byte elsewhere,
// with the same answers.
class AttributeOrderTest : public ::testing::TestWithParam<bool> {
 protected:
  // The name as it stands in input followed by more text, or at its very end.
  int find(const AttributeOrder& order, int guess, const std::string& name, std::size_t length) {
    // The text after the name is 19 bytes long, so with the parameter true eight bytes can be read
    // from any place in the name. With false the readable part ends right at the name's last byte,
    // and reading a whole word there would run past the limit.
    const std::string text = name + "=\"value\" next=\"1\"/>";
    const char* readableEnd = GetParam() ? text.data() + text.size() : text.data() + length;
    return attributeOrderFind(&order, guess, text.data(), length, readableEnd);
  }
};

TEST_P(AttributeOrderTest, FindsExactNamesAtAnyPlaceAndFillsFreePlacesFirst) {
  AttributeOrder order{};
  AttributeKey id{}, code{}, eight{}, other{};
  id.name = "id";
  code.name = "alpha_2_code";
  eight.name = "currency";
  other.name = "x";
  EXPECT_EQ(find(order, 0, "id", 2), -1);
  // The guess of 5 is ignored while places are free: the first name goes to place 0 and the next
  // two to 1 and 2.
  EXPECT_EQ(attributeOrderRemember(&order, 5, &id, 2), 0);
  EXPECT_EQ(attributeOrderRemember(&order, 1, &code, 12), 1);
  EXPECT_EQ(attributeOrderRemember(&order, 1, &eight, 8), 2);
  EXPECT_EQ(find(order, 1, "alpha_2_code", 12), 1);
  EXPECT_EQ(find(order, 0, "alpha_2_code", 12), 1);  // not where guessed
  // A guess one past the last place is allowed and still leads to the name.
  EXPECT_EQ(find(order, AttributeOrder::kPlaces, "id", 2), 0);
  EXPECT_EQ(find(order, 2, "currency", 8), 2);
  EXPECT_EQ(find(order, 2, "currencY", 8), -1);
  // A stored name that merely begins with the sought one is no match, so the length has to agree
  // as well as the bytes.
  EXPECT_EQ(find(order, 2, "currenc", 7), -1);
  EXPECT_EQ(find(order, 1, "alpha_3_code", 12), -1);
  EXPECT_EQ(find(order, 1, "alpha_2_cod", 11), -1);
  EXPECT_EQ(find(order, 0, "i", 1), -1);
  EXPECT_EQ(find(order, 0, "ie", 2), -1);
  EXPECT_EQ(find(order, 0, "x", 1), -1);
  // From here on every place is taken, the rest all by "x". A search from place 0 therefore meets
  // it first at 3, and the names remembered next replace the guessed place.
  for (int k = 3; k < AttributeOrder::kPlaces; ++k) EXPECT_EQ(attributeOrderRemember(&order, 0, &other, 1), k);
  EXPECT_EQ(find(order, 0, "x", 1), 3);
  // Sixteen bytes are exactly two words and seventeen leave one byte over. The near misses below
  // differ in the first byte, in the second word and in the last byte, so a comparison that skips
  // a part of the name is caught.
  AttributeKey sixteen{}, seventeen{};
  sixteen.name = "official_name_16";
  seventeen.name = "official_name_017";
  EXPECT_EQ(attributeOrderRemember(&order, 4, &sixteen, 16), 4);
  EXPECT_EQ(attributeOrderRemember(&order, 5, &seventeen, 17), 5);
  EXPECT_EQ(find(order, 4, "official_name_16", 16), 4);
  EXPECT_EQ(find(order, 4, "official_name_17", 16), -1);
  EXPECT_EQ(find(order, 4, "Official_name_16", 16), -1);
  EXPECT_EQ(find(order, 4, "official_Name_16", 16), -1);
  EXPECT_EQ(find(order, 0, "official_name_017", 17), 5);
  EXPECT_EQ(find(order, 0, "official_nAme_017", 17), -1);
  EXPECT_EQ(attributeOrderRemember(&order, AttributeOrder::kPlaces + 1, &code, 12), 1);  // full: the guess, wrapped
  EXPECT_EQ(find(order, 0, "alpha_2_code", 12), 1);
}

// Runs every check with both limits, false first, and names the runs by the way of reading instead
// of by a number.
INSTANTIATE_TEST_SUITE_P(Reads, AttributeOrderTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& row) {
                           return std::string(row.param ? "AsWords" : "ByteByByte");
                         });

// Lookups under failing allocations report null and leave the Dtd usable.
TEST(DtdFailureTest, FailedLookupsAreReportedAndLeakNothing) {
  // Moves the first refused allocation along, one step for each round. The first loop stops at the
  // first null; in later rounds the refusal may fall on any of the three kinds of lookup, or on
  // none.
  for (long n = 0; n < 30; ++n) {
    FailingAllocator::reset();
    Dtd* dtd = makeDtd(FailingAllocator::suite());
    FailingAllocator::refuseFromCall(n);
    bool failed = false;
    for (int i = 0; i < 10 && !failed; ++i) {
      failed = !element(dtd, "p" + std::to_string(i) + ":e") || !attribute(dtd, "xmlns:q" + std::to_string(i), true) ||
               !attribute(dtd, "q" + std::to_string(i) + ":a", true);
    }
    FailingAllocator::stopRefusing();
    // Asks again for all ten names, the one that failed included. An entry left half made by the
    // failure would come back here as null or with a wrong name.
    for (int i = 0; i < 10; ++i) {
      ElementDecl* e = element(dtd, "p" + std::to_string(i) + ":e");
      ASSERT_NE(e, nullptr);
      EXPECT_STREQ(e->name, ("p" + std::to_string(i) + ":e").c_str());
      AttributeKey* a = attribute(dtd, "q" + std::to_string(i) + ":a", true);
      ASSERT_NE(a, nullptr);
      EXPECT_STREQ(a->name, ("q" + std::to_string(i) + ":a").c_str());
    }
    freeDtd(dtd, true, FailingAllocator::suite());
    EXPECT_EQ(FailingAllocator::liveBlocks, 0) << n;
  }
}

}  // namespace
}  // namespace morvu::detail
