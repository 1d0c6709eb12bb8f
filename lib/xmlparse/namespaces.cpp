// Namespace bindings: making and ending them, the reserved prefixes and
// namespace names, and the start- and end-namespace events.
#include "xmlparse/namespaces.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "xmlparse/dtd_model.h"
#include "xmlparse/parser.h"
#include "xmlparse/processor_kit.h"

namespace morvu::detail {
namespace {

// The two namespace names fixed by the Namespaces in XML recommendation
// (kXmlNamespace is in the header).
constexpr XML_Char kXmlnsNamespace[] = "http://www.w3.org/2000/xmlns/";
constexpr int kXmlNamespaceLength = sizeof(kXmlNamespace) - 1;
constexpr int kXmlnsNamespaceLength = sizeof(kXmlnsNamespace) - 1;

// Compared inline: most prefixes differ from the reserved ones in their first character.
bool isNamed(const NamespacePrefix* prefix, const char* name) { return prefix->name && sameName(prefix->name, name); }

constexpr bool isUriPunctuation(unsigned char c) {
  for (const char* p = "@!#$%&'()*+,-./:;=?[]_~"; *p; ++p)
    if (static_cast<unsigned char>(*p) == c) return true;
  return false;
}

// RFC 3986 characters: a separator equal to one of them may appear in a
// namespace name, since it cannot be told from the name's own characters anyway.
constexpr bool isUriCharacter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || isUriPunctuation(c);
}

struct UriCharacterTable {
  bool member[256];
  constexpr UriCharacterTable() : member() {
    for (int c = 0; c < 256; ++c) member[c] = isUriCharacter(static_cast<unsigned char>(c));
  }
};
constexpr UriCharacterTable kUriCharacters;

// Checks the non-empty namespace name of n characters at uri for a prefix
// (xml or another) against the reserved names and the separator.
XML_ErrorCode checkNamespaceName(const Parser* parser, bool prefixIsXml, const XML_Char* uri, std::size_t n) {
  const XML_Char separator = parser->m_nsSeparator;
  if (separator && !kUriCharacters.member[static_cast<unsigned char>(separator)] && std::memchr(uri, separator, n))
    return XML_ErrorCode::SyntaxError;
  if (n >= static_cast<std::size_t>(INT_MAX)) return XML_ErrorCode::OutOfMemory;
  const bool isXml = n == kXmlNamespaceLength && std::memcmp(uri, kXmlNamespace, n) == 0;
  const bool isXmlns = n == kXmlnsNamespaceLength && std::memcmp(uri, kXmlnsNamespace, n) == 0;
  if (prefixIsXml != isXml)
    return prefixIsXml ? XML_ErrorCode::ReservedXmlPrefixMisuse : XML_ErrorCode::ReservedNamespaceNameBound;
  if (isXmlns) return XML_ErrorCode::ReservedNamespaceNameBound;
  return XML_ErrorCode::NoError;
}

// A record with room for `needed` characters: the newest spare one (grown if
// need be) or a new one. Null when out of memory; the spare list is then as it was.
PrefixBinding* takeBinding(Parser* parser, int needed) {
  if (needed > INT_MAX - kBindingSpare) return nullptr;
  const XML_MemorySuite& memory = parser->m_memory;
  const std::size_t capacity = static_cast<std::size_t>(needed) + kBindingSpare;
  if (PrefixBinding* binding = parser->m_spareBindings) {
    if (binding->uriCapacity < needed) {
      // The old contents are not needed: the caller writes the new name.
      auto* uri = static_cast<XML_Char*>(memory.malloc(capacity * sizeof(XML_Char)));
      if (!uri) return nullptr;
      releaseUriBuffer(memory, binding);
      binding->uri = uri;
      binding->uriCapacity = static_cast<int>(capacity);
    }
    parser->m_spareBindings = binding->nextInTag;
    return binding;
  }
  if (capacity > SIZE_MAX - sizeof(PrefixBinding)) return nullptr;
  auto* binding = static_cast<PrefixBinding*>(
      recordArenaCarve(&parser->m_recordArena, memory, sizeof(PrefixBinding) + capacity * sizeof(XML_Char)));
  if (!binding) return nullptr;
  binding->uri = inlineUriOf(binding);
  binding->uriCapacity = static_cast<int>(capacity);
  return binding;
}

// Binds without bindPrefix's checks, for a namespace name of length
// characters (0 undeclares) that is known to pass them.
[[gnu::always_inline]] inline XML_ErrorCode addBinding(Parser* parser, NamespacePrefix* prefix,
                                                     const AttributeKey* declaringAttribute, const XML_Char* uri,
                                                     int length, PrefixBinding** bindingList) {
  const bool undeclares = length == 0;
  const XML_Char separator = parser->m_nsSeparator;
  // Room for the separator, or for the terminator the event needs.
  PrefixBinding* binding = takeBinding(parser, length + 1);
  if (!binding) return XML_ErrorCode::OutOfMemory;
  std::memcpy(binding->uri, uri, static_cast<std::size_t>(length));
  binding->uriLength = length + (separator ? 1 : 0);
  binding->lastExpanded = nullptr;
  binding->prefix = prefix;
  binding->declaringAttribute = declaringAttribute;
  binding->shadowed = prefix->binding;
  // The record of an undeclaration is kept all the same: it restores the outer
  // default namespace when its element ends.
  prefix->binding = undeclares ? nullptr : binding;
  binding->nextInTag = *bindingList;
  *bindingList = binding;

  if (declaringAttribute && parser->m_onStartNamespaceDecl) {
    // The handler gets the name from the binding's own buffer, ended where the
    // separator goes once it returns: element names are built behind it only
    // after the tag's bindings are all made.
    binding->uri[length] = '\0';
    parser->m_onStartNamespaceDecl(parser->m_callbackArg, prefix->name, undeclares ? nullptr : binding->uri);
  }
  binding->uri[length] = separator;
  return XML_ErrorCode::NoError;
}

}  // namespace

bool isXmlPrefix(const NamespacePrefix* prefix) { return isNamed(prefix, "xml"); }

XML_ErrorCode bindPrefix(Parser* parser, NamespacePrefix* prefix, const AttributeKey* declaringAttribute,
                         const XML_Char* uri, std::size_t length, PrefixBinding** bindingList) {
  // "xmlns" can be neither declared nor undeclared, so this comes before the
  // test for an empty name.
  if (isNamed(prefix, "xmlns")) return XML_ErrorCode::ReservedXmlnsPrefixMisuse;
  if (length == 0) {
    // Only the default namespace can be undeclared.
    if (prefix->name) return XML_ErrorCode::PrefixUndeclared;
    return addBinding(parser, prefix, declaringAttribute, uri, 0, bindingList);
  }
  const bool prefixIsXml = isXmlPrefix(prefix);
  if (XML_ErrorCode error = checkNamespaceName(parser, prefixIsXml, uri, length); error != XML_ErrorCode::NoError)
    return error;
  // A declaration of xml before its binding from the document's start is made
  // shadows none: when it ends, the binding is still owed, and made on next use.
  return addBinding(parser, prefix, declaringAttribute, uri, static_cast<int>(length), bindingList);
}

void oweXmlBinding(Parser* parser) { parser->m_xmlBindingOwed = parser->m_namespaceAware; }

XML_ErrorCode bindingOfUnboundPrefix(Parser* parser, NamespacePrefix* prefix, PrefixBinding** binding) {
  if (!parser->m_xmlBindingOwed || !isXmlPrefix(prefix)) return XML_ErrorCode::UnboundPrefix;
  // The namespace name is the one the prefix must have, and a separator that
  // is no URI character cannot occur in it: bindPrefix's checks would pass.
  XML_ErrorCode error =
      addBinding(parser, prefix, nullptr, kXmlNamespace, kXmlNamespaceLength, &parser->m_bindingsFromParent);
  if (error != XML_ErrorCode::NoError) return error;
  parser->m_xmlBindingOwed = false;
  *binding = prefix->binding;
  return XML_ErrorCode::NoError;
}

bool xmlPrefixBound(const Parser* parser) {
  if (parser->m_xmlBindingOwed) return true;
  static constexpr XML_Char xmlName[] = "xml";
  const Dtd* dtd = parser->m_sharedDtd;
  const auto* prefix = nameTableLookupAs<NamespacePrefix>(hashSaltOf(parser), const_cast<NameTable*>(&dtd->prefixTable),
                                                          xmlName, false);
  return prefix && prefix->binding;
}

void releaseUriBuffer(const XML_MemorySuite& memory, PrefixBinding* binding) {
  if (binding->uri != inlineUriOf(binding)) memory.free(binding->uri);
}

void releaseBindings(Parser* parser, PrefixBinding** bindingList) {
  while (PrefixBinding* binding = *bindingList) {
    if (parser->m_onEndNamespaceDecl) parser->m_onEndNamespaceDecl(parser->m_callbackArg, binding->prefix->name);
    *bindingList = binding->nextInTag;
    binding->prefix->binding = binding->shadowed;
    binding->nextInTag = parser->m_spareBindings;
    parser->m_spareBindings = binding;
  }
}

}  // namespace morvu::detail
