/*
 * Records open elements and looks up namespace prefixes; pop only lowers the depth, so push can
 * refill a slot left by an earlier element.
 */
#include "open_elements.h"

#include <algorithm>

namespace morvu::tools {

void OpenElements::push(const char* name) {
  if (m_depth == m_stack.size()) m_stack.emplace_back();
  OpenElement& element = m_stack[m_depth++];
  element.name.assign(name);
  element.line = XML_GetCurrentLineNumber(parser);
  element.column = XML_GetCurrentColumnNumber(parser) + 1;
  element.file = file;
  element.openedBy = parser;
  m_maximumDepth = std::max<std::uint64_t>(m_maximumDepth, m_depth);
}

const std::string* OpenElements::uriOf(const std::string& prefix) const {
  // Searched from the newest binding, so an inner declaration of a prefix hides an outer one.
  const auto binding = std::find_if(m_prefixes.rbegin(), m_prefixes.rend(),
                                    [&](const Binding& candidate) { return candidate.prefix == prefix; });
  return binding == m_prefixes.rend() ? nullptr : &binding->uri;
}

}  // namespace morvu::tools
