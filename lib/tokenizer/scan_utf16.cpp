// The scanners of the two UTF-16 byte orders.
#include "tokenizer/scanner.h"

namespace morvu::detail {

template struct Scanner<Utf16LeFamily>;
template struct Scanner<Utf16BeFamily>;

}  // namespace morvu::detail
