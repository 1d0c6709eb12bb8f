// Markup declarations inside the document type declaration: entities,
// notations, attribute lists and element content models, parameter entity
// references between and inside declarations, ignored conditional sections,
// and the collection of entity value literals.
//
// doProlog (prolog.cpp) acts on the roles of the prolog itself (XML and text
// declaration, DOCTYPE, comments, PIs, InstanceStart, Error, None) and hands
// every other role to applyDeclarationRole (declarations.cpp), which passes
// it on by role: entities, notations and attribute lists stay in
// declarations.cpp, element declarations go to content_models.cpp, parameter
// entity references to entity_values.cpp, ignored sections to
// ignored_sections.cpp. The processors of a parameter-entity parser are in
// external_param_entities.cpp (declared with the others in parser.h).
#pragma once

#include "morvu.h"
#include "prolog_roles/prolog_roles.h"
#include "tokenizer/encoding.h"

namespace morvu::detail {

struct Parser;
enum class AccountKind : int;

// One token of doProlog's loop, as seen by the action for its role.
struct PrologStep {
  const Encoding* encoding;  // m_scanEncoding for document text, m_utf8Encoding for entity text
  TokenKind tok;             // positive kind (doProlog has already un-negated it)
  const char* tokenStart;
  const char* tokenEnd;
  const char* end;           // end of the text doProlog is scanning
  const char** nextOut;      // doProlog's nextOut
  bool moreMayFollow;
  AccountKind account;
};

// What became of a token, for doProlog's loop.
enum class TokenFate : unsigned char {
  Unreported,  // no application handler saw it: it goes to the default handler
  Reported,    // an application handler saw it
  Awaiting,    // the construct continues in the next buffer (an ignored section):
               // doProlog returns NoError at once, *nextOut is set
};

// The answer of an action to doProlog: fail with `error`, or go on with the
// next token, which starts at resumeAt when that is set (behind an ignored
// section) and at the token end otherwise.
struct PrologOutcome {
  // Implicit, so that an action can return an error code as it stands.
  constexpr PrologOutcome(XML_ErrorCode failure = XML_ErrorCode::NoError) : error(failure) {}
  constexpr PrologOutcome(TokenFate tokenFate, const char* resume = nullptr)
      : fate(tokenFate), resumeAt(resume) {}
  XML_ErrorCode error = XML_ErrorCode::NoError;
  TokenFate fate = TokenFate::Unreported;
  const char* resumeAt = nullptr;
};

// `error` when it is one; otherwise the token was reported when `reported`.
constexpr PrologOutcome reportedIf(bool reported, XML_ErrorCode error = XML_ErrorCode::NoError) {
  if (error != XML_ErrorCode::NoError) return error;
  return reported ? TokenFate::Reported : TokenFate::Unreported;
}

// --- declarations.cpp

// Acts on one token of a declaration role: GeneralEntityName ..
// ContentElementPlus (9..54), IgnoreSection, InnerParamEntityRef and
// ParamEntityRef; any other role is left alone (unreported). Parameter entity
// references may expand an internal entity (a nested doProlog) or call the
// application's external-entity-reference handler before this returns.
PrologOutcome applyDeclarationRole(Parser* parser, PrologRole role, const PrologStep& step);

// Declaration handlers see the empty span at the start of the token that
// completed the declaration.
void markDeclarationEvent(Parser* parser, const PrologStep& step);

// --- entity_values.cpp

// Parameter entity references: ParamEntityRef between declarations,
// InnerParamEntityRef inside one (external text only).
PrologOutcome applyParamEntityReference(Parser* parser, PrologRole role, const PrologStep& step);

// The not-standalone consultation: NotStandaloneDocument when the document is
// not declared standalone, a not-standalone handler is set and it answers 0;
// NoError otherwise. Used after an external subset or external parameter
// entity was (or was not) read.
XML_ErrorCode consultNotStandaloneHandler(Parser* parser);

// Appends the replacement text of the entity value literal text start..end
// (without its quotes) to the unfinished string of the Dtd's entities' valuePool:
// character references and parameter entity references are expanded, general
// entity references are copied as written.
XML_ErrorCode collectEntityValue(Parser* parser, const Encoding* encoding, const char* start, const char* end,
                                 AccountKind account);

// --- ignored_sections.cpp

// The '[' of "<![IGNORE[": skips the section; the next token comes behind it,
// or the section continues in the next buffer.
PrologOutcome applyIgnoreSection(Parser* parser, const PrologStep& step);

// Skips an ignored section. *startInOut holds the position after the '[' of
// "<![IGNORE[" on entry; on return it is the position after the matching "]]>",
// or null when the section does not end in start..end (then *nextOut is where
// to resume).
XML_ErrorCode skipIgnoredSection(Parser* parser, const Encoding* encoding, const char** startInOut,
                                 const char* end, const char** nextOut, bool moreMayFollow);

// --- content_models.cpp

// Element declarations: roles ElementNone .. ContentElementPlus (39..54).
PrologOutcome applyElementDeclarationRole(Parser* parser, PrologRole role, const PrologStep& step);

// The content-model scaffold in the Dtd: appends a node to the innermost open
// group and returns its index, or a negative value when memory runs out.
int addScaffoldNode(Parser* parser);
// The scaffold as one XML_ContentModel block (breadth first, names behind
// the records), allocated with the parser's suite; null when memory runs out.
XML_ContentModel* buildContentModel(Parser* parser);

}  // namespace morvu::detail
