// The canonical form of a document used by the expected outputs of the W3C XML
// conformance suite (James Clark's canonical XML plus notation declarations):
//
//   CanonXML ::= (Pi | DTD2)* element Pi*
//   DTD2     ::= '<!DOCTYPE ' name ' [' #xA (notation #xA)* ']>' #xA
//                (where the doctype declaration ends, and only when notations
//                were declared; sorted by name)
//   notation ::= '<!NOTATION ' name (' PUBLIC ' pub (' ' sys)? | ' SYSTEM ' sys) '>'
//   element  ::= '<' name (' ' attname '="' value '"')* '>' content '</' name '>'
//   Pi       ::= '<?' target ' ' data '?>'   (in document order, also from the DTD)
//
// Attributes are sorted by name; in text and values the characters & < > " TAB
// LF CR are written as &amp; &lt; &gt; &quot; &#9; &#10; &#13;. Comments,
// the XML declaration and everything else of the DTD are left out.
//
// A namespace-aware parser must be created with namespaceSeparator as its
// separator and with triplets on; the writer then rebuilds prefix:local names
// and the xmlns attributes, so the output equals that of a plain parser.
#ifndef MORVU_TOOLS_CANONICAL_WRITER_H
#define MORVU_TOOLS_CANONICAL_WRITER_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document_sink.h"

namespace morvu::tools {

class CanonicalWriter : public DocumentSink {
 public:
  // The separator a namespace-aware parser for this writer uses: #x1 is no XML
  // 1.0 character, so it never occurs in a name or a namespace name.
  static constexpr char kNamespaceSeparator = '\x01';

  const std::string& output() const { return m_output; }
  std::string takeOutput();

  void startDoctype(const char* name, const char* systemId, const char* publicId, bool hasInternalSubset) override;
  void endDoctype() override;
  void notationDeclaration(const char* name, const char* systemId, const char* publicId) override;
  void startElement(const char* name, const char** attributes) override;
  void endElement(const char* name) override;
  void characterData(const char* text, int length) override;
  void processingInstruction(const char* target, const char* data) override;
  void startNamespace(const char* prefix, const char* uri) override;

 private:
  struct Notation {
    std::string name;
    std::string systemId;
    std::string publicId;
    bool hasSystemId;
    bool hasPublicId;
  };

  void writeDoctype();
  void appendEscaped(std::string_view text);

  std::string m_output;
  std::string m_doctypeName;
  std::vector<Notation> m_notations;
  // xmlns attributes of the next start tag, as reported by a namespace-aware parser.
  std::vector<std::pair<std::string, std::string>> m_pendingNamespaces;
  std::vector<std::pair<std::string, std::string>> m_attributes;
};

}  // namespace morvu::tools

#endif  // MORVU_TOOLS_CANONICAL_WRITER_H
