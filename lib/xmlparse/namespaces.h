// Namespace bindings: prefixes bound to namespace names by xmlns attributes
// (or by a context string), their scopes and the events that report them.
#pragma once

#include "morvu.h"

namespace morvu {

struct Parser;
struct NamespacePrefix;
struct AttributeKey;

// One binding of a prefix to a namespace name.
struct TagName;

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

// Binds prefix (possibly the Dtd's defaultNamespace) to the NUL-terminated
// uri and pushes the binding onto *bindingList. NoError on success.
XML_ErrorCode bindPrefix(Parser* parser, NamespacePrefix* prefix, const AttributeKey* declaringAttribute,
                         const XML_Char* uri, PrefixBinding** bindingList);

// bindPrefix without its checks, for a namespace name of length characters
// (0 undeclares) that is known to pass them.
XML_ErrorCode addBinding(Parser* parser, NamespacePrefix* prefix, const AttributeKey* declaringAttribute,
                         const XML_Char* uri, int length, PrefixBinding** bindingList);

// The binding of the prefix xml that every namespace-aware document starts
// with, made like one from a context string (onto m_bindingsFromParent,
// without an event). False: out of memory.
bool bindImplicitXmlPrefix(Parser* parser);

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

}  // namespace morvu
