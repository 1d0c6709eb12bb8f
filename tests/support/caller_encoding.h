// The one encoding the tests describe byte by byte, as an application does
// through an unknown-encoding handler (or XmlInitUnknownEncoding underneath).
// It remaps the ASCII bytes the fast paths single out: "$" and "^" lead
// two-byte sequences that decode to CJK letters (U+4E00 plus the second
// byte: "$\x81" is U+4E81), "@" is e-acute, "\" the yen sign and "`" a left
// quotation mark. Bytes 0x80 to 0xBF are Cyrillic letters (0x400 above the
// byte), except that 0xA4 is the euro sign; bytes from 0xC0 on may not occur.
#pragma once

#include <cstddef>
#include <vector>

#include "morvu.h"
#include "morvu_internals.h"

namespace test_support {

inline constexpr XML_Char kCallerEncoding[] = "x-test";

inline void fillCallerEncodingMap(int* map) {
  for (int b = 0; b < 256; ++b) map[b] = b < 0x80 ? b : b < 0xC0 ? 0x400 + b : -1;
  map[int{'$'}] = -2;
  map[int{'^'}] = -2;
  map[int{'@'}] = 0xE9;
  map[int{'\\'}] = 0xA5;
  map[int{'`'}] = 0x2018;
  map[0xA4] = 0x20AC;
}

inline int decodeCallerEncodingPair(void*, const char* bytes) { return 0x4E00 + static_cast<unsigned char>(bytes[1]); }

inline void describeCallerEncoding(XML_EncodingInfo* info) {
  fillCallerEncodingMap(info->map);
  info->convert = decodeCallerEncodingPair;
}

// An unknown-encoding handler that describes it, whatever the name.
inline int callerEncodingHandler(void*, const XML_Char*, XML_EncodingInfo* info) {
  describeCallerEncoding(info);
  return 1;
}

// The tokenizer's object for it, built once.
inline const MorvuEncoding* callerEncodingObject() {
  static std::vector<char> storage(static_cast<std::size_t>(XmlSizeOfUnknownEncoding()));
  static int map[256];
  static const MorvuEncoding* const object = [] {
    fillCallerEncodingMap(map);
    return XmlInitUnknownEncoding(storage.data(), map, decodeCallerEncodingPair, nullptr);
  }();
  return object;
}

}  // namespace test_support
