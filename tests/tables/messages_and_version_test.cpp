/*
 * Checks the constant information the public API reports: error messages, version numbers and the
 * feature list. The three tests share no state and create no parser, so they can run in any order.
 * Error codes are compared with the header's own list and the version with its macros, while
 * feature entries are compared with literals, so a changed feature default must be changed here
 * too.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "morvu.h"

namespace {

// The header's list is the one source of the codes: each C constant, C++
// enumerator and message comes from it, so the test checks that they agree
// with it and with each other, and a few messages as clients see them.
TEST(ErrorStringTest, EveryCodeHasItsListedMessageAndOthersHaveNone) {
  struct Listed {
    const char* name;
    int value;
    XML_ErrorCode cxx;
    int c;
    const char* message;
  };
  // One expansion per listed code: # turns the name into text for failure output, and ## builds
  // the C constant's name, so a code lacking either form does not compile.
  const Listed listed[] = {
#define MORVU_LISTED(name, value, message) {#name, value, XML_ErrorCode::name, XML_ErrorCode_##name, message},
      MORVU_ERROR_CODES(MORVU_LISTED)
#undef MORVU_LISTED
  };
  ASSERT_EQ(std::size(listed), 47u);
  for (std::size_t i = 0; i < std::size(listed); ++i) {
    const Listed& code = listed[i];
    // Index i must hold code i + 1, from 1 at index 0 to 47 at index 46, so a gap, duplicate or
    // reordering fails here.
    EXPECT_EQ(code.value, static_cast<int>(i) + 1) << code.name;
    EXPECT_EQ(static_cast<int>(code.cxx), code.value) << code.name;
    EXPECT_EQ(code.c, code.value) << code.name;
    // ASSERT rather than EXPECT, because strlen on the next line must not receive null.
    ASSERT_NE(code.message, nullptr) << code.name;
    EXPECT_GT(std::strlen(code.message), 0u) << code.name;
    const char* message = XML_ErrorString(code.cxx);
    ASSERT_NE(message, nullptr) << code.name;
    EXPECT_STREQ(message, code.message) << code.name;
  }
  EXPECT_EQ(XML_ErrorString(XML_ErrorCode::NoError), nullptr);
  // 48 is the first value past the last listed code.
  for (int code : {48, 49, 1000, -1, -44}) EXPECT_EQ(XML_ErrorString(static_cast<XML_ErrorCode>(code)), nullptr) << code;

  EXPECT_STREQ(XML_ErrorString(XML_ErrorCode::OutOfMemory), "out of memory");
  EXPECT_STREQ(XML_ErrorString(XML_ErrorCode::MismatchedTag), "mismatched tag");
  EXPECT_STREQ(XML_ErrorString(XML_ErrorCode::AmplificationLimitBreached),
               "limit on input amplification factor (from DTD and entities) breached");
}

TEST(VersionTest, LibraryReportsTheVersionOfItsHeader) {
  const std::string expected = std::to_string(MORVU_VERSION_MAJOR) + "." + std::to_string(MORVU_VERSION_MINOR) + "." +
                               std::to_string(MORVU_VERSION_PATCH);
  EXPECT_EQ(std::string(XML_MorvuVersion()), "morvu_" + expected);
  const XML_VersionInfo info = XML_MorvuVersionInfo();
  EXPECT_EQ(info.major, MORVU_VERSION_MAJOR);
  EXPECT_EQ(info.minor, MORVU_VERSION_MINOR);
  EXPECT_EQ(info.micro, MORVU_VERSION_PATCH);
}

TEST(FeatureListTest, ExactEntriesInOrderEndingWithEnd) {
  struct Expected {
    XML_FeatureCode code;
    const char* name;
    std::int64_t value;
  };
  const Expected expected[] = {
      {XML_FeatureCode::CharSize, "sizeof(XML_Char)", 1},
      {XML_FeatureCode::LCharSize, "sizeof(XML_LChar)", 1},
      {XML_FeatureCode::DtdSupport, "XML_DTD", 0},
      {XML_FeatureCode::ContextBytes, "XML_CONTEXT_BYTES", 1024},
      {XML_FeatureCode::NamespaceSupport, "XML_NS", 0},
      {XML_FeatureCode::AmplificationMaxDefault, "XML_BLAP_MAX_AMP", 100},
      {XML_FeatureCode::AmplificationThresholdDefault, "XML_BLAP_ACT_THRES", 8388608},
  };
  const XML_FeatureEntry* entry = XML_GetFeatureList();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry, XML_GetFeatureList());  // one static array
  for (const Expected& e : expected) {
    EXPECT_EQ(entry->code, e.code);
    // If the list ends early, entry is at the terminator with its null name, and this stops the
    // walk before it steps past the array.
    ASSERT_NE(entry->name, nullptr);
    EXPECT_STREQ(entry->name, e.name);
    EXPECT_EQ(entry->value, e.value) << e.name;
    ++entry;
  }
  // After seven steps entry must be at the terminator, so an extra feature also fails here.
  EXPECT_EQ(entry->code, XML_FeatureCode::End);
  EXPECT_EQ(entry->name, nullptr);
  EXPECT_EQ(entry->value, 0);
}

}  // namespace
