// scanContent and scanCdata: one row per token kind and per rule, each run on
// every built-in object it applies to (UTF-8, Latin-1, US-ASCII, UTF-16LE and
// UTF-16BE, plain and namespace-aware).
#include "tokenizer/scanner_fixture.h"

namespace morvu::detail {
namespace {

using namespace scan_test;
using T = TokenKind;
using namespace std::string_view_literals;

// A gtest parameterized fixture with no state of its own. The instantiations below all feed this
// one suite under different prefixes, so a new case is a new row, with no new test body.
class ContentRows : public testing::TestWithParam<Row> {};
// The scan entry point is fixed here and not in the row. A text whose answer differs inside a
// CDATA section therefore needs its own row in CdataRows.
TEST_P(ContentRows, Scan) { checkRow(Scan::Content, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Markup, ContentRows, testing::Values(
    Row{"", T::NoInput, -1},
    Row{"<a>x", T::StartTagNoAttributes, 3},
    Row{"<abc >", T::StartTagNoAttributes, 6},
    Row{"<a\r\n\t>", T::StartTagNoAttributes, 6},
    Row{"<a b='1'>", T::StartTagWithAttributes, 9},
    Row{"<a b = \"1\"  c='2'\n>", T::StartTagWithAttributes, 19},
    Row{"<a b='x\"y'>", T::StartTagWithAttributes, 11},
    Row{"<a b='&amp;&#60;'>", T::StartTagWithAttributes, 18},
    Row{"<a/>", T::EmptyElementNoAttributes, 4},
    Row{"<a />", T::EmptyElementNoAttributes, 5},
    Row{"<a b='1'/>", T::EmptyElementWithAttributes, 10},
    Row{"<a b='1' />", T::EmptyElementWithAttributes, 11},
    Row{"</a>", T::EndTag, 4},
    Row{"</a \n>", T::EndTag, 6},
    Row{"<![CDATA[x", T::CdataSectionOpen, 9},
    Row{"<?pi data?>", T::ProcessingInstruction, 11},
    Row{"<?pi?>", T::ProcessingInstruction, 6},
    Row{"<?pi a?\?>", T::ProcessingInstruction, 9},
    Row{"<?pi ?x?>", T::ProcessingInstruction, 9},
    Row{"<?xml version='1.0'?>", T::XmlDeclaration, 21},
    Row{"<?xml?>", T::XmlDeclaration, 7},
    Row{"<?xml-stylesheet href='a'?>", T::ProcessingInstruction, 27},
    Row{"<?xm?>", T::ProcessingInstruction, 6},
    Row{"<!-- x -->", T::Comment, 10},
    Row{"<!---->", T::Comment, 7},
    Row{"<!-- - -->", T::Comment, 10},
    Row{"<!--<&]]>-->", T::Comment, 12},
    // Values long enough for the 16-byte steps of the single-byte family.
    Row{"<a b='0123456789abcdef\"0123456789abcdef'>", T::StartTagWithAttributes, 41},
    Row{"<a b=\"0123456789abcdefghij&#0;\">", T::StartTagWithAttributes, 32},
    Row{"<a b='0123456789abcdefghij<'>", T::Invalid, 26},
    Row{"<a b='0123456789abcdefghij\x01'>", T::Invalid, 26},
    Row{"<a b='0123456789abcdefghij$@`{}~\\^'>", T::StartTagWithAttributes, 36}),
    RowName{});

// Partial means the text ran out while it could still grow into a token; Invalid carries the
// offset of the character that ruled this out. In "<!-- x --->" that is the third dash, at 9,
// where ">" had to follow "--". The CDATA opener is judged only when all its characters are
// present: "<![cdata" is still Partial, and one more "[" makes it Invalid at 3. A reserved target
// such as "<?XML?>" is reported at 5, just after the name, not at its first letter.
INSTANTIATE_TEST_SUITE_P(MarkupErrors, ContentRows, testing::Values(
    Row{"<", T::Partial, -1},
    Row{"<a", T::Partial, -1},
    Row{"<a b='1'", T::Partial, -1},
    Row{"<a b='1'/", T::Partial, -1},
    Row{"< a>", T::Invalid, 1},
    Row{"<1a>", T::Invalid, 1},
    Row{"<a!>", T::Invalid, 2},
    Row{"<a/x", T::Invalid, 3},
    Row{"<a b='1'/x", T::Invalid, 9},
    Row{"<a b>", T::Invalid, 4},
    Row{"<a b=1>", T::Invalid, 5},
    Row{"<a b='1'c='2'>", T::Invalid, 8},
    Row{"<a b='<'>", T::Invalid, 6},
    Row{"<a b='&;'>", T::Invalid, 7},
    Row{"<a b='&am", T::Partial, -1},
    Row{"<a b='\x01'>", T::Invalid, 6},
    Row{"<a 1='x'>", T::Invalid, 3},
    Row{"</1>", T::Invalid, 2},
    Row{"</a b>", T::Invalid, 4},
    Row{"</a!", T::Invalid, 3},
    Row{"</a", T::Partial, -1},
    Row{"<!x", T::Invalid, 2},
    Row{"<!-x", T::Invalid, 3},
    Row{"<!", T::Partial, -1},
    Row{"<!-- x --->", T::Invalid, 9},
    Row{"<!-- a -- b -->", T::Invalid, 9},
    Row{"<!-- x -", T::Partial, -1},
    Row{"<!-- \x02 -->", T::Invalid, 5},
    Row{"<![CDATA", T::Partial, -1},
    Row{"<![cdata", T::Partial, -1},
    Row{"<![cdata[", T::Invalid, 3},
    Row{"<![CDATAx", T::Invalid, 8},
    Row{"<?XML?>", T::Invalid, 5},
    Row{"<?Xml x?>", T::Invalid, 5},
    Row{"<?xmL x?>", T::Invalid, 5},
    Row{"<?pi?x", T::Invalid, 5},
    Row{"<?pi!?>", T::Invalid, 4},
    Row{"<? pi?>", T::Invalid, 2},
    Row{"<?pi x?", T::Partial, -1}),
    RowName{});

// Where the two kinds of object disagree, the same text appears twice, once as PlainOnly and once
// as NsOnly. For "<a:b:c>" a plain object takes all 7 bytes, while a namespace-aware one stops at
// the second colon, offset 4. End tags are looser: "</a:b:c>" is an EndTag on both, though a
// leading colon is still refused with namespaces. The literal "\xC3\xA9" "b" is split because a
// hex escape would otherwise swallow the b as another digit.
INSTANTIATE_TEST_SUITE_P(Namespaces, ContentRows, testing::Values(
    Row{"<a:b>", T::StartTagNoAttributes, 5},
    Row{"<a:b:c>", T::StartTagNoAttributes, 7, PlainOnly},
    Row{"<a:b:c>", T::Invalid, 4, NsOnly},
    Row{"<:a>", T::StartTagNoAttributes, 4, PlainOnly},
    Row{"<:a>", T::Invalid, 1, NsOnly},
    Row{"<a:>", T::Invalid, 3, NsOnly},
    Row{"<a:1>", T::Invalid, 3, NsOnly},
    Row{"<a:", T::Partial, -1, NsOnly},
    Row{"<a:b", T::Partial, -1},
    Row{"<p:a/>", T::EmptyElementNoAttributes, 6},
    Row{"<ab:cd:e f='1'>", T::Invalid, 6, NsOnly},
    Row{"<ab:cd:e f='1'>", T::StartTagWithAttributes, 15, PlainOnly},
    Row{"<a p:='1'>", T::Invalid, 5, NsOnly},
    Row{"<a p:b-c.d_9='1'/>", T::EmptyElementWithAttributes, 18},
    Row{"<a x:y='1' p:q='2'>", T::StartTagWithAttributes, 19},
    Row{"<a x:y:z='1'>", T::Invalid, 6, NsOnly},
    Row{"<a x:y:z='1'>", T::StartTagWithAttributes, 13, PlainOnly},
    Row{"<p:a x:y='1'>", T::StartTagWithAttributes, 13, NsOnly},
    // Past the colon, runs of ASCII name characters and other characters mix.
    Row{"<a-prefix-of-20-chars:a-local-part-of-22c b-prefix-of-20-chars:c='1'>", T::StartTagWithAttributes, 69},
    Row{"<a:\xC3\xA9" "b>", T::StartTagNoAttributes, 7, Utf8Objects},
    Row{"<a\xC3\xA9:b:c>", T::Invalid, 6, Utf8 | Ns},
    Row{"<a:b\xC3\xA9:c>", T::Invalid, 6, Utf8 | Ns},
    Row{"<a:b\xC3", T::PartialChar, -1, Utf8Objects},
    Row{"</a:b:c>", T::EndTag, 8},
    Row{"</:a>", T::Invalid, 2, NsOnly},
    Row{"&a:b;", T::EntityRef, 5, PlainOnly},
    Row{"&a:b;", T::Invalid, 2, NsOnly},
    Row{"<?a:b?>", T::ProcessingInstruction, 7, PlainOnly},
    Row{"<?a:b?>", T::Invalid, 3, NsOnly},
    Row{"a:b<", T::DataChars, 3}),
    RowName{});

// A text run takes line feeds along but stops before a carriage return, so "abc\ndef" gives 7 and
// "abc\rdef" gives 3. A carriage return at the very end gets its own kind, since a line feed may
// still follow and belong to it. A bad character after good text only ends the run: "ab\x01" is
// DataChars up to 2, and the next scan, starting there, reports Invalid. The sv suffix keeps the
// NUL row one character long; as a plain literal it would be taken as empty text.
INSTANTIATE_TEST_SUITE_P(TextAndReferences, ContentRows, testing::Values(
    Row{"abc<", T::DataChars, 3},
    Row{"abc&", T::DataChars, 3},
    Row{"abc\ndef", T::DataChars, 7},
    Row{"abc\rdef", T::DataChars, 3},
    Row{"a>b\"'=?/!#%()*+,;[-.|$@\\^`{}~", T::DataChars, 29},
    Row{"\t x", T::DataChars, 3},
    Row{"ab\x01", T::DataChars, 2},
    Row{"\x01", T::Invalid, 0},
    Row{"\x00"sv, T::Invalid, 0},
    Row{"\n", T::DataChars, 1},
    Row{"\nx", T::DataChars, 2},
    Row{"a\n\rb", T::DataChars, 2},
    Row{"\r\n", T::DataNewline, 2},
    Row{"\r\nx", T::DataNewline, 2},
    Row{"\rx", T::DataNewline, 1},
    Row{"\r\r", T::DataNewline, 1},
    Row{"\r", T::TrailingCarriageReturn, -1},
    Row{"&amp;", T::EntityRef, 5},
    // The five predefined names, matched as a word where ASCII is itself, and their near misses.
    Row{"&lt;&gt;", T::EntityRef, 4},
    Row{"&gt;", T::EntityRef, 4},
    Row{"&quot;x", T::EntityRef, 6},
    Row{"&apos;", T::EntityRef, 6},
    Row{"&ampx;", T::EntityRef, 6},
    Row{"&quotx;", T::EntityRef, 7},
    Row{"&lx;", T::EntityRef, 4},
    Row{"&l;", T::EntityRef, 3},
    Row{"&lt", T::Partial, -1},
    Row{"&quot", T::Partial, -1},
    Row{"&amp", T::Partial, -1},
    Row{"&lt ;", T::Invalid, 3},
    Row{"&quot ", T::Invalid, 5},
    Row{"&a.b-c_1;x", T::EntityRef, 9},
    Row{"&#65;", T::CharRef, 5},
    Row{"&#x41;", T::CharRef, 6},
    Row{"&#xaBc9;", T::CharRef, 8},
    Row{"&#0000065;", T::CharRef, 10},
    Row{"&#X41;", T::Invalid, 2},
    Row{"&#x;", T::Invalid, 3},
    Row{"&#xg;", T::Invalid, 3},
    Row{"&#6a;", T::Invalid, 3},
    Row{"&#;", T::Invalid, 2},
    Row{"&#65", T::Partial, -1},
    Row{"&#", T::Partial, -1},
    Row{"&", T::Partial, -1},
    Row{"&am", T::Partial, -1},
    Row{"& ;", T::Invalid, 1},
    Row{"&1;", T::Invalid, 1},
    Row{"&a b;", T::Invalid, 2}),
    RowName{});

// "]]>" may not occur in content, and the error offset is that of the ">": 3 in "a]]>b", also 3 in
// "]]]>". Brackets at the end of the text are held back because a ">" could still arrive, so
// "ab]]" yields only 2, and a text of nothing but one or two brackets yields TrailingCloseBracket.
// The brackets must be adjacent to count, so "a] ]>" is plain text to its end.
INSTANTIATE_TEST_SUITE_P(CloseBrackets, ContentRows, testing::Values(
    Row{"a]]>b", T::Invalid, 3},
    Row{"]]>", T::Invalid, 2},
    Row{"]]]>", T::Invalid, 3},
    Row{"ab]", T::DataChars, 2},
    Row{"ab]]", T::DataChars, 2},
    Row{"]", T::TrailingCloseBracket, -1},
    Row{"]]", T::TrailingCloseBracket, -1},
    Row{"]]x", T::DataChars, 3},
    Row{"]x", T::DataChars, 2},
    Row{"a]b]]c<", T::DataChars, 6},
    Row{"a] ]>", T::DataChars, 5}),
    RowName{});

// Multi-byte characters and the bytes that are never allowed.
INSTANTIATE_TEST_SUITE_P(Characters, ContentRows, testing::Values(
    Row{"\xC3\xA9t\xC3\xA9<", T::DataChars, 5, Unicode},
    Row{"\xE4\xB8\x80\xF0\x90\x80\x80<", T::DataChars, 7, Unicode},
    Row{"<\xC3\xA9l\xC3\xA9ment>", T::StartTagNoAttributes, 11, Unicode},
    Row{"<\xE4\xB8\x80>", T::StartTagNoAttributes, 5, Unicode},
    Row{"<a\xCC\x80>", T::StartTagNoAttributes, 5, Unicode},        // U+0300 combining
    Row{"<\xCC\x80>", T::Invalid, 1, Unicode},                      // cannot start a name
    Row{"<a\xD9\xA0>", T::StartTagNoAttributes, 5, Unicode},        // U+0660 digit
    Row{"<a\xC4\xB2>", T::Invalid, 2, Unicode},                     // U+0132
    Row{"<\xF0\x90\x80\x80>", T::Invalid, 1, Unicode},              // U+10000 never in a name
    Row{"<a b='\xF0\x90\x80\x80'>", T::StartTagWithAttributes, 12, Unicode},
    Row{"<!--\xF0\x90\x80\x80-->", T::Comment, 11, Unicode},
    Row{"\xEF\xBF\xBD<", T::DataChars, 3, Unicode},                 // U+FFFD is allowed
    // U+00AA: a name start as one byte or one UTF-16 unit, not as UTF-8.
    Row{"<\xC2\xAA>", T::Invalid, 1, Utf8Objects},
    Row{"<\xC2\xAA>", T::StartTagNoAttributes, 4, Utf16Objects},
    Row{"<\xAA>", T::StartTagNoAttributes, 3, Latin1Objects},
    Row{"<\xD7>", T::Invalid, 1, Latin1Objects},                    // multiplication sign
    Row{"x\xD7y<", T::DataChars, 3, Latin1Objects},
    Row{"\x80", T::Invalid, 0, AsciiObjects},
    Row{"a\x80", T::DataChars, 1, AsciiObjects},
    Row{"\x80\xFF", T::DataChars, 2, Latin1Objects},
    // Malformed UTF-8: Invalid on the offending character, or the end of a run.
    Row{"\xC0\xAF", T::Invalid, 0, Utf8Objects},
    Row{"\xC0\x80", T::Invalid, 0, Utf8Objects},
    Row{"ab\xC0\xAF", T::DataChars, 2, Utf8Objects},
    Row{"\xC3(", T::Invalid, 0, Utf8Objects},
    Row{"\xE0\x80\x80", T::Invalid, 0, Utf8Objects},
    Row{"\xE0\xA0\x80", T::DataChars, 3, Utf8Objects},
    Row{"\xED\xA0\x80", T::Invalid, 0, Utf8Objects},
    Row{"\xED\x9F\xBF", T::DataChars, 3, Utf8Objects},
    Row{"\xEF\xBF\xBF", T::Invalid, 0, Utf8Objects},
    Row{"\xEF\xBF\xBE", T::Invalid, 0, Utf8Objects},
    Row{"\xE4\xB8(", T::Invalid, 0, Utf8Objects},
    Row{"\xF0\x80\x80\x80", T::Invalid, 0, Utf8Objects},
    Row{"\xF0\x90\x80\x80", T::DataChars, 4, Utf8Objects},
    Row{"\xF4\x8F\xBF\xBF", T::DataChars, 4, Utf8Objects},
    Row{"\xF4\x90\x80\x80", T::Invalid, 0, Utf8Objects},
    Row{"\xF5\x80\x80\x80", T::Invalid, 0, Utf8Objects},
    Row{"\xF0\x90(\x80", T::Invalid, 0, Utf8Objects},
    Row{"\xFE", T::Invalid, 0, Utf8Objects},
    Row{"\xFF", T::Invalid, 0, Utf8Objects},
    Row{"\x80", T::Invalid, 0, Utf8Objects},
    Row{"a\xBF", T::DataChars, 1, Utf8Objects},
    Row{"\xC3", T::PartialChar, -1, Utf8Objects},
    Row{"\xE4\xB8", T::PartialChar, -1, Utf8Objects},
    Row{"\xF0\x90\x80", T::PartialChar, -1, Utf8Objects},
    Row{"ab\xF0\x90\x80", T::DataChars, 2, Utf8Objects},
    Row{"<\xC3", T::PartialChar, -1, Utf8Objects},
    Row{"<a\xC3", T::PartialChar, -1, Utf8Objects},
    Row{"<a b='\xC3", T::PartialChar, -1, Utf8Objects},
    Row{"<a b='\xC3('>", T::Invalid, 6, Utf8Objects},
    Row{"<a\xC0\xAF>", T::Invalid, 2, Utf8Objects},
    Row{"&\xC3", T::PartialChar, -1, Utf8Objects},
    Row{"<!--\xED\xA0\x80-->", T::Invalid, 4, Utf8Objects}),
    RowName{});

// Rows for text that is already inside a CDATA section. The opener is not part of them, because
// the content scan consumes it and ends right after its last "[".
class CdataRows : public testing::TestWithParam<Row> {};
TEST_P(CdataRows, Scan) { checkRow(Scan::Cdata, GetParam()); }

// Markup has no meaning here, so "<a>&amp;" is eight bytes of data before the close. Unlike in
// content, a line feed also ends a run and becomes a DataNewline: "ab\ncd" stops at 2. Of "]]]>"
// only the first bracket is data, which leaves "]]>" to be found by the next scan. A lone "]" or
// carriage return at the end is plain Partial here; the two Trailing kinds belong to content.
INSTANTIATE_TEST_SUITE_P(All, CdataRows, testing::Values(
    Row{"", T::NoInput, -1},
    Row{"]]>", T::CdataSectionClose, 3},
    Row{"]]>x", T::CdataSectionClose, 3},
    Row{"]]]>", T::DataChars, 1},
    Row{"]x]]>", T::DataChars, 2},
    Row{"] ]>", T::DataChars, 2},
    Row{"]", T::Partial, -1},
    Row{"]]", T::Partial, -1},
    Row{"<a>&amp;]]>", T::DataChars, 8},
    Row{"ab\ncd", T::DataChars, 2},
    Row{"ab\rcd", T::DataChars, 2},
    Row{"ab", T::DataChars, 2},
    Row{"\n", T::DataNewline, 1},
    Row{"\r\n", T::DataNewline, 2},
    Row{"\rx", T::DataNewline, 1},
    Row{"\r", T::Partial, -1},
    Row{"\x01", T::Invalid, 0},
    Row{"ab\x01", T::DataChars, 2},
    Row{"\xC3\xA9]]>", T::DataChars, 2, Unicode},
    Row{"\xF0\x90\x80\x80", T::DataChars, 4, Unicode},
    Row{"\xC3", T::PartialChar, -1, Utf8Objects},
    Row{"a\xC3", T::DataChars, 1, Utf8Objects},
    Row{"\xED\xA0\x80", T::Invalid, 0, Utf8Objects},
    Row{"a\xED\xA0\x80", T::DataChars, 1, Utf8Objects},
    Row{"\x80", T::Invalid, 0, Utf8Objects},
    Row{"\xFE", T::Invalid, 0, Utf8Objects},
    Row{"\x80", T::Invalid, 0, AsciiObjects}),
    RowName{});

// The CR of the internal objects is white space, not a line break.
TEST(InternalObjects, CarriageReturnIsPlainText) {
  // The carriage return sits in the middle so that a run that broke on it would end at 1 instead
  // of at the "<", offset 3.
  const std::string text = "a\rb<";
  // The elements of a braced list must share one type for the loop to deduce it, hence the casts
  // to the Encoding base pointer.
  for (const Encoding* enc : {static_cast<const Encoding*>(&encUtf8Internal), static_cast<const Encoding*>(&encUtf8InternalNs)}) {
    EXPECT_EQ(scanBytes(enc, Scan::Content, text).kind, T::DataChars);
    EXPECT_EQ(scanBytes(enc, Scan::Content, text).end, 3);
    // No line feed is awaited after it, so even as the last byte it is complete data, where the
    // other objects answer TrailingCarriageReturn.
    EXPECT_EQ(scanBytes(enc, Scan::Content, "\r").kind, T::DataChars);
    EXPECT_EQ(scanBytes(enc, Scan::Prolog, "\r").kind, T::PrologSpace);
    EXPECT_EQ(scanBytes(enc, Scan::AttributeValue, "\r").kind, T::AttributeValueSpace);
  }
  for (const Encoding* enc : {static_cast<const Encoding*>(&encUtf16Internal), static_cast<const Encoding*>(&encUtf16InternalNs)}) {
    // The same four characters, now two bytes each, so the offsets below are double those of the
    // UTF-8 loop.
    const ScanResult r = scanBytes(enc, Scan::Content, utf16Of(text, false));
    EXPECT_EQ(r.kind, T::DataChars);
    // Three units of two bytes: "a", the carriage return and "b".
    EXPECT_EQ(r.end, 6);
    // Inside a tag the character must still separate like a space; otherwise the "/>" after it
    // would not be reached.
    EXPECT_EQ(scanBytes(enc, Scan::Content, utf16Of("<a\r/>", false)).kind, T::EmptyElementNoAttributes);
  }
  // The texts above hold no colon, so this line is what shows that the internal namespace object
  // still applies the colon rule.
  EXPECT_EQ(scanBytes(&encUtf8InternalNs, Scan::Content, "<a:b:c>").kind, T::Invalid);
}

// Units that only UTF-16 has: surrogates, U+FFFE/U+FFFF, odd lengths.
struct Utf16Row {
  // Held as code units rather than bytes, so that one row can be written out in either byte order.
  std::u16string units;
  TokenKind kind;
  // Counted in units, not bytes; the test doubles it before comparing.
  int endUnits;  // -1: next not set
  // Only 0 or 1 makes sense: two extra bytes would form another whole unit and change the text
  // under test.
  int extraBytes = 0;  // an odd trailing byte
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of Utf16Row. It
// makes a failing row readable by its units.
void PrintTo(const Utf16Row& row, std::ostream* out) {
  *out << "units";
  // The cast makes the stream print a number instead of treating the unit as a character.
  // Switching back to decimal each time keeps the counts printed afterwards out of hexadecimal.
  for (char16_t unit : row.units) *out << " " << std::hex << std::uppercase << static_cast<unsigned>(unit) << std::dec;
  if (row.extraBytes) *out << " and " << row.extraBytes << " odd byte";
  *out << " give " << row.kind << " ending at unit " << row.endUnits;
}

// These rows need their own type because a lone surrogate has no valid UTF-8 form from which the
// UTF-16 text could be converted.
class Utf16Units : public testing::TestWithParam<Utf16Row> {};

// Runs each row once per byte order with identical expectations, so an answer that depended on the
// order would fail one of the two passes.
TEST_P(Utf16Units, Content) {
  const Utf16Row& row = GetParam();
  for (bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "UTF-16BE" : "UTF-16LE");
    std::string bytes = utf16Bytes(row.units, bigEndian);
    // Appends nothing for most rows. The odd byte is a "<" so that reading it as a character would
    // show: "ab" plus this byte is five bytes, and the run must still end at 4.
    bytes.append(static_cast<std::size_t>(row.extraBytes), '<');
    // The conditional operator needs a common type for its two branches; casting one to the base
    // pointer lets the other convert to it.
    const Encoding* enc = bigEndian ? static_cast<const Encoding*>(&encUtf16Be) : &encUtf16Le;
    const ScanResult r = scanBytes(enc, Scan::Content, bytes);
    EXPECT_EQ(r.kind, row.kind);
    // The -1 marker must not be doubled, or it would turn into -2. A real end is: three units
    // become offset 6.
    EXPECT_EQ(r.end, row.endUnits < 0 ? -1 : 2 * row.endUnits);
  }
}

// A high surrogate claims four bytes. With fewer left it is PartialChar when it comes first, but
// after other text it merely ends the run, as in the row with "a" before 0xD800. A low surrogate
// on its own is Invalid at once. Several rows sit on the edge of a range: 0xD7A3 is accepted in a
// name and 0xD7A4 is refused. The row with no units and one odd byte expects Partial, not NoInput,
// since there is some input.
INSTANTIATE_TEST_SUITE_P(All, Utf16Units, testing::Values(
    Utf16Row{{0xD800, 0xDC00}, T::DataChars, 2},
    Utf16Row{{u'a', 0xD83D, 0xDE00, u'<'}, T::DataChars, 3},
    Utf16Row{{0xD800, u'a'}, T::DataChars, 2},            // the second unit is not examined
    Utf16Row{{0xD800}, T::PartialChar, -1},
    Utf16Row{{0xD800}, T::PartialChar, -1, 1},
    Utf16Row{{u'a', 0xD800}, T::DataChars, 1},
    Utf16Row{{0xDC00}, T::Invalid, 0},
    Utf16Row{{u'a', 0xDC00}, T::DataChars, 1},
    Utf16Row{{0xFFFE}, T::Invalid, 0},
    Utf16Row{{0xFFFF}, T::Invalid, 0},
    Utf16Row{{0xFFFD, 0xFEFF, u'<'}, T::DataChars, 2},
    Utf16Row{{u'<', 0xD800, 0xDC00, u'>'}, T::Invalid, 1},
    Utf16Row{{u'<', 0x4E00, 0x3005, u'>'}, T::StartTagNoAttributes, 4},
    Utf16Row{{u'<', 0x3005, u'>'}, T::Invalid, 1},        // an extender cannot start a name
    Utf16Row{{u'<', 0x0132, u'>'}, T::Invalid, 1},
    Utf16Row{{u'<', 0x9FA6, u'>'}, T::Invalid, 1},
    Utf16Row{{u'<', 0xAC00, 0xD7A3, u'>'}, T::StartTagNoAttributes, 4},
    Utf16Row{{u'<', u'a', 0xD7A4, u'>'}, T::Invalid, 2},
    Utf16Row{{u'<', u'a', u'>'}, T::StartTagNoAttributes, 3, 1},
    Utf16Row{{u'a', u'b'}, T::DataChars, 2, 1},
    Utf16Row{{}, T::Partial, -1, 1},
    Utf16Row{{u'\r'}, T::TrailingCarriageReturn, -1, 1},
    Utf16Row{{0x0A0D}, T::DataChars, 1},                   // not CR or LF: high byte not 0
    Utf16Row{{0x3C00}, T::DataChars, 1}),                  // not "<"
    [](const testing::TestParamInfo<Utf16Row>& row) {
      // Many rows share a token kind and gtest requires distinct test names, so the row index goes
      // into the name with the kind.
      return test_support::indexedName(row.index, tokenKindName(row.param.kind));
    });

}  // namespace
}  // namespace morvu::detail
