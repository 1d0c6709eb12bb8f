/*
 * Turns the state of a stopped parser into log entries. reportParseError has reportFor build an
 * ErrorReport, then logs the error, its source line and the notes, in that order. To name what is
 * involved, reportFor scans the raw input at the parser's current event again with leadingName and
 * parseStartTag, and combines this with the OpenElements record of what encloses it. The scan is
 * tolerant: it works on string_views into the parser's buffer, may meet a cut-off tag, and gives
 * an empty result where it cannot tell, so that the library's message then stands without the
 * detail. The finished report holds strings of its own.
 */
#include "error_details.h"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "canonical_writer.h"

#if defined(MORVU_HAVE_ICONV)
#include "morvu_iconv.h"
#endif

namespace morvu::tools {
namespace {

// Counted in bytes. A longer name is cut here, and if the cut falls inside a UTF-8 sequence,
// leadingName returns nothing at all.
constexpr std::size_t kLongestNameShown = 200;

struct Note {
  SourcePlace place;
  std::string message;
};

// The colon is not a delimiter, so a prefixed name such as p:a stays in one piece and prefixOf can
// split it later.
bool isNameDelimiter(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '=' || c == '>' || c == '/' || c == ';' || c == '<' ||
         c == '"' || c == '\'' || c == '&';
}

// The input from the current event on, as far as the parser keeps it.
std::string_view inputAtEvent(XML_Parser parser) {
  // The result is a view into the buffer the parser returned, not a copy, so it is good only as
  // long as that buffer is. Callers get an empty view when there is no context, and their
  // substr(0, n) tests then simply fail.
  int offset = 0, size = 0;
  const char* buffer = XML_GetInputContext(parser, &offset, &size);
  if (!buffer || offset < 0 || offset > size) return {};
  return std::string_view(buffer + offset, static_cast<std::size_t>(size - offset));
}

// The name that starts the text; empty when it is not readable text (an
// encoding other than UTF-8, or no name there).
std::string_view leadingName(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && end < kLongestNameShown && !isNameDelimiter(text[end])) ++end;
  const std::string_view name = text.substr(0, end);
  // The check covers the name alone, so bytes that are not UTF-8 further on in the input do not
  // hide a readable name.
  return isValidUtf8(name) ? name : std::string_view();
}

// prefix:local from the uri SEP local SEP prefix triplet of a namespace-aware parser.
std::string writtenName(const std::string& reported) {
  // With "urn:x", "a" and "p" as the three parts the result is "p:a". Two parts mean there is no
  // prefix to show and give "a"; a name without a separator comes back unchanged.
  const char separator = CanonicalWriter::kNamespaceSeparator;
  const std::size_t first = reported.find(separator);
  if (first == std::string::npos) return reported;
  const std::size_t second = reported.find(separator, first + 1);
  if (second == std::string::npos) return reported.substr(first + 1);
  return reported.substr(second + 1) + ":" + reported.substr(first + 1, second - first - 1);
}

// Both views point into the text given to parseStartTag. The offset lets a message point at one
// attribute although the parser's event is the whole tag.
struct TagAttribute {
  std::string_view name;
  std::string_view value;  // as written, without the quotes
  std::size_t offset = 0;  // of the name, from the '<'
};

// The start tag at the beginning of text, as far as it is kept and readable.
struct StartTag {
  std::string_view element;
  std::vector<TagAttribute> attributes;
};

// For <a x="1"> the element is "a", the attribute x has offset 3 and value "1", and the scan stops
// at '>' because no name starts there. Where the text ends early or is malformed, the attributes
// completed before that point are kept and the unfinished one is dropped.
StartTag parseStartTag(std::string_view text) {
  StartTag tag;
  if (text.empty() || text[0] != '<') return tag;
  std::size_t i = 1;
  auto skipSpace = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  };
  tag.element = leadingName(text.substr(i));
  i += tag.element.size();
  // An unreadable element name ends the work here, so such a tag has no attributes either.
  while (!tag.element.empty() && i < text.size()) {
    skipSpace();
    TagAttribute attribute;
    attribute.offset = i;
    attribute.name = leadingName(text.substr(i));
    if (attribute.name.empty()) break;
    i += attribute.name.size();
    skipSpace();
    if (i >= text.size() || text[i] != '=') break;
    ++i;
    skipSpace();
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) break;
    // The closing quote must be the same character as the opening one; the other kind may stand
    // inside the value.
    const std::size_t close = text.find(text[i], i + 1);
    if (close == std::string_view::npos) break;
    attribute.value = text.substr(i + 1, close - i - 1);
    tag.attributes.push_back(attribute);
    i = close + 1;
  }
  return tag;
}

// The colon in the second test matters: a name like xmlnsfoo is an ordinary attribute.
bool isDeclaration(std::string_view attributeName) {
  return attributeName == "xmlns" || attributeName.substr(0, 6) == "xmlns:";
}

// The view ends before the first colon; an empty result means the name has no prefix.
std::string_view prefixOf(std::string_view name) {
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
}

// Returns the first prefix in the order written, the element's name before the attributes, that
// neither this tag nor an enclosing element declares. Without an open-elements record the tag's
// own declarations are all that count.
std::string unboundPrefixOf(std::string_view text, const OpenElements* open) {
  const StartTag tag = parseStartTag(text);
  std::vector<std::string_view> used{tag.element}, declared;
  // Declarations are gathered before any use is checked, because a tag may use a prefix ahead of
  // its declaration, as in <p:a xmlns:p="u">.
  for (const TagAttribute& attribute : tag.attributes) {
    if (attribute.name.substr(0, 6) == "xmlns:")
      declared.push_back(attribute.name.substr(6));
    else
      used.push_back(attribute.name);
  }
  for (std::string_view name : used) {
    const std::string prefix(prefixOf(name));
    // Both reserved prefixes are usable without a declaration. A plain xmlns attribute lands in
    // used as well, but has no prefix and is passed over here.
    if (prefix.empty() || prefix == "xml" || prefix == "xmlns") continue;
    bool declaredHere = false;
    for (std::string_view candidate : declared) declaredHere = declaredHere || candidate == prefix;
    if (!declaredHere && !(open && open->isBound(prefix))) return prefix;
  }
  return {};
}

// Expects a code of at most 0x10FFFF, which attributeValue checks first. For example 0xE9 becomes
// C3 A9: 0xE9 >> 6 is 3, added to C0, and the low six bits, 0x29, are added to 80.
void appendUtf8(std::string& out, unsigned long c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The value of an attribute as the parser sees it, for the references a
// namespace name may hold; false for a reference to a declared entity.
bool attributeValue(std::string_view raw, std::string& value) {
  static constexpr std::pair<std::string_view, char> kPredefined[] = {
      {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
  value.clear();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    // The '\r' of a line end "\r\n" is dropped and the '\n' after it gives the space, so the pair
    // counts as one character, as it does for an XML parser.
    if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    if (c == '\t' || c == '\n' || c == '\r') {
      value += ' ';
      continue;
    }
    if (c != '&') {
      value += c;
      continue;
    }
    const std::size_t semicolon = raw.find(';', i);
    if (semicolon == std::string_view::npos) return false;
    const std::string_view reference = raw.substr(i + 1, semicolon - i - 1);
    // Moves to the semicolon; the loop's own increment then steps past it.
    i = semicolon;
    if (reference.size() > 1 && reference[0] == '#') {
      const bool hex = reference[1] == 'x';
      const std::string digits(reference.substr(hex ? 2 : 1));
      // Eight digits of either base fit in 32 bits, so strtoul cannot overflow even where unsigned
      // long is that small. In "&#x41;" the digits are "41", the code is 65 and an "A" is
      // appended.
      if (digits.empty() || digits.size() > 8) return false;
      char* end = nullptr;
      const unsigned long code = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
      // A stray character after the number leaves end short of the terminator, and the reference
      // is refused.
      if (*end || code > 0x10FFFF) return false;
      appendUtf8(value, code);
      continue;
    }
    bool known = false;
    for (const auto& [name, replacement] : kPredefined) {
      if (reference == name) {
        value += replacement;
        known = true;
      }
    }
    // The replacement text of a declared entity is not known here, so the value cannot be worked
    // out and the caller has to give up on it.
    if (!known) return false;
  }
  return true;
}

// Two attributes of a start tag with different prefixes bound to the same
// namespace, and that namespace.
struct ExpandedDuplicate {
  // These point into the attributes of the StartTag that was searched, so that tag must outlive
  // this result. Both are null when no pair was found; second is the one written later in the tag.
  const TagAttribute* first = nullptr;
  const TagAttribute* second = nullptr;
  std::string uri;
};

// Expands the prefix of each attribute and looks for an earlier one with the same local name and
// namespace. With p and q both bound to urn:x, p:a and q:a are such a pair.
ExpandedDuplicate expandedDuplicateOf(const StartTag& tag, const OpenElements* open) {
  constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
  std::vector<std::pair<std::string_view, std::string>> declaredHere;  // prefix, namespace
  for (const TagAttribute& attribute : tag.attributes) {
    if (attribute.name.substr(0, 6) != "xmlns:") continue;
    std::string uri;
    // One namespace that cannot be worked out ends the search, since going on could look the
    // prefix up in an enclosing element and compare the wrong namespace.
    if (!attributeValue(attribute.value, uri)) return {};
    declaredHere.emplace_back(attribute.name.substr(6), std::move(uri));
  }
  // The tag's own declarations are searched before the enclosing elements, because an inner
  // declaration hides an outer one with the same prefix. The result is a pointer, null for an
  // unbound prefix, which is why the xml namespace is kept in a static string.
  auto namespaceOf = [&](std::string_view prefix) -> const std::string* {
    static const std::string xmlNamespace(kXmlNamespace);
    if (prefix == "xml") return &xmlNamespace;
    for (const auto& [declared, uri] : declaredHere)
      if (declared == prefix) return &uri;
    return open ? open->uriOf(std::string(prefix)) : nullptr;
  };
  // Unprefixed attributes are in no namespace, so only prefixed ones can
  // collide after expansion; literal repeats the parser names itself.
  for (std::size_t i = 0; i < tag.attributes.size(); ++i) {
    const TagAttribute& second = tag.attributes[i];
    const std::string_view secondPrefix = prefixOf(second.name);
    if (secondPrefix.empty() || isDeclaration(second.name)) continue;
    const std::string* secondUri = namespaceOf(secondPrefix);
    if (!secondUri) continue;
    for (std::size_t k = 0; k < i; ++k) {
      const TagAttribute& first = tag.attributes[k];
      const std::string_view firstPrefix = prefixOf(first.name);
      // Both substrings start at the colon, so ":a" is compared with ":a"; declarations are left
      // out because they are not ordinary attributes.
      if (firstPrefix.empty() || isDeclaration(first.name) ||
          first.name.substr(firstPrefix.size()) != second.name.substr(secondPrefix.size()))
        continue;
      const std::string* firstUri = namespaceOf(firstPrefix);
      if (firstUri && *firstUri == *secondUri) return {&first, &second, *secondUri};
    }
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
  // Nothing is decoded here and just the status is wanted, so what the description holds is given
  // back at once.
  if (info.release) info.release(info.data);
  if (status != XML_IconvStatus::Ok) detail += std::string(" (") + XML_IconvStatusString(status) + ")";
#endif
  return detail;
}

// Errors that mean the input (of the document or of an entity) ended while
// elements were still open.
bool endedEarly(XML_ErrorCode code) {
  return code == XML_ErrorCode::NoElementFound || code == XML_ErrorCode::UnclosedToken ||
         code == XML_ErrorCode::PartialCharacter || code == XML_ErrorCode::UnclosedCdata ||
         code == XML_ErrorCode::AsynchronousEntity;
}

// A place in the input, as bytes from the parser's current event.
struct EventOffset {
  // Counted from the start of the event, not from the start of the buffer or the file.
  std::size_t bytes = 0;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
};

// Counts lines and characters over the bytes of the event before the offset
// as the parser counts them; false when they are not UTF-8 (then columns
// could not be told from bytes).
bool locate(XML_Parser parser, std::string_view input, std::size_t offset, EventOffset& place) {
  // substr clamps a length that is too large, so an offset past the end does no harm before the
  // test below turns it down.
  const std::string_view before = input.substr(0, offset);
  if (offset > input.size() || !isValidUtf8(before)) return false;
  place = {offset, XML_GetCurrentLineNumber(parser), XML_GetCurrentColumnNumber(parser) + 1};
  for (std::size_t i = 0; i < before.size(); ++i) {
    const char c = before[i];
    if (c == '\r' && i + 1 < before.size() && before[i + 1] == '\n') continue;
    if (c == '\n' || c == '\r') {
      ++place.line;
      // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so a character of
      // several bytes moves the column by one.
      place.column = 1;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++place.column;
    }
  }
  return true;
}

// The notes are kept apart from the message because they are logged after the error and its source
// line.
struct ErrorReport {
  std::string message;
  // Where the error is when that is not the start of the event.
  std::optional<EventOffset> moved;
  std::vector<Note> notes;
};

Note openedHereNote(const OpenElement& element, const std::string& file) {
  // An element that records no file of its own is placed in the file being reported.
  return {{element.file ? *element.file : file, element.line, element.column},
          "<" + writtenName(element.name) + "> opened here"};
}

// Notes for the elements the failed parser left open, outermost first; a
// deep document gets only those nearest the end.
void addStillOpen(XML_Parser parser, const OpenElements& open, const std::string& file, std::vector<Note>& notes) {
  constexpr std::size_t kMostNotes = 20;
  // Depths count from 1 for the outermost element. The search goes outwards from the innermost and
  // stops at the first element another parser opened, so a failed entity parser does not list the
  // elements of the document around it.
  std::size_t first = open.depth() + 1;
  while (first > 1 && open.atDepth(first - 1).openedBy == parser) --first;
  const std::size_t count = open.depth() + 1 - first;
  // With 25 open elements, 5 are summed up in one note and first moves from 1 to 6, which leaves
  // depths 6 to 25 to be listed. The summary carries just the file, as it stands for several
  // places.
  if (count > kMostNotes) {
    const std::size_t hidden = count - kMostNotes;
    notes.push_back({{file}, std::to_string(hidden) + (hidden == 1 ? " more open element encloses these"
                                                                   : " more open elements enclose these")});
    first += count - kMostNotes;
  }
  for (std::size_t depth = first; depth <= open.depth(); ++depth)
    notes.push_back(openedHereNote(open.atDepth(depth), file));
}

ErrorReport reportFor(XML_Parser parser, const std::string& file, const OpenElements* open) {
  const XML_ErrorCode code = XML_GetErrorCode(parser);
  const char* text = XML_ErrorString(code);
  ErrorReport report;
  std::string& message = report.message;
  message = text ? text : "unknown error";
  const std::string_view input = inputAtEvent(parser);
  switch (code) {
    case XML_ErrorCode::MismatchedTag: {
      // The event may start at the "</" or at the name itself; both forms leave the name at the
      // front.
      std::string_view found = input.substr(0, 2) == "</" ? input.substr(2) : input;
      found = leadingName(found);
      const OpenElement* expected = open ? open->innermost() : nullptr;
      if (expected) {
        message += ": expected </" + writtenName(expected->name) + ">";
        report.notes.push_back(openedHereNote(*expected, file));
      }
      if (!found.empty()) message += (expected ? ", found </" : ": found </") + std::string(found) + ">";
      break;
    }
    case XML_ErrorCode::UndefinedEntity: {
      // leadingName stops at the semicolon, so "&foo;" gives "foo", and the message puts both
      // signs back.
      const std::string_view name = input.substr(0, 1) == "&" ? leadingName(input.substr(1)) : std::string_view();
      if (!name.empty()) message += ": &" + std::string(name) + ";";
      break;
    }
    case XML_ErrorCode::DuplicateAttribute: {
      // A literal repeat is reported at the attribute; one found only after
      // namespace expansion at its start tag.
      if (input.substr(0, 1) != "<") {
        const std::string_view name = leadingName(input);
        if (!name.empty()) message += ": " + std::string(name);
        break;
      }
      const StartTag tag = parseStartTag(input);
      const ExpandedDuplicate duplicate = expandedDuplicateOf(tag, open);
      EventOffset second, first;
      // All or nothing: unless the pair is found and both places can be counted, the plain message
      // stays at the start of the tag.
      if (!duplicate.second || !locate(parser, input, duplicate.second->offset, second) ||
          !locate(parser, input, duplicate.first->offset, first))
        break;
      message += ": " + std::string(duplicate.second->name);
      // The error moves to the later attribute and the note points at the earlier one. For p:a and
      // q:a in urn:x the message ends in "q:a" and the note reads "p:a here is also {urn:x}a".
      report.moved = second;
      const std::string_view local = duplicate.first->name.substr(duplicate.first->name.find(':') + 1);
      report.notes.push_back({{file, first.line, first.column},
                              std::string(duplicate.first->name) + " here is also {" + duplicate.uri + "}" +
                                  std::string(local)});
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
  // A mismatched end tag is not among these errors; it already has its single note for the
  // innermost element.
  if (open && endedEarly(code)) addStillOpen(parser, *open, file, report.notes);
  return report;
}

// The caller passes the line because the parser knows only the line of its event, and extraBytes
// may lead past a line end inside the tag.
void addSourceLine(XML_Parser parser, std::size_t extraBytes, std::uint64_t line, DiagnosticLog& log) {
  int offset = 0, size = 0;
  const char* buffer = XML_GetInputContext(parser, &offset, &size);
  if (buffer && offset >= 0 && extraBytes <= static_cast<std::size_t>(size - offset))
    log.addSource(line, excerptAround(buffer, offset + static_cast<int>(extraBytes), size));
}

}  // namespace

SourcePlace currentPlace(XML_Parser parser, const std::string& file) {
  return {file, XML_GetCurrentLineNumber(parser), XML_GetCurrentColumnNumber(parser) + 1};
}

void reportSourceLine(XML_Parser parser, DiagnosticLog& log) {
  addSourceLine(parser, 0, XML_GetCurrentLineNumber(parser), log);
}

void reportParseError(XML_Parser parser, const std::string& file, const OpenElements* open, DiagnosticLog& log) {
  const ErrorReport report = reportFor(parser, file, open);
  // The place logged and the caret under the source line must agree, so both come from moved, or
  // both from the parser's event.
  if (report.moved) {
    log.add({file, report.moved->line, report.moved->column}, Severity::Error, report.message);
    addSourceLine(parser, report.moved->bytes, report.moved->line, log);
  } else {
    log.add(currentPlace(parser, file), Severity::Error, report.message);
    reportSourceLine(parser, log);
  }
  for (const Note& note : report.notes) log.add(note.place, Severity::Note, note.message);
}

}  // namespace morvu::tools
