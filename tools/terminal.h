// What the tool needs to know about the terminal, behind calls that also
// build where the POSIX ones do not exist.
#ifndef MORVU_TOOLS_TERMINAL_H
#define MORVU_TOOLS_TERMINAL_H

#include <cstdio>

namespace morvu::tools {

// Whether the stream is an interactive terminal.
bool isTerminal(std::FILE* stream);

// The width of the terminal behind the stream, or 0 when it cannot be told.
int terminalColumns(std::FILE* stream);

}  // namespace morvu::tools

#endif  // MORVU_TOOLS_TERMINAL_H
