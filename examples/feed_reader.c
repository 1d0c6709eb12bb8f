/* feed_reader: lists the entries of an Atom feed, in C.
 *
 *   feed_reader FEED.xml
 *
 * The parser is namespace-aware, so an element counts as an Atom <title> only
 * when it is in the Atom namespace, whatever prefix the feed uses; titles of
 * other vocabularies mixed into the feed are ignored. The file is read straight
 * into the parser's own buffer with XML_GetBuffer, in blocks of 4 KiB. */
#include <morvu.h>

#include <stdio.h>
#include <string.h>

#define ATOM "http://www.w3.org/2005/Atom|"

typedef struct Reader {
  int depth;        /* element depth; the feed element is 1, entries are 2 */
  int inEntry;      /* inside an <entry> */
  int entries;      /* entries seen so far */
  int collecting;   /* collecting the text of a title or name */
  char text[256];   /* the text collected */
  size_t length;
} Reader;

static int isAtom(const XML_Char* name, const char* local) {
  return strncmp(name, ATOM, strlen(ATOM)) == 0 && strcmp(name + strlen(ATOM), local) == 0;
}

static void startCollecting(Reader* reader) {
  reader->collecting = 1;
  reader->length = 0;
  reader->text[0] = '\0';
}

static void onStart(void* user, const XML_Char* name, const XML_Char** attributes) {
  Reader* reader = (Reader*)user;
  ++reader->depth;
  if (isAtom(name, "entry")) {
    reader->inEntry = 1;
    ++reader->entries;
  } else if (isAtom(name, "title") || (reader->inEntry && isAtom(name, "name"))) {
    startCollecting(reader);
  } else if (reader->inEntry && isAtom(name, "link")) {
    const char* href = NULL;
    const char* rel = "alternate";
    for (; attributes[0] != NULL; attributes += 2) {
      if (strcmp(attributes[0], "href") == 0) href = attributes[1];
      if (strcmp(attributes[0], "rel") == 0) rel = attributes[1];
    }
    if (href != NULL && strcmp(rel, "alternate") == 0) printf("  link: %s\n", href);
  }
}

static void onEnd(void* user, const XML_Char* name) {
  Reader* reader = (Reader*)user;
  if (reader->collecting) {
    reader->collecting = 0;
    if (isAtom(name, "name"))
      printf("  author: %s\n", reader->text);
    else if (reader->inEntry)
      printf("entry %d: %s\n", reader->entries, reader->text);
    else if (reader->depth == 2)
      printf("feed: %s\n", reader->text);
  }
  if (isAtom(name, "entry")) reader->inEntry = 0;
  --reader->depth;
}

/* Text may arrive in several calls: append until the element ends. */
static void onText(void* user, const XML_Char* text, int length) {
  Reader* reader = (Reader*)user;
  size_t room = sizeof reader->text - 1 - reader->length;
  size_t take = (size_t)length < room ? (size_t)length : room;
  if (!reader->collecting) return;
  memcpy(reader->text + reader->length, text, take);
  reader->length += take;
  reader->text[reader->length] = '\0';
}

int main(int argc, char** argv) {
  enum { BlockSize = 4096 };
  Reader reader = {0, 0, 0, 0, {0}, 0};
  XML_Parser parser;
  FILE* file;
  int done = 0;
  int status = 0;

  if (argc != 2) {
    fprintf(stderr, "usage: feed_reader FEED.xml\n");
    return 2;
  }
  file = fopen(argv[1], "rb");
  if (file == NULL) {
    perror(argv[1]);
    return 2;
  }
  parser = XML_ParserCreateNS(NULL, '|');
  if (parser == NULL) {
    fclose(file);
    return 2;
  }
  XML_SetUserData(parser, &reader);
  XML_SetElementHandler(parser, onStart, onEnd);
  XML_SetCharacterDataHandler(parser, onText);

  while (!done) {
    void* block = XML_GetBuffer(parser, BlockSize);
    size_t got;
    if (block == NULL) {
      fprintf(stderr, "%s: %s\n", argv[1], XML_ErrorString(XML_GetErrorCode(parser)));
      status = 1;
      break;
    }
    got = fread(block, 1, BlockSize, file);
    done = got < BlockSize;
    if (ferror(file)) {
      perror(argv[1]);
      status = 2;
      break;
    }
    if (XML_ParseBuffer(parser, (int)got, done) == XML_ParseResult_Error) {
      fprintf(stderr, "%s:%llu:%llu: %s\n", argv[1], (unsigned long long)XML_GetCurrentLineNumber(parser),
              (unsigned long long)XML_GetCurrentColumnNumber(parser) + 1,
              XML_ErrorString(XML_GetErrorCode(parser)));
      status = 1;
      break;
    }
  }
  if (status == 0) printf("entries: %d\n", reader.entries);
  XML_ParserFree(parser);
  fclose(file);
  return status;
}
