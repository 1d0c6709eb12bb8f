// Namespace bindings: prefixes bound to namespace names by xmlns attributes
// (or by a context string), their scopes and the events that report them.
#pragma once

#include <cstddef>
#include <cstring>

#include "morvu.h"

namespace morvu::detail {

struct Parser;
struct NamespacePrefix;
struct AttributeKey;

struct TagName;

// One binding of a prefix to a namespace name.
struct PrefixBinding {
  NamespacePrefix* prefix;
  PrefixBinding* nextInTag;    // next binding made by the same tag; link of the spare list
  PrefixBinding* shadowed;     // the prefix's previous binding, restored when this one ends
  const AttributeKey* declaringAttribute;  // null for a binding from a context string
  XML_Char* uri;               // namespace name, separator, then room for expanded names
  int uriLength;               // namespace name length, plus one for the separator
  int uriCapacity;
  // The element name written last behind the namespace name, or null: an
  // end tag whose name is still there need not write it again.
  const TagName* lastExpanded;
};

// A binding's first uri buffer sits right behind the record (carved from the
// parser's record arena); a grown buffer is an allocation of its own.
inline XML_Char* inlineUriOf(PrefixBinding* binding) { return reinterpret_cast<XML_Char*>(binding + 1); }

// Releases binding->uri unless it is the buffer inside the record; the caller
// points it at a new one.
void releaseUriBuffer(const XML_MemorySuite& memory, PrefixBinding* binding);

// Whether an attribute declares a namespace (xmlns or xmlns:*): name is the
// attribute's name, and prefixLength the length of the part before its first
// colon (the whole name without one).
inline bool declaresNamespace(const XML_Char* name, std::size_t prefixLength) {
  constexpr XML_Char xmlns[] = "xmlns";
  return prefixLength == sizeof xmlns - 1 && std::memcmp(name, xmlns, sizeof xmlns - 1) == 0;
}

// The namespace name that the prefix xml is bound to.
inline constexpr XML_Char kXmlNamespace[] = "http://www.w3.org/XML/1998/namespace";

// Binds prefix (possibly the Dtd's defaultNamespace) to the namespace name of
// `length` characters at uri (0 undeclares; it need not be NUL-terminated) and
// pushes the binding onto *bindingList. NoError on success.
XML_ErrorCode bindPrefix(Parser* parser, NamespacePrefix* prefix, const AttributeKey* declaringAttribute,
                         const XML_Char* uri, std::size_t length, PrefixBinding** bindingList);

// At the start of a root parser's document: a namespace-aware document now
// owes the prefix xml its binding (see bindingOfUnboundPrefix).
void oweXmlBinding(Parser* parser);

// For a prefix met without a binding: UnboundPrefix, unless it is xml in a
// document that owes it its binding (m_xmlBindingOwed). Every namespace-aware
// document has xml bound from its start, but few use it, so that binding is
// made here when first needed (onto m_bindingsFromParent, without an event,
// like one from a context string): NoError with *binding set, or OutOfMemory.
XML_ErrorCode bindingOfUnboundPrefix(Parser* parser, NamespacePrefix* prefix, PrefixBinding** binding);

// Is the prefix xml bound in the document, its binding made or owed?
bool xmlPrefixBound(const Parser* parser);

bool isXmlPrefix(const NamespacePrefix* prefix);

// Ends every binding of *bindingList, newest first, with end-namespace events.
void releaseBindings(Parser* parser, PrefixBinding** bindingList);

// --- context strings (external_parsers.cpp)
//
// A context string carries the namespace bindings and the open general
// entities of a parser to the child that reads an external general entity.
// Entries are separated by form feeds: "=uri" binds the default namespace,
// "prefix=uri" a prefix, and a name without "=" is an open entity.

// The context string of `parser`, unfinished in m_scratchPool (the caller
// discards it after the handler returns); null when out of memory.
const XML_Char* buildContext(Parser* parser);

// Binds the prefixes (onto m_bindingsFromParent, without start-namespace
// events) and marks the open entities named by `context`. False when memory
// runs out or a binding is refused.
bool applyContext(Parser* parser, const XML_Char* context);

}  // namespace morvu::detail
