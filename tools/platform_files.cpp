#include "platform_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#if defined(_WIN32)
#  include <fcntl.h>
#  include <io.h>
#endif

namespace morvu::tools {

#if defined(_WIN32)

const char* const kPathSeparators = "/\\";

std::string absolutePath(const std::string& path) {
  char resolved[_MAX_PATH];
  if (!_fullpath(resolved, path.c_str(), sizeof resolved)) return {};
  struct _stat64 info {};
  if (_stat64(resolved, &info) != 0) return {};  // like realpath: it must exist
  std::string result = resolved;
  std::replace(result.begin(), result.end(), '\\', '/');
  return result;
}

bool isDirectory(const char* path) {
  struct _stat64 info {};
  return _stat64(path, &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFDIR;
}

bool regularFileSize(std::FILE* file, std::uint64_t& size) {
  struct _stat64 info {};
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

std::string absolutePath(const std::string& path) {
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return {};
  return resolved;
}

bool isDirectory(const char* path) {
  struct stat info {};
  return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool regularFileSize(std::FILE* file, std::uint64_t& size) {
  struct stat info {};
  if (::fstat(::fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

void useBinaryStandardStreams() {}

#endif

}  // namespace morvu::tools
