// The inline quick path of the amplification accounting: wherever it takes a
// token it must count it as accountingAdmit would and give the same verdict
// (true); elsewhere it must leave the record untouched.
#include <gtest/gtest.h>

#include <cstdint>

#include "morvu.h"
#include "xmlparse/parser.h"
#include "xmlparse/processor_kit.h"
#include "xmlparse/protection.h"

namespace morvu::detail {
namespace {

TEST(AccountingQuickPathTest, AgreesWithTheFullAccounting) {
  const std::uint64_t thresholds[] = {0, 10, 1000};
  const std::uint64_t directs[] = {0, 5, 995, 1000, 5000};
  const std::uint64_t indirects[] = {0, 3, 999, 100000};
  const float limits[] = {1.0f, 2.5f, 100.0f};
  static const char bytes[16] = {};
  XML_Parser parser = XML_ParserCreate(nullptr);
  ASSERT_NE(parser, nullptr);
  for (std::uint64_t threshold : thresholds)
    for (std::uint64_t direct : directs)
      for (std::uint64_t indirect : indirects)
        for (float limit : limits)
          for (int length : {0, 1, 16}) {
            const AccountingRecord start{direct, indirect, 0, limit, threshold};
            AccountingRecord quick = start;
            const bool taken = accountingAdmitDirectQuickly(quick, bytes, bytes + length);
            parser->m_amplification = start;
            const bool verdict = accountingAdmit(parser, bytes, bytes + length, __LINE__, AccountKind::Direct);
            if (taken) {
              EXPECT_TRUE(verdict) << direct << " " << indirect << " " << threshold << " " << limit;
              EXPECT_EQ(quick.directBytes, parser->m_amplification.directBytes);
              EXPECT_EQ(quick.indirectBytes, parser->m_amplification.indirectBytes);
            } else {
              EXPECT_EQ(quick.directBytes, start.directBytes);
            }
          }
  XML_ParserFree(parser);
}

// Runs of character data take the quick path first: the verdict, the count
// and the refused place must be those of the judgement by characters.
TEST(AccountingQuickPathTest, CharacterDataAgreesWithTheJudgementByCharacters) {
  const std::uint64_t thresholds[] = {0, 10, 1000};
  const std::uint64_t directs[] = {0, 5, 995, 1000, 5000};
  const std::uint64_t indirects[] = {0, 3, 999, 100000};
  const float limits[] = {1.0f, 2.5f, 100.0f};
  static const char bytes[16] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p'};
  XML_Parser parser = XML_ParserCreate(nullptr);
  ASSERT_NE(parser, nullptr);
  ASSERT_EQ(XML_Parse(parser, "<a>", 3, 0), XML_ParseResult::Ok);  // the encoding is known
  const Encoding* enc = parser->m_scanEncoding;
  for (std::uint64_t threshold : thresholds)
    for (std::uint64_t direct : directs)
      for (std::uint64_t indirect : indirects)
        for (float limit : limits)
          for (int length : {1, 2, 16}) {
            const AccountingRecord start{direct, indirect, 0, limit, threshold};
            const char* refusedQuick = nullptr;
            const char* refusedFull = nullptr;
            parser->m_amplification = start;
            const bool quick = admitCharacterData(parser, enc, bytes, bytes + length, __LINE__, AccountKind::Direct,
                                                  &refusedQuick);
            const AccountingRecord afterQuick = parser->m_amplification;
            parser->m_amplification = start;
            const bool full = accountingAdmitCharacterData(parser, enc, bytes, bytes + length, __LINE__,
                                                           AccountKind::Direct, &refusedFull);
            EXPECT_EQ(quick, full) << direct << " " << indirect << " " << threshold << " " << limit << " " << length;
            EXPECT_EQ(afterQuick.directBytes, parser->m_amplification.directBytes);
            EXPECT_EQ(afterQuick.indirectBytes, parser->m_amplification.indirectBytes);
            if (!full) {
              EXPECT_EQ(refusedQuick, refusedFull);
            }
          }
  XML_ParserFree(parser);
}

TEST(AccountingQuickPathTest, StepsAsideForTracingAndOverflow) {
  static const char bytes[4] = {};
  AccountingRecord traced{0, 0, 2, 100.0f, 1000};
  EXPECT_FALSE(accountingAdmitDirectQuickly(traced, bytes, bytes + 4));
  AccountingRecord full{UINT64_MAX - 1, 0, 0, 100.0f, 1000};
  EXPECT_FALSE(accountingAdmitDirectQuickly(full, bytes, bytes + 4));
  EXPECT_EQ(full.directBytes, UINT64_MAX - 1);
}

}  // namespace
}  // namespace morvu::detail
