// morvu-check: tells whether XML documents are well-formed, and optionally
// prints their canonical form or an event trace.
//
// Exit status: 0 when every document is well-formed, 1 when one is not, 2 on
// a usage or input/output error.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "canonical_writer.h"
#include "entity_loader.h"
#include "event_trace.h"
#include "input_feed.h"
#include "morvu.h"
#include "platform_files.h"

namespace morvu::tools {
namespace {

constexpr int kExitWellFormed = 0;
constexpr int kExitNotWellFormed = 1;
constexpr int kExitTrouble = 2;
constexpr int kDefaultChunkSize = 64 * 1024;
constexpr long kMaxChunkSize = 1L << 30;

enum class OutputMode { None, Canonical, Events };

struct Options {
  bool namespaces = false;
  bool stats = false;
  OutputMode output = OutputMode::None;
  long chunkSize = kDefaultChunkSize;
  std::string encoding;
  XML_ParamEntityMode paramEntityMode = XML_ParamEntityMode::Never;
  EntityLoaderOptions entities;
  std::vector<std::string> files;
};

constexpr const char* kUsage =
    "usage: morvu-check [options] [FILE...]\n"
    "Checks that each FILE (standard input when none or \"-\" is given) is a\n"
    "well-formed XML 1.0 document. For each one that is not it prints\n"
    "FILE:LINE:COLUMN: message (lines and columns counted from 1) on standard\n"
    "error. Exit status: 0 all well-formed, 1 some not, 2 usage or I/O error.\n"
    "\n"
    "  -n, --namespaces          process namespaces\n"
    "      --chunk-size N        parse in pieces of N bytes (default 65536)\n"
    "  -e, --encoding NAME       read the documents in encoding NAME\n"
    "  -p, --param-entities      parse parameter entities unless the document is\n"
    "                            standalone, and read the external subset and\n"
    "                            external parameter entities from files\n"
    "      --param-entities=always  the same, also in standalone documents\n"
    "  -x, --external-entities   read external general entities from files\n"
    "      --entity-root DIR     with -p or -x: allow entity files anywhere under\n"
    "                            DIR, absolute paths included (default: only\n"
    "                            relative paths inside the document's directory)\n"
    "      --canonical           write the canonical form of each document to\n"
    "                            standard output\n"
    "      --events              write one line per parse event to standard output\n"
    "      --stats               print counts and timing on standard error\n"
    "  -h, --help                show this help\n";

int usageError(const char* format, const char* argument) {
  std::fprintf(stderr, "morvu-check: ");
  std::fprintf(stderr, format, argument);
  std::fprintf(stderr, "\nTry 'morvu-check --help'.\n");
  return kExitTrouble;
}

// Returns -1 when the options are fine, else the exit status.
int parseOptions(int argc, char** argv, Options& options) {
  bool onlyFiles = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (onlyFiles || arg == "-" || arg.empty() || arg[0] != '-') {
      options.files.emplace_back(arg);
    } else if (arg == "--") {
      onlyFiles = true;
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return kExitWellFormed;
    } else if (arg == "-n" || arg == "--namespaces") {
      options.namespaces = true;
    } else if (arg == "-p" || arg == "--param-entities" || arg == "--param-entities=unless-standalone") {
      options.entities.readParameterEntities = true;
      options.paramEntityMode = XML_ParamEntityMode::UnlessStandalone;
    } else if (arg == "--param-entities=always") {
      options.entities.readParameterEntities = true;
      options.paramEntityMode = XML_ParamEntityMode::Always;
    } else if (arg == "-x" || arg == "--external-entities") {
      options.entities.readGeneralEntities = true;
    } else if (arg == "--canonical" || arg == "--events") {
      const OutputMode mode = arg == "--canonical" ? OutputMode::Canonical : OutputMode::Events;
      if (options.output != OutputMode::None && options.output != mode)
        return usageError("%s", "--canonical and --events exclude each other");
      options.output = mode;
    } else if (arg == "--stats") {
      options.stats = true;
    } else if (arg == "-e" || arg == "--encoding") {
      const char* name = value();
      if (!name) return usageError("%s needs an encoding name", argv[i]);
      options.encoding = name;
    } else if (arg == "--entity-root") {
      const char* dir = value();
      if (!dir) return usageError("%s needs a directory", argv[i]);
      if (!isDirectory(dir)) return usageError("no such directory: %s", dir);
      options.entities.explicitRoot = dir;
    } else if (arg == "--chunk-size") {
      const char* number = value();
      if (!number) return usageError("%s needs a number of bytes", argv[i]);
      char* end = nullptr;
      const long size = std::strtol(number, &end, 10);
      if (end == number || *end || size < 1 || size > kMaxChunkSize)
        return usageError("--chunk-size wants a number from 1 to 1073741824, not '%s'", number);
      options.chunkSize = size;
    } else {
      return usageError("unknown option %s", argv[i]);
    }
  }
  if (options.files.empty()) options.files.emplace_back("-");
  return -1;
}

struct RunTotals {
  EventCounts counts;
  std::uint64_t bytes = 0;
  double seconds = 0;
};

void writeOut(const std::string& text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
}

// Checks one document; returns its exit status.
int checkDocument(const Options& options, const std::string& file, RunTotals& totals) {
  const bool fromStdin = file == "-";
  const std::string displayName = fromStdin ? "<stdin>" : file;
  std::FILE* input = fromStdin ? stdin : std::fopen(file.c_str(), "rb");
  if (!input) {
    std::fprintf(stderr, "morvu-check: cannot open %s: %s\n", file.c_str(), std::strerror(errno));
    return kExitTrouble;
  }

  const char* encoding = options.encoding.empty() ? nullptr : options.encoding.c_str();
  XML_Parser parser = options.namespaces ? XML_ParserCreateNS(encoding, CanonicalWriter::kNamespaceSeparator)
                                         : XML_ParserCreate(encoding);
  if (!parser) {
    if (!fromStdin) std::fclose(input);
    std::fprintf(stderr, "morvu-check: out of memory\n");
    return kExitTrouble;
  }
  if (options.namespaces) XML_SetReturnNSTriplet(parser, 1);

  CanonicalWriter canonical;
  EventTrace trace(options.namespaces ? CanonicalWriter::kNamespaceSeparator : '\0');
  DocumentSink countOnly;
  DocumentSink* sink = options.output == OutputMode::Canonical ? static_cast<DocumentSink*>(&canonical)
                       : options.output == OutputMode::Events  ? static_cast<DocumentSink*>(&trace)
                                                               : &countOnly;
  attachSink(parser, sink);
  auto drain = [&] {
    if (options.output == OutputMode::Canonical) writeOut(canonical.takeOutput());
    if (options.output == OutputMode::Events) writeOut(trace.takeOutput());
  };

  EntityLoaderOptions entityOptions = options.entities;
  entityOptions.chunkSize = static_cast<int>(options.chunkSize);
  EntityLoader loader(entityOptions, fromStdin ? std::string() : file);
  loader.afterPiece = drain;
  if (entityOptions.readParameterEntities) XML_SetParamEntityParsing(parser, options.paramEntityMode);
  if (entityOptions.readParameterEntities || entityOptions.readGeneralEntities) loader.attach(parser);

  const auto started = std::chrono::steady_clock::now();
  std::uint64_t bytes = 0;
  const FeedOutcome outcome = feedStream(parser, input, pieceSizeFor(input, options.chunkSize), drain, bytes);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  trace.finish();
  drain();
  std::fflush(stdout);

  int status = kExitWellFormed;
  if (outcome == FeedOutcome::NotWellFormed) {
    printParseError(parser, displayName);
    // Running out of memory says nothing about the document.
    status = XML_GetErrorCode(parser) == XML_ErrorCode::OutOfMemory ? kExitTrouble : kExitNotWellFormed;
  } else if (outcome == FeedOutcome::ReadFailed) {
    std::fprintf(stderr, "morvu-check: read error on %s\n", displayName.c_str());
    status = kExitTrouble;
  }
  if (options.stats) {
    bytes += loader.bytesRead();
    std::fprintf(stderr,
                 "%s: %llu elements, %llu attributes, %llu characters, %llu bytes, %.6f s\n",
                 displayName.c_str(), static_cast<unsigned long long>(sink->counts.elements),
                 static_cast<unsigned long long>(sink->counts.attributes),
                 static_cast<unsigned long long>(sink->counts.characters), static_cast<unsigned long long>(bytes),
                 seconds);
    totals.counts.elements += sink->counts.elements;
    totals.counts.attributes += sink->counts.attributes;
    totals.counts.characters += sink->counts.characters;
    totals.bytes += bytes;
    totals.seconds += seconds;
  }
  XML_ParserFree(parser);
  if (!fromStdin) std::fclose(input);
  return status;
}

int run(int argc, char** argv) {
  useBinaryStandardStreams();
  Options options;
  if (const int status = parseOptions(argc, argv, options); status >= 0) return status;
  int worst = kExitWellFormed;
  RunTotals totals;
  for (const std::string& file : options.files) {
    const int status = checkDocument(options, file, totals);
    if (status == kExitTrouble || (status == kExitNotWellFormed && worst == kExitWellFormed)) worst = status;
  }
  if (options.stats && options.files.size() > 1) {
    std::fprintf(stderr, "total: %llu elements, %llu attributes, %llu characters, %llu bytes, %.6f s\n",
                 static_cast<unsigned long long>(totals.counts.elements),
                 static_cast<unsigned long long>(totals.counts.attributes),
                 static_cast<unsigned long long>(totals.counts.characters),
                 static_cast<unsigned long long>(totals.bytes), totals.seconds);
  }
  return worst;
}

}  // namespace
}  // namespace morvu::tools

int main(int argc, char** argv) { return morvu::tools::run(argc, argv); }
