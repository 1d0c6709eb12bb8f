// Converters from each built-in input encoding to UTF-8 and to host-order
// UTF-16. Each call converts as much as fits, never splits a character,
// advances both cursors and says why it stopped. Output bytes between the
// final *to and toEnd are scratch: a converter may have written there.
#pragma once

#include "tokenizer/encoding.h"

namespace morvu::detail {

// UTF-8 input (also the internal UTF-8 objects).
ConvertResult utf8ToUtf8(const Encoding* enc, const char** from, const char* fromEnd, char** to, const char* toEnd);
ConvertResult utf8ToUtf16(const Encoding* enc, const char** from, const char* fromEnd, std::uint16_t** to,
                          const std::uint16_t* toEnd);

// ISO-8859-1 input.
ConvertResult latin1ToUtf8(const Encoding* enc, const char** from, const char* fromEnd, char** to, const char* toEnd);
ConvertResult latin1ToUtf16(const Encoding* enc, const char** from, const char* fromEnd, std::uint16_t** to,
                            const std::uint16_t* toEnd);

// US-ASCII input.
ConvertResult asciiToUtf8(const Encoding* enc, const char** from, const char* fromEnd, char** to, const char* toEnd);
ConvertResult asciiToUtf16(const Encoding* enc, const char** from, const char* fromEnd, std::uint16_t** to,
                           const std::uint16_t* toEnd);

// UTF-16 input in either byte order.
ConvertResult utf16LeToUtf8(const Encoding* enc, const char** from, const char* fromEnd, char** to,
                            const char* toEnd);
ConvertResult utf16LeToUtf16(const Encoding* enc, const char** from, const char* fromEnd, std::uint16_t** to,
                             const std::uint16_t* toEnd);
ConvertResult utf16BeToUtf8(const Encoding* enc, const char** from, const char* fromEnd, char** to,
                            const char* toEnd);
ConvertResult utf16BeToUtf16(const Encoding* enc, const char** from, const char* fromEnd, std::uint16_t** to,
                             const std::uint16_t* toEnd);

}  // namespace morvu::detail
