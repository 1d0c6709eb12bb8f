/* external_entities: reads a document whose document type and parts live in
 * files of their own, in C: an external DTD, a parameter entity and general
 * entities, each read from the folder of the file that declares it. Prints the
 * declarations of the document type and an outline of the content.
 *
 *   external_entities DOCUMENT.xml
 *
 * A document may name any file or URL as an entity. Only relative paths
 * without ".." are followed here, so every file read lies inside the
 * document's folder; anything else is refused, which fails the parse.
 *
 * All the parser's memory comes from a memory suite that counts the bytes in
 * use and refuses to go beyond a budget, so a hostile document cannot take
 * more than that; at the end the count shows every block given back. */
#include <morvu.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* ------------------------------------------------------------------------ */
/* A counting memory suite. Its functions receive no user pointer, so the
 * count is kept in globals (one parse at a time in this program). */

#define MEMORY_BUDGET ((size_t)4 * 1024 * 1024)

/* Put before each block to remember its size; the union keeps the block aligned. */
typedef union BlockHeader {
  size_t size;
  long double alignLongDouble;
  long long alignLongLong;
  void* alignPointer;
} BlockHeader;

static size_t bytesInUse = 0;
static size_t blocksInUse = 0;

static void* countedMalloc(size_t size) {
  BlockHeader* header;
  if (size > MEMORY_BUDGET - bytesInUse) return NULL; /* the parser fails with OutOfMemory */
  header = (BlockHeader*)malloc(sizeof(BlockHeader) + size);
  if (header == NULL) return NULL;
  header->size = size;
  bytesInUse += size;
  ++blocksInUse;
  return header + 1;
}

static void* countedRealloc(void* block, size_t size) {
  BlockHeader* header;
  size_t oldSize;
  if (block == NULL) return countedMalloc(size);
  header = (BlockHeader*)block - 1;
  oldSize = header->size;
  if (size > oldSize && size - oldSize > MEMORY_BUDGET - bytesInUse) return NULL; /* the block is kept */
  header = (BlockHeader*)realloc(header, sizeof(BlockHeader) + size);
  if (header == NULL) return NULL;
  header->size = size;
  bytesInUse = bytesInUse - oldSize + size;
  return header + 1;
}

static void countedFree(void* block) {
  BlockHeader* header = (BlockHeader*)block - 1;
  bytesInUse -= header->size;
  --blocksInUse;
  free(header);
}

/* ------------------------------------------------------------------------ */
/* Files of external entities. */

/* A relative path without "..": it cannot leave the folder it is resolved in.
 * A colon would start a URL (or a drive letter on Windows). */
static int isSafeRelativePath(const char* path) {
  const char* segment = path;
  if (path[0] == '\0' || path[0] == '/' || path[0] == '\\' || strchr(path, ':') != NULL) return 0;
  for (;;) {
    size_t length = strcspn(segment, "/\\");
    if (length == 2 && segment[0] == '.' && segment[1] == '.') return 0;
    if (segment[length] == '\0') return 1;
    segment += length + 1;
  }
}

/* Writes the folder of `base` followed by `systemId` into `path`; 0 when it does not fit. */
static int resolve(const char* base, const char* systemId, char* path, size_t size) {
  size_t folder = 0;
  size_t length = strlen(systemId);
  size_t i;
  for (i = 0; base != NULL && base[i] != '\0'; ++i)
    if (base[i] == '/' || base[i] == '\\') folder = i + 1;
  if (folder + length + 1 > size) return 0;
  memcpy(path, base, folder);
  memcpy(path + folder, systemId, length + 1);
  return 1;
}

static void reportError(XML_Parser parser, const char* path) {
  /* Columns count from 0 in morvu, from 1 in editors and compilers. */
  fprintf(stderr, "%s:%llu:%llu: %s\n", path, (unsigned long long)XML_GetCurrentLineNumber(parser),
          (unsigned long long)XML_GetCurrentColumnNumber(parser) + 1, XML_ErrorString(XML_GetErrorCode(parser)));
}

/* Parses a whole file with `parser`, read straight into its buffer. */
static int parseFile(XML_Parser parser, FILE* file, const char* path) {
  enum { BlockSize = 4096 };
  for (;;) {
    void* block = XML_GetBuffer(parser, BlockSize);
    size_t got;
    int last;
    if (block == NULL) {
      reportError(parser, path);
      return 0;
    }
    got = fread(block, 1, BlockSize, file);
    if (ferror(file)) {
      fprintf(stderr, "%s: cannot read the file\n", path);
      return 0;
    }
    last = got < BlockSize;
    if (XML_ParseBuffer(parser, (int)got, last) == XML_ParseResult_Error) {
      reportError(parser, path);
      return 0;
    }
    if (last) return 1;
  }
}

static int refuse(XML_Parser parser, const char* systemId, const char* why) {
  fprintf(stderr, "%s:%llu:%llu: not reading \"%s\": %s\n", XML_GetBase(parser),
          (unsigned long long)XML_GetCurrentLineNumber(parser),
          (unsigned long long)XML_GetCurrentColumnNumber(parser) + 1, systemId ? systemId : "", why);
  return 0; /* fails the parse with ExternalEntityRefFailed */
}

/* Called by the parser that meets the reference (the document's or a child):
 * the external subset, a parameter entity or a general entity. `base` is the
 * base of the parser in which the entity was declared: the path of that file. */
static int onExternalEntity(XML_Parser parser, const XML_Char* context, const XML_Char* base,
                            const XML_Char* systemId, const XML_Char* publicId) {
  char path[FILENAME_MAX];
  XML_Parser child;
  FILE* file;
  int parsed;
  (void)publicId;
  if (systemId == NULL || !isSafeRelativePath(systemId))
    return refuse(parser, systemId, "only relative paths inside the document's folder are read");
  if (!resolve(base, systemId, path, sizeof path)) return refuse(parser, systemId, "path too long");
  file = fopen(path, "rb");
  if (file == NULL) return refuse(parser, systemId, "cannot open the file");
  child = XML_ExternalEntityParserCreate(parser, context, NULL);
  /* A child does not inherit the base: give it its own path, against which the
   * entities declared inside it resolve. */
  if (child == NULL || !XML_SetBase(child, path)) {
    XML_ParserFree(child);
    fclose(file);
    return refuse(parser, systemId, "out of memory");
  }
  printf("reading %s\n", path);
  parsed = parseFile(child, file, path);
  XML_ParserFree(child);
  fclose(file);
  return parsed;
}

/* ------------------------------------------------------------------------ */
/* Declarations and content. Child parsers get the same handlers and user data. */

typedef struct Document {
  XML_Parser parser; /* the document's parser, which gives the content models back */
  int depth;
  char text[256];    /* text since the last tag, white space collapsed */
  size_t length;
} Document;

/* Text may arrive in several calls: it is printed at the next tag. */
static void printText(Document* document) {
  if (document->length > 0 && document->text[document->length - 1] == ' ') --document->length;
  if (document->length > 0) printf("%*s\"%.*s\"\n", 2 * document->depth, "", (int)document->length, document->text);
  document->length = 0;
}

static void onDoctypeStart(void* user, const XML_Char* name, const XML_Char* systemId, const XML_Char* publicId,
                           int hasInternalSubset) {
  (void)user;
  printf("doctype %s", name);
  if (publicId != NULL) printf(" PUBLIC \"%s\"", publicId);
  if (systemId != NULL) printf(" SYSTEM \"%s\"", systemId);
  printf("%s\n", hasInternalSubset ? ", with an internal subset" : "");
}

static void onDoctypeEnd(void* user) {
  (void)user;
  printf("end of doctype\n");
}

static void printModel(const XML_ContentModel* model) {
  static const char* const quantifiers[] = {"", "?", "*", "+"};
  const char* separator = model->kind == XML_ContentKind_Sequence ? "," : "|";
  uint32_t i;
  switch (model->kind) {
    case XML_ContentKind_Empty: printf("EMPTY"); return;
    case XML_ContentKind_Any: printf("ANY"); return;
    case XML_ContentKind_Name: printf("%s", model->name); break;
    case XML_ContentKind_Mixed:
      printf("(#PCDATA");
      for (i = 0; i < model->childCount; ++i) printf("|%s", model->children[i].name);
      printf(")");
      break;
    case XML_ContentKind_Choice:
    case XML_ContentKind_Sequence:
      printf("(");
      for (i = 0; i < model->childCount; ++i) {
        if (i > 0) printf("%s", separator);
        printModel(&model->children[i]);
      }
      printf(")");
      break;
  }
  printf("%s", quantifiers[model->quantifier]);
}

static void onElementDecl(void* user, const XML_Char* name, XML_ContentModel* model) {
  Document* document = (Document*)user;
  printf("element %s ", name);
  printModel(model);
  printf("\n");
  XML_FreeContentModel(document->parser, model); /* the handler owns the model */
}

static void onAttlistDecl(void* user, const XML_Char* element, const XML_Char* attribute, const XML_Char* type,
                          const XML_Char* defaultValue, int isRequired) {
  (void)user;
  printf("attribute %s/%s %s", element, attribute, type);
  if (defaultValue == NULL)
    printf(" %s\n", isRequired ? "#REQUIRED" : "#IMPLIED");
  else
    printf(" %s\"%s\"\n", isRequired ? "#FIXED " : "default ", defaultValue);
}

static void onEntityDecl(void* user, const XML_Char* name, int isParameterEntity, const XML_Char* value,
                         int valueLength, const XML_Char* base, const XML_Char* systemId, const XML_Char* publicId,
                         const XML_Char* notation) {
  (void)user;
  (void)publicId;
  printf("entity %s%s", isParameterEntity ? "%" : "", name);
  if (systemId == NULL) { /* internal: the value is not NUL-terminated */
    printf(" = \"%.*s\"\n", valueLength, value);
    return;
  }
  printf(" SYSTEM \"%s\"", systemId);
  if (notation != NULL) printf(" NDATA %s", notation);
  printf(", declared in %s\n", base != NULL ? base : "?");
}

static void onNotationDecl(void* user, const XML_Char* name, const XML_Char* base, const XML_Char* systemId,
                           const XML_Char* publicId) {
  (void)user;
  (void)base;
  printf("notation %s", name);
  if (publicId != NULL) printf(" PUBLIC \"%s\"", publicId);
  if (systemId != NULL) printf(" SYSTEM \"%s\"", systemId);
  printf("\n");
}

static void onStart(void* user, const XML_Char* name, const XML_Char** attributes) {
  Document* document = (Document*)user;
  printText(document);
  printf("%*s%s", 2 * document->depth++, "", name);
  /* Specified attributes first, then the defaults of the DTD. */
  for (; attributes[0] != NULL; attributes += 2) printf(" %s=%s", attributes[0], attributes[1]);
  printf("\n");
}

static void onEnd(void* user, const XML_Char* name) {
  Document* document = (Document*)user;
  (void)name;
  printText(document);
  --document->depth;
}

static void onText(void* user, const XML_Char* text, int length) {
  Document* document = (Document*)user;
  int i;
  for (i = 0; i < length; ++i) {
    const int space = text[i] == ' ' || text[i] == '\n' || text[i] == '\t' || text[i] == '\r';
    if (document->length == sizeof document->text) return;
    if (space && (document->length == 0 || document->text[document->length - 1] == ' ')) continue;
    document->text[document->length++] = space ? ' ' : text[i];
  }
}

int main(int argc, char** argv) {
  static const XML_MemorySuite countingSuite = {countedMalloc, countedRealloc, countedFree};
  Document document;
  XML_Parser parser;
  FILE* file;
  int status;

  if (argc != 2) {
    fprintf(stderr, "usage: external_entities DOCUMENT.xml\n");
    return 2;
  }
  file = fopen(argv[1], "rb");
  if (file == NULL) {
    perror(argv[1]);
    return 2;
  }
  parser = XML_ParserCreate_MM(NULL, &countingSuite, NULL);
  /* The document's path is the base of the entities it declares. */
  if (parser == NULL || !XML_SetBase(parser, argv[1])) {
    fprintf(stderr, "%s: out of memory\n", argv[1]);
    XML_ParserFree(parser);
    fclose(file);
    return 2;
  }
  memset(&document, 0, sizeof document);
  document.parser = parser;
  XML_SetUserData(parser, &document);
  /* The external subset and parameter entities are read only when asked for. */
  XML_SetParamEntityParsing(parser, XML_ParamEntityMode_UnlessStandalone);
  XML_SetExternalEntityRefHandler(parser, onExternalEntity);
  XML_SetDoctypeDeclHandler(parser, onDoctypeStart, onDoctypeEnd);
  XML_SetElementDeclHandler(parser, onElementDecl);
  XML_SetAttlistDeclHandler(parser, onAttlistDecl);
  XML_SetEntityDeclHandler(parser, onEntityDecl);
  XML_SetNotationDeclHandler(parser, onNotationDecl);
  XML_SetElementHandler(parser, onStart, onEnd);
  XML_SetCharacterDataHandler(parser, onText);

  status = parseFile(parser, file, argv[1]) ? 0 : 1;
  XML_ParserFree(parser);
  fclose(file);
  if (blocksInUse == 0)
    printf("memory: every block given back\n");
  else
    printf("memory: %lu blocks not given back\n", (unsigned long)blocksInUse);
  return status;
}
