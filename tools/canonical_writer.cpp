/*
 * Turns parse events into canonical text, appending to one output string as they arrive. Two kinds
 * of event wait instead of being written at once: notations gather until the doctype ends, because
 * they come out sorted, and namespace declarations gather until the next start tag, which prints
 * them among its attributes. The doctype name must therefore arrive before the doctype ends, and
 * each namespace before its element. Names pass through one helper that undoes the separator form,
 * while text and attribute values pass through one escaper.
 */
#include "canonical_writer.h"

#include <algorithm>
#include <cstring>

namespace morvu::tools {

// Swapping with a fresh string guarantees that m_output is empty afterwards, so later events start
// a new text.
std::string CanonicalWriter::takeOutput() {
  std::string taken;
  taken.swap(m_output);
  return taken;
}

// Each input character is replaced once and the result is not scanned again, so the text &lt;
// comes out as &amp;lt;. Bytes of multi-byte characters take the default branch unchanged.
void CanonicalWriter::appendEscaped(std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': m_output += "&amp;"; break;
      case '<': m_output += "&lt;"; break;
      case '>': m_output += "&gt;"; break;
      case '"': m_output += "&quot;"; break;
      case '\t': m_output += "&#9;"; break;
      case '\n': m_output += "&#10;"; break;
      case '\r': m_output += "&#13;"; break;
      default: m_output += c;
    }
  }
}

namespace {

// uri SEP local SEP prefix becomes prefix:local; uri SEP local becomes local.
void appendQualifiedName(std::string& out, const char* name) {
  const char* first = std::strchr(name, CanonicalWriter::kNamespaceSeparator);
  if (!first) {
    out += name;
    return;
  }
  const char* local = first + 1;
  const char* second = std::strchr(local, CanonicalWriter::kNamespaceSeparator);
  if (second) {
    // The prefix comes last in the triplet but first in the output: u SEP a SEP p gives p:a.
    out += second + 1;
    out += ':';
    out.append(local, second);
  } else {
    out += local;
  }
}

}  // namespace

void CanonicalWriter::startDoctype(const char* name, const char* /*systemId*/, const char* /*publicId*/,
                                   bool /*hasInternalSubset*/) {
  m_doctypeName = name ? name : "";
}

void CanonicalWriter::notationDeclaration(const char* name, const char* systemId, const char* publicId) {
  // The two flags keep a missing identifier apart from an empty one, since both are stored as an
  // empty string.
  m_notations.push_back({name, systemId ? systemId : "", publicId ? publicId : "", systemId != nullptr,
                         publicId != nullptr});
}

void CanonicalWriter::endDoctype() { writeDoctype(); }

void CanonicalWriter::writeDoctype() {
  if (!m_notations.empty()) {
    std::stable_sort(m_notations.begin(), m_notations.end(),
                     [](const Notation& a, const Notation& b) { return a.name < b.name; });
    auto quoted = [](const std::string& literal) {
      // Single quotes are the rule; a literal containing an apostrophe gets double quotes.
      const char quote = literal.find('\'') == std::string::npos ? '\'' : '"';
      return quote + literal + quote;
    };
    m_output += "<!DOCTYPE " + m_doctypeName + " [\n";
    for (const Notation& n : m_notations) {
      m_output += "<!NOTATION " + n.name;
      if (n.hasPublicId) {
        m_output += " PUBLIC " + quoted(n.publicId);
        if (n.hasSystemId) m_output += ' ' + quoted(n.systemId);
      } else {
        m_output += " SYSTEM " + quoted(n.systemId);
      }
      m_output += ">\n";
    }
    m_output += "]>\n";
  }
  m_notations.clear();
}

void CanonicalWriter::startNamespace(const char* prefix, const char* uri) {
  std::string name = prefix ? std::string("xmlns:") + prefix : std::string("xmlns");
  m_pendingNamespaces.emplace_back(std::move(name), uri ? uri : "");
}

void CanonicalWriter::startElement(const char* name, const char** attributes) {
  // Clearing before the swap matters: the pending list receives this vector's contents, and old
  // attributes left in it would reappear on the next element.
  m_attributes.clear();
  m_attributes.swap(m_pendingNamespaces);
  // Names and values alternate, and a null name ends the array.
  for (const char** a = attributes; a && a[0]; a += 2) {
    std::string attributeName;
    appendQualifiedName(attributeName, a[0]);
    m_attributes.emplace_back(std::move(attributeName), a[1]);
  }
  // Pairs compare by name first, so xmlns entries and ordinary attributes end up in one bytewise
  // order.
  std::sort(m_attributes.begin(), m_attributes.end());
  m_output += '<';
  appendQualifiedName(m_output, name);
  for (const auto& [attributeName, value] : m_attributes) {
    m_output += ' ';
    m_output += attributeName;
    m_output += "=\"";
    appendEscaped(value);
    m_output += '"';
  }
  m_output += '>';
}

void CanonicalWriter::endElement(const char* name) {
  m_output += "</";
  appendQualifiedName(m_output, name);
  m_output += '>';
}

void CanonicalWriter::characterData(const char* text, int length) {
  if (length > 0) appendEscaped(std::string_view(text, static_cast<std::size_t>(length)));
}

void CanonicalWriter::processingInstruction(const char* target, const char* data) {
  m_output += "<?";
  m_output += target;
  m_output += ' ';
  if (data) m_output += data;
  m_output += "?>";
}

}  // namespace morvu::tools
