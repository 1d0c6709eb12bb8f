// The prolog role machine: fed one prolog token at a time, it answers what the
// token means in the grammar of the document type declaration (a role), or
// that the token is not allowed where it stands. It checks order only; all
// semantic work is done by the caller from the role.
#pragma once

#include <cstdint>

#include "tokenizer/encoding.h"

namespace morvu::detail {

// Values are fixed: the prolog processing dispatches on them.
enum class PrologRole : int {
  Error = -1,
  None = 0,
  XmlDecl = 1,
  InstanceStart = 2,
  DoctypeNone = 3,
  DoctypeName = 4,
  DoctypeSystemId = 5,
  DoctypePublicId = 6,
  DoctypeInternalSubset = 7,
  DoctypeClose = 8,
  GeneralEntityName = 9,
  ParamEntityName = 10,
  EntityNone = 11,
  EntityValue = 12,
  EntitySystemId = 13,
  EntityPublicId = 14,
  EntityComplete = 15,
  EntityNotationName = 16,
  NotationNone = 17,
  NotationName = 18,
  NotationSystemId = 19,
  NotationNoSystemId = 20,
  NotationPublicId = 21,
  AttributeName = 22,
  AttributeTypeCdata = 23,
  AttributeTypeId = 24,
  AttributeTypeIdref = 25,
  AttributeTypeIdrefs = 26,
  AttributeTypeEntity = 27,
  AttributeTypeEntities = 28,
  AttributeTypeNmtoken = 29,
  AttributeTypeNmtokens = 30,
  AttributeEnumValue = 31,
  AttributeNotationValue = 32,
  AttlistNone = 33,
  AttlistElementName = 34,
  ImpliedAttributeValue = 35,
  RequiredAttributeValue = 36,
  DefaultAttributeValue = 37,
  FixedAttributeValue = 38,
  ElementNone = 39,
  ElementName = 40,
  ContentAny = 41,
  ContentEmpty = 42,
  ContentPcdata = 43,
  GroupOpen = 44,
  GroupClose = 45,
  GroupCloseStar = 46,
  GroupCloseOpt = 47,
  GroupClosePlus = 48,
  GroupChoice = 49,
  GroupSequence = 50,
  ContentElement = 51,
  ContentElementStar = 52,
  ContentElementOpt = 53,
  ContentElementPlus = 54,
  Pi = 55,
  Comment = 56,
  TextDecl = 57,
  IgnoreSection = 58,
  InnerParamEntityRef = 59,
  ParamEntityRef = 60,
};

struct PrologState;

// One state of the machine. `start`..`end` is the token in the encoding's
// bytes; the encoding is used only to compare keywords.
using PrologStateFn = PrologRole (*)(PrologState* state, TokenKind kind, const char* start, const char* end,
                                     const Encoding* enc);

// Embedded in every parser; holds no heap memory and is copied by value.
struct PrologState {
  PrologStateFn handler;       // the current state
  std::uint32_t groupDepth;    // open parentheses of the content model being read
  PrologRole closingRole;      // role of space and '>' in declExpectClose
  std::uint32_t includeDepth;  // open <![INCLUDE[ sections
  int inDocumentEntity;        // 1 in the prolog and internal subset, 0 in external text
  int readingEntityValue;      // 1 while an entity value literal is being stored (the caller's flag)
};

// One step: the role of the token, moving the machine to its next state.
inline PrologRole prologTokenRole(PrologState* state, TokenKind kind, const char* start, const char* end,
                                  const Encoding* enc) {
  return state->handler(state, kind, start, end, enc);
}

inline int prologRoleValue(PrologRole role) { return static_cast<int>(role); }

}  // namespace morvu::detail
