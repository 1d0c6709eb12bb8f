// A DocumentSink receives every event a parser reports, as virtual calls with
// the handler arguments unchanged. attachSink() installs thunks for all the
// handlers of a parser; child parsers for external entities inherit them.
#ifndef MORVU_TOOLS_DOCUMENT_SINK_H
#define MORVU_TOOLS_DOCUMENT_SINK_H

#include <cstdint>

#include "morvu.h"
#include "open_elements.h"

namespace morvu::tools {

// What the --stats report counts; kept by the thunks for every sink.
struct EventCounts {
  std::uint64_t elements = 0;
  std::uint64_t attributes = 0;
  std::uint64_t characters = 0;  // characters of character data, not bytes
};

class DocumentSink {
 public:
  virtual ~DocumentSink() = default;

  virtual void xmlDeclaration(const char* /*version*/, const char* /*encoding*/, int /*standalone*/) {}
  virtual void startDoctype(const char* /*name*/, const char* /*systemId*/, const char* /*publicId*/,
                            bool /*hasInternalSubset*/) {}
  virtual void endDoctype() {}
  virtual void entityDeclaration(const char* /*name*/, bool /*isParameter*/, const char* /*value*/, int /*valueLength*/,
                                 const char* /*systemId*/, const char* /*publicId*/, const char* /*notation*/) {}
  virtual void notationDeclaration(const char* /*name*/, const char* /*systemId*/, const char* /*publicId*/) {}
  virtual void attlistDeclaration(const char* /*element*/, const char* /*attribute*/, const char* /*type*/,
                                  const char* /*defaultValue*/, bool /*isRequired*/) {}
  // The model is freed by the thunk after the call.
  virtual void elementDeclaration(const char* /*name*/, const XML_ContentModel& /*model*/) {}
  virtual void startElement(const char* /*name*/, const char** /*attributes*/) {}
  virtual void endElement(const char* /*name*/) {}
  virtual void characterData(const char* /*text*/, int /*length*/) {}
  virtual void processingInstruction(const char* /*target*/, const char* /*data*/) {}
  virtual void comment(const char* /*text*/) {}
  virtual void startCdata() {}
  virtual void endCdata() {}
  virtual void startNamespace(const char* /*prefix*/, const char* /*uri*/) {}
  virtual void endNamespace(const char* /*prefix*/) {}
  virtual void skippedEntity(const char* /*name*/, bool /*isParameter*/) {}
  // Runs after each of the calls above, e.g. to suspend the parser.
  virtual void afterEvent() {}

  EventCounts counts;
  // The parser the sink was attached to; content models are freed through it.
  XML_Parser parser = nullptr;
  // Kept up to date by the thunks when set, for the error messages.
  OpenElements* openElements = nullptr;
};

// Makes the sink the user data of the parser and installs every handler except
// the default, not-standalone, external-entity and unknown-encoding handlers.
void attachSink(XML_Parser parser, DocumentSink* sink);

}  // namespace morvu::tools

#endif  // MORVU_TOOLS_DOCUMENT_SINK_H
