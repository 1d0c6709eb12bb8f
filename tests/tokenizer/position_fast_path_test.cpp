// advancePosition skips runs of one-column ASCII without looking at classes.
// It must give the answers of the plain class-by-class walk for any bytes, in
// every family, from any start and for a range cut anywhere (also inside a
// character), including caller-described encodings that give the bytes the
// shortcut must leave alone ($ @ \ ^ `) another meaning.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "morvu_internals.h"
#include "support/caller_encoding.h"
#include "support/fast_path_references.h"
#include "support/transcode.h"
#include "tokenizer/auxiliary_ops.h"
#include "tokenizer/encodings.h"
#include "tokenizer/user_encoding.h"

namespace morvu::detail {
namespace {

using ReferenceFn = void (*)(const Encoding*, const char*, const char*, TextPosition*);

struct FamilyCase {
  const char* name;
  const Encoding* (*encoding)();
  ReferenceFn reference;
  int unit;
  // The characters the random inputs are made of, as byte strings.
  std::vector<std::string> pieces;
};

std::ostream& operator<<(std::ostream& out, const FamilyCase& c) { return out << c.name; }

std::vector<std::string> utf16Pieces(bool bigEndian) {
  // Lone surrogates and U+FFFE as plain units: string literals cannot hold them.
  const std::u16string units[] = {u"a", u"<", u"&", u"]", u"$", u"@", u"\\", u"^", u"`", u"{",
                                  u"\t", u"\r", u"\n", u"\r\n", u" ", u"\u00E9", u"\u0141", u"\u4E2D",
                                  u"\U0001F600", std::u16string(1, char16_t{0xD800}),
                                  std::u16string(1, char16_t{0xDC00}), std::u16string(1, char16_t{0xFFFE})};
  std::vector<std::string> out;
  for (const auto& u : units) out.push_back(test_support::utf16Bytes(u, bigEndian));
  return out;
}

const std::vector<std::string> singleBytePieces = {
    "a", "<", "&", "]", "$", "@", "\\", "^", "`", "{", "~", "\x7F", "\t", "\r", "\n", "\r\n", " ", std::string(1, '\0'),
    "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xC3", "\xE4", "\xF0", "\x80", "\xBF", "\xFF",
    "$\x81", "^\x82"};

const Encoding* utf8() { return &encUtf8; }
const Encoding* utf8Internal() { return &encUtf8Internal; }
const Encoding* latin1() { return &encLatin1; }
const Encoding* ascii() { return &encAscii; }
const Encoding* utf16Le() { return &encUtf16Le; }
const Encoding* utf16Be() { return &encUtf16Be; }

class PositionFastPathTest : public ::testing::TestWithParam<FamilyCase> {};

// Random strings weighted towards long runs of plain text, so that the
// 16-byte blocks and their ends are crossed in every way.
TEST_P(PositionFastPathTest, AgreesWithTheClassWalkAtEveryCut) {
  const FamilyCase& c = GetParam();
  const Encoding* enc = c.encoding();
  ASSERT_NE(enc, nullptr);
  std::mt19937 random(20261220);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int characters = static_cast<int>(random() % 80);
    for (int i = 0; i < characters; ++i) {
      if (random() % 3) {
        text.append(c.pieces[0].data(), c.pieces[0].size());
        if (random() % 4 == 0)
          for (unsigned n = random() % 40; n > 0; --n) text.append(c.pieces[0].data(), c.pieces[0].size());
      } else {
        const std::string& piece = c.pieces[random() % c.pieces.size()];
        text.append(piece.data(), piece.size());
      }
    }
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      const TextPosition startAt{3, 7};
      TextPosition expected = startAt, actual = startAt;
      const auto unit = static_cast<std::size_t>(c.unit);
      const std::size_t from = cut % 3 == 0 ? 0 : cut / 2 / unit * unit;
      c.reference(enc, text.data() + from, text.data() + cut, &expected);
      enc->advancePosition(enc, text.data() + from, text.data() + cut, &actual);
      ASSERT_EQ(actual.lineNumber, expected.lineNumber) << "round " << round << ", bytes " << from << ".." << cut;
      ASSERT_EQ(actual.columnNumber, expected.columnNumber) << "round " << round << ", bytes " << from << ".." << cut;
    }
  }
}

// Short lines of plain text, as between the tags of an indented document:
// the 16-byte blocks hold zero, one or several line feeds in every place.
TEST_P(PositionFastPathTest, CountsLineFeedsInsideBlocks) {
  const FamilyCase& c = GetParam();
  const Encoding* enc = c.encoding();
  ASSERT_NE(enc, nullptr);
  const std::string* lineFeed = nullptr;
  for (const std::string& piece : c.pieces) {
    TextPosition pos{0, 0};
    c.reference(enc, piece.data(), piece.data() + piece.size(), &pos);
    if (piece.size() == static_cast<std::size_t>(c.unit) && pos.lineNumber == 1) lineFeed = &piece;
  }
  ASSERT_NE(lineFeed, nullptr);
  std::mt19937 random(20261221);
  for (int round = 0; round < 100; ++round) {
    std::string text;
    while (text.size() < 200) {
      for (unsigned n = random() % 20; n > 0; --n) text += c.pieces[0];
      text += *lineFeed;
    }
    for (std::size_t cut = 0; cut <= text.size(); cut += static_cast<std::size_t>(c.unit)) {
      const std::size_t from = cut % 5 == 0 ? 0 : cut / 3 / static_cast<std::size_t>(c.unit) * c.unit;
      TextPosition expected{1, 4}, actual{1, 4};
      c.reference(enc, text.data() + from, text.data() + cut, &expected);
      enc->advancePosition(enc, text.data() + from, text.data() + cut, &actual);
      ASSERT_EQ(actual.lineNumber, expected.lineNumber) << "round " << round << ", bytes " << from << ".." << cut;
      ASSERT_EQ(actual.columnNumber, expected.columnNumber) << "round " << round << ", bytes " << from << ".." << cut;
    }
  }
}

// What the excluded bytes mean in the caller-described encoding: "$" and "^"
// swallow the next byte, so "a$bc" is three columns there and four in UTF-8.
TEST(PositionShortcutTest, ExcludedBytesFollowTheirEncoding) {
  const std::string text = "abcdefghijklmnopqrstuvwxyz $x^y@\\`0123456789abcdefghij";
  TextPosition inUtf8{0, 0}, inCallerDescribed{0, 0};
  encUtf8.advancePosition(&encUtf8, text.data(), text.data() + text.size(), &inUtf8);
  const Encoding* described = test_support::callerEncodingObject();
  described->advancePosition(described, text.data(), text.data() + text.size(), &inCallerDescribed);
  EXPECT_EQ(inUtf8.columnNumber, text.size());
  EXPECT_EQ(inCallerDescribed.columnNumber, text.size() - 2);
}

INSTANTIATE_TEST_SUITE_P(
    Families, PositionFastPathTest,
    ::testing::Values(
        FamilyCase{"UTF8", utf8, referencePosition<SingleByteFamily>, 1, singleBytePieces},
        FamilyCase{"UTF8Internal", utf8Internal, referencePosition<SingleByteFamily>, 1, singleBytePieces},
        FamilyCase{"Latin1", latin1, referencePosition<SingleByteFamily>, 1, singleBytePieces},
        FamilyCase{"ASCII", ascii, referencePosition<SingleByteFamily>, 1, singleBytePieces},
        FamilyCase{"CallerDescribed", test_support::callerEncodingObject, referencePosition<SingleByteFamily>, 1,
                   singleBytePieces},
        FamilyCase{"UTF16LE", utf16Le, referencePosition<Utf16LeFamily>, 2, utf16Pieces(false)},
        FamilyCase{"UTF16BE", utf16Be, referencePosition<Utf16BeFamily>, 2, utf16Pieces(true)}),
    [](const ::testing::TestParamInfo<FamilyCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace morvu::detail
