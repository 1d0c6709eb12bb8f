/*
 * Builds compiler-style messages as text in memory and, where asked, adds the source line with a
 * caret beneath it. excerptAround cuts the line around a position out of a byte buffer,
 * splitCharacters breaks both halves into characters with their terminal widths, and addSource
 * fits these into the available columns. Messages and source lines are appended to one string in
 * the order of the calls, and take hands that string over.
 */
#include "diagnostics.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace morvu::tools {
namespace {

constexpr std::string_view kBold = "\033[1m";
constexpr std::string_view kRed = "\033[1;31m";
constexpr std::string_view kMagenta = "\033[1;35m";
constexpr std::string_view kCyan = "\033[1;36m";
constexpr std::string_view kGreen = "\033[1;32m";
constexpr std::string_view kReset = "\033[0m";
constexpr int kTabStop = 8;
constexpr std::string_view kEllipsis = "...";

// One character of a source line as it is shown.
struct ShownCharacter {
  std::string_view bytes;
  int width;  // terminal columns
};

// Terminal columns of a code point: 0 for combining marks, 2 for the wide
// East Asian ranges, else 1 (a small table is enough for a caret).
int displayWidth(std::uint32_t c) {
  if ((c >= 0x300 && c <= 0x36F) || (c >= 0x200B && c <= 0x200F) || (c >= 0xFE00 && c <= 0xFE0F)) return 0;
  if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) || (c >= 0xAC00 && c <= 0xD7A3) ||
      (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) || (c >= 0x1F900 && c <= 0x1F9FF) ||
      (c >= 0x20000 && c <= 0x3FFFD))
    return 2;
  return 1;
}

// The length of the UTF-8 sequence a byte starts, 0 for a byte that starts none.
std::size_t sequenceLength(unsigned char lead) {
  return lead < 0x80                    ? 1
         : lead >= 0xF0 && lead <= 0xF4 ? 4
         : lead >= 0xE0 && lead < 0xF0  ? 3
         : lead >= 0xC2 && lead < 0xE0  ? 2
                                        : 0;
}

// Splits UTF-8 text into shown characters; false when it is not valid UTF-8
// or holds a NUL byte (UTF-16 input, or a legacy encoding).
bool splitCharacters(std::string_view text, int startColumn, std::vector<ShownCharacter>& out) {
  // The column matters only for tabs. Text after a caret starts from the caret's column, so its
  // tab stops fall where they would in the undivided line.
  int column = startColumn;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = sequenceLength(lead);
    if (length == 0 || lead == 0 || i + length > text.size()) return false;
    // The mask keeps the payload bits of the lead byte. For C3 A9 the length is 2, the mask 0xFF
    // >> 3 = 0x1F leaves 3, and the next byte makes it (3 << 6) | 0x29 = 0xE9.
    std::uint32_t c = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    int width = displayWidth(c);
    // A tab runs to the next multiple of 8: at column 10 it is 6 wide, at column 8 a full 8.
    if (c == '\t')
      width = kTabStop - column % kTabStop;
    else if (c < 0x20 || c == 0x7F)
      width = 1;  // shown as '?'
    out.push_back({text.substr(i, length), width});
    column += width;
    i += length;
  }
  return true;
}

// Must fill the width splitCharacters computed, or the caret drifts from the text. The bytes are
// never empty, since that function stores at least one per character.
void appendShown(std::string& out, const ShownCharacter& shown) {
  const char first = shown.bytes[0];
  if (first == '\t')
    out.append(static_cast<std::size_t>(shown.width), ' ');
  else if (shown.bytes.size() == 1 && (static_cast<unsigned char>(first) < 0x20 || first == 0x7F))
    out += '?';
  else
    out += shown.bytes;
}

}  // namespace

void DiagnosticLog::appendSeverity(Severity severity) {
  const std::string_view word = severity == Severity::Error     ? "error"
                                : severity == Severity::Warning ? "warning"
                                                                : "note";
  const std::string_view color = severity == Severity::Error ? kRed : severity == Severity::Warning ? kMagenta : kCyan;
  if (m_style.color) m_text += color;
  m_text += word;
  m_text += ':';
  if (m_style.color) m_text += kReset;
  m_text += ' ';
}

void DiagnosticLog::add(const SourcePlace& place, Severity severity, std::string_view message) {
  if (m_style.color) m_text += kBold;
  m_text += place.file;
  if (place.line) m_text += ":" + std::to_string(place.line) + ":" + std::to_string(place.column);
  m_text += ':';
  if (m_style.color) m_text += kReset;
  m_text += ' ';
  appendSeverity(severity);
  m_text += message;
  m_text += '\n';
}

void DiagnosticLog::addToolMessage(Severity severity, std::string_view message) {
  m_text += "morvu-check: ";
  appendSeverity(severity);
  m_text += message;
  m_text += '\n';
}

// Both halves are checked before anything is appended, so an excerpt that cannot be shown leaves
// the log as it was.
void DiagnosticLog::addSource(std::uint64_t line, const SourceExcerpt& excerpt) {
  if (!m_style.showSource || line == 0) return;
  std::vector<ShownCharacter> before, after;
  if (!splitCharacters(excerpt.before, 0, before)) return;
  int caretColumn = 0;
  for (const ShownCharacter& shown : before) caretColumn += shown.width;
  if (!splitCharacters(excerpt.after, caretColumn, after)) return;

  const std::string number = std::to_string(line);
  // Right-aligns the number to five columns: 42 gets three spaces. The test keeps the unsigned
  // subtraction from wrapping for longer numbers.
  const std::string gutter = std::string(number.size() < 5 ? 5 - number.size() : 0, ' ');
  const int room = std::max(20, m_style.width - static_cast<int>(gutter.size() + number.size()) - 4);

  // Keep the caret inside the window: drop characters before it until it
  // sits at most two thirds in, then cut what does not fit after it.
  std::size_t first = 0;
  int shownBefore = caretColumn;
  const int keepBefore = room * 2 / 3;
  const bool clipLeft = shownBefore > keepBefore;
  if (clipLeft) {
    while (first < before.size() && shownBefore > keepBefore - static_cast<int>(kEllipsis.size())) {
      shownBefore -= before[first].width;
      ++first;
    }
  }
  std::string text, caret;
  if (clipLeft) {
    text += kEllipsis;
    caret.append(kEllipsis.size(), ' ');
  }
  // Widths from the unclipped line are kept, so a tab takes the same number of columns in both
  // rows even when text to its left is gone.
  for (std::size_t i = first; i < before.size(); ++i) {
    appendShown(text, before[i]);
    caret.append(static_cast<std::size_t>(before[i].width), ' ');
  }
  int used = static_cast<int>(caret.size());
  std::size_t last = 0;
  for (; last < after.size(); ++last) {
    // Three columns are held back for the ellipsis, but the line's last character skips this test,
    // as nothing follows it that would need cutting.
    if (used + after[last].width > room - static_cast<int>(kEllipsis.size()) && last + 1 < after.size()) {
      text += kEllipsis;
      break;
    }
    appendShown(text, after[last]);
    used += after[last].width;
  }

  m_text += gutter + number + " | " + text + "\n";
  m_text += gutter + std::string(number.size(), ' ') + " | ";
  m_text += caret;
  if (m_style.color) m_text += kGreen;
  m_text += '^';
  if (m_style.color) m_text += kReset;
  m_text += '\n';
}

std::string DiagnosticLog::take() {
  std::string taken;
  taken.swap(m_text);
  return taken;
}

bool isValidUtf8(std::string_view text) {
  std::vector<ShownCharacter> characters;
  return splitCharacters(text, 0, characters);
}

std::string displayPath(const std::string& path) {
  if (path.empty() || path == "-") return path;
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path given(path);
  // Works on the text alone: "./a/../doc.xml" becomes "doc.xml". A path that starts by climbing
  // out goes on to the comparison below, because it may still lead back under the current
  // directory.
  if (given.is_relative() && given.lexically_normal().begin()->string() != "..")
    return given.lexically_normal().generic_string();
  const fs::path absolute = fs::absolute(given, error).lexically_normal();
  if (error) return path;
  // The tool never changes its directory; asking once saves a system call per file.
  static const fs::path current = fs::current_path(error);
  if (current.empty()) return absolute.generic_string();
  const fs::path relative = absolute.lexically_relative(current);
  // With /work/docs as current directory, /work/docs/a.xml gives "a.xml", while /work/b.xml gives
  // "../b.xml" and is printed absolute. The result is empty when the paths share no root.
  if (relative.empty() || *relative.begin() == "..") return absolute.generic_string();
  return relative.generic_string();
}

// The views point into the buffer and last only as long as its bytes do. An offset equal to size
// is accepted and gives an empty second half, as does a position on a line break.
SourceExcerpt excerptAround(const char* buffer, int offset, int size) {
  if (!buffer || offset < 0 || offset > size) return {};
  int start = offset;
  while (start > 0 && buffer[start - 1] != '\n' && buffer[start - 1] != '\r') --start;
  // The known input may begin inside a character.
  while (start < offset && (static_cast<unsigned char>(buffer[start]) & 0xC0) == 0x80) ++start;
  int end = offset;
  while (end < size && buffer[end] != '\n' && buffer[end] != '\r') ++end;
  return {std::string_view(buffer + start, static_cast<std::size_t>(offset - start)),
          std::string_view(buffer + offset, static_cast<std::size_t>(end - offset))};
}

}  // namespace morvu::tools
