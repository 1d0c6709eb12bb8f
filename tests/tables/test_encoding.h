// Minimal encodings for the pool tests: only toUtf8 is set. Identity copies
// UTF-8 unchanged; Latin-1 turns each byte of 0x80 and above into two bytes,
// so a character can fail to fit into the room left in a block.
#pragma once

#include "tokenizer/encoding.h"

namespace morvu::detail::test {

inline ConvertResult identityToUtf8(const Encoding*, const char** from, const char* fromEnd, char** to,
                                    const char* toEnd) {
  while (*from != fromEnd) {
    if (*to == toEnd) return ConvertResult::OutputFull;
    *(*to)++ = *(*from)++;
  }
  return ConvertResult::Completed;
}

inline ConvertResult latin1ToUtf8(const Encoding*, const char** from, const char* fromEnd, char** to,
                                  const char* toEnd) {
  while (*from != fromEnd) {
    const auto byte = static_cast<unsigned char>(**from);
    if (byte < 0x80) {
      if (toEnd - *to < 1) return ConvertResult::OutputFull;
      *(*to)++ = static_cast<char>(byte);
    } else {
      if (toEnd - *to < 2) return ConvertResult::OutputFull;
      *(*to)++ = static_cast<char>(0xC0 | (byte >> 6));
      *(*to)++ = static_cast<char>(0x80 | (byte & 0x3F));
    }
    ++*from;
  }
  return ConvertResult::Completed;
}

inline Encoding makeTestEncoding(ToUtf8Fn convert) {
  Encoding enc{};
  enc.toUtf8 = convert;
  enc.minCharBytes = 1;
  enc.nativeUtf8 = convert == identityToUtf8;
  return enc;
}

inline const Encoding identityEncoding = makeTestEncoding(identityToUtf8);
inline const Encoding latin1Encoding = makeTestEncoding(latin1ToUtf8);

}  // namespace morvu::detail::test
