/* A C client built against an installed morvu only: it parses a small
 * namespaced document in pieces, checks the events, the version macros against
 * the library, and the position of an error. Prints "consumer: ok" on success. */
#include <morvu.h>

#include <stdio.h>
#include <string.h>

#ifndef MORVU_EXPECTED_VERSION
#  error "build with -DMORVU_EXPECTED_VERSION=\"major.minor.micro\""
#endif

/* Exercises the library from plain C and counts mismatches in one static counter that decides the
   exit code. The callbacks append a compact form of each event to this shared buffer, which main
   compares with the expected text after the last piece. A second parser, without callbacks, then
   checks how an error is reported. */
static char log_[512];
static int failures = 0;

static void append(const char* text, size_t length) {
  size_t used = strlen(log_);
  /* Cuts text that does not fit, keeping one byte for the terminator: with 510 bytes used, a
     5-byte append is cut to 511 - 510 = 1. */
  if (used + length >= sizeof log_) length = sizeof log_ - used - 1;
  memcpy(log_ + used, text, length);
  log_[used + length] = '\0';
}

static void onStart(void* user, const XML_Char* name, const XML_Char** attributes) {
  (void)user;
  append("[", 1);
  append(name, strlen(name));
  for (; attributes[0] != NULL; attributes += 2) {
    append(" ", 1);
    append(attributes[0], strlen(attributes[0]));
    append("=", 1);
    append(attributes[1], strlen(attributes[1]));
  }
  append("]", 1);
}

static void onEnd(void* user, const XML_Char* name) {
  (void)user;
  append("[/", 2);
  append(name, strlen(name));
  append("]", 1);
}

static void onText(void* user, const XML_Char* text, int length) {
  (void)user;
  append(text, (size_t)length);
}

static void expectText(const char* what, const char* actual, const char* expected) {
  if (strcmp(actual, expected) == 0) return;
  fprintf(stderr, "%s:\n  expected: %s\n  actual:   %s\n", what, expected, actual);
  ++failures;
}

int main(void) {
  static const char document[] = "<g:a xmlns:g='urn:g' x='1'>caf\xC3\xA9<g:b/></g:a>";
  static const char broken[] = "<a>\n  <b></a>";
  char version[64];
  XML_VersionInfo info = XML_MorvuVersionInfo();
  XML_Parser parser;
  size_t at;

  sprintf(version, "%d.%d.%d", MORVU_VERSION_MAJOR, MORVU_VERSION_MINOR, MORVU_VERSION_PATCH);
  expectText("header version", version, MORVU_EXPECTED_VERSION);
  /* The macros above were fixed when this program was compiled; these numbers come from the
     library it runs with, so the pair exposes mismatched installs. */
  sprintf(version, "%d.%d.%d", info.major, info.minor, info.micro);
  expectText("library version", version, MORVU_EXPECTED_VERSION);

  parser = XML_ParserCreateNS(NULL, '|');
  if (parser == NULL) return 1;
  XML_SetElementHandler(parser, onStart, onEnd);
  XML_SetCharacterDataHandler(parser, onText);
  /* The literal holds 44 bytes without its terminator, so there are nine pieces, the last of 4
     bytes. */
  for (at = 0; at < sizeof document - 1; at += 5) {
    int piece = (int)(sizeof document - 1 - at < 5 ? sizeof document - 1 - at : 5);
    if (XML_Parse(parser, document + at, piece, 0) != XML_ParseResult_Ok) ++failures;
  }
  /* The pieces were all sent as non-final, so this empty call completes the document. */
  if (XML_Parse(parser, NULL, 0, 1) != XML_ParseResult_Ok) ++failures;
  expectText("events", log_, "[urn:g|a x=1]caf\xC3\xA9[urn:g|b][/urn:g|b][/urn:g|a]");
  XML_ParserFree(parser);

  parser = XML_ParserCreate(NULL);
  if (XML_Parse(parser, broken, (int)strlen(broken), 1) != XML_ParseResult_Error ||
      XML_GetErrorCode(parser) != XML_ErrorCode_MismatchedTag || XML_GetCurrentLineNumber(parser) != 2) {
    fprintf(stderr, "the mismatched tag was not reported on line 2\n");
    ++failures;
  }
  XML_ParserFree(parser);

  if (failures != 0) return 1;
  puts("consumer: ok");
  return 0;
}
