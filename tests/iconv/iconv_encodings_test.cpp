// The iconv-backed unknown-encoding handler: documents converted by iconv from
// a UTF-8 original report the same characters as the original, in one piece
// and byte by byte; encodings that do not fit a byte map are refused.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "morvu.h"
#include "morvu_iconv.h"

extern "C" {
// Feeds documents to the parser in many encodings and compares what it reports with what it
// reports for the same document in UTF-8. The table-driven tests build a document from a row,
// convert it with iconv and parse it through the iconv handler, while the callbacks flatten events
// into the string of a Report passed as user data. A second table holds encodings that must be
// refused, each with its status. The remaining tests cover malformed input, prefixed names,
// failing allocations and the functions declared here with C linkage.
const char* morvuIconvCViewReason(void);
int morvuIconvCViewStatus(const char* name);
int morvuIconvCViewRead(const char* bytes, char* out);
}

namespace morvu::testing {
namespace {

// Converts UTF-8 text with iconv; fails the test when a character has no
// counterpart in the target encoding.
std::string fromUtf8(const std::string& text, const char* encoding) {
  // The target encoding comes first in iconv_open and the source second.
  const iconv_t converter = ::iconv_open(encoding, "UTF-8");
  EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1)) << encoding;
  // EXPECT_NE only records the failure and carries on, so the invalid descriptor has to be kept
  // away from iconv here.
  if (converter == reinterpret_cast<iconv_t>(-1)) return {};
  // One call must hold the whole result, since nothing grows the buffer: 10 bytes of input get 10
  // * 4 + 16 = 56 bytes of room.
  std::string out(text.size() * 4 + 16, '\0');
  // iconv asks for a pointer to non-const input, although it only moves the pointer and leaves the
  // text alone.
  char* in = const_cast<char*>(text.data());
  char* to = out.data();
  std::size_t inLeft = text.size(), outLeft = out.size();
  const std::size_t done = ::iconv(converter, &in, &inLeft, &to, &outLeft);
  EXPECT_NE(done, static_cast<std::size_t>(-1)) << "iconv cannot write this text in " << encoding;
  ::iconv(converter, nullptr, nullptr, &to, &outLeft);
  ::iconv_close(converter);
  // The flush with null input can still write closing shift bytes, so the length is taken after
  // it. With 56 bytes of room and 47 left, 9 remain.
  out.resize(out.size() - outLeft);
  return out;
}

// Element names, attributes and text as the parser reports them, in UTF-8.
struct Report {
  std::string text;
  // Stays NoError unless a parse call fails, so text collected before an error can still be looked
  // at.
  XML_ErrorCode error = XML_ErrorCode::NoError;
};

void onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  std::string& text = static_cast<Report*>(data)->text;
  text += "<" + std::string(name);
  // The array alternates names and values and ends with a null name, hence the step of two. A name
  // r with a=1 and b=2 becomes "<r a=1 b=2>".
  for (const XML_Char** a = attributes; *a; a += 2) text += " " + std::string(a[0]) + "=" + a[1];
  text += ">";
}
void onEnd(void* data, const XML_Char* name) { static_cast<Report*>(data)->text += "</" + std::string(name) + ">"; }
// The parser may split one run of text over several calls. Appending without a separator hides the
// splits, which lets whole and bytewise runs compare equal.
void onText(void* data, const XML_Char* text, int length) { static_cast<Report*>(data)->text.append(text, length); }

enum class Pieces { Whole, ByteByByte };

// Runs one document through a fresh parser. The last argument decides whether the encoding handler
// receives the parser itself or null as its data.
Report parse(const std::string& document, Pieces pieces, bool parserAllocates = true) {
  Report report;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &report);
  XML_SetElementHandler(parser, onStart, onEnd);
  XML_SetCharacterDataHandler(parser, onText);
  XML_SetUnknownEncodingHandler(parser, XML_IconvUnknownEncodingHandler, parserAllocates ? parser : nullptr);
  bool ok = true;
  if (pieces == Pieces::Whole) {
    ok = XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1) == XML_ParseResult::Ok;
  } else {
    // Stops at the first failing byte, so the error code read below belongs to that call.
    for (std::size_t i = 0; ok && i < document.size(); ++i)
      ok = XML_Parse(parser, document.data() + i, 1, 0) == XML_ParseResult::Ok;
    // No byte in the loop is marked final, so an empty final call has to end the document; an
    // unclosed element would only show up here.
    ok = ok && XML_Parse(parser, nullptr, 0, 1) == XML_ParseResult::Ok;
  }
  // The code has to be read while the parser still exists.
  if (!ok) report.error = XML_GetErrorCode(parser);
  XML_ParserFree(parser);
  return report;
}

struct EncodingRow {
  // Becomes part of the test name, where GoogleTest accepts only letters, digits and underscores;
  // hence windows_1252 beside windows-1252.
  const char* label;
  const char* encoding;
  const char* word;  // letters only: used as element name, attribute value and text
  const char* text;  // any characters of the encoding
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the row
// type.
void PrintTo(const EncodingRow& row, std::ostream* os) {
  *os << row.label << " (" << row.encoding << ")";
}

// Only the declaration names the encoding; the bytes returned are still UTF-8 until fromUtf8
// converts them.
std::string documentIn(const char* encoding, const EncodingRow& row) {
  return "<?xml version=\"1.0\" encoding=\"" + std::string(encoding) + "\"?>\n<doc>\n<" + row.word + " a=\"" +
         row.word + "\">" + row.text + "</" + row.word + ">\n</doc>\n";
}

class ReadsTheEncoding : public ::testing::TestWithParam<EncodingRow> {};

TEST_P(ReadsTheEncoding, LikeTheUtf8Original) {
  const EncodingRow& row = GetParam();
  // The two documents differ in their declared encoding, but no handler records the declaration,
  // so the reports can match exactly.
  const Report original = parse(documentIn("UTF-8", row), Pieces::Whole);
  ASSERT_EQ(original.error, XML_ErrorCode::NoError);
  const std::string converted = fromUtf8(documentIn(row.encoding, row), row.encoding);
  ASSERT_FALSE(converted.empty());
  // If conversion changed nothing, the row would pass without testing any mapping.
  ASSERT_NE(converted, documentIn(row.encoding, row)) << "the sample should use characters beyond ASCII";
  for (Pieces pieces : {Pieces::Whole, Pieces::ByteByByte}) {
    const Report read = parse(converted, pieces);
    EXPECT_EQ(read.error, XML_ErrorCode::NoError) << XML_ErrorString(read.error);
    EXPECT_EQ(read.text, original.text);
  }
  // The same bytes once more, with null as the handler's data.
  EXPECT_EQ(parse(converted, Pieces::Whole, false).text, original.text);
}

// The rows up to windows-1251 use one byte per character; from Shift_JIS on, characters can take
// several bytes, so the bytewise run also cuts inside characters.
const EncodingRow kEncodings[] = {
    {"windows_1252", "windows-1252", "Café", "“quoted” – €5, naïve œuvre"},
    {"ISO_8859_2", "ISO-8859-2", "Zażółć", "gęślą jaźń, Čeština"},
    {"ISO_8859_3", "ISO-8859-3", "Ħġż", "Malti: ċ ġ ħ ż"},
    {"ISO_8859_4", "ISO-8859-4", "ŗļē", "Latviešu ā ē ī ū ķ"},
    {"ISO_8859_5", "ISO-8859-5", "Привет", "Здравствуй, мир №1"},
    {"ISO_8859_6", "ISO-8859-6", "مرحبا", "مرحبا بالعالم؟"},
    {"ISO_8859_7", "ISO-8859-7", "Καλημέρα", "Γειά σου κόσμε"},
    {"ISO_8859_8", "ISO-8859-8", "שלום", "שלום עולם"},
    {"ISO_8859_9", "ISO-8859-9", "İstanbul", "ğüşöç ĞÜŞİÖÇ"},
    {"ISO_8859_10", "ISO-8859-10", "Ŋŧĸ", "Sámegiella ŋ đ ŧ"},
    {"ISO_8859_11", "ISO-8859-11", "สวัสดี", "ภาษาไทย ๑๒๓"},
    {"ISO_8859_13", "ISO-8859-13", "Łódź", "ąčęėįšųūž „citāts”"},
    {"ISO_8859_14", "ISO-8859-14", "Ŵŷḃ", "Cymraeg ŵ ŷ ẁ"},
    {"ISO_8859_15", "ISO-8859-15", "Œuvre", "€ œ Ÿ š ž"},
    {"ISO_8859_16", "ISO-8859-16", "Română", "ș ț ă î â „ghilimele”"},
    {"KOI8_R", "KOI8-R", "Привет", "Привет, мир ё"},
    {"windows_1251", "windows-1251", "Привет", "Привіт, світе ї є ґ"},
    {"Shift_JIS", "Shift_JIS", "日本語", "日本語のテキスト、ｶﾀｶﾅ。"},
    {"EUC_JP", "EUC-JP", "日本語", "日本語のテキスト、ｶﾀｶﾅ。"},
    {"GBK", "GBK", "中文", "中文测试，简体字。"},
    {"GB18030", "GB18030", "中文", "中文测试，简体字。"},
    {"Big5", "Big5", "繁體中文", "繁體中文測試，臺灣。"},
};

INSTANTIATE_TEST_SUITE_P(Encodings, ReadsTheEncoding, ::testing::ValuesIn(kEncodings),
                         [](const ::testing::TestParamInfo<EncodingRow>& row) { return row.param.label; });

struct RefusalRow {
  const char* label;
  const char* encoding;
  XML_IconvStatus status;
};

void PrintTo(const RefusalRow& row, std::ostream* os) {
  *os << row.label << " (" << row.encoding << ")";
}

class RefusesTheEncoding : public ::testing::TestWithParam<RefusalRow> {};

TEST_P(RefusesTheEncoding, WithTheReason) {
  XML_EncodingInfo info;
  EXPECT_EQ(XML_IconvDescribeEncoding(nullptr, GetParam().encoding, &info), GetParam().status);
  // A refused encoding must leave no release callback behind.
  EXPECT_EQ(info.release, nullptr);
  // The document stays plain ASCII: the name in the declaration is enough to trigger the handler.
  // Through the parser every reason ends as the same UnknownEncoding, so the exact status is
  // checked by the direct call above.
  const Report read =
      parse("<?xml version=\"1.0\" encoding=\"" + std::string(GetParam().encoding) + "\"?><r/>", Pieces::Whole);
  EXPECT_EQ(read.error, XML_ErrorCode::UnknownEncoding);
}

// In the two EBCDIC rows '<' is byte 0x4C instead of 0x3C, so markup could not be recognised as
// ASCII.
const RefusalRow kRefusals[] = {
    {"stateful_ISO_2022_JP", "ISO-2022-JP", XML_IconvStatus::Stateful},
    {"wide_UTF_32", "UTF-32", XML_IconvStatus::NotAsciiCompatible},
    {"wide_UCS_2", "UCS-2", XML_IconvStatus::NotAsciiCompatible},
    {"EBCDIC_IBM037", "IBM037", XML_IconvStatus::NotAsciiCompatible},
    {"EBCDIC_IBM500", "IBM500", XML_IconvStatus::NotAsciiCompatible},
    {"unknown_name", "no-such-encoding", XML_IconvStatus::UnknownName},
};

INSTANTIATE_TEST_SUITE_P(Encodings, RefusesTheEncoding, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalRow>& row) { return row.param.label; });

TEST(IconvEncodings, FourByteGb18030SequencesAreNotWellFormed) {
  // U+0452 has no two-byte GB18030 form.
  const std::string document = fromUtf8("<?xml version=\"1.0\" encoding=\"GB18030\"?><r>中ђ</r>", "GB18030");
  // The encoding itself is accepted, and 中 fits in two bytes; the error comes from the four-byte
  // character after it, so it is not UnknownEncoding.
  EXPECT_EQ(parse(document, Pieces::Whole).error, XML_ErrorCode::NotWellFormed);
}

TEST(IconvEncodings, MultiByteNamesFollowTheNameRules) {
  // U+3001 (ideographic comma) is not a name character.
  const std::string document = fromUtf8("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><名、/>", "Shift_JIS");
  EXPECT_NE(parse(document, Pieces::Whole).error, XML_ErrorCode::NoError);
}

TEST(IconvEncodings, NamespaceAwareParsersReadPrefixedNames) {
  const std::string document = fromUtf8(
      "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><名:文書 xmlns:名=\"urn:名\" 名:属性=\"値\"/>", "Shift_JIS");
  Report report;
  XML_Parser parser = XML_ParserCreateNS(nullptr, '|');
  XML_SetUserData(parser, &report);
  XML_SetElementHandler(parser, onStart, onEnd);
  XML_SetUnknownEncodingHandler(parser, XML_IconvUnknownEncodingHandler, parser);
  EXPECT_EQ(XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1), XML_ParseResult::Ok)
      << XML_ErrorString(XML_GetErrorCode(parser));
  XML_ParserFree(parser);
  // The prefix 名 is bound to urn:名, so 名:文書 is reported as URI, separator and local name:
  // "urn:名|文書". The xmlns declaration does not appear among the attributes.
  EXPECT_EQ(report.text, "<urn:名|文書 urn:名|属性=値></urn:名|文書>");
}

// An allocator that refuses every request after the first `budget`.
struct FailingHeap {
  static inline int budget = 0;
  // The old value is tested before the decrement: a budget of 2 grants two requests and refuses
  // the third. Both functions draw on the same count.
  static void* allocate(std::size_t size) { return budget-- > 0 ? std::malloc(size) : nullptr; }
  // A refused request leaves the old block valid and still owned by the caller, as realloc does on
  // failure.
  static void* reallocate(void* block, std::size_t size) { return budget-- > 0 ? std::realloc(block, size) : nullptr; }
};

TEST(IconvEncodings, SurvivesEveryAllocationFailure) {
  const std::string document =
      fromUtf8("<?xml version=\"1.0\" encoding=\"EUC-JP\"?><r>日本語のテキスト</r>", "EUC-JP");
  const XML_MemorySuite suite{FailingHeap::allocate, FailingHeap::reallocate, std::free};
  bool parsed = false;
  // Each round allows one more allocation than the last, so the first refusal moves through
  // creation and parsing step by step until a round succeeds.
  for (int budget = 0; budget < 200 && !parsed; ++budget) {
    // The budget is static and the previous round used it up, so it is set anew before the parser
    // is created.
    FailingHeap::budget = budget;
    XML_Parser parser = XML_ParserCreate_MM(nullptr, &suite, nullptr);
    // With a small budget creation itself fails, and there is nothing to free.
    if (!parser) continue;
    XML_SetUnknownEncodingHandler(parser, XML_IconvUnknownEncodingHandler, parser);
    parsed = XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1) == XML_ParseResult::Ok;
    XML_ParserFree(parser);
  }
  // Fails if even the largest budget tried, 199, was not enough, which also shows that the loop
  // reached a full parse.
  EXPECT_TRUE(parsed);
}

TEST(IconvEncodings, StatusStringsAreReadableFromC) {
  EXPECT_STREQ(morvuIconvCViewReason(), XML_IconvStatusString(XML_IconvStatus::Stateful));
  EXPECT_NE(std::string(XML_IconvStatusString(XML_IconvStatus::NotAsciiCompatible)).find("ASCII"), std::string::npos);
}

TEST(IconvEncodings, TheCViewGivesTheSameStatuses) {
  // Ties the C++ enumerator to the C constant at compile time, so the comparisons below can use
  // the C names.
  static_assert(static_cast<int>(XML_IconvStatus::Stateful) == XML_IconvStatus_Stateful);
  EXPECT_EQ(morvuIconvCViewStatus("windows-1252"), XML_IconvStatus_Ok);
  EXPECT_EQ(morvuIconvCViewStatus("ISO-2022-JP"), XML_IconvStatus_Stateful);
  EXPECT_EQ(morvuIconvCViewStatus("IBM037"), XML_IconvStatus_NotAsciiCompatible);
  EXPECT_EQ(morvuIconvCViewStatus("no-such-encoding"), XML_IconvStatus_UnknownName);
}

TEST(IconvEncodings, ACProgramReadsADocument) {
  char text[64];
  // In windows-1252 these bytes are the euro sign and curly quotes. The UTF-8 result takes 12
  // bytes and a terminator, well within the 64 available.
  EXPECT_EQ(morvuIconvCViewRead("\x80 \x93ok\x94", text), XML_ParseResult_Ok);
  EXPECT_STREQ(text, "€ “ok”");
}

}  // namespace
}  // namespace morvu::testing
