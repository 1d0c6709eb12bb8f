// Markup declarations inside the document type declaration: entities,
// notations, attribute lists and element content models, parameter entity
// references between and inside declarations, ignored conditional sections,
// and the collection of entity value literals.
//
// doProlog (prolog.cpp) handles the roles of the prolog itself (XML and text
// declaration, DOCTYPE, comments, PIs, InstanceStart, Error, None) and hands
// every other role to applyDeclarationRole. The processors of a parameter-
// entity parser and of an ignored section that continues in the next buffer
// (paramEntityStartProcessor, paramEntityBodyProcessor,
// entityValueStartProcessor, entityValueBodyProcessor,
// conditionalSkipProcessor) are declared with the others in parser.h and
// defined in entity_values.cpp.
#pragma once

#include "morvu.h"
#include "prolog_roles/prolog_roles.h"
#include "tokenizer/encoding.h"

namespace morvu {

struct Parser;
enum class AccountKind : int;

// One token of doProlog's loop, as seen by a declaration action. doProlog fills
// the inputs; the action may update `tokenEnd` and sets the outputs.
struct PrologStep {
  // inputs
  const Encoding* encoding;  // m_scanEncoding for document text, m_utf8Encoding for entity text
  TokenKind tok;             // positive kind (doProlog has already un-negated it)
  const char* tokenStart;    // s
  const char* tokenEnd;      // next; an ignored section moves it behind its "]]>"
  const char* end;           // end of the text doProlog is scanning
  const char** nextOut;      // doProlog's nextOut
  bool moreMayFollow;
  AccountKind account;
  // outputs
  bool handled;     // the token reached an application handler: do not pass it to the default handler
  bool returnNow;   // doProlog must return NoError at once; *nextOut has been set (an ignored
                    // section continues in the next buffer under conditionalSkipProcessor)
};

// Acts on one token of a declaration role: GeneralEntityName ..
// ContentElementPlus (9..54), IgnoreSection, InnerParamEntityRef and
// ParamEntityRef; any other role is left alone (handled false, NoError). On
// NoError the caller goes on as usual: default handler unless step.handled,
// phase check, next token from step.tokenEnd -- unless step.returnNow.
// Parameter entity references may expand an internal entity (a nested
// doProlog) or call the application's external-entity-reference handler
// before this returns.
XML_ErrorCode applyDeclarationRole(Parser* parser, PrologRole role, PrologStep& step);

// The not-standalone consultation: NotStandaloneDocument when the document is
// not declared standalone, a not-standalone handler is set and it answers 0;
// NoError otherwise. Used after an external subset or external parameter
// entity was (or was not) read.
XML_ErrorCode consultNotStandaloneHandler(Parser* parser);

// Appends the replacement text of the entity value literal text start..end
// (without its quotes) to the unfinished string of the Dtd's valuePool:
// character references and parameter entity references are expanded, general
// entity references are copied as written.
XML_ErrorCode collectEntityValue(Parser* parser, const Encoding* encoding, const char* start, const char* end,
                                 AccountKind account);

// Skips an ignored section. *startInOut holds the position after the '[' of
// "<![IGNORE[" on entry; on return it is the position after the matching "]]>",
// or null when the section does not end in start..end (then *nextOut is where
// to resume).
XML_ErrorCode skipIgnoredSection(Parser* parser, const Encoding* encoding, const char** startInOut,
                                 const char* end, const char** nextOut, bool moreMayFollow);

// Declaration handlers see the empty span at the start of the token that
// completed the declaration.
void markDeclarationEvent(Parser* parser, const PrologStep& step);

// --- the parts of applyDeclarationRole, one per file

// Parameter entity references (entity_values.cpp): ParamEntityRef between
// declarations, InnerParamEntityRef inside one (external text only).
XML_ErrorCode applyParamEntityReference(Parser* parser, PrologRole role, PrologStep& step);
// The '[' of "<![IGNORE[" (entity_values.cpp): skips the section.
XML_ErrorCode applyIgnoreSection(Parser* parser, PrologStep& step);

// Element declarations (content_models.cpp): roles ElementNone ..
// ContentElementPlus (39..54).
XML_ErrorCode applyElementDeclarationRole(Parser* parser, PrologRole role, PrologStep& step);

// The content-model scaffold in the Dtd: appends a node to the innermost open
// group and returns its index, or a negative value when memory runs out.
int addScaffoldNode(Parser* parser);
// The scaffold as one XML_ContentModel block (breadth first, names behind
// the records), allocated with the parser's suite; null when memory runs out.
XML_ContentModel* buildContentModel(Parser* parser);

}  // namespace morvu
