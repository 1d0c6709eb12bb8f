/*
 * Turns parser events into lines of text gathered in m_output. The event methods open their line
 * through beginLine(), which first writes out any text held back, so a text line always precedes
 * the event that ended it. characterData() writes nothing itself but adds to m_pendingText, which
 * is how pieces of one run become one line; after the last event finish() has to flush what is
 * left. appendName(), appendQuoted() and appendModel() give names, strings and content models the
 * same form in all lines.
 */
#include "event_trace.h"

#include <cstring>

namespace morvu::tools {

void appendEscaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    // Plain char may be signed, and a byte such as 0xC3 would then be negative and pass for a
    // control character. As unsigned it goes through unchanged, which keeps UTF-8 text readable.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Two digits are always written: 0x1B gives 1 and 11, so "\x1b".
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\x";
          out += kHex[byte >> 4];
          out += kHex[byte & 15];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

std::string EventTrace::takeOutput() {
  std::string taken;
  // Leaves m_output empty but does not touch the pending text, so taking output in the middle of a
  // text run does not split its line.
  taken.swap(m_output);
  return taken;
}

void EventTrace::flushText() {
  if (!m_hasPendingText) return;
  m_output += "text ";
  appendEscaped(m_output, m_pendingText);
  m_output += '\n';
  m_pendingText.clear();
  m_hasPendingText = false;
}

// The event string brings its own trailing space or, for events without details, its newline.
void EventTrace::beginLine(std::string_view event) {
  flushText();
  m_output += event;
}

void EventTrace::appendQuoted(const char* text) {
  // A null string becomes a bare dash, which stays distinct from an empty string, shown as "", and
  // from a real dash, shown as "-" in quotes.
  if (text)
    appendEscaped(m_output, text);
  else
    m_output += '-';
}

void EventTrace::appendQuoted(std::string_view text) { appendEscaped(m_output, text); }

// A namespace-aware parser reports uri SEP local [SEP prefix].
void EventTrace::appendName(const char* name) {
  if (!name) {
    m_output += '-';
    return;
  }
  // With separator 0, strchr() would find the terminating null and local would point past the end
  // of the name, hence the test.
  const char* first = m_separator ? std::strchr(name, m_separator) : nullptr;
  if (!first) {
    m_output += name;
    return;
  }
  const char* local = first + 1;
  // Writing the separator as "|", "urn:x|item|p" becomes "{urn:x}p:item" and "urn:x|item" becomes
  // "{urn:x}item": the prefix comes last in the reported name but is shown before the local part.
  const char* second = std::strchr(local, m_separator);
  m_output += '{';
  m_output.append(name, first);
  m_output += '}';
  if (second) {
    m_output += second + 1;
    m_output += ':';
    m_output.append(local, second);
  } else {
    m_output += local;
  }
}

// Calls itself for the members of a group, so the recursion is as deep as the groups are nested.
// EMPTY and ANY return early because they take no quantifier.
void EventTrace::appendModel(const XML_ContentModel& model) {
  switch (model.kind) {
    case XML_ContentKind::Empty: m_output += "EMPTY"; return;
    case XML_ContentKind::Any: m_output += "ANY"; return;
    case XML_ContentKind::Name: appendName(model.name); break;
    case XML_ContentKind::Mixed:
    case XML_ContentKind::Choice:
    case XML_ContentKind::Sequence: {
      const char* joiner = model.kind == XML_ContentKind::Sequence ? "," : "|";
      m_output += '(';
      if (model.kind == XML_ContentKind::Mixed) m_output += "#PCDATA";
      for (std::uint32_t i = 0; i < model.childCount; ++i) {
        // In mixed content #PCDATA stands before the first child, so that child needs a joiner
        // too: one child a gives "(#PCDATA|a)", no children "(#PCDATA)".
        if (i > 0 || model.kind == XML_ContentKind::Mixed) m_output += joiner;
        appendModel(model.children[i]);
      }
      m_output += ')';
      break;
    }
  }
  switch (model.quantifier) {
    case XML_ContentQuantifier::None: break;
    case XML_ContentQuantifier::Optional: m_output += '?'; break;
    case XML_ContentQuantifier::ZeroOrMore: m_output += '*'; break;
    case XML_ContentQuantifier::OneOrMore: m_output += '+'; break;
  }
}

void EventTrace::xmlDeclaration(const char* version, const char* encoding, int standalone) {
  beginLine("xml-decl ");
  appendQuoted(version);
  m_output += ' ';
  appendQuoted(encoding);
  // Three states share one int: negative when the declaration does not say, 0 for no, anything
  // else for yes.
  m_output += standalone < 0 ? " standalone=absent\n" : standalone ? " standalone=yes\n" : " standalone=no\n";
}

void EventTrace::startDoctype(const char* name, const char* systemId, const char* publicId,
                              bool hasInternalSubset) {
  beginLine("doctype ");
  appendName(name);
  m_output += " system=";
  appendQuoted(systemId);
  m_output += " public=";
  appendQuoted(publicId);
  m_output += hasInternalSubset ? " internal-subset\n" : "\n";
}

void EventTrace::endDoctype() { beginLine("end-doctype\n"); }

void EventTrace::entityDeclaration(const char* name, bool isParameter, const char* value, int valueLength,
                                   const char* systemId, const char* publicId, const char* notation) {
  beginLine(isParameter ? "entity %" : "entity ");
  m_output += name;
  // A value, even an empty one, marks an internal entity; its end is given by valueLength, not by
  // a terminating null. A null value leads to the identifiers of an external one.
  if (value) {
    m_output += ' ';
    appendQuoted(std::string_view(value, static_cast<std::size_t>(valueLength)));
  } else {
    m_output += " system=";
    appendQuoted(systemId);
    m_output += " public=";
    appendQuoted(publicId);
    if (notation) {
      m_output += " notation=";
      m_output += notation;
    }
  }
  m_output += '\n';
}

void EventTrace::notationDeclaration(const char* name, const char* systemId, const char* publicId) {
  beginLine("notation ");
  m_output += name;
  m_output += " system=";
  appendQuoted(systemId);
  m_output += " public=";
  appendQuoted(publicId);
  m_output += '\n';
}

void EventTrace::attlistDeclaration(const char* element, const char* attribute, const char* type,
                                    const char* defaultValue, bool isRequired) {
  beginLine("attlist ");
  m_output += element;
  m_output += ' ';
  m_output += attribute;
  m_output += ' ';
  m_output += type;
  // isRequired changes its meaning with the default: with one it stands for #FIXED, without one
  // for #REQUIRED. A default that is not fixed gets no keyword.
  if (defaultValue) {
    m_output += ' ';
    appendQuoted(defaultValue);
    if (isRequired) m_output += " #FIXED";
  } else {
    m_output += isRequired ? " #REQUIRED" : " #IMPLIED";
  }
  m_output += '\n';
}

void EventTrace::elementDeclaration(const char* name, const XML_ContentModel& model) {
  beginLine("element-decl ");
  appendName(name);
  m_output += ' ';
  appendModel(model);
  m_output += '\n';
}

void EventTrace::startElement(const char* name, const char** attributes) {
  beginLine("start ");
  appendName(name);
  // The array alternates names and values and ends at a null name; a null array counts as no
  // attributes.
  for (const char** a = attributes; a && a[0]; a += 2) {
    m_output += ' ';
    appendName(a[0]);
    m_output += '=';
    appendQuoted(a[1]);
  }
  m_output += '\n';
}

void EventTrace::endElement(const char* name) {
  beginLine("end ");
  appendName(name);
  m_output += '\n';
}

void EventTrace::characterData(const char* text, int length) {
  // An empty piece must not set the flag, or flushText() would write a line for text that is not
  // there.
  if (length <= 0) return;
  m_pendingText.append(text, static_cast<std::size_t>(length));
  m_hasPendingText = true;
}

void EventTrace::processingInstruction(const char* target, const char* data) {
  beginLine("pi ");
  m_output += target;
  m_output += ' ';
  appendQuoted(data);
  m_output += '\n';
}

void EventTrace::comment(const char* text) {
  beginLine("comment ");
  appendQuoted(text);
  m_output += '\n';
}

// The section borders are events too and so split the text: a<![CDATA[b]]> gives text "a",
// cdata-start, text "b", cdata-end.
void EventTrace::startCdata() { beginLine("cdata-start\n"); }
void EventTrace::endCdata() { beginLine("cdata-end\n"); }

void EventTrace::startNamespace(const char* prefix, const char* uri) {
  beginLine("ns-start ");
  // A null prefix, the default namespace, is shown as a dash.
  m_output += prefix ? prefix : "-";
  m_output += ' ';
  appendQuoted(uri);
  m_output += '\n';
}

void EventTrace::endNamespace(const char* prefix) {
  beginLine("ns-end ");
  m_output += prefix ? prefix : "-";
  m_output += '\n';
}

void EventTrace::skippedEntity(const char* name, bool isParameter) {
  beginLine(isParameter ? "skipped %" : "skipped ");
  m_output += name;
  m_output += '\n';
}

}  // namespace morvu::tools
