// scanProlog, the two literal scanners and scanIgnoreSection, one row per
// token kind and rule, run on every built-in object the row applies to.
#include "tokenizer/scanner_fixture.h"

namespace morvu::detail {
namespace {

using namespace scan_test;
using T = TokenKind;

// Each scanner has a fixture class of its own, because an instantiated suite runs the TEST_P
// bodies of its class; rows meant for one scanner are therefore never fed to another.
class PrologRows : public testing::TestWithParam<Row> {};
// A row is one test that loops over the objects it selects, up to ten. Its end counts bytes of the
// UTF-8 fixture, and checkRow converts it by transcoding the text before it: in the row
// "\xC3\xA9t\xC3\xA9 " the end 5 stays 5 for UTF-8 but becomes 6 for UTF-16, three characters of
// two bytes.
TEST_P(PrologRows, Scan) { checkRow(Scan::Prolog, GetParam()); }

// For Invalid the end is the offset of the offending character, so "<!DOCTYPE1 x>" stops at 9, on
// the digit. InstanceStart has end 0: next stays on the '<', and the content scanner reads the
// whole tag again. A keyword directly followed by '%' needs one more character of lookahead, since
// '%' before a space or another '%' is refused. A lone "]" is negated because "]>" may still
// arrive, while "]]x" gives back only the first bracket, with end 1.
INSTANTIATE_TEST_SUITE_P(Markup, PrologRows, testing::Values(
    Row{"", T::NoInput, -1},
    Row{"<!DOCTYPE doc>", T::DeclarationOpen, 9},
    Row{"<!doctype doc>", T::DeclarationOpen, 9},
    Row{"<!ELEMENT\n", T::DeclarationOpen, 9},
    Row{"<!DOCTYPE1 x>", T::Invalid, 9},
    Row{"<!DOC:TYPE", T::Invalid, 5, NsOnly},
    Row{"<!DOCTYPE", T::Partial, -1},
    Row{"<!ENTITY%e;", T::DeclarationOpen, 8},
    Row{"<!ENTITY% e", T::Invalid, 8},
    Row{"<!ENTITY%%", T::Invalid, 8},
    Row{"<!ENTITY%", T::Partial, -1},
    Row{"<!1", T::Invalid, 2},
    Row{"<!", T::Partial, -1},
    Row{"<!-- c -->", T::Comment, 10},
    Row{"<!-- a -- b -->", T::Invalid, 9},
    Row{"<![INCLUDE[", T::ConditionalSectionOpen, 3},
    Row{"<?pi x?>", T::ProcessingInstruction, 8},
    Row{"<?xml version='1.0'?>", T::XmlDeclaration, 21},
    Row{"<?XmL?>", T::Invalid, 5},
    Row{"<doc>", T::InstanceStart, 0},
    Row{"<d", T::InstanceStart, 0},
    Row{"<_", T::InstanceStart, 0},
    Row{"<:a", T::InstanceStart, 0, PlainOnly},
    Row{"<:a", T::Invalid, 1, NsOnly},
    Row{"<\xC3\xA9", T::InstanceStart, 0, Unicode},
    Row{"<\xF0\x90\x80\x80", T::InstanceStart, 0, Unicode},
    Row{"<\xC3", T::InstanceStart, 0, Utf8Objects},          // the content scanner checks the name
    Row{"< doc>", T::Invalid, 1},
    Row{"<1", T::Invalid, 1},
    Row{"</doc>", T::Invalid, 1},
    Row{"<", T::Partial, -1},
    Row{">", T::DeclarationClose, 1},
    Row{"]", negated(T::CloseBracket), -1},
    Row{"]]", T::Partial, -1},
    Row{"]]>", T::ConditionalSectionClose, 3},
    Row{"]x", T::CloseBracket, 1},
    Row{"]]x", T::CloseBracket, 1},
    Row{"(", T::OpenParen, 1},
    Row{"|", T::Bar, 1},
    Row{",", T::Comma, 1},
    Row{"[", T::OpenBracket, 1},
    Row{")", negated(T::CloseParen), -1},
    Row{")?", T::CloseParenWithQuestion, 2},
    Row{")*", T::CloseParenWithAsterisk, 2},
    Row{")+", T::CloseParenWithPlus, 2},
    Row{")>", T::CloseParen, 1},
    Row{"))", T::CloseParen, 1},
    Row{"),", T::CloseParen, 1},
    Row{")|", T::CloseParen, 1},
    Row{")\t", T::CloseParen, 1},
    Row{")\r", T::CloseParen, 1},
    Row{")x", T::Invalid, 1},
    Row{")(", T::Invalid, 1}),
    RowName{});

// A CR that ends the input may be the first half of a CR LF pair, so " \r" gives only the space
// and leaves the CR for the next call. A literal's end includes both quotes, and the character
// behind it decides: a space, '>', '%' or '[' accepts it, another one is Invalid at the offset
// after the closing quote, and the end of input gives the negated kind because that character is
// not known yet.
INSTANTIATE_TEST_SUITE_P(SpaceAndLiterals, PrologRows, testing::Values(
    Row{" \t\n x", T::PrologSpace, 4},
    Row{" ", T::PrologSpace, 1},
    Row{"\r\n", T::PrologSpace, 2},
    Row{"\r\r\n", T::PrologSpace, 3},
    Row{" \r", T::PrologSpace, 1},
    Row{" \r\n", T::PrologSpace, 3},
    Row{"\r", negated(T::PrologSpace), 1},  // the one negated answer that sets next (to end)
    Row{"'abc'>", T::Literal, 5},
    Row{"'abc' ", T::Literal, 5},
    Row{"'abc'%", T::Literal, 5},
    Row{"'abc'[", T::Literal, 5},
    Row{"'abc'\n", T::Literal, 5},
    Row{"\"a'b\" ", T::Literal, 5},
    Row{"'a\"b' ", T::Literal, 5},
    Row{"'<&%]]>' ", T::Literal, 8},
    Row{"'' ", T::Literal, 2},
    Row{"'abc'x", T::Invalid, 5},
    Row{"'abc''", T::Invalid, 5},
    Row{"'abc'", negated(T::Literal), -1},
    Row{"'abc", T::Partial, -1},
    Row{"'", T::Partial, -1},
    Row{"'a\x01' ", T::Invalid, 2},
    Row{"'\xC3\xA9' ", T::Literal, 4, Unicode},
    Row{"'\xC3", T::PartialChar, -1, Utf8Objects},
    Row{"'\xED\xA0\x80' ", T::Invalid, 1, Utf8Objects}),
    RowName{});

// What follows '%' picks the token: a name start makes a reference, whose end includes the ';',
// while white space or a second '%' makes a bare Percent of length 1. A HashName ends before its
// delimiter, so "#PCDATA)" ends at 7 and the parenthesis is left for the next call. The
// namespace-aware objects accept no colon in either form and stop on it, at offset 2 in "%a:b;".
INSTANTIATE_TEST_SUITE_P(References, PrologRows, testing::Values(
    Row{"%e;", T::ParamEntityRef, 3},
    Row{"%e.1-x;", T::ParamEntityRef, 7},
    Row{"% ", T::Percent, 1},
    Row{"%\n", T::Percent, 1},
    Row{"%%", T::Percent, 1},
    Row{"%", T::Partial, -1},
    Row{"%e", T::Partial, -1},
    Row{"%;", T::Invalid, 1},
    Row{"%1;", T::Invalid, 1},
    Row{"%e ;", T::Invalid, 2},
    Row{"%a:b;", T::ParamEntityRef, 5, PlainOnly},
    Row{"%a:b;", T::Invalid, 2, NsOnly},
    Row{"#PCDATA)", T::HashName, 7},
    Row{"#PCDATA|", T::HashName, 7},
    Row{"#FIXED ", T::HashName, 6},
    Row{"#IMPLIED>", T::HashName, 8},
    Row{"#X%", T::HashName, 2},
    Row{"#PCDATA", negated(T::HashName), -1},
    Row{"#", T::Partial, -1},
    Row{"#1", T::Invalid, 1},
    Row{"# ", T::Invalid, 1},
    Row{"#a;", T::Invalid, 2},
    Row{"#a,", T::Invalid, 2},
    Row{"#a:b ", T::HashName, 4, PlainOnly},
    Row{"#a:b ", T::Invalid, 2, NsOnly}),
    RowName{});

// Plain objects take a colon as an ordinary name character. For the namespace-aware ones the first
// colon makes a PrefixedName if a name character follows, even a digit as in "a:1 ", and a second
// colon turns the token into a NameToken, as in "a:b:c ". The suffixes '?', '*' and '+' join a
// Name or a PrefixedName but never a NameToken, so "1a?" is Invalid at 2. "a:" is Partial because
// the next character decides which kind it is.
INSTANTIATE_TEST_SUITE_P(Names, PrologRows, testing::Values(
    Row{"a", negated(T::Name), -1},
    Row{"abc ", T::Name, 3},
    Row{"a.b-c_d9>", T::Name, 8},
    Row{"a[", T::Name, 1},
    Row{"a%", T::Name, 1},
    Row{"a)", T::Name, 1},
    Row{"a,", T::Name, 1},
    Row{"a|", T::Name, 1},
    Row{"a\r", T::Name, 1},
    Row{"a?", T::NameWithQuestion, 2},
    Row{"a*", T::NameWithAsterisk, 2},
    Row{"a+", T::NameWithPlus, 2},
    Row{"a=", T::Invalid, 1},
    Row{"a(", T::Invalid, 1},
    Row{"a'", T::Invalid, 1},
    Row{"1a ", T::NameToken, 2},
    Row{".a>", T::NameToken, 2},
    Row{"-", negated(T::NameToken), -1},
    Row{"1a?", T::Invalid, 2},
    Row{"1a*", T::Invalid, 2},
    Row{"a:b ", T::Name, 3, PlainOnly},
    Row{":a ", T::Name, 2, PlainOnly},
    Row{"a:b ", T::PrefixedName, 3, NsOnly},
    Row{"a:b", negated(T::PrefixedName), -1, NsOnly},
    Row{"a:b?", T::NameWithQuestion, 4, NsOnly},
    Row{"a:b:c ", T::NameToken, 5, NsOnly},
    Row{"a:b:c", negated(T::NameToken), -1, NsOnly},
    Row{"a: ", T::NameToken, 2, NsOnly},
    Row{"a:?", T::Invalid, 2, NsOnly},        // the colon made it a NameToken
    Row{":a ", T::NameToken, 2, NsOnly},
    Row{"a:1 ", T::PrefixedName, 3, NsOnly},
    Row{"1:a ", T::NameToken, 3, NsOnly},
    Row{"a::b ", T::NameToken, 4, NsOnly},
    Row{"a:", T::Partial, -1, NsOnly},
    Row{"\xC3\xA9t\xC3\xA9 ", T::Name, 5, Unicode},
    Row{"\xCC\x80" "a ", T::NameToken, 3, Unicode},   // a combining mark cannot start a name
    Row{"a\xD9\xA0 ", T::Name, 3, Unicode},
    Row{"\xC4\xB2", T::Invalid, 0, Unicode},
    Row{"a\xC4\xB2", T::Invalid, 1, Unicode},
    Row{"\xF0\x90\x80\x80", T::Invalid, 0, Unicode},
    Row{"a:\xC4\xB2", T::Invalid, 2, Utf8 | Utf16 | Ns},
    Row{"a:\xC3\xA9 ", T::PrefixedName, 4, Utf8 | Utf16 | Ns},
    Row{"a\xC3", T::PartialChar, -1, Utf8Objects},
    Row{"\xC3", T::PartialChar, -1, Utf8Objects},
    Row{"\xF0\x90\x80", T::PartialChar, -1, Utf8Objects},
    Row{"a:\xC3", T::PartialChar, -1, Utf8 | Ns},
    Row{"\xC0\xAF", T::Invalid, 0, Utf8Objects},
    Row{"&", T::Invalid, 0},
    Row{"=", T::Invalid, 0},
    Row{"/", T::Invalid, 0},
    Row{";", T::Invalid, 0},
    Row{"*", T::Invalid, 0},
    Row{"+", T::Invalid, 0},
    Row{"?", T::Invalid, 0},
    Row{"$", T::Invalid, 0},
    Row{"\x01", T::Invalid, 0}),
    RowName{});

// These inputs cannot be written as rows: a lone surrogate has no valid UTF-8 form to transcode
// from, and transcoded text always has an even number of bytes. The cases are therefore given as
// code units plus stray bytes.
TEST(PrologUtf16, SurrogatesAndOddLengths) {
  // endUnits counts 16-bit units rather than bytes, and -1 again means that next is left alone.
  struct Case {
    std::u16string units;
    int extraBytes;
    TokenKind kind;
    int endUnits;
  };
  // A trailing odd byte is dropped before scanning. That is why 'a' and one byte behave like a
  // lone "a", and why a single byte is Partial and not NoInput: the range is not empty but holds
  // no whole unit. After '<' a lead surrogate is enough for InstanceStart even without its trail,
  // whereas a trail surrogate or 0xFFFF is refused at unit 1.
  const Case cases[] = {
      {{0xD800, 0xDC00}, 0, T::Invalid, 0},  // never a name character
      {{0xD800}, 1, T::PartialChar, -1},
      {{0xDC00}, 0, T::Invalid, 0},
      {{u'<', 0xD800}, 0, T::InstanceStart, 0},
      {{u'<', 0x4E00}, 0, T::InstanceStart, 0},
      {{u'<', 0xDC00}, 0, T::Invalid, 1},
      {{u'<', 0xFFFF}, 0, T::Invalid, 1},
      {{u'a', 0x4E00, u' '}, 0, T::Name, 2},
      {{0x3005, u' '}, 0, T::NameToken, 1},
      {{u'a', 0x2FFF, u' '}, 0, T::Invalid, 1},
      {{u'a'}, 1, negated(T::Name), -1},
      {{}, 1, T::Partial, -1},
      {{u'\r'}, 1, negated(T::PrologSpace), 1},  // next is the rounded end
  };
  for (bool bigEndian : {false, true}) {
    // The cast makes const Encoding* the type of the conditional, whatever the types of the two
    // objects are.
    const Encoding* enc = bigEndian ? static_cast<const Encoding*>(&encUtf16Be) : &encUtf16Le;
    for (const Case& c : cases) {
      std::string bytes = utf16Bytes(c.units, bigEndian);
      // The stray byte is added after the units are put in byte order, so it is the last byte for
      // both objects: the CR case is 0D 00 78 in little-endian form, and next must be 2.
      bytes.append(static_cast<std::size_t>(c.extraBytes), 'x');
      const ScanResult r = scanBytes(enc, Scan::Prolog, bytes);
      EXPECT_EQ(r.kind, c.kind) << bigEndian << " case " << (&c - cases);
      EXPECT_EQ(r.end, c.endUnits < 0 ? -1 : 2 * c.endUnits) << bigEndian << " case " << (&c - cases);
    }
  }
}

class AttributeValueRows : public testing::TestWithParam<Row> {};
TEST_P(AttributeValueRows, Scan) { checkRow(Scan::AttributeValue, GetParam()); }

// White space is a token of its own here, so "a b" stops at 1 and the space comes back as
// AttributeValueSpace on the next call. A run also ends before '&' or a line break, but a '<'
// makes the whole call Invalid instead of giving the text before it. In "a\xF0\x90" the complete
// 'a' is handed over first; a cut character is reported as PartialChar only when it stands at the
// start.
INSTANTIATE_TEST_SUITE_P(All, AttributeValueRows, testing::Values(
    Row{"", T::NoInput, -1},
    Row{"a b", T::DataChars, 1},
    Row{" b", T::AttributeValueSpace, 1},
    Row{"\tb", T::AttributeValueSpace, 1},
    Row{"abc", T::DataChars, 3},
    Row{"a\"'>%]]>", T::DataChars, 8},
    Row{"a<b", T::Invalid, 1},
    Row{"<", T::Invalid, 0},
    Row{"a&b;", T::DataChars, 1},
    Row{"a\nb", T::DataChars, 1},
    Row{"a\rb", T::DataChars, 1},
    Row{"&amp;x", T::EntityRef, 5},
    Row{"&#10;", T::CharRef, 5},
    Row{"&am", T::Partial, -1},
    Row{"&;", T::Invalid, 1},
    Row{"\n", T::DataNewline, 1},
    Row{"\r\n", T::DataNewline, 2},
    Row{"\rx", T::DataNewline, 1},
    Row{"\r", T::TrailingCarriageReturn, -1},
    Row{"\xC3\xA9\xF0\x90\x80\x80 ", T::DataChars, 6, Unicode},
    Row{"\xC3", T::PartialChar, -1, Utf8Objects},   // never handed over, but not read past
    Row{"a\xF0\x90", T::DataChars, 1, Utf8Objects}),
    RowName{});

class EntityValueRows : public testing::TestWithParam<Row> {};
TEST_P(EntityValueRows, Scan) { checkRow(Scan::EntityValue, GetParam()); }

// In contrast to attribute values, spaces, tabs and '<' are plain data here, so all seven
// characters of "a b\t<c>" form one run. A '%' must begin a reference: "% " is Invalid at 1, where
// scanProlog would answer Percent.
INSTANTIATE_TEST_SUITE_P(All, EntityValueRows, testing::Values(
    Row{"", T::NoInput, -1},
    Row{"a%b;", T::DataChars, 1},
    Row{"%b;", T::ParamEntityRef, 3},
    Row{"% ", T::Invalid, 1},
    Row{"%%", T::Invalid, 1},
    Row{"%", T::Partial, -1},
    Row{"%;", T::Invalid, 1},
    Row{"%a:b;", T::Invalid, 2, NsOnly},
    Row{"&a;", T::EntityRef, 3},
    Row{"&#x20;", T::CharRef, 6},
    Row{"a b\t<c>", T::DataChars, 7},
    Row{"a&", T::DataChars, 1},
    Row{"a\n", T::DataChars, 1},
    Row{"a\r", T::DataChars, 1},
    Row{"\n", T::DataNewline, 1},
    Row{"\r\n", T::DataNewline, 2},
    Row{"\r", T::TrailingCarriageReturn, -1},
    Row{"\xE4\xB8\x80%", T::DataChars, 3, Unicode}),
    RowName{});

class IgnoreSectionRows : public testing::TestWithParam<Row> {};
TEST_P(IgnoreSectionRows, Scan) { checkRow(Scan::Ignore, GetParam()); }

// Scanning starts inside the section, each "<![" adds a level and each "]]>" removes one, and the
// token ends with the "]]>" that has no opener. In "a<![b]]>c]]>d" the first "]]>" closes the
// inner section and the second ends the token at 12. "<![ ]]>" is Partial because its only close
// belongs to the inner section, and empty input is Partial too, since the closing "]]>" is still
// to come.
INSTANTIATE_TEST_SUITE_P(All, IgnoreSectionRows, testing::Values(
    Row{"", T::Partial, -1},
    Row{"]]>", T::IgnoreSection, 3},
    Row{"x]]>y", T::IgnoreSection, 4},
    Row{"a<![b]]>c]]>d", T::IgnoreSection, 12},
    Row{"<![<![]]>]]>]]>", T::IgnoreSection, 15},
    Row{"<![ ]]>", T::Partial, -1},
    Row{"<!x]]>", T::IgnoreSection, 6},
    Row{"<<![]]>]]>", T::IgnoreSection, 10},
    Row{"]>]]>", T::IgnoreSection, 5},
    Row{"] ]>", T::Partial, -1},
    Row{"]]]>", T::IgnoreSection, 4},   // "]]>" at the end of "]]]>" closes the section
    Row{"]]]]>x", T::IgnoreSection, 5},
    Row{"]]", T::Partial, -1},
    Row{"]", T::Partial, -1},
    Row{"<", T::Partial, -1},
    Row{"<!", T::Partial, -1},
    Row{"<!ELEMENT a ANY>'\"&%]]>", T::IgnoreSection, 23},
    Row{"a\x01]]>", T::Invalid, 1},
    Row{"\xC3\xA9]]>", T::IgnoreSection, 5, Unicode},
    Row{"\xF0\x90\x80\x80]]>", T::IgnoreSection, 7, Unicode},
    Row{"\xC3", T::PartialChar, -1, Utf8Objects},
    Row{"\xED\xA0\x80]]>", T::Invalid, 0, Utf8Objects},
    Row{"\x80]]>", T::Invalid, 0, Utf8Objects}),
    RowName{});

}  // namespace
}  // namespace morvu::detail
