/*
 * Judges a document by whether libxml2 can build a tree from it in memory; without
 * MORVU_HAVE_LIBXML2, stubs answer false to everything.
 */
#include "reference_parser.h"

#ifdef MORVU_HAVE_LIBXML2
#include <libxml/parser.h>
#endif

namespace morvu::testing {

#ifdef MORVU_HAVE_LIBXML2

bool haveReferenceParser() { return true; }

bool referenceAccepts(const std::string& document) {
  // Reports are silenced, since the verdict rests on the returned pointer alone.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOENT;
  xmlDocPtr parsed = xmlReadMemory(document.data(), static_cast<int>(document.size()), "document.xml", nullptr,
                                   options);
  if (!parsed) return false;
  xmlFreeDoc(parsed);
  return true;
}

#else

bool haveReferenceParser() { return false; }
bool referenceAccepts(const std::string&) { return false; }

#endif

}  // namespace morvu::testing
