/*
 * Records opened elements on a stack that reuses its entries, and looks up bound prefixes; parser
 * must be set before push().
 */
#include "open_elements.h"

#include <algorithm>

namespace morvu::tools {

void OpenElements::push(const char* name) {
  if (m_depth == m_stack.size()) m_stack.emplace_back();
  OpenElement& element = m_stack[m_depth++];
  element.name.assign(name);
  element.line = XML_GetCurrentLineNumber(parser);
  // A reported column of 0 is stored as 1.
  element.column = XML_GetCurrentColumnNumber(parser) + 1;
  element.file = file;
  m_maximumDepth = std::max<std::uint64_t>(m_maximumDepth, m_depth);
}

bool OpenElements::isBound(const std::string& prefix) const {
  return std::find(m_prefixes.begin(), m_prefixes.end(), prefix) != m_prefixes.end();
}

}  // namespace morvu::tools
