// Instantiates every part of the C++ layer in a translation unit built with
// -fno-exceptions: the layer must not need exception support.
#include <morvu.hpp>

#include <sstream>

// Sets handlers of nearly every kind on one parser and reads the document through a stream, so
// that their templates are compiled without exception support. Failures come back as results: if
// the stream parse fails, a file parse is tried, and if that fails too the function returns -1.
int countElements(std::string_view document) {
  int count = 0;
  morvu::Parser parser = morvu::Parser::createNamespaceAware();
  // Adds 2 for an element without attributes and 1 for any other, so <a><b x='1'/></a> gives 3.
  parser.onStartElement([&](morvu::Name, morvu::Attributes attributes) { count += 1 + attributes.empty(); });
  parser.onEndElement([](morvu::Name) {});
  parser.onText([](std::string_view) {});
  parser.onExternalEntity([](const morvu::ExternalEntity& entity) {
    if (entity.isParameterEntity) return morvu::EntitySource::fromFile(std::string(entity.systemId));
    return morvu::EntitySource::fromString("<x/>").withBase("mem:/x.xml");
  });
  parser.onElementDecl([&](std::string_view, morvu::ContentModel model) {
    // Walks one level of the model and adds the size of each child, which uses both iteration and
    // size().
    for (morvu::ContentModel child : model) count += static_cast<int>(child.size());
  });
  parser.onEntityDecl([](const morvu::EntityDeclaration&) {});
  parser.onUnparsedEntityDecl([](const morvu::EntityDeclaration&) {});
  parser.onNotationDecl([](std::string_view, std::string_view, std::string_view, std::string_view) {});
  parser.onAttlistDecl([](const morvu::AttributeDeclaration&) {});
  parser.onDefault([](std::string_view) {}, false);
  parser.onUnknownEncoding([](std::string_view, XML_EncodingInfo&) { return false; });
  parser.setBase("doc.xml");
  std::istringstream stream{std::string(document)};
  morvu::Result result = parser.parseStream(stream);
  if (!result) result = parser.parseFile("/nonexistent");
  return result ? count : -1;
}
