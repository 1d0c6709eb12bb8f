// Test support for declarations, entity values and parameter entities: a
// parser whose declaration handlers record one line per call, and an
// external-entity handler that serves named texts through child parsers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "morvu.h"

namespace declaration_tests {

// Keeps a null pointer apart from an empty string in the recorded lines: null gives the bare word
// null, an empty string gives two quotes.
inline std::string orNull(const XML_Char* s) { return s ? std::string("\"") + s + "\"" : "null"; }

// The default branch covers a part without a quantifier, which adds nothing to the name or group.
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
  // Builds the text from the root down. Each recursive call appends its own quantifier, so a group
  // only has to join finished parts: a, (b|c)* and d? become (a,(b|c)*,d?)+.
  std::string text;
  switch (m.kind) {
    case XML_ContentKind::Empty: text = "EMPTY"; break;
    case XML_ContentKind::Any: text = "ANY"; break;
    // Building a std::string from a null pointer is undefined, so a missing name becomes a visible
    // marker instead.
    case XML_ContentKind::Name: text = m.name ? m.name : "?null"; break;
    // Only Sequence joins with a comma; Mixed and the remaining group kind use the pipe. A Mixed
    // model without children, as from (#PCDATA), comes out as MIXED().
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

// Records declaration events, start tags and text; serves external entities
// from `entities` (system id -> bytes).
class DeclarationRecorder {
 public:
  // Registers this object's address as user data, so the recorder must stay where it is and
  // outlive the parsing. It does not free the parser.
  explicit DeclarationRecorder(XML_Parser parser, bool withDeclarationHandlers = true) : m_parser(parser) {
    install(parser, withDeclarationHandlers);
  }

  // The last argument only governs the four declaration handlers; start tags and text are recorded
  // either way.
  void install(XML_Parser parser, bool withDeclarationHandlers) {
    XML_SetUserData(parser, this);
    if (withDeclarationHandlers) {
      XML_SetEntityDeclHandler(parser, onEntityDecl);
      XML_SetNotationDeclHandler(parser, onNotationDecl);
      XML_SetAttlistDeclHandler(parser, onAttlistDecl);
      XML_SetElementDeclHandler(parser, onElementDecl);
    }
    XML_SetStartElementHandler(parser, onStartElement);
    XML_SetCharacterDataHandler(parser, onCharacterData);
  }

  // Both calls are needed: the argument set here arrives as the first parameter of
  // onExternalEntityRef, which casts it back to a recorder.
  void useExternalEntities() {
    XML_SetExternalEntityRefHandler(m_parser, onExternalEntityRef);
    XML_SetExternalEntityRefHandlerArg(m_parser, this);
  }
  void useDefaultHandler() { XML_SetDefaultHandler(m_parser, onDefault); }
  void useSkippedEntityHandler() { XML_SetSkippedEntityHandler(m_parser, onSkippedEntity); }
  // The answer is returned from each call of the handler, and notStandaloneCalls counts those
  // calls.
  void useNotStandaloneHandler(int answer) {
    notStandaloneAnswer = answer;
    XML_SetNotStandaloneHandler(m_parser, onNotStandalone);
  }
  void useUnparsedEntityHandler() { XML_SetUnparsedEntityDeclHandler(m_parser, onUnparsedEntityDecl); }

  XML_ParseResult parse(const std::string& document, bool isFinal = true) {
    return XML_Parse(m_parser, document.data(), static_cast<int>(document.size()), isFinal);
  }

  // Pushes the document one byte at a time.
  XML_ParseResult parseBytewise(const std::string& document) {
    // Each call sees the address of a loop copy that changes with the next byte, so the parser has
    // to keep unfinished tokens itself.
    for (char c : document)
      if (XML_Parse(m_parser, &c, 1, 0) == XML_ParseResult::Error) return XML_ParseResult::Error;
    // The calls in the loop are all non-final, so an empty final call is needed to end the
    // document. It also covers an empty string.
    return XML_Parse(m_parser, nullptr, 0, 1);
  }

  XML_ErrorCode error() const { return XML_GetErrorCode(m_parser); }
  // Gives the child parser while an external entity is being read, otherwise the document's
  // parser.
  XML_Parser parserForTests() const { return m_running.back(); }

  std::vector<std::string> events;
  std::string text;          // character data, concatenated
  std::string defaultText;   // what reached the default handler, concatenated
  std::map<std::string, std::string> entities;  // system id -> entity bytes
  // Looked up before entities, so an answer here wins even if the same system id also has bytes.
  std::map<std::string, int> entityAnswer;      // system id -> handler answer when not parsed (default: parse)
  std::vector<std::string> entityRequests;      // "system|public|base" per external-entity call
  int notStandaloneAnswer = 1;
  int notStandaloneCalls = 0;
  bool splitEntities = false;  // feed external entities in two halves

 private:
  static DeclarationRecorder& self(void* data) { return *static_cast<DeclarationRecorder*>(data); }

  static void onEntityDecl(void* data, const XML_Char* name, int isParameter, const XML_Char* value, int length,
                           const XML_Char* base, const XML_Char* systemId, const XML_Char* publicId,
                           const XML_Char* notation) {
    std::string line = std::string("entity ") + name + " " + std::to_string(isParameter) + " ";
    // The value is copied by its length, not up to a terminator. Null and empty both have length 0
    // but stay distinct, as null 0 and "" 0.
    line += value ? "\"" + std::string(value, static_cast<std::size_t>(length)) + "\"" : "null";
    line += " " + std::to_string(length) + " " + orNull(base) + " " + orNull(systemId) + " " + orNull(publicId) +
            " " + orNull(notation);
    self(data).events.push_back(line);
  }
  static void onUnparsedEntityDecl(void* data, const XML_Char* name, const XML_Char* base,
                                   const XML_Char* systemId, const XML_Char* publicId, const XML_Char* notation) {
    self(data).events.push_back(std::string("unparsed ") + name + " " + orNull(base) + " " + orNull(systemId) +
                                " " + orNull(publicId) + " " + orNull(notation));
  }
  static void onNotationDecl(void* data, const XML_Char* name, const XML_Char* base, const XML_Char* systemId,
                             const XML_Char* publicId) {
    self(data).events.push_back(std::string("notation ") + name + " " + orNull(base) + " " + orNull(systemId) +
                                " " + orNull(publicId));
  }
  static void onAttlistDecl(void* data, const XML_Char* element, const XML_Char* attribute, const XML_Char* type,
                            const XML_Char* defaultValue, int isRequired) {
    self(data).events.push_back(std::string("attlist ") + element + " " + attribute + " " + type + " " +
                                orNull(defaultValue) + " " + std::to_string(isRequired));
  }
  static void onElementDecl(void* data, const XML_Char* name, XML_ContentModel* model) {
    DeclarationRecorder& r = self(data);
    r.events.push_back(std::string("element ") + name + " " + describeModel(*model));
    // The model belongs to the handler, which frees it once describeModel has made its text. The
    // running parser is used because the declaration may come from a child.
    XML_FreeContentModel(r.m_running.back(), model);
  }
  static void onStartElement(void* data, const XML_Char* name, const XML_Char** attributes) {
    std::string line = std::string("start ") + name;
    // Names and values alternate and a null name ends the list, hence the step of two.
    for (int i = 0; attributes[i]; i += 2) line += std::string(" ") + attributes[i] + "=\"" + attributes[i + 1] + "\"";
    self(data).events.push_back(line);
  }
  static void onCharacterData(void* data, const XML_Char* s, int length) {
    self(data).text.append(s, static_cast<std::size_t>(length));
  }
  static void onDefault(void* data, const XML_Char* s, int length) {
    self(data).defaultText.append(s, static_cast<std::size_t>(length));
  }
  static void onSkippedEntity(void* data, const XML_Char* name, int isParameter) {
    self(data).events.push_back(std::string("skipped ") + name + " " + std::to_string(isParameter));
  }
  static int onNotStandalone(void* data) {
    DeclarationRecorder& r = self(data);
    ++r.notStandaloneCalls;
    return r.notStandaloneAnswer;
  }
  // Answers 0 for failure and 1 for success, unless entityAnswer dictates something else. Nested
  // references come back here while the outer call is still on the stack.
  static int onExternalEntityRef(XML_Parser arg, const XML_Char* context, const XML_Char* base,
                                 const XML_Char* systemId, const XML_Char* publicId) {
    // The parameter is declared as a parser but holds the recorder passed in useExternalEntities.
    auto& r = *reinterpret_cast<DeclarationRecorder*>(arg);
    const std::string system = systemId ? systemId : "";
    // Logged before any decision, so refused and unknown entities show up too. Null ids are
    // written as empty text here, not as null.
    r.entityRequests.push_back(system + "|" + (publicId ? publicId : "") + "|" + (base ? base : ""));
    if (auto answer = r.entityAnswer.find(system); answer != r.entityAnswer.end()) return answer->second;
    auto found = r.entities.find(system);
    // An unknown system id counts as success and contributes no content.
    if (found == r.entities.end()) return 1;
    // The entity belongs to whichever parser is running now: the document's
    // or the child reading an enclosing entity.
    XML_Parser child = XML_ExternalEntityParserCreate(r.m_running.back(), context, nullptr);
    if (!child) return 0;
    // Pushed before parsing, so that nested entities are created from this child and onElementDecl
    // frees models through it.
    r.m_running.push_back(child);
    const std::string& bytes = found->second;
    XML_ParseResult result;
    if (r.splitEntities) {
      // For 5 bytes the halves are 2 and 3; for a single byte they are 0 and 1. The second half is
      // sent only if the first did not fail, which leaves the first error code in place.
      const std::size_t half = bytes.size() / 2;
      result = XML_Parse(child, bytes.data(), static_cast<int>(half), 0);
      if (result != XML_ParseResult::Error)
        result = XML_Parse(child, bytes.data() + half, static_cast<int>(bytes.size() - half), 1);
    } else {
      result = XML_Parse(child, bytes.data(), static_cast<int>(bytes.size()), 1);
    }
    // The error code must be read before the child is freed. With nested entities the innermost
    // failure is recorded first.
    if (result == XML_ParseResult::Error) r.events.push_back("child error " + std::to_string(static_cast<int>(XML_GetErrorCode(child))));
    // Popped before the child is freed, so that the top of the stack is never a dead parser.
    r.m_running.pop_back();
    XML_ParserFree(child);
    return result == XML_ParseResult::Error ? 0 : 1;
  }

  XML_Parser m_parser;
  // A stack of active parsers. The document's parser stays at the bottom, so back() is valid at
  // any time. It is initialised from m_parser, which must therefore be declared first.
  std::vector<XML_Parser> m_running{m_parser};
};

// Owns a parser for one test.
struct ParserHolder {
  // Takes over the given parser and frees it in the destructor.
  explicit ParserHolder(XML_Parser p) : parser(p) {}
  ParserHolder() : parser(XML_ParserCreate(nullptr)) {}
  ~ParserHolder() { XML_ParserFree(parser); }
  // Copying is disabled because two holders would free the same parser twice.
  ParserHolder(const ParserHolder&) = delete;
  ParserHolder& operator=(const ParserHolder&) = delete;
  XML_Parser parser;
};

}  // namespace declaration_tests
