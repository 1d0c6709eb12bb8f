// The few file-system services morvu-check needs, in their POSIX and Windows
// forms. Paths come back with '/' separators on both.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace morvu::tools {

// The directory separators of the platform ("/" or "/\\").
extern const char* const kPathSeparators;

// The absolute, normalised form of path ("." and ".." resolved, on POSIX also
// symbolic links); empty, with errno set, when it cannot be found.
std::string absolutePath(const std::string& path);

bool isDirectory(const char* path);

// The size of file if it is a regular file (not a pipe or a terminal).
bool regularFileSize(std::FILE* file, std::uint64_t& size);

// Windows translates line ends on text streams; documents and canonical
// output must pass byte for byte. Does nothing on POSIX.
void useBinaryStandardStreams();

}  // namespace morvu::tools
