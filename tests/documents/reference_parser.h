// A second opinion from libxml2 (when the build found it): does an independent
// parser consider the document well-formed? It reads no external files.
#ifndef MORVU_TESTS_DOCUMENTS_REFERENCE_PARSER_H
#define MORVU_TESTS_DOCUMENTS_REFERENCE_PARSER_H

#include <string>

namespace morvu::testing {

// True when a reference parser is built in.
bool haveReferenceParser();
// libxml2's verdict; only meaningful when haveReferenceParser().
bool referenceAccepts(const std::string& document);

}  // namespace morvu::testing

#endif  // MORVU_TESTS_DOCUMENTS_REFERENCE_PARSER_H
