// A parse call that is not final reports, before it returns, every token that
// ends in the input handed over so far. Generated documents of every token
// kind are parsed once whole, which gives each event and the bytes it came
// from, then again in random pieces; after each call what was reported is
// held against what must and what may have been by then.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "morvu.h"
#include "support/event_recorder.h"
#include "support/transcode.h"
#include "test_platform.h"

namespace {

// --- Generated documents

// The same numbers from every standard library: only the engine's output is
// fixed, the distributions are not.
class Random {
 public:
  explicit Random(std::uint64_t seed) : m_engine(seed) {}
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(m_engine() % n); }
  bool chance(unsigned percent) { return below(100) < percent; }
  // From 1 to max, every power of two as likely as the next: mostly small,
  // now and then large.
  std::size_t spread(std::size_t max) {
    unsigned bits = 0;
    while ((std::size_t{2} << bits) <= max) ++bits;
    const std::size_t low = std::size_t{1} << below(bits + 1);
    const std::size_t high = std::min(max, 2 * low - 1);
    return low + below(high - low + 1);
  }
  const char* pick(const std::vector<const char*>& choices) { return choices[below(choices.size())]; }

 private:
  std::mt19937_64 m_engine;
};

// Internal entities the content refers to: text, text with both quotes and
// '>', markup, a reference within, and one declared through a parameter
// entity together with a default attribute.
const char* const kEntityDeclarations[] = {
    "<!ENTITY plain 'plain text'>",
    "<!ENTITY quotes '\"q>t\"'>",
    "<!ENTITY markup \"x<i k='&#62;'>in&#38;amp;side</i>&#169;y\">",
    "<!ENTITY nested '[&plain;|&quotes;]'>",
    "<!ENTITY % decls \"<!ENTITY fromPe 'declared by a parameter entity'><!ATTLIST m pe CDATA 'p>'>\">",
    "%decls;",
};

const std::vector<const char*> kElementNames = {"m", "n", "item", "p:m", "caf\xC3\xA9", "x.y-z_1"};
const std::vector<const char*> kAttributeNames = {"a", "b", "id", "p:a", "\xC3\xA9t\xC3\xA9", "xml:lang"};
const std::vector<const char*> kSpaces = {" ", "\n", "\r\n", "\r", "\t", "  "};
const std::vector<const char*> kTextBits = {
    "text", "a b", " ",   "\t", ">", "]", "]]", "\r", "\r\n", "\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x90\x8D\x88",
    "\"",   "'",   "x]y", "-",  "?", "/"};
const std::vector<const char*> kCommentBits = {
    "-", ">", "->", "- >", "x", " ", "\r\n", "\r", "\xC3\xA9", "\xE2\x82\xAC", "<", "&", "]]>", "'", "\""};
const std::vector<const char*> kPiBits = {"?", ">", "??", "? >", "x", " ", "\r\n", "\r", "\xC3\xA9", "<", "&", "'"};
const std::vector<const char*> kCdataBits = {
    "]]", "]", ">", "] ]>", "<", "&", "x", "\r\n", "\r", "\n", "\xC3\xA9", "\xF0\x90\x8D\x88", "<![CDATA["};
const std::vector<const char*> kPiTargets = {"pi", "tgt", "x-y", "p\xC3\xA9"};
const std::vector<const char*> kCharacterReferences = {"&amp;",    "&lt;",      "&gt;",  "&quot;", "&apos;", "&#65;",
                                                       "&#x20AC;", "&#x1F600;", "&#13;", "&#10;",  "&#x9;",  "&#38;"};
const std::vector<const char*> kEntityReferences = {"&plain;", "&quotes;", "&markup;", "&nested;", "&fromPe;"};

class Writer {
 public:
  Writer(Random& random, bool entitiesDeclared) : m_random(random), m_entities(entitiesDeclared) {}

  std::string out;

  // Tokens until `size` more bytes are written, then the open elements closed.
  void content(std::size_t size) {
    const std::size_t stop = out.size() + size;
    std::vector<std::string> open;
    while (out.size() < stop) {
      const std::size_t left = stop - out.size();
      switch (m_random.below(12)) {
        case 0:
        case 1:
        case 2:
          text(length(left));
          break;
        case 3:
        case 4:
          if (open.size() < 16) {
            open.push_back(startTag(false, left));
            break;
          }
          [[fallthrough]];
        case 5:
        case 6:
          if (!open.empty()) {
            out += "</" + open.back() + ">";
            open.pop_back();
            break;
          }
          [[fallthrough]];
        case 7:
          startTag(true, left);
          break;
        case 8:
          comment(length(left));
          break;
        case 9:
          instruction(length(left));
          break;
        case 10:
          cdata(length(left));
          break;
        default:
          reference();
          break;
      }
    }
    while (!open.empty()) {
      out += "</" + open.back() + ">";
      open.pop_back();
    }
  }

  // Comments, instructions and white space, as around the root element.
  void misc() {
    for (std::size_t n = m_random.below(4); n > 0; --n) {
      switch (m_random.below(3)) {
        case 0:
          comment(length(0));
          break;
        case 1:
          instruction(length(0));
          break;
        default:
          out += m_random.pick(kSpaces);
          break;
      }
    }
  }

  void xmlDeclaration(const char* encoding, bool textDeclaration) {
    out += "<?xml";
    if (!textDeclaration || m_random.chance(50)) out += m_random.chance(50) ? " version='1.0'" : " version=\"1.0\"";
    if (encoding && (textDeclaration || m_random.chance(60))) out += std::string(" encoding='") + encoding + "'";
    if (!textDeclaration && m_random.chance(20)) out += " standalone='no'";
    out += m_random.chance(20) ? " ?>" : "?>";
  }

  void doctype() {
    out += "<!DOCTYPE r [";
    for (const char* declaration : kEntityDeclarations) {
      for (std::size_t n = m_random.below(3); n > 0; --n) subsetItem();
      out += declaration;
    }
    for (std::size_t n = m_random.below(6); n > 0; --n) subsetItem();
    out += m_random.chance(50) ? "]>" : "]\n>";
  }

 private:
  // Most tokens are short; now and then one is long enough to span many pieces.
  std::size_t length(std::size_t left) {
    if (left > 8192 && m_random.chance(2)) return 1024 + m_random.below(std::min<std::size_t>(16384, left / 4));
    return m_random.spread(24);
  }

  std::string bits(const std::vector<const char*>& choices, std::size_t size) {
    std::string s;
    while (s.size() < size) s += m_random.pick(choices);
    return s;
  }

  // Text never holds "]]>", also across the end of the text before it.
  void text(std::size_t size) {
    for (char c : bits(kTextBits, size)) {
      if (c == '>' && out.size() >= 2 && out.compare(out.size() - 2, 2, "]]") == 0)
        out += "&gt;";
      else
        out += c;
    }
  }

  void reference() {
    out += m_entities && m_random.chance(40) ? m_random.pick(kEntityReferences) : m_random.pick(kCharacterReferences);
  }

  std::string attributeValue(char quote, std::size_t size) {
    std::vector<const char*> choices = {"v",        " ",           ">",     quote == '\'' ? "\"" : "'",
                                        "\t",       "\r\n",        "\n",    "\r",
                                        "&amp;",    "&lt;",        "&#62;", "&#x10348;",
                                        "\xC3\xA9", "\xE2\x82\xAC"};
    if (m_entities) choices.insert(choices.end(), {"&plain;", "&quotes;", "&nested;"});
    return bits(choices, size);
  }

  // A start tag, or an empty-element tag; the name of the element opened.
  std::string startTag(bool empty, std::size_t left) {
    const std::string name = m_random.pick(kElementNames);
    out += "<" + name;
    std::vector<const char*> names = kAttributeNames;
    for (std::size_t n = m_random.below(4); n > 0; --n) {
      const std::size_t i = m_random.below(names.size());
      const char quote = m_random.chance(50) ? '\'' : '"';
      out += m_random.pick(kSpaces);
      out += std::string(names[i]) + "=" + quote + attributeValue(quote, length(left)) + quote;
      names.erase(names.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (m_random.chance(10)) out += m_random.chance(50) ? " xmlns:p='urn:p2'" : " xmlns=\"urn:d2\"";
    if (m_random.chance(30)) out += m_random.pick(kSpaces);
    out += empty ? "/>" : ">";
    return name;
  }

  void comment(std::size_t size) {
    std::string s = bits(kCommentBits, size);
    for (std::size_t i = 0; i < s.size(); ++i)
      if (s[i] == '-' && (i + 1 == s.size() || s[i + 1] == '-')) s.insert(i + 1, "x");
    out += "<!--" + s + "-->";
  }

  void instruction(std::size_t size) {
    std::string s = bits(kPiBits, size);
    for (std::size_t i = 0; i + 1 < s.size(); ++i)
      if (s[i] == '?' && s[i + 1] == '>') s.insert(i + 1, " ");
    out += std::string("<?") + m_random.pick(kPiTargets);
    if (!s.empty() && m_random.chance(90)) out += m_random.pick(kSpaces) + s;
    out += "?>";
  }

  void cdata(std::size_t size) {
    std::string s = bits(kCdataBits, size);
    for (std::size_t at = s.find("]]>"); at != std::string::npos; at = s.find("]]>", at)) s.insert(at + 2, "x");
    out += "<![CDATA[" + s + "]]>";
  }

  std::string literal(std::size_t size) {
    const char quote = m_random.chance(50) ? '\'' : '"';
    std::vector<const char*> choices = {
        "v",   ">",  quote == '\'' ? "\"" : "'", " ", "\r\n", "\t", "\xC3\xA9", "&#60;", "&#x20AC;", "&amp;", "&plain;",
        "<b>", "]]>"};
    return quote + bits(choices, size) + quote;
  }

  // A declaration, comment, instruction or white space of the internal subset.
  void subsetItem() {
    static const std::vector<const char*> kTypes = {"CDATA", "ID", "NMTOKEN", "NMTOKENS", "ENTITY", "(x|y|z)"};
    static const std::vector<const char*> kModels = {"EMPTY",          "ANY", "(#PCDATA)", "(#PCDATA|a|b)*",
                                                     "(a,b?,(c|d)*)+", "(a)", "(a|b)"};
    const std::string n = std::to_string(m_declared++);
    switch (m_random.below(9)) {
      case 0:
      case 1: {
        const std::size_t size = m_random.chance(3) ? 1024 + m_random.below(8192) : m_random.spread(24);
        out += "<!ENTITY g" + n + " " + literal(size) + ">";
        break;
      }
      case 2:
        out += "<!ENTITY % p" + n + m_random.pick(kSpaces) + literal(m_random.spread(16)) + ">";
        break;
      case 3:
        out += m_random.chance(50) ? "<!ENTITY x" + n + " SYSTEM 'x.ent'>"
                                   : "<!ENTITY u" + n + " SYSTEM 'u.gif' NDATA gif>";
        break;
      case 4:
        out += m_random.chance(50) ? "<!NOTATION gif SYSTEM 'image/gif'>" : "<!NOTATION t" + n + " PUBLIC 'pub'>";
        break;
      case 5: {
        out += std::string("<!ATTLIST ") + m_random.pick(kElementNames);
        for (std::size_t k = 1 + m_random.below(3); k > 0; --k) {
          out += std::string(" t") + std::to_string(k) + " " + m_random.pick(kTypes);
          switch (m_random.below(4)) {
            case 0:
              out += " #IMPLIED";
              break;
            case 1:
              out += " #REQUIRED";
              break;
            case 2:
              out += " #FIXED 'x'";
              break;
            default:
              out += m_random.chance(50) ? " 'y'" : " \"z\"";
              break;
          }
        }
        out += m_random.chance(50) ? ">" : "\r\n>";
        break;
      }
      case 6:
        out += "<!ELEMENT e" + n + " " + m_random.pick(kModels) + ">";
        break;
      case 7:
        m_random.chance(50) ? comment(m_random.spread(24)) : instruction(m_random.spread(24));
        break;
      default:
        out += m_random.pick(kSpaces);
        break;
    }
  }

  Random& m_random;
  bool m_entities;
  std::size_t m_declared = 0;
};

// A whole document: prolog, root element holding about `size` bytes, misc.
std::string generateDocument(std::uint64_t seed, std::size_t size, bool utf16) {
  Random random(seed);
  const bool withDoctype = random.chance(80);
  Writer writer(random, withDoctype);
  if (utf16 || random.chance(20)) writer.out += "\xEF\xBB\xBF";  // becomes the UTF-16 byte order mark
  if (random.chance(80)) writer.xmlDeclaration(utf16 ? "UTF-16" : "UTF-8", false);
  writer.misc();
  if (withDoctype) writer.doctype();
  writer.misc();
  writer.out += "<r xmlns:p='urn:p' xmlns='urn:d'";
  if (size == 0 && random.chance(50)) {
    writer.out += "/>";
  } else {
    writer.out += ">";
    writer.content(size);
    writer.out += "</r>";
  }
  writer.misc();
  return writer.out;
}

// The content of an external entity, read through a child parser.
std::string generateEntity(std::uint64_t seed, std::size_t size, bool utf16) {
  Random random(seed);
  Writer writer(random, true);
  if (utf16) writer.out += "\xEF\xBB\xBF";
  if (utf16 || random.chance(50)) writer.xmlDeclaration(utf16 ? "UTF-16" : "UTF-8", true);
  writer.content(size);
  return writer.out;
}

// The document whose root element holds the external entity.
std::string entityHost() {
  std::string doc = "<?xml version='1.0'?><!DOCTYPE r [";
  for (const char* declaration : kEntityDeclarations) doc += declaration;
  return doc + "<!ENTITY ext SYSTEM 'ext.ent'>]><r xmlns:p='urn:p' xmlns='urn:d'>&ext;</r>";
}

// A document as handed to the parser, and where its characters lie in the
// UTF-8 text it was made from.
struct Encoded {
  std::string reference;                    // UTF-8
  std::string bytes;                        // as fed
  std::vector<std::int64_t> toReference;    // offset in bytes -> offset in reference; -1 inside a character
  std::vector<std::int64_t> fromReference;  // the other way
};

std::size_t utf8Length(unsigned char lead) { return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

Encoded encode(std::string reference, bool utf16) {
  Encoded e;
  e.fromReference.assign(reference.size() + 1, -1);
  for (std::size_t at = 0; at < reference.size();) {
    const std::size_t length = utf8Length(static_cast<unsigned char>(reference[at]));
    e.fromReference[at] = static_cast<std::int64_t>(e.bytes.size());
    e.toReference.resize(e.bytes.size(), -1);
    e.toReference.push_back(static_cast<std::int64_t>(at));
    if (!utf16) {
      e.bytes.append(reference, at, length);
    } else {
      e.bytes += test_support::utf16Of(std::string_view(reference).substr(at, length), false);
    }
    at += length;
  }
  e.toReference.resize(e.bytes.size(), -1);
  e.toReference.push_back(static_cast<std::int64_t>(reference.size()));
  e.fromReference[reference.size()] = static_cast<std::int64_t>(e.bytes.size());
  e.reference = std::move(reference);
  return e;
}

// --- Events

// Events in one string: each event but character data as its description
// between two control characters that no XML text holds, character data as
// it is, so that text split differently between calls compares equal.
constexpr char kOpen = '\x1E';
constexpr char kClose = '\x1F';

struct Event {
  std::size_t flatStart;
  std::int64_t index;  // XML_GetCurrentByteIndex in the handler
  int count;           // XML_GetCurrentByteCount in the handler
  bool text;
  bool declaration;
};

std::string orNull(const XML_Char* s) { return s ? s : "(null)"; }

struct Listener {
  XML_Parser parser = nullptr;
  std::string flat;
  std::vector<Event>* events = nullptr;  // set for the parse in one piece

  void note(bool text, bool declaration) {
    if (events)
      events->push_back(
          {flat.size(), XML_GetCurrentByteIndex(parser), XML_GetCurrentByteCount(parser), text, declaration});
  }
  void mark(const std::string& what, bool declaration = false) {
    note(false, declaration);
    flat += kOpen + what + kClose;
  }
  static Listener& of(void* data) { return *static_cast<Listener*>(data); }

  void listen(XML_Parser p) {
    parser = p;
    XML_SetUserData(p, this);
    XML_SetXmlDeclHandler(p, [](void* d, const XML_Char* version, const XML_Char* encoding, int standalone) {
      of(d).mark("xml " + orNull(version) + " " + orNull(encoding) + " " + std::to_string(standalone));
    });
    XML_SetDoctypeDeclHandler(
        p,
        [](void* d, const XML_Char* name, const XML_Char* system, const XML_Char* publicId, int subset) {
          of(d).mark("doctype " + orNull(name) + " " + orNull(system) + " " + orNull(publicId) + " " +
                     std::to_string(subset));
        },
        [](void* d) { of(d).mark("/doctype"); });
    XML_SetEntityDeclHandler(
        p, [](void* d, const XML_Char* name, int parameter, const XML_Char* value, int length, const XML_Char* base,
              const XML_Char* system, const XML_Char* publicId, const XML_Char* notation) {
          of(d).mark("entity " + std::string(name) + " " + std::to_string(parameter) + " " +
                         (value ? "'" + std::string(value, static_cast<std::size_t>(length)) + "'" : "(null)") + " " +
                         orNull(base) + " " + orNull(system) + " " + orNull(publicId) + " " + orNull(notation),
                     true);
        });
    XML_SetNotationDeclHandler(p, [](void* d, const XML_Char* name, const XML_Char* base, const XML_Char* system,
                                     const XML_Char* publicId) {
      of(d).mark("notation " + std::string(name) + " " + orNull(base) + " " + orNull(system) + " " + orNull(publicId),
                 true);
    });
    XML_SetAttlistDeclHandler(p, [](void* d, const XML_Char* element, const XML_Char* attribute, const XML_Char* type,
                                    const XML_Char* value, int required) {
      of(d).mark("attlist " + std::string(element) + " " + attribute + " " + type + " " + orNull(value) + " " +
                     std::to_string(required),
                 true);
    });
    XML_SetElementDeclHandler(p, [](void* d, const XML_Char* name, XML_ContentModel* model) {
      of(d).mark("element " + std::string(name) + " " + test_support::describeModel(*model), true);
      XML_FreeContentModel(of(d).parser, model);
    });
    XML_SetNamespaceDeclHandler(
        p,
        [](void* d, const XML_Char* prefix, const XML_Char* uri) {
          of(d).mark("ns " + orNull(prefix) + "=" + orNull(uri));
        },
        [](void* d, const XML_Char* prefix) { of(d).mark("/ns " + orNull(prefix)); });
    XML_SetElementHandler(
        p,
        [](void* d, const XML_Char* name, const XML_Char** attributes) {
          std::string line = std::string("<") + name;
          for (const XML_Char** a = attributes; *a; a += 2) line += std::string(" ") + a[0] + "='" + a[1] + "'";
          of(d).mark(line + ">");
        },
        [](void* d, const XML_Char* name) { of(d).mark(std::string("</") + name + ">"); });
    XML_SetCharacterDataHandler(p, [](void* d, const XML_Char* s, int length) {
      of(d).note(true, false);
      of(d).flat.append(s, static_cast<std::size_t>(length));
    });
    XML_SetCommentHandler(p, [](void* d, const XML_Char* s) { of(d).mark(std::string("<!--") + s + "-->"); });
    XML_SetProcessingInstructionHandler(p, [](void* d, const XML_Char* target, const XML_Char* data) {
      of(d).mark(std::string("<?") + target + "|" + data + "?>");
    });
    XML_SetCdataSectionHandler(
        p, [](void* d) { of(d).mark("<![CDATA["); }, [](void* d) { of(d).mark("]]>"); });
    XML_SetSkippedEntityHandler(p, [](void* d, const XML_Char* name, int parameter) {
      of(d).mark(std::string("skipped ") + (parameter ? "%" : "&") + name);
    });
  }
};

// For messages: line ends and other controls escaped, long texts cut at a
// character boundary.
std::string printable(std::string_view s, std::size_t limit = 60) {
  static const char kHex[] = "0123456789ABCDEF";
  std::size_t cut = std::min(limit, s.size());
  while (cut < s.size() && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  std::string out;
  for (char c : s.substr(0, cut)) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (static_cast<unsigned char>(c) < 0x20)
      out += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
    else
      out += c;
  }
  return cut < s.size() ? out + "..." : out;
}

// The event of `flat` at `at`: a whole description, or the text from there.
std::string eventAt(const std::string& flat, std::size_t at) {
  if (at >= flat.size()) return "nothing";
  const std::size_t open = flat.rfind(kOpen, at);
  const std::size_t close = at == 0 ? std::string::npos : flat.rfind(kClose, at - 1);
  if (open != std::string::npos && (close == std::string::npos || close < open))
    return "[" + printable(flat.substr(open + 1, flat.find(kClose, open) - open - 1), 100) + "]";
  return "text {" + printable(flat.substr(at, flat.find(kOpen, at) - at)) + "}";
}

// --- What must and what may have been reported after so many bytes

// Each event's place in the document comes from the parse in one piece. An
// event may be reported once its last byte is fed, and must be by then, with
// two exceptions:
// - A declaration is reported at the token that completes it (its value, a
//   default, the content model) with an empty range at the token's start: it
//   ends where that token ends. When that token is a literal or a name, or a
//   ')' that a quantifier may follow, it is known to be whole only with the
//   next character, which must have been fed too.
// - Character data may stop short of a tail of the bytes fed that may still
//   belong to a longer token: an incomplete character, and before it, or
//   alone, a CR (a LF may follow) or a ']' or "]]" ("]]>" may follow).
//   Everything before that tail must have been reported. Where a run of
//   character data is the document's bytes as they stand (no line end or
//   reference in it), its text must be reported up to the tail, and may be
//   up to the last whole character fed; the text of a line end or a reference
//   comes whole. How text is split between calls is free.
class Expectation {
 public:
  Expectation(const Encoded& doc, const Listener& whole) : m_doc(doc), m_flat(whole.flat) {
    const std::vector<Event>& events = *whole.events;
    std::int64_t maxEnd = 0, maxMarkupDue = 0, maxTextDue = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
      const Event& e = events[i];
      Item item{e.text,           false,
                e.flatStart,      i + 1 < events.size() ? events[i + 1].flatStart : m_flat.size(),
                e.index,          e.index + e.count,
                e.index + e.count};
      if (e.index < 0 || item.end > static_cast<std::int64_t>(doc.bytes.size()) ||
          doc.toReference[static_cast<std::size_t>(e.index)] < 0) {
        problem = "event without a place in the document: " + eventAt(m_flat, e.flatStart);
        return;
      }
      if (e.declaration && e.count == 0) completingToken(item);
      if (item.text) {
        const std::int64_t from = doc.toReference[static_cast<std::size_t>(item.start)];
        const std::int64_t to = doc.toReference[static_cast<std::size_t>(item.end)];
        item.literal =
            to >= 0 && m_flat.compare(item.flatStart, item.flatEnd - item.flatStart, doc.reference,
                                      static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)) == 0;
      }
      maxEnd = std::max(maxEnd, item.end);
      std::int64_t& maxDue = item.text ? maxTextDue : maxMarkupDue;
      maxDue = std::max(maxDue, item.due);
      m_items.push_back(item);
      m_maxEnd.push_back(maxEnd);
      m_maxMarkupDue.push_back(maxMarkupDue);
      m_maxTextDue.push_back(maxTextDue);
    }
  }

  std::string problem;  // why the parse in one piece cannot serve

  const std::string& flat() const { return m_flat; }

  // How much of flat() must have been reported after `fed` bytes.
  std::size_t mustHave(std::int64_t fed) const {
    const std::int64_t settled = beforeHeldTail(fed);
    const std::size_t k =
        firstNot([&](std::size_t i) { return m_maxMarkupDue[i] <= fed && m_maxTextDue[i] <= settled; });
    return k == m_items.size() ? m_flat.size() : m_items[k].flatStart + literalPrefix(m_items[k], settled);
  }
  // How much of it may have been.
  std::size_t mayHave(std::int64_t fed) const {
    const std::size_t k = firstNot([&](std::size_t i) { return m_maxEnd[i] <= fed; });
    return k == m_items.size() ? m_flat.size() : m_items[k].flatStart + literalPrefix(m_items[k], characterStart(fed));
  }

  // The event of the parse in one piece at `at` in flat(), with its place.
  std::string describe(std::size_t at) const {
    if (at >= m_flat.size()) return "the end";
    const auto it = std::upper_bound(m_items.begin(), m_items.end(), at,
                                     [](std::size_t a, const Item& item) { return a < item.flatStart; });
    if (it == m_items.begin()) return eventAt(m_flat, at);
    const Item& item = *(it - 1);
    return eventAt(m_flat, item.text ? at : item.flatStart) + " (bytes " + std::to_string(item.start) + " to " +
           std::to_string(item.end) + ", due once " + std::to_string(item.due) + " are fed)";
  }

 private:
  struct Item {
    bool text;
    bool literal;  // text equal to its bytes in the document
    std::size_t flatStart, flatEnd;
    std::int64_t start, end;  // bytes of the document
    std::int64_t due;         // fed bytes from which it must have been reported
  };

  template <class Predicate>
  std::size_t firstNot(Predicate holds) const {
    std::size_t low = 0, high = m_items.size();  // holds for every item before low; the predicate is monotone
    while (low < high) {
      const std::size_t mid = low + (high - low) / 2;
      if (holds(mid))
        low = mid + 1;
      else
        high = mid;
    }
    return low;
  }

  std::int64_t ref(std::int64_t at) const { return m_doc.toReference[static_cast<std::size_t>(at)]; }
  std::int64_t characterStart(std::int64_t at) const {
    while (ref(at) < 0) --at;
    return at;
  }
  // The byte from which character data may still be held back after `fed` bytes.
  std::int64_t beforeHeldTail(std::int64_t fed) const {
    const std::string& text = m_doc.reference;
    std::size_t at = static_cast<std::size_t>(ref(characterStart(fed)));
    if (at > 0 && text[at - 1] == '\r') {
      --at;
    } else if (at > 0 && text[at - 1] == ']') {
      --at;
      if (at > 0 && text[at - 1] == ']') --at;
    }
    return m_doc.fromReference[at];
  }
  // The bytes of a literal text item before `to`, as reported text.
  std::size_t literalPrefix(const Item& item, std::int64_t to) const {
    if (!item.text || !item.literal || to <= item.start) return 0;
    return static_cast<std::size_t>(ref(std::min(to, item.end)) - ref(item.start));
  }

  // Moves the end of a declaration to the end of the token at its start.
  void completingToken(Item& item) const {
    const std::string& text = m_doc.reference;
    std::size_t at = static_cast<std::size_t>(ref(item.start));
    bool nextShowsEnd = false;
    const char c = text[at];
    if (c == '\'' || c == '"') {
      at = text.find(c, at + 1) + 1;
      nextShowsEnd = true;
    } else if (c == ')') {
      ++at;
      if (std::strchr("*?+", text[at]))
        ++at;
      else
        nextShowsEnd = true;
    } else if (c == '#' || c == '_' || c == ':' || std::isalnum(static_cast<unsigned char>(c)) ||
               static_cast<unsigned char>(c) >= 0x80) {
      ++at;
      while (at < text.size() && (std::strchr("._-:", text[at]) || std::isalnum(static_cast<unsigned char>(text[at])) ||
                                  static_cast<unsigned char>(text[at]) >= 0x80))
        ++at;
      nextShowsEnd = true;
    } else {
      ++at;
    }
    item.end = m_doc.fromReference[at];
    item.due = nextShowsEnd ? m_doc.fromReference[at + utf8Length(static_cast<unsigned char>(text[at]))] : item.end;
  }

  const Encoded& m_doc;
  std::string m_flat;
  std::vector<Item> m_items;
  // Maxima over the items up to each: a call must have reported a prefix.
  std::vector<std::int64_t> m_maxEnd, m_maxMarkupDue, m_maxTextDue;
};

// --- Feeding

std::size_t firstDifference(const std::string& a, const std::string& b, std::size_t from) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = from; i < n; ++i)
    if (a[i] != b[i]) return i;
  return n;
}

std::string lastEvent(const std::string& flat) {
  if (flat.empty()) return "none";
  if (flat.back() == kClose) return eventAt(flat, flat.rfind(kOpen));
  const std::size_t close = flat.rfind(kClose);
  return eventAt(flat, close == std::string::npos ? 0 : close + 1);
}

bool feed(XML_Parser parser, const char* bytes, std::size_t length, bool isFinal, bool throughBuffer) {
  const int n = static_cast<int>(length);
  if (!throughBuffer) return XML_Parse(parser, bytes, n, isFinal) == XML_ParseResult::Ok;
  // No space is handed out for 0 bytes before the first block exists.
  void* space = XML_GetBuffer(parser, std::max(n, 1));
  if (!space) return false;
  if (n) std::memcpy(space, bytes, length);
  return XML_ParseBuffer(parser, n, isFinal) == XML_ParseResult::Ok;
}

std::string parseError(XML_Parser parser) {
  const XML_LChar* message = XML_ErrorString(XML_GetErrorCode(parser));
  return std::string(message ? message : "no error recorded") + " at " +
         std::to_string(XML_GetCurrentLineNumber(parser)) + ":" + std::to_string(XML_GetCurrentColumnNumber(parser));
}

// Feeds `doc` in random pieces of 1 B to 8 KiB, each call but an empty last
// one not final, and checks the events after each. Empty when all is well,
// else what went wrong first.
std::string feedInPieces(XML_Parser parser, const Listener& listener, const Encoded& doc, const Expectation& expected,
                         std::uint64_t pieceSeed, bool throughBuffer) {
  Random pieces(pieceSeed);
  const std::string& want = expected.flat();
  const std::string& got = listener.flat;
  std::size_t at = 0, compared = 0;
  for (std::size_t piece = 0; at < doc.bytes.size(); ++piece) {
    const std::size_t length = std::min(pieces.spread(8192), doc.bytes.size() - at);
    std::ostringstream where;
    where << "piece " << piece << " (bytes " << at << " to " << at + length << " of " << doc.bytes.size() << "): ";
    if (!feed(parser, doc.bytes.data() + at, length, false, throughBuffer))
      return where.str() + "the call failed: " + parseError(parser);
    at += length;
    const auto fed = static_cast<std::int64_t>(at);
    const std::size_t mismatch = firstDifference(got, want, compared);
    if (mismatch < got.size())
      return where.str() + "reported " + eventAt(got, mismatch) + " where the parse in one piece has " +
             expected.describe(mismatch);
    compared = got.size();
    if (got.size() < expected.mustHave(fed))
      return where.str() + "has not reported " + expected.describe(got.size()) + "; the last event reported is " +
             lastEvent(got);
    if (got.size() > expected.mayHave(fed))
      return where.str() + "reported " + expected.describe(expected.mayHave(fed)) + " before its end was fed";
  }
  if (!feed(parser, nullptr, 0, true, throughBuffer)) return "the final call failed: " + parseError(parser);
  if (got != want) {
    const std::size_t first = firstDifference(got, want, 0);
    return "after the final call: " + eventAt(got, first) + " where the parse in one piece has " +
           expected.describe(first);
  }
  return "";
}

// --- The runs

struct Variant {
  std::string name;
  std::uint64_t seed;  // varies the pieces from one variant to the next
  bool inEntity;       // the generated content is an external entity that a child parser reads
  bool namespaces;
  bool utf16;          // UTF-16LE with a byte order mark, else UTF-8
  bool throughBuffer;  // XML_GetBuffer and XML_ParseBuffer, else XML_Parse
};

std::vector<Variant> allVariants() {
  std::vector<Variant> variants;
  for (bool inEntity : {false, true})
    for (bool namespaces : {false, true})
      for (bool utf16 : {false, true})
        for (bool throughBuffer : {false, true})
          variants.push_back({std::string(inEntity ? "Entity" : "Document") + (namespaces ? "Namespaces" : "Plain") +
                                  (utf16 ? "Utf16" : "Utf8") + (throughBuffer ? "ParseBuffer" : "Parse"),
                              variants.size(), inEntity, namespaces, utf16, throughBuffer});
  return variants;
}

void PrintTo(const Variant& variant, std::ostream* out) { *out << variant.name; }

XML_Parser newParser(const Variant& variant) {
  XML_Parser parser = variant.namespaces ? XML_ParserCreateNS(nullptr, '|') : XML_ParserCreate(nullptr);
  XML_SetParamEntityParsing(parser, XML_ParamEntityMode::Always);
  return parser;
}

// Reads the entity with a child parser: whole, recording where each event
// lies, or in pieces, checking the events after each call.
struct EntityReader {
  XML_Parser root = nullptr;
  const Variant* variant = nullptr;
  const Encoded* entity = nullptr;
  Listener child;
  const Expectation* expected = nullptr;  // null: read whole
  std::uint64_t pieceSeed = 0;
  std::string failure;
  int reads = 0;

  static int onReference(XML_Parser arg, const XML_Char* context, const XML_Char*, const XML_Char*, const XML_Char*) {
    auto& r = *reinterpret_cast<EntityReader*>(arg);
    ++r.reads;
    XML_Parser parser = XML_ExternalEntityParserCreate(r.root, context, nullptr);
    if (!parser) return 0;
    r.child.parser = parser;
    XML_SetUserData(parser, &r.child);
    if (!r.expected) {
      if (!feed(parser, r.entity->bytes.data(), r.entity->bytes.size(), true, r.variant->throughBuffer))
        r.failure = "the entity in one piece: " + parseError(parser);
    } else {
      r.failure = feedInPieces(parser, r.child, *r.entity, *r.expected, r.pieceSeed, r.variant->throughBuffer);
    }
    XML_ParserFree(parser);
    return 1;
  }
};

// A generated document, whole and then in pieces. Empty when all is well.
std::string checkDocument(const Variant& variant, const Encoded& doc, std::uint64_t pieceSeed) {
  std::vector<Event> events;
  Listener whole;
  whole.events = &events;
  XML_Parser parser = newParser(variant);
  whole.listen(parser);
  const bool parsed = feed(parser, doc.bytes.data(), doc.bytes.size(), true, variant.throughBuffer);
  const std::string error = parsed ? "" : "the document in one piece: " + parseError(parser);
  XML_ParserFree(parser);
  if (!parsed) return error;
  const Expectation expected(doc, whole);
  if (!expected.problem.empty()) return expected.problem;

  Listener pieces;
  parser = newParser(variant);
  pieces.listen(parser);
  std::string failure = feedInPieces(parser, pieces, doc, expected, pieceSeed, variant.throughBuffer);
  XML_ParserFree(parser);
  return failure;
}

std::string checkEntity(const Variant& variant, const Encoded& entity, std::uint64_t pieceSeed) {
  const std::string host = entityHost();
  std::vector<Event> events;
  EntityReader reader;
  reader.variant = &variant;
  reader.entity = &entity;
  reader.child.events = &events;
  auto parseHost = [&]() -> std::string {
    Listener hostEvents;
    reader.root = newParser(variant);
    hostEvents.listen(reader.root);
    XML_SetExternalEntityRefHandler(reader.root, EntityReader::onReference);
    XML_SetExternalEntityRefHandlerArg(reader.root, reinterpret_cast<XML_Parser>(&reader));
    reader.reads = 0;
    const bool parsed = XML_Parse(reader.root, host.data(), static_cast<int>(host.size()), 1) == XML_ParseResult::Ok;
    std::string why = !reader.failure.empty() ? reader.failure
                      : !parsed               ? "the host document: " + parseError(reader.root)
                      : reader.reads != 1     ? "the entity was read " + std::to_string(reader.reads) + " times"
                                              : "";
    XML_ParserFree(reader.root);
    return why;
  };
  if (std::string why = parseHost(); !why.empty()) return why;
  const Listener whole = reader.child;
  const Expectation expected(entity, whole);
  if (!expected.problem.empty()) return expected.problem;

  reader.child = Listener{};
  reader.expected = &expected;
  reader.pieceSeed = pieceSeed;
  return parseHost();
}

class PromptDelivery : public ::testing::TestWithParam<Variant> {};

// Mostly small documents, a few large: an empty root element first, then
// 200 KiB of content, twice 16 to 64 KiB, then up to 4 KiB.
std::size_t documentSize(std::size_t index, Random& random) {
  const std::size_t scale = morvu::testing::kSlowRun ? 8 : 1;
  if (index == 0) return 0;
  if (index == 1) return 200 * 1024 / scale;
  if (index < 4) return (16 * 1024 + random.below(48 * 1024)) / scale;
  return random.spread(4096);
}

TEST_P(PromptDelivery, EveryEndedTokenIsReportedByTheCallThatFeedsItsEnd) {
  const Variant& variant = GetParam();
  constexpr std::size_t kDocuments = 160;
  for (std::size_t index = 0; index < kDocuments; ++index) {
    const std::uint64_t seed = 1000 + index;
    Random sizes(seed * 7919);
    const std::size_t size = documentSize(index, sizes);
    const Encoded doc = encode(
        variant.inEntity ? generateEntity(seed, size, variant.utf16) : generateDocument(seed, size, variant.utf16),
        variant.utf16);
    const std::uint64_t pieceSeed = seed * 31 + variant.seed;
    const std::string failure =
        variant.inEntity ? checkEntity(variant, doc, pieceSeed) : checkDocument(variant, doc, pieceSeed);
    if (!failure.empty()) {
      ADD_FAILURE() << "document seed " << seed << " (" << doc.bytes.size() << " bytes), piece seed " << pieceSeed
                    << ": " << failure;
      return;  // one document tells enough
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, PromptDelivery, ::testing::ValuesIn(allVariants()),
                         [](const ::testing::TestParamInfo<Variant>& row) { return row.param.name; });

}  // namespace
