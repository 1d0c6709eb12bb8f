// The fourteen built-in encoding objects, assembled at compile time from the
// family operations and the byte-class tables.
#include "tokenizer/encodings.h"


#include "morvu_internals.h"
#include "tokenizer/auxiliary_ops.h"
#include "tokenizer/byte_class_tables.h"
#include "tokenizer/converters.h"
#include "tokenizer/families.h"
#include "tokenizer/position_counting.h"
#include "tokenizer/scanner.h"
#include "tokenizer/token_end_search.h"
#include "tokenizer/utf8_tests.h"

namespace morvu::detail {
namespace {

// Slots 0 to 13, 16, 17 and minCharBytes: everything one family shares. The
// built-in objects then count positions with PositionCounter.
template <class F>
constexpr void setFamilyOperations(Encoding& e) {
  using S = Scanner<F>;
  using A = AuxiliaryOps<F>;
  e.scanProlog = &S::scanProlog;
  e.scanContent = &S::scanContent;
  e.scanContentRecording = &S::scanContentRecording;
  e.tokenMayEnd = &TokenEndSearcher<F>::mayEnd;
  e.scanCdata = &S::scanCdata;
  e.scanIgnoreSection = &S::scanIgnoreSection;
  e.scanAttributeValue = &S::scanAttributeValue;
  e.scanEntityValue = &S::scanEntityValue;
  e.nameEqualsAscii = &A::nameEqualsAscii;
  e.measureName = &A::measureName;
  e.skipSpace = &A::skipSpace;
  e.collectAttributes = &A::collectAttributes;
  e.charRefValue = &A::charRefValue;
  e.predefinedEntityChar = &A::predefinedEntityChar;
  e.advancePosition = &A::advancePosition;
  e.checkPublicId = &A::checkPublicId;
  e.minCharBytes = F::minBytes;
}

// The index is the raw byte in single-byte input, but the whole unit in UTF-16, where only units
// below 0x100 reach the table.
constexpr void copyByteClasses(TableEncoding& e, const ByteClassTable& table) {
  for (int b = 0; b < 256; ++b) e.byteClass[b] = table.classes[b];
}

struct Converters {
  ToUtf8Fn toUtf8;
  ToUtf16Fn toUtf16;
};

constexpr Converters utf8Converters{&utf8ToUtf8, &utf8ToUtf16};
constexpr Converters latin1Converters{&latin1ToUtf8, &latin1ToUtf16};
constexpr Converters asciiConverters{&asciiToUtf8, &asciiToUtf16};
constexpr Converters utf16LeConverters{&utf16LeToUtf8, &utf16LeToUtf16};
constexpr Converters utf16BeConverters{&utf16BeToUtf8, &utf16BeToUtf16};

// withUtf8Tests: the object meets lead bytes (UTF-8); Latin-1 and US-ASCII
// never do and leave the multi-byte tests empty.
constexpr SingleByteEncoding makeSingleByte(const ByteClassTable& table, Converters converters, bool nativeUtf8,
                                            bool withUtf8Tests) {
  SingleByteEncoding e{};
  setFamilyOperations<SingleByteFamily>(e);
  e.toUtf8 = converters.toUtf8;
  e.toUtf16 = converters.toUtf16;
  e.nativeUtf8 = nativeUtf8;
  e.nativeUtf16 = 0;
  copyByteClasses(e, table);
  e.advancePosition = withUtf8Tests ? &PositionCounter<SingleByteFamily, LeadBytes::Utf8>::count
                                    : &PositionCounter<SingleByteFamily, LeadBytes::None>::count;
  if (withUtf8Tests) {
    e.nameCharTest2 = &utf8NameCharTest2;
    e.nameCharTest3 = &utf8NameCharTest3;
    e.nameCharTest4 = &utf8NameCharTest4;
    e.nameStartTest2 = &utf8NameStartTest2;
    e.nameStartTest3 = &utf8NameStartTest3;
    e.nameStartTest4 = &utf8NameStartTest4;
    e.invalidTest2 = &utf8InvalidTest2;
    e.invalidTest3 = &utf8InvalidTest3;
    e.invalidTest4 = &utf8InvalidTest4;
  }
  return e;
}

template <class F>
constexpr TableEncoding makeUtf16(const ByteClassTable& table, Converters converters, bool bigEndian) {
  TableEncoding e{};
  setFamilyOperations<F>(e);
  e.advancePosition = &PositionCounter<F>::count;
  e.toUtf8 = converters.toUtf8;
  e.toUtf16 = converters.toUtf16;
  e.nativeUtf8 = 0;
  e.nativeUtf16 = bigEndian == kHostBigEndian;
  copyByteClasses(e, table);
  return e;
}

}  // namespace

extern constexpr SingleByteEncoding encUtf8 = makeSingleByte(utf8ByteClasses, utf8Converters, true, true);
extern constexpr SingleByteEncoding encUtf8Ns = makeSingleByte(utf8NsByteClasses, utf8Converters, true, true);
extern constexpr SingleByteEncoding encUtf8Internal =
    makeSingleByte(utf8InternalByteClasses, utf8Converters, true, true);
extern constexpr SingleByteEncoding encUtf8InternalNs =
    makeSingleByte(utf8InternalNsByteClasses, utf8Converters, true, true);
extern constexpr SingleByteEncoding encLatin1 = makeSingleByte(latin1ByteClasses, latin1Converters, false, false);
extern constexpr SingleByteEncoding encLatin1Ns =
    makeSingleByte(latin1NsByteClasses, latin1Converters, false, false);
extern constexpr SingleByteEncoding encAscii = makeSingleByte(asciiByteClasses, asciiConverters, true, false);
extern constexpr SingleByteEncoding encAsciiNs = makeSingleByte(asciiNsByteClasses, asciiConverters, true, false);

// The Latin-1 table fits because units 0x00 to 0xFF have the same code points as Latin-1 bytes;
// classOfHighUnit handles higher units.
extern constexpr TableEncoding encUtf16Le =
    makeUtf16<Utf16LeFamily>(latin1ByteClasses, utf16LeConverters, false);
extern constexpr TableEncoding encUtf16LeNs =
    makeUtf16<Utf16LeFamily>(latin1NsByteClasses, utf16LeConverters, false);
extern constexpr TableEncoding encUtf16Be =
    makeUtf16<Utf16BeFamily>(latin1ByteClasses, utf16BeConverters, true);
extern constexpr TableEncoding encUtf16BeNs =
    makeUtf16<Utf16BeFamily>(latin1NsByteClasses, utf16BeConverters, true);
extern constexpr TableEncoding encUtf16Internal =
    makeUtf16<Utf16LeFamily>(latin1InternalByteClasses, utf16LeConverters, false);
extern constexpr TableEncoding encUtf16InternalNs =
    makeUtf16<Utf16LeFamily>(latin1InternalNsByteClasses, utf16LeConverters, false);

// Slot order must follow EncodingNameIndex. Indexes 3 and 4 share one object, and the -1 for an
// unknown name must be caught before indexing.
extern constexpr const Encoding* const encodingsByIndex[7] = {
    &encLatin1, &encAscii, &encUtf8, &encUtf16Be, &encUtf16Be, &encUtf16Le, &encUtf8,
};
// Must match encodingsByIndex slot for slot, so that one index serves both modes.
extern constexpr const Encoding* const encodingsByIndexNs[7] = {
    &encLatin1Ns, &encAsciiNs, &encUtf8Ns, &encUtf16BeNs, &encUtf16BeNs, &encUtf16LeNs, &encUtf8Ns,
};

}  // namespace morvu::detail

extern "C" {

MORVU_API const morvu::detail::Encoding* XmlGetUtf8InternalEncoding(void) { return &morvu::detail::encUtf8Internal; }
MORVU_API const morvu::detail::Encoding* XmlGetUtf8InternalEncodingNS(void) { return &morvu::detail::encUtf8InternalNs; }
MORVU_API const morvu::detail::Encoding* XmlGetUtf16InternalEncoding(void) { return &morvu::detail::encUtf16Internal; }
MORVU_API const morvu::detail::Encoding* XmlGetUtf16InternalEncodingNS(void) { return &morvu::detail::encUtf16InternalNs; }

}  // extern "C"
