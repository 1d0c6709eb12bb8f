/*
 * Connects the parser's C callbacks to the virtual methods of a DocumentSink. The sink travels as
 * the parser's user data; each thunk gets it back through dispatch(), updates the counts or the
 * open-element stack where the event affects them, and then calls the matching method. That shared
 * state is therefore already current when a sink's method runs. Every event ends with
 * afterEvent(), and running out of memory on the way ends the process.
 */
#include "document_sink.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace morvu::tools {
namespace {

// Runs one event on the sink. A handler must not let an exception unwind
// through the parser, and a checker that cannot allocate has nothing better to
// do than stop.
template <class Event>
void dispatch(void* userData, Event&& event) {
  // Valid only because attachSink() stores a DocumentSink pointer as user data; a pointer to a
  // derived class turned straight into void* need not give the same address.
  DocumentSink& sink = *static_cast<DocumentSink*>(userData);
  try {
    event(sink);
    sink.afterEvent();
  } catch (const std::bad_alloc&) {
    std::fputs("out of memory in a parse handler\n", stderr);
    // Leaves without running destructors or exit handlers, so nothing more is done with a
    // half-handled event. The status equals kExitTrouble.
    std::_Exit(2);
  }
}

// Counts code points: every byte that is not a UTF-8 continuation byte.
std::uint64_t countCharacters(const char* text, int length) {
  // For "é", bytes C3 A9, C3 masks to C0 and counts while A9 masks to 80 and does not, giving 1. A
  // character split between two calls still counts once, with its first byte.
  std::uint64_t count = 0;
  for (int i = 0; i < length; ++i) count += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
  return count;
}

void onXmlDecl(void* userData, const XML_Char* version, const XML_Char* encoding, int standalone) {
  dispatch(userData, [&](DocumentSink& sink) {
    if (sink.openElements) sink.openElements->declareEncoding(encoding);
    sink.xmlDeclaration(version, encoding, standalone);
  });
}

void onStartDoctype(void* userData, const XML_Char* name, const XML_Char* systemId, const XML_Char* publicId,
                    int hasInternalSubset) {
  dispatch(userData, [&](DocumentSink& sink) { sink.startDoctype(name, systemId, publicId, hasInternalSubset != 0); });
}

void onEndDoctype(void* userData) {
  dispatch(userData, [&](DocumentSink& sink) { sink.endDoctype(); });
}

void onEntityDecl(void* userData, const XML_Char* name, int isParameter, const XML_Char* value, int valueLength,
                  const XML_Char* /*base*/, const XML_Char* systemId, const XML_Char* publicId,
                  const XML_Char* notation) {
  dispatch(userData, [&](DocumentSink& sink) {
    sink.entityDeclaration(name, isParameter != 0, value, valueLength, systemId, publicId, notation);
  });
}

void onNotationDecl(void* userData, const XML_Char* name, const XML_Char* /*base*/, const XML_Char* systemId,
                    const XML_Char* publicId) {
  dispatch(userData, [&](DocumentSink& sink) { sink.notationDeclaration(name, systemId, publicId); });
}

void onAttlistDecl(void* userData, const XML_Char* element, const XML_Char* attribute, const XML_Char* type,
                   const XML_Char* defaultValue, int isRequired) {
  dispatch(userData, [&](DocumentSink& sink) {
    sink.attlistDeclaration(element, attribute, type, defaultValue, isRequired != 0);
  });
}

void onElementDecl(void* userData, const XML_Char* name, XML_ContentModel* model) {
  dispatch(userData, [&](DocumentSink& sink) {
    // The sink sees the model only during this call and must copy what it wants to keep. The free
    // below runs for sinks that ignore the event too.
    if (model) sink.elementDeclaration(name, *model);
    XML_FreeContentModel(sink.parser, model);
  });
}

void onStartElement(void* userData, const XML_Char* name, const XML_Char** attributes) {
  dispatch(userData, [&](DocumentSink& sink) {
    ++sink.counts.elements;
    // Pushed before the sink is called, so the stack already includes this element if the sink or
    // a later error looks at it.
    if (sink.openElements) sink.openElements->push(name);
    // Names and values alternate up to a null pointer, hence the step of two: id, 7, lang, en,
    // null counts as 2 attributes.
    for (const XML_Char** a = attributes; a && *a; a += 2) ++sink.counts.attributes;
    sink.startElement(name, attributes);
  });
}

void onEndElement(void* userData, const XML_Char* name) {
  dispatch(userData, [&](DocumentSink& sink) {
    // Popped first, so while the sink handles the end tag the stack holds only the elements around
    // it.
    if (sink.openElements) sink.openElements->pop();
    sink.endElement(name);
  });
}

void onCharacterData(void* userData, const XML_Char* text, int length) {
  dispatch(userData, [&](DocumentSink& sink) {
    // Added up over calls, so the total does not depend on how the parser splits the text.
    sink.counts.characters += countCharacters(text, length);
    sink.characterData(text, length);
  });
}

void onProcessingInstruction(void* userData, const XML_Char* target, const XML_Char* data) {
  dispatch(userData, [&](DocumentSink& sink) { sink.processingInstruction(target, data); });
}

void onComment(void* userData, const XML_Char* text) {
  dispatch(userData, [&](DocumentSink& sink) { sink.comment(text); });
}

void onStartCdata(void* userData) {
  dispatch(userData, [&](DocumentSink& sink) { sink.startCdata(); });
}

void onEndCdata(void* userData) {
  dispatch(userData, [&](DocumentSink& sink) { sink.endCdata(); });
}

void onStartNamespace(void* userData, const XML_Char* prefix, const XML_Char* uri) {
  dispatch(userData, [&](DocumentSink& sink) {
    if (sink.openElements) sink.openElements->bindPrefix(prefix, uri);
    sink.startNamespace(prefix, uri);
  });
}

void onEndNamespace(void* userData, const XML_Char* prefix) {
  dispatch(userData, [&](DocumentSink& sink) {
    // unbindPrefix() is not told which prefix ends, so it depends on being called once for each
    // end event, just as bindPrefix() is for each start.
    if (sink.openElements) sink.openElements->unbindPrefix();
    sink.endNamespace(prefix);
  });
}

void onSkippedEntity(void* userData, const XML_Char* name, int isParameter) {
  dispatch(userData, [&](DocumentSink& sink) { sink.skippedEntity(name, isParameter != 0); });
}

}  // namespace

void attachSink(XML_Parser parser, DocumentSink* sink) {
  // The parser keeps the bare pointer, so the sink must outlive the parsing. Its openElements may
  // still be set after this call, because the thunks look at it anew at each event.
  sink->parser = parser;
  XML_SetUserData(parser, sink);
  XML_SetXmlDeclHandler(parser, onXmlDecl);
  XML_SetDoctypeDeclHandler(parser, onStartDoctype, onEndDoctype);
  XML_SetEntityDeclHandler(parser, onEntityDecl);
  XML_SetNotationDeclHandler(parser, onNotationDecl);
  XML_SetAttlistDeclHandler(parser, onAttlistDecl);
  XML_SetElementDeclHandler(parser, onElementDecl);
  XML_SetElementHandler(parser, onStartElement, onEndElement);
  XML_SetCharacterDataHandler(parser, onCharacterData);
  XML_SetProcessingInstructionHandler(parser, onProcessingInstruction);
  XML_SetCommentHandler(parser, onComment);
  XML_SetCdataSectionHandler(parser, onStartCdata, onEndCdata);
  XML_SetNamespaceDeclHandler(parser, onStartNamespace, onEndNamespace);
  XML_SetSkippedEntityHandler(parser, onSkippedEntity);
}

}  // namespace morvu::tools
