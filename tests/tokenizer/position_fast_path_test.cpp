// Positions: the walk (AuxiliaryOps::advancePosition) skips runs of
// one-column ASCII without looking at classes, and the built-in objects count
// whole blocks from their masks (PositionCounter), which the objects' slot
// holds. Both must give the answers of the plain class-by-class walk for any
// bytes, in every family, from any start and for a range cut anywhere (also
// inside a character), including caller-described encodings that give the
// bytes the shortcut must leave alone ($ @ \ ^ `) another meaning.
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
#include "tokenizer/position_counting.h"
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

// --- The block counter against the walk

struct CountingCase {
  const char* name;
  const Encoding* (*encoding)();
  AdvancePositionFn counter;
  AdvancePositionFn walk;
  int unit;
  std::string plain;                   // one plain character
  std::vector<std::string> snippets;  // text that ends or breaks the blocks' rules
};

std::ostream& operator<<(std::ostream& out, const CountingCase& c) { return out << c.name; }

// Breaks of every kind (a CR and a LF a block apart too), a lead whose bytes
// hold a break or another lead, cut-off and stray parts of characters, bytes
// that lead nothing.
const std::vector<std::string> singleByteSnippets = {
    "\r\n", "\r", "\n", "\r\r\n", "\n\r", "\n\n\n", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80",
    "\xC3\n", "\xE4\r\n", "\xF0\n\n\n", "\xC3\r", "\xE4\xB8", "\xE4\xE4\xB8\xAD", "\xF0\xC3\xA9\xA9",
    "\xC0\x80", "\xF5\x80", "\xFE\xFF", "\x80\x80", std::string(1, '\0'), "\xF4\x90\x80\x80",
    "\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD", "\xC3\xA9\r\n\xC3\xA9",
    "\r" + std::string(16, 'b') + "\n"};

std::vector<std::string> utf16Snippets(bool bigEndian) {
  const char16_t high = 0xD83D, low = 0xDE00;
  const std::u16string units[] = {u"\r\n", u"\r", u"\n", u"\r\r\n", u"\n\r", u"\u4E2D\u4E2D",
                                  std::u16string{high, low}, std::u16string{high, u'\n'},
                                  std::u16string{high, u'\r', u'\n'},
                                  std::u16string{high, high, low}, std::u16string{low, low}, std::u16string{high},
                                  std::u16string(1, char16_t{0xFFFE}), std::u16string{u'\r', high, low, u'\n'},
                                  u"\r" + std::u16string(16, u'b') + u"\n"};
  std::vector<std::string> out;
  for (const auto& u : units) out.push_back(test_support::utf16Bytes(u, bigEndian));
  return out;
}

class PositionCountingTest : public ::testing::TestWithParam<CountingCase> {};

// Each snippet at every place of the first blocks, once or twice, counted
// from several starts to every cut: same lines and columns as the walk.
TEST_P(PositionCountingTest, AgreesWithTheWalkOnTrickyText) {
  const CountingCase& c = GetParam();
  const Encoding* enc = c.encoding();
  const auto unit = static_cast<std::size_t>(c.unit);
  for (const std::string& snippet : c.snippets)
    for (int copies = 1; copies <= 2; ++copies)
      for (int offset = 0; offset < 36; ++offset) {
        std::string text;
        for (int i = 0; i < offset; ++i) text += c.plain;
        for (int k = 0; k < copies; ++k) {
          text += snippet;
          for (int i = 0; i < 13; ++i) text += c.plain;
        }
        for (int i = 0; i < 20; ++i) text += c.plain;
        for (std::size_t from : {std::size_t{0}, unit, 17 * unit}) {
          for (std::size_t cut = from; cut <= text.size(); ++cut) {
            TextPosition expected{2, 5}, actual{2, 5};
            c.walk(enc, text.data() + from, text.data() + cut, &expected);
            c.counter(enc, text.data() + from, text.data() + cut, &actual);
            if (actual.lineNumber == expected.lineNumber && actual.columnNumber == expected.columnNumber) continue;
            FAIL() << "snippet " << testing::PrintToString(snippet) << " at " << offset << ", bytes " << from << ".."
                   << cut << ": " << actual.lineNumber << ":" << actual.columnNumber << " instead of "
                   << expected.lineNumber << ":" << expected.columnNumber;
          }
        }
      }
}

// Dense random mixtures of the snippets and plain text, long enough for many
// blocks, cut everywhere.
TEST_P(PositionCountingTest, AgreesWithTheWalkOnRandomText) {
  const CountingCase& c = GetParam();
  const Encoding* enc = c.encoding();
  std::mt19937 random(20270103);
  for (int round = 0; round < 200; ++round) {
    std::string text;
    while (text.size() < 160 * static_cast<std::size_t>(c.unit)) {
      if (random() % 2)
        for (unsigned n = random() % 24; n > 0; --n) text += c.plain;
      else
        text += c.snippets[random() % c.snippets.size()];
    }
    const std::size_t from = random() % 3 == 0 ? 0 : random() % 8 * static_cast<std::size_t>(c.unit);
    for (std::size_t cut = from; cut <= text.size(); ++cut) {
      TextPosition expected{0, 0}, actual{0, 0};
      c.walk(enc, text.data() + from, text.data() + cut, &expected);
      c.counter(enc, text.data() + from, text.data() + cut, &actual);
      ASSERT_EQ(actual.lineNumber, expected.lineNumber) << "round " << round << ", bytes " << from << ".." << cut;
      ASSERT_EQ(actual.columnNumber, expected.columnNumber) << "round " << round << ", bytes " << from << ".." << cut;
    }
  }
}

const Encoding* utf16Internal() { return &encUtf16Internal; }

INSTANTIATE_TEST_SUITE_P(
    Objects, PositionCountingTest,
    ::testing::Values(
        CountingCase{"UTF8", utf8, &PositionCounter<SingleByteFamily, LeadBytes::Utf8>::count,
                     &AuxiliaryOps<SingleByteFamily>::advancePosition, 1, "a", singleByteSnippets},
        CountingCase{"UTF8Internal", utf8Internal, &PositionCounter<SingleByteFamily, LeadBytes::Utf8>::count,
                     &AuxiliaryOps<SingleByteFamily>::advancePosition, 1, "a", singleByteSnippets},
        CountingCase{"Latin1", latin1, &PositionCounter<SingleByteFamily, LeadBytes::None>::count,
                     &AuxiliaryOps<SingleByteFamily>::advancePosition, 1, "\xE9", singleByteSnippets},
        CountingCase{"ASCII", ascii, &PositionCounter<SingleByteFamily, LeadBytes::None>::count,
                     &AuxiliaryOps<SingleByteFamily>::advancePosition, 1, "a", singleByteSnippets},
        CountingCase{"UTF16LE", utf16Le, &PositionCounter<Utf16LeFamily>::count,
                     &AuxiliaryOps<Utf16LeFamily>::advancePosition, 2, test_support::utf16Bytes(u"a", false), utf16Snippets(false)},
        CountingCase{"UTF16BE", utf16Be, &PositionCounter<Utf16BeFamily>::count,
                     &AuxiliaryOps<Utf16BeFamily>::advancePosition, 2, test_support::utf16Bytes(u"\u00E9", true), utf16Snippets(true)},
        CountingCase{"UTF16Internal", utf16Internal, &PositionCounter<Utf16LeFamily>::count,
                     &AuxiliaryOps<Utf16LeFamily>::advancePosition, 2, test_support::utf16Bytes(u"a", false), utf16Snippets(false)}),
    [](const ::testing::TestParamInfo<CountingCase>& row) { return std::string(row.param.name); });

// The objects' slots hold the counter; caller-described encodings keep the walk.
TEST(PositionCountingTest, BuiltInObjectsCountAndCallerDescribedOnesWalk) {
  EXPECT_EQ(encUtf8.advancePosition, (&PositionCounter<SingleByteFamily, LeadBytes::Utf8>::count));
  EXPECT_EQ(encLatin1.advancePosition, (&PositionCounter<SingleByteFamily, LeadBytes::None>::count));
  EXPECT_EQ(encUtf16Be.advancePosition, (&PositionCounter<Utf16BeFamily>::count));
  EXPECT_EQ(test_support::callerEncodingObject()->advancePosition, &AuxiliaryOps<SingleByteFamily>::advancePosition);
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
