// The nine multi-byte tests of the UTF-8 objects (slots of SingleByteEncoding).
// p points at the lead byte of a sequence whose length the byte class gave;
// all of its bytes are present.
#pragma once

#include "tokenizer/encoding.h"

namespace morvu::detail {

int utf8NameCharTest2(const Encoding* enc, const char* p);
int utf8NameCharTest3(const Encoding* enc, const char* p);
int utf8NameCharTest4(const Encoding* enc, const char* p);
int utf8NameStartTest2(const Encoding* enc, const char* p);
int utf8NameStartTest3(const Encoding* enc, const char* p);
int utf8NameStartTest4(const Encoding* enc, const char* p);
int utf8InvalidTest2(const Encoding* enc, const char* p);
int utf8InvalidTest3(const Encoding* enc, const char* p);
int utf8InvalidTest4(const Encoding* enc, const char* p);

// The validity rules themselves, inline so that the scanners can apply them
// to UTF-8 input without a call. True when the sequence is not a character:
// over-long forms, surrogates, U+FFFE/U+FFFF and anything above U+10FFFF.
inline bool isTrailByte(unsigned b) { return (b & 0xC0) == 0x80; }

inline bool isInvalidUtf8Sequence2(const char* p) {
  const unsigned b0 = static_cast<unsigned char>(p[0]), b1 = static_cast<unsigned char>(p[1]);
  return b0 < 0xC2 || !isTrailByte(b1);  // C0, C1: over-long
}

inline bool isInvalidUtf8Sequence3(const char* p) {
  const unsigned b0 = static_cast<unsigned char>(p[0]), b1 = static_cast<unsigned char>(p[1]);
  const unsigned b2 = static_cast<unsigned char>(p[2]);
  if (!isTrailByte(b2)) return true;
  switch (b0) {
    case 0xE0: return b1 < 0xA0 || b1 > 0xBF;                      // over-long below U+0800
    case 0xED: return b1 < 0x80 || b1 > 0x9F;                      // U+D800-U+DFFF
    case 0xEF: return !isTrailByte(b1) || (b1 == 0xBF && b2 >= 0xBE);  // U+FFFE, U+FFFF
    default: return !isTrailByte(b1);
  }
}

inline bool isInvalidUtf8Sequence4(const char* p) {
  const unsigned b0 = static_cast<unsigned char>(p[0]), b1 = static_cast<unsigned char>(p[1]);
  if (!isTrailByte(static_cast<unsigned char>(p[2])) || !isTrailByte(static_cast<unsigned char>(p[3]))) return true;
  switch (b0) {
    case 0xF0: return b1 < 0x90 || b1 > 0xBF;  // over-long below U+10000
    case 0xF4: return b1 < 0x80 || b1 > 0x8F;  // above U+10FFFF
    default: return !isTrailByte(b1);
  }
}

}  // namespace morvu::detail
