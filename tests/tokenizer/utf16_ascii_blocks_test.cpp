// UTF-16 to UTF-8 narrows runs of ASCII units eight at a time. On random text
// of long ASCII runs among other characters, every output room from none to
// more than enough must give what the unit-by-unit rules give: the same
// bytes, the same input consumed and the same result.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tokenizer/encodings.h"

namespace morvu {
namespace {

struct Expected {
  std::string bytes;
  std::size_t unitsTaken;
  ConvertResult result;
};

// The rules unit by unit, with `room` bytes of output.
Expected convertUnitByUnit(const std::vector<std::uint16_t>& units, std::size_t room) {
  Expected e{"", 0, ConvertResult::Completed};
  for (std::size_t i = 0; i < units.size();) {
    const std::uint32_t u = units[i];
    std::string piece;
    std::size_t taken = 1;
    if (u < 0x80) {
      piece = static_cast<char>(u);
    } else if (u < 0x800) {
      piece += static_cast<char>(0xC0 | (u >> 6));
      piece += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u >= 0xD800 && u <= 0xDBFF) {
      if (room - e.bytes.size() < 4) return e.result = ConvertResult::OutputFull, e;
      if (i + 1 == units.size()) return e.result = ConvertResult::InputIncomplete, e;
      const std::uint32_t c = 0x10000 + ((u & 0x3FF) << 10) + (units[i + 1] & 0x3FF);
      piece += static_cast<char>(0xF0 | (c >> 18));
      piece += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      piece += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      piece += static_cast<char>(0x80 | (c & 0x3F));
      taken = 2;
    } else {
      piece += static_cast<char>(0xE0 | (u >> 12));
      piece += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      piece += static_cast<char>(0x80 | (u & 0x3F));
    }
    if (room - e.bytes.size() < piece.size()) return e.result = ConvertResult::OutputFull, e;
    e.bytes += piece;
    e.unitsTaken += taken;
    i += taken;
  }
  return e;
}

std::vector<std::uint16_t> randomUnits(std::mt19937& rng) {
  std::uniform_int_distribution<int> kind(0, 9), runLength(0, 40), ascii(0x20, 0x7F);
  std::vector<std::uint16_t> units;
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

TEST(Utf16AsciiBlocksTest, EveryRoomGivesTheUnitByUnitAnswer) {
  std::mt19937 rng(316);
  for (int round = 0; round < 400; ++round) {
    const std::vector<std::uint16_t> units = randomUnits(rng);
    for (const bool bigEndian : {false, true}) {
      std::string input;
      for (std::uint16_t u : units) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        input += bigEndian ? hi : lo;
        input += bigEndian ? lo : hi;
      }
      const Encoding* enc = bigEndian ? &encUtf16Be : &encUtf16Le;
      for (std::size_t room = 0; room <= units.size() * 3 + 4; ++room) {
        const Expected expected = convertUnitByUnit(units, room);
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
}  // namespace morvu
