/* The header compiles as C: a C program can hand the handler to a parser and
   read the reasons for a refusal. */
#include "morvu_iconv.h"

const char* morvuIconvCViewReason(void) {
  return XML_IconvStatusString(XML_ICONV_STATUS_STATEFUL);
}
