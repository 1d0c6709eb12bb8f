// The vocabulary a reset keeps: the element types, attribute keys and
// namespace prefixes one document met, with their names, left in the tables
// for the next document on the same parser. Creating them again costs a
// small message more than parsing its tags, and what they hold is fixed by
// their names and the parser's mode: a record of the next document comes out
// as a new one would.
//
// Kept only when that cannot show:
// - the document declared nothing and made no child parser (otherwise the
//   records carry defaults, ID attributes and types, and copies of the Dtd
//   exist), and its parse did not fail (a failure may leave a record half
//   made, e.g. a prefixed name whose prefix could not be allocated);
// - every table still holds only its first kScannedRecords records, which
//   are found without hashing: the next document's new salt finds them too,
//   and memory stays bounded however many documents the parser reads; the
//   name pool still has one block (XML_SetBase copies go there too);
// - whatever a record remembers of the document is reset: prefix bindings
//   (the parser's bindings went back to its spare list), the serials that
//   find repeated attributes, the guess of the first start tag. The guesses
//   between element types, their attribute orders and the recent-name
//   memories stay: they only answer what the tables would.
// The order of the records in a table is the one the earlier document made
// them in. Nothing shows it: the context string of an external entity, the
// only output made by walking a table, lists the prefixes by name. A
// document that begins to declare drops a kept vocabulary at once, before
// its first start tag, so that its declarations meet the tables of a new
// parser: at its document type declaration, a foreign DTD, or a child parser
// made in its prolog (the name pool stays, as a base set for the document
// lives there). A child parser the application makes inside the content
// finds the vocabulary in use and leaves it. So the next document's events,
// errors and positions are those of a new parser; only the memory suite may
// see fewer allocations.
#pragma once

#include "morvu.h"

namespace morvu::detail {

struct Parser;
struct Dtd;

// Whether a reset of `parser` now may keep its vocabulary (asked before the
// reset lets go of the children and the last error).
bool vocabularyMayBeKept(const Parser* parser);

// Empties the Dtd of a root parser being reset for the next document,
// keeping the vocabulary when keepVocabulary (from vocabularyMayBeKept).
void resetDtdForNextDocument(Dtd* dtd, bool keepVocabulary, const XML_MemorySuite* suite);

// The document of the root parser `root` may begin to declare: a reset will
// clear everything, and a kept vocabulary is dropped now unless a start tag
// has used it already. False: out of memory.
bool noteDeclarationsMayBegin(Parser* root);

}  // namespace morvu::detail
