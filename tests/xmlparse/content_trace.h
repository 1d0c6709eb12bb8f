// A handler set that writes every content event into one string, so that a
// parse can be compared with the expected trace in a single assertion.
// Consecutive character data is merged: how text is split between calls
// depends on how the input was split.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "morvu.h"

namespace content_trace {

struct Recorder {
  std::string trace;
  std::string text;  // character data not yet written to the trace

  void flushText() {
    if (text.empty()) return;
    trace += "{" + text + "}";
    text.clear();
  }
  void add(const std::string& event) {
    flushText();
    trace += event;
  }
  std::string finished() {
    flushText();
    return trace;
  }

  static Recorder& of(void* userData) { return *static_cast<Recorder*>(userData); }

  static void onStart(void* userData, const XML_Char* name, const XML_Char** attributes) {
    std::string event = "<";
    event += name;
    for (const XML_Char** a = attributes; *a; a += 2) event += std::string(" ") + a[0] + "='" + a[1] + "'";
    of(userData).add(event + ">");
  }
  static void onEnd(void* userData, const XML_Char* name) { of(userData).add(std::string("</") + name + ">"); }
  static void onText(void* userData, const XML_Char* text, int length) {
    of(userData).text.append(text, static_cast<std::size_t>(length));
  }
  static void onPi(void* userData, const XML_Char* target, const XML_Char* data) {
    of(userData).add(std::string("<?") + target + "|" + data + "?>");
  }
  static void onComment(void* userData, const XML_Char* text) {
    of(userData).add(std::string("<!--") + text + "-->");
  }
  static void onCdataStart(void* userData) { of(userData).add("<![CDATA["); }
  static void onCdataEnd(void* userData) { of(userData).add("]]>"); }
  static void onDefault(void* userData, const XML_Char* text, int length) {
    of(userData).add("D(" + std::string(text, static_cast<std::size_t>(length)) + ")");
  }
  static void onSkipped(void* userData, const XML_Char* name, int isParameter) {
    of(userData).add(std::string("skipped(") + (isParameter ? "%" : "&") + name + ")");
  }
};

// Element, text, PI, comment and CDATA handlers; no default handler.
inline void setContentHandlers(XML_Parser parser, Recorder* recorder) {
  XML_SetUserData(parser, recorder);
  XML_SetElementHandler(parser, Recorder::onStart, Recorder::onEnd);
  XML_SetCharacterDataHandler(parser, Recorder::onText);
  XML_SetProcessingInstructionHandler(parser, Recorder::onPi);
  XML_SetCommentHandler(parser, Recorder::onComment);
  XML_SetCdataSectionHandler(parser, Recorder::onCdataStart, Recorder::onCdataEnd);
  XML_SetSkippedEntityHandler(parser, Recorder::onSkipped);
}

struct Outcome {
  XML_ErrorCode error = XML_ErrorCode::NoError;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::string trace;
};

// Parses `document` in pieces of `pieceSize` bytes (0: all at once), the last
// call final. Stops at the first error.
inline Outcome parseInPieces(XML_Parser parser, Recorder& recorder, std::string_view document,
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
  outcome.trace = recorder.finished();
  return outcome;
}

using Setup = std::function<void(XML_Parser, Recorder*)>;

// A fresh parser per parse, configured by `setup` (default: content handlers).
inline Outcome parseDocument(std::string_view document, std::size_t pieceSize = 0, const Setup& setup = {},
                             const XML_Char* encoding = nullptr) {
  XML_Parser parser = XML_ParserCreate(encoding);
  Recorder recorder;
  if (setup)
    setup(parser, &recorder);
  else
    setContentHandlers(parser, &recorder);
  Outcome outcome = parseInPieces(parser, recorder, document, pieceSize);
  XML_ParserFree(parser);
  return outcome;
}

}  // namespace content_trace
