// Mixed UTF-8 text is taken 16 bytes at a time in data runs. On long runs of
// mostly valid text with the occasional faulty sequence, the content and
// CDATA scanners must answer as their byte-class loop does, and the block
// step must stop at a character boundary no later than the byte loop would.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <string_view>

#include "morvu.h"
#include "support/fast_path_references.h"
#include "support/test_names.h"
#include "tokenizer/scanner.h"
#include "tokenizer/scanner_fixture.h"

namespace morvu::detail {
namespace {

using test_support::hexBytes;

using namespace scan_test;
using Single = Scanner<SingleByteFamily>;

const std::string_view validPieces[] = {
    "a", "text ", "The quick brown fox ", "\xC3\xA9", "\xC3\xA0 la ", "\xCE\xB5\xCF\x80\xCE\xB9", "\xE4\xB8\xAD",
    "\xE4\xBC\x9A\xE8\xAE\xAE", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", "\xEF\xBF\xBD", "\xED\x9F\xBF",
    "\xE0\xA0\x80", "\xF0\x90\x80\x80", "\xC2\x80", "\xDF\xBF", "\xEF\xBF\xBC",
};
// Each breaks the rules somewhere, or ends a data run.
const std::string_view faultyPieces[] = {
    "\xC0\x80", "\xC1\xBF", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xED\xBF\xBF", "\xEF\xBF\xBE", "\xEF\xBF\xBF",
    "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF", "\x80", "\xC3", "\xE4\xB8", "\xF0\x9F\x98",
    "\xC3\xC3", "<", "&", "]", "]]>", "\n", "\r", "\t", "$", "\x01", "\x7F",
};

std::string mixedText(std::mt19937& rng, std::size_t length) {
  std::uniform_int_distribution<std::size_t> valid(0, std::size(validPieces) - 1),
      faulty(0, std::size(faultyPieces) - 1);
  std::uniform_int_distribution<int> coin(0, 40);
  std::string text;
  while (text.size() < length) text += coin(rng) ? validPieces[valid(rng)] : faultyPieces[faulty(rng)];
  return text;
}

TEST(Utf8DataRunTest, ScannersAgreeWithTheByteClassLoop) {
  std::mt19937 rng(2412);
  std::uniform_int_distribution<std::size_t> length(0, 160);
  for (const Encoding* enc : {&encUtf8, &encUtf8Ns, &encUtf8Internal}) {
    for (int round = 0; round < 300; ++round) {
      const std::string text = mixedText(rng, length(rng));
      ExactBuffer buffer(text);
      for (const char* start = buffer.begin(); start <= buffer.end(); ++start) {
        const char* fastNext = nullptr;
        const char* plainNext = nullptr;
        ASSERT_EQ(Single::scanContentWith<true>(enc, start, buffer.end(), &fastNext),
                  Single::scanContentWith<false>(enc, start, buffer.end(), &plainNext))
            << "content from " << start - buffer.begin() << " of " << hexBytes(text);
        ASSERT_EQ(fastNext, plainNext) << "content from " << start - buffer.begin() << " of " << hexBytes(text);
        fastNext = plainNext = nullptr;
        ASSERT_EQ(Single::scanCdataWith<true>(enc, start, buffer.end(), &fastNext),
                  Single::scanCdataWith<false>(enc, start, buffer.end(), &plainNext))
            << "CDATA from " << start - buffer.begin() << " of " << hexBytes(text);
        ASSERT_EQ(fastNext, plainNext) << "CDATA from " << start - buffer.begin() << " of " << hexBytes(text);
      }
    }
  }
}

TEST(Utf8DataRunTest, BlocksEndAtABoundaryTheByteLoopReaches) {
  std::mt19937 rng(77);
  std::uniform_int_distribution<std::size_t> length(0, 300);
  for (int round = 0; round < 2000; ++round) {
    const std::string text = mixedText(rng, length(rng));
    ExactBuffer buffer(text);
    const std::set<const char*> boundaries = acceptedUtf8Boundaries(buffer.begin(), buffer.end());
    const char* found = skipUtf8TextBlocks(buffer.begin(), buffer.end());
    ASSERT_TRUE(boundaries.count(found)) << "stopped at " << found - buffer.begin() << " of " << hexBytes(text);
#if defined(__SSE2__)
    // A first block of good text, with the characters it begins, is taken.
    if (*boundaries.rbegin() - buffer.begin() >= 20 && buffer.end() - buffer.begin() >= 32) {
      ASSERT_GE(found - buffer.begin(), 16) << hexBytes(text);
    }
#endif
  }
}

// Line and column counting takes the same blocks: it must count as the class
// walk does, one column per character.
TEST(Utf8DataRunTest, PositionsCountAsTheClassWalk) {
  std::mt19937 rng(9);
  std::uniform_int_distribution<std::size_t> length(0, 400);
  for (int round = 0; round < 1000; ++round) {
    const std::string text = mixedText(rng, length(rng));
    ExactBuffer buffer(text);
    for (std::size_t from = 0; from < text.size(); from += 1 + text.size() / 7) {
      TextPosition pos{0, 0};
      encUtf8.advancePosition(&encUtf8, buffer.begin() + from, buffer.end(), &pos);
      TextPosition expected{0, 0};
      referencePosition<SingleByteFamily>(&encUtf8, buffer.begin() + from, buffer.end(), &expected);
      ASSERT_EQ(pos.lineNumber, expected.lineNumber) << "from " << from << " of " << hexBytes(text);
      ASSERT_EQ(pos.columnNumber, expected.columnNumber) << "from " << from << " of " << hexBytes(text);
    }
  }
}

}  // namespace
}  // namespace morvu::detail
