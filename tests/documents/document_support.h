// Helpers for the whole-document tests: fixtures, transcoding, and parsing a
// document in pieces into an event trace.
#ifndef MORVU_TESTS_DOCUMENTS_DOCUMENT_SUPPORT_H
#define MORVU_TESTS_DOCUMENTS_DOCUMENT_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "morvu.h"

namespace morvu::testing {

std::string readFile(const std::string& path);
std::string fixturePath(const std::string& fileName);

enum class TargetEncoding { Utf16Le, Utf16Be, Latin1 };

// The encoding name written into the XML declaration of a transcoded document.
const char* declaredName(TargetEncoding target);

// Re-encodes a UTF-8 document: UTF-16 with a byte order mark, ISO-8859-1
// without one. The XML declaration (which the document must have) is made to
// declare the new encoding. Characters ISO-8859-1 lacks are a test bug.
std::string transcode(const std::string& utf8Document, TargetEncoding target);

// The trace of the same document read in another encoding: only the encoding
// named in the xml-decl line differs.
std::string withDeclaredEncoding(const std::string& trace, const char* encodingName);

struct PushOptions {
  std::size_t pieceSize = 0;        // 0: the whole document in one call
  bool useGetBuffer = false;        // XML_GetBuffer + XML_ParseBuffer instead of XML_Parse
  bool suspendAtEveryEvent = false; // stop (resumable) in every handler, then resume
  char namespaceSeparator = 0;      // non-zero: a namespace-aware parser with triplets
};

struct PushResult {
  XML_ParseResult result = XML_ParseResult::Error;
  XML_ErrorCode error = XML_ErrorCode::NoError;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::string trace;
  int resumptions = 0;
};

// Parses the document with a fresh parser and records its events.
PushResult pushDocument(const std::string& document, const PushOptions& options);

}  // namespace morvu::testing

#endif  // MORVU_TESTS_DOCUMENTS_DOCUMENT_SUPPORT_H
