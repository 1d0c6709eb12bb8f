// The content side of the parser: the open-element stack, the stack of
// internal entities being expanded, the content loop, start-tag attributes,
// CDATA sections, the part after the root element, and the reporting helpers
// shared with the prolog.
#pragma once

#include "morvu.h"
#include "tokenizer/encoding.h"
#include "xmlparse/protection.h"

namespace morvu::detail {

struct Parser;
struct PrefixBinding;
struct EntityDecl;
struct TextPool;

// The name of an element as handlers see it.
struct TagName {
  XML_Char* text;             // NUL-terminated: converted name, or expanded name with namespaces
  const XML_Char* localPart;  // null, or the local part (namespace-aware parsers)
  const XML_Char* prefix;     // null, or the prefix's name
  int textLength;
  int uriLength;
  int prefixLength;             // with triplets: the prefix's length plus one, else 0
  int localLength;              // of localPart
  PrefixBinding* binding;       // whose buffer holds text, when localPart is set
};

// One entry of the open-element stack (also a spare record on m_spareTags).
struct OpenTag {
  OpenTag* parent;         // enclosing element, or next spare record
  const char* sourceName;  // raw name: in the input, or in nameBuffer after detachTagNames
  int sourceNameLength;
  TagName name;
  char* nameBuffer;  // converted name, NUL, then a copy of the raw name
  char* nameBufferEnd;
  PrefixBinding* bindings;  // made by this start tag
};

// One internal entity whose replacement text is being parsed.
struct ActiveEntityFrame {
  const char* eventStart;  // token being reported inside the replacement text
  const char* eventEnd;
  ActiveEntityFrame* next;  // frame below, or next spare frame
  EntityDecl* entity;
  int startTagDepth;         // m_tagDepth when the expansion began
  bool betweenDeclarations;  // a parameter entity referenced between markup declarations
  bool inCdataSection;       // suspended inside a CDATA section of the replacement text
};

// The pair of event pointers that positions and the default handler read:
// the parser's own for document input, the top entity frame's otherwise.
struct EventPointers {
  const char** start;
  const char** end;
};
EventPointers eventPointersFor(Parser* parser, const Encoding* enc);

// Tokens of the content-side scanning loops whose end is meaningful enough to
// be weighed by the accounting (accountingAdmitToken).
inline bool isAccountedToken(TokenKind tok) {
  return tok != TokenKind::Invalid && tok != TokenKind::Partial && tok != TokenKind::PartialChar &&
         tok != TokenKind::NoInput;
}

// --- content loop (content.cpp)

// Scans content tokens of [s, end) and reports them. startDepth is m_tagDepth
// at which the scanned text began (0 document, 1 external entity, current
// depth for an internal entity).
XML_ErrorCode runContent(Parser* parser, int startDepth, const Encoding* enc, const char* s, const char* end,
                         const char** consumedEnd, bool moreMayFollow, AccountKind account);

// Copies the raw names of open tags out of the input buffer, so that the
// driver may move or reuse it. False: out of memory.
bool detachTagNames(Parser* parser);

// Releases the grown name buffers of the open-tag records (open and spare) of
// a parser being freed; the records go with its record arena.
void releaseOpenTagBuffers(Parser* parser);

// --- reporting (reporting.cpp)

// Reports the raw span [start, end) read in enc to m_onDefault, which the
// caller has checked is set.
void passToDefaultHandler(Parser* parser, const Encoding* enc, const char* start, const char* end);

// Character data [start, end) in enc to m_onCharacterData (set), straight from
// the input for UTF-8 or converted in pieces through a buffer on the stack. With
// eventEndAtPiece the event end follows each converted piece; otherwise it
// stays at the end of the whole run.
void reportCharacterData(Parser* parser, const Encoding* enc, const char* start, const char* end,
                         bool eventEndAtPiece);

// Character data of 1 to 8 ASCII UTF-16 units with 16 readable bytes from its
// start (before readableEnd), narrowed in one group and reported to the
// character-data handler, which must be set; false, with nothing reported,
// when the text is not such.
bool reportShortUtf16Data(Parser* parser, const Encoding* enc, const char* s, const char* end,
                          const char* readableEnd);

// [start, end) is a whole processing-instruction / comment token. False: out of memory.
bool emitProcessingInstruction(Parser* parser, const Encoding* enc, const char* start, const char* end);
bool emitComment(Parser* parser, const Encoding* enc, const char* start, const char* end);

// In-place line-end normalisation (CR LF and CR become LF) of a NUL-terminated string.
void foldLineEnds(XML_Char* text);

// --- start-tag attributes (attributes.cpp)

// Completes tagName and leaves the attribute list in m_attrList for the
// start-element handler; bindings made by xmlns attributes go to *bindingList.
// readableEnd: the end of the text the tag lies in, up to which short names
// and values may be read a whole word at a time.
XML_ErrorCode processStartTagAttributes(Parser* parser, const Encoding* enc, const char* tagStart,
                                        const char* readableEnd, TagName* tagName, PrefixBinding** bindingList,
                                        AccountKind account);

// processStartTagAttributes for a tag without attributes whose element type
// cannot matter: it has no defaults, and no prefix in a namespace-aware
// parser (the caller knows; see tagNeedsNoElementType in content.cpp).
XML_ErrorCode processTagWithoutElementType(Parser* parser, TagName* tagName);

// Scans the start or empty-element tag at tagStart, accepted before and
// ending before end, again with the recording scanner, so that
// m_startTag describes it with every span the attribute arrays have room
// for. Answers its attribute count.
int recordTagAgain(Parser* parser, const Encoding* enc, const char* tagStart, const char* end);

// The list of name/value pointers built by processStartTagAttributes.
const XML_Char** attributeList(Parser* parser);

// Gives the attribute arrays room for `capacity` attributes, keeping the spans
// already collected; false (arrays unchanged) when out of memory.
bool resizeAttributeArrays(Parser* parser, int capacity);
// Releases the arrays unless they are the parser's first block.
void releaseAttributeArrays(Parser* parser);

// Appends the value text [from, to) to the unfinished string of targetPool,
// expanding references and, unless cdataValue, normalising spaces; then a NUL.
XML_ErrorCode buildAttributeValue(Parser* parser, const Encoding* enc, bool cdataValue, const char* from,
                                  const char* to, TextPool* targetPool, AccountKind account);

// --- CDATA, after the root, internal entities (cdata_and_entities.cpp)

// Scans a CDATA section from *sectionStart; on return *sectionStart is the
// first byte after "]]>", or null when the section continues past end.
XML_ErrorCode scanCdata(Parser* parser, const Encoding* enc, const char** sectionStart, const char* end,
                        const char** consumedEnd, bool moreMayFollow, AccountKind account);

// Parameter-entity texts are parsed recursively; deeper nesting than this
// fails the parse with AmplificationLimitBreached instead of exhausting the
// stack. Content and attribute values nest on the heap, without a limit.
constexpr int kMaxEntityNesting = 1024;

// Opens an internal entity: a general entity's text is left to the expansion
// processor (the content loop returns to it at once); a parameter entity's
// markup declarations are parsed in place.
XML_ErrorCode expandInternalEntity(Parser* parser, EntityDecl* entity, bool betweenDeclarations);
// A content entity has been opened and waits for the expansion processor
// (the parse is neither suspended nor over).
bool entityExpansionPending(const Parser* parser);

// Releases the entity frames (active and spare) of a parser being freed.
void freeEntityFrames(Parser* parser);

}  // namespace morvu::detail
