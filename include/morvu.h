/**
 * @file morvu.h
 * @brief morvu: a streaming XML 1.0 parser with a C-linkage API, for C (C99 and later) and C++ (C++11 and later).
 *
 * Create a parser, set handlers, push the document in pieces of any size with
 * XML_Parse() (or XML_GetBuffer() + XML_ParseBuffer()), and free the parser.
 * Every string handed to a handler is UTF-8 and NUL-terminated unless a length
 * is passed beside it.
 *
 * One header, two views. C++ sees scoped enumerations (`XML_ParseResult::Error`,
 * `XML_ErrorCode::MismatchedTag`); C sees plain enumerations whose constants are
 * spelled `TypeName_Enumerator` (`XML_ParseResult_Error`,
 * `XML_ErrorCode_MismatchedTag`). Each scoped enumerator is defined from the
 * constant of the same name, so both views carry the same values, and the C
 * spellings are also available to C++ code. The parser is an incomplete
 * struct in both languages; records, `XML_Char` and `XML_Bool` are the same
 * types.
 *
 * This header holds the API alone; the tokenizer entry points and test hooks
 * that the library also exports are declared in morvu_internals.h.
 */
#ifndef MORVU_H
#define MORVU_H

#include <stddef.h>
#include <stdint.h>
#ifdef __cplusplus
#  include <cstddef>
#  include <cstdint>
#endif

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
#elif defined(__GNUC__)
#  define MORVU_API __attribute__((visibility("default")))
#else
#  define MORVU_API
#endif

/** @name Version of this header
 * Compile-time version; XML_MorvuVersionInfo() reports the version of the library linked at run time.
 * These three lines are the one place the version is written: the build reads it from here.
 * @{ */
#define MORVU_VERSION_MAJOR 2 /**< Major version: a change breaks source or binary compatibility. */
#define MORVU_VERSION_MINOR 6 /**< Minor version: additions that keep compatibility. */
#define MORVU_VERSION_PATCH 0 /**< Patch version: fixes only. */
/** @} */

#ifdef __cplusplus
namespace morvu {
namespace detail {
struct Parser;
}  // namespace detail
}  // namespace morvu
/** The parser record, opaque to clients (an incomplete struct). */
typedef morvu::detail::Parser MorvuParser;
#else
typedef struct MorvuParser MorvuParser;
#endif

/** Character of every string handed to a client: one byte, UTF-8. */
typedef char XML_Char;
/** Character of library messages and feature names: one byte, ASCII. */
typedef char XML_LChar;
/** One-byte boolean: 0 is false, anything else true. */
typedef unsigned char XML_Bool;
/**
 * A parser. Created by XML_ParserCreate(), XML_ParserCreateNS(),
 * XML_ParserCreate_MM() or XML_ExternalEntityParserCreate(), released with
 * XML_ParserFree(). Every function accepts a null parser and then returns a
 * neutral value (null, 0, -1, `Error`, or `InvalidArgument` where the result is
 * an error code) without recording anything.
 */
typedef MorvuParser* XML_Parser;

/* ------------------------------------------------------------------------- */
/** @name Codes
 * Each code is listed once with its value, in the C spelling `TypeName_Enumerator`;
 * the C++ scoped enumeration of the same type name is defined from those constants.
 * @{ */

/** Values of ::XML_ParseResult, the result of the parse calls, XML_StopParser() and XML_SetEncoding(). */
enum XML_ParseResult_Value {
  XML_ParseResult_Error = 0,    /**< The call failed; XML_GetErrorCode() tells why. */
  XML_ParseResult_Ok = 1,       /**< The call succeeded. */
  XML_ParseResult_Suspended = 2 /**< A handler suspended parsing during this call; see XML_StopParser(). */
};

/**
 * The codes that report a failure, each once as `X(Name, value, message)`, in
 * the order of their values (1 to 47). The C constant `XML_ErrorCode_Name` and
 * the C++ enumerator `XML_ErrorCode::Name` are made from it, and so is the
 * table of XML_ErrorString(). A client may expand it with an `X` of its own,
 * for example to name the codes in its messages.
 */
#define MORVU_ERROR_CODES(X) \
  X(OutOfMemory, 1, "out of memory")                                                                                \
  X(SyntaxError, 2, "syntax error")                                                                                 \
  X(NoElementFound, 3, "no element found")                                                                          \
  X(NotWellFormed, 4, "not well-formed (invalid token)")                                                            \
  X(UnclosedToken, 5, "unclosed token")                                                                             \
  X(PartialCharacter, 6, "partial character")                                                                       \
  X(MismatchedTag, 7, "mismatched tag")                                                                             \
  X(DuplicateAttribute, 8, "duplicate attribute")                                                                   \
  X(JunkAfterRoot, 9, "junk after document element")                                                                \
  X(IllegalParamEntityRef, 10, "illegal parameter entity reference")                                                \
  X(UndefinedEntity, 11, "undefined entity")                                                                        \
  X(RecursiveEntityRef, 12, "recursive entity reference")                                                           \
  X(AsynchronousEntity, 13, "asynchronous entity")                                                                  \
  X(InvalidCharNumberRef, 14, "reference to invalid character number")                                              \
  X(BinaryEntityRef, 15, "reference to binary entity")                                                              \
  X(ExternalEntityRefInAttribute, 16, "reference to external entity in attribute")                                  \
  X(MisplacedDeclaration, 17, "XML or text declaration not at start of entity")                                     \
  X(UnknownEncoding, 18, "unknown encoding")                                                                        \
  X(IncorrectEncodingDecl, 19, "encoding specified in XML declaration is incorrect")                                \
  X(UnclosedCdata, 20, "unclosed CDATA section")                                                                    \
  X(ExternalEntityRefFailed, 21, "error in processing external entity reference")                                   \
  X(NotStandaloneDocument, 22, "document is not standalone")                                                        \
  X(UnexpectedParserState, 23, "unexpected parser state - please send a bug report")                                \
  X(EntityDeclaredInParamEntity, 24, "entity declared in parameter entity")                                         \
  X(NeedsDtdSupport, 25, "requested feature requires XML_DTD support in Morvu")                                     \
  X(SettingLocked, 26, "cannot change setting once parsing has begun")                                              \
  X(UnboundPrefix, 27, "unbound prefix")                                                                            \
  X(PrefixUndeclared, 28, "must not undeclare prefix")                                                              \
  X(IncompleteParamEntityMarkup, 29, "incomplete markup in parameter entity")                                       \
  X(BadXmlDeclaration, 30, "XML declaration not well-formed")                                                       \
  X(BadTextDeclaration, 31, "text declaration not well-formed")                                                     \
  X(BadPublicId, 32, "illegal character(s) in public id")                                                           \
  X(ParserSuspended, 33, "parser suspended")                                                                        \
  X(ParserNotSuspended, 34, "parser not suspended")                                                                 \
  X(ParsingAborted, 35, "parsing aborted")                                                                          \
  X(ParsingFinished, 36, "parsing finished")                                                                        \
  X(CannotSuspendInParamEntity, 37, "cannot suspend in external parameter entity")                                  \
  X(ReservedXmlPrefixMisuse, 38, "reserved prefix (xml) must not be undeclared or bound to another namespace name") \
  X(ReservedXmlnsPrefixMisuse, 39, "reserved prefix (xmlns) must not be declared or undeclared")                    \
  X(ReservedNamespaceNameBound, 40, "prefix must not be bound to one of the reserved namespace names")              \
  X(InvalidArgument, 41, "invalid argument")                                                                        \
  X(BufferNotObtained, 42, "a successful prior call to function XML_GetBuffer is required")                         \
  X(AmplificationLimitBreached, 43, "limit on input amplification factor (from DTD and entities) breached")         \
  X(DepthLimitBreached, 44, "element nesting deeper than the parser's limit")                                       \
  X(TokenLimitBreached, 45, "markup token longer than the parser's limit")                                          \
  X(AttributeLimitBreached, 46, "more attributes in a start tag than the parser's limit")                           \
  X(NameLimitBreached, 47, "name longer than the parser's limit")

/**
 * Values of ::XML_ErrorCode; each is documented with its message, which
 * XML_ErrorString() returns. About some of them:
 * - `NeedsDtdSupport` is never produced: document type support is always built in.
 * - `ParserSuspended`: the call is not allowed while suspended; `ParserNotSuspended`:
 *   XML_ResumeParser() without suspension; `ParsingAborted`: a handler stopped parsing
 *   for good; `ParsingFinished`: the call comes after the end.
 * - `ReservedXmlPrefixMisuse`: the prefix xml undeclared or bound to another name;
 *   `ReservedXmlnsPrefixMisuse`: the prefix xmlns declared or undeclared;
 *   `ReservedNamespaceNameBound`: a prefix bound to a reserved namespace name.
 * - `BufferNotObtained`: XML_ParseBuffer() without a prior XML_GetBuffer().
 * - `AmplificationLimitBreached`: see the amplification limits in the guide.
 * - `DepthLimitBreached`, `TokenLimitBreached`, `AttributeLimitBreached`, `NameLimitBreached`:
 *   the document went past a limit of XML_SetLimit().
 */
enum XML_ErrorCode_Value {
  XML_ErrorCode_NoError = 0, /**< No error; XML_ErrorString() gives null. */
#define MORVU_ERROR_CODE_C_(name, value, message) XML_ErrorCode_##name = value, /**< message */
  MORVU_ERROR_CODES(MORVU_ERROR_CODE_C_)
#undef MORVU_ERROR_CODE_C_
};

/** Values of ::XML_ParsingPhase. "Parsing has begun" means `Parsing` or `Suspended`. */
enum XML_ParsingPhase_Value {
  XML_ParsingPhase_Initialized = 0, /**< Created or reset; no input handed over yet. */
  XML_ParsingPhase_Parsing = 1,     /**< Inside a parse call, or between calls before the final piece. */
  XML_ParsingPhase_Finished = 2,    /**< The final piece was parsed, or parsing was stopped for good. */
  XML_ParsingPhase_Suspended = 3    /**< Stopped resumably; XML_ResumeParser() continues. */
};

/** Values of ::XML_ParamEntityMode, the argument of XML_SetParamEntityParsing(). */
enum XML_ParamEntityMode_Value {
  XML_ParamEntityMode_Never = 0,            /**< Parameter entities and the external subset are not read (default). */
  XML_ParamEntityMode_UnlessStandalone = 1, /**< Read them unless the XML declaration says standalone="yes". */
  XML_ParamEntityMode_Always = 2            /**< Always read them. */
};

/**
 * Values of ::XML_Limit, the kinds of limit of XML_SetLimit(). Byte counts are of the
 * input as it arrives, in its own encoding.
 */
enum XML_Limit_Value {
  XML_Limit_ElementDepth = 1,   /**< Elements open at once, the root element counting 1; fails with `DepthLimitBreached`. */
  XML_Limit_TokenBytes = 2,     /**< Bytes of one token other than character data (see XML_SetLimit()); fails with `TokenLimitBreached`. */
  XML_Limit_AttributeCount = 3, /**< Attributes written in one start tag, namespace declarations included; fails with `AttributeLimitBreached`. */
  XML_Limit_NameBytes = 4       /**< Bytes of one name as written (see XML_SetLimit()); fails with `NameLimitBreached`. */
};

/** Values of ::XML_FeatureCode, the `code` of an ::XML_FeatureEntry. */
enum XML_FeatureCode_Value {
  XML_FeatureCode_End = 0,                           /**< Ends the feature list. */
  XML_FeatureCode_DtdSupport = 3,                    /**< "XML_DTD", value 0. */
  XML_FeatureCode_ContextBytes = 4,                  /**< "XML_CONTEXT_BYTES": parsed bytes kept before new input, at most. */
  XML_FeatureCode_CharSize = 6,                      /**< "sizeof(XML_Char)", value 1. */
  XML_FeatureCode_LCharSize = 7,                     /**< "sizeof(XML_LChar)", value 1. */
  XML_FeatureCode_NamespaceSupport = 8,              /**< "XML_NS", value 0. */
  XML_FeatureCode_AmplificationMaxDefault = 11,      /**< "XML_BLAP_MAX_AMP": default amplification limit. */
  XML_FeatureCode_AmplificationThresholdDefault = 12 /**< "XML_BLAP_ACT_THRES": default activation threshold. */
};

/** Values of ::XML_ContentKind, the kind of an ::XML_ContentModel node. */
enum XML_ContentKind_Value {
  XML_ContentKind_Empty = 1,   /**< EMPTY */
  XML_ContentKind_Any = 2,     /**< ANY */
  XML_ContentKind_Mixed = 3,   /**< (\#PCDATA | a | b)*: the children are the names. */
  XML_ContentKind_Name = 4,    /**< One element name. */
  XML_ContentKind_Choice = 5,  /**< (a | b): the children are the alternatives. */
  XML_ContentKind_Sequence = 6 /**< (a, b): the children are the items. */
};

/** Values of ::XML_ContentQuantifier, the quantifier of an ::XML_ContentModel node. */
enum XML_ContentQuantifier_Value {
  XML_ContentQuantifier_None = 0,       /**< Exactly once. */
  XML_ContentQuantifier_Optional = 1,   /**< `?` */
  XML_ContentQuantifier_ZeroOrMore = 2, /**< `*` */
  XML_ContentQuantifier_OneOrMore = 3   /**< `+` */
};

#ifdef __cplusplus
/** Result of the parse calls; the values of ::XML_ParseResult_Value. */
enum class XML_ParseResult : int {
  Error = XML_ParseResult_Error,        ///< The call failed.
  Ok = XML_ParseResult_Ok,              ///< The call succeeded.
  Suspended = XML_ParseResult_Suspended ///< A handler suspended parsing.
};

/** Error code; the values and messages of ::XML_ErrorCode_Value, enumerator `X` being `XML_ErrorCode_X`. */
enum class XML_ErrorCode : int {
  NoError = XML_ErrorCode_NoError, ///< No error.
#define MORVU_ERROR_CODE_CXX_(name, value, message) name = XML_ErrorCode_##name, /**< message */
  MORVU_ERROR_CODES(MORVU_ERROR_CODE_CXX_)
#undef MORVU_ERROR_CODE_CXX_
};

/** Parsing phase; the values of ::XML_ParsingPhase_Value. */
enum class XML_ParsingPhase : int {
  Initialized = XML_ParsingPhase_Initialized, ///< Created or reset.
  Parsing = XML_ParsingPhase_Parsing,         ///< Parsing has begun.
  Finished = XML_ParsingPhase_Finished,       ///< Done, or stopped for good.
  Suspended = XML_ParsingPhase_Suspended      ///< Stopped resumably.
};

/** Parameter entity mode; the values of ::XML_ParamEntityMode_Value. */
enum class XML_ParamEntityMode : int {
  Never = XML_ParamEntityMode_Never,                       ///< Not read.
  UnlessStandalone = XML_ParamEntityMode_UnlessStandalone, ///< Read unless standalone="yes".
  Always = XML_ParamEntityMode_Always                      ///< Always read.
};

/** Kind of limit; the values of ::XML_Limit_Value. */
enum class XML_Limit : int {
  ElementDepth = XML_Limit_ElementDepth,     ///< Elements open at once.
  TokenBytes = XML_Limit_TokenBytes,         ///< Bytes of one token other than character data.
  AttributeCount = XML_Limit_AttributeCount, ///< Attributes written in one start tag.
  NameBytes = XML_Limit_NameBytes            ///< Bytes of one name.
};

/** Feature code; the values of ::XML_FeatureCode_Value. */
enum class XML_FeatureCode : int {
  End = XML_FeatureCode_End,                                                  ///< End of the list.
  DtdSupport = XML_FeatureCode_DtdSupport,                                    ///< "XML_DTD"
  ContextBytes = XML_FeatureCode_ContextBytes,                                ///< "XML_CONTEXT_BYTES"
  CharSize = XML_FeatureCode_CharSize,                                        ///< "sizeof(XML_Char)"
  LCharSize = XML_FeatureCode_LCharSize,                                      ///< "sizeof(XML_LChar)"
  NamespaceSupport = XML_FeatureCode_NamespaceSupport,                        ///< "XML_NS"
  AmplificationMaxDefault = XML_FeatureCode_AmplificationMaxDefault,          ///< "XML_BLAP_MAX_AMP"
  AmplificationThresholdDefault = XML_FeatureCode_AmplificationThresholdDefault, ///< "XML_BLAP_ACT_THRES"
};

/** Content model node kind; the values of ::XML_ContentKind_Value. */
enum class XML_ContentKind : int {
  Empty = XML_ContentKind_Empty,      ///< EMPTY
  Any = XML_ContentKind_Any,          ///< ANY
  Mixed = XML_ContentKind_Mixed,      ///< Mixed content.
  Name = XML_ContentKind_Name,        ///< One element name.
  Choice = XML_ContentKind_Choice,    ///< Alternatives.
  Sequence = XML_ContentKind_Sequence ///< Sequence.
};

/** Content model quantifier; the values of ::XML_ContentQuantifier_Value. */
enum class XML_ContentQuantifier : int {
  None = XML_ContentQuantifier_None,             ///< Exactly once.
  Optional = XML_ContentQuantifier_Optional,     ///< `?`
  ZeroOrMore = XML_ContentQuantifier_ZeroOrMore, ///< `*`
  OneOrMore = XML_ContentQuantifier_OneOrMore    ///< `+`
};
#else
typedef enum XML_ParseResult_Value XML_ParseResult;
typedef enum XML_ErrorCode_Value XML_ErrorCode;
typedef enum XML_ParsingPhase_Value XML_ParsingPhase;
typedef enum XML_ParamEntityMode_Value XML_ParamEntityMode;
typedef enum XML_Limit_Value XML_Limit;
typedef enum XML_FeatureCode_Value XML_FeatureCode;
typedef enum XML_ContentKind_Value XML_ContentKind;
typedef enum XML_ContentQuantifier_Value XML_ContentQuantifier;
#endif
/** @} */

/* ------------------------------------------------------------------------- */
/** @name Records
 * @{ */

/** Where a parse stands; filled by XML_GetParsingStatus(). */
typedef struct XML_ParsingState {
  XML_ParsingPhase phase; /**< The current phase. */
  XML_Bool finalBuffer;   /**< The piece being (or last) parsed was passed as the final one. */
} XML_ParsingState;

/** Version of the library, returned by XML_MorvuVersionInfo(). */
typedef struct XML_VersionInfo {
  int major; /**< Major version (#MORVU_VERSION_MAJOR of the header the library was built with). */
  int minor; /**< Minor version (#MORVU_VERSION_MINOR of that header). */
  int micro; /**< Patch version (#MORVU_VERSION_PATCH of that header). */
} XML_VersionInfo;

/** One entry of the compile-time feature list of XML_GetFeatureList(). */
typedef struct XML_FeatureEntry {
  XML_FeatureCode code;  /**< What the entry describes; `End` ends the list. */
  const XML_LChar* name; /**< Static name of the feature; null in the `End` entry. */
  int64_t value;         /**< Its value in this build. */
} XML_FeatureEntry;

/**
 * An allocator, given to XML_ParserCreate_MM(). The parser copies the three
 * pointers; every allocation it makes for itself, its child parsers and the
 * content models it hands out goes through them. Each function must behave
 * like its C library namesake; a null result is a survivable allocation
 * failure (the call that needed the memory fails with `OutOfMemory`).
 */
typedef struct XML_MemorySuite {
  void* (*malloc)(size_t size);              /**< Returns a block of at least `size` bytes, or null. */
  void* (*realloc)(void* block, size_t size); /**< Resizes `block` (possibly moving it), or returns null and keeps it. */
  void (*free)(void* block);                 /**< Releases a block from `malloc` or `realloc`; never given null by the parser. */
} XML_MemorySuite;

/**
 * One node of an element content model, as handed to the ::XML_ElementDeclHandler.
 * The whole tree (nodes, child arrays and names) lives in one block allocated with
 * the parser's memory suite; the handler owns it and gives it back with
 * XML_FreeContentModel() on the root node.
 */
typedef struct XML_ContentModel {
  XML_ContentKind kind;                /**< Kind of the node. */
  XML_ContentQuantifier quantifier;    /**< How often it may occur. */
  XML_Char* name;                      /**< The element name for kind `Name`, otherwise null. */
  uint32_t childCount;                 /**< Number of entries in `children`. */
  struct XML_ContentModel* children;   /**< First of `childCount` consecutive nodes; null when there are none. */
} XML_ContentModel;

/**
 * Filled by an ::XML_UnknownEncodingHandler to describe an encoding byte by byte.
 * `map[b]` is the code point of byte `b` for a single-byte character; -1 for a
 * byte that may not occur; -2, -3 or -4 for the first byte of a sequence of that
 * many bytes, which `convert` decodes. Bytes below 0x80 that are ASCII in the
 * encoding should map to themselves.
 */
typedef struct XML_EncodingInfo {
  int map[256];                               /**< One entry per byte value; starts out all -1. */
  void* data;                                 /**< Handed back to `convert` and `release`. */
  int (*convert)(void* data, const char* bytes); /**< Code point of the multi-byte sequence at `bytes`, or -1 if invalid; may be null when no byte maps to -2..-4. */
  void (*release)(void* data);                /**< Called once when the information is no longer needed; may be null. */
} XML_EncodingInfo;
/** @} */

/* ------------------------------------------------------------------------- */
/** @name Handler types
 * The first argument of every handler is the user data (XML_SetUserData()), or the
 * parser after XML_UseParserAsHandlerArg(), except where noted. Strings handed to a
 * handler are valid only until it returns: copy what you keep. While a handler runs
 * it may call XML_StopParser(), the status and position queries, XML_DefaultCurrent(),
 * the handler setters and XML_SetUserData() on the calling parser; it must not call
 * XML_Parse(), XML_ParseBuffer(), XML_GetBuffer(), XML_ResumeParser(),
 * XML_ParserReset() or XML_ParserFree() on it.
 * @{ */

/**
 * A start tag (or an empty-element tag, followed at once by its end event).
 * @param userData   the handler argument
 * @param name       element name; for a namespace-aware parser `uri` separator `local`
 *                   (and separator `prefix` with XML_SetReturnNSTriplet()), or the name as
 *                   written when no namespace applies
 * @param attributes name, value, name, value, ..., then a null pointer; specified attributes
 *                   come first (XML_GetSpecifiedAttributeCount()), then defaults from the DTD.
 *                   Values are normalised; xmlns attributes of a namespace-aware parser are not listed.
 */
typedef void (*XML_StartElementHandler)(void* userData, const XML_Char* name, const XML_Char** attributes);
/** An end tag, or the end of an empty-element tag. @param userData the handler argument @param name as for the start */
typedef void (*XML_EndElementHandler)(void* userData, const XML_Char* name);
/**
 * Character data.
 * @param userData the handler argument
 * @param text     UTF-8 bytes, not NUL-terminated
 * @param length   number of bytes at `text`
 *
 * The split of a run of text into calls is not fixed: it depends on the pieces
 * given to the parse calls, on line ends and references, and may change between
 * versions. Only the concatenation of consecutive calls is defined; collect the
 * pieces until the next other event.
 */
typedef void (*XML_CharacterDataHandler)(void* userData, const XML_Char* text, int length);
/** A processing instruction. @param userData the handler argument @param target its target @param data the rest, without leading white space (may be empty) */
typedef void (*XML_ProcessingInstructionHandler)(void* userData, const XML_Char* target, const XML_Char* data);
/** A comment. @param userData the handler argument @param text the text between the delimiters */
typedef void (*XML_CommentHandler)(void* userData, const XML_Char* text);
/** The start of a CDATA section; its text follows through the character-data handler. @param userData the handler argument */
typedef void (*XML_StartCdataSectionHandler)(void* userData);
/** The end of a CDATA section. @param userData the handler argument */
typedef void (*XML_EndCdataSectionHandler)(void* userData);
/**
 * Markup and text for which no other handler is set, as written in the document
 * (converted to UTF-8). @param userData the handler argument @param text not NUL-terminated
 * @param length number of bytes at `text`
 */
typedef void (*XML_DefaultHandler)(void* userData, const XML_Char* text, int length);
/**
 * The start of the document type declaration.
 * @param userData the handler argument @param doctypeName the root element name
 * @param systemId the system identifier, or null @param publicId the public identifier, or null
 * @param hasInternalSubset 1 when an internal subset follows, else 0
 */
typedef void (*XML_StartDoctypeDeclHandler)(void* userData, const XML_Char* doctypeName, const XML_Char* systemId,
                                            const XML_Char* publicId, int hasInternalSubset);
/** The end of the document type declaration (after the internal and external subsets). @param userData the handler argument */
typedef void (*XML_EndDoctypeDeclHandler)(void* userData);
/**
 * An unparsed (NDATA) entity declaration.
 * @param userData the handler argument @param entityName the entity @param base the base set by
 * XML_SetBase(), or null @param systemId its system identifier @param publicId its public identifier, or null
 * @param notationName the notation
 */
typedef void (*XML_UnparsedEntityDeclHandler)(void* userData, const XML_Char* entityName, const XML_Char* base,
                                              const XML_Char* systemId, const XML_Char* publicId,
                                              const XML_Char* notationName);
/**
 * A notation declaration.
 * @param userData the handler argument @param notationName the notation @param base the base, or null
 * @param systemId system identifier, or null @param publicId public identifier, or null
 */
typedef void (*XML_NotationDeclHandler)(void* userData, const XML_Char* notationName, const XML_Char* base,
                                        const XML_Char* systemId, const XML_Char* publicId);
/**
 * A namespace declaration comes into force (namespace-aware parsers), before the start-element event.
 * @param userData the handler argument @param prefix the prefix, or null for the default namespace
 * @param uri the namespace name, or null when the default namespace is undeclared (xmlns="")
 */
typedef void (*XML_StartNamespaceDeclHandler)(void* userData, const XML_Char* prefix, const XML_Char* uri);
/** A namespace declaration goes out of scope, after the end-element event. @param userData the handler argument @param prefix the prefix, or null */
typedef void (*XML_EndNamespaceDeclHandler)(void* userData, const XML_Char* prefix);
/**
 * The document is not standalone (it has an external subset or parameter entity
 * references and no standalone="yes"). @param userData the handler argument
 * @return 0 to fail the parse with `NotStandaloneDocument`, non-zero to go on
 */
typedef int (*XML_NotStandaloneHandler)(void* userData);
/**
 * An external entity is referenced: a general entity in content, an external
 * parameter entity, or the external subset. The handler may read it and parse it
 * with a child from XML_ExternalEntityParserCreate() (passing `context` on), then
 * free the child before returning.
 * @param parser   the external-entity argument: the parser itself unless
 *                 XML_SetExternalEntityRefHandlerArg() set another value (then cast it back)
 * @param context  for a general entity, the context string to pass to
 *                 XML_ExternalEntityParserCreate(); null for a parameter entity or the external subset.
 *                 Valid only during the call.
 * @param base     the base set by XML_SetBase() on the parser that read the entity's
 *                 declaration (the document's, or a child's), or null
 * @param systemId the system identifier as written (resolve it against `base`)
 * @param publicId the public identifier, or null
 * @return 0 to fail the parse with `ExternalEntityRefFailed`, non-zero to go on
 */
typedef int (*XML_ExternalEntityRefHandler)(XML_Parser parser, const XML_Char* context, const XML_Char* base,
                                            const XML_Char* systemId, const XML_Char* publicId);
/**
 * A reference to an entity that is not expanded: undeclared in a document that may
 * not know all declarations, an external entity without a handler, or an internal
 * entity while XML_SetDefaultHandler() is in force.
 * @param userData the handler argument @param entityName the entity
 * @param isParameterEntity 1 for a parameter entity, else 0
 */
typedef void (*XML_SkippedEntityHandler)(void* userData, const XML_Char* entityName, int isParameterEntity);
/**
 * The document (or XML_SetEncoding()) names an encoding that is not built in.
 * @param encodingHandlerData the data given to XML_SetUnknownEncodingHandler() (null in a child parser)
 * @param name the encoding name as written
 * @param info the record to fill; `map` starts out all -1, the rest null
 * @return non-zero when `info` was filled, 0 to fail the parse with `UnknownEncoding`
 */
typedef int (*XML_UnknownEncodingHandler)(void* encodingHandlerData, const XML_Char* name, XML_EncodingInfo* info);
/**
 * An element type declaration.
 * @param userData the handler argument @param name the element type
 * @param model its content model; owned by the handler, which frees it with XML_FreeContentModel()
 */
typedef void (*XML_ElementDeclHandler)(void* userData, const XML_Char* name, XML_ContentModel* model);
/**
 * One attribute of an attribute-list declaration.
 * @param userData the handler argument @param elementName the element type
 * @param attributeName the attribute @param attributeType CDATA, ID, ..., or the enumeration
 *        as written, such as "(a|b)" @param defaultValue the default, or null for \#IMPLIED and \#REQUIRED
 * @param isRequired 1 for \#REQUIRED and \#FIXED, else 0
 */
typedef void (*XML_AttlistDeclHandler)(void* userData, const XML_Char* elementName, const XML_Char* attributeName,
                                       const XML_Char* attributeType, const XML_Char* defaultValue,
                                       int isRequired);
/**
 * An entity declaration (general or parameter, internal or external).
 * @param userData the handler argument @param entityName the entity
 * @param isParameterEntity 1 for a parameter entity @param value the replacement text
 *        (not NUL-terminated), or null for an external entity @param valueLength its length in bytes
 * @param base the base, or null @param systemId system identifier, or null for an internal entity
 * @param publicId public identifier, or null @param notationName the notation of an unparsed entity, or null
 */
typedef void (*XML_EntityDeclHandler)(void* userData, const XML_Char* entityName, int isParameterEntity,
                                      const XML_Char* value, int valueLength, const XML_Char* base,
                                      const XML_Char* systemId, const XML_Char* publicId,
                                      const XML_Char* notationName);
/**
 * The XML declaration (or the text declaration of an external entity).
 * @param userData the handler argument @param version the version, or null when absent (text declaration)
 * @param encoding the encoding name, or null when absent
 * @param standalone -1 when absent, 0 for "no", 1 for "yes"
 */
typedef void (*XML_XmlDeclHandler)(void* userData, const XML_Char* version, const XML_Char* encoding,
                                   int standalone);
/** @} */

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------- */
/** @name Vocabulary
 * @{ */

/**
 * The message of an error code.
 * @param code any value
 * @return a static ASCII string, or null for `NoError` and for values outside 1..47
 */
MORVU_API const XML_LChar* XML_ErrorString(XML_ErrorCode code);
/** @return the static version string of the linked library: "morvu_" then major.minor.patch, as in "morvu_1.2.3" */
MORVU_API const XML_LChar* XML_MorvuVersion(void);
/** @return the version of the linked library; compare with #MORVU_VERSION_MAJOR and friends */
MORVU_API XML_VersionInfo XML_MorvuVersionInfo(void);
/** @return the static, read-only feature list of this build, ended by an entry with code `End` */
MORVU_API const XML_FeatureEntry* XML_GetFeatureList(void);
/**
 * Allocates with the parser's memory suite.
 * @param parser the parser whose allocator to use; null gives null
 * @param size bytes wanted
 * @return the block, or null
 */
MORVU_API void* XML_MemMalloc(XML_Parser parser, size_t size);
/**
 * Resizes a block from XML_MemMalloc() with the parser's memory suite.
 * @param parser the parser; null gives null @param block the block @param size the new size
 * @return the block, possibly moved, or null (the old block is then kept)
 */
MORVU_API void* XML_MemRealloc(XML_Parser parser, void* block, size_t size);
/** Frees a block from XML_MemMalloc() or XML_MemRealloc(). @param parser the parser; null does nothing @param block the block */
MORVU_API void XML_MemFree(XML_Parser parser, void* block);
/**
 * Frees a content model given to the ::XML_ElementDeclHandler.
 * @param parser the parser that reported it (or its parent); null does nothing
 * @param model the root node as received
 */
MORVU_API void XML_FreeContentModel(XML_Parser parser, XML_ContentModel* model);
/** @} */

/* ------------------------------------------------------------------------- */
/** @name Creation, lifecycle and settings
 * Settings that shape a parse are refused once parsing has begun (phase `Parsing`
 * or `Suspended`); before the first parse call and after `Finished` they are accepted.
 * @{ */

/**
 * Creates a parser without namespace processing, using malloc, realloc and free.
 *
 * What a parser costs: at creation one allocation of about 4.5 KB (the record,
 * its document type and first blocks sized for a short message), in every mode.
 * An open stream that has met a few names and is fed short pieces stays in it:
 * about 4.5 KB per open stream. Beyond that, each open element takes about 100
 * bytes (more for a name longer than about 30 bytes) and each namespace binding
 * about 60 bytes and its namespace name; each distinct name about 100 bytes
 * (element type), 50 (attribute) or 20 (prefix) plus its text; the input
 * buffer grows, doubling, with the longest unfinished token plus the largest
 * piece, and only declarations (a DTD) take the rest, from about 100 bytes
 * on the first one.
 * @param encodingName the encoding of the input ("UTF-8", "UTF-16", "UTF-16LE", "UTF-16BE",
 *        "ISO-8859-1", "US-ASCII", or a name for the unknown-encoding handler), overriding
 *        detection and the XML declaration; null to detect it. The string is copied.
 * @return the parser, or null when memory runs out
 */
MORVU_API XML_Parser XML_ParserCreate(const XML_Char* encodingName);
/**
 * Creates a namespace-aware parser: element and attribute names are reported as
 * namespace name, separator, local name.
 * @param encodingName as for XML_ParserCreate()
 * @param namespaceSeparator the separator character; NUL is allowed (the parts are then
 *        simply concatenated)
 * @return the parser, or null when memory runs out
 */
MORVU_API XML_Parser XML_ParserCreateNS(const XML_Char* encodingName, XML_Char namespaceSeparator);
/**
 * Creates a parser with a memory suite and optional namespace processing.
 * @param encodingName as for XML_ParserCreate()
 * @param memorySuite the allocator, copied into the parser; null for malloc, realloc and free
 * @param namespaceSeparator null for no namespace processing, else a string whose first
 *        character is the separator (as for XML_ParserCreateNS())
 * @return the parser, or null when an allocation failed (nothing is left allocated)
 */
MORVU_API XML_Parser XML_ParserCreate_MM(const XML_Char* encodingName, const XML_MemorySuite* memorySuite,
                                         const XML_Char* namespaceSeparator);
/**
 * Creates a child parser for an external entity, from inside the
 * ::XML_ExternalEntityRefHandler of `parser`. The child takes the parent's memory
 * suite, namespace settings, handlers (except the doctype handlers), user data and
 * settings; a general-entity child gets a copy of the DTD and the namespace bindings
 * in force, a parameter-entity child shares the parent's DTD. It does not inherit the
 * base: give it the entity's own with XML_SetBase(child, ...) (for a file, its resolved
 * path), or the entities declared inside it reach the external-entity handler with a
 * null base. Parse the entity with the child's parse calls, then free the child
 * (before the parent).
 * @param parser the parent; null gives null
 * @param context the context string the handler received, or null for an external
 *        parameter entity or the external subset
 * @param encodingName the entity's encoding, or null to detect it
 * @return the child, or null when memory runs out or no hash salt can be drawn (the
 *         parent records no error)
 */
MORVU_API XML_Parser XML_ExternalEntityParserCreate(XML_Parser parser, const XML_Char* context,
                                                    const XML_Char* encodingName);
/**
 * Brings a root parser back to the state of a new one, keeping its buffer, memory
 * suite, namespace settings, unknown-encoding handler and attribute arrays. The
 * buffer is kept for reuse only: it holds no input, and XML_ParseBuffer() needs
 * XML_GetBuffer() first, as in a new parser. All other
 * handlers, the user data, the base and every setting go back to their defaults; open
 * elements are dropped without events. Not from inside a handler. Live child parsers
 * are detached as by XML_ParserFree(). After a document that declared nothing the
 * parser may keep the few element, attribute and prefix names it met, so that the
 * next document finds them made: its events, errors and positions are those of a
 * new parser; only the memory suite may see fewer allocations.
 * @param parser the parser @param encodingName as for XML_ParserCreate()
 * @return true; false for a null parser or a child parser, or when the copy of
 *         `encodingName` cannot be allocated (the parser is then left as it was: its
 *         document may go on, and it may be reset again or freed)
 */
MORVU_API XML_Bool XML_ParserReset(XML_Parser parser, const XML_Char* encodingName);
/**
 * Frees a parser and everything it owns. A null parser is ignored. Not from inside
 * one of its own handlers.
 *
 * Freeing (or resetting) a parent first detaches its live child parsers and theirs:
 * XML_Parse(), XML_ParseBuffer() and XML_ResumeParser() on them then fail with
 * `InvalidArgument`, XML_GetBuffer(), XML_GetBase() and XML_ExternalEntityParserCreate()
 * return null, and they may still be freed safely, in any order. Content
 * models already handed out stay valid until freed with XML_FreeContentModel() through
 * a live parser using the same memory suite.
 * @param parser the parser
 */
MORVU_API void XML_ParserFree(XML_Parser parser);

/**
 * Sets the encoding of the input, overriding detection and the XML declaration.
 * @param parser the parser @param encodingName as for XML_ParserCreate(); null to detect; copied
 * @return `Ok`; `Error` for a null parser, once parsing has begun, or when the copy cannot be allocated
 */
MORVU_API XML_ParseResult XML_SetEncoding(XML_Parser parser, const XML_Char* encodingName);
/**
 * Sets the base reported with entity and notation declarations and to the
 * external-entity handler, for resolving relative system identifiers. Allowed at any time.
 * Each parser has its own: a child from XML_ExternalEntityParserCreate() starts without one.
 * @param parser the parser @param base the base, copied into the DTD's storage; null clears it
 * @return 1, or 0 for a null parser or when memory runs out (the base is then unchanged)
 */
MORVU_API int XML_SetBase(XML_Parser parser, const XML_Char* base);
/**
 * @param parser the parser
 * @return the base set by XML_SetBase(), valid until the next reset or free of the
 *         parser or of a parser above it (a parameter-entity child keeps its base with
 *         the DTD it shares); null if none, for a detached child or for a null parser
 */
MORVU_API const XML_Char* XML_GetBase(XML_Parser parser);
/**
 * For a namespace-aware parser: also report the prefix of prefixed names, as
 * `uri` separator `local` separator `prefix`. Silently ignored once parsing has begun.
 * @param parser the parser @param doReturnTriplets non-zero to report prefixes
 */
MORVU_API void XML_SetReturnNSTriplet(XML_Parser parser, int doReturnTriplets);
/**
 * Treats the document as if it named an external subset, so that the
 * external-entity handler is asked for one (with a null system id) even without a
 * doctype declaration. Needs parameter entity parsing on to have an effect.
 * @param parser the parser @param useDtd true to ask for a foreign DTD
 * @return `NoError`; `SettingLocked` once parsing has begun; `InvalidArgument` for a null parser
 */
MORVU_API XML_ErrorCode XML_UseForeignDTD(XML_Parser parser, XML_Bool useDtd);
/**
 * Chooses whether parameter entities and the external subset are read (through the
 * external-entity handler). The default is `Never`.
 * @param parser the parser @param mode the mode; other non-zero values act as `Always`
 * @return 1 when stored; 0 for a null parser or once parsing has begun
 */
MORVU_API int XML_SetParamEntityParsing(XML_Parser parser, XML_ParamEntityMode mode);
/**
 * Sets the salt of the parser tree's hash tables (normally drawn at random on the
 * root's first parse call, or when a child parser is made before it). Acts on the
 * root parser when given a child. Names stored under one salt are not found under
 * another, so the salt stays once a table holds more names than it finds without
 * hashing (more than eight of a kind, e.g. entities a child parser declared before
 * the root's first parse call), until the next reset.
 * @param parser the parser @param hashSalt the salt; 0 means "draw one" (at once
 *        while child parsers exist)
 * @return 1 when stored; 0 for a null parser, once the root parser's parsing has begun,
 *         while the salt stays as above, or when no salt can be drawn
 */
MORVU_API int XML_SetHashSalt(XML_Parser parser, uint64_t hashSalt);
/**
 * Bounds what one document may make the parser hold, for input from a peer that is
 * not trusted: the depth of elements, the bytes of one token, the attributes of one
 * start tag and the bytes of one name. A document that goes past a limit fails with
 * the code of that limit, in the parse call in which it does, at a position that does
 * not depend on how the input was split: the start of the token (for the depth, of
 * the start tag that opens one element too many).
 *
 * A token, for `TokenBytes`, is any markup kept whole until it ends: a start or end
 * tag with its attributes, a comment, a processing instruction, a reference, a CDATA
 * section's opening, the XML or a text declaration, every token of the document type
 * declaration (names, literals, keywords) and an ignored conditional section whole;
 * an external parameter entity read as an entity value counts as one token. Character
 * data, CDATA section text and white space between markup are not tokens: the parser
 * passes them on as they arrive. A token growing past the limit fails as soon as the
 * bytes of it that have arrived exceed the limit.
 *
 * The names of `NameBytes` are the names written in the document: element types,
 * attributes (also in attribute-list declarations), entities in references and
 * declarations, notations, processing-instruction targets, the name of the document
 * type and the name tokens of declarations (not their keywords, such as `SYSTEM`);
 * with namespaces, the prefixed name as written. An end tag must name its open
 * element, so it fails as a mismatch instead.
 *
 * An element in an external entity read by a child parser counts with the elements
 * open around the reference. Internal entities' replacement texts count as the text
 * they are in. A child parser from XML_ExternalEntityParserCreate() starts with its
 * parent's limits; XML_ParserReset() keeps them.
 * @param parser the parser
 * @param kind   the limit
 * @param value  the largest value allowed; 0 for no limit (the default of every kind)
 * @return `NoError`; `SettingLocked` once parsing has begun; `InvalidArgument` for a
 *         null parser or an unknown kind
 */
MORVU_API XML_ErrorCode XML_SetLimit(XML_Parser parser, XML_Limit kind, uint64_t value);
/**
 * Sets the largest tolerated ratio of all processed bytes to bytes read directly
 * from the document (default 100.0). Allowed at any time, root parsers only.
 * @param parser the root parser @param maximumAmplificationFactor the limit, at least 1.0
 * @return true when stored; false for a null or child parser, NaN or a value below 1.0
 */
MORVU_API XML_Bool XML_SetBillionLaughsAttackProtectionMaximumAmplification(XML_Parser parser,
                                                                            float maximumAmplificationFactor);
/**
 * Sets the number of processed bytes from which the amplification limit applies
 * (default 8388608). Allowed at any time, root parsers only.
 * @param parser the root parser @param activationThresholdBytes the threshold; 0 applies the limit from the first byte
 * @return true when stored; false for a null or child parser
 */
MORVU_API XML_Bool XML_SetBillionLaughsAttackProtectionActivationThreshold(XML_Parser parser,
                                                                           uint64_t activationThresholdBytes);
/** @} */

/* ------------------------------------------------------------------------- */
/** @name Handlers
 * Every setter takes the parser first and does nothing for a null parser; a null
 * handler clears the slot. Handlers may be set or cleared at any time, also from
 * inside a handler; the change applies from the next event on.
 * @{ */

/**
 * Sets the user data handed to handlers as their first argument (unless
 * XML_UseParserAsHandlerArg() was called, which keeps the parser there).
 * @param parser the parser @param userData any pointer; the parser never dereferences it
 */
MORVU_API void XML_SetUserData(XML_Parser parser, void* userData);
/** Hands the parser itself to handlers as their first argument from now on. @param parser the parser */
MORVU_API void XML_UseParserAsHandlerArg(XML_Parser parser);
/** Sets the start- and end-element handlers. @param parser the parser @param start the start handler @param end the end handler */
MORVU_API void XML_SetElementHandler(XML_Parser parser, XML_StartElementHandler start, XML_EndElementHandler end);
/** Sets the start-element handler. @param parser the parser @param handler the handler */
MORVU_API void XML_SetStartElementHandler(XML_Parser parser, XML_StartElementHandler handler);
/** Sets the end-element handler. @param parser the parser @param handler the handler */
MORVU_API void XML_SetEndElementHandler(XML_Parser parser, XML_EndElementHandler handler);
/** Sets the character-data handler. @param parser the parser @param handler the handler */
MORVU_API void XML_SetCharacterDataHandler(XML_Parser parser, XML_CharacterDataHandler handler);
/** Sets the processing-instruction handler. @param parser the parser @param handler the handler */
MORVU_API void XML_SetProcessingInstructionHandler(XML_Parser parser, XML_ProcessingInstructionHandler handler);
/** Sets the comment handler. @param parser the parser @param handler the handler */
MORVU_API void XML_SetCommentHandler(XML_Parser parser, XML_CommentHandler handler);
/** Sets both CDATA section handlers. @param parser the parser @param start the start handler @param end the end handler */
MORVU_API void XML_SetCdataSectionHandler(XML_Parser parser, XML_StartCdataSectionHandler start,
                                          XML_EndCdataSectionHandler end);
/** Sets the start-CDATA handler. @param parser the parser @param start the handler */
MORVU_API void XML_SetStartCdataSectionHandler(XML_Parser parser, XML_StartCdataSectionHandler start);
/** Sets the end-CDATA handler. @param parser the parser @param end the handler */
MORVU_API void XML_SetEndCdataSectionHandler(XML_Parser parser, XML_EndCdataSectionHandler end);
/**
 * Sets the default handler and turns off the expansion of internal entities in
 * content: references then go to the skipped-entity or default handler.
 * @param parser the parser @param handler the handler
 */
MORVU_API void XML_SetDefaultHandler(XML_Parser parser, XML_DefaultHandler handler);
/** Sets the default handler and keeps internal entities expanded (their text is not passed to it). @param parser the parser @param handler the handler */
MORVU_API void XML_SetDefaultHandlerExpand(XML_Parser parser, XML_DefaultHandler handler);
/** Sets both doctype handlers (not inherited by child parsers). @param parser the parser @param start the start handler @param end the end handler */
MORVU_API void XML_SetDoctypeDeclHandler(XML_Parser parser, XML_StartDoctypeDeclHandler start,
                                         XML_EndDoctypeDeclHandler end);
/** Sets the start-doctype handler. @param parser the parser @param start the handler */
MORVU_API void XML_SetStartDoctypeDeclHandler(XML_Parser parser, XML_StartDoctypeDeclHandler start);
/** Sets the end-doctype handler. @param parser the parser @param end the handler */
MORVU_API void XML_SetEndDoctypeDeclHandler(XML_Parser parser, XML_EndDoctypeDeclHandler end);
/** Sets the unparsed-entity declaration handler. @param parser the parser @param handler the handler */
MORVU_API void XML_SetUnparsedEntityDeclHandler(XML_Parser parser, XML_UnparsedEntityDeclHandler handler);
/** Sets the notation declaration handler. @param parser the parser @param handler the handler */
MORVU_API void XML_SetNotationDeclHandler(XML_Parser parser, XML_NotationDeclHandler handler);
/** Sets both namespace declaration handlers. @param parser the parser @param start the start handler @param end the end handler */
MORVU_API void XML_SetNamespaceDeclHandler(XML_Parser parser, XML_StartNamespaceDeclHandler start,
                                           XML_EndNamespaceDeclHandler end);
/** Sets the start-namespace handler. @param parser the parser @param start the handler */
MORVU_API void XML_SetStartNamespaceDeclHandler(XML_Parser parser, XML_StartNamespaceDeclHandler start);
/** Sets the end-namespace handler. @param parser the parser @param end the handler */
MORVU_API void XML_SetEndNamespaceDeclHandler(XML_Parser parser, XML_EndNamespaceDeclHandler end);
/** Sets the not-standalone handler. @param parser the parser @param handler the handler */
MORVU_API void XML_SetNotStandaloneHandler(XML_Parser parser, XML_NotStandaloneHandler handler);
/** Sets the external-entity handler; without one, external entities are skipped. @param parser the parser @param handler the handler */
MORVU_API void XML_SetExternalEntityRefHandler(XML_Parser parser, XML_ExternalEntityRefHandler handler);
/**
 * Sets the first argument of the external-entity handler.
 * @param parser the parser @param arg any pointer (passed as the handler's `XML_Parser` argument); null for the parser itself
 */
MORVU_API void XML_SetExternalEntityRefHandlerArg(XML_Parser parser, void* arg);
/** Sets the skipped-entity handler. @param parser the parser @param handler the handler */
MORVU_API void XML_SetSkippedEntityHandler(XML_Parser parser, XML_SkippedEntityHandler handler);
/**
 * Sets the handler consulted for encodings that are not built in. Kept by XML_ParserReset().
 * @param parser the parser @param handler the handler
 * @param encodingHandlerData its first argument (a child parser passes null instead)
 */
MORVU_API void XML_SetUnknownEncodingHandler(XML_Parser parser, XML_UnknownEncodingHandler handler,
                                             void* encodingHandlerData);
/** Sets the element declaration handler. @param parser the parser @param handler the handler */
MORVU_API void XML_SetElementDeclHandler(XML_Parser parser, XML_ElementDeclHandler handler);
/** Sets the attribute-list declaration handler. @param parser the parser @param handler the handler */
MORVU_API void XML_SetAttlistDeclHandler(XML_Parser parser, XML_AttlistDeclHandler handler);
/** Sets the entity declaration handler. @param parser the parser @param handler the handler */
MORVU_API void XML_SetEntityDeclHandler(XML_Parser parser, XML_EntityDeclHandler handler);
/** Sets the XML declaration handler. @param parser the parser @param handler the handler */
MORVU_API void XML_SetXmlDeclHandler(XML_Parser parser, XML_XmlDeclHandler handler);
/** @} */

/* ------------------------------------------------------------------------- */
/** @name Parsing, status and positions
 * Hand the document over with XML_Parse(), or with XML_GetBuffer() then
 * XML_ParseBuffer() (no copy), in pieces of any size; the last call passes
 * `isFinal` non-zero. After an error every further parse call fails with the
 * same code.
 * @{ */

/**
 * Returns space for the next piece, to fill and pass to XML_ParseBuffer().
 * The space is valid until the next call that hands over input.
 * @param parser the parser @param length bytes wanted (0 may give null)
 * @return at least `length` writable bytes; null on a null parser, a negative length or
 *         lack of memory (`OutOfMemory`), while suspended (`ParserSuspended`) or after the
 *         end (`ParsingFinished`)
 */
MORVU_API void* XML_GetBuffer(XML_Parser parser, int length);
/**
 * Parses the bytes written into the space from XML_GetBuffer().
 * @param parser the parser @param length bytes written, from 0 to the length asked for
 * @param isFinal non-zero for the last piece
 * @return `Ok`, `Suspended` (a handler suspended the parse), or `Error`: see XML_GetErrorCode()
 *         (`BufferNotObtained` without a prior XML_GetBuffer(), `InvalidArgument` for a length
 *         outside the space obtained, `ParserSuspended`, `ParsingFinished`, or a document error)
 */
MORVU_API XML_ParseResult XML_ParseBuffer(XML_Parser parser, int length, int isFinal);
/**
 * Copies a piece of the document into the parser and parses it.
 *
 * When this call or XML_ParseBuffer() returns, every token that ends inside the input
 * given so far has been reported: start tags, empty elements, end tags, comments,
 * processing instructions, CDATA section boundaries, references, the XML declaration and
 * every declaration of the document type; character data up to the last bytes that may
 * still belong to something longer (an incomplete character, a CR that an LF may follow,
 * a "]" that may begin "]]>", an unfinished reference). Only the unfinished rest is kept
 * for the next call, and a token that arrives in many pieces is scanned in full once.
 * An error inside a token that has not ended yet is reported once its end, or the final
 * piece, has arrived.
 * @param parser the parser @param bytes the piece (the parser keeps no pointer to it);
 *        may be null when `length` is 0 @param length its size in bytes
 * @param isFinal non-zero for the last piece (a final call with length 0 ends the document)
 * @return `Ok`, `Suspended` or `Error` (then XML_GetErrorCode() and the position queries tell
 *         what and where; `InvalidArgument` for a negative length or null bytes with a length)
 */
MORVU_API XML_ParseResult XML_Parse(XML_Parser parser, const char* bytes, int length, int isFinal);
/**
 * Stops parsing, normally from inside a handler. The current parse call returns
 * after the event being reported: with `Suspended` when resumable, else with `Error`
 * and `ParsingAborted`. Before the first parse call it stops the parser at once.
 * @param parser the parser @param resumable true to suspend (continue with XML_ResumeParser()),
 *        false to stop for good
 * @return `Ok`; `Error` for a null parser, after the end (`ParsingFinished`), when suspending
 *         an already suspended parser (`ParserSuspended`) or inside an external parameter
 *         entity (`CannotSuspendInParamEntity`)
 */
MORVU_API XML_ParseResult XML_StopParser(XML_Parser parser, XML_Bool resumable);
/**
 * Continues a suspended parse with the rest of the piece it was suspended in; new
 * pieces follow with the usual calls afterwards. Not from inside a handler.
 * @param parser the parser
 * @return `Ok`, `Suspended` again, or `Error` (`ParserNotSuspended` when not suspended)
 */
MORVU_API XML_ParseResult XML_ResumeParser(XML_Parser parser);
/**
 * Reports the phase and whether the final piece was given.
 * @param parser the parser; null returns at once @param status where to write; must not be null
 */
MORVU_API void XML_GetParsingStatus(XML_Parser parser, XML_ParsingState* status);
/** @param parser the parser @return the code of the last failure, `NoError` if none, `InvalidArgument` for a null parser */
MORVU_API XML_ErrorCode XML_GetErrorCode(XML_Parser parser);
/**
 * Line of the event being reported, or of the error after a failure (the start of
 * the offending token), or of the parse position between calls.
 * @param parser the parser @return the line, counted from 1; 0 for a null parser
 */
MORVU_API uint64_t XML_GetCurrentLineNumber(XML_Parser parser);
/**
 * Column of the same position as XML_GetCurrentLineNumber(), in characters from the
 * start of the line. It counts from 0, while editors, compilers and morvu-check count
 * columns from 1: print `column + 1` next to them.
 * @param parser the parser @return the column, counted from 0; 0 for a null parser
 */
MORVU_API uint64_t XML_GetCurrentColumnNumber(XML_Parser parser);
/** @param parser the parser @return byte offset of the current event in its entity, or -1 when there is none */
MORVU_API int64_t XML_GetCurrentByteIndex(XML_Parser parser);
/** @param parser the parser @return size in bytes of the current event's markup, 0 when there is none */
MORVU_API int XML_GetCurrentByteCount(XML_Parser parser);
/**
 * The parser's input buffer around the current event, for error context.
 * @param parser the parser @param offset null, or where to store the event's offset in the buffer
 * @param size null, or where to store the number of valid bytes in the buffer
 * @return the buffer, readable until the next call that hands over input; null when there is no current event
 */
MORVU_API const char* XML_GetInputContext(XML_Parser parser, int* offset, int* size);
/** From inside a handler: passes the markup of the current event to the default handler (nothing when none is set). @param parser the parser */
MORVU_API void XML_DefaultCurrent(XML_Parser parser);
/** In a start-element handler: @param parser the parser @return twice the number of specified attributes (they come first in the list); -1 for a null parser */
MORVU_API int XML_GetSpecifiedAttributeCount(XML_Parser parser);
/** In a start-element handler: @param parser the parser @return index of the ID attribute's name in the list, or -1 (also for a null parser) */
MORVU_API int XML_GetIdAttributeIndex(XML_Parser parser);
/** @} */

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // MORVU_H
