// morvu: a streaming XML 1.0 parser with a C-linkage API.
//
// Create a parser, set handlers, push the document in pieces of any size with
// XML_Parse (or XML_GetBuffer + XML_ParseBuffer), and free the parser. Every
// string handed to a handler is UTF-8 and NUL-terminated unless a length is
// passed beside it.
#ifndef MORVU_H
#define MORVU_H

#include <cstddef>
#include <cstdint>

// MORVU_API marks the exported functions. On Windows the DLL exports them and
// programs import them; a program linked with the static library defines
// MORVU_STATIC (the CMake target morvu::morvu_static does that for it).
#if defined(_WIN32)
#  if defined(MORVU_STATIC)
#    define MORVU_API
#  elif defined(MORVU_BUILDING_LIBRARY)
#    define MORVU_API __declspec(dllexport)
#  else
#    define MORVU_API __declspec(dllimport)
#  endif
#else
#  define MORVU_API __attribute__((visibility("default")))
#endif

namespace morvu {
struct Parser;
struct Encoding;
struct DetectingEncoding;
struct PrologState;
}  // namespace morvu

using XML_Char = char;
using XML_LChar = char;
using XML_Bool = unsigned char;
using XML_Parser = morvu::Parser*;

// ---------------------------------------------------------------------------
// Codes and records

enum class XML_ParseResult : int { Error = 0, Ok = 1, Suspended = 2 };

enum class XML_ErrorCode : int {
  NoError = 0,
  OutOfMemory = 1,
  SyntaxError = 2,
  NoElementFound = 3,
  NotWellFormed = 4,
  UnclosedToken = 5,
  PartialCharacter = 6,
  MismatchedTag = 7,
  DuplicateAttribute = 8,
  JunkAfterRoot = 9,
  IllegalParamEntityRef = 10,
  UndefinedEntity = 11,
  RecursiveEntityRef = 12,
  AsynchronousEntity = 13,
  InvalidCharNumberRef = 14,
  BinaryEntityRef = 15,
  ExternalEntityRefInAttribute = 16,
  MisplacedDeclaration = 17,
  UnknownEncoding = 18,
  IncorrectEncodingDecl = 19,
  UnclosedCdata = 20,
  ExternalEntityRefFailed = 21,
  NotStandaloneDocument = 22,
  UnexpectedParserState = 23,
  EntityDeclaredInParamEntity = 24,
  NeedsDtdSupport = 25,
  SettingLocked = 26,
  UnboundPrefix = 27,
  PrefixUndeclared = 28,
  IncompleteParamEntityMarkup = 29,
  BadXmlDeclaration = 30,
  BadTextDeclaration = 31,
  BadPublicId = 32,
  ParserSuspended = 33,
  ParserNotSuspended = 34,
  ParsingAborted = 35,
  ParsingFinished = 36,
  CannotSuspendInParamEntity = 37,
  ReservedXmlPrefixMisuse = 38,
  ReservedXmlnsPrefixMisuse = 39,
  ReservedNamespaceNameBound = 40,
  InvalidArgument = 41,
  BufferNotObtained = 42,
  AmplificationLimitBreached = 43,
};

enum class XML_ParsingPhase : int { Initialized = 0, Parsing = 1, Finished = 2, Suspended = 3 };

struct XML_ParsingState {
  XML_ParsingPhase phase;
  XML_Bool finalBuffer;
};

enum class XML_ParamEntityMode : int { Never = 0, UnlessStandalone = 1, Always = 2 };

struct XML_VersionInfo {
  int major;
  int minor;
  int micro;
};

enum class XML_FeatureCode : int {
  End = 0,
  DtdSupport = 3,
  ContextBytes = 4,
  CharSize = 6,
  LCharSize = 7,
  NamespaceSupport = 8,
  AmplificationMaxDefault = 11,
  AmplificationThresholdDefault = 12,
};

struct XML_FeatureEntry {
  XML_FeatureCode code;
  const XML_LChar* name;
  std::int64_t value;
};

struct XML_MemorySuite {
  void* (*malloc)(std::size_t size);
  void* (*realloc)(void* block, std::size_t size);
  void (*free)(void* block);
};

enum class XML_ContentKind : int { Empty = 1, Any = 2, Mixed = 3, Name = 4, Choice = 5, Sequence = 6 };
enum class XML_ContentQuantifier : int { None = 0, Optional = 1, ZeroOrMore = 2, OneOrMore = 3 };

// One node of an element content model; the whole tree lives in one block that
// the element-declaration handler owns and frees with XML_FreeContentModel.
struct XML_ContentModel {
  XML_ContentKind kind;
  XML_ContentQuantifier quantifier;
  XML_Char* name;
  std::uint32_t childCount;
  XML_ContentModel* children;
};

// Filled by an unknown-encoding handler: map[b] is the code point of byte b,
// -1 for a byte that is never allowed, -n (2..4) for the first byte of an
// n-byte sequence that convert() decodes.
struct XML_EncodingInfo {
  int map[256];
  void* data;
  int (*convert)(void* data, const char* bytes);
  void (*release)(void* data);
};

// ---------------------------------------------------------------------------
// Handler types. The first argument is the user data (or the parser after
// XML_UseParserAsHandlerArg), except where noted.

using XML_StartElementHandler = void (*)(void* userData, const XML_Char* name, const XML_Char** attributes);
using XML_EndElementHandler = void (*)(void* userData, const XML_Char* name);
using XML_CharacterDataHandler = void (*)(void* userData, const XML_Char* text, int length);
using XML_ProcessingInstructionHandler = void (*)(void* userData, const XML_Char* target, const XML_Char* data);
using XML_CommentHandler = void (*)(void* userData, const XML_Char* text);
using XML_StartCdataSectionHandler = void (*)(void* userData);
using XML_EndCdataSectionHandler = void (*)(void* userData);
using XML_DefaultHandler = void (*)(void* userData, const XML_Char* text, int length);
using XML_StartDoctypeDeclHandler = void (*)(void* userData, const XML_Char* doctypeName, const XML_Char* systemId,
                                             const XML_Char* publicId, int hasInternalSubset);
using XML_EndDoctypeDeclHandler = void (*)(void* userData);
using XML_UnparsedEntityDeclHandler = void (*)(void* userData, const XML_Char* entityName, const XML_Char* base,
                                               const XML_Char* systemId, const XML_Char* publicId,
                                               const XML_Char* notationName);
using XML_NotationDeclHandler = void (*)(void* userData, const XML_Char* notationName, const XML_Char* base,
                                         const XML_Char* systemId, const XML_Char* publicId);
using XML_StartNamespaceDeclHandler = void (*)(void* userData, const XML_Char* prefix, const XML_Char* uri);
using XML_EndNamespaceDeclHandler = void (*)(void* userData, const XML_Char* prefix);
// Returns 0 to fail the parse with NotStandaloneDocument.
using XML_NotStandaloneHandler = int (*)(void* userData);
// First argument: the external-entity argument (the parser by default).
// Returns 0 to fail the parse with ExternalEntityRefFailed.
using XML_ExternalEntityRefHandler = int (*)(XML_Parser parser, const XML_Char* context, const XML_Char* base,
                                             const XML_Char* systemId, const XML_Char* publicId);
using XML_SkippedEntityHandler = void (*)(void* userData, const XML_Char* entityName, int isParameterEntity);
// First argument: the data given to XML_SetUnknownEncodingHandler. Returns
// non-zero when it filled the record.
using XML_UnknownEncodingHandler = int (*)(void* encodingHandlerData, const XML_Char* name, XML_EncodingInfo* info);
using XML_ElementDeclHandler = void (*)(void* userData, const XML_Char* name, XML_ContentModel* model);
using XML_AttlistDeclHandler = void (*)(void* userData, const XML_Char* elementName, const XML_Char* attributeName,
                                        const XML_Char* attributeType, const XML_Char* defaultValue,
                                        int isRequired);
using XML_EntityDeclHandler = void (*)(void* userData, const XML_Char* entityName, int isParameterEntity,
                                       const XML_Char* value, int valueLength, const XML_Char* base,
                                       const XML_Char* systemId, const XML_Char* publicId,
                                       const XML_Char* notationName);
using XML_XmlDeclHandler = void (*)(void* userData, const XML_Char* version, const XML_Char* encoding,
                                    int standalone);

extern "C" {

// ---------------------------------------------------------------------------
// Vocabulary

MORVU_API const XML_LChar* XML_ErrorString(XML_ErrorCode code);
MORVU_API const XML_LChar* XML_MorvuVersion(void);
MORVU_API XML_VersionInfo XML_MorvuVersionInfo(void);
MORVU_API const XML_FeatureEntry* XML_GetFeatureList(void);
MORVU_API void* XML_MemMalloc(XML_Parser parser, std::size_t size);
MORVU_API void* XML_MemRealloc(XML_Parser parser, void* block, std::size_t size);
MORVU_API void XML_MemFree(XML_Parser parser, void* block);
MORVU_API void XML_FreeContentModel(XML_Parser parser, XML_ContentModel* model);

// ---------------------------------------------------------------------------
// Creation, lifecycle and settings

MORVU_API XML_Parser XML_ParserCreate(const XML_Char* encodingName);
MORVU_API XML_Parser XML_ParserCreateNS(const XML_Char* encodingName, XML_Char namespaceSeparator);
MORVU_API XML_Parser XML_ParserCreate_MM(const XML_Char* encodingName, const XML_MemorySuite* memorySuite,
                                         const XML_Char* namespaceSeparator);
MORVU_API XML_Parser XML_ExternalEntityParserCreate(XML_Parser parser, const XML_Char* context,
                                                    const XML_Char* encodingName);
MORVU_API XML_Bool XML_ParserReset(XML_Parser parser, const XML_Char* encodingName);
MORVU_API void XML_ParserFree(XML_Parser parser);

MORVU_API XML_ParseResult XML_SetEncoding(XML_Parser parser, const XML_Char* encodingName);
MORVU_API int XML_SetBase(XML_Parser parser, const XML_Char* base);
MORVU_API const XML_Char* XML_GetBase(XML_Parser parser);
MORVU_API void XML_SetReturnNSTriplet(XML_Parser parser, int doReturnTriplets);
MORVU_API XML_ErrorCode XML_UseForeignDTD(XML_Parser parser, XML_Bool useDtd);
MORVU_API int XML_SetParamEntityParsing(XML_Parser parser, XML_ParamEntityMode mode);
MORVU_API int XML_SetHashSalt(XML_Parser parser, std::uint64_t hashSalt);
MORVU_API XML_Bool XML_SetBillionLaughsAttackProtectionMaximumAmplification(XML_Parser parser,
                                                                            float maximumAmplificationFactor);
MORVU_API XML_Bool XML_SetBillionLaughsAttackProtectionActivationThreshold(XML_Parser parser,
                                                                           std::uint64_t activationThresholdBytes);
MORVU_API std::uint64_t testingAccountingGetCountBytesDirect(XML_Parser parser);
MORVU_API std::uint64_t testingAccountingGetCountBytesIndirect(XML_Parser parser);
MORVU_API const char* unsignedCharToPrintable(unsigned char c);

// ---------------------------------------------------------------------------
// Handlers

MORVU_API void XML_SetUserData(XML_Parser parser, void* userData);
MORVU_API void XML_UseParserAsHandlerArg(XML_Parser parser);
MORVU_API void XML_SetElementHandler(XML_Parser parser, XML_StartElementHandler start, XML_EndElementHandler end);
MORVU_API void XML_SetStartElementHandler(XML_Parser parser, XML_StartElementHandler handler);
MORVU_API void XML_SetEndElementHandler(XML_Parser parser, XML_EndElementHandler handler);
MORVU_API void XML_SetCharacterDataHandler(XML_Parser parser, XML_CharacterDataHandler handler);
MORVU_API void XML_SetProcessingInstructionHandler(XML_Parser parser, XML_ProcessingInstructionHandler handler);
MORVU_API void XML_SetCommentHandler(XML_Parser parser, XML_CommentHandler handler);
MORVU_API void XML_SetCdataSectionHandler(XML_Parser parser, XML_StartCdataSectionHandler start,
                                          XML_EndCdataSectionHandler end);
MORVU_API void XML_SetStartCdataSectionHandler(XML_Parser parser, XML_StartCdataSectionHandler start);
MORVU_API void XML_SetEndCdataSectionHandler(XML_Parser parser, XML_EndCdataSectionHandler end);
MORVU_API void XML_SetDefaultHandler(XML_Parser parser, XML_DefaultHandler handler);
MORVU_API void XML_SetDefaultHandlerExpand(XML_Parser parser, XML_DefaultHandler handler);
MORVU_API void XML_SetDoctypeDeclHandler(XML_Parser parser, XML_StartDoctypeDeclHandler start,
                                         XML_EndDoctypeDeclHandler end);
MORVU_API void XML_SetStartDoctypeDeclHandler(XML_Parser parser, XML_StartDoctypeDeclHandler start);
MORVU_API void XML_SetEndDoctypeDeclHandler(XML_Parser parser, XML_EndDoctypeDeclHandler end);
MORVU_API void XML_SetUnparsedEntityDeclHandler(XML_Parser parser, XML_UnparsedEntityDeclHandler handler);
MORVU_API void XML_SetNotationDeclHandler(XML_Parser parser, XML_NotationDeclHandler handler);
MORVU_API void XML_SetNamespaceDeclHandler(XML_Parser parser, XML_StartNamespaceDeclHandler start,
                                           XML_EndNamespaceDeclHandler end);
MORVU_API void XML_SetStartNamespaceDeclHandler(XML_Parser parser, XML_StartNamespaceDeclHandler start);
MORVU_API void XML_SetEndNamespaceDeclHandler(XML_Parser parser, XML_EndNamespaceDeclHandler end);
MORVU_API void XML_SetNotStandaloneHandler(XML_Parser parser, XML_NotStandaloneHandler handler);
MORVU_API void XML_SetExternalEntityRefHandler(XML_Parser parser, XML_ExternalEntityRefHandler handler);
MORVU_API void XML_SetExternalEntityRefHandlerArg(XML_Parser parser, void* arg);
MORVU_API void XML_SetSkippedEntityHandler(XML_Parser parser, XML_SkippedEntityHandler handler);
MORVU_API void XML_SetUnknownEncodingHandler(XML_Parser parser, XML_UnknownEncodingHandler handler,
                                             void* encodingHandlerData);
MORVU_API void XML_SetElementDeclHandler(XML_Parser parser, XML_ElementDeclHandler handler);
MORVU_API void XML_SetAttlistDeclHandler(XML_Parser parser, XML_AttlistDeclHandler handler);
MORVU_API void XML_SetEntityDeclHandler(XML_Parser parser, XML_EntityDeclHandler handler);
MORVU_API void XML_SetXmlDeclHandler(XML_Parser parser, XML_XmlDeclHandler handler);

// ---------------------------------------------------------------------------
// Parsing, status and positions

MORVU_API void* XML_GetBuffer(XML_Parser parser, int length);
MORVU_API XML_ParseResult XML_ParseBuffer(XML_Parser parser, int length, int isFinal);
MORVU_API XML_ParseResult XML_Parse(XML_Parser parser, const char* bytes, int length, int isFinal);
MORVU_API XML_ParseResult XML_StopParser(XML_Parser parser, XML_Bool resumable);
MORVU_API XML_ParseResult XML_ResumeParser(XML_Parser parser);
MORVU_API void XML_GetParsingStatus(XML_Parser parser, XML_ParsingState* status);
MORVU_API XML_ErrorCode XML_GetErrorCode(XML_Parser parser);
MORVU_API std::uint64_t XML_GetCurrentLineNumber(XML_Parser parser);
MORVU_API std::uint64_t XML_GetCurrentColumnNumber(XML_Parser parser);
MORVU_API std::int64_t XML_GetCurrentByteIndex(XML_Parser parser);
MORVU_API int XML_GetCurrentByteCount(XML_Parser parser);
MORVU_API const char* XML_GetInputContext(XML_Parser parser, int* offset, int* size);
MORVU_API void XML_DefaultCurrent(XML_Parser parser);
MORVU_API int XML_GetSpecifiedAttributeCount(XML_Parser parser);
MORVU_API int XML_GetIdAttributeIndex(XML_Parser parser);

// ---------------------------------------------------------------------------
// Tokenizer and prolog entry points (for tools and tests that drive the
// scanners directly; the record types are internal).

MORVU_API const morvu::Encoding* XmlGetUtf8InternalEncoding(void);
MORVU_API const morvu::Encoding* XmlGetUtf8InternalEncodingNS(void);
MORVU_API const morvu::Encoding* XmlGetUtf16InternalEncoding(void);
MORVU_API const morvu::Encoding* XmlGetUtf16InternalEncodingNS(void);
MORVU_API int XmlUtf8Encode(int codePoint, char* buffer);
MORVU_API int XmlUtf16Encode(int codePoint, unsigned short* buffer);
MORVU_API void _INTERNAL_trim_to_complete_utf8_characters(const char* from, const char** end);
MORVU_API int XmlInitEncoding(morvu::DetectingEncoding* detector, const morvu::Encoding** current,
                              const char* name);
MORVU_API int XmlInitEncodingNS(morvu::DetectingEncoding* detector, const morvu::Encoding** current,
                                const char* name);
MORVU_API int XmlParseXmlDecl(int isTextDecl, const morvu::Encoding* encoding, const char* start, const char* end,
                              const char** badPos, const char** versionStart, const char** versionEnd,
                              const char** encodingNameStart, const morvu::Encoding** namedEncoding,
                              int* standalone);
MORVU_API int XmlParseXmlDeclNS(int isTextDecl, const morvu::Encoding* encoding, const char* start,
                                const char* end, const char** badPos, const char** versionStart,
                                const char** versionEnd, const char** encodingNameStart,
                                const morvu::Encoding** namedEncoding, int* standalone);
MORVU_API int XmlSizeOfUnknownEncoding(void);
MORVU_API morvu::Encoding* XmlInitUnknownEncoding(void* storage, int* map, int (*convert)(void* data, const char* p),
                                                  void* data);
MORVU_API morvu::Encoding* XmlInitUnknownEncodingNS(void* storage, int* map,
                                                    int (*convert)(void* data, const char* p), void* data);
MORVU_API void XmlPrologStateInit(morvu::PrologState* state);
MORVU_API void XmlPrologStateInitExternalEntity(morvu::PrologState* state);

}  // extern "C"

#endif  // MORVU_H
