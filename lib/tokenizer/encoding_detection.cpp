// The detecting encoding: looks at the first two or three bytes of an entity,
// picks the built-in object they (or the caller's name) call for, stores it in
// the caller's current-encoding pointer and scans the first token with it.
#include "tokenizer/encoding_detection.h"

#include <cstddef>
#include <cstring>

#include "morvu_internals.h"
#include "tokenizer/auxiliary_ops.h"
#include "tokenizer/encodings.h"
#include "tokenizer/position_counting.h"

namespace morvu::detail {
namespace {

// Same order as EncodingNameIndex.
constexpr const char* builtInEncodingNames[] = {
    "ISO-8859-1", "US-ASCII", "UTF-8", "UTF-16", "UTF-16BE", "UTF-16LE",
};

// Folds only a to z and leaves every other byte as it is, whatever the locale.
constexpr char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Stops at the first difference, and a terminator differs from any letter, so neither pointer runs
// past the end of its string. "utf-16" against "UTF-16BE" matches six characters and then fails on
// '\0' against 'B'; against "UTF-16" both reach '\0' and match.
bool namesMatch(const char* given, const char* builtIn) {
  for (;; ++given, ++builtIn) {
    if (asciiUpper(*given) != asciiUpper(*builtIn)) return false;
    if (*given == '\0') return true;
  }
}

// Valid only for the address that pointAtDetector stores: baseEncoding is the first member, so a
// pointer to it is also a pointer to the whole detector.
const DetectingEncoding* asDetector(const Encoding* enc) { return reinterpret_cast<const DetectingEncoding*>(enc); }

// One detection for both states and both tables.
TokenKind detectAndScan(const Encoding* const* table, ScanState state, const Encoding* enc, const char* start,
                        const char* end, const char** next) {
  const DetectingEncoding* detector = asDetector(enc);
  // Ranges from 0 to NoEncodingIndex (6) and is used as a table index unchecked, so both tables
  // need an entry for "no name given" as well.
  const int declared = detector->declaredIndex;
  const bool inContent = state == ScanState::Content;

  // The caller's pointer is replaced before the scan, so later calls through it go straight to the
  // chosen object, even when this scan ends in Partial.
  auto scanWith = [&](const Encoding* chosen) {
    *detector->current = chosen;
    return scannerFor(chosen, state)(chosen, start, end, next);
  };
  auto declaredChoice = [&] { return scanWith(table[declared]); };
  auto byteOrderMark = [&](const Encoding* chosen, int length) {
    *detector->current = chosen;
    *next = start + length;
    return TokenKind::ByteOrderMark;
  };

  if (start == end) return TokenKind::NoInput;
  const unsigned first = static_cast<unsigned char>(start[0]);

  // One byte rarely settles the choice. Returning Partial leaves the caller's pointer on the
  // detector, so detection starts afresh from the same position once more input is there.
  if (end - start == 1) {
    if (declared == Utf16Index || declared == Utf16BeIndex || declared == Utf16LeIndex) return TokenKind::Partial;
    switch (first) {
      case 0xEF:
      case 0xFE:
      case 0xFF:
        // In ISO-8859-1 content these three bytes are ordinary letters, so there is no mark to
        // wait for.
        if (declared == Iso8859_1Index && inContent) return declaredChoice();
        return TokenKind::Partial;
      // Either byte may be half of a UTF-16 "<": 00 3C in big-endian order, 3C 00 in
      // little-endian.
      case 0x00:
      case 0x3C:
        return TokenKind::Partial;
      default:
        return declaredChoice();
    }
  }

  const unsigned second = static_cast<unsigned char>(start[1]);
  switch (first << 8 | second) {
    // A byte order mark outranks the declared name: FE FF selects UTF-16BE even when UTF-16LE was
    // given. Only ISO-8859-1 content keeps its name, since there both bytes can be text.
    case 0xFEFF:
      if (declared == Iso8859_1Index && inContent) return declaredChoice();
      return byteOrderMark(table[Utf16BeIndex], 2);
    case 0xFFFE:
      if (declared == Iso8859_1Index && inContent) return declaredChoice();
      return byteOrderMark(table[Utf16LeIndex], 2);
    case 0x3C00:
      // Read as big-endian, 3C 00 is the single unit 0x3C00, a possible text character, and not a
      // little-endian "<".
      if ((declared == Utf16Index || declared == Utf16BeIndex) && inContent) return declaredChoice();
      return scanWith(table[Utf16LeIndex]);
    case 0xEFBB:
      // Leaves ISO-8859-1 and the three UTF-16 names, under which EF BB can be the text of the
      // content itself.
      if (inContent && declared != Utf8Index && declared != UsAsciiIndex && declared != NoEncodingIndex) {
        return declaredChoice();
      }
      // EF BB only begins the UTF-8 mark; the third byte must be seen before anything is chosen.
      if (end - start == 2) return TokenKind::Partial;
      if (static_cast<unsigned char>(start[2]) == 0xBF) return byteOrderMark(table[Utf8Index], 3);
      return declaredChoice();
    default:
      break;
  }
  if (first == 0x00) {
    // Little-endian text may well start with a zero byte: 00 4E is U+4E00.
    if (declared == Utf16LeIndex && inContent) return declaredChoice();
    return scanWith(table[Utf16BeIndex]);
  }
  if (second == 0x00) {
    if (inContent) return declaredChoice();
    return scanWith(table[Utf16LeIndex]);
  }
  return declaredChoice();
}

template <bool NamespaceAware>
struct DetectingScanners {
  static const Encoding* const* table() { return NamespaceAware ? encodingsByIndexNs : encodingsByIndex; }
  static TokenKind scanProlog(const Encoding* enc, const char* start, const char* end, const char** next) {
    return detectAndScan(table(), ScanState::Prolog, enc, start, end, next);
  }
  static TokenKind scanContent(const Encoding* enc, const char* start, const char* end, const char** next) {
    return detectAndScan(table(), ScanState::Content, enc, start, end, next);
  }
  // Records nothing: the caller then walks the attributes itself.
  static TokenKind scanContentRecording(const Encoding* enc, const char* start, const char* end, const char** next,
                                        StartTagRecord* record) {
    // Cleared before the scan, so that spans left from an earlier tag are not taken for this
    // one's.
    record->tagStart = nullptr;
    return scanContent(enc, start, end, next);
  }
};

// Positions before the encoding is known are counted as UTF-8.
void detectingAdvancePosition(const Encoding*, const char* start, const char* end, TextPosition* pos) {
  // The detector carries no byte classes, so encUtf8 is passed in place of the object received.
  PositionCounter<SingleByteFamily, LeadBytes::Utf8>::count(&encUtf8, start, end, pos);
}

// Only these operations are meaningful before detection; the rest stay
// null rather than indeterminate.
template <bool NamespaceAware>
constexpr Encoding detectingBase() {
  Encoding base{};
  base.scanProlog = DetectingScanners<NamespaceAware>::scanProlog;
  base.scanContent = DetectingScanners<NamespaceAware>::scanContent;
  base.scanContentRecording = DetectingScanners<NamespaceAware>::scanContentRecording;
  base.advancePosition = detectingAdvancePosition;
  base.minCharBytes = 1;
  return base;
}

template <bool NamespaceAware>
constexpr Encoding kDetectingBase = detectingBase<NamespaceAware>();

template <bool NamespaceAware>
void fillDetectorBase(DetectingEncoding* detector) {
  // Copied in steps of 64 bytes: a copy or a zero-fill of the whole object
  // compiles to a string instruction, whose start-up costs more than the
  // copy where a parser is reset per short message.
  auto* to = reinterpret_cast<unsigned char*>(&detector->baseEncoding);
  const auto* from = reinterpret_cast<const unsigned char*>(&kDetectingBase<NamespaceAware>);
  // With 8-byte pointers and a 4-byte int, Encoding takes 152 bytes: two steps of 64, then a tail
  // of 24. The detector's own two fields lie beyond the copy.
  std::size_t done = 0;
  for (; done + 64 <= sizeof(Encoding); done += 64) std::memcpy(to + done, from + done, 64);
  std::memcpy(to + done, from + done, sizeof(Encoding) - done);
}

// Each mode has its own scanProlog, so one comparison tells both that the base was filled and for
// which mode. It reads the storage, which must therefore have been initialised before.
template <bool NamespaceAware>
bool baseIsFilledFor(const DetectingEncoding* detector) {
  return detector->baseEncoding.scanProlog == DetectingScanners<NamespaceAware>::scanProlog;
}

// The base must already be filled in for the mode.
int pointAtDetector(DetectingEncoding* detector, const Encoding** current, int index) {
  // From here until detection succeeds *current points into the detector, which must stay alive
  // and in place for that long.
  detector->declaredIndex = static_cast<std::int8_t>(index);
  detector->current = current;
  *current = &detector->baseEncoding;
  return 1;
}

template <bool NamespaceAware>
int initDetector(DetectingEncoding* detector, const Encoding** current, const char* name) {
  // The name is resolved before anything is written, so an unknown one returns 0 with the detector
  // and *current untouched.
  const int index = encodingNameIndex(name);
  if (index < 0) return 0;
  // The caller's storage may hold anything, a detector's leftovers too.
  fillDetectorBase<NamespaceAware>(detector);
  return pointAtDetector(detector, current, index);
}

// Detection changes the caller's pointer but not the base, so a base filled once for this mode can
// serve again without the copy.
template <bool NamespaceAware>
int restartDetector(DetectingEncoding* detector, const Encoding** current, const char* name) {
  const int index = encodingNameIndex(name);
  if (index < 0) return 0;
  if (!baseIsFilledFor<NamespaceAware>(detector)) fillDetectorBase<NamespaceAware>(detector);
  return pointAtDetector(detector, current, index);
}

}  // namespace

// Answers 6 for null, -1 for an unknown name and otherwise the position in the list: "utf-8" gives
// 2.
int encodingNameIndex(const char* name) {
  if (name == nullptr) return NoEncodingIndex;
  for (int i = 0; i < NoEncodingIndex; ++i) {
    if (namesMatch(name, builtInEncodingNames[i])) return i;
  }
  return -1;
}

// A null name cannot fail the lookup, so the result of initDetector need not be passed on.
void startOwnDetector(DetectingEncoding* detector, const Encoding** current, bool namespaceAware) {
  if (namespaceAware)
    initDetector<true>(detector, current, nullptr);
  else
    initDetector<false>(detector, current, nullptr);
}

int restartOwnDetector(DetectingEncoding* detector, const Encoding** current, const char* name,
                       bool namespaceAware) {
  return namespaceAware ? restartDetector<true>(detector, current, name)
                        : restartDetector<false>(detector, current, name);
}

}  // namespace morvu::detail

int XmlInitEncoding(morvu::detail::DetectingEncoding* detector, const morvu::detail::Encoding** current, const char* name) {
  return morvu::detail::initDetector<false>(detector, current, name);
}

int XmlInitEncodingNS(morvu::detail::DetectingEncoding* detector, const morvu::detail::Encoding** current, const char* name) {
  return morvu::detail::initDetector<true>(detector, current, name);
}
