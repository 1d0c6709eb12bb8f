/*
 * Builds an encoding object from a map of 256 ints and converts its text to UTF-8 and UTF-16.
 * Initialization copies the Latin-1 object, then derives a class and two conversion entries per
 * byte from the map, and last installs the converters and sequence tests. The converters look each
 * byte up in those tables and call the caller's function where an entry is zero, so a zero entry
 * and a lead-byte class must be set together.
 */
#include "tokenizer/user_encoding.h"

#include <new>

#include "morvu_internals.h"
#include "tokenizer/auxiliary_ops.h"
#include "tokenizer/encodings.h"
#include "tokenizer/families.h"
#include "tokenizer/name_char_tables.h"

namespace morvu::detail {
namespace {

// The downcast holds only for objects built by initUnknownEncoding, which installs the functions
// here that use it.
const UnknownEncoding* asUnknown(const Encoding* enc) { return static_cast<const UnknownEncoding*>(asSingleByte(enc)); }

ByteClass latin1Class(int c) { return encLatin1.byteClass[c]; }

// Characters with a role in XML syntax must stand for themselves.
bool isSyntactic(int asciiCodePoint) {
  const ByteClass cls = latin1Class(asciiCodePoint);
  return cls != ByteClass::Other && cls != ByteClass::Illegal;
}

// Needs a non-null convert and the whole sequence at p. The callback gets no length, so it must
// tell from the bytes how far to read.
int decode(const Encoding* enc, const char* p) {
  const UnknownEncoding* e = asUnknown(enc);
  return e->convert(e->userData, p);
}

int isNameCharSequence(const Encoding* enc, const char* p) {
  const int c = decode(enc, p);
  return c >= 0 && isNameCodePoint(static_cast<std::uint32_t>(c));
}

int isNameStartSequence(const Encoding* enc, const char* p) {
  const int c = decode(enc, p);
  return c >= 0 && isNameStartCodePoint(static_cast<std::uint32_t>(c));
}

// Multi-byte characters are limited to the Basic Multilingual Plane.
int isInvalidSequence(const Encoding* enc, const char* p) {
  // The 0xFFFF limit matters to unknownToUtf16, which stores one 16-bit unit per sequence and
  // would cut off higher bits.
  const int c = decode(enc, p);
  return c < 0 || c > 0xFFFF || checkedCodePoint(c) < 0;
}

int sequenceLength(const UnknownEncoding* e, const char* p) {
  return leadLength(e->byteClass[static_cast<unsigned char>(*p)]);
}

ConvertResult unknownToUtf8(const Encoding* enc, const char** from, const char* fromEnd, char** to,
                            const char* toEnd) {
  const UnknownEncoding* e = asUnknown(enc);
  const char* in = *from;
  char* out = *to;
  ConvertResult result = ConvertResult::Completed;
  while (in < fromEnd) {
    const unsigned b = static_cast<unsigned char>(*in);
    const char* bytes = e->utf8Table[b] + 1;
    int length = e->utf8Table[b][0];
    int consumed = 1;
    char scratch[4];
    if (length == 0) {
      consumed = sequenceLength(e, in);
      // A sequence cut off by the end of input stays unread, so the caller can offer it again with
      // the rest of its bytes.
      if (fromEnd - in < consumed) {
        result = ConvertResult::InputIncomplete;
        break;
      }
      length = XmlUtf8Encode(e->convert(e->userData, in), scratch);
      bytes = scratch;
    }
    // Characters are written whole or not at all. Since `in` has not moved, a multi-byte sequence
    // is decoded again on the next call.
    if (toEnd - out < length) {
      result = ConvertResult::OutputFull;
      break;
    }
    for (int i = 0; i < length; ++i) *out++ = bytes[i];
    in += consumed;
  }
  *from = in;
  *to = out;
  return result;
}

ConvertResult unknownToUtf16(const Encoding* enc, const char** from, const char* fromEnd, std::uint16_t** to,
                             const std::uint16_t* toEnd) {
  const UnknownEncoding* e = asUnknown(enc);
  const char* in = *from;
  std::uint16_t* out = *to;
  while (in < fromEnd && out < toEnd) {
    std::uint16_t unit = e->utf16Table[static_cast<unsigned char>(*in)];
    if (unit != 0) {
      ++in;
    } else {
      const int length = sequenceLength(e, in);
      if (fromEnd - in < length) {
        *from = in;
        *to = out;
        return ConvertResult::InputIncomplete;
      }
      unit = static_cast<std::uint16_t>(e->convert(e->userData, in));
      in += length;
    }
    *out++ = unit;
  }
  *from = in;
  *to = out;
  // When input and output run out together, nothing is left to convert and the result is
  // Completed.
  return in < fromEnd ? ConvertResult::OutputFull : ConvertResult::Completed;
}

// utf8Length may be at most 3, as each row holds the length and three bytes; unused bytes are
// zeroed.
void setSingleByte(UnknownEncoding* e, int byte, ByteClass cls, std::uint16_t utf16, int utf8Length,
                   const char* utf8) {
  e->byteClass[byte] = cls;
  e->utf16Table[byte] = utf16;
  e->utf8Table[byte][0] = static_cast<char>(utf8Length);
  for (int i = 0; i < 3; ++i) e->utf8Table[byte][i + 1] = i < utf8Length ? utf8[i] : '\0';
}

// Fills the class and both conversion entries of one byte; false refuses the map.
bool describeByte(UnknownEncoding* e, int byte, int c, bool hasConvert) {
  constexpr char nulByte[1] = {'\0'};
  if (c == -1) {  // never occurs
    // The entries must not be zero although the byte is malformed: zero would send the converters
    // to the callback, which may be null.
    setSingleByte(e, byte, ByteClass::Malformed, 0xFFFF, 1, nulByte);
    return true;
  }
  if (c < -4) return false;
  if (c < 0) {  // first byte of a 2-, 3- or 4-byte sequence
    if (!hasConvert) return false;
    // Relies on the numbering of ByteClass: -2 gives 5, -3 gives 6 and -4 gives 7, the classes
    // leadLength must turn into 2, 3 and 4.
    e->byteClass[byte] = static_cast<ByteClass>(3 - c);
    e->utf16Table[byte] = 0;
    for (char& slot : e->utf8Table[byte]) slot = '\0';
    return true;
  }
  if (c < 0x80) {
    // Keeps a second byte from standing for a syntactic character; the loop in initUnknownEncoding
    // checks the reverse, that such a byte keeps its own meaning.
    if (isSyntactic(c) && c != byte) return false;
    const char ascii[1] = {static_cast<char>(c)};
    // U+0000 is stored as 0xFFFF because a zero unit marks a lead byte.
    setSingleByte(e, byte, latin1Class(c), c == 0 ? 0xFFFF : static_cast<std::uint16_t>(c), 1, ascii);
    return true;
  }
  if (c > 0xFFFF) return false;
  if (checkedCodePoint(c) < 0) {  // surrogates, U+FFFE, U+FFFF
    setSingleByte(e, byte, ByteClass::Illegal, 0xFFFF, 1, nulByte);
    return true;
  }
  const std::uint32_t codePoint = static_cast<std::uint32_t>(c);
  const ByteClass cls = isNameStartCodePoint(codePoint) ? ByteClass::NameStart
                        : isNameCodePoint(codePoint)    ? ByteClass::NameOther
                                                        : ByteClass::Other;
  char utf8[4];
  // Code points from 0x80 to 0xFFFF take two or three bytes, so they fit the row: 0x20AC becomes
  // E2 82 AC with length 3.
  const int length = XmlUtf8Encode(c, utf8);
  setSingleByte(e, byte, cls, static_cast<std::uint16_t>(c), length, utf8);
  return true;
}

// The object lives in the caller's storage, which must be aligned and hold
// XmlSizeOfUnknownEncoding() bytes. `data` is kept as a bare pointer, so it must stay valid as
// long as the encoding is used. After a null return the storage may be partly filled.
Encoding* initUnknownEncoding(void* storage, const int* map, DecodeSequenceFn convert, void* data) {
  if (storage == nullptr || map == nullptr) return nullptr;
  UnknownEncoding* e = new (storage) UnknownEncoding{};
  // Overwrites the whole base part, so every change to a slot or class has to come after it.
  static_cast<SingleByteEncoding&>(*e) = encLatin1;
  // Lead bytes may be anywhere here: positions take the walk, class by class.
  e->advancePosition = &AuxiliaryOps<SingleByteFamily>::advancePosition;

  for (int i = 0; i < 0x80; ++i) {
    if (isSyntactic(i) && map[i] != i) return nullptr;
  }
  for (int i = 0; i < 256; ++i) {
    // A map with lead bytes but no callback is refused here, so the converters never reach a null
    // convert.
    if (!describeByte(e, i, map[i], convert != nullptr)) return nullptr;
  }

  e->convert = convert;
  e->userData = data;
  if (convert != nullptr) {
    e->nameCharTest2 = e->nameCharTest3 = e->nameCharTest4 = isNameCharSequence;
    e->nameStartTest2 = e->nameStartTest3 = e->nameStartTest4 = isNameStartSequence;
    e->invalidTest2 = e->invalidTest3 = e->invalidTest4 = isInvalidSequence;
  }
  e->toUtf8 = unknownToUtf8;
  e->toUtf16 = unknownToUtf16;
  return e;
}

}  // namespace
}  // namespace morvu::detail

int XmlSizeOfUnknownEncoding(void) { return static_cast<int>(sizeof(morvu::detail::UnknownEncoding)); }

morvu::detail::Encoding* XmlInitUnknownEncoding(void* storage, int* map, int (*convert)(void* data, const char* p),
                                        void* data) {
  return morvu::detail::initUnknownEncoding(storage, map, convert, data);
}

morvu::detail::Encoding* XmlInitUnknownEncodingNS(void* storage, int* map, int (*convert)(void* data, const char* p),
                                          void* data) {
  morvu::detail::Encoding* enc = morvu::detail::initUnknownEncoding(storage, map, convert, data);
  constexpr int colon = 0x3A;
  // Must follow initialization, which sets this class from the map. Only the class changes; both
  // conversion entries stay.
  if (enc != nullptr) static_cast<morvu::detail::UnknownEncoding*>(enc)->byteClass[colon] = morvu::detail::ByteClass::Colon;
  return enc;
}
