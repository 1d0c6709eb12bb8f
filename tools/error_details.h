// The diagnostic for a parse error: the library's message, completed with the
// names involved where the input and the open elements tell them, the source
// line with a caret, and notes: where the element a mismatched end tag should
// close was opened, where each element still open when the input ended was
// opened, and which attribute a namespaced one repeats.
#ifndef MORVU_TOOLS_ERROR_DETAILS_H
#define MORVU_TOOLS_ERROR_DETAILS_H

#include <string>

#include "diagnostics.h"
#include "morvu.h"
#include "open_elements.h"

namespace morvu::tools {

// The position of the parser's current event.
SourcePlace currentPlace(XML_Parser parser, const std::string& file);

// Adds the error of a failed parse; open may be null. The parser must not
// have been freed or reset.
void reportParseError(XML_Parser parser, const std::string& file, const OpenElements* open, DiagnosticLog& log);

// Adds the source line of the parser's current event, when there is one.
void reportSourceLine(XML_Parser parser, DiagnosticLog& log);

}  // namespace morvu::tools

#endif  // MORVU_TOOLS_ERROR_DETAILS_H
