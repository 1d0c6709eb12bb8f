// The shortcuts of attribute values must give exactly what the plain path
// gives: a long list of words and spaces is scanned 16 bytes at a time once a
// space lies past its first 16 bytes, and a CDATA value whose only
// difference is a space at its start or end, or two in a row, is stored as
// written. Neither is taken in ISO-8859-1, which reads these ASCII documents
// alike; nor by a scan whose input ends within 16 bytes. Each value carries
// one awkward character (or a space that makes one) at every offset of its
// 16- and 32-byte blocks, in an empty-element tag and in a start tag, as an
// undeclared (CDATA) attribute and as a tokenized one; the events, the error
// and where it is must agree, also with the document cut in two anywhere.
#include <gtest/gtest.h>

#include <string>

#include "morvu.h"
#include "support/event_recorder.h"

namespace {

using test_support::EventRecorder;

// The events, then the error and its place, or "ok". split: the length of
// the first piece (the whole document in one from its length on).
std::string outcome(const std::string& document, const char* encoding, std::size_t split) {
  XML_Parser parser = XML_ParserCreate(encoding);
  EventRecorder recorder(parser);
  const std::string_view text = document;
  const bool parsed = split < text.size() ? recorder.parse(text.substr(0, split), false) == XML_ParseResult::Ok &&
                                                recorder.parse(text.substr(split)) == XML_ParseResult::Ok
                                          : recorder.parse(text) == XML_ParseResult::Ok;
  const std::string result = recorder.trace() + test_support::verdictOf(parser, parsed);
  XML_ParserFree(parser);
  return result;
}

// Path data whose spaces lie on either side of the block edges at 16, 32
// and 48 bytes, or on them.
constexpr const char* kLists[] = {
    "M 28.72 1424.3 L 13.0312 28.13125 L 8.1640 13.25 Z M 28.7265 14",
    "M 2814.7265 1424.33 L 397.03125 813.2031 L 8.16 1396.25 Z M 281",
};

// Inserted at every offset: what ends the block walk or changes the value.
constexpr const char* kAwkward[] = {" ", "\t", "\r", "\n", "\r\n", "&amp;", "&#32;", "<", "\"", "'", ">"};

TEST(AttributeValueFastPaths, AgreeWithThePlainPath) {
  for (const char* subset : {"", "<!ATTLIST a v NMTOKENS #IMPLIED>"}) {
    for (const char* list : kLists) {
      const std::string words = list;
      for (const char* awkward : kAwkward) {
        for (std::size_t at = 0; at <= words.size(); ++at) {
          const std::string value = words.substr(0, at) + awkward + words.substr(at);
          const std::string document = "<!DOCTYPE r [" + std::string(subset) + "]><r><a v=\"" + value + "\"/><a v='" +
                                       value + "' w=\"x\">t</a></r>";
          const std::string fast = outcome(document, nullptr, document.size());
          ASSERT_EQ(fast, outcome(document, "ISO-8859-1", document.size())) << document;
          // Cut in the value of the first tag, and before and after it.
          const std::size_t valueStart = document.find('"') + 1;
          for (std::size_t split = valueStart - 4; split < valueStart + value.size() + 4; ++split)
            ASSERT_EQ(fast, outcome(document, nullptr, split)) << document << " cut after " << split;
        }
      }
    }
  }
}

// Beyond ASCII the value is built, and a character stands for its reference.
TEST(AttributeValueFastPaths, ListsWithCharactersBeyondAscii) {
  const std::string words = kLists[0];
  for (std::size_t at = 0; at <= words.size(); ++at) {
    const auto document = [&](const char* character) {
      return "<r v=' " + words.substr(0, at) + character + words.substr(at) + " '/>";
    };
    EXPECT_EQ(outcome(document("\xC3\xA9"), nullptr, 0), outcome(document("&#233;"), nullptr, 0)) << at;
  }
}

}  // namespace
