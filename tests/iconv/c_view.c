/* The handler from C: the header compiles as C99, its status constants carry
   the C spelling, and a C program reads a windows-1252 document through it. */
#include <string.h>

#include "morvu_iconv.h"

const char* morvuIconvCViewReason(void) {
  return XML_IconvStatusString(XML_IconvStatus_Stateful);
}

int morvuIconvCViewStatus(const char* name) {
  XML_EncodingInfo info;
  const XML_IconvStatus status = XML_IconvDescribeEncoding(NULL, name, &info);
  if (status == XML_IconvStatus_Ok && info.release) info.release(info.data);
  return (int)status;
}

static void appendText(void* userData, const XML_Char* text, int length) {
  char* out = (char*)userData;
  const size_t used = strlen(out);
  if (length > 0 && used + (size_t)length < 64) {
    memcpy(out + used, text, (size_t)length);
    out[used + (size_t)length] = '\0';
  }
}

/* Parses <r>bytes</r> declared as windows-1252 and leaves the text, in UTF-8,
   in out (64 bytes); returns the parse result. */
int morvuIconvCViewRead(const char* bytes, char* out) {
  static const char head[] = "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>";
  static const char tail[] = "</r>";
  XML_Parser parser = XML_ParserCreate(NULL);
  int result;
  out[0] = '\0';
  XML_SetUserData(parser, out);
  XML_SetCharacterDataHandler(parser, appendText);
  XML_SetUnknownEncodingHandler(parser, XML_IconvUnknownEncodingHandler, parser);
  XML_Parse(parser, head, (int)strlen(head), 0);
  XML_Parse(parser, bytes, (int)strlen(bytes), 0);
  result = (int)XML_Parse(parser, tail, (int)strlen(tail), 1);
  XML_ParserFree(parser);
  return result;
}
