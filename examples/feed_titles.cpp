// feed_titles: pulls the titles out of an Atom or RSS feed, passing over every
// other subtree (content, summaries, links, authors...) with skipSubtree(),
// which reports and gathers nothing inside them.
//
//   feed_titles FEED.xml       the title of each entry or item of a file
//   feed_titles --made N       the same for a feed of N entries made as it is
//                              read: pieces are fed to the reader as they are
//                              written, so the feed is never held whole
//
// For a made feed only the number of titles and the last one are printed.
#include <morvu_reader.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kAtom = "http://www.w3.org/2005/Atom";

// Makes entry after entry of a feed, a piece at a time.
class FeedMaker {
 public:
  explicit FeedMaker(long entries) : entries_(entries) {}
  // The next piece; empty at the end.
  std::string_view next() {
    piece_.clear();
    if (made_ == 0) piece_ = "<?xml version=\"1.0\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\">\n<title>Made</title>\n";
    if (made_ > entries_) return piece_;
    for (int k = 0; k < 100 && made_ < entries_; ++k, ++made_) {
      const std::string n = std::to_string(made_ + 1);
      piece_ += "<entry><id>urn:entry:" + n + "</id><title>Entry " + n + "</title><link href=\"https://example.org/" +
                n + "\"/><content type=\"xhtml\"><div xmlns=\"http://www.w3.org/1999/xhtml\"><p>Text of entry " + n +
                " with <em>markup</em>.</p></div></content></entry>\n";
    }
    if (made_ == entries_) {
      piece_ += "</feed>\n";
      ++made_;
    }
    return piece_;
  }

 private:
  long entries_;
  long made_ = 0;
  std::string piece_;
};

// The text of the current element, whatever markup it holds.
std::string textOf(morvu::Reader& reader) {
  std::string text;
  for (std::size_t depth = reader.depth(); reader.depth() >= depth;) {
    const morvu::Event& event = reader.next();
    if (event.kind == morvu::EventKind::Text) text += event.text;
    if (event.ends()) break;
  }
  return text;
}

bool isTitle(const morvu::Event& event) {
  return event.name.local == "title" && (event.name.uri == kAtom || event.name.uri.empty());
}
bool isEntry(const morvu::Event& event) {
  return (event.name.local == "entry" && event.name.uri == kAtom) || (event.name.local == "item" && event.name.uri.empty());
}

// Reads the feed, calling `title` with each entry's title; `feed` supplies the pieces
// of a fed reader. The feed's own title and channel metadata are skipped too.
template <class OnTitle, class Feed>
bool readTitles(morvu::Reader& reader, const char* name, OnTitle title, Feed feed) {
  for (;;) {
    const morvu::Event& event = reader.next();
    switch (event.kind) {
      case morvu::EventKind::NeedInput: {
        const std::string_view piece = feed();
        reader.feed(piece, piece.empty());
        break;
      }
      case morvu::EventKind::StartElement:
        // The feed (depth 1), an RSS channel (2) and the entries are entered;
        // inside an entry only the title is read.
        if (reader.depth() == 1 || (event.name.local == "channel" && reader.depth() == 2) || isEntry(event)) break;
        if (isTitle(event) && reader.depth() >= 3) {
          title(textOf(reader));
        } else {
          const morvu::Event& after = reader.skipSubtree();
          // A fed reader may need more input in the middle of the skip.
          for (const morvu::Event* more = &after; more->kind == morvu::EventKind::NeedInput; more = &reader.next()) {
            const std::string_view piece = feed();
            reader.feed(piece, piece.empty());
          }
        }
        break;
      case morvu::EventKind::EndDocument:
        return true;
      case morvu::EventKind::Error: {
        const morvu::Result& error = reader.error();
        std::fprintf(stderr, "%s:%llu:%llu: error: %.*s\n", name, static_cast<unsigned long long>(error.line),
                     static_cast<unsigned long long>(error.column + 1), static_cast<int>(error.message.size()),
                     error.message.data());
        return false;
      }
      default:
        break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  morvu::Reader::Options options;
  options.namespaces = true;
  options.positions = false;  // only an error's position is printed
  if (argc == 3 && std::string_view(argv[1]) == "--made") {
    const long entries = std::strtol(argv[2], nullptr, 10);
    FeedMaker maker(entries);
    morvu::Reader reader = morvu::Reader::fed(options);
    long count = 0;
    std::string last;
    const bool ok = readTitles(
        reader, "made feed",
        [&](std::string title) {
          ++count;
          last = std::move(title);
        },
        [&] { return maker.next(); });
    std::printf("%ld titles, the last: %s\n", count, last.c_str());
    return ok ? 0 : 1;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: feed_titles FEED.xml | feed_titles --made N\n");
    return 2;
  }
  morvu::Reader reader = morvu::Reader::fromFile(argv[1], options);
  const bool ok = readTitles(
      reader, argv[1], [](const std::string& title) { std::printf("%s\n", title.c_str()); },
      [] { return std::string_view(); });
  return ok ? 0 : 1;
}
