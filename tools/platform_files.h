// The few file-system services morvu-check needs, in their POSIX and Windows
// forms.
#pragma once

#include <cstdint>
#include <cstdio>

namespace morvu::tools {

// The directory separators of the platform ("/" or "/\\").
extern const char* const kPathSeparators;

// The size of file if it is a regular file (not a pipe or a terminal).
bool regularFileSize(std::FILE* file, std::uint64_t& size);

// Windows translates line ends on text streams; documents and canonical
// output must pass byte for byte. Does nothing on POSIX.
void useBinaryStandardStreams();

}  // namespace morvu::tools
