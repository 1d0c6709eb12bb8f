// Event traces of one document, from the push parser and from the pull reader,
// written alike so that two runs compare as strings: one line per event with
// its position, text gathered into one line between two pieces of markup, and
// the verdict last.
#pragma once

#include <morvu_reader.hpp>

#include <functional>
#include <string>
#include <string_view>

namespace reader_test {

// Both trace functions take the same options, so a test can pass one object to each and compare
// the strings. Only pushTrace reads namespaces, since it builds its own parser; readerTrace gets a
// finished reader, whose caller must have chosen namespace handling to match.
struct TraceOptions {
  bool namespaces = false;
  // False drops the position from event lines only. The verdict of a failed run still carries its
  // line and column.
  bool positions = true;
  // External entities are read as files beside the entity that refers to them.
  bool loadEntities = false;
  // Settings made on the C parser of either before reading.
  std::function<void(XML_Parser)> configure;
};

// Empty parts leave no trace of themselves: uri "u", prefix "p" and local "a" give "{u}p:a", while
// a plain name gives just "a".
inline std::string spell(const morvu::Name& name) {
  std::string text;
  if (!name.uri.empty()) text += "{" + std::string(name.uri) + "}";
  if (!name.prefix.empty()) text += std::string(name.prefix) + ":";
  return text + std::string(name.local);
}

inline std::string at(std::uint64_t line, std::uint64_t column) {
  return "@" + std::to_string(line) + ":" + std::to_string(column) + " ";
}

inline std::string verdict(const morvu::Result& result) {
  if (result.ok()) return "ok\n";
  return "error " + std::to_string(static_cast<int>(result.code)) + at(result.line, result.column) + result.entity +
         (result.inputFailed ? " input" : "") + "\n";
}

// A nonempty base wins over the document's path, so an entity named inside another entity is
// looked up beside that one. The last path component is cut off and the system id appended as it
// stands: "/tmp/doc.xml" and "a.ent" give "/tmp/a.ent". Without a slash the folder is empty and
// the name is relative to the working directory.
inline morvu::EntitySource loadBeside(const morvu::ExternalEntity& entity, const std::string& documentPath) {
  const std::string base = entity.base.empty() ? documentPath : std::string(entity.base);
  const std::size_t slash = base.find_last_of("/\\");  // Windows paths may use either
  const std::string folder = slash == std::string::npos ? std::string() : base.substr(0, slash + 1);
  return morvu::EntitySource::fromFile(folder + std::string(entity.systemId));
}

// The push parser's events, each piece of text added to the run it belongs to.
inline std::string pushTrace(std::string_view document, const TraceOptions& options, const std::string& path = {},
                             std::size_t pieceSize = 0) {
  morvu::Parser parser = options.namespaces ? morvu::Parser::createNamespaceAware() : morvu::Parser::create();
  std::string trace, run, runAt;
  bool inRun = false;
  // Called from inside the handlers, so it reads the parser's position for the event being
  // reported.
  auto where = [&] { return options.positions ? at(parser.line(), parser.column()) : std::string(); };
  // Each markup event goes through here, which first writes out the pending text run. That keeps
  // text ahead of the markup that ended it.
  auto line = [&](const std::string& text) {
    if (inRun) trace += "T" + runAt + run + "\n";
    inRun = false;
    run.clear();
    trace += text + "\n";
  };
  parser.onStartElement([&](morvu::Name name, morvu::Attributes attributes) {
    std::string text = "S" + where() + spell(name);
    for (morvu::Attribute attribute : attributes) text += " " + spell(attribute.parts()) + "=" + std::string(attribute.value);
    line(text);
  });
  parser.onEndElement([&](morvu::Name name) { line("E" + where() + spell(name)); });
  // Only the first piece sets the position, so the trace does not depend on how the parser splits
  // a run.
  parser.onText([&](std::string_view text) {
    if (!inRun) runAt = where();
    inRun = true;
    run += text;
  });
  // Both CDATA markers go through line(), so text inside a section gets a T line of its own, apart
  // from its neighbours.
  parser.onCdata([&] { line("[" + where()); }, [&] { line("]" + where()); });
  parser.onComment([&](std::string_view text) { line("C" + where() + std::string(text)); });
  parser.onProcessingInstruction([&](std::string_view target, std::string_view data) {
    line("P" + where() + std::string(target) + " " + std::string(data));
  });
  parser.onXmlDecl([&](std::string_view version, std::string_view encoding, int standalone) {
    line("X" + where() + std::string(version) + " " + std::string(encoding) + " " + std::to_string(standalone));
  });
  parser.onDoctype(
      [&](std::string_view name, std::string_view systemId, std::string_view publicId, bool internalSubset) {
        line("D" + where() + std::string(name) + " " + std::string(systemId) + " " + std::string(publicId) + " " +
             (internalSubset ? "1" : "0"));
      },
      nullptr);
  if (options.loadEntities)
    parser.onExternalEntity([&](const morvu::ExternalEntity& entity) { return loadBeside(entity, path); });
  if (options.configure) options.configure(parser.native());
  morvu::Result result;
  if (pieceSize == 0) {
    result = parser.parse(document, true);
  } else {
    // The loop has no test for remaining input, so an empty document still gets one call, empty
    // and final. Ten bytes in pieces of 4 are parsed as 4, 4 and 2, with the third marked final.
    for (std::size_t from = 0; result.ok();) {
      const std::size_t size = document.size() - from < pieceSize ? document.size() - from : pieceSize;
      result = parser.parse(document.substr(from, size), from + size == document.size());
      from += size;
      if (from == document.size()) break;
    }
  }
  // Text still pending when parsing stops, for example at an error, is written before the verdict.
  if (inRun) trace += "T" + runAt + run + "\n";
  return trace + verdict(result);
}

// The reader's events up to the end; raw text pieces are joined into runs as above.
inline std::string readerTrace(morvu::Reader& reader, const TraceOptions& options, const std::string& path = {},
                               std::string_view fedDocument = {}, std::size_t pieceSize = 0) {
  if (options.loadEntities)
    reader.onExternalEntity([&](const morvu::ExternalEntity& entity) { return loadBeside(entity, path); });
  // Has to come before the first next() below, so that the settings cover the whole document.
  if (options.configure) options.configure(reader.native());
  std::string trace, run, runAt;
  bool inRun = false;
  auto line = [&](const std::string& text) {
    if (inRun) trace += "T" + runAt + run + "\n";
    inRun = false;
    run.clear();
    trace += text + "\n";
  };
  std::size_t fed = 0;
  for (;;) {
    // The event is a reference into the reader, so its strings are copied into the trace before
    // the next call.
    const morvu::Event& event = reader.next();
    const morvu::Position position = reader.position();
    const std::string where = options.positions ? at(position.line, position.column) : std::string();
    switch (event.kind) {
      case morvu::EventKind::StartElement: {
        std::string text = "S" + where + spell(event.name);
        for (morvu::Attribute attribute : event.attributes)
          text += " " + spell(attribute.parts()) + "=" + std::string(attribute.value);
        line(text);
        break;
      }
      case morvu::EventKind::EndElement: line("E" + where + spell(event.name)); break;
      case morvu::EventKind::Text:
        if (!inRun) runAt = where;
        inRun = true;
        run += event.text;
        break;
      case morvu::EventKind::StartCdata: line("[" + where); break;
      case morvu::EventKind::EndCdata: line("]" + where); break;
      case morvu::EventKind::Comment: line("C" + where + std::string(event.text)); break;
      case morvu::EventKind::ProcessingInstruction:
        line("P" + where + std::string(event.target) + " " + std::string(event.text));
        break;
      case morvu::EventKind::XmlDeclaration:
        line("X" + where + std::string(event.version) + " " + std::string(event.encoding) + " " +
             std::to_string(event.standalone));
        break;
      case morvu::EventKind::Doctype:
        line("D" + where + std::string(event.name.local) + " " + std::string(event.systemId) + " " +
             std::string(event.publicId) + " " + (event.internalSubset ? "1" : "0"));
        break;
      // Adds no line and leaves inRun alone, so a text run goes on across feeds. A fed reader
      // needs a pieceSize above 0: with 0 each feed of a nonempty document would be empty and
      // never final, and the loop would not end.
      case morvu::EventKind::NeedInput: {
        const std::size_t size = fedDocument.size() - fed < pieceSize ? fedDocument.size() - fed : pieceSize;
        reader.feed(fedDocument.substr(fed, size), fed + size == fedDocument.size());
        fed += size;
        break;
      }
      // The only way out of the loop. The pending run is written first, as in pushTrace, and
      // error() supplies the verdict for success as well.
      case morvu::EventKind::EndDocument:
      case morvu::EventKind::Error:
        if (inRun) trace += "T" + runAt + run + "\n";
        return trace + verdict(reader.error());
    }
  }
}

}  // namespace reader_test
