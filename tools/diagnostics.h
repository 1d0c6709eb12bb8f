// Diagnostics in the style of compilers and GNU tools:
//
//   doc.xml:2:8: error: mismatched tag: expected </b>, found </c>
//       2 |   <b></c>
//         |        ^
//   doc.xml:2:3: note: <b> opened here
//
// Lines and columns are counted from 1. A log collects the diagnostics of one
// document so that documents checked in parallel print in argument order.
#ifndef MORVU_TOOLS_DIAGNOSTICS_H
#define MORVU_TOOLS_DIAGNOSTICS_H

#include <cstdint>
#include <string>
#include <string_view>

namespace morvu::tools {

enum class Severity { Error, Warning, Note };

struct DiagnosticStyle {
  bool color = false;
  bool showSource = true;
  int width = 100;  // columns available for a source line with its gutter
};

// Where a diagnostic points: a file, and a line and column when known (0 = not known).
struct SourcePlace {
  std::string file;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
};

// The line of the input around a position, as bytes of the document.
struct SourceExcerpt {
  std::string_view before;  // from the start of the line (or of the known input) to the position
  std::string_view after;   // from the position to the end of the line (or of the known input)
};

class DiagnosticLog {
 public:
  explicit DiagnosticLog(const DiagnosticStyle& style) : m_style(style) {}

  void add(const SourcePlace& place, Severity severity, std::string_view message);
  // A message about the tool's work rather than a place in a document.
  void addToolMessage(Severity severity, std::string_view message);
  // The source line with a caret under the position, when the style asks for
  // it and the excerpt is text that can be shown (UTF-8 without NUL bytes).
  void addSource(std::uint64_t line, const SourceExcerpt& excerpt);

  bool empty() const { return m_text.empty(); }
  const std::string& text() const { return m_text; }
  std::string take();

 private:
  void appendSeverity(Severity severity);

  DiagnosticStyle m_style;
  std::string m_text;
};

// Whether the bytes are UTF-8 without NUL bytes, and so can be shown as they are.
bool isValidUtf8(std::string_view text);

// A path as printed in diagnostics: relative to the current directory when it
// lies below it, otherwise absolute; "-" stays as it is.
std::string displayPath(const std::string& path);

// The excerpt of the line around buffer[offset] (bytes of a parser's input
// context); the line may be cut where the known input starts or ends.
SourceExcerpt excerptAround(const char* buffer, int offset, int size);

}  // namespace morvu::tools

#endif  // MORVU_TOOLS_DIAGNOSTICS_H
