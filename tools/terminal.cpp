/*
 * Asks the system whether a stream is a terminal and how wide it is, through console calls on
 * Windows and isatty and ioctl elsewhere; a failed width query gives 0.
 */
#include "terminal.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace morvu::tools {

#if defined(_WIN32)

bool isTerminal(std::FILE* stream) { return ::_isatty(::_fileno(stream)) != 0; }

int terminalColumns(std::FILE* stream) {
  if (!isTerminal(stream)) return 0;
  CONSOLE_SCREEN_BUFFER_INFO info;
  const HANDLE handle = ::GetStdHandle(stream == stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (!::GetConsoleScreenBufferInfo(handle, &info)) return 0;
  // Both edges belong to the window: 0 to 119 is 120 columns.
  return info.srWindow.Right - info.srWindow.Left + 1;
}

#else

bool isTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) != 0; }

int terminalColumns(std::FILE* stream) {
  winsize size{};
  if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

#endif

}  // namespace morvu::tools
