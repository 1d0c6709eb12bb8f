/* The public header used from C: this file is C99 and is built with
 * -std=c99 -Wall -Wextra -pedantic -Werror, against the shared and the static
 * library. It prints one line per failed check and exits 1 if any failed. */
#include <morvu.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Drives the parser through its C interface and compares what the handlers report with expected
   strings. The handlers write each event into an EventLog as bracketed text, so the order and
   content of a whole parse are checked with one strcmp. A failed CHECK adds to this shared counter
   and lets the test go on, and main turns the counter into the exit status. The memory test passes
   allocation functions that keep their counts at file level, since a suite's functions get no user
   pointer. */
static int failures = 0;

static void check(int ok, const char* what, int line) {
  if (ok) return;
  fprintf(stderr, "c_api_test.c:%d: check failed: %s\n", line, what);
  ++failures;
}
/* A macro, so that the text of the condition and the line number are those of the place of the
   check, not of the function that prints them. */
#define CHECK(condition) check((condition) != 0, #condition, __LINE__)

/* ---------------------------------------------------------------- events */

typedef struct EventLog {
  /* Kept NUL-terminated between events: createLoggingParser or the test zeroes it, and logAppend
     finds the end with strlen. */
  char text[1024];
  XML_Parser parser;   /* set when a handler should suspend this parser */
  const char* stopAt;  /* element name at whose start it suspends */
} EventLog;

/* The text need not be NUL-terminated, which lets onText pass its pointer and length straight on.
   What does not fit is cut so that the terminator still has room: with 1020 characters used, a
   piece of 10 is cut to 3 and the NUL goes to index 1023. */
static void logAppend(EventLog* log, const char* text, size_t length) {
  size_t used = strlen(log->text);
  if (used + length >= sizeof log->text) length = sizeof log->text - used - 1;
  memcpy(log->text + used, text, length);
  log->text[used + length] = '\0';
}

static void logString(EventLog* log, const char* text) { logAppend(log, text, strlen(text)); }

static void onStart(void* user, const XML_Char* name, const XML_Char** attributes) {
  EventLog* log = (EventLog*)user;
  logString(log, "[");
  logString(log, name);
  /* The array holds name and value in turn and ends with a null name, hence the step of two. */
  for (; attributes[0] != NULL; attributes += 2) {
    logString(log, " ");
    logString(log, attributes[0]);
    logString(log, "=");
    logString(log, attributes[1]);
  }
  logString(log, "]");
  /* The suspension is asked for after the element has been logged, so the element that stops the
     parse is itself in the log. */
  if (log->stopAt != NULL && strcmp(name, log->stopAt) == 0)
    CHECK(XML_StopParser(log->parser, 1) == XML_ParseResult_Ok);
}

static void onEnd(void* user, const XML_Char* name) {
  EventLog* log = (EventLog*)user;
  logString(log, "[/");
  logString(log, name);
  logString(log, "]");
}

static void onText(void* user, const XML_Char* text, int length) {
  logAppend((EventLog*)user, text, (size_t)length);
}

static void onComment(void* user, const XML_Char* text) {
  EventLog* log = (EventLog*)user;
  logString(log, "{!");
  logString(log, text);
  logString(log, "}");
}

/* Zeroes the log, stopAt included, so a test that wants a suspension must set stopAt after this
   call. The log is passed to the handlers by address and has to stay in place while the parser
   runs. */
static XML_Parser createLoggingParser(EventLog* log) {
  XML_Parser parser = XML_ParserCreate(NULL);
  memset(log, 0, sizeof *log);
  log->parser = parser;
  XML_SetUserData(parser, log);
  XML_SetElementHandler(parser, onStart, onEnd);
  XML_SetCharacterDataHandler(parser, onText);
  XML_SetCommentHandler(parser, onComment);
  return parser;
}

/* ----------------------------------------------------------------- tests */

static void testVersion(void) {
  XML_VersionInfo info = XML_MorvuVersionInfo();
  char expected[64];
  CHECK(info.major == MORVU_VERSION_MAJOR);
  CHECK(info.minor == MORVU_VERSION_MINOR);
  CHECK(info.micro == MORVU_VERSION_PATCH);
  sprintf(expected, "morvu_%d.%d.%d", MORVU_VERSION_MAJOR, MORVU_VERSION_MINOR, MORVU_VERSION_PATCH);
  CHECK(strcmp(XML_MorvuVersion(), expected) == 0);
}

static void testTypes(void) {
  /* The C view must have the layout the library was built with. */
  XML_ParsingState state;
  CHECK(sizeof(XML_ErrorCode) == sizeof(int));
  CHECK(sizeof(XML_ParseResult) == sizeof(int));
  CHECK(sizeof(XML_Char) == 1 && sizeof(XML_Bool) == 1);
  CHECK(sizeof state.phase == sizeof(int));
  /* Literal numbers on purpose: comparing a name with itself would not notice a renumbering, which
     would break clients compiled against the earlier values. */
  CHECK(XML_ErrorCode_AmplificationLimitBreached == 43);
  CHECK(XML_ErrorCode_NameLimitBreached == 47 && XML_Limit_NameBytes == 4);
  CHECK(XML_ParsingPhase_Suspended == 3);
  CHECK(strcmp(XML_ErrorString(XML_ErrorCode_MismatchedTag), "mismatched tag") == 0);
  /* The absence of an error has no text at all: the result is null, not an empty string, so it
     must not be printed unchecked. */
  CHECK(XML_ErrorString(XML_ErrorCode_NoError) == NULL);
}

static void testPieces(void) {
  static const char document[] =
      "<?xml version='1.0'?>\n<list kind='short'><item n='1'>caf\xC3\xA9</item><!--c--><item n='2'/></list>";
  const size_t length = strlen(document);
  EventLog log;
  XML_Parser parser = createLoggingParser(&log);
  size_t at;
  CHECK(parser != NULL);
  /* Three-byte pieces cut tags, attribute values and the two-byte character. */
  for (at = 0; at < length; at += 3) {
    /* The two bytes of the accented letter lie at offsets 56 and 57. Pieces start at multiples of
       3, so one piece ends with the first byte and the next begins with the second. */
    int piece = (int)(length - at < 3 ? length - at : 3);
    CHECK(XML_Parse(parser, document + at, piece, 0) == XML_ParseResult_Ok);
  }
  /* The pieces were all passed as not final, so this empty call is what tells the parser that the
     document is complete. */
  CHECK(XML_Parse(parser, NULL, 0, 1) == XML_ParseResult_Ok);
  /* Character data may reach onText in several calls; the log simply joins them, so the cuts leave
     no trace in the expected text. */
  CHECK(strcmp(log.text, "[list kind=short][item n=1]caf\xC3\xA9[/item]{!c}[item n=2][/item][/list]") == 0);
  XML_ParserFree(parser);
}

static void testGetBuffer(void) {
  static const char document[] = "<a>one<b/>two</a>";
  EventLog log;
  XML_Parser parser = createLoggingParser(&log);
  /* The text is written straight into memory the parser hands out, and XML_ParseBuffer is then
     given only the number of bytes, without a pointer. No terminator is copied. */
  void* space = XML_GetBuffer(parser, (int)strlen(document));
  CHECK(space != NULL);
  if (space == NULL) return;
  memcpy(space, document, strlen(document));
  CHECK(XML_ParseBuffer(parser, (int)strlen(document), 1) == XML_ParseResult_Ok);
  CHECK(strcmp(log.text, "[a]one[b][/b]two[/a]") == 0);
  XML_ParserFree(parser);
}

static void testSuspendResume(void) {
  static const char document[] = "<r><a/><stop/><b/></r>";
  EventLog log;
  XML_Parser parser = createLoggingParser(&log);
  XML_ParsingState status;
  /* Has to come after createLoggingParser, which clears this field. */
  log.stopAt = "stop";
  CHECK(XML_Parse(parser, document, (int)strlen(document), 1) == XML_ParseResult_Suspended);
  /* An empty-element tag is one token: its end event comes before the parse returns. */
  CHECK(strcmp(log.text, "[r][a][/a][stop][/stop]") == 0);
  XML_GetParsingStatus(parser, &status);
  CHECK(status.phase == XML_ParsingPhase_Suspended);
  CHECK(status.finalBuffer);
  /* New input is refused while the parser is suspended, but the refusal does not spoil the
     suspended parse: the resume below still runs to the end. */
  CHECK(XML_Parse(parser, "", 0, 1) == XML_ParseResult_Error);
  CHECK(XML_GetErrorCode(parser) == XML_ErrorCode_ParserSuspended);
  log.stopAt = NULL;
  /* Takes no text: the whole document was handed over in the first call, and the parser goes on
     with the part it had not yet read. */
  CHECK(XML_ResumeParser(parser) == XML_ParseResult_Ok);
  CHECK(strcmp(log.text, "[r][a][/a][stop][/stop][b][/b][/r]") == 0);
  XML_GetParsingStatus(parser, &status);
  CHECK(status.phase == XML_ParsingPhase_Finished);
  CHECK(XML_ResumeParser(parser) == XML_ParseResult_Error);
  CHECK(XML_GetErrorCode(parser) == XML_ErrorCode_ParserNotSuspended);
  XML_ParserFree(parser);
}

static void testErrorPosition(void) {
  static const char document[] = "<a>\n  <b></a>";
  XML_Parser parser = XML_ParserCreate(NULL);
  CHECK(XML_Parse(parser, document, (int)strlen(document), 1) == XML_ParseResult_Error);
  CHECK(XML_GetErrorCode(parser) == XML_ErrorCode_MismatchedTag);
  /* Lines count from 1, columns from 0; the position is that of the end tag's name. */
  CHECK(XML_GetCurrentLineNumber(parser) == 2);
  /* In the second line the two spaces are columns 0 and 1, the start tag fills 2 to 4, and the end
     tag begins at 5, so its name stands at 7. */
  CHECK(XML_GetCurrentColumnNumber(parser) == 7);
  /* An error is final: later input is refused and the first error code is kept, not replaced. */
  CHECK(XML_Parse(parser, "x", 1, 1) == XML_ParseResult_Error);
  CHECK(XML_GetErrorCode(parser) == XML_ErrorCode_MismatchedTag);
  XML_ParserFree(parser);
}

static void testNullParser(void) {
  CHECK(XML_GetErrorCode(NULL) == XML_ErrorCode_InvalidArgument);
  CHECK(XML_Parse(NULL, "<a/>", 4, 1) == XML_ParseResult_Error);
  CHECK(XML_GetCurrentByteIndex(NULL) == -1);
  XML_ParserFree(NULL);
}

/* An external general entity read by a child parser, which inherits the handlers. */
static int onExternalEntity(XML_Parser parser, const XML_Char* context, const XML_Char* base,
                            const XML_Char* systemId, const XML_Char* publicId) {
  /* The declaration at the start describes the entity itself and yields no event, so the log shows
     just the inner element. */
  static const char entity[] = "<?xml version='1.0' encoding='UTF-8'?><inner>from file</inner>";
  XML_Parser child;
  XML_ParseResult result;
  (void)base;
  (void)publicId;
  /* Zero reports that the entity could not be read; a nonzero result lets the outer parse go on. */
  if (context == NULL || strcmp(systemId, "inner.xml") != 0) return 0;
  /* The child also writes to the parent's log, and it is run to its end before this handler
     returns. That is why its events land between the text before and after the reference. */
  child = XML_ExternalEntityParserCreate(parser, context, NULL);
  if (child == NULL) return 0;
  result = XML_Parse(child, entity, (int)strlen(entity), 1);
  XML_ParserFree(child);
  return result == XML_ParseResult_Ok;
}

static void testExternalEntity(void) {
  static const char document[] =
      "<!DOCTYPE doc [<!ENTITY inner SYSTEM 'inner.xml'>]>\n<doc>before &inner; after</doc>";
  EventLog log;
  XML_Parser parser = createLoggingParser(&log);
  XML_SetExternalEntityRefHandler(parser, onExternalEntity);
  CHECK(XML_Parse(parser, document, (int)strlen(document), 1) == XML_ParseResult_Ok);
  CHECK(strcmp(log.text, "[doc]before [inner]from file[/inner] after[/doc]") == 0);
  XML_ParserFree(parser);
}

/* A memory suite that counts blocks, and can refuse every request. */
static long liveBlocks = 0;
static long allocations = 0;
static int refuseAll = 0;

static void* countingMalloc(size_t size) {
  void* block;
  if (refuseAll) return NULL;
  block = malloc(size);
  if (block != NULL) ++liveBlocks, ++allocations;
  return block;
}

/* A null block makes this an allocation, which adds a live block; resizing an existing one leaves
   that count alone. When a request is refused the old block stays valid and stays counted. */
static void* countingRealloc(void* block, size_t size) {
  void* moved;
  if (refuseAll) return NULL;
  moved = realloc(block, size);
  if (moved != NULL && block == NULL) ++liveBlocks;
  if (moved != NULL) ++allocations;
  return moved;
}

static void countingFree(void* block) {
  /* Freeing null is allowed and must not lower the count, or the balance checked at the end would
     be wrong. */
  if (block != NULL) --liveBlocks;
  free(block);
}

static void testMemorySuite(void) {
  static const XML_MemorySuite suite = {countingMalloc, countingRealloc, countingFree};
  static const char document[] = "<p:a xmlns:p='urn:p'><p:b x='1'>text</p:b></p:a>";
  /* The separator turns on namespace processing: p:a is reported as the URI, the separator and the
     local name, here urn:p|a. The xmlns:p attribute is not reported, and x, having no prefix,
     keeps its plain name. */
  XML_Parser parser = XML_ParserCreate_MM(NULL, &suite, "|");
  EventLog log;
  void* block;
  CHECK(parser != NULL);
  if (parser == NULL) return;
  memset(&log, 0, sizeof log);
  XML_SetUserData(parser, &log);
  XML_SetElementHandler(parser, onStart, onEnd);
  CHECK(XML_Parse(parser, document, (int)strlen(document), 1) == XML_ParseResult_Ok);
  CHECK(strcmp(log.text, "[urn:p|a][urn:p|b x=1][/urn:p|b][/urn:p|a]") == 0);
  CHECK(allocations > 0);
  /* Memory for the client comes from the parser's own suite, so it has to go back through
     XML_MemFree while the parser still exists. */
  block = XML_MemMalloc(parser, 16);
  CHECK(block != NULL);
  XML_MemFree(parser, block);
  XML_ParserFree(parser);
  /* Meaningful only after XML_ParserFree: every block taken through the suite, by creation,
     parsing or the request above, must have been returned by now. */
  CHECK(liveBlocks == 0);

  /* With each request refused, creation must yield null and leave no block behind. The switch is
     shared by the whole file, so it is put back at once. */
  refuseAll = 1;
  CHECK(XML_ParserCreate_MM(NULL, &suite, NULL) == NULL);
  refuseAll = 0;
  CHECK(liveBlocks == 0);
}

int main(void) {
  testVersion();
  testTypes();
  testPieces();
  testGetBuffer();
  testSuspendResume();
  testErrorPosition();
  testNullParser();
  testExternalEntity();
  testMemorySuite();
  if (failures != 0) return 1;
  puts("c_api_test: ok");
  return 0;
}
