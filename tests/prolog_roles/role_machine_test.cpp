/*
 * Checks the prolog role machine against tables of prologs and by looking into its state. The
 * support header's lexer cuts each text into tokens, which are fed one by one to a machine started
 * for the document or for external DTD text. The roles that come back are compared by name, or the
 * place of the first Error is compared with a mark in the text. The machine keeps its state
 * between calls, so many tests run a lead-in first and examine only what follows. An empty NoInput
 * token asks whether the entity may end.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "role_machine_support.h"
#include "support/test_names.h"
#include "support/transcode.h"

namespace morvu::detail::testing {
namespace {

// ---------------------------------------------------------------------------
// Whole prologs: the role of every token

struct PrologCase {
  // Becomes part of the test's name in gtest, so it must be unique in the table and made of
  // letters, digits and underscores.
  const char* name;
  Entity entity;
  const char* text;
  const char* roles;  // one role per token, white space included
};

// gtest finds this overload through the namespace of its argument and uses it to describe the row
// when a test fails; without it the row would be printed as raw bytes.
void PrintTo(const PrologCase& row, std::ostream* out) {
  *out << row.name << (row.entity == Entity::Document ? " (document): " : " (external): ")
       << test_support::quoted(row.text);
}

class WholePrologs : public ::testing::TestWithParam<PrologCase> {};

// The roles are compared as one string, so a missing or surplus token fails the test just as a
// wrong role does.
TEST_P(WholePrologs, GiveTheExpectedRoles) {
  const PrologCase& row = GetParam();
  RoleMachine machine(row.entity);
  EXPECT_EQ(rolesOf(machine, row.text), row.roles);
}

// Closing tokens carry information here. The entity u ends in EntityNone because its notation name
// has completed it, whereas x and q, external entities without NDATA, end in EntityComplete.
// Likewise the notation png, which has a public identifier alone, ends in NotationNoSystemId, and
// jpg, which has both, in NotationNone. Within the content models, white space and the bar after
// #PCDATA give ElementNone, while a bar between elements gives GroupChoice.
const PrologCase kWholePrologs[] = {
    {"InternalSubsetWithEveryDeclaration", Entity::Document,
     "<?xml version=\"1.0\"?>\n"
     "<!-- c -->\n"
     "<!DOCTYPE doc PUBLIC \"-//p\" \"doc.dtd\" [\n"
     "<!ENTITY e \"v\">\n"
     "<!ENTITY u SYSTEM \"u.bin\" NDATA gif>\n"
     "<!ENTITY x PUBLIC \"-//x\" \"x.xml\">\n"
     "<!ENTITY % p \"pv\">\n"
     "<!ENTITY % q SYSTEM \"q.ent\">\n"
     "%p;\n"
     "<!NOTATION gif SYSTEM \"gif.exe\">\n"
     "<!NOTATION png PUBLIC \"-//png\">\n"
     "<!NOTATION jpg PUBLIC \"-//jpg\" \"jpg.exe\">\n"
     "<!ATTLIST doc a CDATA #IMPLIED b ID #REQUIRED c (x|y) \"x\" d NOTATION (gif|png) #FIXED \"gif\">\n"
     "<!ELEMENT doc (#PCDATA|a)*>\n"
     "<?pi in subset?><!-- in subset -->\n"
     "]>\n"
     "<?after?>\n"
     "<doc/>",
     "XmlDecl None "
     "Comment None "
     "DoctypeNone DoctypeNone DoctypeName DoctypeNone DoctypeNone DoctypeNone DoctypePublicId DoctypeNone "
     "DoctypeSystemId DoctypeNone DoctypeInternalSubset None "
     "EntityNone EntityNone GeneralEntityName EntityNone EntityValue EntityNone None "
     "EntityNone EntityNone GeneralEntityName EntityNone EntityNone EntityNone EntitySystemId EntityNone "
     "EntityNone EntityNone EntityNotationName EntityNone None "
     "EntityNone EntityNone GeneralEntityName EntityNone EntityNone EntityNone EntityPublicId EntityNone "
     "EntitySystemId EntityComplete None "
     "EntityNone EntityNone EntityNone EntityNone ParamEntityName EntityNone EntityValue EntityNone None "
     "EntityNone EntityNone EntityNone EntityNone ParamEntityName EntityNone EntityNone EntityNone "
     "EntitySystemId EntityComplete None "
     "ParamEntityRef None "
     "NotationNone NotationNone NotationName NotationNone NotationNone NotationNone NotationSystemId "
     "NotationNone None "
     "NotationNone NotationNone NotationName NotationNone NotationNone NotationNone NotationPublicId "
     "NotationNoSystemId None "
     "NotationNone NotationNone NotationName NotationNone NotationNone NotationNone NotationPublicId "
     "NotationNone NotationSystemId NotationNone None "
     "AttlistNone AttlistNone AttlistElementName AttlistNone "
     "AttributeName AttlistNone AttributeTypeCdata AttlistNone ImpliedAttributeValue AttlistNone "
     "AttributeName AttlistNone AttributeTypeId AttlistNone RequiredAttributeValue AttlistNone "
     "AttributeName AttlistNone AttlistNone AttributeEnumValue AttlistNone AttributeEnumValue AttlistNone "
     "AttlistNone DefaultAttributeValue AttlistNone "
     "AttributeName AttlistNone AttlistNone AttlistNone AttlistNone AttributeNotationValue AttlistNone "
     "AttributeNotationValue AttlistNone AttlistNone AttlistNone AttlistNone FixedAttributeValue AttlistNone None "
     "ElementNone ElementNone ElementName ElementNone GroupOpen ContentPcdata ElementNone ContentElement "
     "GroupCloseStar ElementNone None "
     "Pi Comment None "
     "DoctypeNone DoctypeClose None "
     "Pi None "
     "InstanceStart"},

    {"ContentModels", Entity::Document,
     "<!DOCTYPE d ["
     "<!ELEMENT e ((a|b),c*)+>"
     "<!ELEMENT n (a?,(b+|c)*,d)>"
     "<!ELEMENT m (#PCDATA|a|b:c)*>"
     "<!ELEMENT p (#PCDATA)>"
     "<!ELEMENT q ( #PCDATA )*>"
     "<!ELEMENT r EMPTY>"
     "<!ELEMENT s ANY>"
     "<!ELEMENT t (x:y)?>"
     "]>",
     "DoctypeNone DoctypeNone DoctypeName DoctypeNone DoctypeInternalSubset "
     "ElementNone ElementNone ElementName ElementNone GroupOpen GroupOpen ContentElement GroupChoice "
     "ContentElement GroupClose GroupSequence ContentElementStar GroupClosePlus ElementNone "
     "ElementNone ElementNone ElementName ElementNone GroupOpen ContentElementOpt GroupSequence GroupOpen "
     "ContentElementPlus GroupChoice ContentElement GroupCloseStar GroupSequence ContentElement GroupClose "
     "ElementNone "
     "ElementNone ElementNone ElementName ElementNone GroupOpen ContentPcdata ElementNone ContentElement "
     "ElementNone ContentElement GroupCloseStar ElementNone "
     "ElementNone ElementNone ElementName ElementNone GroupOpen ContentPcdata GroupClose ElementNone "
     "ElementNone ElementNone ElementName ElementNone GroupOpen ElementNone ContentPcdata ElementNone "
     "GroupCloseStar ElementNone "
     "ElementNone ElementNone ElementName ElementNone ContentEmpty ElementNone "
     "ElementNone ElementNone ElementName ElementNone ContentAny ElementNone "
     "ElementNone ElementNone ElementName ElementNone GroupOpen ContentElement GroupCloseOpt ElementNone "
     "DoctypeNone DoctypeClose"},

    // The body of the IGNORE section is skipped by the caller's ignore-section
    // scanner, so it is not in the text. Where a parameter entity is referenced
    // inside markup, its replacement text follows the reference, as the caller
    // feeds it.
    {"ExternalSubsetWithConditionalSections", Entity::External,
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
     "<!ENTITY % draft \"INCLUDE\">\n"
     "<![INCLUDE[\n"
     "  <!ELEMENT a ANY>\n"
     "  <![ INCLUDE [ <!ATTLIST a x CDATA #IMPLIED> ]]>\n"
     "]]>\n"
     "<![%draft;INCLUDE[]]>\n"
     "<![IGNORE[\n"
     "%ext;\n"
     "<!ATTLIST b %atts; z CDATA #IMPLIED>\n"
     "<!-- end -->",
     "TextDecl None "
     "EntityNone EntityNone EntityNone EntityNone ParamEntityName EntityNone EntityValue EntityNone None "
     "None None None None "
     "ElementNone ElementNone ElementName ElementNone ContentAny ElementNone None "
     "None None None None None None "
     "AttlistNone AttlistNone AttlistElementName AttlistNone AttributeName AttlistNone AttributeTypeCdata "
     "AttlistNone ImpliedAttributeValue AttlistNone None None None "
     "None None "
     "None InnerParamEntityRef None None None None "
     "None None IgnoreSection None "
     "ParamEntityRef None "
     "AttlistNone AttlistNone AttlistElementName AttlistNone InnerParamEntityRef AttlistNone AttributeName "
     "AttlistNone AttributeTypeCdata AttlistNone ImpliedAttributeValue AttlistNone None "
     "Comment"},

    {"ExternalSubsetWithoutTextDeclaration", Entity::External,
     "<!ELEMENT a EMPTY>",
     "ElementNone ElementNone ElementName ElementNone ContentEmpty ElementNone"},

    {"ByteOrderMarkBeforeDoctype", Entity::Document,
     "\xEF\xBB\xBF<!DOCTYPE d SYSTEM \"d.dtd\">",
     "None DoctypeNone DoctypeNone DoctypeName DoctypeNone DoctypeNone DoctypeNone DoctypeSystemId DoctypeClose"},
};

std::string prologCaseName(const ::testing::TestParamInfo<PrologCase>& row) { return row.param.name; }

// With the row's name in place of a number, a failure reads
// Roles/WholePrologs.GiveTheExpectedRoles/ContentModels.
INSTANTIATE_TEST_SUITE_P(Roles, WholePrologs, ::testing::ValuesIn(kWholePrologs), prologCaseName);

// The plain tests can share the fixture's name because gtest lists the parameterised ones under
// Roles/WholePrologs.
TEST(WholePrologs, ExternalEntityMayEndOnlyOutsideIncludeSections) {
  RoleMachine machine(Entity::External);
  std::string_view text = "<![INCLUDE[<![INCLUDE[<!ELEMENT a ANY>";
  rolesOf(machine, text);
  // Each <![INCLUDE[ adds one level and neither has been closed, so the depth is 2. The
  // declaration itself is complete, which leaves the open sections as the reason why the entity
  // may not end here.
  EXPECT_EQ(machine.state.includeDepth, 2u);
  EXPECT_EQ(machine.stepEnd(text.data() + text.size()), PrologRole::Error);

  RoleMachine closed(Entity::External);
  // Two openings and two closings take the depth from 2 back to 0, where the end is allowed.
  text = "<![INCLUDE[<![INCLUDE[]]>]]>";
  rolesOf(closed, text);
  EXPECT_EQ(closed.state.includeDepth, 0u);
  EXPECT_EQ(closed.stepEnd(text.data() + text.size()), PrologRole::None);
  text = "]]>";
  // At depth 0 no section is left to close, so one more ]]> is refused.
  EXPECT_EQ(rolesOf(closed, text), "Error");
}

TEST(WholePrologs, InternalParamEntityMayEndOnlyBetweenDeclarations) {
  // The caller asks with an empty NoInput step at the end of the entity's text.
  RoleMachine machine(Entity::Document);
  // The text stops inside the internal subset but after a complete declaration, so the end of a
  // parameter entity's text is accepted here although the subset is still open.
  std::string_view text = "<!DOCTYPE d [<!ENTITY e 'v'>";
  rolesOf(machine, text);
  EXPECT_EQ(machine.stepEnd(text.data() + text.size()), PrologRole::None);
  // Now a declaration has been started and not finished, so the same question must give Error.
  rolesOf(machine, "<!ELEMENT e ");
  // The address still belongs to the first text. That does not matter, as the token is empty and
  // has no bytes to compare.
  EXPECT_EQ(machine.stepEnd(text.data() + text.size()), PrologRole::Error);
}

// ---------------------------------------------------------------------------
// Counters of the content model

TEST(ContentModel, GroupDepthFollowsTheParentheses) {
  RoleMachine machine(Entity::Document);
  // The lead-in includes the space after the element's name, so the next token is the first
  // parenthesis of the content model.
  rolesOf(machine, "<!DOCTYPE d [<!ELEMENT e ");
  std::string_view text = "((a|b),c*)+";
  std::string depths;
  for (const Token& token : lexProlog(text)) {
    machine.step(token.kind, text.data() + token.begin, text.data() + token.end);
    // Read after the step, so a parenthesis already shows the new depth: the first two give 1 and
    // 2, the inner closing one is back at 1, and the final )+ gives 0. The nine tokens give nine
    // digits, which works as long as the depth stays below ten.
    depths += std::to_string(machine.state.groupDepth);
  }
  // ( ( a | b ) , c* )+
  EXPECT_EQ(depths, "12222111" "0");
  // With the outer group closed, the content model is complete and only the end of the declaration
  // remains.
  EXPECT_EQ(rolesOf(machine, ">"), "ElementNone");
  // A new declaration starts its count afresh.
  EXPECT_EQ(rolesOf(machine, "<!ELEMENT f (x)"), "ElementNone ElementNone ElementName ElementNone GroupOpen "
                                                 "ContentElement GroupClose");
  // One group was opened and closed in the second declaration, so the count is at 0 again and
  // nothing was carried over from the first.
  EXPECT_EQ(machine.state.groupDepth, 0u);
}

// ---------------------------------------------------------------------------
// Attribute types: the keyword decides the role, exactly

struct TypeCase {
  // Given to the machine as a single Name token exactly as written, wrong spellings included.
  const char* keyword;
  PrologRole role;
};

void PrintTo(const TypeCase& row, std::ostream* out) {
  *out << row.keyword << " gives role " << static_cast<int>(row.role);
}

class AttributeTypes : public ::testing::TestWithParam<TypeCase> {};

TEST_P(AttributeTypes, KeywordGivesItsRole) {
  RoleMachine machine(Entity::Document);
  // Stops behind the attribute's name and the space after it, the point at which the machine
  // expects a type.
  rolesOf(machine, "<!DOCTYPE d [<!ATTLIST e a ");
  std::string_view keyword = GetParam().keyword;
  // The names are compared and not the enumerators, so a failure shows the two roles as words.
  EXPECT_STREQ(roleName(machine.step(TokenKind::Name, keyword.data(), keyword.data() + keyword.size())),
               roleName(GetParam().role));
}

// NOTATION gives only AttlistNone because the type is not complete without its list of names, and
// it is those names that get AttributeNotationValue. The last three rows demand an exact match:
// IDREFSS is one letter longer than IDREFS, IDR lies between ID and IDREF, and cdata differs from
// CDATA only in case.
INSTANTIATE_TEST_SUITE_P(Roles, AttributeTypes,
                         ::testing::Values(TypeCase{"CDATA", PrologRole::AttributeTypeCdata},
                                           TypeCase{"ID", PrologRole::AttributeTypeId},
                                           TypeCase{"IDREF", PrologRole::AttributeTypeIdref},
                                           TypeCase{"IDREFS", PrologRole::AttributeTypeIdrefs},
                                           TypeCase{"ENTITY", PrologRole::AttributeTypeEntity},
                                           TypeCase{"ENTITIES", PrologRole::AttributeTypeEntities},
                                           TypeCase{"NMTOKEN", PrologRole::AttributeTypeNmtoken},
                                           TypeCase{"NMTOKENS", PrologRole::AttributeTypeNmtokens},
                                           TypeCase{"NOTATION", PrologRole::AttlistNone},
                                           TypeCase{"IDREFSS", PrologRole::Error},
                                           TypeCase{"IDR", PrologRole::Error},
                                           TypeCase{"cdata", PrologRole::Error}),
                         test_support::IndexedNameFromField<&TypeCase::keyword>{});

// ---------------------------------------------------------------------------
// Broken prologs: each fails at the token marked with '^'. A '^' at the very
// end marks the NoInput step that asks whether the entity may end there.

struct BrokenCase {
  Entity entity;
  // Contains one '^', which is removed before lexing. Whatever stood behind it moves up by one, so
  // the mark's offset is also the offset at which the failing token begins.
  const char* text;
};

void PrintTo(const BrokenCase& row, std::ostream* out) {
  *out << (row.entity == Entity::Document ? "document " : "external ") << row.text;
}

class BrokenPrologs : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenPrologs, FailAtTheMarkedToken) {
  // A copy, since the mark has to be erased. The lexing must come after that, because the token
  // offsets and the pointers given to the machine refer to the cleaned text.
  std::string text = GetParam().text;
  std::size_t expectedAt = text.find('^');
  // A row without a mark stops here; going on would call erase with npos, which throws.
  ASSERT_NE(expectedAt, std::string::npos);
  text.erase(expectedAt, 1);

  RoleMachine machine(GetParam().entity);
  // Stays npos until the first Error and is not changed by later tokens, so it holds the start of
  // the first failing token.
  std::size_t failedAt = std::string::npos;
  for (const Token& token : lexProlog(text)) {
    PrologRole role = machine.step(token.kind, text.data() + token.begin, text.data() + token.end);
    // The remaining tokens are fed even after the failure. In "<!DOCTYPE a>^<!DOCTYPE b>" the
    // second <!DOCTYPE fails at offset 12, and the space, the b and the > after it must each get
    // None.
    if (failedAt != std::string::npos) {
      EXPECT_EQ(role, PrologRole::None) << "the error state answers None to everything";
    } else if (role == PrologRole::Error) {
      failedAt = token.begin;
    }
  }
  // The end is asked about only if every token passed and the mark stands at the very end, as in
  // the row with an INCLUDE section left open. In any other row whose tokens all pass, failedAt
  // remains npos and the comparison below fails.
  if (failedAt == std::string::npos && expectedAt == text.size() &&
      machine.stepEnd(text.data() + text.size()) == PrologRole::Error) {
    failedAt = text.size();
  }
  EXPECT_EQ(failedAt, expectedAt) << text;
}

// The mark stands before a whole token, suffix included: in (#PCDATA|a^)+ the token )+ is refused,
// and in (#PCDATA|^a*)* it is a*. A mark before > means that the declaration ended too early.
// External rows can begin with a declaration straight away, while document rows need <!DOCTYPE a [
// in front of it, as the row "^<!ELEMENT a ANY>" shows.
const BrokenCase kBrokenPrologs[] = {
    // The XML declaration only as the very first token.
    {Entity::Document, "<!-- c -->^<?xml version='1.0'?>"},
    {Entity::Document, " ^<?xml version='1.0'?>"},
    {Entity::Document, "<?pi?>^<?xml version='1.0'?>"},
    {Entity::External, "<!-- c -->^<?xml version='1.0'?>"},
    // One document type declaration, with case-sensitive keywords.
    {Entity::Document, "<!DOCTYPE a>^<!DOCTYPE b>"},
    {Entity::Document, "<!DOCTYPE a [^<!DOCTYPE b>]>"},
    {Entity::Document, "^<!doctype a>"},
    {Entity::Document, "^<!DOCTYPEX a>"},
    {Entity::Document, "<!DOCTYPE a ^system 'a.dtd'>"},
    {Entity::Document, "<!DOCTYPE a SYSTEM^>"},
    {Entity::Document, "<!DOCTYPE a PUBLIC 'p'^>"},
    {Entity::Document, "<!DOCTYPE ^'a'>"},
    {Entity::Document, "<!DOCTYPE a [] ^]>"},
    {Entity::Document, "<!DOCTYPE a>^\xEF\xBB\xBF"},
    {Entity::Document, "<!DOCTYPE ^<a>"},
    {Entity::Document, "^%p;<!DOCTYPE a>"},
    {Entity::Document, "^<!ELEMENT a ANY>"},
    // Parameter entity references inside markup only outside the document entity.
    {Entity::Document, "<!DOCTYPE a [<!ENTITY e 'v'>%p;<!ELEMENT e ^%m;>]>"},
    {Entity::Document, "<!DOCTYPE a [<!ATTLIST e ^%atts;>]>"},
    // The subsets.
    {Entity::Document, "<!DOCTYPE a [^<![INCLUDE[]]>]>"},
    {Entity::Document, "<!DOCTYPE a [^<!FOO x>]>"},
    {Entity::Document, "<!DOCTYPE a [^x]>"},
    {Entity::External, "<!ELEMENT a ANY>^]"},
    {Entity::External, "<![INCLUDE[]]>^]]>"},
    {Entity::External, "^]]>"},
    {Entity::External, "<![INCLUDE[<!ELEMENT a ANY>^"},
    {Entity::External, "<![^include[]]>"},
    {Entity::External, "<![INCLUDE^<!ELEMENT a ANY>"},
    {Entity::External, "<![IGNORE ^>"},
    {Entity::External, "<!ELEMENT a ^<!ELEMENT b ANY>"},
    {Entity::External, "<!ELEMENT a ANY>^<?xml version='1.0'?>"},
    // Entity declarations.
    {Entity::External, "<!ENTITY % p SYSTEM 'x' ^NDATA n>"},
    {Entity::External, "<!ENTITY e 'a' ^'b'>"},
    {Entity::External, "<!ENTITY e SYSTEM 'x' NDATA ^'n'>"},
    {Entity::External, "<!ENTITY e SYSTEM 'x' NDATA n ^m>"},
    {Entity::External, "<!ENTITY e PUBLIC 'p'^>"},
    {Entity::External, "<!ENTITY ^a:b 'v'>"},
    {Entity::External, "<!ENTITY % ^% p 'v'>"},
    {Entity::External, "<!ENTITY e ^ndata 'v'>"},
    // Notation declarations.
    {Entity::External, "<!NOTATION n SYSTEM^>"},
    {Entity::External, "<!NOTATION n ^'s'>"},
    {Entity::External, "<!NOTATION n PUBLIC 'p' 's' ^'t'>"},
    // Attribute-list declarations.
    {Entity::External, "<!ATTLIST e a ^FOO #IMPLIED>"},
    {Entity::External, "<!ATTLIST e a CDATA ^#implied>"},
    {Entity::External, "<!ATTLIST e a CDATA #FIXED^>"},
    {Entity::External, "<!ATTLIST e a CDATA^>"},
    {Entity::External, "<!ATTLIST e a NOTATION (^1n) #IMPLIED>"},
    {Entity::External, "<!ATTLIST e a NOTATION (^a:b) #IMPLIED>"},
    {Entity::External, "<!ATTLIST e a NOTATION ^gif #IMPLIED>"},
    {Entity::External, "<!ATTLIST e a (x|^) #IMPLIED>"},
    {Entity::External, "<!ATTLIST e a (x ^y) #IMPLIED>"},
    {Entity::External, "<!ATTLIST e a (x^)* #IMPLIED>"},
    // Element declarations and content models.
    {Entity::External, "<!ELEMENT e (#PCDATA|a^)>"},
    {Entity::External, "<!ELEMENT e (#PCDATA|a^)+>"},
    {Entity::External, "<!ELEMENT e (#PCDATA^)+>"},
    {Entity::External, "<!ELEMENT e (a|^#PCDATA)>"},
    {Entity::External, "<!ELEMENT e ((^#PCDATA))>"},
    {Entity::External, "<!ELEMENT e (#PCDATA|^a*)*>"},
    {Entity::External, "<!ELEMENT e (#PCDATA ^a)*>"},
    {Entity::External, "<!ELEMENT e (^)>"},
    {Entity::External, "<!ELEMENT e (a|b^>"},
    {Entity::External, "<!ELEMENT e (a)^)>"},
    {Entity::External, "<!ELEMENT e (a ^b)>"},
    {Entity::External, "<!ELEMENT e (a|^|b)>"},
    {Entity::External, "<!ELEMENT e ^empty>"},
    {Entity::External, "<!ELEMENT e ^#PCDATA>"},
    {Entity::External, "<!ELEMENT e ANY ^ANY>"},
    {Entity::External, "<!ELEMENT e (^#pcdata)>"},
};

// The rows have no name of their own, so the helper is given the text field instead.
INSTANTIATE_TEST_SUITE_P(Roles, BrokenPrologs, ::testing::ValuesIn(kBrokenPrologs),
                         test_support::IndexedNameFromField<&BrokenCase::text>{});

// ---------------------------------------------------------------------------
// Smaller behaviours

TEST(ParamEntityReferences, InsideExternalMarkupLeaveTheDeclarationWhereItWas) {
  RoleMachine machine(Entity::External);
  // Two references in a row, with white space around them, must leave the machine waiting for the
  // content model, so that (a) is still read as a group and > ends the declaration normally.
  EXPECT_EQ(rolesOf(machine, "<!ELEMENT e %m; %n; (a)>"),
            "ElementNone ElementNone ElementName ElementNone InnerParamEntityRef ElementNone InnerParamEntityRef "
            "ElementNone GroupOpen ContentElement GroupClose ElementNone");
  // The references do not touch the count of open groups: the single group opened here is closed
  // again.
  EXPECT_EQ(machine.state.groupDepth, 0u);
}

TEST(ErrorState, RootElementEndsTheProlog) {
  RoleMachine machine(Entity::Document);
  // The lexer stops at the '<' of the root element, so its empty token is the last of the five
  // here.
  EXPECT_EQ(rolesOf(machine, "<!DOCTYPE d><d>"), "DoctypeNone DoctypeNone DoctypeName DoctypeClose InstanceStart");
  // Nothing is an error any more: the content processor owns the input.
  EXPECT_EQ(rolesOf(machine, "<?xml ?> ]]> %p; <!DOCTYPE x>"), "None None None None None None None None None "
                                                               "None");
  // The end of input is accepted in this state too. Both ends of the empty token are null, so the
  // answer has to come without reading any text.
  EXPECT_EQ(machine.stepEnd(nullptr), PrologRole::None);
}

TEST(Initialisation, StartsEachEntityAfresh) {
  RoleMachine machine(Entity::External);
  // Set by hand to tell the two starts apart: the external one below must leave it at 1, the
  // document one must put it back to 0.
  machine.state.readingEntityValue = 1;
  rolesOf(machine, "<![INCLUDE[");
  // Makes sure that there is something to reset; with a depth of 0 already, the check after the
  // restart would prove nothing.
  ASSERT_EQ(machine.state.includeDepth, 1u);

  // The external-entity start keeps the inherited entity-value flag.
  XmlPrologStateInitExternalEntity(&machine.state);
  EXPECT_EQ(machine.state.includeDepth, 0u);
  EXPECT_EQ(machine.state.inDocumentEntity, 0);
  EXPECT_EQ(machine.state.readingEntityValue, 1);
  // An XML declaration is accepted only as the very first token, so getting a role for it shows a
  // true restart. The role also tells the entities apart: TextDecl for external text and XmlDecl
  // for the document.
  EXPECT_EQ(rolesOf(machine, "<?xml version='1.0'?>"), "TextDecl");

  XmlPrologStateInit(&machine.state);
  EXPECT_EQ(machine.state.inDocumentEntity, 1);
  EXPECT_EQ(machine.state.readingEntityValue, 0);
  EXPECT_EQ(rolesOf(machine, "<?xml version='1.0'?>"), "XmlDecl");

  XmlPrologStateInit(nullptr);  // ignored
  // Nothing is compared for the two null calls; the test passes if both return.
  XmlPrologStateInitExternalEntity(nullptr);
}

TEST(Keywords, AreReadPastTheMarkupPrefixInUtf16) {
  // Each ASCII character becomes one little-endian unit; keywords of
  // "<!DOCTYPE" and "#IMPLIED" must be found two units and one unit in.
  std::string_view text =
      "<!DOCTYPE d [<!ATTLIST e a CDATA #IMPLIED><!ELEMENT e (#PCDATA)*><!ENTITY x SYSTEM 's' NDATA n>]>";
  // The text is pure ASCII, so each byte becomes two and offset n becomes 2n: <!DOCTYPE covers
  // bytes 0 to 9 in the narrow text and 0 to 18 in the wide one.
  const std::string wide = test_support::utf16Of(text, false);
  // Each copy of the text needs its own machine, because every token moves the state on.
  RoleMachine narrowMachine(Entity::Document);
  RoleMachine wideMachine(Entity::Document);
  std::string narrowRoles, wideRoles;
  for (const Token& token : lexProlog(text)) {
    narrowRoles += roleName(narrowMachine.step(token.kind, text.data() + token.begin, text.data() + token.end));
    narrowRoles += ' ';
    // The token kinds and offsets come from the narrow text alone, so a difference between the two
    // results can only arise from how the machine reads keywords in the wide copy.
    wideRoles += roleName(wideMachine.step(token.kind, wide.data() + 2 * token.begin, wide.data() + 2 * token.end,
                                           fakeUtf16Le()));
    wideRoles += ' ';
  }
  EXPECT_EQ(wideRoles, narrowRoles);
  // Equal strings are not enough: two machines that fail at the same keyword would agree as well,
  // so the roles must also be free of errors.
  EXPECT_EQ(narrowRoles.find("Error"), std::string::npos) << narrowRoles;
}

}  // namespace
}  // namespace morvu::detail::testing
