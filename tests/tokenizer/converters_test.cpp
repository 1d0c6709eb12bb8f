// Converters of every built-in object: fed in two pieces split at every byte
// and drained through output buffers of 1 to 4 units they must give what one
// call gives; plus the boundary cases of each converter and the exported
// encoders.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "morvu_internals.h"
#include "support/transcode.h"
#include "tokenizer/converters.h"
#include "tokenizer/encodings.h"

namespace morvu::detail {
namespace {

using test_support::codePointsOf;
using test_support::utf16Of;
using test_support::utf16UnitsOf;

// The cast keeps the low eight bits, so the text may hold only code points below 0x100. For
// example, the UTF-8 bytes C3 A9 decode to U+00E9 and become the single byte E9.
std::string latin1Bytes(std::string_view utf8) {
  std::string out;
  for (char32_t c : codePointsOf(utf8)) out += static_cast<char>(c);
  return out;
}

enum class Input { Utf8, Latin1, Ascii, Utf16Le, Utf16Be };

struct ConverterCase {
  const char* label;
  const Encoding* enc;
  Input input;
  // It doubles as the expected UTF-8 output, so one string describes both sides of the conversion.
  const char* text;  // UTF-8; representable in the input encoding

  std::string bytes() const {
    switch (input) {
      case Input::Utf8:
      // ASCII text has the same bytes in UTF-8, so it needs no conversion.
      case Input::Ascii: return text;
      case Input::Latin1: return latin1Bytes(text);
      case Input::Utf16Le: return utf16Of(text, false);
      case Input::Utf16Be: return utf16Of(text, true);
    }
    // Not reached for the listed values; it gives the function a result on every path.
    return {};
  }
};

// Holds characters of one to four UTF-8 bytes, among them U+07FF and U+0800 on either side of a
// length change, and U+10FFFF, the last code point.
constexpr const char* kUnicodeText = "a<\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBD\xF4\x8F\xBF\xBF!";
// U+0080 and U+00FF are the two ends of the range that needs two bytes in UTF-8, and 0x7F is the
// last character that needs one.
constexpr const char* kLatin1Text = "caf\xC3\xA9 \xC2\x80\xC3\xBF\xC2\xB7x\x7F";
constexpr const char* kAsciiText = "<doc a='1'>text&amp;\r\n</doc>";

const ConverterCase kConverters[] = {
    {"Utf8", &encUtf8, Input::Utf8, kUnicodeText},
    {"Utf8Ns", &encUtf8Ns, Input::Utf8, kUnicodeText},
    {"Utf8Internal", &encUtf8Internal, Input::Utf8, kUnicodeText},
    {"Latin1", &encLatin1, Input::Latin1, kLatin1Text},
    {"Latin1Ns", &encLatin1Ns, Input::Latin1, kLatin1Text},
    {"Ascii", &encAscii, Input::Ascii, kAsciiText},
    {"AsciiNs", &encAsciiNs, Input::Ascii, kAsciiText},
    {"Utf16Le", &encUtf16Le, Input::Utf16Le, kUnicodeText},
    {"Utf16LeNs", &encUtf16LeNs, Input::Utf16Le, kUnicodeText},
    {"Utf16Be", &encUtf16Be, Input::Utf16Be, kUnicodeText},
    {"Utf16BeNs", &encUtf16BeNs, Input::Utf16Be, kUnicodeText},
    {"Utf16Internal", &encUtf16Internal, Input::Utf16Le, kUnicodeText},
};

// Converts [begin, end) handed over in two pieces split at `split`, through an
// output window of `room` units. A window too small for the next character
// makes no progress; it is then widened for that one call (4 bytes, 2 units).
// Checks the contract on the way: no progress only when the window is too
// small, InputIncomplete only at the split, everything consumed at the end.
template <class Unit, class Convert>
std::basic_string<Unit> convertInPieces(Convert convert, const std::string& input, std::size_t split, int room) {
  // The caller's converter is used through four pointers only, so the same loop drives toUtf8 and
  // toUtf16.
  std::basic_string<Unit> result;
  // Kept across both pieces: bytes the converter leaves at the split are offered again, together
  // with the second piece.
  const char* from = input.data();
  const char* const pieceEnds[] = {input.data() + split, input.data() + input.size()};
  // The longest character takes 4 bytes in UTF-8 and 2 units in UTF-16, so a window of this size
  // must always allow progress.
  const int widest = sizeof(Unit) == 1 ? 4 : 2;
  for (const char* pieceEnd : pieceEnds) {
    for (int calls = 0;; ++calls) {
      // Stops a converter that keeps reporting a full window, which would otherwise loop forever.
      if (calls > 1000) {
        ADD_FAILURE() << "converter does not progress";
        return result;
      }
      // Room for four units, so neither the room of at most 4 nor the widened window can pass its
      // end.
      Unit buffer[4];
      Unit* to = buffer;
      const char* before = from;
      ConvertResult r = convert(&from, pieceEnd, &to, buffer + room);
      // A four-byte character with room for 3 lands here: nothing was written or read, so the same
      // input is tried again with 4 bytes. A full window after some progress is not retried, only
      // drained below.
      if (r == ConvertResult::OutputFull && to == buffer && from == before) {
        r = convert(&from, pieceEnd, &to, buffer + widest);
        if (r == ConvertResult::OutputFull && to == buffer) {
          ADD_FAILURE() << "no progress with the widest window";
          return result;
        }
      }
      result.append(buffer, to);
      // More of this piece may remain, so the next call goes on from the advanced position with an
      // empty buffer.
      if (r == ConvertResult::OutputFull) continue;
      if (r == ConvertResult::InputIncomplete) {
        // When the split is at the very end, the first piece is already the whole input, so the
        // check covers that case too.
        EXPECT_NE(pieceEnd, input.data() + input.size()) << "InputIncomplete on complete input";
      } else {
        // A split inside a UTF-16 unit leaves one byte and still counts as completed; that byte is
        // read again with the second piece.
        EXPECT_LT(pieceEnd - from, 2);  // at most the odd byte of a split UTF-16 unit
      }
      break;
    }
  }
  EXPECT_EQ(from, input.data() + input.size());
  return result;
}

// Found by GoogleTest through the argument's namespace, so a failure prints the label instead of
// raw bytes.
void PrintTo(const ConverterCase& c, std::ostream* os) { *os << c.label; }

class ConverterSplitTest : public ::testing::TestWithParam<ConverterCase> {};

TEST_P(ConverterSplitTest, ToUtf8AtEverySplitAndWindowMatchesOneCall) {
  const ConverterCase& c = GetParam();
  const Encoding* enc = c.enc;
  const std::string input = c.bytes();
  const std::string expected = c.text;

  // The spare bytes make sure that room is never the reason for the single call to stop.
  std::string whole(expected.size() + 8, '\0');
  const char* from = input.data();
  char* to = whole.data();
  // This one call fixes the reference result before any splitting starts, so a plain conversion
  // error is reported once and not for every split.
  EXPECT_EQ(enc->toUtf8(enc, &from, input.data() + input.size(), &to, whole.data() + whole.size()),
            ConvertResult::Completed);
  whole.resize(static_cast<std::size_t>(to - whole.data()));
  ASSERT_EQ(whole, expected);

  auto convert = [enc](const char** f, const char* fe, char** t, const char* te) {
    // The converter moves the output pointer, so the start of its window has to be saved before
    // the call.
    char* const start = *t;
    const ConvertResult r = enc->toUtf8(enc, f, fe, t, te);
    // Each call ends on a character boundary of its output.
    const char* end = *t;
    // Trimming pulls the end back if the output stops inside a character. An unchanged end
    // therefore shows that the call wrote whole characters only.
    _INTERNAL_trim_to_complete_utf8_characters(start, &end);
    EXPECT_EQ(end, *t);
    return r;
  };
  // Splits at 0 and at the full size are included, so an empty first piece and an empty second
  // piece are tried as well.
  for (std::size_t split = 0; split <= input.size(); ++split) {
    for (int room = 1; room <= 4; ++room) {
      EXPECT_EQ(convertInPieces<char>(convert, input, split, room), expected) << "split " << split << " room " << room;
    }
  }
}

// Follows the UTF-8 test, with the expected units derived from the same text. A supplementary
// character fills two of them, so a window of one unit has to be widened for it.
TEST_P(ConverterSplitTest, ToUtf16AtEverySplitAndWindowMatchesOneCall) {
  const ConverterCase& c = GetParam();
  const Encoding* enc = c.enc;
  const std::string input = c.bytes();
  const std::u16string expected = utf16UnitsOf(c.text);

  std::vector<std::uint16_t> whole(expected.size() + 4);
  const char* from = input.data();
  std::uint16_t* to = whole.data();
  EXPECT_EQ(enc->toUtf16(enc, &from, input.data() + input.size(), &to, whole.data() + whole.size()),
            ConvertResult::Completed);
  ASSERT_EQ(std::u16string(whole.data(), to), expected);

  // Bridges two unit types: the converters write std::uint16_t, while the pieces are collected in
  // a string of char16_t.
  auto convert = [enc](const char** f, const char* fe, char16_t** t, const char16_t* te) {
    std::uint16_t* out = reinterpret_cast<std::uint16_t*>(*t);
    const ConvertResult r = enc->toUtf16(enc, f, fe, &out, reinterpret_cast<const std::uint16_t*>(te));
    // A surrogate pair is never split between calls.
    if (out != reinterpret_cast<std::uint16_t*>(*t)) {
      // Reading the unit before the end is valid only because the condition above found that
      // something was written. A last unit from 0xD800 to 0xDBFF would be the first half of a
      // pair.
      EXPECT_FALSE(out[-1] >= 0xD800 && out[-1] <= 0xDBFF);
    }
    *t = reinterpret_cast<char16_t*>(out);
    return r;
  };
  for (std::size_t split = 0; split <= input.size(); ++split) {
    for (int room = 1; room <= 4; ++room) {
      EXPECT_EQ(convertInPieces<char16_t>(convert, input, split, room), expected)
          << "split " << split << " room " << room;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BuiltIn, ConverterSplitTest, ::testing::ValuesIn(kConverters),
                         [](const ::testing::TestParamInfo<ConverterCase>& row) { return row.param.label; });

struct Utf8Run {
  ConvertResult result;
  std::string output;
  // Counted in input bytes, so a UTF-16 unit adds 2.
  std::ptrdiff_t consumed;
};

// Makes a single call with exactly the given room and reports where both sides stopped. The result
// holds a copy of the output and a distance, so nothing in it points into the local buffer.
Utf8Run toUtf8(const Encoding* enc, const std::string& input, int room) {
  std::string buffer(static_cast<std::size_t>(room), '\0');
  const char* from = input.data();
  char* to = buffer.data();
  const ConvertResult r = enc->toUtf8(enc, &from, input.data() + input.size(), &to, buffer.data() + room);
  return {r, std::string(buffer.data(), to), from - input.data()};
}

TEST(Converters, Utf8CopyThroughStopsAtCharacterBoundaries) {
  // The text needs 5 bytes. With room for 3, the converter must stop after "a" instead of copying
  // part of the four-byte character.
  Utf8Run run = toUtf8(&encUtf8, "a\xF0\x9F\x98\x80", 3);
  EXPECT_EQ(run.result, ConvertResult::OutputFull);
  EXPECT_EQ(run.output, "a");
  EXPECT_EQ(run.consumed, 1);

  // Room is plentiful here, so the cut-off character is reported as incomplete input and its two
  // bytes stay unread.
  run = toUtf8(&encUtf8, "ab\xE2\x82", 10);
  EXPECT_EQ(run.result, ConvertResult::InputIncomplete);
  EXPECT_EQ(run.output, "ab");
  EXPECT_EQ(run.consumed, 2);

  // Output that fits exactly counts as completed, not as a full window.
  run = toUtf8(&encUtf8, "ab", 2);
  EXPECT_EQ(run.result, ConvertResult::Completed);
  EXPECT_EQ(run.output, "ab");

  // No room at all with input waiting is a full window, and nothing is consumed.
  run = toUtf8(&encUtf8, "abc", 0);
  EXPECT_EQ(run.result, ConvertResult::OutputFull);
  EXPECT_EQ(run.consumed, 0);
}

// U+00E9 becomes C3 A9. With room for one byte neither may be written, and the input byte must
// stay unread for the next call.
TEST(Converters, Latin1ToUtf8NeedsRoomForBothBytes) {
  Utf8Run run = toUtf8(&encLatin1, "\xE9", 1);
  EXPECT_EQ(run.result, ConvertResult::OutputFull);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.consumed, 0);
  run = toUtf8(&encLatin1, "\xE9", 2);
  EXPECT_EQ(run.result, ConvertResult::Completed);
  EXPECT_EQ(run.output, "\xC3\xA9");
}

// Runs of one to three units are read at once: a wide unit first, in the
// middle or last must stop the run where it stands, in either byte order,
// and a run cut short by the room must stop at the room.
struct ShortRunCase {
  const char* name;
  std::string text;  // UTF-8
  // In bytes of UTF-8 output, not in units of the UTF-16 input.
  int room;
  std::string output;
};

void PrintTo(const ShortRunCase& row, std::ostream* os) { *os << row.name; }

class Utf16ShortRuns : public ::testing::TestWithParam<ShortRunCase> {};

TEST_P(Utf16ShortRuns, StopAtWideUnitsAndRoom) {
  const ShortRunCase& row = GetParam();
  // The casts give the list one element type. The byte order of the input is then chosen by
  // comparing with the big-endian object.
  for (const Encoding* enc : {static_cast<const Encoding*>(&encUtf16Le), static_cast<const Encoding*>(&encUtf16Be)}) {
    const Utf8Run run = toUtf8(enc, utf16Of(row.text, enc == &encUtf16Be), row.room);
    EXPECT_EQ(run.output, row.output) << (enc == &encUtf16Be ? "big-endian" : "little-endian");
  }
}

// In the last row "ab" fills 2 of 3 bytes and the next character needs two, so the remaining byte
// stays unused.
INSTANTIATE_TEST_SUITE_P(
    Converters, Utf16ShortRuns,
    ::testing::Values(ShortRunCase{"OneUnit", "a", 8, "a"}, ShortRunCase{"TwoUnits", "ab", 8, "ab"},
                      ShortRunCase{"ThreeUnits", "abc", 8, "abc"},
                      ShortRunCase{"WideFirst", "\xC3\xA9" "bc", 8, "\xC3\xA9" "bc"},
                      ShortRunCase{"WideMiddle", "a\xC3\xA9" "c", 8, "a\xC3\xA9" "c"},
                      ShortRunCase{"WideLast", "ab\xE2\x82\xAC", 8, "ab\xE2\x82\xAC"},
                      ShortRunCase{"WideMiddleOfTwo", "a\xC3\xA9", 8, "a\xC3\xA9"},
                      ShortRunCase{"PairAfterOne", "a\xF0\x9F\x98\x80", 8, "a\xF0\x9F\x98\x80"},
                      ShortRunCase{"RoomForTwoOfThree", "abc", 2, "ab"},
                      ShortRunCase{"RoomBeforeAWideUnit", "ab\xC3\xA9", 3, "ab"}),
    [](const ::testing::TestParamInfo<ShortRunCase>& row) { return std::string(row.param.name); });

TEST(Converters, Utf16ToUtf8SurrogatePairs) {
  // The length is given because the bytes contain a zero, which would end the string early.
  const std::string pair("\x3D\xD8\x00\xDE", 4);  // U+1F600, little-endian
  Utf8Run run = toUtf8(&encUtf16Le, pair, 4);
  EXPECT_EQ(run.result, ConvertResult::Completed);
  EXPECT_EQ(run.output, "\xF0\x9F\x98\x80");

  // The character needs 4 bytes. With room for 3 the whole pair stays unread, so a later call can
  // still see both halves.
  run = toUtf8(&encUtf16Le, pair, 3);
  EXPECT_EQ(run.result, ConvertResult::OutputFull);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.consumed, 0);

  // With only the first half of the pair present, there is room enough and the missing input is
  // what stops the call.
  run = toUtf8(&encUtf16Le, pair.substr(0, 2), 4);
  EXPECT_EQ(run.result, ConvertResult::InputIncomplete);
  EXPECT_EQ(run.consumed, 0);

  run = toUtf8(&encUtf16Be, std::string("\xD8\x3D\xDE\x00", 4), 4);
  EXPECT_EQ(run.output, "\xF0\x9F\x98\x80");

  // A high surrogate followed by a non-surrogate still yields one well-formed
  // supplementary character, never a malformed UTF-8 sequence.
  run = toUtf8(&encUtf16Le, std::string("\x00\xD8\x41\x00", 4), 4);
  EXPECT_EQ(run.result, ConvertResult::Completed);
  ASSERT_EQ(run.output.size(), 4u);
  // A lead byte of 0xF0 announces a four-byte sequence, in line with the size checked above. The
  // remaining bytes are deliberately not compared.
  EXPECT_EQ(static_cast<unsigned char>(run.output[0]), 0xF0u);
}

// A lone last byte is left unread without being reported: the result is Completed and 2 of 3 bytes
// are consumed. A caller has to compare the input pointer with its end to notice the leftover.
TEST(Converters, Utf16DropsATrailingOddByte) {
  Utf8Run run = toUtf8(&encUtf16Le, std::string("a\0b", 3), 8);
  EXPECT_EQ(run.result, ConvertResult::Completed);
  EXPECT_EQ(run.output, "a");
  EXPECT_EQ(run.consumed, 2);

  std::uint16_t units[4];
  std::uint16_t* to = units;
  const std::string odd("\0a\0", 3);
  const char* from = odd.data();
  EXPECT_EQ(encUtf16Be.toUtf16(&encUtf16Be, &from, odd.data() + 3, &to, units + 4), ConvertResult::Completed);
  EXPECT_EQ(to - units, 1);
  EXPECT_EQ(units[0], u'a');
  EXPECT_EQ(from, odd.data() + 2);
}

// One conversion is carried through three calls that stop for lack of room, stop for lack of
// input, and then finish. Position and output are checked after each stop.
TEST(Converters, Utf16ToUtf16KeepsSurrogatePairsWhole) {
  const std::string input = utf16Of("a\xF0\x9F\x98\x80", true);
  std::uint16_t units[4];
  std::uint16_t* to = units;
  const char* from = input.data();
  // Room for "a" and one more unit: the pair does not fit.
  EXPECT_EQ(encUtf16Be.toUtf16(&encUtf16Be, &from, input.data() + input.size(), &to, units + 2),
            ConvertResult::OutputFull);
  EXPECT_EQ(to - units, 1);
  EXPECT_EQ(from, input.data() + 2);
  // The input ends after the high surrogate.
  to = units;
  // The end at offset 4 lets the converter see "a" and the first half of the pair. As "a" was
  // consumed before, nothing can be written.
  EXPECT_EQ(encUtf16Be.toUtf16(&encUtf16Be, &from, input.data() + 4, &to, units + 4),
            ConvertResult::InputIncomplete);
  EXPECT_EQ(to, units);
  EXPECT_EQ(from, input.data() + 2);
  // Neither pointer moved in the failed call, so the pair goes to the first two slots of the
  // array.
  EXPECT_EQ(encUtf16Be.toUtf16(&encUtf16Be, &from, input.data() + input.size(), &to, units + 4),
            ConvertResult::Completed);
  EXPECT_EQ(to - units, 2);
  // The units are compared as numbers, so the big-endian input bytes must have been turned into
  // the machine's own order.
  EXPECT_EQ(units[0], 0xD83D);
  EXPECT_EQ(units[1], 0xDE00);
}

TEST(Converters, Utf8ToUtf16NeedsTwoUnitsForASupplementaryCharacter) {
  const std::string input = "\xF0\x9F\x98\x80";
  std::uint16_t units[2];
  std::uint16_t* to = units;
  const char* from = input.data();
  // Both limits apply here, since the input is cut after 2 of 4 bytes and only one unit is free.
  // The full window is reported first; the missing input shows up once there is room for two
  // units.
  EXPECT_EQ(encUtf8.toUtf16(&encUtf8, &from, input.data() + 2, &to, units + 1), ConvertResult::OutputFull);
  EXPECT_EQ(encUtf8.toUtf16(&encUtf8, &from, input.data() + 2, &to, units + 2), ConvertResult::InputIncomplete);
  EXPECT_EQ(from, input.data());
  EXPECT_EQ(to, units);
}

// The rows take the first and last code point of each encoded length. U+FFFF is encoded although a
// character reference to it is refused, so this function checks the range and not whether XML
// allows the character.
TEST(Converters, Utf8EncodeWritesEachLength) {
  struct Row {
    int codePoint;
    const char* bytes;
    int length;
  } rows[] = {
      {0, "\0", 1},           {0x41, "A", 1},           {0x7F, "\x7F", 1},
      {0x80, "\xC2\x80", 2},  {0x7FF, "\xDF\xBF", 2},   {0x800, "\xE0\xA0\x80", 3},
      {0xFFFF, "\xEF\xBF\xBF", 3},                      {0x10000, "\xF0\x90\x80\x80", 4},
      {0x10FFFF, "\xF4\x8F\xBF\xBF", 4},                {0x110000, "", 0},
      {-1, "", 0},            {0x7FFFFFFF, "", 0},
  };
  for (const Row& row : rows) {
    // The filler shows whether a rejected code point left the buffer untouched.
    char buffer[4] = {'x', 'x', 'x', 'x'};
    ASSERT_EQ(XmlUtf8Encode(row.codePoint, buffer), row.length) << row.codePoint;
    // Explicit lengths are needed because code point 0 is encoded as a zero byte.
    EXPECT_EQ(std::string(buffer, row.length), std::string(row.bytes, row.length)) << row.codePoint;
    if (row.length == 0) {
      EXPECT_EQ(buffer[0], 'x');
    }
  }
}

// 0x10000 gives the lowest pair, D800 DC00, and 0x10FFFF the highest, DBFF DFFF. U+FFFF still fits
// one unit, and values outside the range return 0.
TEST(Converters, Utf16EncodeWritesUnitsOrPairs) {
  unsigned short units[2] = {0, 0};
  EXPECT_EQ(XmlUtf16Encode(0x10000, units), 2);
  EXPECT_EQ(units[0], 0xD800);
  EXPECT_EQ(units[1], 0xDC00);
  EXPECT_EQ(XmlUtf16Encode(0x10FFFF, units), 2);
  EXPECT_EQ(units[0], 0xDBFF);
  EXPECT_EQ(units[1], 0xDFFF);
  EXPECT_EQ(XmlUtf16Encode(0xFFFF, units), 1);
  EXPECT_EQ(units[0], 0xFFFF);
  EXPECT_EQ(XmlUtf16Encode(0x110000, units), 0);
  EXPECT_EQ(XmlUtf16Encode(-1, units), 0);
}

// Only an unfinished character at the end is cut: C3 A9 E2 keeps its first 2 bytes, and E2 82
// alone keeps none. Complete text and empty text keep their full length.
TEST(Converters, TrimToCompleteUtf8Characters) {
  struct Row {
    const char* bytes;
    std::size_t kept;
  } rows[] = {
      {"ab\xC3", 2},           {"ab\xC3\xA9", 4},       {"\xE2\x82\xAC", 3},   {"\xE2\x82", 0},
      {"a\xF0\x9F\x98", 1},    {"\xC3\xA9\xE2", 2},     {"\xE2\x82\xAC\xF0\x9F", 3},
      {"", 0},                 {"\xF0\x9F\x98\x80", 4},
  };
  for (const Row& row : rows) {
    // The length is taken up to the terminating zero, so a row cannot contain a zero byte.
    const std::string_view bytes(row.bytes);
    const char* end = bytes.data() + bytes.size();
    // The end pointer is both input and output: it enters as the end of the text and comes back at
    // the last character boundary.
    _INTERNAL_trim_to_complete_utf8_characters(bytes.data(), &end);
    EXPECT_EQ(static_cast<std::size_t>(end - bytes.data()), row.kept) << bytes;
  }
}

}  // namespace
}  // namespace morvu::detail
