// Pushing a file into a parser piece by piece, and reporting parse errors.
#ifndef MORVU_TOOLS_INPUT_FEED_H
#define MORVU_TOOLS_INPUT_FEED_H

#include <cstdint>
#include <cstdio>
#include <functional>

#include "morvu.h"

namespace morvu::tools {

enum class FeedOutcome { WellFormed, NotWellFormed, ReadFailed };

// Reads the file in pieces of exactly chunkSize bytes (the last may be
// shorter) straight into the parser's buffer with XML_GetBuffer and parses
// each with XML_ParseBuffer; the file is never held whole. afterPiece runs
// after every parsed piece (to drain output); bytesRead grows by every byte read.
FeedOutcome feedStream(XML_Parser parser, std::FILE* file, int chunkSize, const std::function<void()>& afterPiece,
                       std::uint64_t& bytesRead);

// The piece size to use for a file: the requested one, or for a regular file
// that is smaller just its size plus one, so that "the whole file in one
// piece" does not allocate the largest allowed buffer.
int pieceSizeFor(std::FILE* file, long requested);

}  // namespace morvu::tools

#endif  // MORVU_TOOLS_INPUT_FEED_H
