/*
 * Parses one document and turns the run into a status, diagnostics, output and figures. The
 * parser's events go to one sink, chosen by the output mode, while an entity loader may feed
 * further files through child parsers into the same sink. Between pieces, drain hands on the
 * output made so far and reports the bytes read. The parser is freed only after its error code and
 * position have been used, and the log is taken last because the loader writes to it too.
 */
#include "document_check.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "canonical_writer.h"
#include "entity_loader.h"
#include "error_details.h"
#include "event_trace.h"
#include "input_feed.h"
#include "open_elements.h"

#if defined(MORVU_HAVE_ICONV)
#include "morvu_iconv.h"
#endif

namespace morvu::tools {
namespace {

XML_Parser createParser(const CheckOptions& options) {
  const char* encoding = options.encoding.empty() ? nullptr : options.encoding.c_str();
  XML_Parser parser = options.namespaces ? XML_ParserCreateNS(encoding, CanonicalWriter::kNamespaceSeparator)
                                         : XML_ParserCreate(encoding);
  if (!parser) return nullptr;
  if (options.namespaces) XML_SetReturnNSTriplet(parser, 1);
  for (const LimitOption& limit : options.limits) XML_SetLimit(parser, limit.kind, limit.value);
#if defined(MORVU_HAVE_ICONV)
  XML_SetUnknownEncodingHandler(parser, XML_IconvUnknownEncodingHandler, parser);
#endif
  return parser;
}

}  // namespace

DocumentResult checkDocument(const CheckContext& context, const std::string& file) {
  const CheckOptions& options = context.options;
  DocumentResult result;
  DiagnosticLog log(context.style);
  const bool fromStdin = file == "-";
  const std::string displayName = fromStdin ? "<stdin>" : displayPath(file);

  // Standard input named again is read on from where it ended; a terminal
  // gives another document then.
  if (fromStdin) std::clearerr(stdin);
  // Binary mode keeps the bytes as they are on platforms where text mode would translate line
  // ends.
  std::FILE* input = fromStdin ? stdin : std::fopen(file.c_str(), "rb");
  if (!input) {
    log.addToolMessage(Severity::Error, displayName + ": " + std::strerror(errno));
    result.status = kExitTrouble;
    result.diagnostics = log.take();
    return result;
  }
  XML_Parser parser = createParser(options);
  if (!parser) {
    // Standard input stays open, here and at the end, because a later "-" may read on from it.
    if (!fromStdin) std::fclose(input);
    log.addToolMessage(Severity::Error, "out of memory");
    result.status = kExitTrouble;
    result.diagnostics = log.take();
    return result;
  }

  CanonicalWriter canonical;
  EventTrace trace(options.namespaces ? CanonicalWriter::kNamespaceSeparator : '\0');
  DocumentSink countOnly;
  // The casts give the branches a common type, as the two writers are unrelated classes to the
  // conditional operator. With no output mode the plain base sink ignores the events, but the
  // thunks still count them.
  DocumentSink* sink = options.output == OutputMode::Canonical ? static_cast<DocumentSink*>(&canonical)
                       : options.output == OutputMode::Events  ? static_cast<DocumentSink*>(&trace)
                                                               : &countOnly;
  attachSink(parser, sink);
  OpenElements openElements;
  openElements.parser = parser;
  openElements.file = &displayName;
  // Nothing is printed with --quiet, so nothing needs naming.
  if (!options.quiet) sink->openElements = &openElements;

  std::uint64_t bytes = 0, bytesReported = 0;
  // Passes on only what is new since the last call: with 65536 bytes reported and 100000 read,
  // bytesRead gets 34464. While an entity is being read, bytes stands still, so only output moves.
  auto drain = [&] {
    std::string taken = options.output == OutputMode::Canonical ? canonical.takeOutput()
                        : options.output == OutputMode::Events  ? trace.takeOutput()
                                                                : std::string();
    if (!taken.empty()) {
      if (context.streamOutput)
        context.streamOutput(taken);
      else
        result.output += taken;
    }
    if (context.bytesRead && bytes != bytesReported) {
      context.bytesRead(bytes - bytesReported);
      bytesReported = bytes;
    }
  };

  // A copy, because the chunk size comes from the command line's own option and the shared options
  // are const.
  EntityLoaderOptions entityOptions = options.entities;
  entityOptions.chunkSize = static_cast<int>(options.chunkSize);
  EntityLoader loader(entityOptions, fromStdin ? std::string() : file, displayName, log, sink->openElements);
  loader.afterPiece = drain;
  if (entityOptions.readParameterEntities) XML_SetParamEntityParsing(parser, options.paramEntityMode);
  if (entityOptions.readParameterEntities || entityOptions.readGeneralEntities) loader.attach(parser);

  const auto started = std::chrono::steady_clock::now();
  const FeedOutcome outcome = feedStream(parser, input, pieceSizeFor(input, options.chunkSize), drain, bytes);
  // Saved at once, since the calls below may change errno before the message is built.
  const int readErrno = errno;
  result.figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // The trace is finished before the last drain, so that whatever it still adds is taken as well,
  // even after a failed parse.
  trace.finish();
  drain();

  if (outcome == FeedOutcome::NotWellFormed) {
    const XML_ErrorCode code = XML_GetErrorCode(parser);
    // The loader has already explained a reference it failed on; reporting the parser's resulting
    // error too would show one cause twice.
    if (!(code == XML_ErrorCode::ExternalEntityRefFailed && loader.reportedFailure()))
      reportParseError(parser, displayName, sink->openElements, log);
    // Running out of memory says nothing about the document.
    result.status = code == XML_ErrorCode::OutOfMemory ? kExitTrouble : kExitNotWellFormed;
  } else if (outcome == FeedOutcome::ReadFailed) {
    log.addToolMessage(Severity::Error, displayName + ": read failed: " + std::strerror(readErrno));
    result.status = kExitTrouble;
  }
  result.figures.counts = sink->counts;
  result.figures.maximumDepth = openElements.maximumDepth();
  result.figures.bytes = bytes + loader.bytesRead();
  XML_ParserFree(parser);
  if (!fromStdin) std::fclose(input);
  result.diagnostics = log.take();
  return result;
}

}  // namespace morvu::tools
