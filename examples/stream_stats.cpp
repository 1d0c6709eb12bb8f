// stream_stats: statistics of a large document, read as a stream, with a
// progress report every N elements made by suspending and resuming the parse.
//
//   stream_stats FILE [EVERY]      (EVERY defaults to 1000 elements)
//
// Nothing is kept per element beyond a counter per element name, so memory
// stays flat however large the file. Suspending hands control back to this
// loop, which could equally run an event loop or check a deadline before it
// resumes.
#include <morvu.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

struct Statistics {
  std::uint64_t elements = 0;
  std::uint64_t attributes = 0;
  std::uint64_t textBytes = 0;  // character data outside white space only runs
  int depth = 0;
  int deepest = 0;
  std::map<std::string, std::uint64_t, std::less<>> perName;
};

void printTop(const Statistics& stats, std::size_t count) {
  std::vector<std::pair<std::string, std::uint64_t>> names(stats.perName.begin(), stats.perName.end());
  std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  if (names.size() > count) names.resize(count);
  for (const auto& [name, uses] : names) std::printf("  %-12s %llu\n", name.c_str(), (unsigned long long)uses);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: stream_stats FILE [EVERY]\n");
    return 2;
  }
  const std::uint64_t every = argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 1000;
  std::ifstream input(argv[1], std::ios::binary);
  if (!input) {
    std::perror(argv[1]);
    return 2;
  }

  Statistics stats;
  morvu::Parser parser = morvu::Parser::create();
  if (!parser) return 2;
  parser.onStartElement([&](morvu::Name name, morvu::Attributes attributes) {
    ++stats.elements;
    stats.attributes += attributes.size();
    stats.deepest = std::max(stats.deepest, ++stats.depth);
    // Heterogeneous look-up: no string is built for a name already counted.
    auto found = stats.perName.find(name.local);
    if (found == stats.perName.end()) found = stats.perName.emplace(std::string(name.local), 0).first;
    ++found->second;
    if (every != 0 && stats.elements % every == 0) parser.stop(true);  // report after this event
  });
  parser.onEndElement([&](morvu::Name) { --stats.depth; });
  parser.onText([&](std::string_view text) {
    if (text.find_first_not_of(" \t\r\n") != std::string_view::npos) stats.textBytes += text.size();
  });

  morvu::Result result = parser.parseStream(input);
  while (result.suspended()) {
    std::printf("progress: %llu elements, line %llu, depth %d\n", (unsigned long long)stats.elements,
                (unsigned long long)parser.line(), stats.depth);
    result = parser.resume();  // the rest of the piece that was being parsed
    if (result && !result.suspended() && parser.phase() != XML_ParsingPhase::Finished)
      result = parser.parseStream(input);  // then the rest of the stream
  }
  if (!result) {
    std::fprintf(stderr, "%s:%llu:%llu: %.*s\n", argv[1], (unsigned long long)result.line,
                 (unsigned long long)result.column + 1, (int)result.message.size(), result.message.data());
    return 1;
  }
  std::printf("elements: %llu\nattributes: %llu\ntext bytes: %llu\ndeepest: %d\nmost used:\n",
              (unsigned long long)stats.elements, (unsigned long long)stats.attributes,
              (unsigned long long)stats.textBytes, stats.deepest);
  printTop(stats, 5);
  return 0;
}
