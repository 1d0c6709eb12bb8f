// Instantiates every part of the C++ layer in a translation unit built with
// -fno-exceptions: the layer must not need exception support.
#include <morvu.hpp>

#include <sstream>

int countElements(std::string_view document) {
  int count = 0;
  morvu::cpp::Parser parser = morvu::cpp::Parser::createNamespaceAware();
  parser.onStartElement([&](morvu::cpp::Name, morvu::cpp::Attributes attributes) { count += 1 + attributes.empty(); });
  parser.onEndElement([](morvu::cpp::Name) {});
  parser.onText([](std::string_view) {});
  parser.onExternalEntity([](const morvu::cpp::ExternalEntity& entity) {
    if (entity.isParameterEntity) return morvu::cpp::EntitySource::fromFile(std::string(entity.systemId));
    return morvu::cpp::EntitySource::fromString("<x/>").withBase("mem:/x.xml");
  });
  parser.onElementDecl([&](std::string_view, morvu::cpp::ContentModel model) {
    for (morvu::cpp::ContentModel child : model) count += static_cast<int>(child.size());
  });
  parser.onEntityDecl([](const morvu::cpp::EntityDeclaration&) {});
  parser.onUnparsedEntityDecl([](const morvu::cpp::EntityDeclaration&) {});
  parser.onNotationDecl([](std::string_view, std::string_view, std::string_view, std::string_view) {});
  parser.onAttlistDecl([](const morvu::cpp::AttributeDeclaration&) {});
  parser.onDefault([](std::string_view) {}, false);
  parser.onUnknownEncoding([](std::string_view, XML_EncodingInfo&) { return false; });
  parser.setBase("doc.xml");
  std::istringstream stream{std::string(document)};
  morvu::cpp::Result result = parser.parseStream(stream);
  if (!result) result = parser.parseFile("/nonexistent");
  return result ? count : -1;
}
