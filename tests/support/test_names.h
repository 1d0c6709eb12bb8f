// Names and printouts for the rows of value-parameterised tests, so that a
// test list and a failure show what a row is about, the same in every build.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

#include "morvu.h"

namespace test_support {

// A test name made of `text`: letters and digits are kept, every other run
// of bytes becomes one "_". Long texts are cut; empty ones give "Row".
inline std::string identifierFrom(std::string_view text, std::size_t maxLength = 64) {
  std::string name;
  bool gap = false;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      if (gap && !name.empty()) name += '_';
      gap = false;
      name += c;
      if (name.size() >= maxLength) break;
    } else {
      gap = true;
    }
  }
  return name.empty() ? "Row" : name;
}

// The row's position and a word for it: for tables whose rows carry no name
// of their own, so the names stay unique.
inline std::string indexedName(std::size_t index, std::string_view words) {
  return std::to_string(index) + "_" + identifierFrom(words, 48);
}

// Name generator for rows that name themselves: `Member` is the field.
template <auto Member>
struct NameFromField {
  template <class Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    return identifierFrom(info.param.*Member);
  }
};

// Name generator for rows whose field describes them but may repeat:
// the row's position, then the field.
template <auto Member>
struct IndexedNameFromField {
  template <class Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    return indexedName(info.index, info.param.*Member);
  }
};

// The text with its bytes escaped, in quotes, as GoogleTest prints strings.
inline std::string quoted(std::string_view text) { return ::testing::PrintToString(std::string(text)); }
inline std::string quoted(const char* text) { return text ? quoted(std::string_view(text)) : "null"; }
inline std::string quoted(const std::string& text) { return quoted(std::string_view(text)); }

// The bytes as hex pairs, for failures on byte soup that quoting would garble.
inline std::string hexBytes(std::string_view text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char b : text) {
    if (!hex.empty()) hex += ' ';
    hex += digits[b >> 4];
    hex += digits[b & 0xF];
  }
  return hex;
}

// An error code as its message and number.
inline std::string errorName(XML_ErrorCode code) {
  const char* message = XML_ErrorString(code);  // none for NoError
  return std::string(message ? message : "no error") + " (" + std::to_string(static_cast<int>(code)) + ")";
}

}  // namespace test_support
