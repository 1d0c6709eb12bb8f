// What the checker remembers while a document is parsed so that an error can
// name the things involved: the open elements with where each was opened, the
// namespace prefixes in scope, and the encoding the XML declaration named.
#ifndef MORVU_TOOLS_OPEN_ELEMENTS_H
#define MORVU_TOOLS_OPEN_ELEMENTS_H

#include <cstdint>
#include <string>
#include <vector>

#include "morvu.h"

namespace morvu::tools {

struct OpenElement {
  std::string name;  // as the parser reported it (expanded when namespaces are on)
  std::uint64_t line = 0;
  std::uint64_t column = 0;  // from 1
  const std::string* file = nullptr;
  XML_Parser openedBy = nullptr;  // the document's parser or an entity's
};

class OpenElements {
 public:
  // Records an element opened by the parser that reports events now.
  void push(const char* name);
  void pop() {
    if (m_depth) --m_depth;
  }
  void bindPrefix(const char* prefix, const char* uri) {
    m_prefixes.push_back({prefix ? prefix : "", uri ? uri : ""});
  }
  void unbindPrefix() {
    if (!m_prefixes.empty()) m_prefixes.pop_back();
  }
  void declareEncoding(const char* name) { declaredEncoding = name ? name : ""; }

  // Elements opened by an entity parser that failed are forgotten with it,
  // since the file their records point to is gone.
  std::size_t depth() const { return m_depth; }
  void forgetDeeperThan(std::size_t depth) {
    if (depth < m_depth) m_depth = depth;
  }

  const OpenElement* innermost() const { return m_depth ? &m_stack[m_depth - 1] : nullptr; }
  // The open element at a depth from 1 (the root) to depth().
  const OpenElement& atDepth(std::size_t depth) const { return m_stack[depth - 1]; }
  bool isBound(const std::string& prefix) const { return uriOf(prefix) != nullptr; }
  // The namespace the prefix is bound to now, or null when it is not bound.
  const std::string* uriOf(const std::string& prefix) const;
  std::uint64_t maximumDepth() const { return m_maximumDepth; }

  // The parser whose handlers run now and the file it reads (entity
  // parsers take over while they run).
  XML_Parser parser = nullptr;
  const std::string* file = nullptr;
  std::string declaredEncoding;

 private:
  // Entries beyond m_depth keep their strings so that names are copied
  // into existing capacity.
  std::vector<OpenElement> m_stack;
  std::size_t m_depth = 0;
  std::uint64_t m_maximumDepth = 0;
  struct Binding {
    std::string prefix;
    std::string uri;
  };
  std::vector<Binding> m_prefixes;  // innermost last
};

}  // namespace morvu::tools

#endif  // MORVU_TOOLS_OPEN_ELEMENTS_H
