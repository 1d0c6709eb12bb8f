/*
 * Turns UTF-8 fixture documents into other encodings and parses a document in pieces while its
 * events are recorded as text. Transcoding changes the XML declaration before the bytes, so that
 * both name the same encoding, and withDeclaredEncoding makes the matching change in an expected
 * trace. In pushDocument the attached trace may suspend the parser after an event, and the push
 * loop resumes it before it offers the next piece.
 */
#include "document_support.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "event_trace.h"
#include "support/transcode.h"

namespace morvu::testing {
namespace {

// Rewrites or adds encoding="..." inside the XML declaration.
std::string declareEncoding(const std::string& document, const char* name) {
  // Searching backwards from position 0 tests the start alone, so even a byte order mark or a
  // blank before the declaration is refused.
  if (document.rfind("<?xml", 0) != 0) throw std::invalid_argument("fixture lacks an XML declaration");
  const std::size_t declEnd = document.find("?>");
  const std::size_t encoding = document.find("encoding=", 0);
  // A match behind the first ?> is document content and stays as it is.
  if (encoding != std::string::npos && encoding < declEnd) {
    const char quote = document[encoding + 9];
    const std::size_t valueEnd = document.find(quote, encoding + 10);
    // "encoding=" has 9 characters: the quote is at +9 and the value starts at +10. The tail
    // begins with the closing quote, so the document's own quote style survives.
    return document.substr(0, encoding + 10) + name + document.substr(valueEnd);
  }
  const std::size_t version = document.find("version=");
  const char quote = document[version + 8];
  const std::size_t afterVersion = document.find(quote, version + 9) + 1;
  return document.substr(0, afterVersion) + " encoding=\"" + name + "\"" + document.substr(afterVersion);
}

// Records the trace and, when asked, suspends the parser after every event.
class RecordingTrace : public tools::EventTrace {
 public:
  RecordingTrace(char separator, bool suspend) : EventTrace(separator), m_suspend(suspend) {}
  void afterEvent() override {
    if (!m_suspend) return;
    XML_ParsingState state{};
    XML_GetParsingStatus(parser, &state);
    // An event that arrives in any other phase, for example with the parser already suspended,
    // must not ask for a stop again. The 1 makes the stop resumable.
    if (state.phase == XML_ParsingPhase::Parsing) XML_StopParser(parser, 1);
  }

 private:
  bool m_suspend;
};

}  // namespace

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string fixturePath(const std::string& fileName) {
  return std::string(MORVU_TEST_DATA_DIR) + "/documents/" + fileName;
}

const char* declaredName(TargetEncoding target) {
  return target == TargetEncoding::Latin1 ? "ISO-8859-1" : "UTF-16";
}

std::string transcode(const std::string& utf8Document, TargetEncoding target) {
  const std::string declared = declareEncoding(utf8Document, declaredName(target));
  if (target == TargetEncoding::Latin1) {
    std::string out;
    for (char32_t c : test_support::codePointsOf(declared)) {
      if (c > 0xFF) throw std::invalid_argument("character outside ISO-8859-1 in a fixture");
      out += static_cast<char>(c);
    }
    return out;
  }
  // The mark is put before the text as a character, so it gets the same byte order as the rest.
  return test_support::utf16Of("\uFEFF" + declared, target == TargetEncoding::Utf16Be);
}

std::string withDeclaredEncoding(const std::string& trace, const char* encodingName) {
  // xml-decl "VERSION" ENCODING standalone=...
  if (trace.rfind("xml-decl ", 0) != 0) return trace;
  // The 9 skips "xml-decl ", so the space found is the one after the version: in xml-decl "1.0"
  // "UTF-8" standalone=... the encoding starts right behind it.
  const std::size_t encodingStart = trace.find(' ', 9) + 1;
  const std::size_t encodingEnd = trace.find(' ', encodingStart);
  return trace.substr(0, encodingStart) + "\"" + encodingName + "\"" + trace.substr(encodingEnd);
}

PushResult pushDocument(const std::string& document, const PushOptions& options) {
  PushResult outcome;
  XML_Parser parser = options.namespaceSeparator ? XML_ParserCreateNS(nullptr, options.namespaceSeparator)
                                                 : XML_ParserCreate(nullptr);
  if (!parser) throw std::runtime_error("cannot create a parser");
  if (options.namespaceSeparator) XML_SetReturnNSTriplet(parser, 1);
  RecordingTrace trace(options.namespaceSeparator, options.suspendAtEveryEvent);
  tools::attachSink(parser, &trace);

  const std::size_t pieceSize = options.pieceSize ? options.pieceSize : document.size();
  std::size_t offset = 0;
  XML_ParseResult result = XML_ParseResult::Ok;
  do {
    const std::size_t length = std::min(pieceSize, document.size() - offset);
    // Ten bytes in pieces of 7 go in as 7, not final, then 3, final. An empty document still gets
    // one final call of length 0, because the loop tests its condition last.
    const bool isFinal = offset + length == document.size();
    if (options.useGetBuffer && length > 0) {
      void* buffer = XML_GetBuffer(parser, static_cast<int>(length));
      if (!buffer) {
        result = XML_ParseResult::Error;
        break;
      }
      std::copy_n(document.data() + offset, length, static_cast<char*>(buffer));
      result = XML_ParseBuffer(parser, static_cast<int>(length), isFinal);
    } else {
      result = XML_Parse(parser, document.data() + offset, static_cast<int>(length), isFinal);
    }
    // A suspended parser takes no new input until it has been resumed.
    while (result == XML_ParseResult::Suspended && outcome.resumptions < 1000000) {
      ++outcome.resumptions;
      result = XML_ResumeParser(parser);
    }
    offset += length;
  } while (result == XML_ParseResult::Ok && offset < document.size());

  outcome.result = result;
  outcome.error = XML_GetErrorCode(parser);
  outcome.line = XML_GetCurrentLineNumber(parser);
  outcome.column = XML_GetCurrentColumnNumber(parser);
  trace.finish();
  outcome.trace = trace.output();
  XML_ParserFree(parser);
  return outcome;
}

}  // namespace morvu::testing
