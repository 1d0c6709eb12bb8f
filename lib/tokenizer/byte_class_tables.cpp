// Compile-time checks of the byte-class tables against the classes they are
// meant to hold; the tables themselves are constexpr in the header.
#include "tokenizer/byte_class_tables.h"

namespace morvu::detail {
namespace {

// Both ends are inclusive. The counter is wider than a byte, so a range ending at 0xFF stops at
// 0x100 instead of wrapping to 0.
constexpr bool allEqual(const ByteClassTable& t, unsigned first, unsigned last, ByteClass c) {
  for (unsigned b = first; b <= last; ++b)
    if (t.classes[b] != c) return false;
  return true;
}

// The byte at except is skipped, not required to differ, so its class in each table needs a check
// of its own, as 0x3A has below.
constexpr bool sameExcept(const ByteClassTable& a, const ByteClassTable& b, unsigned except) {
  for (unsigned i = 0; i < 256; ++i)
    if (i != except && a.classes[i] != b.classes[i]) return false;
  return true;
}

// Stops at 0x08 because 0x09 is TAB, which is Space.
static_assert(allEqual(utf8ByteClasses, 0x00, 0x08, ByteClass::Illegal));
static_assert(utf8ByteClasses.classes[0x0D] == ByteClass::CarriageReturn);
static_assert(utf8InternalByteClasses.classes[0x0D] == ByteClass::Space);
static_assert(latin1InternalByteClasses.classes[0x0D] == ByteClass::Space);
static_assert(utf8ByteClasses.classes[0x3A] == ByteClass::NameStart);
static_assert(utf8NsByteClasses.classes[0x3A] == ByteClass::Colon);
// A change to any byte but the colon that reaches only one table of a pair stops the build here.
static_assert(sameExcept(utf8ByteClasses, utf8NsByteClasses, 0x3A));
static_assert(sameExcept(latin1ByteClasses, latin1NsByteClasses, 0x3A));
static_assert(sameExcept(asciiByteClasses, asciiNsByteClasses, 0x3A));
static_assert(sameExcept(utf8ByteClasses, utf8InternalByteClasses, 0x0D));

// These six ranges meet without gaps, so the whole upper half is pinned. Classes come from single
// bytes: 0xC0 is Lead2 although no well-formed sequence starts with it.
static_assert(allEqual(utf8ByteClasses, 0x80, 0xBF, ByteClass::Trail));
static_assert(allEqual(utf8ByteClasses, 0xC0, 0xDF, ByteClass::Lead2));
static_assert(allEqual(utf8ByteClasses, 0xE0, 0xEF, ByteClass::Lead3));
static_assert(allEqual(utf8ByteClasses, 0xF0, 0xF4, ByteClass::Lead4));
static_assert(allEqual(utf8ByteClasses, 0xF5, 0xFD, ByteClass::Illegal));
static_assert(allEqual(utf8ByteClasses, 0xFE, 0xFF, ByteClass::Malformed));

static_assert(allEqual(latin1ByteClasses, 0x80, 0xA9, ByteClass::Other));
static_assert(latin1ByteClasses.classes[0xAA] == ByteClass::NameStart);
static_assert(latin1ByteClasses.classes[0xB7] == ByteClass::NameOther);
static_assert(allEqual(latin1ByteClasses, 0xC0, 0xD6, ByteClass::NameStart));
// 0xD7 and 0xF7 lie among the letters from 0xC0 up; without their exclusion in latin1UpperClass
// they would become NameStart.
static_assert(latin1ByteClasses.classes[0xD7] == ByteClass::Other);
static_assert(latin1ByteClasses.classes[0xF7] == ByteClass::Other);
static_assert(allEqual(latin1ByteClasses, 0xF8, 0xFF, ByteClass::NameStart));

static_assert(allEqual(asciiByteClasses, 0x80, 0xFF, ByteClass::Illegal));

}  // namespace
}  // namespace morvu::detail
