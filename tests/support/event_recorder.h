// The event recorder of the parser tests: handlers that write each event as a
// short line, so that a parse is compared with the expected events in one
// assertion, and an external-entity handler that serves texts held in memory
// through child parsers. Children inherit the handlers and the user data, so
// their events land in the same recorder.
//
// Written forms:
//   <name a='v'>  </name>  {text}  <?target|data?>  <!--text-->  <![CDATA[  ]]>
//   D(default text)  skipped(&name)  skipped(%name)
//   entity NAME IS_PARAMETER VALUE LENGTH BASE SYSTEM PUBLIC NOTATION
//   unparsed NAME BASE SYSTEM PUBLIC NOTATION   notation NAME BASE SYSTEM PUBLIC
//   attlist ELEMENT ATTRIBUTE TYPE DEFAULT IS_REQUIRED   element NAME MODEL
//   child error CODE   (an external entity's parser failed)
// Adjacent character data is merged into one event: how text is split between
// calls depends on how the input was split.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "morvu.h"

namespace test_support {

// Kinds of event, also used to choose the handlers a recorder installs.
enum Record : unsigned {
  kStartTags = 1u << 0,
  kEndTags = 1u << 1,
  kText = 1u << 2,
  kInstructions = 1u << 3,
  kComments = 1u << 4,
  kCdataBounds = 1u << 5,
  kSkipped = 1u << 6,
  kDefault = 1u << 7,
  kDeclarations = 1u << 8,          // entity, notation, attribute-list and element declarations
  kUnparsedDeclarations = 1u << 9,  // through the unparsed-entity handler
  kNotes = 1u << 10,                // added by a test or by the entity handler, never installed
  kContent = kStartTags | kEndTags | kText | kInstructions | kComments | kCdataBounds | kSkipped,
  kEverything = ~0u,
  // Every kind but the character data and the default handler's text, for
  // tests that read those whole through text() and defaultText().
  kWithoutText = kEverything & ~(kText | kDefault),
  // What the declaration tests listen to.
  kDeclarationEvents = kDeclarations | kStartTags | kText,
};

inline std::string orNull(const XML_Char* s) { return s ? std::string("\"") + s + "\"" : "null"; }

inline std::string quantifierSuffix(XML_ContentQuantifier q) {
  switch (q) {
    case XML_ContentQuantifier::Optional: return "?";
    case XML_ContentQuantifier::ZeroOrMore: return "*";
    case XML_ContentQuantifier::OneOrMore: return "+";
    default: return "";
  }
}

// EMPTY, ANY, a name, or a group written as "(a,b)", "(a|b)", "MIXED(a|b)".
inline std::string describeModel(const XML_ContentModel& m) {
  std::string text;
  switch (m.kind) {
    case XML_ContentKind::Empty: text = "EMPTY"; break;
    case XML_ContentKind::Any: text = "ANY"; break;
    case XML_ContentKind::Name: text = m.name ? m.name : "?null"; break;
    default: {
      const char* separator = m.kind == XML_ContentKind::Sequence ? "," : "|";
      text = m.kind == XML_ContentKind::Mixed ? "MIXED(" : "(";
      for (std::uint32_t i = 0; i < m.childCount; ++i) {
        if (i) text += separator;
        text += describeModel(m.children[i]);
      }
      text += ")";
    }
  }
  return text + quantifierSuffix(m.quantifier);
}

// How the entity handler feeds an external entity to its child parser: in
// one final piece, in two pieces cut in the middle or at `entityCut`, or one
// byte per call.
enum class EntityFeed { Whole, Halves, AtCut, Bytewise };

class EventRecorder {
 public:
  EventRecorder() = default;
  explicit EventRecorder(XML_Parser parser, unsigned record = kContent) { listen(parser, record); }
  EventRecorder(const EventRecorder&) = delete;
  EventRecorder& operator=(const EventRecorder&) = delete;

  // Makes this recorder the user data of `parser` and installs the handlers
  // of the kinds in `record`. The first parser listened to is the root that
  // parse() feeds.
  void listen(XML_Parser parser, unsigned record = kContent) {
    if (m_running.empty()) m_running.push_back(parser);
    XML_SetUserData(parser, this);
    if (record & kStartTags) XML_SetStartElementHandler(parser, onStart);
    if (record & kEndTags) XML_SetEndElementHandler(parser, onEnd);
    if (record & kText) XML_SetCharacterDataHandler(parser, onText);
    if (record & kInstructions) XML_SetProcessingInstructionHandler(parser, onPi);
    if (record & kComments) XML_SetCommentHandler(parser, onComment);
    if (record & kCdataBounds) XML_SetCdataSectionHandler(parser, onCdataStart, onCdataEnd);
    if (record & kSkipped) XML_SetSkippedEntityHandler(parser, onSkipped);
    if (record & kDefault) XML_SetDefaultHandler(parser, onDefault);
    if (record & kDeclarations) {
      XML_SetEntityDeclHandler(parser, onEntityDecl);
      XML_SetNotationDeclHandler(parser, onNotationDecl);
      XML_SetAttlistDeclHandler(parser, onAttlistDecl);
      XML_SetElementDeclHandler(parser, onElementDecl);
    }
    if (record & kUnparsedDeclarations) XML_SetUnparsedEntityDeclHandler(parser, onUnparsedEntityDecl);
  }
  // Installs more handlers on the root parser.
  void alsoRecord(unsigned record) { listen(root(), record); }

  // Serves `entities` to the root's external-entity references.
  void serveExternalEntities() {
    XML_SetExternalEntityRefHandler(root(), onExternalEntityRef);
    XML_SetExternalEntityRefHandlerArg(root(), reinterpret_cast<XML_Parser>(this));
  }
  void answerNotStandalone(int answer) {
    notStandaloneAnswer = answer;
    XML_SetNotStandaloneHandler(root(), onNotStandalone);
  }

  // A line of the test's own, e.g. from a handler the recorder does not have.
  void add(std::string line, Record kind = kNotes) {
    m_events.push_back({kind, std::move(line)});
  }

  // Starts a new text event with the next character data, e.g. to keep
  // apart the text of two parse calls.
  void endTextRun() { m_textRunOpen = false; }
  void clear() { m_events.clear(); }

  // The events of the given kinds, in order, each in its written form.
  std::vector<std::string> events(unsigned kinds = kEverything) const {
    std::vector<std::string> lines;
    for (const Event& e : m_events)
      if (e.kind & kinds) lines.push_back(written(e));
    return lines;
  }
  bool hasEvent(const std::string& line) const {
    const std::vector<std::string> all = events();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  // All events written one after the other.
  std::string trace() const {
    std::string all;
    for (const Event& e : m_events) all += written(e);
    return all;
  }
  // The character data, or what reached the default handler, concatenated.
  std::string text() const { return joined(kText); }
  std::string defaultText() const { return joined(kDefault); }

  XML_ParseResult parse(std::string_view document, bool isFinal = true) {
    return XML_Parse(root(), document.data(), static_cast<int>(document.size()), isFinal);
  }
  // Pushes the document one byte at a time, then an empty final piece.
  XML_ParseResult parseBytewise(std::string_view document) {
    for (char c : document)
      if (XML_Parse(root(), &c, 1, 0) == XML_ParseResult::Error) return XML_ParseResult::Error;
    return XML_Parse(root(), nullptr, 0, 1);
  }
  XML_ErrorCode error() const { return XML_GetErrorCode(m_running.front()); }
  XML_Parser root() const { return m_running.front(); }
  // The parser whose handler runs now: the root or a child reading an entity.
  XML_Parser running() const { return m_running.back(); }

  static EventRecorder& of(void* userData) { return *static_cast<EventRecorder*>(userData); }

  // External entities: what is served, how, and what was asked for.
  std::map<std::string, std::string> entities;  // system id -> entity bytes
  std::map<std::string, int> entityAnswer;      // system id -> handler answer without parsing
  EntityFeed entityFeed = EntityFeed::Whole;
  std::size_t entityCut = 0;                    // for EntityFeed::AtCut
  std::vector<std::string> entityRequests;      // "system|public|base" per call of the entity handler
  std::vector<std::string> contexts;            // the context of each call; "(null)" for none
  std::vector<XML_ErrorCode> childErrors;       // of each child parser, in the order they finished
  int notStandaloneAnswer = 1;
  int notStandaloneCalls = 0;

  // The handlers, for tests that install one of them alone.
  static void onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    std::string line = std::string("<") + name;
    for (const XML_Char** a = attributes; *a; a += 2) line += std::string(" ") + a[0] + "='" + a[1] + "'";
    of(data).add(line + ">", kStartTags);
  }
  static void onEnd(void* data, const XML_Char* name) { of(data).add(std::string("</") + name + ">", kEndTags); }
  static void onText(void* data, const XML_Char* text, int length) {
    of(data).append(kText, text, length);
  }
  static void onPi(void* data, const XML_Char* target, const XML_Char* pi) {
    of(data).add(std::string("<?") + target + "|" + pi + "?>", kInstructions);
  }
  static void onComment(void* data, const XML_Char* text) {
    of(data).add(std::string("<!--") + text + "-->", kComments);
  }
  static void onCdataStart(void* data) { of(data).add("<![CDATA[", kCdataBounds); }
  static void onCdataEnd(void* data) { of(data).add("]]>", kCdataBounds); }
  static void onDefault(void* data, const XML_Char* text, int length) {
    // One event per call: what the default handler receives in one piece is
    // part of what it promises.
    of(data).add(std::string(text, static_cast<std::size_t>(length)), kDefault);
  }
  static void onSkipped(void* data, const XML_Char* name, int isParameter) {
    of(data).add(std::string("skipped(") + (isParameter ? "%" : "&") + name + ")", kSkipped);
  }

 private:
  struct Event {
    Record kind;
    std::string text;  // the written form, except for character data and default text
  };

  static std::string written(const Event& e) {
    if (e.kind == kText) return "{" + e.text + "}";
    if (e.kind == kDefault) return "D(" + e.text + ")";
    return e.text;
  }
  std::string joined(Record kind) const {
    std::string all;
    for (const Event& e : m_events)
      if (e.kind == kind) all += e.text;
    return all;
  }
  void append(Record kind, const XML_Char* text, int length) {
    if (!m_textRunOpen || m_events.empty() || m_events.back().kind != kind) m_events.push_back({kind, {}});
    m_events.back().text.append(text, static_cast<std::size_t>(length));
    m_textRunOpen = true;
  }

  static void onEntityDecl(void* data, const XML_Char* name, int isParameter, const XML_Char* value, int length,
                           const XML_Char* base, const XML_Char* systemId, const XML_Char* publicId,
                           const XML_Char* notation) {
    std::string line = std::string("entity ") + name + " " + std::to_string(isParameter) + " ";
    line += value ? "\"" + std::string(value, static_cast<std::size_t>(length)) + "\"" : "null";
    line += " " + std::to_string(length) + " " + orNull(base) + " " + orNull(systemId) + " " + orNull(publicId) +
            " " + orNull(notation);
    of(data).add(line, kDeclarations);
  }
  static void onUnparsedEntityDecl(void* data, const XML_Char* name, const XML_Char* base,
                                   const XML_Char* systemId, const XML_Char* publicId, const XML_Char* notation) {
    of(data).add(std::string("unparsed ") + name + " " + orNull(base) + " " + orNull(systemId) + " " +
                     orNull(publicId) + " " + orNull(notation),
                 kUnparsedDeclarations);
  }
  static void onNotationDecl(void* data, const XML_Char* name, const XML_Char* base, const XML_Char* systemId,
                             const XML_Char* publicId) {
    of(data).add(std::string("notation ") + name + " " + orNull(base) + " " + orNull(systemId) + " " +
                     orNull(publicId),
                 kDeclarations);
  }
  static void onAttlistDecl(void* data, const XML_Char* element, const XML_Char* attribute, const XML_Char* type,
                            const XML_Char* defaultValue, int isRequired) {
    of(data).add(std::string("attlist ") + element + " " + attribute + " " + type + " " + orNull(defaultValue) +
                     " " + std::to_string(isRequired),
                 kDeclarations);
  }
  static void onElementDecl(void* data, const XML_Char* name, XML_ContentModel* model) {
    EventRecorder& r = of(data);
    r.add(std::string("element ") + name + " " + describeModel(*model), kDeclarations);
    XML_FreeContentModel(r.running(), model);
  }
  static int onNotStandalone(void* data) {
    EventRecorder& r = of(data);
    ++r.notStandaloneCalls;
    return r.notStandaloneAnswer;
  }

  static int onExternalEntityRef(XML_Parser arg, const XML_Char* context, const XML_Char* base,
                                 const XML_Char* systemId, const XML_Char* publicId) {
    auto& r = *reinterpret_cast<EventRecorder*>(arg);
    const std::string system = systemId ? systemId : "";
    r.entityRequests.push_back(system + "|" + (publicId ? publicId : "") + "|" + (base ? base : ""));
    r.contexts.push_back(context ? context : "(null)");
    if (auto answer = r.entityAnswer.find(system); answer != r.entityAnswer.end()) return answer->second;
    auto found = r.entities.find(system);
    if (found == r.entities.end()) return 1;
    // The entity belongs to whichever parser is running now: the document's
    // or the child reading an enclosing entity.
    XML_Parser child = XML_ExternalEntityParserCreate(r.running(), context, nullptr);
    if (!child) return 0;
    r.m_running.push_back(child);
    const XML_ParseResult result = r.feed(child, found->second);
    const XML_ErrorCode error = XML_GetErrorCode(child);
    r.childErrors.push_back(error);
    if (result == XML_ParseResult::Error) r.add("child error " + std::to_string(static_cast<int>(error)));
    r.m_running.pop_back();
    XML_ParserFree(child);
    return result == XML_ParseResult::Error ? 0 : 1;
  }
  XML_ParseResult feed(XML_Parser parser, const std::string& bytes) const {
    if (entityFeed == EntityFeed::Halves || entityFeed == EntityFeed::AtCut) {
      const int cut = static_cast<int>(entityFeed == EntityFeed::Halves ? bytes.size() / 2
                                                                        : std::min(entityCut, bytes.size()));
      const XML_ParseResult first = XML_Parse(parser, bytes.data(), cut, 0);
      if (first == XML_ParseResult::Error) return first;
      return XML_Parse(parser, bytes.data() + cut, static_cast<int>(bytes.size()) - cut, 1);
    }
    const std::size_t piece = entityFeed == EntityFeed::Bytewise ? 1 : bytes.size() + 1;
    std::size_t offset = 0;
    for (;;) {
      const std::size_t length = std::min(piece, bytes.size() - offset);
      const bool last = offset + length == bytes.size();
      const XML_ParseResult result = XML_Parse(parser, bytes.data() + offset, static_cast<int>(length), last);
      if (result == XML_ParseResult::Error || last) return result;
      offset += length;
    }
  }

  std::vector<Event> m_events;
  bool m_textRunOpen = false;
  std::vector<XML_Parser> m_running;  // the root, then the children reading entities now
};

// Owns a parser for one test.
struct ParserHolder {
  explicit ParserHolder(XML_Parser p) : parser(p) {}
  ParserHolder() : parser(XML_ParserCreate(nullptr)) {}
  ~ParserHolder() { XML_ParserFree(parser); }
  ParserHolder(const ParserHolder&) = delete;
  ParserHolder& operator=(const ParserHolder&) = delete;
  XML_Parser parser;
};

// " ok", or the parser's error and its place: " message at line:column, byte index".
inline std::string verdictOf(XML_Parser parser, bool parsed) {
  if (parsed) return " ok";
  return std::string(" ") + XML_ErrorString(XML_GetErrorCode(parser)) + " at " +
         std::to_string(XML_GetCurrentLineNumber(parser)) + ":" + std::to_string(XML_GetCurrentColumnNumber(parser)) +
         ", byte " + std::to_string(XML_GetCurrentByteIndex(parser));
}

struct Outcome {
  XML_ErrorCode error = XML_ErrorCode::NoError;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::string trace;
};

// Parses `document` in pieces of `pieceSize` bytes (0: all at once), the last
// call final. Stops at the first error.
inline Outcome parseInPieces(XML_Parser parser, const EventRecorder& recorder, std::string_view document,
                             std::size_t pieceSize = 0) {
  Outcome outcome;
  if (pieceSize == 0) pieceSize = document.size() + 1;
  std::size_t offset = 0;
  for (;;) {
    const std::size_t length = std::min(pieceSize, document.size() - offset);
    const bool last = offset + length == document.size();
    if (XML_Parse(parser, document.data() + offset, static_cast<int>(length), last) == XML_ParseResult::Error) {
      outcome.error = XML_GetErrorCode(parser);
      outcome.line = XML_GetCurrentLineNumber(parser);
      outcome.column = XML_GetCurrentColumnNumber(parser);
      break;
    }
    offset += length;
    if (last) break;
  }
  outcome.trace = recorder.trace();
  return outcome;
}

using Setup = std::function<void(XML_Parser, EventRecorder*)>;

// A fresh parser per parse, configured by `setup` (default: the content handlers).
inline Outcome parseDocument(std::string_view document, std::size_t pieceSize = 0, const Setup& setup = {},
                             const XML_Char* encoding = nullptr) {
  XML_Parser parser = XML_ParserCreate(encoding);
  EventRecorder recorder;
  if (setup)
    setup(parser, &recorder);
  else
    recorder.listen(parser);
  Outcome outcome = parseInPieces(parser, recorder, document, pieceSize);
  XML_ParserFree(parser);
  return outcome;
}

}  // namespace test_support
