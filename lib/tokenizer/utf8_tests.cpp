// UTF-8 validity and name tests. The validity tests reject over-long forms,
// surrogates, U+FFFE/U+FFFF and code points above U+10FFFF; the name tests
// assume a valid sequence and look the code point up in the name tables.
#include "tokenizer/utf8_tests.h"

#include "tokenizer/name_char_tables.h"

namespace morvu::detail {
namespace {

unsigned byteAt(const char* p, int i) { return static_cast<unsigned char>(p[i]); }

// High and low byte of the code point of a 2- or 3-byte sequence.
unsigned highOf2(const char* p) { return (byteAt(p, 0) >> 2) & 7; }
unsigned lowOf2(const char* p) { return ((byteAt(p, 0) & 3) << 6) | (byteAt(p, 1) & 0x3F); }
unsigned highOf3(const char* p) { return ((byteAt(p, 0) & 0x0F) << 4) | ((byteAt(p, 1) >> 2) & 0x0F); }
unsigned lowOf3(const char* p) { return ((byteAt(p, 1) & 3) << 6) | (byteAt(p, 2) & 0x3F); }

}  // namespace

int utf8NameCharTest2(const Encoding*, const char* p) { return inNameSet(nameCharPages, highOf2(p), lowOf2(p)); }
int utf8NameCharTest3(const Encoding*, const char* p) { return inNameSet(nameCharPages, highOf3(p), lowOf3(p)); }
int utf8NameStartTest2(const Encoding*, const char* p) { return inNameSet(nameStartPages, highOf2(p), lowOf2(p)); }
int utf8NameStartTest3(const Encoding*, const char* p) { return inNameSet(nameStartPages, highOf3(p), lowOf3(p)); }

// Supplementary characters are never part of a name in XML 1.0 (fourth edition).
int utf8NameCharTest4(const Encoding*, const char*) { return 0; }
int utf8NameStartTest4(const Encoding*, const char*) { return 0; }

int utf8InvalidTest2(const Encoding*, const char* p) { return isInvalidUtf8Sequence2(p); }
int utf8InvalidTest3(const Encoding*, const char* p) { return isInvalidUtf8Sequence3(p); }
int utf8InvalidTest4(const Encoding*, const char* p) { return isInvalidUtf8Sequence4(p); }

}  // namespace morvu::detail
