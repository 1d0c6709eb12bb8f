/*
 * Completes a parser's bare error message with the names involved and logs it with the source
 * line. reportParseError() leads: messageFor() chooses the detail by error code, taking names as
 * written from the raw input at the failing event and names the parser reported from the open
 * elements. When a name cannot be found, the message simply goes out without it. The input belongs
 * to the parser, so the work has to be done while the parser still stands at the error.
 * currentPlace() and reportSourceLine() also serve the entity loader for its own messages.
 */
#include "error_details.h"

#include <string_view>
#include <vector>

#include "canonical_writer.h"

#if defined(MORVU_HAVE_ICONV)
#include "morvu_iconv.h"
#endif

namespace morvu::tools {
namespace {

// Counted in bytes; it also bounds the scan when no delimiter follows.
constexpr std::size_t kLongestNameShown = 200;

// Covers the ends of names in tags, attributes and references alike, so leadingName() gets "item"
// from "item id='1'" and "nbsp" from "nbsp; x".
bool isNameDelimiter(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '=' || c == '>' || c == '/' || c == ';' || c == '<' ||
         c == '"' || c == '\'' || c == '&';
}

// The input from the current event on, as far as the parser keeps it.
std::string_view inputAtEvent(XML_Parser parser) {
  int offset = 0, size = 0;
  const char* buffer = XML_GetInputContext(parser, &offset, &size);
  // An offset outside the buffer would make the length below wrong. The view returned points into
  // the parser's own buffer and must not be kept once the parser moves on.
  if (!buffer || offset < 0 || offset > size) return {};
  return std::string_view(buffer + offset, static_cast<std::size_t>(size - offset));
}

// The name that starts the text; empty when it is not readable text (an
// encoding other than UTF-8, or no name there).
std::string_view leadingName(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && end < kLongestNameShown && !isNameDelimiter(text[end])) ++end;
  const std::string_view name = text.substr(0, end);
  return isValidUtf8(name) ? name : std::string_view();
}

// prefix:local from the uri SEP local SEP prefix triplet of a namespace-aware parser.
std::string writtenName(const std::string& reported) {
  // Writing the separator as "|", "urn:x|item|p" has first = 5 and second = 10, so the local part
  // is 4 characters from position 6 and the result is "p:item". "urn:x|item" gives "item", and a
  // name without a separator is returned unchanged.
  const char separator = CanonicalWriter::kNamespaceSeparator;
  const std::size_t first = reported.find(separator);
  if (first == std::string::npos) return reported;
  const std::size_t second = reported.find(separator, first + 1);
  if (second == std::string::npos) return reported.substr(first + 1);
  return reported.substr(second + 1) + ":" + reported.substr(first + 1, second - first - 1);
}

// The views point into the text that was scanned and are valid only as long as it is.
struct TagNames {
  std::vector<std::string_view> used;      // element and attribute names
  std::vector<std::string_view> declared;  // prefixes declared by xmlns:p
};

// The names of the start tag at the beginning of text, as far as it is kept.
TagNames namesOfStartTag(std::string_view text) {
  TagNames names;
  if (text.empty() || text[0] != '<') return names;
  std::size_t i = 1;
  auto skipSpace = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  };
  // The first round reads the element name, which has no value; later rounds expect name, "=" and
  // a quoted value. Whatever does not fit, such as ">", "/" or the end of the kept input, ends the
  // loop, and the names found so far are still returned.
  for (bool first = true; i < text.size(); first = false) {
    skipSpace();
    const std::string_view name = leadingName(text.substr(i));
    if (name.empty()) break;
    i += name.size();
    if (name.substr(0, 6) == "xmlns:")
      names.declared.push_back(name.substr(6));
    else
      names.used.push_back(name);
    if (first) continue;
    skipSpace();
    if (i >= text.size() || text[i] != '=') break;
    ++i;
    skipSpace();
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) break;
    // Jumps to the matching quote, so that a ">" or "=" inside a value is not taken for markup.
    const std::size_t close = text.find(text[i], i + 1);
    if (close == std::string_view::npos) break;
    i = close + 1;
  }
  return names;
}

std::string unboundPrefixOf(std::string_view tag, const OpenElements* open) {
  // The whole tag is read first because a prefix may be declared after its use. In <p:a q:b="1"
  // xmlns:p="u">, p is declared by the same tag, so q is returned unless an open element binds it.
  const TagNames names = namesOfStartTag(tag);
  for (std::string_view name : names.used) {
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string prefix(name.substr(0, colon));
    // Namespaces in XML reserves these two, so they need no declaration.
    if (prefix == "xml" || prefix == "xmlns") continue;
    bool declaredHere = false;
    for (std::string_view declared : names.declared) declaredHere = declaredHere || declared == prefix;
    if (!declaredHere && !(open && open->isBound(prefix))) return prefix;
  }
  return {};
}

// Why a named encoding cannot be read, when the name is there to ask about.
std::string encodingRefusal(const OpenElements* open) {
  if (!open || open->declaredEncoding.empty()) return {};
  std::string detail = ": " + open->declaredEncoding;
#if defined(MORVU_HAVE_ICONV)
  XML_EncodingInfo info;
  const XML_IconvStatus status = XML_IconvDescribeEncoding(nullptr, open->declaredEncoding.c_str(), &info);
  if (info.release) info.release(info.data);
  if (status != XML_IconvStatus::Ok) detail += std::string(" (") + XML_IconvStatusString(status) + ")";
#endif
  return detail;
}

// Sets *openedHere only for a mismatched tag with an element open; the caller must start it as
// null.
std::string messageFor(XML_Parser parser, const OpenElements* open, const OpenElement** openedHere) {
  const XML_ErrorCode code = XML_GetErrorCode(parser);
  const char* text = XML_ErrorString(code);
  std::string message = text ? text : "unknown error";
  const std::string_view input = inputAtEvent(parser);
  switch (code) {
    case XML_ErrorCode::MismatchedTag: {
      // For <a><b></a> the input stands at "</a>" and b is innermost, which adds ": expected </b>,
      // found </a>". The expected name comes from the parser and needs writtenName(); the found
      // one is already as written.
      std::string_view found = input.substr(0, 2) == "</" ? input.substr(2) : input;
      found = leadingName(found);
      const OpenElement* expected = open ? open->innermost() : nullptr;
      if (expected) {
        message += ": expected </" + writtenName(expected->name) + ">";
        *openedHere = expected;
      }
      if (!found.empty()) message += (expected ? ", found </" : ": found </") + std::string(found) + ">";
      break;
    }
    case XML_ErrorCode::UndefinedEntity: {
      // Without a leading "&" the input is not at a reference, and no name is guessed from it.
      const std::string_view name = input.substr(0, 1) == "&" ? leadingName(input.substr(1)) : std::string_view();
      if (!name.empty()) message += ": &" + std::string(name) + ";";
      break;
    }
    case XML_ErrorCode::DuplicateAttribute: {
      const std::string_view name = leadingName(input);
      if (!name.empty()) message += ": " + std::string(name);
      break;
    }
    case XML_ErrorCode::UnboundPrefix: {
      const std::string prefix = unboundPrefixOf(input, open);
      if (!prefix.empty()) message += ": " + prefix;
      break;
    }
    case XML_ErrorCode::UnknownEncoding:
      message += encodingRefusal(open);
      break;
    default:
      break;
  }
  return message;
}

}  // namespace

SourcePlace currentPlace(XML_Parser parser, const std::string& file) {
  // The parser counts columns from 0, diagnostics from 1.
  return {file, XML_GetCurrentLineNumber(parser), XML_GetCurrentColumnNumber(parser) + 1};
}

void reportSourceLine(XML_Parser parser, DiagnosticLog& log) {
  int offset = 0, size = 0;
  const char* buffer = XML_GetInputContext(parser, &offset, &size);
  if (buffer) log.addSource(XML_GetCurrentLineNumber(parser), excerptAround(buffer, offset, size));
}

void reportParseError(XML_Parser parser, const std::string& file, const OpenElements* open, DiagnosticLog& log) {
  const OpenElement* openedHere = nullptr;
  log.add(currentPlace(parser, file), Severity::Error, messageFor(parser, open, &openedHere));
  reportSourceLine(parser, log);
  // The element may have been opened in another file than the one that failed, so its own file
  // name is preferred and file is just the fallback.
  if (openedHere)
    log.add({openedHere->file ? *openedHere->file : file, openedHere->line, openedHere->column}, Severity::Note,
            "<" + writtenName(openedHere->name) + "> opened here");
}

}  // namespace morvu::tools
