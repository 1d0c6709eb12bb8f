// Entity tracking: counts entity expansions and their nesting in the root
// parser and, when the environment asks for it, traces each opening and
// closing. It never changes a parse result.
#include <cassert>
#include <cstdio>

#include "xmlparse/dtd_model.h"
#include "xmlparse/parser.h"
#include "xmlparse/protection.h"

namespace morvu::detail {

void entityTrackingReportStats(const Parser* rootParser, const EntityDecl* entity, const char* action,
                               int sourceLine) {
  assert(! rootParser->m_parentParser);
  const EntityStats& stats = rootParser->m_entityTracking;
  if (stats.traceLevel < 1) return;
  // Two spaces of indentation per nesting level below the first.
  std::fprintf(stderr, "morvu: Entities(%p): Count %9d, depth %2d/%2d %*s%s%s; %s length %d (xmlparse:%d)\n",
               static_cast<const void*>(rootParser), stats.openedCount, stats.depth, stats.maxDepth,
               2 * stats.depth - 2, "", entity->isParameter ? "%" : "&", entity->name, action, entity->textLength,
               sourceLine);
}

void entityTrackingOpened(Parser* originParser, const EntityDecl* entity, int sourceLine) {
  Parser* root = rootParser(originParser);
  EntityStats& stats = root->m_entityTracking;
  ++stats.openedCount;
  ++stats.depth;
  if (static_cast<unsigned int>(stats.maxDepth) < static_cast<unsigned int>(stats.depth)) ++stats.maxDepth;
  entityTrackingReportStats(root, entity, "OPEN ", sourceLine);
}

void entityTrackingClosed(Parser* originParser, const EntityDecl* entity, int sourceLine) {
  Parser* root = rootParser(originParser);
  entityTrackingReportStats(root, entity, "CLOSE", sourceLine);
  --root->m_entityTracking.depth;
}

}  // namespace morvu::detail
