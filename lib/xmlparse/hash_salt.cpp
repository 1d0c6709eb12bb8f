// The start-of-parse step of a root parser: draw the hash salt that keys every
// name table of the tree, and bind the prefix xml in a namespace-aware parser.
#include <cstdio>

#include "xmlparse/namespaces.h"
#include "xmlparse/os_random.h"
#include "xmlparse/parser.h"
#include "xmlparse/protection.h"

namespace morvu {
namespace {

// "xml=" and the namespace name fixed by the Namespaces in XML recommendation.
constexpr XML_Char implicitXmlContext[] = "xml=http://www.w3.org/XML/1998/namespace";

// Fills salt from the operating system; false when the source failed.
bool drawSalt(std::uint64_t& salt) {
  std::uint64_t entropy = 0;
  if (!fillWithOsRandom(&entropy, sizeof entropy)) return false;
  if (readTraceLevel("MORVU_ENTROPY_DEBUG") != 0) {
    // long long: long has only 32 bits on Windows.
    std::fprintf(stderr, "morvu: Entropy: %s --> 0x%0*llx (%lu bytes)\n", osRandomSourceName(),
                 static_cast<int>(2 * sizeof entropy), static_cast<unsigned long long>(entropy),
                 static_cast<unsigned long>(sizeof entropy));
  }
  salt = entropy;
  return true;
}

}  // namespace

bool prepareFirstParse(Parser* parser) {
  // A drawn 0 is kept as it is; a new salt is drawn only after a reset. A
  // failed source fails the parse rather than leave the tables unkeyed.
  if (parser->m_hashSalt == 0 && !drawSalt(parser->m_hashSalt)) return false;
  if (parser->m_namespaceAware) return applyContext(parser, implicitXmlContext);
  return true;
}

}  // namespace morvu
