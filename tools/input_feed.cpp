#include "input_feed.h"

#include "platform_files.h"

namespace morvu::tools {
namespace {

// fread may return less than asked on a pipe; keep reading so that every piece
// but the last has the requested size and the split does not depend on timing.
// Not past the end, though: on a terminal a further read would wait for
// another Ctrl-D.
std::size_t readFully(std::FILE* file, char* buffer, std::size_t size) {
  std::size_t total = 0;
  while (total < size && !std::feof(file)) {
    const std::size_t got = std::fread(buffer + total, 1, size - total, file);
    if (got == 0) break;
    total += got;
  }
  return total;
}

}  // namespace

FeedOutcome feedStream(XML_Parser parser, std::FILE* file, int chunkSize, const std::function<void()>& afterPiece,
                       std::uint64_t& bytesRead) {
  for (;;) {
    auto* buffer = static_cast<char*>(XML_GetBuffer(parser, chunkSize));
    if (!buffer) return FeedOutcome::NotWellFormed;
    const std::size_t got = readFully(file, buffer, static_cast<std::size_t>(chunkSize));
    if (std::ferror(file)) return FeedOutcome::ReadFailed;
    bytesRead += got;
    const bool isFinal = got < static_cast<std::size_t>(chunkSize);
    const XML_ParseResult result = XML_ParseBuffer(parser, static_cast<int>(got), isFinal);
    if (afterPiece) afterPiece();
    if (result == XML_ParseResult::Error) return FeedOutcome::NotWellFormed;
    if (isFinal) return FeedOutcome::WellFormed;
  }
}

int pieceSizeFor(std::FILE* file, long requested) {
  std::uint64_t size = 0;
  if (regularFileSize(file, size) && size + 1 < static_cast<std::uint64_t>(requested))
    return static_cast<int>(size + 1);
  return static_cast<int>(requested);
}

}  // namespace morvu::tools
