// XML and text declarations: accepted and refused forms with the position of
// the fault, in UTF-8, UTF-16LE and UTF-16BE; and the look-up of the declared
// encoding name.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "morvu_internals.h"
#include "support/transcode.h"
#include "tokenizer/encodings.h"
#include "tokenizer/scanner_fixture.h"

namespace morvu::detail {
namespace {

using test_support::utf16Of;

using scan_test::FamilyEncoding;
using scan_test::kFamilyEncodings;

// Declarations are put through the two declaration parsers, and what they return, report and leave
// untouched is compared with the expectation. The rows of kRows are written once as plain
// characters; allDeclCases crosses them with the family encodings, and the parameterized test
// converts each row to bytes and scales its fault position to match. Out-parameters start from
// known values, so a row can also demand that one was left alone. The name look-up tests go
// through declaring and namedBy, which narrow the answer to the encoding object found.
constexpr int kXmlDecl = 0;
// By the rows below, a text declaration may leave out the version but must name an encoding and
// takes no standalone, while an XML declaration must begin with the version.
constexpr int kTextDecl = 1;

// The value fields hold for refused rows too: whatever was read before the fault stays reported. A
// bad standalone='Yes' after version='1.0' still expects the version "1.0", with standalone left
// at -1.
struct DeclRow {
  int isTextDecl;
  const char* decl;
  const char* caret;       // "^" under the bad position; null when accepted
  const char* version;     // null: not set
  const char* encoding;    // name as written, null: not set
  int standalone;          // -1: not set
};

// The caret's index in its string is the character index of the fault, so its opening quote is
// aligned with that of the declaration. For "<?xml encoding='UTF-8'?>" six spaces precede the
// caret: index 6, the first letter of the name. An escape such as \t before the fault would take
// two source columns for one character and shift the picture. With blanks alone after "<?xml", the
// fault is at the first blank, index 5, not at the "?".
const DeclRow kRows[] = {
    // Accepted.
    {kXmlDecl, "<?xml version='1.0'?>", nullptr, "1.0", nullptr, -1},
    {kXmlDecl, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", nullptr, "1.0", "UTF-8", -1},
    {kXmlDecl, "<?xml version='1.0' encoding='utf-8' standalone='yes'?>", nullptr, "1.0", "utf-8", 1},
    {kXmlDecl, "<?xml version='1.0' standalone='no'?>", nullptr, "1.0", nullptr, 0},
    {kXmlDecl, "<?xml version = '1.0' ?>", nullptr, "1.0", nullptr, -1},
    {kXmlDecl, "<?xml\tversion\r\n=\n'1.0'\r\n?>", nullptr, "1.0", nullptr, -1},
    {kXmlDecl, "<?xml version='1.0' standalone='yes'  ?>", nullptr, "1.0", nullptr, 1},
    {kXmlDecl, "<?xml version='a-b_c.9'?>", nullptr, "a-b_c.9", nullptr, -1},
    {kXmlDecl, "<?xml version=''?>", nullptr, "", nullptr, -1},
    {kXmlDecl, "<?xml version='1.0' encoding='x-Custom_1.2'?>", nullptr, "1.0", "x-Custom_1.2", -1},
    {kTextDecl, "<?xml encoding='UTF-8'?>", nullptr, nullptr, "UTF-8", -1},
    {kTextDecl, "<?xml version='1.0' encoding='UTF-8' ?>", nullptr, "1.0", "UTF-8", -1},
    // Refused.
    {kXmlDecl, "<?xml?>",
               "     ^", nullptr, nullptr, -1},
    {kXmlDecl, "<?xml  ?>",
               "     ^", nullptr, nullptr, -1},
    {kXmlDecl, "<?xml encoding='UTF-8'?>",
               "      ^", nullptr, nullptr, -1},
    {kTextDecl, "<?xml version='1.0'?>",
                "                   ^", "1.0", nullptr, -1},
    {kXmlDecl, "<?xml version='1.0' standalone='yes' encoding='UTF-8'?>",
               "                                     ^", "1.0", nullptr, 1},
    {kXmlDecl, "<?xml version='1.0'encoding='UTF-8'?>",
               "                   ^", "1.0", nullptr, -1},
    {kXmlDecl, "<?xml version='1.0' encoding='8859'?>",
               "                              ^", "1.0", nullptr, -1},
    {kXmlDecl, "<?xml version='1.0' standalone='Yes'?>",
               "                                ^", "1.0", nullptr, -1},
    {kXmlDecl, "<?xml version='1.0' standalone='yes' x='1'?>",
               "                                     ^", "1.0", nullptr, 1},
    {kXmlDecl, "<?xml version='1.0' standalone='yes'x?>",
               "                                    ^", "1.0", nullptr, 1},
    {kTextDecl, "<?xml encoding='UTF-8' standalone='yes'?>",
                "                       ^", nullptr, "UTF-8", -1},
    {kTextDecl, "<?xml standalone='yes'?>",
                "      ^", nullptr, nullptr, -1},
    {kXmlDecl, "<?xml version='1.0' foo='bar'?>",
               "                    ^", "1.0", nullptr, -1},
    {kXmlDecl, "<?xml version=1.0?>",
               "              ^", nullptr, nullptr, -1},
    {kXmlDecl, "<?xml version='1.0\"?>",
               "                  ^", nullptr, nullptr, -1},
    {kXmlDecl, "<?xml version='1 0'?>",
               "                ^", nullptr, nullptr, -1},
    {kXmlDecl, "<?xml version x='1.0'?>",
               "              ^", nullptr, nullptr, -1},
    {kXmlDecl, "<?xml version?>",
               "             ^", nullptr, nullptr, -1},
    {kXmlDecl, "<?xml ='1.0'?>",
               "      ^", nullptr, nullptr, -1},
    {kXmlDecl, "<?xml version='1.0' encoding=''?>",
               "                              ^", "1.0", nullptr, -1},
    {kXmlDecl, "<?xmlversion='1.0'?>",
               "     ^", nullptr, nullptr, -1},
};

// Holds its own copy of the row, though the strings in it are still the literals of kRows.
struct DeclCase {
  FamilyEncoding encoding;
  DeclRow row;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DeclCase; a failure then shows the declaration instead of a dump of the object's bytes.
void PrintTo(const DeclCase& c, std::ostream* os) { *os << c.encoding.label << " " << c.row.decl; }

class XmlDeclarationTest : public ::testing::TestWithParam<DeclCase> {};

TEST_P(XmlDeclarationTest, AcceptsOrRefusesAtThePosition) {
  const FamilyEncoding& e = GetParam().encoding;
  const DeclRow& row = GetParam().row;
  // This string must outlive all the checks: the positions reported below are compared as pointers
  // into it.
  const std::string decl = e.bytes(row.decl);
  const char* start = decl.data();
  const char* badPos = nullptr;
  const char* versionStart = nullptr;
  const char* versionEnd = nullptr;
  const char* encodingName = nullptr;
  const Encoding* named = &encAscii;  // sentinel: left alone without an encoding
  int standalone = -1;
  const int ok = XmlParseXmlDecl(row.isTextDecl, e.enc, start, start + decl.size(), &badPos, &versionStart,
                                 &versionEnd, &encodingName, &named, &standalone);
  if (row.caret == nullptr) {
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(badPos, nullptr);
  } else {
    EXPECT_EQ(ok, 0);
    // Read only in this branch, since building a string_view from a null caret is undefined.
    const std::size_t column = std::string_view(row.caret).find('^');
    // Characters become bytes here: a caret at index 5 means byte 5 with one-byte units and byte
    // 10 with two-byte units.
    EXPECT_EQ(badPos, start + column * e.unit) << "at character " << (badPos - start) / e.unit;
  }
  if (row.version == nullptr) {
    EXPECT_EQ(versionStart, nullptr);
  } else {
    // Fatal, unlike the checks around it, because the next step builds a string from this pointer.
    // An empty version='' must also pass here: its start is set, and start and end less one unit
    // coincide.
    ASSERT_NE(versionStart, nullptr);
    // versionEnd is just after the closing quote.
    EXPECT_EQ(std::string(versionStart, versionEnd - e.unit), e.bytes(row.version));
  }
  if (row.encoding == nullptr) {
    EXPECT_EQ(encodingName, nullptr);
    EXPECT_EQ(named, &encAscii);
  } else {
    ASSERT_NE(encodingName, nullptr);
    const std::string name = e.bytes(row.encoding);
    // The call reports only where the name starts, so the length compared is taken from the
    // expected name, in bytes of the tested encoding.
    EXPECT_EQ(std::string(encodingName, name.size()), name);
  }
  EXPECT_EQ(standalone, row.standalone);
}

// The rows vary fastest, so with 33 rows case index 35 is row 2 of the second encoding.
std::vector<DeclCase> allDeclCases() {
  std::vector<DeclCase> cases;
  for (const FamilyEncoding& e : kFamilyEncodings) {
    for (const DeclRow& row : kRows) cases.push_back({e, row});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Rows, XmlDeclarationTest, ::testing::ValuesIn(allDeclCases()),
                         [](const ::testing::TestParamInfo<DeclCase>& row) {
                           // Test names may hold only letters, digits and underscores and must be
                           // unique, which rules out the declaration text; the index runs on
                           // across encodings.
                           return std::string(row.param.encoding.label) + "_" + std::to_string(row.index);
                         });

// Gives the encoding object that a declaration leads to, with the parser as an argument so that
// the plain and the namespace-aware one share the code. Null means a name was declared but not
// found; &encAscii is also what comes back when the parser never set the object. The outputs
// passed as null are ones the caller may decline.
const Encoding* namedBy(int (*parse)(int, const Encoding*, const char*, const char*, const char**, const char**,
                                     const char**, const char**, const Encoding**, int*),
                        const Encoding* enc, const std::string& decl, int* ok = nullptr) {
  const char* badPos = nullptr;
  const Encoding* named = &encAscii;
  const int result =
      parse(0, enc, decl.data(), decl.data() + decl.size(), &badPos, nullptr, nullptr, nullptr, &named, nullptr);
  if (ok) *ok = result;
  return named;
}

// The fixed text before the name is 30 characters long. The result has one byte per character, so
// UTF-16 tests pass it through utf16Of.
std::string declaring(std::string_view name) {
  return "<?xml version='1.0' encoding='" + std::string(name) + "'?>";
}

// An unknown name is not a syntax fault: "UTF8" and "windows-1252" give a null object, yet the
// declaration is accepted with 1. The same name must lead to different objects through the two
// parsers.
TEST(XmlDeclarationEncoding, DeclaredNamesFindBuiltInObjects) {
  struct Row {
    const char* name;
    const Encoding* plain;
    const Encoding* namespaceAware;
  } rows[] = {
      {"UTF-8", &encUtf8, &encUtf8Ns},
      {"utf-8", &encUtf8, &encUtf8Ns},
      {"ISO-8859-1", &encLatin1, &encLatin1Ns},
      {"us-ascii", &encAscii, &encAsciiNs},
      {"UTF-16", &encUtf16Be, &encUtf16BeNs},  // a single-byte document declaring UTF-16
      {"UTF-16LE", &encUtf16Le, &encUtf16LeNs},
      {"UTF-16BE", &encUtf16Be, &encUtf16BeNs},
      {"UTF8", nullptr, nullptr},
      {"windows-1252", nullptr, nullptr},
  };
  for (const Row& row : rows) {
    int ok = 0;
    EXPECT_EQ(namedBy(XmlParseXmlDecl, &encUtf8, declaring(row.name), &ok), row.plain) << row.name;
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(namedBy(XmlParseXmlDeclNS, &encUtf8Ns, declaring(row.name), &ok), row.namespaceAware) << row.name;
    EXPECT_EQ(ok, 1);
  }
}

// A bare "UTF-16", in either letter case, yields the object for the byte order the document is
// already being read in, and the namespace-aware one from the namespace-aware parser.
TEST(XmlDeclarationEncoding, Utf16KeepsTheDetectedByteOrder) {
  const std::string be = utf16Of(declaring("utf-16"), true);
  EXPECT_EQ(namedBy(XmlParseXmlDecl, &encUtf16Be, be), &encUtf16Be);
  const std::string le = utf16Of(declaring("UTF-16"), false);
  EXPECT_EQ(namedBy(XmlParseXmlDecl, &encUtf16Le, le), &encUtf16Le);
  EXPECT_EQ(namedBy(XmlParseXmlDeclNS, &encUtf16LeNs, le), &encUtf16LeNs);
  // An explicit byte order is returned as named; the parser decides.
  const std::string explicitLe = utf16Of(declaring("UTF-16LE"), true);
  EXPECT_EQ(namedBy(XmlParseXmlDecl, &encUtf16Be, explicitLe), &encUtf16Le);
}

// The names begin with "UTF-8" so that a look-up matching only a prefix, or cutting the name
// short, would find encUtf8 and fail. Lengths 127 and 128 must answer alike: accepted, with a null
// object. In UTF-16 the 128 characters take 256 bytes.
TEST(XmlDeclarationEncoding, OverlongNamesAreNeverFound) {
  int ok = 0;
  const std::string longest = "UTF-8" + std::string(122, 'x');  // 127 characters
  EXPECT_EQ(namedBy(XmlParseXmlDecl, &encUtf8, declaring(longest), &ok), nullptr);
  EXPECT_EQ(ok, 1);
  const std::string tooLong = "UTF-8" + std::string(123, 'x');
  EXPECT_EQ(namedBy(XmlParseXmlDecl, &encUtf8, declaring(tooLong), &ok), nullptr);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(namedBy(XmlParseXmlDecl, &encUtf16Le, utf16Of(declaring(tooLong), false), &ok), nullptr);
  EXPECT_EQ(ok, 1);
}

// Here badByte counts bytes, not characters. The UTF-16LE row overwrites bytes 30 and 31,
// character 15, which was the "1" of the version, with U+0431. Its low byte is still 0x31, the
// code of "1", so a check that ignored the high byte would accept it.
TEST(XmlDeclarationEncoding, NonAsciiCharactersAreRefused) {
  struct Row {
    const Encoding* enc;
    std::string decl;
    std::size_t badByte;
  } rows[] = {
      {&encUtf8, "<?xml version='1.\xC3\xA9'?>", 17},
      {&encLatin1, "<?xml version='1.0' encoding='\xE9'?>", 30},
      {&encUtf8, "<?xml v\xC3\xA9rsion='1.0'?>", 7},
      {&encUtf16Le, utf16Of("<?xml version='1.0'?>", false).replace(30, 2, "\x31\x04"), 30},
  };
  for (const Row& row : rows) {
    const char* badPos = nullptr;
    // Every output but the fault position is declined with null, the encoding object included, so
    // a refusal must not depend on any of them.
    EXPECT_EQ(XmlParseXmlDecl(0, row.enc, row.decl.data(), row.decl.data() + row.decl.size(), &badPos, nullptr,
                              nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(badPos, row.decl.data() + row.badByte);
  }
}

}  // namespace
}  // namespace morvu::detail
