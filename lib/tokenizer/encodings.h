// The built-in encoding objects. All are constant-initialised, immutable and
// shared by every parser; each has a namespace-aware twin (suffix Ns) that
// classes ":" as Colon.
#pragma once

#include "tokenizer/encoding.h"

namespace morvu::detail {

extern const SingleByteEncoding encUtf8;
extern const SingleByteEncoding encUtf8Ns;
extern const SingleByteEncoding encUtf8Internal;    // CR is plain white space
extern const SingleByteEncoding encUtf8InternalNs;
extern const SingleByteEncoding encLatin1;
extern const SingleByteEncoding encLatin1Ns;
extern const SingleByteEncoding encAscii;
extern const SingleByteEncoding encAsciiNs;
extern const TableEncoding encUtf16Le;
extern const TableEncoding encUtf16LeNs;
extern const TableEncoding encUtf16Be;
extern const TableEncoding encUtf16BeNs;
extern const TableEncoding encUtf16Internal;        // little-endian, CR is plain white space
extern const TableEncoding encUtf16InternalNs;

// Indexed by EncodingNameIndex: ISO-8859-1, US-ASCII, UTF-8, UTF-16 (read as
// big-endian without a mark), UTF-16BE, UTF-16LE, none (UTF-8).
extern const Encoding* const encodingsByIndex[7];
extern const Encoding* const encodingsByIndexNs[7];

}  // namespace morvu::detail
