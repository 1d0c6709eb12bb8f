// The search for the end of a cut-off token: it must answer "may have ended"
// wherever the token's scanner returns it complete, whatever the pieces the
// bytes came in, and it must look past the delimiters that do not end the
// token, so that a long token is scanned in full only once.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "morvu_internals.h"
#include "scanner_fixture.h"
#include "tokenizer/token_end_search.h"

namespace morvu::detail {
namespace {

using scan_test::allTargets;
using scan_test::encodeFor;
using scan_test::ExactBuffer;
using scan_test::Target;

// Feeds [0, size) of bytes in pieces ending at `ends`, as the parse calls
// would: after every answer "may have ended" the scanner runs, and a token
// still cut off is searched for again from its start. Returns the first end at
// which the scanner answered a complete token while the search said no, or -1.
std::ptrdiff_t missedEnd(const Encoding* enc, ScanState context, const std::string& bytes,
                         const std::vector<std::size_t>& ends) {
  ExactBuffer buffer(bytes);
  TokenEndSearch search{};
  for (std::size_t end : ends) {
    const char* next = nullptr;
    const TokenKind kind = morvu::detail::scannerFor(enc, context)(enc, buffer.begin(), buffer.begin() + end, &next);
    const bool mayEnd = enc->tokenMayEnd(enc, context, &search, buffer.begin(), buffer.begin() + end);
    if (kind > TokenKind::Invalid) return mayEnd ? -1 : static_cast<std::ptrdiff_t>(end);
    if (mayEnd) search = TokenEndSearch{};
  }
  return -1;
}

// Random tokens: an opening of each shape, then characters drawn mostly from
// the delimiters that end one shape or another.
struct Opening {
  ScanState context;
  const char* text;
};

constexpr Opening kOpenings[] = {
    {ScanState::Content, "<a"},     {ScanState::Content, "<a b='"}, {ScanState::Content, "</a"},
    {ScanState::Content, "<!--"},   {ScanState::Content, "<?p "},   {ScanState::Content, "&"},
    {ScanState::Content, "&#"},     {ScanState::Content, "<"},      {ScanState::Content, "]"},
    {ScanState::Content, "<![CD"},  {ScanState::Prolog, "<!--"},    {ScanState::Prolog, "<?xml "},
    {ScanState::Prolog, "<!ENT"},   {ScanState::Prolog, "\""},      {ScanState::Prolog, "'"},
    {ScanState::Prolog, "%"},       {ScanState::Prolog, "#"},       {ScanState::Prolog, "name"},
    {ScanState::Prolog, "]"},       {ScanState::Prolog, ")"},       {ScanState::Prolog, "<!["},
    {ScanState::IgnoreSection, ""}, {ScanState::IgnoreSection, "<![ "},
};

const char* const kAlphabet[] = {"<", ">", "'", "\"", "-", "?", "!", "[", "]", "&", ";", "%", "#", "=",
                                 "/", " ", "\r", "\n", "a", "x", "1", ":", ".", "\xC3\xA9", "\xF0\x9F\x98\x80"};

TEST(TokenEndSearch, NeverMissesAnEndTheScannerFinds) {
  std::mt19937 random(20270103);
  for (const Target& target : allTargets()) {
    SCOPED_TRACE(target.label);
    for (const Opening& opening : kOpenings) {
      for (int sample = 0; sample < 60; ++sample) {
        std::string text = opening.text;
        const int length = static_cast<int>(random() % 24);
        for (int i = 0; i < length; ++i) text += kAlphabet[random() % std::size(kAlphabet)];
        const std::string bytes = encodeFor(target, text);
        if (bytes.empty()) continue;
        // Pieces of 1 to 3 bytes: they split characters and UTF-16 units too.
        std::vector<std::size_t> ends;
        for (std::size_t end = 0; end < bytes.size();) ends.push_back(end += 1 + random() % 3);
        ends.back() = bytes.size();
        EXPECT_EQ(missedEnd(target.enc, opening.context, bytes, ends), -1) << scan_test::Row{text, {}, 0};
      }
    }
  }
}

// A caller-described encoding whose two-byte characters may end in bytes
// that look like a quote or ">": those must not end anything.
int decodePair(void*, const char* p) { return 0x4E00 + static_cast<unsigned char>(p[1]); }

TEST(TokenEndSearch, StepsOverTheTrailBytesOfACallerDescribedEncoding) {
  int map[256];
  for (int i = 0; i < 256; ++i) map[i] = i < 0x80 ? i : i == 0x81 ? -2 : i;
  std::vector<char> storage(static_cast<std::size_t>(XmlSizeOfUnknownEncoding()));
  const Encoding* enc = XmlInitUnknownEncoding(storage.data(), map, decodePair, nullptr);
  ASSERT_NE(enc, nullptr);
  const std::string tag = "<a b='\x81'\x81>\x81\"' c=\"\x81\"\">";
  std::vector<std::size_t> ends;
  for (std::size_t end = 1; end <= tag.size(); ++end) ends.push_back(end);
  EXPECT_EQ(missedEnd(enc, ScanState::Content, tag, ends), -1);
  TokenEndSearch search{};
  EXPECT_FALSE(enc->tokenMayEnd(enc, ScanState::Content, &search, tag.data(), tag.data() + tag.size() - 1));
}

// Tokens full of the characters that end other tokens, or that end their
// own kind only in company: fed one byte at a time, the search says yes
// only while too few characters have come to tell the token's shape (the
// scanner then looks at those few), and at the real end.
struct LongToken {
  ScanState context;
  const char* text;
};

constexpr LongToken kLongTokens[] = {
    {ScanState::Content, "<r a=\"x > ' y >\" b='\" > \"'>"},
    {ScanState::Content, "<r a=\"1\"\n  b='2' />"},
    {ScanState::Content, "</name   >"},
    {ScanState::Content, "<!-- a - b > c -> d - > -->"},
    {ScanState::Content, "<?pi a ? b > c ?? > ?>"},
    {ScanState::Content, "&a.long-entity_name;"},
    {ScanState::Content, "&#x1F600;"},
    {ScanState::Prolog, "'a % b > c \" d'>"},
    {ScanState::Prolog, "<!-- - > -->"},
    {ScanState::Prolog, "<!ENTITY "},
    {ScanState::Prolog, "%param.entity;"},
    {ScanState::IgnoreSection, " ]] > ] > <![ ]]> <! [ ]> ]]]>"},
};

TEST(TokenEndSearch, SaysYesOnlyAtTheRealEnd) {
  for (const Target& target : allTargets()) {
    SCOPED_TRACE(target.label);
    for (const LongToken& token : kLongTokens) {
      SCOPED_TRACE(token.text);
      const std::string bytes = encodeFor(target, token.text);
      ExactBuffer buffer(bytes);
      TokenEndSearch search{};
      const std::size_t shapeKnown = 4 * static_cast<std::size_t>(target.enc->minCharBytes);
      std::vector<std::size_t> lateYes;
      for (std::size_t end = 1; end <= bytes.size(); ++end) {
        if (!target.enc->tokenMayEnd(target.enc, token.context, &search, buffer.begin(), buffer.begin() + end))
          continue;
        if (end > shapeKnown) lateYes.push_back(end);
        search = TokenEndSearch{};  // the scanner ran and found the token still cut off
      }
      EXPECT_EQ(lateYes, std::vector<std::size_t>{bytes.size()});
    }
  }
}

}  // namespace
}  // namespace morvu::detail
