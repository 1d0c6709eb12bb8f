// A sample document is cut into tokens the way the parser drives the
// scanners; then every token is presented cut short at every byte. A cut
// token must ask for more input (Partial, PartialChar, a trailing code or a
// negated token code) or, for runs, give a shorter token of the same kind -
// never Invalid and never a different token - and it must leave next alone.
#include <algorithm>
#include <vector>

#include "tokenizer/scanner_fixture.h"

namespace morvu::detail {
namespace {

using namespace scan_test;
using T = TokenKind;

constexpr std::string_view sampleDocument =
    "<?xml version=\"1.0\"?>\r\n"
    "<!DOCTYPE doc [\n"
    "  <!ELEMENT doc (#PCDATA|a:b|c)*>\n"
    "  <!ELEMENT a:b (c?,(d|e)+)>\n"
    "  <!ATTLIST doc x CDATA #IMPLIED y NMTOKEN '1a'>\n"
    "  <!ENTITY e \"v&#38;%p;\xC3\xA9\">\n"
    "  <!ENTITY % p 'q'>\n"
    "  <!-- comment -->\n"
    "  <?pi in the subset?>\n"
    "  %p;\r"
    "]>\r"
    "<doc x='1' y=\"&e;&#x41;\xE4\xB8\xAD\"\n><a:b\t/>text \xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 &amp; &#65;\r\n"
    "<![CDATA[ <cdata> ]] ]]]]><!-- c --><?pi x?><\xC3\xA9l\xC3\xA9ment a:b='\xC3\xA9'>]</\xC3\xA9l\xC3\xA9ment>"
    "</doc>\n";

struct Token {
  Scan state;
  std::ptrdiff_t start;
  std::ptrdiff_t end;
  TokenKind kind;
};

// Tokenizes the whole document, switching states as the parser would.
std::vector<Token> tokenize(const Encoding* enc, std::string_view bytes) {
  std::vector<Token> tokens;
  ExactBuffer buffer(bytes);
  Scan state = Scan::Prolog;
  const char* p = buffer.begin();
  while (p != buffer.end()) {
    const char* next = nullptr;
    const TokenKind kind = scannerOf(enc, state)(enc, p, buffer.end(), &next);
    if (kind <= T::Invalid) {
      ADD_FAILURE() << "token " << kind << " at byte " << (p - buffer.begin());
      break;
    }
    tokens.push_back({state, p - buffer.begin(), next - buffer.begin(), kind});
    if (kind == T::InstanceStart) state = Scan::Content;
    if (kind == T::CdataSectionOpen) state = Scan::Cdata;
    if (kind == T::CdataSectionClose) state = Scan::Content;
    p = next;
  }
  return tokens;
}

bool isRun(TokenKind kind) { return kind == T::DataChars || kind == T::PrologSpace; }

// Partial, PartialChar, the two trailing codes and the negated token codes.
bool asksForMore(TokenKind kind) { return kind < T::Invalid && kind != T::NoInput; }

std::vector<TokenKind> kindsOf(const std::vector<Token>& tokens) {
  std::vector<TokenKind> kinds;
  for (const Token& t : tokens) kinds.push_back(t.kind);
  return kinds;
}

TEST(CutTokens, EveryTokenAtEveryByte) {
  std::vector<TokenKind> plainKinds, nsKinds;
  for (const Target& target : allTargets()) {
    if (target.family == Latin1 || target.family == Ascii) continue;  // the sample is not ASCII
    SCOPED_TRACE(target.label);
    const std::string bytes = encodeFor(target, sampleDocument);
    const std::vector<Token> tokens = tokenize(target.enc, bytes);
    ASSERT_FALSE(tokens.empty());
    ASSERT_EQ(tokens.back().end, static_cast<std::ptrdiff_t>(bytes.size()));
    // Every family cuts the document into the same tokens.
    std::vector<TokenKind>& expected = target.ns ? nsKinds : plainKinds;
    if (expected.empty()) expected = kindsOf(tokens);
    EXPECT_EQ(kindsOf(tokens), expected);

    for (const Token& token : tokens) {
      for (std::ptrdiff_t cut = token.start + 1; cut < token.end; ++cut) {
        const std::string_view piece(bytes.data() + token.start, static_cast<std::size_t>(cut - token.start));
        const ScanResult r = scanBytes(target.enc, token.state, piece);
        const std::ptrdiff_t cutLength = cut - token.start;
        SCOPED_TRACE(testing::Message() << "token " << token.kind << " at " << token.start << " cut at " << cut);
        if (r.kind > T::Invalid) {
          EXPECT_TRUE(isRun(token.kind));
          EXPECT_EQ(r.kind, token.kind);
          EXPECT_LE(r.end, cutLength);
          EXPECT_GT(r.end, 0);
        } else if (r.kind == negated(T::PrologSpace)) {
          // A CR at the very end: next is the (rounded) end.
          EXPECT_EQ(r.end, cutLength - cutLength % target.enc->minCharBytes);
        } else {
          EXPECT_TRUE(asksForMore(r.kind)) << r.kind;
          EXPECT_EQ(r.end, -1);
        }
      }
    }
  }
  // The namespace-aware objects see "a:b" as a prefixed name in the DTD.
  EXPECT_NE(plainKinds, nsKinds);
}

TEST(CutTokens, SampleTokens) {
  const std::vector<Token> tokens = tokenize(&encUtf8Ns, sampleDocument);
  const std::vector<TokenKind> kinds = kindsOf(tokens);
  for (TokenKind kind : {T::XmlDeclaration, T::PrologSpace, T::DeclarationOpen, T::Name, T::OpenBracket,
                         T::OpenParen, T::HashName, T::Bar, T::PrefixedName, T::CloseParenWithAsterisk,
                         T::NameWithQuestion, T::Comma, T::CloseParenWithPlus, T::CloseParen, T::Literal,
                         T::Percent, T::Comment, T::ProcessingInstruction, T::ParamEntityRef,
                         T::CloseBracket, T::DeclarationClose, T::InstanceStart, T::StartTagWithAttributes,
                         T::EmptyElementNoAttributes, T::DataChars, T::EntityRef, T::CharRef,
                         T::DataNewline, T::CdataSectionOpen, T::CdataSectionClose, T::EndTag}) {
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), kind), kinds.end()) << kind;
  }
}

}  // namespace
}  // namespace morvu::detail
