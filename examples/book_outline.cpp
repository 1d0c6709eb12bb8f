// book_outline: prints the outline of a book whose document type and chapters
// live in separate files: an external DTD (with entity declarations and
// attribute defaults) and chapters included as external entities.
//
//   book_outline BOOK.xml
//
// Entities are read from files next to the file that refers to them. As a
// safeguard against documents that point elsewhere, absolute paths, "..",
// and URLs are refused: the parse then fails with the entity named.
#include <morvu.hpp>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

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
  morvu::cpp::Parser parser = morvu::cpp::Parser::create();
  if (!parser) return 2;
  // The base travels with every entity declared from here on: a chapter's own
  // references resolve against the directory of the file that declared them.
  XML_SetBase(parser.native(), directoryOf(argv[1]).c_str());

  parser.onExternalEntity([](const morvu::cpp::ExternalEntity& entity) {
    if (!isSafeRelativePath(entity.systemId)) return morvu::cpp::EntitySource::fail();
    auto file = std::make_unique<std::ifstream>(std::string(entity.base) + std::string(entity.systemId),
                                                std::ios::binary);
    if (!*file) return morvu::cpp::EntitySource::fail();
    return morvu::cpp::EntitySource::fromStream(std::move(file));
  });

  Outline outline;
  parser.onStartElement([&](morvu::cpp::Name name, morvu::cpp::Attributes attributes) {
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
  parser.onEndElement([&](morvu::cpp::Name name) {
    outline.inWord = false;
    if (name.local == "title") {
      outline.inTitle = false;
      if (outline.chapter == 0) std::printf("book: %s\n", outline.title.c_str());
      else std::printf(": %s\n", outline.title.c_str());
    } else if (name.local == "chapter") {
      std::printf("  %d sections, %d words\n", outline.sections, outline.words);
    }
  });

  const morvu::cpp::Result result = parser.parseFile(argv[1]);
  if (!result) {
    // A refused entity is reported at its reference; other failures where they are.
    const bool refused = result.code == XML_ErrorCode::ExternalEntityRefFailed;
    const std::string where = result.entity.empty() || refused ? std::string(argv[1]) : result.entity;
    std::fprintf(stderr, "%s:%llu:%llu: %.*s%s%s\n", where.c_str(), (unsigned long long)result.line,
                 (unsigned long long)result.column + 1, (int)result.message.size(), result.message.data(),
                 refused ? ": " : "", refused ? result.entity.c_str() : "");
    return 1;
  }
  std::printf("chapters: %d\n", outline.chapter);
  return 0;
}
