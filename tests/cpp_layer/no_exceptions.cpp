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
  parser.onExternalEntity([](const morvu::cpp::ExternalEntity&) { return morvu::cpp::EntitySource::fromString("<x/>"); });
  std::istringstream stream{std::string(document)};
  morvu::cpp::Result result = parser.parseStream(stream);
  if (!result) result = parser.parseFile("/nonexistent");
  return result ? count : -1;
}
