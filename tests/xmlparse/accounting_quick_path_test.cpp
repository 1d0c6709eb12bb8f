// The inline quick path of the amplification accounting: wherever it takes a
// token it must count it as accountingAdmit would and give the same verdict
// (true); elsewhere it must leave the record untouched. Past the activation
// threshold it also takes tokens whose ratio a power of two bounds within the
// limit: that bound must hold for the float ratio exactly as computed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "morvu.h"
#include "xmlparse/parser.h"
#include "xmlparse/processor_kit.h"
#include "xmlparse/protection.h"

namespace morvu::detail {
namespace {

// The ratio the full judgement divides out, for `direct` direct bytes.
float ratioWith(XML_Parser parser, AccountingRecord record, std::uint64_t direct) {
  record.directBytes = direct;
  parser->m_amplification = record;
  return accountingGetCurrentAmplification(parser);
}

// Compares the quick path with the full accounting over a grid of starting records, limits and
// token lengths, and then checks two cases that the quick path must decline. Both sides start from
// the same record: the quick function gets a copy or the parser's own record, and the parser's
// record is set back before the full function runs. The parser is mainly a holder for
// m_amplification, which the tests write directly.
TEST(AccountingQuickPathTest, AgreesWithTheFullAccounting) {
  const std::uint64_t thresholds[] = {0, 10, 1000};
  // The values lie around the thresholds: 995 direct bytes plus a token of 1 stay below 1000, plus
  // a token of 16 they make 1011.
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
            // Rebuilt for each combination, because an admitted token changes the counts and would
            // shift the next one.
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
              // A count left behind here would be added a second time once the full accounting
              // takes the same token.
              EXPECT_EQ(quick.directBytes, start.directBytes);
            }
          }
  XML_ParserFree(parser);
}

// Past the threshold the bound takes a token only where the float ratio,
// from the first byte of the token on, is within the limit; and it takes
// every token while there are fewer indirect than direct bytes and the
// limit is at least 2. Rows sit on both sides of each power-of-two bound, at
// rounding-sensitive magnitudes, at infinity, and at random.
TEST(AccountingQuickPathTest, BoundAdmitsOnlyWhereTheRatioIsWithinTheLimit) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  ASSERT_NE(parser, nullptr);
  static const char bytes[16] = {};
  auto check = [&](std::uint64_t direct, std::uint64_t indirect, float limit, int length) {
    const AccountingRecord start{direct, indirect, 0, limit, 0};
    AccountingRecord quick = start;
    if (!accountingAdmitDirectQuickly(quick, bytes, bytes + length)) {
      EXPECT_FALSE(indirect < direct && limit >= 2.0f) << direct << " " << indirect << " " << limit;
      return;
    }
    const auto added = static_cast<std::uint64_t>(length);
    EXPECT_LE(ratioWith(parser, start, direct + std::min<std::uint64_t>(added, 1)), limit)
        << direct << " " << indirect << " " << limit;
    EXPECT_LE(ratioWith(parser, start, direct + added), limit) << direct << " " << indirect << " " << limit;
  };
  const float infinity = std::numeric_limits<float>::infinity();
  const float limits[] = {1.0f, 1.999f, 2.0f, 2.5f, 3.999f, 4.0f, 100.0f, 128.0f, 1e30f, infinity};
  const std::uint64_t directs[] = {1, 3, 1000, (1ull << 24) + 1, (1ull << 40) - 1, (1ull << 62) + 12345};
  for (float limit : limits)
    for (std::uint64_t direct : directs)
      for (int exponent = 0; exponent <= 8; ++exponent)
        for (std::int64_t offset : {-2, -1, 0, 1}) {
          const std::uint64_t indirect = (direct << exponent) + static_cast<std::uint64_t>(offset);
          for (int length : {0, 1, 16}) check(direct, indirect, limit, length);
        }
  std::mt19937_64 random(20270103);
  for (int round = 0; round < 20000; ++round) {
    const std::uint64_t direct = (random() >> (random() % 64)) | 1;
    const std::uint64_t indirect = random() >> (random() % 64);
    const float limit = std::uniform_real_distribution<float>(1.0f, 300.0f)(random);
    check(direct, indirect, limit, static_cast<int>(random() % 17));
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
  // Letters and not zero bytes, since NUL is not a legal character in XML.
  static const char bytes[16] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p'};
  XML_Parser parser = XML_ParserCreate(nullptr);
  ASSERT_NE(parser, nullptr);
  // Whatever this call counts does not matter: the record is overwritten before each measurement.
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
            // Must be copied before the record is reset for the full judgement, or the quick
            // result would be lost.
            const AccountingRecord afterQuick = parser->m_amplification;
            parser->m_amplification = start;
            const bool full = accountingAdmitCharacterData(parser, enc, bytes, bytes + length, __LINE__,
                                                           AccountKind::Direct, &refusedFull);
            EXPECT_EQ(quick, full) << direct << " " << indirect << " " << threshold << " " << limit << " " << length;
            EXPECT_EQ(afterQuick.directBytes, parser->m_amplification.directBytes);
            EXPECT_EQ(afterQuick.indirectBytes, parser->m_amplification.indirectBytes);
            // The refused place has a meaning only after a refusal, so it is left uncompared when
            // the run was admitted.
            if (!full) {
              EXPECT_EQ(refusedQuick, refusedFull);
            }
          }
  XML_ParserFree(parser);
}

// Sends the standard error stream to a scratch file meanwhile: a traced parse
// writes a line per token.
class SilencedStderr {
 public:
  SilencedStderr() : file_(std::tmpfile()) {
    std::fflush(stderr);
    saved_ = dup(2);
    if (file_) dup2(fileno(file_), 2);
  }
  ~SilencedStderr() {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    if (file_) std::fclose(file_);
  }

 private:
  std::FILE* file_;
  int saved_;
};

struct DocumentVerdict {
  XML_ParseResult result;
  XML_ErrorCode error;
  std::uint64_t line, column;
  std::int64_t byteIndex;
  std::uint64_t direct, indirect;
  bool onQuickPath;  // the next direct byte would take the quick path
  bool operator==(const DocumentVerdict&) const = default;
};

void PrintTo(const DocumentVerdict& v, std::ostream* out) {
  *out << XML_ErrorString(v.error) << " at " << v.line << ":" << v.column << " (byte " << v.byteIndex << "), direct "
       << v.direct << ", indirect " << v.indirect << (v.onQuickPath ? ", quick" : "");
}

// Entity text first raises the ratio to about 2.3; then data with "&amp;"
// and character references lowers it.
const std::string kReferencesDocument = [] {
  std::string doc = "<!DOCTYPE r [<!ENTITY e '0123456789'>]>\n<r>\n";
  for (int i = 0; i < 25; ++i) doc += "<i>&e;&e;</i>\n";
  for (int i = 0; i < 80; ++i) doc += "<i n='A &amp; B'>Smith &amp; Sons&#10;</i>\n";
  return doc + "</r>\n";
}();

DocumentVerdict parseReferences(std::uint64_t threshold, float limit, std::size_t pieceSize, bool traced) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetBillionLaughsAttackProtectionActivationThreshold(parser, threshold);
  XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, limit);
  if (traced) parser->m_amplification.traceLevel = 2;  // every token takes accountingAdmit
  const std::string& doc = kReferencesDocument;
  XML_ParseResult result = XML_ParseResult::Ok;
  {
    SilencedStderr silence;
    for (std::size_t done = 0; done < doc.size() && result == XML_ParseResult::Ok; done += pieceSize) {
      const std::size_t length = std::min(pieceSize, doc.size() - done);
      result = XML_Parse(parser, doc.data() + done, static_cast<int>(length), done + length == doc.size());
    }
  }
  AccountingRecord next = parser->m_amplification;
  next.traceLevel = 0;
  static const char oneByte[1] = {'x'};
  const DocumentVerdict verdict{result,
                                XML_GetErrorCode(parser),
                                XML_GetCurrentLineNumber(parser),
                                XML_GetCurrentColumnNumber(parser),
                                XML_GetCurrentByteIndex(parser),
                                parser->m_amplification.directBytes,
                                parser->m_amplification.indirectBytes,
                                accountingAdmitDirectQuickly(next, oneByte, oneByte + 1)};
  XML_ParserFree(parser);
  return verdict;
}

// The quick path against the traced parse, whose every token is judged by
// dividing: same verdicts, places and counts for every threshold, limit and
// piece size; and a document that ends with fewer indirect than direct bytes
// ends on the quick path whenever the limit is at least 2.
TEST(AccountingQuickPathTest, DocumentWithReferencesGivesTheVerdictsOfTheTracedParse) {
  const std::uint64_t thresholds[] = {0, 300, 1500};
  const float limits[] = {1.0f, 1.2f, 2.0f, 2.3f, 2.6f, 3.0f, 100.0f};
  for (std::uint64_t threshold : thresholds)
    for (float limit : limits)
      for (std::size_t pieceSize : {std::size_t{13}, kReferencesDocument.size()}) {
        const DocumentVerdict quick = parseReferences(threshold, limit, pieceSize, false);
        DocumentVerdict traced = parseReferences(threshold, limit, pieceSize, true);
        traced.onQuickPath = quick.onQuickPath;  // judged on the record, compared below
        EXPECT_EQ(quick, traced) << "threshold " << threshold << ", limit " << limit << ", pieces " << pieceSize;
        if (quick.error == XML_ErrorCode::NoError && limit >= 2.0f && quick.indirect < quick.direct) {
          EXPECT_TRUE(quick.onQuickPath) << "threshold " << threshold << ", limit " << limit;
        }
      }
}

// Apart from the trace value of 2 the first record is harmless: nothing counted and a threshold of
// 1000. In the second, UINT64_MAX - 1 plus 4 would wrap round to 2, which would look like a tiny
// count below the threshold, so the function has to decline before adding.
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
