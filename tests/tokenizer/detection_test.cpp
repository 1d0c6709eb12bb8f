// Encoding detection from an entity's first bytes, the caller's encoding name
// and the scanning state.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "morvu_internals.h"
#include "tokenizer/encoding_detection.h"
#include "tokenizer/encodings.h"

namespace morvu::detail {
namespace {

// Drives a DetectingEncoding through its own function slots and checks which built-in encoding
// object replaces it. The tests hand XmlInitEncoding or its NS form a detector and a `current`
// pointer; a successful call aims that pointer at the detector's baseEncoding. The first scan that
// can decide then overwrites the same pointer, so the outcome is read from `current` and not from
// a return value. Initialisation has to precede the scan, and the pointer must live as long as the
// detector is scanned with, because the detector keeps its address. The table holds combinations
// of name, state and bytes, and the later tests cover steps that one scan cannot show.
struct DetectionRow {
  const char* label;
  const char* name;  // given by the caller, or null
  // Part of the input to the decision: the bytes 0, '<' under the name UTF-16LE give big-endian in
  // the prolog but stay little-endian in content.
  ScanState state;
  std::string bytes;
  const Encoding* chosen;  // null: nothing decided yet
  // Zero both for rows that stay undecided and for rows where the bytes of a mark are kept as
  // data.
  int markLength;          // > 0: a byte order mark of that many bytes
};

// Takes ints so that values above 0x7F and character literals mix in one list without a narrowing
// error. Appending one char at a time keeps NUL bytes, where building from a C string would stop:
// bytes({'<', 0, '?', 0}) has size 4.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

constexpr ScanState kProlog = ScanState::Prolog;
constexpr ScanState kContent = ScanState::Content;

// Labels double as test name suffixes, so they must be unique and made of letters and digits. Many
// rows come in pairs that differ in one input: {'a', 0} without a name is UTF-16LE in the prolog
// and UTF-8 in content, and a lone 0xFF named ISO-8859-1 is decided in content but waits in the
// prolog.
const DetectionRow kRows[] = {
    // Byte order marks.
    {"Utf16LeMark", nullptr, kProlog, bytes({0xFF, 0xFE, '<', 0}), &encUtf16Le, 2},
    {"Utf16BeMark", nullptr, kProlog, bytes({0xFE, 0xFF, 0, '<'}), &encUtf16Be, 2},
    {"Utf8Mark", nullptr, kProlog, bytes({0xEF, 0xBB, 0xBF, '<'}), &encUtf8, 3},
    {"Utf8MarkAlone", nullptr, kProlog, bytes({0xEF, 0xBB, 0xBF}), &encUtf8, 3},
    {"MarkWinsOverGivenName", "ISO-8859-1", kProlog, bytes({0xFF, 0xFE, '<', 0}), &encUtf16Le, 2},
    {"MarkWinsOverUtf16Le", "UTF-16LE", kProlog, bytes({0xFE, 0xFF, 0, '<'}), &encUtf16Be, 2},
    {"MarkInContentWithoutName", nullptr, kContent, bytes({0xFF, 0xFE, 'a', 0}), &encUtf16Le, 2},
    {"Utf8MarkInContentNamedUtf8", "UTF-8", kContent, bytes({0xEF, 0xBB, 0xBF, 'a'}), &encUtf8, 3},
    // A caller-given name keeps marks as data in content.
    {"Latin1KeepsFeffAsData", "ISO-8859-1", kContent, bytes({0xFE, 0xFF, 'a'}), &encLatin1, 0},
    {"Latin1KeepsFffeAsData", "ISO-8859-1", kContent, bytes({0xFF, 0xFE, 'a'}), &encLatin1, 0},
    {"Latin1KeepsUtf8MarkAsData", "ISO-8859-1", kContent, bytes({0xEF, 0xBB, 0xBF}), &encLatin1, 0},
    {"Utf16KeepsUtf8MarkAsData", "UTF-16", kContent, bytes({0xEF, 0xBB, 0xBF, 0x41}), &encUtf16Be, 0},
    {"Utf16LeKeepsUtf8MarkAsData", "UTF-16LE", kContent, bytes({0xEF, 0xBB, 0xBF, 0x41}), &encUtf16Le, 0},
    // No mark: the first bytes.
    {"LtNulIsUtf16Le", nullptr, kProlog, bytes({'<', 0, '?', 0}), &encUtf16Le, 0},
    {"NulLtIsUtf16Be", nullptr, kProlog, bytes({0, '<', 0, '?'}), &encUtf16Be, 0},
    {"XmlDeclIsDeclaredChoice", nullptr, kProlog, "<?xm", &encUtf8, 0},
    {"XmlDeclNamedLatin1", "iso-8859-1", kProlog, "<?xml", &encLatin1, 0},
    {"NameUsAscii", "US-ASCII", kProlog, "<a/>", &encAscii, 0},
    {"SecondNulIsUtf16Le", nullptr, kProlog, bytes({'a', 0}), &encUtf16Le, 0},
    {"SecondNulInContentIsDeclared", nullptr, kContent, bytes({'a', 0}), &encUtf8, 0},
    {"FirstNulInContentIsUtf16Be", nullptr, kContent, bytes({0, 'a'}), &encUtf16Be, 0},
    {"FirstNulNamedUtf16LeStaysLe", "UTF-16LE", kContent, bytes({0, '<'}), &encUtf16Le, 0},
    {"FirstNulNamedUtf16LeInPrologIsBe", "UTF-16LE", kProlog, bytes({0, '<'}), &encUtf16Be, 0},
    {"LtNulNamedUtf16InContentIsBe", "UTF-16", kContent, bytes({'<', 0}), &encUtf16Be, 0},
    {"LtNulNamedUtf16BeInContentIsBe", "UTF-16BE", kContent, bytes({'<', 0}), &encUtf16Be, 0},
    {"LtNulNamedUtf16InPrologIsLe", "UTF-16", kProlog, bytes({'<', 0}), &encUtf16Le, 0},
    {"EfBbNotAMark", nullptr, kProlog, bytes({0xEF, 0xBB, 0x41}), &encUtf8, 0},
    {"PlainText", nullptr, kContent, "ab", &encUtf8, 0},
    // One byte decides only when it cannot begin a mark or a UTF-16 "<".
    {"SingleLetter", nullptr, kContent, "a", &encUtf8, 0},
    {"SingleLetterLatin1", "ISO-8859-1", kProlog, "a", &encLatin1, 0},
    {"SingleLt", nullptr, kProlog, "<", nullptr, 0},
    {"SingleNul", nullptr, kProlog, bytes({0}), nullptr, 0},
    {"SingleEf", nullptr, kProlog, bytes({0xEF}), nullptr, 0},
    {"SingleFe", nullptr, kContent, bytes({0xFE}), nullptr, 0},
    {"SingleFfLatin1Content", "ISO-8859-1", kContent, bytes({0xFF}), &encLatin1, 0},
    {"SingleFfLatin1Prolog", "ISO-8859-1", kProlog, bytes({0xFF}), nullptr, 0},
    {"SingleByteNamedUtf16", "UTF-16", kContent, "a", nullptr, 0},
    {"SingleByteNamedUtf16Le", "utf-16le", kProlog, "a", nullptr, 0},
    {"EfBbWaitsForThirdByte", nullptr, kProlog, bytes({0xEF, 0xBB}), nullptr, 0},
};

// GoogleTest finds this overload by argument-dependent lookup and prints the label for a failing
// row instead of dumping the struct's raw bytes.
void PrintTo(const DetectionRow& c, std::ostream* os) { *os << c.label; }

class DetectionTest : public ::testing::TestWithParam<DetectionRow> {};

TEST_P(DetectionTest, ChoosesTheEncodingAndScansWithIt) {
  const DetectionRow& row = GetParam();
  DetectingEncoding detector{};
  const Encoding* current = nullptr;
  ASSERT_EQ(XmlInitEncoding(&detector, &current, row.name), 1);
  ASSERT_EQ(current, &detector.baseEncoding);

  const char* start = row.bytes.data();
  const char* end = start + row.bytes.size();
  const char* next = nullptr;
  // The slot is read from `current` before the call, and the call itself may replace `current`;
  // from here on the pointer tells what was decided.
  const TokenKind token = scannerFor(current, row.state)(current, start, end, &next);

  // Undecided means nothing moved: the detector is still installed and `next` is still the null
  // set above, so a caller can retry from the same start with more bytes.
  if (row.chosen == nullptr) {
    EXPECT_EQ(token, TokenKind::Partial);
    EXPECT_EQ(current, &detector.baseEncoding);
    EXPECT_EQ(next, nullptr);
    return;
  }
  EXPECT_EQ(current, row.chosen);
  // The mark is a token of its own that ends right behind it, at start + 3 for EF BB BF, even when
  // further bytes follow.
  if (row.markLength > 0) {
    EXPECT_EQ(token, TokenKind::ByteOrderMark);
    EXPECT_EQ(next, start + row.markLength);
    return;
  }
  // Without a mark the result is the chosen object's own scan of the bytes.
  const char* directNext = nullptr;
  // Comparing with a direct scan avoids writing down a token for these rows, and shows that the
  // detector passes on the chosen scanner's token and end position unchanged.
  const TokenKind direct = scannerFor(row.chosen, row.state)(row.chosen, start, end, &directNext);
  EXPECT_EQ(token, direct);
  EXPECT_EQ(next, directNext);
}

INSTANTIATE_TEST_SUITE_P(FirstBytes, DetectionTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<DetectionRow>& row) { return row.param.label; });

TEST(Detection, EmptyInputIsNoInputInBothStates) {
  DetectingEncoding detector{};
  const Encoding* current = nullptr;
  ASSERT_EQ(XmlInitEncoding(&detector, &current, nullptr), 1);
  const char* text = "x";
  const char* next = nullptr;
  // One detector serves both calls, since an empty range decides nothing and leaves it in place
  // for the second.
  EXPECT_EQ(current->scanProlog(current, text, text, &next), TokenKind::NoInput);
  EXPECT_EQ(current->scanContent(current, text, text, &next), TokenKind::NoInput);
  EXPECT_EQ(current, &detector.baseEncoding);
}

// Two scans through the same pointer: the first consumes bytes 0 and 1 and switches `current`, the
// second starts at `next`, byte 2, and reads "<a/>" as UTF-16LE. The ASSERTs matter because the
// second scan needs both results of the first.
TEST(Detection, ByteOrderMarkThenTheChosenScanner) {
  const std::string doc = bytes({0xFF, 0xFE, '<', 0, 'a', 0, '/', 0, '>', 0});
  DetectingEncoding detector{};
  const Encoding* current = nullptr;
  ASSERT_EQ(XmlInitEncoding(&detector, &current, nullptr), 1);
  const char* next = nullptr;
  ASSERT_EQ(current->scanProlog(current, doc.data(), doc.data() + doc.size(), &next), TokenKind::ByteOrderMark);
  ASSERT_EQ(current, &encUtf16Le);
  const char* after = nullptr;
  EXPECT_EQ(current->scanProlog(current, next, doc.data() + doc.size(), &after), TokenKind::InstanceStart);
}

TEST(Detection, NamespaceAwareDetectorChoosesTwins) {
  struct Row {
    const char* name;
    std::string bytes;
    const Encoding* chosen;
  } rows[] = {
      {nullptr, "<a", &encUtf8Ns},
      {nullptr, bytes({0xFF, 0xFE}), &encUtf16LeNs},
      {nullptr, bytes({0xFE, 0xFF}), &encUtf16BeNs},
      {nullptr, bytes({0xEF, 0xBB, 0xBF}), &encUtf8Ns},
      {nullptr, bytes({0, '<'}), &encUtf16BeNs},
      {"ISO-8859-1", "<a", &encLatin1Ns},
      {"us-ascii", "<a", &encAsciiNs},
  };
  for (const Row& row : rows) {
    DetectingEncoding detector{};
    const Encoding* current = nullptr;
    ASSERT_EQ(XmlInitEncodingNS(&detector, &current, row.name), 1);
    const char* next = nullptr;
    // The token is ignored because only the switch of `current` is tested here. Two or three bytes
    // are enough for that, even when they are a bare mark.
    current->scanProlog(current, row.bytes.data(), row.bytes.data() + row.bytes.size(), &next);
    EXPECT_EQ(current, row.chosen) << (row.name ? row.name : "(none)");
  }
}

// The whole name has to match: shortened, lengthened or space-padded forms give -1. The byte 0xD5
// is 'U' (0x55) with the top bit set, so a comparison that dropped that bit would wrongly accept
// the last row.
TEST(Detection, GivenNamesMatchWithAsciiCaseFolding) {
  struct Row {
    const char* name;
    int index;
  } rows[] = {
      {"ISO-8859-1", Iso8859_1Index}, {"iso-8859-1", Iso8859_1Index}, {"US-ASCII", UsAsciiIndex},
      {"us-ascii", UsAsciiIndex},     {"UTF-8", Utf8Index},           {"utf-8", Utf8Index},
      {"UtF-16", Utf16Index},         {"UTF-16BE", Utf16BeIndex},     {"utf-16le", Utf16LeIndex},
      {"UTF8", -1},                   {"latin1", -1},                 {" UTF-8", -1},
      {"UTF-8 ", -1},                 {"UTF-16L", -1},                {"", -1},
      {"UTF-16LEX", -1},              {"\xD5TF-8", -1},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(encodingNameIndex(row.name), row.index) << row.name;
    DetectingEncoding detector{};
    // Starts at a real object instead of null, so that a refused call which still wrote to the
    // pointer would show.
    const Encoding* current = &encLatin1;
    const int ok = XmlInitEncoding(&detector, &current, row.name);
    EXPECT_EQ(ok, row.index >= 0 ? 1 : 0) << row.name;
    if (ok) {
      EXPECT_EQ(detector.declaredIndex, row.index);
      // The detector stores the address of the caller's pointer, which is how a later scan can
      // replace it.
      EXPECT_EQ(detector.current, &current);
    } else {
      EXPECT_EQ(current, &encLatin1) << "a refused name changes nothing";
    }
  }
  // A null name is kept apart from an unknown one: it has its own index, and initialising with it
  // succeeds.
  EXPECT_EQ(encodingNameIndex(nullptr), NoEncodingIndex);
}

TEST(Detection, PositionsBeforeDetectionCountUtf8Characters) {
  DetectingEncoding detector{};
  const Encoding* current = nullptr;
  ASSERT_EQ(XmlInitEncoding(&detector, &current, nullptr), 1);
  const std::string text = "a\xC3\xA9\r\nb\xE2\x82\xAC";
  TextPosition pos{0, 0};
  current->advancePosition(current, text.data(), text.data() + text.size(), &pos);
  EXPECT_EQ(pos.lineNumber, 1u);
  EXPECT_EQ(pos.columnNumber, 2u);
}

// The storage handed to XmlInitEncoding(NS) may hold anything: never used,
// or a detector whose slot was since reused, with as little as its prolog
// scanner left. Every field of the base must come out as a fresh detector's.
enum class Leftover { Garbage, OnlyPrologScannerKept, OtherModesDetector };

void fillStorage(DetectingEncoding* storage, Leftover leftover, bool namespaceAware) {
  // The fill makes pointer fields non-null junk, so a field that initialisation forgets cannot
  // pass for a zeroed one.
  std::memset(static_cast<void*>(storage), 0xA5, sizeof *storage);
  if (leftover == Leftover::Garbage) return;
  const Encoding* unused = nullptr;
  // OtherModesDetector flips the flag, leaving the scanners of the opposite namespace mode behind;
  // OnlyPrologScannerKept uses the mode that will be initialised again.
  const bool detectorMode = leftover == Leftover::OtherModesDetector ? !namespaceAware : namespaceAware;
  // The detector now refers to `unused`, which ends with this function, so the storage must be
  // initialised again before anything scans with it. A failed ASSERT leaves only this helper, not
  // the calling test.
  ASSERT_EQ(detectorMode ? XmlInitEncodingNS(storage, &unused, nullptr) : XmlInitEncoding(storage, &unused, nullptr),
            1);
  if (leftover == Leftover::OnlyPrologScannerKept) {
    auto* bytes = reinterpret_cast<unsigned char*>(storage);
    // Relies on the prolog scanner being the first thing in the storage: the first sizeof(ScanFn)
    // bytes survive and the rest turns to junk again.
    std::memset(bytes + sizeof(ScanFn), 0xA5, sizeof *storage - sizeof(ScanFn));
  }
}

// Compares field by field, so a mismatch names the slot that was left stale. A field added to the
// base needs a line here to be covered.
void expectSameBase(const Encoding& got, const Encoding& fresh) {
  EXPECT_EQ(got.scanProlog, fresh.scanProlog);
  EXPECT_EQ(got.scanContent, fresh.scanContent);
  EXPECT_EQ(got.scanContentRecording, fresh.scanContentRecording);
  EXPECT_EQ(got.advancePosition, fresh.advancePosition);
  EXPECT_EQ(got.minCharBytes, fresh.minCharBytes);
  EXPECT_EQ(got.nativeUtf8, fresh.nativeUtf8);
  EXPECT_EQ(got.nativeUtf16, fresh.nativeUtf16);
  // The operations that need a chosen encoding stay null.
  for (const void* slot : {reinterpret_cast<const void*>(got.scanCdata), reinterpret_cast<const void*>(got.toUtf8),
                           reinterpret_cast<const void*>(got.scanAttributeValue),
                           reinterpret_cast<const void*>(got.nameEqualsAscii),
                           reinterpret_cast<const void*>(got.checkPublicId)})
    EXPECT_EQ(slot, nullptr);
}

TEST(Detection, InitialisesWhateverTheStorageHeld) {
  const std::string utf16le = bytes({'a', 0, 'b', 0});
  for (const bool namespaceAware : {false, true}) {
    auto init = [namespaceAware](DetectingEncoding* d, const Encoding** current, const char* name) {
      return namespaceAware ? XmlInitEncodingNS(d, current, name) : XmlInitEncoding(d, current, name);
    };
    // Value-initialised, so its base is the reference for what junk-filled storage must become.
    DetectingEncoding fresh{};
    const Encoding* freshCurrent = nullptr;
    ASSERT_EQ(init(&fresh, &freshCurrent, "UTF-16LE"), 1);
    for (const Leftover leftover :
         {Leftover::Garbage, Leftover::OnlyPrologScannerKept, Leftover::OtherModesDetector}) {
      SCOPED_TRACE(::testing::Message() << "namespace-aware " << namespaceAware << ", leftover "
                                        << static_cast<int>(leftover));
      // Left without an initialiser on purpose, as fillStorage sets its contents.
      DetectingEncoding storage;
      fillStorage(&storage, leftover, namespaceAware);
      const Encoding* current = nullptr;
      // The name decides the scan below: without one, content starting 'a', 0 is taken as UTF-8,
      // as a table row shows.
      ASSERT_EQ(init(&storage, &current, "UTF-16LE"), 1);
      ASSERT_EQ(current, &storage.baseEncoding);
      EXPECT_EQ(storage.current, &current);
      EXPECT_EQ(storage.declaredIndex, Utf16LeIndex);
      expectSameBase(storage.baseEncoding, fresh.baseEncoding);
      // The EXPECTs above record failures but let the test run on, so it has to be stopped by
      // hand.
      if (::testing::Test::HasFailure()) return;  // scanning with what is left would crash

      // Content first: the scanner a reused slot lost.
      const char* next = nullptr;
      const TokenKind token =
          current->scanContent(current, utf16le.data(), utf16le.data() + utf16le.size(), &next);
      EXPECT_EQ(current, namespaceAware ? &encUtf16LeNs : &encUtf16Le);
      EXPECT_EQ(token, TokenKind::DataChars);
      // Both characters belong to one run of data, so the scan ends after all four bytes.
      EXPECT_EQ(next, utf16le.data() + utf16le.size());
    }
  }
}

}  // namespace
}  // namespace morvu::detail
