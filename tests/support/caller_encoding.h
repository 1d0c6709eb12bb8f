// The one encoding the tests describe to the parser through an
// unknown-encoding handler: a byte per character, ASCII as it is except that
// "$" stands for "~", the byte 0xA4 the euro sign, and every other byte from
// 0x80 the Cyrillic letter 0x400 above it (0xC1 is U+0441).
#pragma once

#include "morvu.h"

namespace test_support {

inline constexpr XML_Char kCallerEncoding[] = "x-test";

inline void describeCallerEncoding(XML_EncodingInfo* info) {
  for (int b = 0; b < 256; ++b) info->map[b] = b < 0x80 ? b : 0x400 + (b - 0x80);
  info->map[static_cast<unsigned char>('$')] = '~';
  info->map[0xA4] = 0x20AC;
}

// An unknown-encoding handler that describes it, whatever the name.
inline int callerEncodingHandler(void*, const XML_Char*, XML_EncodingInfo* info) {
  describeCallerEncoding(info);
  return 1;
}

}  // namespace test_support
