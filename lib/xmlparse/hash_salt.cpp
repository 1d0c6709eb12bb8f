// The start-of-parse step of a root parser: draw the hash salt that keys every
// name table of the tree, and bind the prefix xml in a namespace-aware parser.
#include <cstdio>
#include <cstdlib>

#include "xmlparse/namespaces.h"
#include "xmlparse/parser.h"
#include "xmlparse/protection.h"

namespace morvu {
namespace {

// "xml=" and the namespace name fixed by the Namespaces in XML recommendation.
constexpr XML_Char implicitXmlContext[] = "xml=http://www.w3.org/XML/1998/namespace";

std::uint64_t drawSalt() {
  std::uint64_t entropy = 0;
  arc4random_buf(&entropy, sizeof entropy);
  if (readTraceLevel("MORVU_ENTROPY_DEBUG") != 0) {
    std::fprintf(stderr, "morvu: Entropy: %s --> 0x%0*lx (%lu bytes)\n", "arc4random_buf",
                 static_cast<int>(2 * sizeof entropy), static_cast<unsigned long>(entropy),
                 static_cast<unsigned long>(sizeof entropy));
  }
  return entropy;
}

}  // namespace

bool prepareFirstParse(Parser* parser) {
  // A drawn 0 is kept as it is; a new salt is drawn only after a reset.
  if (parser->m_hashSalt == 0) parser->m_hashSalt = drawSalt();
  if (parser->m_namespaceAware) return applyContext(parser, implicitXmlContext);
  return true;
}

}  // namespace morvu
