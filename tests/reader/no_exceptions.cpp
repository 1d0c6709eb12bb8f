// Instantiates the reader in a translation unit built with -fno-exceptions: it
// must not need exception support.
#include <morvu_reader.hpp>

#include <sstream>

// Calls the reader's functions on all four kinds of source so that their code gets compiled here.
// The result mixes start tags with depths and line numbers, so it is not a plain tag count.
int countStartTags(std::string_view document) {
  int count = 0;
  std::istringstream stream{std::string(document)};
  morvu::Reader::Options options;
  options.namespaces = true;
  // The stream is declared before the readers and therefore outlives them.
  morvu::Reader readers[] = {morvu::Reader::fromMemory(document, options), morvu::Reader::fromStream(stream),
                             morvu::Reader::fromFile("none.xml"), morvu::Reader::fed()};
  for (morvu::Reader& reader : readers) {
    reader.setLimit(XML_Limit::ElementDepth, 100);
    reader.onExternalEntity([](const morvu::ExternalEntity&) { return morvu::EntitySource::skip(); });
    reader.feed(document, true);
    for (const morvu::Event* event = &reader.next(); !event->ends(); event = &reader.next()) {
      // The increment comes before the remainder, so a subtree is skipped when the new count is
      // odd.
      if (event->kind == morvu::EventKind::StartElement && ++count % 2) reader.skipSubtree();
      count += static_cast<int>(reader.depth() + reader.position().line);
    }
  }
  return count;
}
