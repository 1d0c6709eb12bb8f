// Encodings described by the caller byte by byte (the unknown-encoding
// handler's XML_EncodingInfo map): a single-byte-family object whose classes
// and conversion tables are derived from the map, with multi-byte sequences
// decoded through the caller's callback.
#pragma once

#include <cstdint>

#include "tokenizer/encoding.h"

namespace morvu::detail {

using DecodeSequenceFn = int (*)(void* data, const char* sequence);

struct UnknownEncoding : SingleByteEncoding {
  DecodeSequenceFn convert;       // may be null when the map has no lead bytes
  void* userData;
  std::uint16_t utf16Table[256];  // 0: decode through convert
  char utf8Table[256][4];         // length (0..3) then the bytes; length 0: decode through convert
};

}  // namespace morvu::detail
