// UTF-16 to UTF-8 narrows runs of ASCII units in groups of eight and four.
// On a table of runs around the group widths and on random text of ASCII
// runs among other characters, every output room from none to more than
// enough must give what the unit-by-unit rules give: the same bytes, the same
// input consumed and the same result, with nothing written past the room.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/fast_path_references.h"
#include "support/transcode.h"
#include "tokenizer/encodings.h"

namespace morvu::detail {
namespace {

// Converts UTF-16 text in both byte orders and compares the outcome with a reference that works
// unit by unit. Inputs come from a table of ASCII runs with a chosen tail and from this generator,
// which joins 2 to 11 pieces, about half of them ASCII runs of 0 to 40 units. Each is converted
// with a range of output sizes, and the table rows also in two calls split at each byte. The
// result code, the input consumed and the bytes written must agree together, since a caller
// resumes from them.
std::u16string randomUnits(std::mt19937& rng) {
  std::uniform_int_distribution<int> kind(0, 9), runLength(0, 40), ascii(0x20, 0x7F);
  std::u16string units;
  for (int piece = kind(rng) + 2; piece > 0; --piece) {
    switch (kind(rng)) {
      case 0: units.push_back(0xE9); break;
      case 1: units.push_back(0x4E2D); break;
      case 2: units.push_back(0xD83D), units.push_back(0xDE00); break;
      case 3: units.push_back(0x0080); break;
      case 4: units.push_back(0xFF41); break;
      default:
        for (int n = runLength(rng); n > 0; --n) units.push_back(static_cast<std::uint16_t>(ascii(rng)));
    }
  }
  return units;
}

// The name becomes part of the test's name, so it must be unique and hold only letters and digits.
struct RunRow {
  std::string name;
  std::u16string units;
};

// GoogleTest finds this by argument lookup and prints the name in place of the raw object.
void PrintTo(const RunRow& row, std::ostream* os) { *os << row.name; }

// `length` ASCII units, then `tail`.
RunRow asciiThen(const std::string& name, std::size_t length, std::u16string tail) {
  RunRow row{name + "After" + std::to_string(length), {}};
  // The letters cycle through the alphabet, so a unit lost, doubled or moved within a group
  // changes the output.
  for (std::size_t i = 0; i < length; ++i) row.units.push_back(static_cast<std::uint16_t>('a' + i % 26));
  row.units.insert(row.units.end(), tail.begin(), tail.end());
  // A closing ASCII unit shows whether conversion goes on properly after the tail.
  row.units.push_back('z');
  return row;
}

std::vector<RunRow> runRows() {
  std::vector<RunRow> rows;
  // Lengths on and beside multiples of four and eight. 11, for instance, is a group of eight with
  // three units left over, and 12 is eight and four.
  for (std::size_t length : {0, 1, 3, 4, 5, 7, 8, 9, 11, 12, 15, 16, 17, 23, 24, 25, 31, 32, 33}) {
    rows.push_back(asciiThen("Nothing", length, {}));
    rows.push_back(asciiThen("Latin1", length, {0xE9}));      // two bytes
    rows.push_back(asciiThen("Cjk", length, {0x4E2D}));       // three bytes
    rows.push_back(asciiThen("HighLatin", length, {0x0100}));  // packs to 0xFF
    rows.push_back(asciiThen("Pair", length, {0xD83D, 0xDE00}));
  }
  rows.push_back(asciiThen("LoneHighSurrogateAtEnd", 9, {0xD800}));
  // Drops the closing "z", so that the high surrogate is the last unit and its partner is still to
  // come.
  rows.back().units.pop_back();
  rows.push_back(asciiThen("LoneLowSurrogate", 9, {0xDC00}));
  rows.push_back(asciiThen("HighSurrogateBeforeAscii", 9, {0xDBFF, 'q'}));
  rows.push_back({"NonAsciiEveryOtherUnit", {'a', 0xE9, 'b', 0x4E2D, 'c', 0xD83D, 0xDE00, 'd', 0x80, 'e', 0x7F, 'f',
                                             0x800, 'g', 0xFFFD, 'h', 'i', 'j', 'k', 'l'}});
  return rows;
}

class Utf16RunTest : public ::testing::TestWithParam<RunRow> {};

TEST_P(Utf16RunTest, EveryRoomGivesTheUnitByUnitAnswerAndWritesNoFurther) {
  const std::u16string& units = GetParam().units;
  for (const bool bigEndian : {false, true}) {
    const std::string input = test_support::utf16Bytes(units, bigEndian);
    const Encoding* enc = bigEndian ? &encUtf16Be : &encUtf16Le;
    // A unit needs at most three bytes, and a surrogate pair four for its two units, so the upper
    // end of this loop leaves room to spare. The small rooms stop the output at each point inside
    // a group.
    for (std::size_t room = 0; room <= units.size() * 3 + 4; ++room) {
      const Utf16ToUtf8Result expected = convertUtf16UnitByUnit(units, room);
      constexpr std::size_t kGuard = 16;
      // Sixteen marker bytes follow the room, twice the width of the largest group, so a block
      // store that runs past the end shows in the last check.
      std::vector<char> output(room + kGuard, '#');
      const char* from = input.data();
      char* to = output.data();
      const ConvertResult result = enc->toUtf8(enc, &from, input.data() + input.size(), &to, output.data() + room);
      ASSERT_EQ(result, expected.result) << "room " << room << (bigEndian ? " BE" : " LE");
      // The reference counts units, while `from` moves in bytes.
      ASSERT_EQ(static_cast<std::size_t>(from - input.data()), 2 * expected.unitsTaken) << "room " << room;
      ASSERT_EQ(std::string(output.data(), to), expected.bytes) << "room " << room;
      ASSERT_EQ(std::string(output.data() + room, kGuard), std::string(kGuard, '#')) << "room " << room;
    }
  }
}

// The input in two pieces, split at every byte: the second call goes on where
// the first stopped, and together they give the whole answer.
TEST_P(Utf16RunTest, TwoPiecesGiveTheWholeAnswer) {
  const std::u16string& units = GetParam().units;
  // The reference gets ample room, so its answer is limited only by the input.
  const Utf16ToUtf8Result whole = convertUtf16UnitByUnit(units, units.size() * 3 + 4);
  for (const bool bigEndian : {false, true}) {
    const std::string input = test_support::utf16Bytes(units, bigEndian);
    const Encoding* enc = bigEndian ? &encUtf16Be : &encUtf16Le;
    // Odd splits cut a unit in half, and even ones may part a surrogate pair.
    for (std::size_t split = 0; split <= input.size(); ++split) {
      std::string output(units.size() * 3 + 4, '\0');
      const char* from = input.data();
      char* to = output.data();
      const char* const outputEnd = output.data() + output.size();
      const ConvertResult first = enc->toUtf8(enc, &from, input.data() + split, &to, outputEnd);
      ASSERT_NE(first, ConvertResult::OutputFull) << "split " << split;
      ASSERT_GE(from, input.data() + split - 3) << "split " << split;  // at most an odd byte and a high surrogate
      // `from` and `to` carry over from the first call, so bytes it left unread are offered again
      // together with the rest.
      const ConvertResult second = enc->toUtf8(enc, &from, input.data() + input.size(), &to, outputEnd);
      ASSERT_EQ(second, whole.result) << "split " << split;
      ASSERT_EQ(static_cast<std::size_t>(from - input.data()), 2 * whole.unitsTaken) << "split " << split;
      ASSERT_EQ(std::string(output.data(), to), whole.bytes) << "split " << split << (bigEndian ? " BE" : " LE");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, Utf16RunTest, ::testing::ValuesIn(runRows()),
                         [](const ::testing::TestParamInfo<RunRow>& row) { return row.param.name; });

TEST(Utf16AsciiBlocksTest, EveryRoomGivesTheUnitByUnitAnswer) {
  // A fixed seed repeats the same texts from run to run with a given standard library; the
  // distributions may draw differently in another one.
  std::mt19937 rng(316);
  for (int round = 0; round < 400; ++round) {
    const std::u16string units = randomUnits(rng);
    for (const bool bigEndian : {false, true}) {
      const std::string input = test_support::utf16Bytes(units, bigEndian);
      const Encoding* enc = bigEndian ? &encUtf16Be : &encUtf16Le;
      for (std::size_t room = 0; room <= units.size() * 3 + 4; ++room) {
        const Utf16ToUtf8Result expected = convertUtf16UnitByUnit(units, room);
        // The extra byte keeps data() pointing at real storage when the room is 0.
        std::vector<char> output(room + 1);
        const char* from = input.data();
        char* to = output.data();
        const ConvertResult result = enc->toUtf8(enc, &from, input.data() + input.size(), &to, output.data() + room);
        ASSERT_EQ(result, expected.result) << "room " << room << (bigEndian ? " BE" : " LE");
        ASSERT_EQ(static_cast<std::size_t>(from - input.data()), 2 * expected.unitsTaken) << "room " << room;
        ASSERT_EQ(std::string(output.data(), to), expected.bytes) << "room " << room;
      }
    }
  }
}

}  // namespace
}  // namespace morvu::detail
