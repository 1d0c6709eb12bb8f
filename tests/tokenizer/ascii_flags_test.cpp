// The ASCII flag table against the written-out definition of each flag, and
// the vector run finders against a plain loop over the table.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/test_names.h"
#include "support/transcode.h"
#include "tokenizer/ascii_runs.h"
#include "tokenizer/scanner_fixture.h"

namespace morvu::detail {
namespace {

using test_support::hexBytes;

// These five bytes are the holes in the printable range that oneColumn otherwise accepts, so every
// definition built on oneColumn leaves them out as well. The native definitions and the name
// definitions do not go through this function.
bool remappable(unsigned b) { return b == '$' || b == '@' || b == '\\' || b == '^' || b == '`'; }

// The upper bound stops after 'z' (0x7A), so '{', '|', '}', '~' and 0x7F fail along with the bytes
// from 0x80. Tab passes, while CR and LF fail because they lie below 0x20.
bool oneColumn(unsigned b) { return b == '\t' || (b >= 0x20 && b < 0x7B && !remappable(b)); }
bool plainData(unsigned b) { return b != '\t' && oneColumn(b) && b != '<' && b != '&' && b != ']'; }
bool plainValueData(unsigned b) { return plainData(b) && b != '"' && b != '\''; }
bool plainValueWord(unsigned b) { return plainValueData(b) && b != ' '; }
// Starts from oneColumn and not from plainData, so '<' and ']' pass here although plainValueWord
// refuses both.
bool inertInValue(unsigned b) {
  return oneColumn(b) && b != ' ' && b != '\t' && b != '"' && b != '\'' && b != '&';
}
// Digits, '-' and '.' pass, so this describes a character inside a name and not one that may start
// it.
bool inertInName(unsigned b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
         b == '_' || b == ':';
}
bool plainNameChar(unsigned b) { return inertInName(b) && b != ':'; }
// Built from a plain range instead of oneColumn, so '$', '@' and the bytes 0x7B to 0x7F pass here
// and fail in plainValueWord.
bool nativeValueWord(unsigned b) { return b > ' ' && b < 0x80 && b != '"' && b != '\'' && b != '<' && b != '&'; }
// LF passes but CR does not, so a run has to stop at a CR. Tab passes too, unlike in plainData.
bool nativeContentData(unsigned b) {
  return (b >= ' ' || b == '\t' || b == '\n') && b < 0x80 && b != '<' && b != '&' && b != ']';
}
bool plainPiData(unsigned b) { return b != '\t' && oneColumn(b) && b != '?'; }

struct FlagRow {
  const char* name;
  AsciiFlag flag;
  bool (*definition)(unsigned);
};

// Lets a failure message show the flag's name instead of the raw bytes of the row.
std::ostream& operator<<(std::ostream& out, const FlagRow& row) { return out << row.name; }

class AsciiFlagTest : public ::testing::TestWithParam<FlagRow> {};

// Each definition is false from 0x80 up, so this also proves that the table sets none of these
// flags for non-ASCII bytes.
TEST_P(AsciiFlagTest, TableMatchesTheDefinition) {
  for (unsigned b = 0; b < 256; ++b) EXPECT_EQ(hasAsciiFlag(b, GetParam().flag), GetParam().definition(b)) << b;
}

// The row names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Flags, AsciiFlagTest,
                         ::testing::Values(FlagRow{"OneColumn", AsciiFlag::OneColumn, oneColumn},
                                           FlagRow{"PlainData", AsciiFlag::PlainData, plainData},
                                           FlagRow{"PlainValueData", AsciiFlag::PlainValueData, plainValueData},
                                           FlagRow{"PlainValueWord", AsciiFlag::PlainValueWord, plainValueWord},
                                           FlagRow{"InertInValue", AsciiFlag::InertInValue, inertInValue},
                                           FlagRow{"InertInName", AsciiFlag::InertInName, inertInName},
                                           FlagRow{"PlainNameChar", AsciiFlag::PlainNameChar, plainNameChar},
                                           FlagRow{"NativeValueWord", AsciiFlag::NativeValueWord, nativeValueWord},
                                           FlagRow{"NativeContentData", AsciiFlag::NativeContentData,
                                                   nativeContentData},
                                           FlagRow{"PlainPiData", AsciiFlag::PlainPiData, plainPiData}),
                         [](const ::testing::TestParamInfo<FlagRow>& row) { return std::string(row.param.name); });

// Random runs of flagged bytes followed by anything, from every start.
template <AsciiFlag Flag>
void checkByteRuns(const char* label) {
  // The fixed seed makes a failing round come back on the next run.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> anyByte(0, 255), runLength(0, 40);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    // Two of three positions give a letter, the third a byte from ' ' to '/'. For i = 6 that byte
    // is '&', which already ends a PlainData run inside this part.
    for (int i = runLength(rng); i > 0; --i) text += static_cast<char>(i % 3 ? 'a' + i % 26 : ' ' + i % 16);
    // This byte is added in every round, so the text is never empty.
    text += static_cast<char>(anyByte(rng));
    for (int i = runLength(rng); i > 0; --i) text += static_cast<char>(anyByte(rng));
    scan_test::ExactBuffer buffer(text);
    // The last start equals the end, which checks that an empty range returns its own start.
    for (const char* start = buffer.begin(); start <= buffer.end(); ++start) {
      const char* expected = start;
      while (expected != buffer.end() && hasAsciiFlag(static_cast<unsigned char>(*expected), Flag)) ++expected;
      ASSERT_EQ(skipAsciiRun<Flag>(start, buffer.end()), expected)
          << label << " from " << start - buffer.begin() << " of " << hexBytes(text);
      // The extra parentheses keep the comma between the template arguments from splitting the
      // macro's arguments.
      ASSERT_EQ((skipAsciiRun<Flag, false>(start, buffer.end())), expected)
          << label << " without the first-byte answer, from " << start - buffer.begin() << " of " << hexBytes(text);
    }
  }
}

// InertInValue and InertInName have no run here; the table test above is what covers them in this
// suite.
TEST(AsciiRunTest, ByteRunsEndAtTheFirstUnflaggedByte) {
  checkByteRuns<AsciiFlag::OneColumn>("OneColumn");
  checkByteRuns<AsciiFlag::PlainData>("PlainData");
  checkByteRuns<AsciiFlag::PlainValueData>("PlainValueData");
  checkByteRuns<AsciiFlag::PlainValueWord>("PlainValueWord");
  checkByteRuns<AsciiFlag::PlainNameChar>("PlainNameChar");
  checkByteRuns<AsciiFlag::NativeValueWord>("NativeValueWord");
  checkByteRuns<AsciiFlag::NativeContentData>("NativeContentData");
  checkByteRuns<AsciiFlag::PlainPiData>("PlainPiData");
}

// Over units, the vector part may stop early (the caller finishes unit by
// unit) but never past the first unflagged unit.
template <bool BigEndian>
void checkUnitRuns(const char* label) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> anyUnit(0, 0xFFFF), runLength(0, 50), pick(0, 5);
  for (int round = 0; round < 1000; ++round) {
    std::u16string units;
    auto put = [&](unsigned u) { units += static_cast<char16_t>(u); };
    for (int i = runLength(rng); i > 0; --i) put('a' + static_cast<unsigned>(i) % 26);
    const int odd = pick(rng);
    // 0x161 and 0xFF61 share the low byte of 'a', so a finder that ignored the high byte would run
    // past them. '$' has a zero high byte but lacks the flag. The other three draws of six take a
    // random unit.
    put(odd == 0 ? 0x100u + 'a' : odd == 1 ? 0xFF00u + 'a' : odd == 2 ? '$' : static_cast<unsigned>(anyUnit(rng)));
    for (int i = runLength(rng); i > 0; --i) put(static_cast<unsigned>(anyUnit(rng)));
    const std::string text = test_support::utf16Bytes(units, BigEndian);
    scan_test::ExactBuffer buffer(text);
    // Steps of two bytes keep the start on a unit boundary; an odd start would pair bytes of
    // neighbouring units.
    for (const char* start = buffer.begin(); start < buffer.end(); start += 2) {
      const char* expected = start;
      while (expected != buffer.end()) {
        // The high byte comes first in big-endian order and second in little-endian order.
        const unsigned hi = static_cast<unsigned char>(expected[BigEndian ? 0 : 1]);
        const unsigned lo = static_cast<unsigned char>(expected[BigEndian ? 1 : 0]);
        if (hi != 0 || !hasAsciiFlag(lo, AsciiFlag::OneColumn)) break;
        expected += 2;
      }
      // The result may fall short of expected. With SSE2 that is accepted only when fewer than 32
      // bytes, or 16 units, remain after it.
      const char* found = skipAsciiUnitRun<AsciiFlag::OneColumn, BigEndian>(start, buffer.end());
      ASSERT_LE(found, expected) << label << " from " << start - buffer.begin() << " of " << hexBytes(text);
#if defined(__SSE2__)
      // Only the vector version covers whole groups; the portable one leaves every unit to the caller.
      ASSERT_TRUE(found == expected || buffer.end() - found < 32)
          << label << " stopped early inside a whole group, from " << start - buffer.begin();
#endif
    }
  }
}

TEST(AsciiRunTest, UnitRunsNeverPassTheFirstUnflaggedUnit) {
  checkUnitRuns<false>("UTF-16LE");
  checkUnitRuns<true>("UTF-16BE");
}

}  // namespace
}  // namespace morvu::detail
