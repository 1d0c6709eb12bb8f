// The scanners of the single-byte family: UTF-8, ISO-8859-1, US-ASCII and
// caller-described encodings.
#include "tokenizer/scanner.h"

namespace morvu::detail {

template struct Scanner<SingleByteFamily>;

}  // namespace morvu::detail
