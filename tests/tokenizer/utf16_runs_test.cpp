// The UTF-16 family skips runs of ASCII units in whole groups of 8 inside
// names, attribute values and data. For every unit value at every offset of
// a run, the answer must stop exactly at the first unit that fails the unit
// rule, or where fewer than 8 units are left; in both byte orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/transcode.h"
#include "tokenizer/byte_class_tables.h"
#include "tokenizer/families.h"

namespace morvu::detail {
namespace {

// Units that pass every test below, then `probe` at `offset`, then more passing units.
std::string unitsWithProbe(std::uint16_t probe, int offset, int length, bool bigEndian) {
  std::u16string units;
  for (int i = 0; i < length; ++i) units += i == offset ? char16_t{probe} : static_cast<char16_t>('a' + i % 26);
  return test_support::utf16Bytes(units, bigEndian);
}

struct SkipRow {
  const char* name;
  std::function<bool(std::uint16_t)> passes;  // the unit rule
  std::function<const char*(const char*, const char*, bool)> skip;
};

void PrintTo(const SkipRow& row, std::ostream* os) { *os << row.name; }

template <bool BigEndian>
using Family = Utf16Family<BigEndian>;

bool asciiWithFlag(std::uint16_t u, AsciiFlag flag) { return u < 0x80 && hasAsciiFlag(u, flag); }

const SkipRow kRows[] = {
    {"NameChars",
     [](std::uint16_t u) {
       return u < 0x80 && u != ':' && hasAsciiFlag(u, AsciiFlag::InertInName);
     },
     [](const char* p, const char* end, bool be) {
       return be ? Family<true>::skipAsciiNameChars(p, end) : Family<false>::skipAsciiNameChars(p, end);
     }},
    {"PlainValueWord", [](std::uint16_t u) { return asciiWithFlag(u, AsciiFlag::PlainValueWord); },
     [](const char* p, const char* end, bool be) {
       return be ? Family<true>::skipFlaggedAscii<AsciiFlag::PlainValueWord>(p, end)
                 : Family<false>::skipFlaggedAscii<AsciiFlag::PlainValueWord>(p, end);
     }},
    {"PlainData", [](std::uint16_t u) { return asciiWithFlag(u, AsciiFlag::PlainData); },
     [](const char* p, const char* end, bool be) {
       return be ? Family<true>::skipFlaggedAscii<AsciiFlag::PlainData>(p, end)
                 : Family<false>::skipFlaggedAscii<AsciiFlag::PlainData>(p, end);
     }},
};

class Utf16GroupSkipTest : public ::testing::TestWithParam<SkipRow> {};

TEST_P(Utf16GroupSkipTest, StopsAtTheFirstFailingUnitOrTheLastWholeGroup) {
  const SkipRow& row = GetParam();
  std::vector<std::uint16_t> probes;
  for (unsigned u = 0; u < 0x200; ++u) probes.push_back(static_cast<std::uint16_t>(u));
  for (unsigned high : {0x2D00u, 0x4100u, 0x6100u, 0x8000u, 0xD800u, 0xFF00u})
    for (unsigned low : {0x00u, 0x2Du, 0x41u, 0x61u, 0xFFu}) probes.push_back(static_cast<std::uint16_t>(high | low));
  constexpr int kLength = 21;  // two whole groups and five units
#if defined(__SSE2__)
  constexpr bool kGroupsSkipped = true;
#else
  constexpr bool kGroupsSkipped = false;  // the unit loops do all the work
#endif
  for (const bool bigEndian : {false, true}) {
    for (std::uint16_t probe : probes) {
      for (int offset = 0; offset < kLength; ++offset) {
        const std::string bytes = unitsWithProbe(probe, offset, kLength, bigEndian);
        const std::vector<char> exact(bytes.begin(), bytes.end());  // no slack after the end
        const char* const begin = exact.data();
        const char* stop = row.skip(begin, begin + exact.size(), bigEndian);
        const int firstFailing = row.passes(probe) ? kLength : offset;
        const int expected = kGroupsSkipped ? std::min(firstFailing, kLength / 8 * 8) : 0;
        ASSERT_EQ(stop - begin, 2 * expected) << row.name << " probe " << probe << " at " << offset
                                              << (bigEndian ? " BE" : " LE");
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, Utf16GroupSkipTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<SkipRow>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace morvu::detail
