// The handler slots and the settings that choose the first argument of the
// calls. No setter is refused by the phase: call sites read the slots afresh.
#include "xmlparse/parser.h"

using morvu::detail::Parser;

extern "C" {

// The user data and the handlers' first argument are two fields. While they are equal they move
// together: with both at A, a call with B makes both B. After XML_UseParserAsHandlerArg the
// argument holds the parser, so a call here changes only m_clientData.
MORVU_API void XML_SetUserData(XML_Parser parser, void* userData) {
  if (!parser) return;
  // Until XML_UseParserAsHandlerArg the user data is also the handlers' argument.
  if (parser->m_callbackArg == parser->m_clientData) parser->m_callbackArg = userData;
  // Stored last, because the test above must still compare against the old user data.
  parser->m_clientData = userData;
}

// Child parsers follow this choice: inheritHandlers sees that the argument differs from the user
// data and makes the child pass itself, not its parent.
MORVU_API void XML_UseParserAsHandlerArg(XML_Parser parser) {
  if (parser) parser->m_callbackArg = parser;
}

// Overwrites both slots, so a null for either one drops the handler held there. The two single
// setters below change one slot and keep the other.
MORVU_API void XML_SetElementHandler(XML_Parser parser, XML_StartElementHandler start, XML_EndElementHandler end) {
  if (!parser) return;
  parser->m_onStartElement = start;
  parser->m_onEndElement = end;
}

MORVU_API void XML_SetStartElementHandler(XML_Parser parser, XML_StartElementHandler handler) {
  if (parser) parser->m_onStartElement = handler;
}

MORVU_API void XML_SetEndElementHandler(XML_Parser parser, XML_EndElementHandler handler) {
  if (parser) parser->m_onEndElement = handler;
}

MORVU_API void XML_SetCharacterDataHandler(XML_Parser parser, XML_CharacterDataHandler handler) {
  if (parser) parser->m_onCharacterData = handler;
}

MORVU_API void XML_SetProcessingInstructionHandler(XML_Parser parser, XML_ProcessingInstructionHandler handler) {
  if (parser) parser->m_onProcessingInstruction = handler;
}

MORVU_API void XML_SetCommentHandler(XML_Parser parser, XML_CommentHandler handler) {
  if (parser) parser->m_onComment = handler;
}

// Replaces the pair as a whole, nulls included; use the single setters to keep one side.
MORVU_API void XML_SetCdataSectionHandler(XML_Parser parser, XML_StartCdataSectionHandler start,
                                          XML_EndCdataSectionHandler end) {
  if (!parser) return;
  parser->m_onStartCdataSection = start;
  parser->m_onEndCdataSection = end;
}

MORVU_API void XML_SetStartCdataSectionHandler(XML_Parser parser, XML_StartCdataSectionHandler start) {
  if (parser) parser->m_onStartCdataSection = start;
}

MORVU_API void XML_SetEndCdataSectionHandler(XML_Parser parser, XML_EndCdataSectionHandler end) {
  if (parser) parser->m_onEndCdataSection = end;
}

// A plain default handler sees entity references raw instead of their expansion.
MORVU_API void XML_SetDefaultHandler(XML_Parser parser, XML_DefaultHandler handler) {
  if (!parser) return;
  parser->m_onDefault = handler;
  // Written even when the handler is null. This setter and XML_SetDefaultHandlerExpand share one
  // slot and one flag, so the later call decides both.
  parser->m_defaultExpandsEntities = false;
}

// Stores into the same slot as XML_SetDefaultHandler and differs only in the flag. A child parser
// copies the flag along with the handler when it is created.
MORVU_API void XML_SetDefaultHandlerExpand(XML_Parser parser, XML_DefaultHandler handler) {
  if (!parser) return;
  parser->m_onDefault = handler;
  parser->m_defaultExpandsEntities = true;
}

// Unlike the other handler slots, this pair is not copied by inheritHandlers, so setting it on a
// parent does not pass it to children created afterwards.
MORVU_API void XML_SetDoctypeDeclHandler(XML_Parser parser, XML_StartDoctypeDeclHandler start,
                                         XML_EndDoctypeDeclHandler end) {
  if (!parser) return;
  parser->m_onStartDoctypeDecl = start;
  parser->m_onEndDoctypeDecl = end;
}

MORVU_API void XML_SetStartDoctypeDeclHandler(XML_Parser parser, XML_StartDoctypeDeclHandler start) {
  if (parser) parser->m_onStartDoctypeDecl = start;
}

MORVU_API void XML_SetEndDoctypeDeclHandler(XML_Parser parser, XML_EndDoctypeDeclHandler end) {
  if (parser) parser->m_onEndDoctypeDecl = end;
}

MORVU_API void XML_SetUnparsedEntityDeclHandler(XML_Parser parser, XML_UnparsedEntityDeclHandler handler) {
  if (parser) parser->m_onUnparsedEntityDecl = handler;
}

MORVU_API void XML_SetNotationDeclHandler(XML_Parser parser, XML_NotationDeclHandler handler) {
  if (parser) parser->m_onNotationDecl = handler;
}

MORVU_API void XML_SetNamespaceDeclHandler(XML_Parser parser, XML_StartNamespaceDeclHandler start,
                                           XML_EndNamespaceDeclHandler end) {
  if (!parser) return;
  parser->m_onStartNamespaceDecl = start;
  parser->m_onEndNamespaceDecl = end;
}

MORVU_API void XML_SetStartNamespaceDeclHandler(XML_Parser parser, XML_StartNamespaceDeclHandler start) {
  if (parser) parser->m_onStartNamespaceDecl = start;
}

MORVU_API void XML_SetEndNamespaceDeclHandler(XML_Parser parser, XML_EndNamespaceDeclHandler end) {
  if (parser) parser->m_onEndNamespaceDecl = end;
}

MORVU_API void XML_SetNotStandaloneHandler(XML_Parser parser, XML_NotStandaloneHandler handler) {
  if (parser) parser->m_onNotStandalone = handler;
}

// A child parser takes this handler over at its creation, so entities nested in an external entity
// reach it too. A later change on the parent leaves existing children as they are.
MORVU_API void XML_SetExternalEntityRefHandler(XML_Parser parser, XML_ExternalEntityRefHandler handler) {
  if (parser) parser->m_onExternalEntityRef = handler;
}

MORVU_API void XML_SetExternalEntityRefHandlerArg(XML_Parser parser, void* arg) {
  if (!parser) return;
  // Null selects the parser itself as the argument. inheritHandlers passes on only an argument
  // that differs from the parent, so a parent at this default does not hand its own pointer to the
  // child.
  parser->m_externalEntityRefArg = arg ? static_cast<Parser*>(arg) : parser;
}

MORVU_API void XML_SetSkippedEntityHandler(XML_Parser parser, XML_SkippedEntityHandler handler) {
  if (parser) parser->m_onSkippedEntity = handler;
}

// The data has its own field, independent of XML_SetUserData. A child parser inherits the handler
// but not this data, so a handler that relies on it must be set again on the child.
MORVU_API void XML_SetUnknownEncodingHandler(XML_Parser parser, XML_UnknownEncodingHandler handler,
                                             void* encodingHandlerData) {
  if (!parser) return;
  parser->m_onUnknownEncoding = handler;
  parser->m_unknownEncodingArg = encodingHandlerData;
}

MORVU_API void XML_SetElementDeclHandler(XML_Parser parser, XML_ElementDeclHandler handler) {
  if (parser) parser->m_onElementDecl = handler;
}

MORVU_API void XML_SetAttlistDeclHandler(XML_Parser parser, XML_AttlistDeclHandler handler) {
  if (parser) parser->m_onAttlistDecl = handler;
}

MORVU_API void XML_SetEntityDeclHandler(XML_Parser parser, XML_EntityDeclHandler handler) {
  if (parser) parser->m_onEntityDecl = handler;
}

// Like the other declaration handlers above, this slot is copied to a child once, when the child
// is created.
MORVU_API void XML_SetXmlDeclHandler(XML_Parser parser, XML_XmlDeclHandler handler) {
  if (parser) parser->m_onXmlDecl = handler;
}

}  // extern "C"
