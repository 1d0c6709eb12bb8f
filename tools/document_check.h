// Checking one document: its verdict, its diagnostics and output kept apart
// from other documents' so that parallel checks print in argument order.
#ifndef MORVU_TOOLS_DOCUMENT_CHECK_H
#define MORVU_TOOLS_DOCUMENT_CHECK_H

#include <cstdint>
#include <functional>
#include <string>

#include "check_options.h"
#include "diagnostics.h"
#include "document_sink.h"

namespace morvu::tools {

struct DocumentFigures {
  EventCounts counts;
  std::uint64_t maximumDepth = 0;
  std::uint64_t bytes = 0;  // of the document and the entities read
  double seconds = 0;
};

struct DocumentResult {
  int status = kExitWellFormed;
  std::string diagnostics;  // for standard error
  std::string output;       // for standard output, unless it was streamed
  DocumentFigures figures;
};

struct CheckContext {
  const CheckOptions& options;
  DiagnosticStyle style;
  // Called with output as it is produced; when empty, output is kept in the result.
  std::function<void(const std::string&)> streamOutput;
  // Called with the number of bytes read after every piece.
  std::function<void(std::uint64_t)> bytesRead;
};

DocumentResult checkDocument(const CheckContext& context, const std::string& file);

}  // namespace morvu::tools

#endif  // MORVU_TOOLS_DOCUMENT_CHECK_H
