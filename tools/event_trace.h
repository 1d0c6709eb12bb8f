// A readable trace of a parse, one event per line, as printed by
// `morvu-check --events` and compared by the whole-document tests:
//
//   xml-decl "1.0" "UTF-8" standalone=yes
//   doctype doc system="doc.dtd" public=- internal-subset
//   entity %pe "value"          entity e system="e.xml" public=- notation=gif
//   notation gif system=- public="-//gif"
//   attlist doc id ID #REQUIRED attlist doc a CDATA "x" #FIXED
//   element-decl doc (#PCDATA|a)*
//   end-doctype
//   start doc a="1" b="2"       end doc
//   text "a\nb"                 pi target "data"     comment " c "
//   cdata-start                 cdata-end
//   ns-start p "urn:x"          ns-end p             skipped %pe
//
// Strings are quoted with C escapes (\\ \" \n \r \t \xHH); "-" marks a null
// string. Adjacent character data is joined into one text line, so a trace
// does not depend on how the input was split.
#ifndef MORVU_TOOLS_EVENT_TRACE_H
#define MORVU_TOOLS_EVENT_TRACE_H

#include <string>
#include <string_view>

#include "document_sink.h"

namespace morvu::tools {

class EventTrace : public DocumentSink {
 public:
  // namespaceSeparator: the separator of a namespace-aware parser (0 for
  // none); expanded names are then shown as {uri}local or {uri}prefix:local.
  explicit EventTrace(char namespaceSeparator = 0) : m_separator(namespaceSeparator) {}

  // Writes out pending text; call when the parse is over.
  void finish() { flushText(); }
  // The lines written so far (call finish() first for a complete trace).
  const std::string& output() const { return m_output; }
  // Hands over the lines written so far and forgets them.
  std::string takeOutput();

  void xmlDeclaration(const char* version, const char* encoding, int standalone) override;
  void startDoctype(const char* name, const char* systemId, const char* publicId, bool hasInternalSubset) override;
  void endDoctype() override;
  void entityDeclaration(const char* name, bool isParameter, const char* value, int valueLength,
                         const char* systemId, const char* publicId, const char* notation) override;
  void notationDeclaration(const char* name, const char* systemId, const char* publicId) override;
  void attlistDeclaration(const char* element, const char* attribute, const char* type,
                          const char* defaultValue, bool isRequired) override;
  void elementDeclaration(const char* name, const XML_ContentModel& model) override;
  void startElement(const char* name, const char** attributes) override;
  void endElement(const char* name) override;
  void characterData(const char* text, int length) override;
  void processingInstruction(const char* target, const char* data) override;
  void comment(const char* text) override;
  void startCdata() override;
  void endCdata() override;
  void startNamespace(const char* prefix, const char* uri) override;
  void endNamespace(const char* prefix) override;
  void skippedEntity(const char* name, bool isParameter) override;

 private:
  void flushText();
  void beginLine(std::string_view event);
  void appendName(const char* name);
  void appendQuoted(const char* text);
  void appendQuoted(std::string_view text);
  void appendModel(const XML_ContentModel& model);

  char m_separator;
  std::string m_output;
  std::string m_pendingText;
  bool m_hasPendingText = false;
};

// Appends text quoted with C escapes; shared with the tests' own messages.
void appendEscaped(std::string& out, std::string_view text);

}  // namespace morvu::tools

#endif  // MORVU_TOOLS_EVENT_TRACE_H
