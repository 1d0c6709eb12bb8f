// Tables of documents that must fail. A row names the error and marks where
// it is reported with a caret under the document; expectErrorAtCaret pushes
// the document whole, in two pieces at every split and byte by byte, and each
// push must stop at that error and position.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "morvu.h"
#include "support/event_recorder.h"
#include "support/test_names.h"

namespace test_support {

// The caret holds a line break for each line of the document before the
// error's, then as many spaces as the error's column (characters, from 0) and
// "^": "<a>\n  </b>" fails at "\n    ^", line 2, column 4.
struct ErrorRow {
  const char* name;
  std::string document;
  std::string caret;
  XML_ErrorCode error;
  const XML_Char* encoding = nullptr;  // named at the parser's creation
};

struct CaretPosition {
  std::uint64_t line;
  std::uint64_t column;
};

// Line 0 for a caret without "^", which no parser reports.
inline CaretPosition positionOfCaret(const std::string& caret) {
  const std::size_t at = caret.find('^');
  if (at == std::string::npos) return {0, 0};
  const std::size_t lineBreak = caret.rfind('\n', at);
  const auto lineBreaks = std::count(caret.begin(), caret.begin() + static_cast<std::ptrdiff_t>(at), '\n');
  return {1 + static_cast<std::uint64_t>(lineBreaks), lineBreak == std::string::npos ? at : at - lineBreak - 1};
}

inline void PrintTo(const ErrorRow& row, std::ostream* out) {
  const CaretPosition at = positionOfCaret(row.caret);
  *out << row.name << ": " << quoted(row.document) << (row.encoding ? std::string(" in ") + row.encoding : "")
       << " fails with " << errorName(row.error) << " at " << at.line << ":" << at.column;
}

inline std::string errorRowName(const ::testing::TestParamInfo<ErrorRow>& row) { return row.param.name; }

namespace error_rows_detail {

inline void appendText(void* data, const XML_Char* text, int length) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

// Pushes the document cut at `cuts` (ascending, inside it), the last piece final.
inline void expectErrorWhenCut(const ErrorRow& row, const std::vector<std::size_t>& cuts, const Setup& setup,
                               const std::string& how) {
  SCOPED_TRACE(how);
  XML_Parser parser = XML_ParserCreate(row.encoding);
  ASSERT_NE(parser, nullptr);
  EventRecorder recorder;
  if (setup)
    setup(parser, &recorder);
  else
    recorder.listen(parser);
  std::size_t from = 0;
  bool failed = false;
  for (std::size_t i = 0; i <= cuts.size() && !failed; ++i) {
    const std::size_t to = i < cuts.size() ? cuts[i] : row.document.size();
    const bool last = i == cuts.size();
    failed = XML_Parse(parser, row.document.data() + from, static_cast<int>(to - from), last) == XML_ParseResult::Error;
    from = to;
  }
  const CaretPosition expected = positionOfCaret(row.caret);
  EXPECT_TRUE(failed);
  EXPECT_EQ(XML_GetErrorCode(parser), row.error) << XML_ErrorString(XML_GetErrorCode(parser));
  EXPECT_EQ(XML_GetCurrentLineNumber(parser), expected.line);
  EXPECT_EQ(XML_GetCurrentColumnNumber(parser), expected.column);
  // After an error no bytes are current: XML_DefaultCurrent has nothing to pass on.
  EXPECT_EQ(XML_GetCurrentByteCount(parser), 0);
  std::string forwarded;
  XML_SetUserData(parser, &forwarded);
  XML_SetDefaultHandler(parser, appendText);
  XML_DefaultCurrent(parser);
  EXPECT_EQ(forwarded, "");
  XML_ParserFree(parser);
}

}  // namespace error_rows_detail

// `setup` configures each parser (default: the content handlers).
inline void expectErrorAtCaret(const ErrorRow& row, const Setup& setup = {}) {
  using error_rows_detail::expectErrorWhenCut;
  expectErrorWhenCut(row, {}, setup, "whole");
  for (std::size_t split = 1; split < row.document.size(); ++split)
    expectErrorWhenCut(row, {split}, setup, "split at " + std::to_string(split));
  std::vector<std::size_t> everyByte;
  for (std::size_t cut = 1; cut < row.document.size(); ++cut) everyByte.push_back(cut);
  expectErrorWhenCut(row, everyByte, setup, "byte by byte");
}

}  // namespace test_support
