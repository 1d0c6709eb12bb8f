/* A client of the installed iconv handler (morvu_iconv.h), in C: a KOI8-R
   document read through morvu::morvu_iconv. */
#include <morvu_iconv.h>

#include <stdio.h>
#include <string.h>

static void countText(void* userData, const XML_Char* text, int length) {
  (void)text;
  *(int*)userData += length;
}

int main(void) {
  /* "<r>Мир</r>" in KOI8-R: three bytes of text, six in UTF-8. */
  static const char document[] = "<?xml version='1.0' encoding='KOI8-R'?><r>\xed\xc9\xd2</r>";
  int utf8Bytes = 0;
  XML_Parser parser = XML_ParserCreate(NULL);
  XML_ParseResult result;
  XML_SetUserData(parser, &utf8Bytes);
  XML_SetCharacterDataHandler(parser, countText);
  XML_SetUnknownEncodingHandler(parser, XML_IconvUnknownEncodingHandler, parser);
  result = XML_Parse(parser, document, (int)strlen(document), 1);
  if (result != XML_ParseResult_Ok || utf8Bytes != 6) {
    fprintf(stderr, "iconv consumer: %s, %d bytes of text\n", XML_ErrorString(XML_GetErrorCode(parser)), utf8Bytes);
    XML_ParserFree(parser);
    return 1;
  }
  XML_ParserFree(parser);
  puts("consumer: ok");
  return 0;
}
