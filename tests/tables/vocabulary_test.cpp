/*
 * Pins the fixed answers the library gives about itself: the message for an error code, the
 * version as text and as numbers, and the feature list. The tests call public functions without
 * creating a parser and compare the results with literals, so a deliberate change to a message,
 * the version or a feature value needs a matching edit here. They share no state and can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "morvu.h"

namespace {

TEST(ErrorStringTest, EveryCodeHasItsMessageAndOthersHaveNone) {
  // The position in the array is the error code, so order is part of the check: index 4 holds the
  // text for code 4, and inserting one in the middle shifts every later code.
  const char* const expected[] = {
      nullptr,
      "out of memory",
      "syntax error",
      "no element found",
      "not well-formed (invalid token)",
      "unclosed token",
      "partial character",
      "mismatched tag",
      "duplicate attribute",
      "junk after document element",
      "illegal parameter entity reference",
      "undefined entity",
      "recursive entity reference",
      "asynchronous entity",
      "reference to invalid character number",
      "reference to binary entity",
      "reference to external entity in attribute",
      "XML or text declaration not at start of entity",
      "unknown encoding",
      "encoding specified in XML declaration is incorrect",
      "unclosed CDATA section",
      "error in processing external entity reference",
      "document is not standalone",
      "unexpected parser state - please send a bug report",
      "entity declared in parameter entity",
      "requested feature requires XML_DTD support in Morvu",
      "cannot change setting once parsing has begun",
      "unbound prefix",
      "must not undeclare prefix",
      "incomplete markup in parameter entity",
      "XML declaration not well-formed",
      "text declaration not well-formed",
      "illegal character(s) in public id",
      "parser suspended",
      "parser not suspended",
      "parsing aborted",
      "parsing finished",
      "cannot suspend in external parameter entity",
      "reserved prefix (xml) must not be undeclared or bound to another namespace name",
      "reserved prefix (xmlns) must not be declared or undeclared",
      "prefix must not be bound to one of the reserved namespace names",
      "invalid argument",
      "a successful prior call to function XML_GetBuffer is required",
      "limit on input amplification factor (from DTD and entities) breached",
  };
  // Ties the array to the loop bound below: a dropped text fails to compile instead of letting the
  // loop read past the end.
  static_assert(std::size(expected) == 44);
  for (int code = 0; code < 44; ++code) {
    const char* message = XML_ErrorString(static_cast<XML_ErrorCode>(code));
    if (!expected[code]) {
      EXPECT_EQ(message, nullptr) << code;
    } else {
      ASSERT_NE(message, nullptr) << code;
      EXPECT_STREQ(message, expected[code]) << code;
    }
  }
  // 44 is the first code past the array; the negative codes catch a lookup that tests only the
  // upper bound.
  for (int code : {44, 45, 1000, -1, -44}) EXPECT_EQ(XML_ErrorString(static_cast<XML_ErrorCode>(code)), nullptr) << code;
}

TEST(VersionTest, StringAndNumbersAgree) {
  EXPECT_STREQ(XML_MorvuVersion(), "morvu_2.5.0");
  const XML_VersionInfo info = XML_MorvuVersionInfo();
  EXPECT_EQ(info.major, 2);
  EXPECT_EQ(info.minor, 5);
  EXPECT_EQ(info.micro, 0);
  // Rebuilds the text from the numbers, so the two forms must agree even after the literals above
  // are edited for a new version.
  EXPECT_EQ(std::string(XML_MorvuVersion()),
            "morvu_" + std::to_string(info.major) + "." + std::to_string(info.minor) + "." + std::to_string(info.micro));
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
    // A list that ended too soon shows its null name here, which stops the walk before entry moves
    // past the terminator.
    ASSERT_NE(entry->name, nullptr);
    EXPECT_STREQ(entry->name, e.name);
    EXPECT_EQ(entry->value, e.value) << e.name;
    ++entry;
  }
  EXPECT_EQ(entry->code, XML_FeatureCode::End);
  EXPECT_EQ(entry->name, nullptr);
  EXPECT_EQ(entry->value, 0);
}

}  // namespace
