// The prolog role machine: one function per state, the current one kept in
// PrologState::handler. Each state tests the token kind (and, for keywords,
// the token text), stores the next state where it changes, and returns the
// token's role.
//
//   prologInitial --S/PI/Comment/XMLDecl--> prologBeforeDoctype
//        |                                        |
//        +------------- <!DOCTYPE ----------------+--> doctypeExpectName --> doctypeAfterName
//                                                        --PUBLIC--> doctypeExpectPublicId --+
//                                                        --SYSTEM--> doctypeExpectSystemId <-+
//                                                                     --> doctypeAfterSystemId
//   doctypeAfterName / doctypeAfterSystemId --[--> inInternalSubset --]--> doctypeAfterInternalSubset
//                                           -->-------------------------------------------> prologAfterDoctype
//   prolog states --'<' of the root element--> prologError (the prolog is over)
//
//   inInternalSubset / inExternalSubset (the subset):
//     <!ENTITY   --> entityExpectName --> generalEntity* | entityAfterPercent --> paramEntity*
//     <!NOTATION --> notation*
//     <!ATTLIST  --> attlistExpectElementName --> attlistExpectAttributeName <--> attlistExpectType ...
//     <!ELEMENT  --> elementExpectName --> elementExpectContentSpec --> element* | mixed*
//     each declaration returns to the subset at its '>', directly or through declExpectClose.
//   externalSubsetStart --TextDecl or anything else--> inExternalSubset
//     <![ --> condSectExpectKeyword --INCLUDE--> includeSectExpectBracket --[--> inExternalSubset (depth+1)
//                                   --IGNORE---> ignoreSectExpectBracket  --[--> inExternalSubset
//     ]]> closes an INCLUDE section (depth-1)
//
//   any state --token not allowed--> prologError, which absorbs everything.

#include "prolog_roles/prolog_roles.h"

#include <cstddef>
#include <cstdint>

#include "morvu_internals.h"

namespace morvu::detail {
namespace {

using Role = PrologRole;
using Kind = TokenKind;

// ---------------------------------------------------------------------------
// Helpers shared by the states

// The keyword of a token: "<!" before a declaration keyword and "#" before a
// hash name are not part of it.
bool keywordIs(const Encoding* enc, Kind kind, const char* start, const char* end, const char* keyword) {
  std::ptrdiff_t prefix = 0;
  if (kind == Kind::DeclarationOpen) {
    prefix = 2 * enc->minCharBytes;
  } else if (kind == Kind::HashName) {
    prefix = enc->minCharBytes;
  }
  if (end - start < prefix) return false;
  return enc->nameEqualsAscii(enc, start + prefix, end, keyword) != 0;
}

bool isQualifiedName(Kind kind) { return kind == Kind::Name || kind == Kind::PrefixedName; }

PrologRole prologError(PrologState* state, Kind kind, const char* start, const char* end, const Encoding* enc);
PrologRole inInternalSubset(PrologState* state, Kind kind, const char* start, const char* end, const Encoding* enc);
PrologRole inExternalSubset(PrologState* state, Kind kind, const char* start, const char* end, const Encoding* enc);
PrologRole declExpectClose(PrologState* state, Kind kind, const char* start, const char* end, const Encoding* enc);

Role moveTo(PrologState* state, PrologStateFn next, Role role) {
  state->handler = next;
  return role;
}

Role fail(PrologState* state) { return moveTo(state, prologError, Role::Error); }

// A token the state does not list. A parameter entity reference inside a
// declaration is allowed only outside the document entity, and leaves the
// declaration where it was.
Role unexpected(PrologState* state, Kind kind) {
  if (kind == Kind::ParamEntityRef && !state->inDocumentEntity) return Role::InnerParamEntityRef;
  return fail(state);
}

Role backToSubset(PrologState* state, Role role) {
  return moveTo(state, state->inDocumentEntity ? inInternalSubset : inExternalSubset, role);
}

// The declaration has nothing left but its '>'; white space and the '>' get
// the declaration's idle role.
Role expectClose(PrologState* state, Role closingRole, Role role) {
  state->closingRole = closingRole;
  return moveTo(state, declExpectClose, role);
}

// Role of a content particle token: a name with an optional quantifier.
Role particleRole(Kind kind) {
  switch (kind) {
    case Kind::Name:
    case Kind::PrefixedName: return Role::ContentElement;
    case Kind::NameWithQuestion: return Role::ContentElementOpt;
    case Kind::NameWithAsterisk: return Role::ContentElementStar;
    case Kind::NameWithPlus: return Role::ContentElementPlus;
    default: return Role::Error;
  }
}

// Role of a token closing a content-model group, with its quantifier.
Role groupCloseRole(Kind kind) {
  switch (kind) {
    case Kind::CloseParen: return Role::GroupClose;
    case Kind::CloseParenWithQuestion: return Role::GroupCloseOpt;
    case Kind::CloseParenWithAsterisk: return Role::GroupCloseStar;
    case Kind::CloseParenWithPlus: return Role::GroupClosePlus;
    default: return Role::Error;
  }
}

// ---------------------------------------------------------------------------
// Document prolog and document type declaration

PrologRole doctypeExpectName(PrologState* state, Kind kind, const char* start, const char* end, const Encoding* enc);
PrologRole prologBeforeDoctype(PrologState* state, Kind kind, const char* start, const char* end,
                               const Encoding* enc);
PrologRole prologAfterDoctype(PrologState* state, Kind kind, const char* start, const char* end,
                              const Encoding* enc);
PrologRole doctypeAfterName(PrologState* state, Kind kind, const char* start, const char* end, const Encoding* enc);
PrologRole doctypeExpectPublicId(PrologState* state, Kind kind, const char* start, const char* end,
                                 const Encoding* enc);
PrologRole doctypeExpectSystemId(PrologState* state, Kind kind, const char* start, const char* end,
                                 const Encoding* enc);
PrologRole doctypeAfterSystemId(PrologState* state, Kind kind, const char* start, const char* end,
                                const Encoding* enc);
PrologRole doctypeAfterInternalSubset(PrologState* state, Kind kind, const char* start, const char* end,
                                      const Encoding* enc);

// [22] prolog ::= XMLDecl? Misc* (doctypedecl Misc*)?
// The very first token: the only place for the XML declaration.
PrologRole prologInitial(PrologState* state, Kind kind, const char* start, const char* end, const Encoding* enc) {
  switch (kind) {
    case Kind::PrologSpace: return moveTo(state, prologBeforeDoctype, Role::None);
    case Kind::XmlDeclaration: return moveTo(state, prologBeforeDoctype, Role::XmlDecl);
    case Kind::ProcessingInstruction: return moveTo(state, prologBeforeDoctype, Role::Pi);
    case Kind::Comment: return moveTo(state, prologBeforeDoctype, Role::Comment);
    case Kind::ByteOrderMark: return Role::None;
    case Kind::DeclarationOpen:
      if (keywordIs(enc, kind, start, end, "DOCTYPE")) return moveTo(state, doctypeExpectName, Role::DoctypeNone);
      break;
    case Kind::InstanceStart: return moveTo(state, prologError, Role::InstanceStart);
    default: break;
  }
  return unexpected(state, kind);
}

// [27] Misc ::= Comment | PI | S   (before the document type declaration)
PrologRole prologBeforeDoctype(PrologState* state, Kind kind, const char* start, const char* end,
                               const Encoding* enc) {
  switch (kind) {
    case Kind::PrologSpace:
    case Kind::ByteOrderMark: return Role::None;
    case Kind::ProcessingInstruction: return Role::Pi;
    case Kind::Comment: return Role::Comment;
    case Kind::DeclarationOpen:
      if (keywordIs(enc, kind, start, end, "DOCTYPE")) return moveTo(state, doctypeExpectName, Role::DoctypeNone);
      break;
    case Kind::InstanceStart: return moveTo(state, prologError, Role::InstanceStart);
    default: break;
  }
  return unexpected(state, kind);
}

// [27] Misc ::= Comment | PI | S   (after the document type declaration)
PrologRole prologAfterDoctype(PrologState* state, Kind kind, const char* /*start*/, const char* /*end*/,
                              const Encoding* /*enc*/) {
  switch (kind) {
    case Kind::PrologSpace: return Role::None;
    case Kind::ProcessingInstruction: return Role::Pi;
    case Kind::Comment: return Role::Comment;
    case Kind::InstanceStart: return moveTo(state, prologError, Role::InstanceStart);
    default: break;
  }
  return unexpected(state, kind);
}

// [28] doctypedecl ::= '<!DOCTYPE' S . Name (S ExternalID)? S? ('[' intSubset ']' S?)? '>'
PrologRole doctypeExpectName(PrologState* state, Kind kind, const char* /*start*/, const char* /*end*/,
                             const Encoding* /*enc*/) {
  if (kind == Kind::PrologSpace) return Role::DoctypeNone;
  if (isQualifiedName(kind)) return moveTo(state, doctypeAfterName, Role::DoctypeName);
  return unexpected(state, kind);
}

// [28] doctypedecl ::= '<!DOCTYPE' S Name . (S ExternalID)? S? ('[' intSubset ']' S?)? '>'
// [75] ExternalID ::= 'SYSTEM' S SystemLiteral | 'PUBLIC' S PubidLiteral S SystemLiteral
PrologRole doctypeAfterName(PrologState* state, Kind kind, const char* start, const char* end, const Encoding* enc) {
  switch (kind) {
    case Kind::PrologSpace: return Role::DoctypeNone;
    case Kind::OpenBracket: return moveTo(state, inInternalSubset, Role::DoctypeInternalSubset);
    case Kind::DeclarationClose: return moveTo(state, prologAfterDoctype, Role::DoctypeClose);
    case Kind::Name:
      if (keywordIs(enc, kind, start, end, "SYSTEM")) return moveTo(state, doctypeExpectSystemId, Role::DoctypeNone);
      if (keywordIs(enc, kind, start, end, "PUBLIC")) return moveTo(state, doctypeExpectPublicId, Role::DoctypeNone);
      break;
    default: break;
  }
  return unexpected(state, kind);
}

// [75] ExternalID ::= 'PUBLIC' S . PubidLiteral S SystemLiteral
PrologRole doctypeExpectPublicId(PrologState* state, Kind kind, const char* /*start*/, const char* /*end*/,
                                 const Encoding* /*enc*/) {
  if (kind == Kind::PrologSpace) return Role::DoctypeNone;
  if (kind == Kind::Literal) return moveTo(state, doctypeExpectSystemId, Role::DoctypePublicId);
  return unexpected(state, kind);
}

// [75] ExternalID ::= 'SYSTEM' S . SystemLiteral | 'PUBLIC' S PubidLiteral S . SystemLiteral
PrologRole doctypeExpectSystemId(PrologState* state, Kind kind, const char* /*start*/, const char* /*end*/,
                                 const Encoding* /*enc*/) {
  if (kind == Kind::PrologSpace) return Role::DoctypeNone;
  if (kind == Kind::Literal) return moveTo(state, doctypeAfterSystemId, Role::DoctypeSystemId);
  return unexpected(state, kind);
}

// [28] doctypedecl ::= '<!DOCTYPE' S Name (S ExternalID)? . S? ('[' intSubset ']' S?)? '>'
PrologRole doctypeAfterSystemId(PrologState* state, Kind kind, const char* /*start*/, const char* /*end*/,
                                const Encoding* /*enc*/) {
  switch (kind) {
    case Kind::PrologSpace: return Role::DoctypeNone;
    case Kind::OpenBracket: return moveTo(state, inInternalSubset, Role::DoctypeInternalSubset);
    case Kind::DeclarationClose: return moveTo(state, prologAfterDoctype, Role::DoctypeClose);
    default: break;
  }
  return unexpected(state, kind);
}

// [28] doctypedecl ::= ... ('[' intSubset ']' . S?)? '>'
PrologRole doctypeAfterInternalSubset(PrologState* state, Kind kind, const char* /*start*/, const char* /*end*/,
                                      const Encoding* /*enc*/) {
  if (kind == Kind::PrologSpace) return Role::DoctypeNone;
  if (kind == Kind::DeclarationClose) return moveTo(state, prologAfterDoctype, Role::DoctypeClose);
  return unexpected(state, kind);
}

// ---------------------------------------------------------------------------
// The subsets

PrologRole entityExpectName(PrologState* state, Kind kind, const char* start, const char* end, const Encoding* enc);
PrologRole attlistExpectElementName(PrologState* state, Kind kind, const char* start, const char* end,
                                    const Encoding* enc);
PrologRole elementExpectName(PrologState* state, Kind kind, const char* start, const char* end,
                             const Encoding* enc);
PrologRole notationExpectName(PrologState* state, Kind kind, const char* start, const char* end,
                              const Encoding* enc);
PrologRole condSectExpectKeyword(PrologState* state, Kind kind, const char* start, const char* end,
                                 const Encoding* enc);

// [29] markupdecl ::= elementdecl | AttlistDecl | EntityDecl | NotationDecl | PI | Comment
// The keyword after "<!" that opens a declaration; Error when it is none of them.
Role openDeclaration(PrologState* state, const char* start, const char* end, const Encoding* enc) {
  if (keywordIs(enc, Kind::DeclarationOpen, start, end, "ENTITY")) {
    return moveTo(state, entityExpectName, Role::EntityNone);
  }
  if (keywordIs(enc, Kind::DeclarationOpen, start, end, "ATTLIST")) {
    return moveTo(state, attlistExpectElementName, Role::AttlistNone);
  }
  if (keywordIs(enc, Kind::DeclarationOpen, start, end, "ELEMENT")) {
    return moveTo(state, elementExpectName, Role::ElementNone);
  }
  if (keywordIs(enc, Kind::DeclarationOpen, start, end, "NOTATION")) {
    return moveTo(state, notationExpectName, Role::NotationNone);
  }
  return fail(state);
}

// [28b] intSubset ::= (markupdecl | DeclSep)*
// [28a] DeclSep ::= PEReference | S
PrologRole inInternalSubset(PrologState* state, Kind kind, const char* start, const char* end,
                            const Encoding* enc) {
  switch (kind) {
    case Kind::PrologSpace:
    case Kind::NoInput: return Role::None;
    case Kind::ProcessingInstruction: return Role::Pi;
    case Kind::Comment: return Role::Comment;
    case Kind::DeclarationOpen: return openDeclaration(state, start, end, enc);
    case Kind::ParamEntityRef: return Role::ParamEntityRef;
    case Kind::CloseBracket: return moveTo(state, doctypeAfterInternalSubset, Role::DoctypeNone);
    default: break;
  }
  return unexpected(state, kind);
}

// [30] extSubset ::= TextDecl? extSubsetDecl
// Whatever comes first, the machine continues in inExternalSubset.
PrologRole externalSubsetStart(PrologState* state, Kind kind, const char* start, const char* end,
                               const Encoding* enc) {
  state->handler = inExternalSubset;
  if (kind == Kind::XmlDeclaration) return Role::TextDecl;
  return inExternalSubset(state, kind, start, end, enc);
}

// [31] extSubsetDecl ::= (markupdecl | conditionalSect | DeclSep)*
// [62] includeSect ::= '<![' S? 'INCLUDE' S? '[' extSubsetDecl . ']]>'
PrologRole inExternalSubset(PrologState* state, Kind kind, const char* start, const char* end,
                            const Encoding* enc) {
  switch (kind) {
    case Kind::PrologSpace: return Role::None;
    case Kind::NoInput:
      // The entity may end here only outside every INCLUDE section.
      if (state->includeDepth == 0) return Role::None;
      break;
    case Kind::ProcessingInstruction: return Role::Pi;
    case Kind::Comment: return Role::Comment;
    case Kind::DeclarationOpen: return openDeclaration(state, start, end, enc);
    case Kind::ParamEntityRef: return Role::ParamEntityRef;
    case Kind::ConditionalSectionOpen: return moveTo(state, condSectExpectKeyword, Role::None);
    case Kind::ConditionalSectionClose:
      if (state->includeDepth > 0) {
        --state->includeDepth;
        return Role::None;
      }
      break;
    default: break;
  }
  return unexpected(state, kind);
}

PrologRole includeSectExpectBracket(PrologState* state, Kind kind, const char* start, const char* end,
                                    const Encoding* enc);
PrologRole ignoreSectExpectBracket(PrologState* state, Kind kind, const char* start, const char* end,
                                   const Encoding* enc);

// [61] conditionalSect ::= includeSect | ignoreSect
// [62] includeSect ::= '<![' S? . 'INCLUDE' S? '[' extSubsetDecl ']]>'
// [63] ignoreSect  ::= '<![' S? . 'IGNORE' S? '[' ignoreSectContents* ']]>'
PrologRole condSectExpectKeyword(PrologState* state, Kind kind, const char* start, const char* end,
                                 const Encoding* enc) {
  if (kind == Kind::PrologSpace) return Role::None;
  if (kind == Kind::Name) {
    if (keywordIs(enc, kind, start, end, "INCLUDE")) return moveTo(state, includeSectExpectBracket, Role::None);
    if (keywordIs(enc, kind, start, end, "IGNORE")) return moveTo(state, ignoreSectExpectBracket, Role::None);
  }
  return unexpected(state, kind);
}

// [62] includeSect ::= '<![' S? 'INCLUDE' S? . '[' extSubsetDecl ']]>'
PrologRole includeSectExpectBracket(PrologState* state, Kind kind, const char* /*start*/, const char* /*end*/,
                                    const Encoding* /*enc*/) {
  if (kind == Kind::PrologSpace) return Role::None;
  // The depth is bounded so that a later ']]>' can never be matched against a wrapped count.
  if (kind == Kind::OpenBracket && state->includeDepth < UINT32_MAX) {
    ++state->includeDepth;
    return moveTo(state, inExternalSubset, Role::None);
  }
  return unexpected(state, kind);
}

// [63] ignoreSect ::= '<![' S? 'IGNORE' S? . '[' ignoreSectContents* ']]>'
// The caller skips the section's body with the ignore-section scanner.
PrologRole ignoreSectExpectBracket(PrologState* state, Kind kind, const char* /*start*/, const char* /*end*/,
                                   const Encoding* /*enc*/) {
  if (kind == Kind::PrologSpace) return Role::None;
  if (kind == Kind::OpenBracket) return moveTo(state, inExternalSubset, Role::IgnoreSection);
  return unexpected(state, kind);
}

// ---------------------------------------------------------------------------
// Entity declarations

PrologRole entityAfterPercent(PrologState* state, Kind kind, const char* start, const char* end,
                              const Encoding* enc);
PrologRole generalEntityAfterName(PrologState* state, Kind kind, const char* start, const char* end,
                                  const Encoding* enc);
PrologRole generalEntityExpectPublicId(PrologState* state, Kind kind, const char* start, const char* end,
                                       const Encoding* enc);
PrologRole generalEntityExpectSystemId(PrologState* state, Kind kind, const char* start, const char* end,
                                       const Encoding* enc);
PrologRole generalEntityAfterSystemId(PrologState* state, Kind kind, const char* start, const char* end,
                                      const Encoding* enc);
PrologRole generalEntityExpectNotation(PrologState* state, Kind kind, const char* start, const char* end,
                                       const Encoding* enc);
PrologRole paramEntityAfterName(PrologState* state, Kind kind, const char* start, const char* end,
                                const Encoding* enc);
PrologRole paramEntityExpectPublicId(PrologState* state, Kind kind, const char* start, const char* end,
                                     const Encoding* enc);
PrologRole paramEntityExpectSystemId(PrologState* state, Kind kind, const char* start, const char* end,
                                     const Encoding* enc);
PrologRole paramEntityAfterSystemId(PrologState* state, Kind kind, const char* start, const char* end,
                                    const Encoding* enc);

// [70] EntityDecl ::= GEDecl | PEDecl
// [71] GEDecl ::= '<!ENTITY' S . Name S EntityDef S? '>'
// [72] PEDecl ::= '<!ENTITY' S . '%' S Name S PEDef S? '>'
PrologRole entityExpectName(PrologState* state, Kind kind, const char* /*start*/, const char* /*end*/,
                            const Encoding* /*enc*/) {
  switch (kind) {
    case Kind::PrologSpace: return Role::EntityNone;
    case Kind::Percent: return moveTo(state, entityAfterPercent, Role::EntityNone);
    case Kind::Name: return moveTo(state, generalEntityAfterName, Role::GeneralEntityName);
    default: break;
  }
  return unexpected(state, kind);
}

// [72] PEDecl ::= '<!ENTITY' S '%' S . Name S PEDef S? '>'
PrologRole entityAfterPercent(PrologState* state, Kind kind, const char* /*start*/, const char* /*end*/,
                              const Encoding* /*enc*/) {
  if (kind == Kind::PrologSpace) return Role::EntityNone;
  if (kind == Kind::Name) return moveTo(state, paramEntityAfterName, Role::ParamEntityName);
  return unexpected(state, kind);
}

// [73] EntityDef ::= EntityValue | (ExternalID NDataDecl?)
PrologRole generalEntityAfterName(PrologState* state, Kind kind, const char* start, const char* end,
                                  const Encoding* enc) {
  switch (kind) {
    case Kind::PrologSpace: return Role::EntityNone;
    case Kind::Name:
      if (keywordIs(enc, kind, start, end, "SYSTEM")) {
        return moveTo(state, generalEntityExpectSystemId, Role::EntityNone);
      }
      if (keywordIs(enc, kind, start, end, "PUBLIC")) {
        return moveTo(state, generalEntityExpectPublicId, Role::EntityNone);
      }
      break;
    case Kind::Literal: return expectClose(state, Role::EntityNone, Role::EntityValue);
    default: break;
  }
  return unexpected(state, kind);
}

// [75] ExternalID ::= 'PUBLIC' S . PubidLiteral S SystemLiteral
PrologRole generalEntityExpectPublicId(PrologState* state, Kind kind, const char* /*start*/, const char* /*end*/,
                                       const Encoding* /*enc*/) {
  if (kind == Kind::PrologSpace) return Role::EntityNone;
  if (kind == Kind::Literal) return moveTo(state, generalEntityExpectSystemId, Role::EntityPublicId);
  return unexpected(state, kind);
}

// [75] ExternalID ::= 'SYSTEM' S . SystemLiteral | 'PUBLIC' S PubidLiteral S . SystemLiteral
PrologRole generalEntityExpectSystemId(PrologState* state, Kind kind, const char* /*start*/, const char* /*end*/,
                                       const Encoding* /*enc*/) {
  if (kind == Kind::PrologSpace) return Role::EntityNone;
  if (kind == Kind::Literal) return moveTo(state, generalEntityAfterSystemId, Role::EntitySystemId);
  return unexpected(state, kind);
}

// [73] EntityDef ::= ExternalID . NDataDecl?
// [76] NDataDecl ::= S 'NDATA' S Name
PrologRole generalEntityAfterSystemId(PrologState* state, Kind kind, const char* start, const char* end,
                                      const Encoding* enc) {
  switch (kind) {
    case Kind::PrologSpace: return Role::EntityNone;
    case Kind::DeclarationClose: return backToSubset(state, Role::EntityComplete);
    case Kind::Name:
      if (keywordIs(enc, kind, start, end, "NDATA")) {
        return moveTo(state, generalEntityExpectNotation, Role::EntityNone);
      }
      break;
    default: break;
  }
  return unexpected(state, kind);
}

// [76] NDataDecl ::= S 'NDATA' S . Name
PrologRole generalEntityExpectNotation(PrologState* state, Kind kind, const char* /*start*/, const char* /*end*/,
                                       const Encoding* /*enc*/) {
  if (kind == Kind::PrologSpace) return Role::EntityNone;
  if (kind == Kind::Name) return expectClose(state, Role::EntityNone, Role::EntityNotationName);
  return unexpected(state, kind);
}

// [74] PEDef ::= EntityValue | ExternalID
PrologRole paramEntityAfterName(PrologState* state, Kind kind, const char* start, const char* end,
                                const Encoding* enc) {
  switch (kind) {
    case Kind::PrologSpace: return Role::EntityNone;
    case Kind::Name:
      if (keywordIs(enc, kind, start, end, "SYSTEM")) {
        return moveTo(state, paramEntityExpectSystemId, Role::EntityNone);
      }
      if (keywordIs(enc, kind, start, end, "PUBLIC")) {
        return moveTo(state, paramEntityExpectPublicId, Role::EntityNone);
      }
      break;
    case Kind::Literal: return expectClose(state, Role::EntityNone, Role::EntityValue);
    default: break;
  }
  return unexpected(state, kind);
}

// [75] ExternalID ::= 'PUBLIC' S . PubidLiteral S SystemLiteral
PrologRole paramEntityExpectPublicId(PrologState* state, Kind kind, const char* /*start*/, const char* /*end*/,
                                     const Encoding* /*enc*/) {
  if (kind == Kind::PrologSpace) return Role::EntityNone;
  if (kind == Kind::Literal) return moveTo(state, paramEntityExpectSystemId, Role::EntityPublicId);
  return unexpected(state, kind);
}

// [75] ExternalID ::= 'SYSTEM' S . SystemLiteral | 'PUBLIC' S PubidLiteral S . SystemLiteral
PrologRole paramEntityExpectSystemId(PrologState* state, Kind kind, const char* /*start*/, const char* /*end*/,
                                     const Encoding* /*enc*/) {
  if (kind == Kind::PrologSpace) return Role::EntityNone;
  if (kind == Kind::Literal) return moveTo(state, paramEntityAfterSystemId, Role::EntitySystemId);
  return unexpected(state, kind);
}

// [72] PEDecl ::= '<!ENTITY' S '%' S Name S PEDef S? . '>'   (no NDATA for parameter entities)
PrologRole paramEntityAfterSystemId(PrologState* state, Kind kind, const char* /*start*/, const char* /*end*/,
                                    const Encoding* /*enc*/) {
  if (kind == Kind::PrologSpace) return Role::EntityNone;
  if (kind == Kind::DeclarationClose) return backToSubset(state, Role::EntityComplete);
  return unexpected(state, kind);
}

// ---------------------------------------------------------------------------
// Notation declarations

PrologRole notationAfterName(PrologState* state, Kind kind, const char* start, const char* end,
                             const Encoding* enc);
PrologRole notationExpectSystemId(PrologState* state, Kind kind, const char* start, const char* end,
                                  const Encoding* enc);
PrologRole notationExpectPublicId(PrologState* state, Kind kind, const char* start, const char* end,
                                  const Encoding* enc);
PrologRole notationAfterPublicId(PrologState* state, Kind kind, const char* start, const char* end,
                                 const Encoding* enc);

// [82] NotationDecl ::= '<!NOTATION' S . Name S (ExternalID | PublicID) S? '>'
PrologRole notationExpectName(PrologState* state, Kind kind, const char* /*start*/, const char* /*end*/,
                              const Encoding* /*enc*/) {
  if (kind == Kind::PrologSpace) return Role::NotationNone;
  if (kind == Kind::Name) return moveTo(state, notationAfterName, Role::NotationName);
  return unexpected(state, kind);
}

// [82] NotationDecl ::= '<!NOTATION' S Name S . (ExternalID | PublicID) S? '>'
PrologRole notationAfterName(PrologState* state, Kind kind, const char* start, const char* end,
                             const Encoding* enc) {
  if (kind == Kind::PrologSpace) return Role::NotationNone;
  if (kind == Kind::Name) {
    if (keywordIs(enc, kind, start, end, "SYSTEM")) return moveTo(state, notationExpectSystemId, Role::NotationNone);
    if (keywordIs(enc, kind, start, end, "PUBLIC")) return moveTo(state, notationExpectPublicId, Role::NotationNone);
  }
  return unexpected(state, kind);
}

// [75] ExternalID ::= 'SYSTEM' S . SystemLiteral
PrologRole notationExpectSystemId(PrologState* state, Kind kind, const char* /*start*/, const char* /*end*/,
                                  const Encoding* /*enc*/) {
  if (kind == Kind::PrologSpace) return Role::NotationNone;
  if (kind == Kind::Literal) return expectClose(state, Role::NotationNone, Role::NotationSystemId);
  return unexpected(state, kind);
}

// [83] PublicID ::= 'PUBLIC' S . PubidLiteral   (or the start of an ExternalID)
PrologRole notationExpectPublicId(PrologState* state, Kind kind, const char* /*start*/, const char* /*end*/,
                                  const Encoding* /*enc*/) {
  if (kind == Kind::PrologSpace) return Role::NotationNone;
  if (kind == Kind::Literal) return moveTo(state, notationAfterPublicId, Role::NotationPublicId);
  return unexpected(state, kind);
}

// After the public literal: '>' (a PublicID) or the system literal (an ExternalID).
PrologRole notationAfterPublicId(PrologState* state, Kind kind, const char* /*start*/, const char* /*end*/,
                                 const Encoding* /*enc*/) {
  switch (kind) {
    case Kind::PrologSpace: return Role::NotationNone;
    case Kind::DeclarationClose: return backToSubset(state, Role::NotationNoSystemId);
    case Kind::Literal: return expectClose(state, Role::NotationNone, Role::NotationSystemId);
    default: break;
  }
  return unexpected(state, kind);
}

// ---------------------------------------------------------------------------
// Attribute-list declarations

PrologRole attlistExpectAttributeName(PrologState* state, Kind kind, const char* start, const char* end,
                                      const Encoding* enc);
PrologRole attlistExpectType(PrologState* state, Kind kind, const char* start, const char* end,
                             const Encoding* enc);
PrologRole attlistEnumExpectValue(PrologState* state, Kind kind, const char* start, const char* end,
                                  const Encoding* enc);
PrologRole attlistEnumAfterValue(PrologState* state, Kind kind, const char* start, const char* end,
                                 const Encoding* enc);
PrologRole attlistNotationExpectOpen(PrologState* state, Kind kind, const char* start, const char* end,
                                     const Encoding* enc);
PrologRole attlistNotationExpectName(PrologState* state, Kind kind, const char* start, const char* end,
                                     const Encoding* enc);
PrologRole attlistNotationAfterName(PrologState* state, Kind kind, const char* start, const char* end,
                                    const Encoding* enc);
PrologRole attlistExpectDefault(PrologState* state, Kind kind, const char* start, const char* end,
                                const Encoding* enc);
PrologRole attlistExpectFixedValue(PrologState* state, Kind kind, const char* start, const char* end,
                                   const Encoding* enc);

// [52] AttlistDecl ::= '<!ATTLIST' S . Name AttDef* S? '>'
PrologRole attlistExpectElementName(PrologState* state, Kind kind, const char* /*start*/, const char* /*end*/,
                                    const Encoding* /*enc*/) {
  if (kind == Kind::PrologSpace) return Role::AttlistNone;
  if (isQualifiedName(kind)) return moveTo(state, attlistExpectAttributeName, Role::AttlistElementName);
  return unexpected(state, kind);
}

// [52] AttlistDecl ::= '<!ATTLIST' S Name . AttDef* S? '>'
// [53] AttDef ::= S . Name S AttType S DefaultDecl
PrologRole attlistExpectAttributeName(PrologState* state, Kind kind, const char* /*start*/, const char* /*end*/,
                                      const Encoding* /*enc*/) {
  if (kind == Kind::PrologSpace) return Role::AttlistNone;
  if (isQualifiedName(kind)) return moveTo(state, attlistExpectType, Role::AttributeName);
  if (kind == Kind::DeclarationClose) return backToSubset(state, Role::AttlistNone);
  return unexpected(state, kind);
}

// [54] AttType ::= StringType | TokenizedType | EnumeratedType
// [55] StringType ::= 'CDATA'
// [56] TokenizedType ::= 'ID' | 'IDREF' | 'IDREFS' | 'ENTITY' | 'ENTITIES' | 'NMTOKEN' | 'NMTOKENS'
// [57] EnumeratedType ::= NotationType | Enumeration
PrologRole attlistExpectType(PrologState* state, Kind kind, const char* start, const char* end,
                             const Encoding* enc) {
  // In role order: the role of keyword i is AttributeTypeCdata + i.
  static constexpr const char* typeKeywords[] = {"CDATA",  "ID",       "IDREF",   "IDREFS",
                                                 "ENTITY", "ENTITIES", "NMTOKEN", "NMTOKENS"};
  switch (kind) {
    case Kind::PrologSpace: return Role::AttlistNone;
    case Kind::Name:
      for (int i = 0; i < static_cast<int>(sizeof typeKeywords / sizeof typeKeywords[0]); ++i) {
        if (keywordIs(enc, kind, start, end, typeKeywords[i])) {
          return moveTo(state, attlistExpectDefault,
                        static_cast<Role>(static_cast<int>(Role::AttributeTypeCdata) + i));
        }
      }
      if (keywordIs(enc, kind, start, end, "NOTATION")) {
        return moveTo(state, attlistNotationExpectOpen, Role::AttlistNone);
      }
      break;
    case Kind::OpenParen: return moveTo(state, attlistEnumExpectValue, Role::AttlistNone);
    default: break;
  }
  return unexpected(state, kind);
}

// [59] Enumeration ::= '(' S? . Nmtoken (S? '|' S? . Nmtoken)* S? ')'
PrologRole attlistEnumExpectValue(PrologState* state, Kind kind, const char* /*start*/, const char* /*end*/,
                                  const Encoding* /*enc*/) {
  switch (kind) {
    case Kind::PrologSpace: return Role::AttlistNone;
    case Kind::Name:
    case Kind::NameToken:
    case Kind::PrefixedName: return moveTo(state, attlistEnumAfterValue, Role::AttributeEnumValue);
    default: break;
  }
  return unexpected(state, kind);
}

// [59] Enumeration ::= '(' S? Nmtoken . (S? '|' S? Nmtoken)* S? ')'
PrologRole attlistEnumAfterValue(PrologState* state, Kind kind, const char* /*start*/, const char* /*end*/,
                                 const Encoding* /*enc*/) {
  switch (kind) {
    case Kind::PrologSpace: return Role::AttlistNone;
    case Kind::Bar: return moveTo(state, attlistEnumExpectValue, Role::AttlistNone);
    case Kind::CloseParen: return moveTo(state, attlistExpectDefault, Role::AttlistNone);
    default: break;
  }
  return unexpected(state, kind);
}

// [58] NotationType ::= 'NOTATION' S . '(' S? Name (S? '|' S? Name)* S? ')'
PrologRole attlistNotationExpectOpen(PrologState* state, Kind kind, const char* /*start*/, const char* /*end*/,
                                     const Encoding* /*enc*/) {
  if (kind == Kind::PrologSpace) return Role::AttlistNone;
  if (kind == Kind::OpenParen) return moveTo(state, attlistNotationExpectName, Role::AttlistNone);
  return unexpected(state, kind);
}

// [58] NotationType ::= 'NOTATION' S '(' S? . Name (S? '|' S? . Name)* S? ')'
// Notation names are plain names: neither name tokens nor prefixed names.
PrologRole attlistNotationExpectName(PrologState* state, Kind kind, const char* /*start*/, const char* /*end*/,
                                     const Encoding* /*enc*/) {
  if (kind == Kind::PrologSpace) return Role::AttlistNone;
  if (kind == Kind::Name) return moveTo(state, attlistNotationAfterName, Role::AttributeNotationValue);
  return unexpected(state, kind);
}

// [58] NotationType ::= 'NOTATION' S '(' S? Name . (S? '|' S? Name)* S? ')'
PrologRole attlistNotationAfterName(PrologState* state, Kind kind, const char* /*start*/, const char* /*end*/,
                                    const Encoding* /*enc*/) {
  switch (kind) {
    case Kind::PrologSpace: return Role::AttlistNone;
    case Kind::Bar: return moveTo(state, attlistNotationExpectName, Role::AttlistNone);
    case Kind::CloseParen: return moveTo(state, attlistExpectDefault, Role::AttlistNone);
    default: break;
  }
  return unexpected(state, kind);
}

// [60] DefaultDecl ::= '#REQUIRED' | '#IMPLIED' | (('#FIXED' S)? AttValue)
PrologRole attlistExpectDefault(PrologState* state, Kind kind, const char* start, const char* end,
                                const Encoding* enc) {
  switch (kind) {
    case Kind::PrologSpace: return Role::AttlistNone;
    case Kind::HashName:
      if (keywordIs(enc, kind, start, end, "IMPLIED")) {
        return moveTo(state, attlistExpectAttributeName, Role::ImpliedAttributeValue);
      }
      if (keywordIs(enc, kind, start, end, "REQUIRED")) {
        return moveTo(state, attlistExpectAttributeName, Role::RequiredAttributeValue);
      }
      if (keywordIs(enc, kind, start, end, "FIXED")) {
        return moveTo(state, attlistExpectFixedValue, Role::AttlistNone);
      }
      break;
    case Kind::Literal: return moveTo(state, attlistExpectAttributeName, Role::DefaultAttributeValue);
    default: break;
  }
  return unexpected(state, kind);
}

// [60] DefaultDecl ::= '#FIXED' S . AttValue
PrologRole attlistExpectFixedValue(PrologState* state, Kind kind, const char* /*start*/, const char* /*end*/,
                                   const Encoding* /*enc*/) {
  if (kind == Kind::PrologSpace) return Role::AttlistNone;
  if (kind == Kind::Literal) return moveTo(state, attlistExpectAttributeName, Role::FixedAttributeValue);
  return unexpected(state, kind);
}

// ---------------------------------------------------------------------------
// Element declarations and content models

PrologRole elementExpectContentSpec(PrologState* state, Kind kind, const char* start, const char* end,
                                    const Encoding* enc);
PrologRole elementAfterFirstOpen(PrologState* state, Kind kind, const char* start, const char* end,
                                 const Encoding* enc);
PrologRole elementExpectParticle(PrologState* state, Kind kind, const char* start, const char* end,
                                 const Encoding* enc);
PrologRole elementAfterParticle(PrologState* state, Kind kind, const char* start, const char* end,
                                const Encoding* enc);
PrologRole mixedAfterPcdata(PrologState* state, Kind kind, const char* start, const char* end, const Encoding* enc);
PrologRole mixedExpectName(PrologState* state, Kind kind, const char* start, const char* end, const Encoding* enc);
PrologRole mixedAfterName(PrologState* state, Kind kind, const char* start, const char* end, const Encoding* enc);

// [45] elementdecl ::= '<!ELEMENT' S . Name S contentspec S? '>'
PrologRole elementExpectName(PrologState* state, Kind kind, const char* /*start*/, const char* /*end*/,
                             const Encoding* /*enc*/) {
  if (kind == Kind::PrologSpace) return Role::ElementNone;
  if (isQualifiedName(kind)) return moveTo(state, elementExpectContentSpec, Role::ElementName);
  return unexpected(state, kind);
}

// [46] contentspec ::= 'EMPTY' | 'ANY' | Mixed | children
PrologRole elementExpectContentSpec(PrologState* state, Kind kind, const char* start, const char* end,
                                    const Encoding* enc) {
  switch (kind) {
    case Kind::PrologSpace: return Role::ElementNone;
    case Kind::Name:
      if (keywordIs(enc, kind, start, end, "EMPTY")) return expectClose(state, Role::ElementNone, Role::ContentEmpty);
      if (keywordIs(enc, kind, start, end, "ANY")) return expectClose(state, Role::ElementNone, Role::ContentAny);
      break;
    case Kind::OpenParen:
      state->groupDepth = 1;
      return moveTo(state, elementAfterFirstOpen, Role::GroupOpen);
    default: break;
  }
  return unexpected(state, kind);
}

// [51] Mixed ::= '(' S? . '#PCDATA' (S? '|' S? Name)* S? ')*' | '(' S? . '#PCDATA' S? ')'
// [49] choice ::= '(' S? . cp ( S? '|' S? cp )+ S? ')'
// [50] seq    ::= '(' S? . cp ( S? ',' S? cp )* S? ')'
// Only the outermost group may be mixed content.
PrologRole elementAfterFirstOpen(PrologState* state, Kind kind, const char* start, const char* end,
                                 const Encoding* enc) {
  switch (kind) {
    case Kind::PrologSpace: return Role::ElementNone;
    case Kind::HashName:
      if (keywordIs(enc, kind, start, end, "PCDATA")) return moveTo(state, mixedAfterPcdata, Role::ContentPcdata);
      break;
    case Kind::OpenParen:
      state->groupDepth = 2;
      return moveTo(state, elementExpectParticle, Role::GroupOpen);
    case Kind::Name:
    case Kind::PrefixedName:
    case Kind::NameWithQuestion:
    case Kind::NameWithAsterisk:
    case Kind::NameWithPlus: return moveTo(state, elementAfterParticle, particleRole(kind));
    default: break;
  }
  return unexpected(state, kind);
}

// [48] cp ::= (Name | choice | seq) ('?' | '*' | '+')?
PrologRole elementExpectParticle(PrologState* state, Kind kind, const char* /*start*/, const char* /*end*/,
                                 const Encoding* /*enc*/) {
  switch (kind) {
    case Kind::PrologSpace: return Role::ElementNone;
    case Kind::OpenParen:
      // The depth is bounded so that closing groups can never meet a wrapped count.
      if (state->groupDepth == UINT32_MAX) break;
      ++state->groupDepth;
      return Role::GroupOpen;
    case Kind::Name:
    case Kind::PrefixedName:
    case Kind::NameWithQuestion:
    case Kind::NameWithAsterisk:
    case Kind::NameWithPlus: return moveTo(state, elementAfterParticle, particleRole(kind));
    default: break;
  }
  return unexpected(state, kind);
}

// [49] choice ::= '(' S? cp . ( S? '|' S? cp )+ S? ')'
// [50] seq    ::= '(' S? cp . ( S? ',' S? cp )* S? ')'
// [47] children ::= (choice | seq) ('?' | '*' | '+')?
PrologRole elementAfterParticle(PrologState* state, Kind kind, const char* /*start*/, const char* /*end*/,
                                const Encoding* /*enc*/) {
  switch (kind) {
    case Kind::PrologSpace: return Role::ElementNone;
    case Kind::CloseParen:
    case Kind::CloseParenWithQuestion:
    case Kind::CloseParenWithAsterisk:
    case Kind::CloseParenWithPlus:
      if (--state->groupDepth == 0) return expectClose(state, Role::ElementNone, groupCloseRole(kind));
      return groupCloseRole(kind);
    case Kind::Bar: return moveTo(state, elementExpectParticle, Role::GroupChoice);
    case Kind::Comma: return moveTo(state, elementExpectParticle, Role::GroupSequence);
    default: break;
  }
  return unexpected(state, kind);
}

// [51] Mixed ::= '(' S? '#PCDATA' . (S? '|' S? Name)* S? ')*' | '(' S? '#PCDATA' S? . ')'
PrologRole mixedAfterPcdata(PrologState* state, Kind kind, const char* /*start*/, const char* /*end*/,
                            const Encoding* /*enc*/) {
  switch (kind) {
    case Kind::PrologSpace: return Role::ElementNone;
    case Kind::CloseParen: return expectClose(state, Role::ElementNone, Role::GroupClose);
    case Kind::CloseParenWithAsterisk: return expectClose(state, Role::ElementNone, Role::GroupCloseStar);
    case Kind::Bar: return moveTo(state, mixedExpectName, Role::ElementNone);
    default: break;
  }
  return unexpected(state, kind);
}

// [51] Mixed ::= '(' S? '#PCDATA' (S? '|' S? . Name)* S? ')*'
PrologRole mixedExpectName(PrologState* state, Kind kind, const char* /*start*/, const char* /*end*/,
                           const Encoding* /*enc*/) {
  if (kind == Kind::PrologSpace) return Role::ElementNone;
  if (isQualifiedName(kind)) return moveTo(state, mixedAfterName, Role::ContentElement);
  return unexpected(state, kind);
}

// [51] Mixed ::= '(' S? '#PCDATA' (S? '|' S? Name . )* S? ')*'   (names listed: only ')*' closes)
PrologRole mixedAfterName(PrologState* state, Kind kind, const char* /*start*/, const char* /*end*/,
                          const Encoding* /*enc*/) {
  switch (kind) {
    case Kind::PrologSpace: return Role::ElementNone;
    case Kind::Bar: return moveTo(state, mixedExpectName, Role::ElementNone);
    case Kind::CloseParenWithAsterisk: return expectClose(state, Role::ElementNone, Role::GroupCloseStar);
    default: break;
  }
  return unexpected(state, kind);
}

// ---------------------------------------------------------------------------
// Shared ending and the error state

// ... S? . '>' of EntityDecl, NotationDecl or elementdecl, once nothing else may follow.
PrologRole declExpectClose(PrologState* state, Kind kind, const char* /*start*/, const char* /*end*/,
                           const Encoding* /*enc*/) {
  if (kind == Kind::PrologSpace) return state->closingRole;
  if (kind == Kind::DeclarationClose) return backToSubset(state, state->closingRole);
  return unexpected(state, kind);
}

// Absorbing: after a syntax error, or once the root element has begun.
PrologRole prologError(PrologState* /*state*/, Kind /*kind*/, const char* /*start*/, const char* /*end*/,
                       const Encoding* /*enc*/) {
  return Role::None;
}

}  // namespace
}  // namespace morvu::detail

void XmlPrologStateInit(morvu::detail::PrologState* state) {
  if (state == nullptr) return;
  state->handler = morvu::detail::prologInitial;
  state->inDocumentEntity = 1;
  state->readingEntityValue = 0;
  state->includeDepth = 0;
}

// readingEntityValue is left alone: the parser of an external parameter
// entity has copied it from its parent before this call.
void XmlPrologStateInitExternalEntity(morvu::detail::PrologState* state) {
  if (state == nullptr) return;
  state->handler = morvu::detail::externalSubsetStart;
  state->inDocumentEntity = 0;
  state->includeDepth = 0;
}
