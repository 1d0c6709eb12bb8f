// book_outline: prints the outline of a book whose document type and chapters
// live in separate files: an external DTD (with entity declarations and
// attribute defaults) that reads the chapters' declarations from their own
// folder, and chapters included as external entities.
//
//   book_outline BOOK.xml
//
// Each entity is read from the folder of the file that declares it, wherever
// the program runs from. As a safeguard against documents that point
// elsewhere, absolute paths, ".." and URLs are refused: the parse then fails
// with the entity named.
#include <morvu.hpp>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

// The directory part of a path, with its final slash ("" for a bare name).
std::string directoryOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

bool isSafeRelativePath(std::string_view path) {
  return !path.empty() && path.front() != '/' && path.find("..") == std::string_view::npos &&
         path.find(':') == std::string_view::npos;
}

struct Outline {
  std::string title;  // text of the current <title>
  bool inTitle = false;
  int chapter = 0;
  int sections = 0;
  int words = 0;
  bool inWord = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: book_outline BOOK.xml\n");
    return 2;
  }
  morvu::Parser parser = morvu::Parser::create();
  if (!parser) return 2;
  // Every entity comes with the base in force where it was declared: the path of
  // the document here, and for the entities declared inside the DTD or another
  // entity the path of that file, which fromFile() gives its child parser.
  parser.setBase(argv[1]);

  parser.onExternalEntity([](const morvu::ExternalEntity& entity) {
    if (!isSafeRelativePath(entity.systemId)) return morvu::EntitySource::fail();
    return morvu::EntitySource::fromFile(directoryOf(entity.base) + std::string(entity.systemId));
  });

  Outline outline;
  parser.onStartElement([&](morvu::Name name, morvu::Attributes attributes) {
    if (name.local == "title") {
      outline.inTitle = true;
      outline.title.clear();
    } else if (name.local == "chapter") {
      ++outline.chapter;
      outline.sections = outline.words = 0;
      // status has a default in the DTD, so it is there even when not written.
      const auto status = attributes.find("status");
      std::printf("chapter %d (%.*s)", outline.chapter, (int)status.value_or("?").size(), status.value_or("?").data());
    } else if (name.local == "section") {
      ++outline.sections;
    }
  });
  parser.onText([&](std::string_view text) {
    if (outline.inTitle) outline.title += text;
    for (char c : text) {
      const bool letter = c != ' ' && c != '\n' && c != '\t' && c != '\r';
      if (letter && !outline.inWord && outline.chapter > 0) ++outline.words;
      outline.inWord = letter;
    }
  });
  parser.onEndElement([&](morvu::Name name) {
    outline.inWord = false;
    if (name.local == "title") {
      outline.inTitle = false;
      if (outline.chapter == 0) std::printf("book: %s\n", outline.title.c_str());
      else std::printf(": %s\n", outline.title.c_str());
    } else if (name.local == "chapter") {
      std::printf("  %d sections, %d words\n", outline.sections, outline.words);
    }
  });

  const morvu::Result result = parser.parseFile(argv[1]);
  if (!result) {
    // The position is in the document or in the file result.entity names; a refused
    // entity is reported at its reference.
    const std::string where = result.entity.empty() ? std::string(argv[1]) : result.entity;
    const bool refused = !result.refusedEntity.empty();
    std::fprintf(stderr, "%s:%llu:%llu: %.*s%s%s\n", where.c_str(), (unsigned long long)result.line,
                 (unsigned long long)result.column + 1, (int)result.message.size(), result.message.data(),
                 refused ? ": " : "", result.refusedEntity.c_str());
    return 1;
  }
  std::printf("chapters: %d\n", outline.chapter);
  return 0;
}
