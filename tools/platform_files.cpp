/*
 * Finds the size of an open regular file and puts standard input and output into binary mode, with
 * one of two sets of definitions chosen at compile time by _WIN32.
 */
#include "platform_files.h"

#include <sys/stat.h>

#if defined(_WIN32)
#  include <fcntl.h>
#  include <io.h>
#endif

namespace morvu::tools {

#if defined(_WIN32)

const char* const kPathSeparators = "/\\";

bool regularFileSize(std::FILE* file, std::uint64_t& size) {
  struct _stat64 info {};
  // On failure size is left as it was, so callers must test the result first.
  if (_fstat64(_fileno(file), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) return false;
  size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

void useBinaryStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

#else

const char* const kPathSeparators = "/";

bool regularFileSize(std::FILE* file, std::uint64_t& size) {
  struct stat info {};
  if (::fstat(::fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

void useBinaryStandardStreams() {}

#endif

}  // namespace morvu::tools
