/**
 * @file morvu_internals.h
 * @brief What libmorvu exports beside the API: the tokenizer and prolog entry points and the test hooks.
 *
 * For tools and tests that drive the scanners directly or look into a parser's
 * accounting. The records these functions take are internal: a client cannot
 * allocate them, and their layout and these functions may change in any
 * release. Applications need only morvu.h, which this header includes.
 */
#ifndef MORVU_INTERNALS_H
#define MORVU_INTERNALS_H

#include "morvu.h"

#ifdef __cplusplus
namespace morvu {
namespace detail {
struct Encoding;
struct DetectingEncoding;
struct PrologState;
}  // namespace detail
}  // namespace morvu
/** A tokenizer encoding object, opaque (used only by the tokenizer entry points). */
typedef morvu::detail::Encoding MorvuEncoding;
/** The encoding-detecting tokenizer object, opaque (used only by the tokenizer entry points). */
typedef morvu::detail::DetectingEncoding MorvuDetectingEncoding;
/** The prolog role machine, opaque (used only by the prolog entry points). */
typedef morvu::detail::PrologState MorvuPrologState;
#else
typedef struct MorvuEncoding MorvuEncoding;
typedef struct MorvuDetectingEncoding MorvuDetectingEncoding;
typedef struct MorvuPrologState MorvuPrologState;
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------- */
/** @name Tokenizer and prolog entry points
 * @{ */

/** @return the internal UTF-8 encoding object */
MORVU_API const MorvuEncoding* XmlGetUtf8InternalEncoding(void);
/** @return the internal UTF-8 encoding object with namespace-aware name scanning */
MORVU_API const MorvuEncoding* XmlGetUtf8InternalEncodingNS(void);
/** @return the internal UTF-16 (native byte order) encoding object */
MORVU_API const MorvuEncoding* XmlGetUtf16InternalEncoding(void);
/** @return the internal UTF-16 encoding object with namespace-aware name scanning */
MORVU_API const MorvuEncoding* XmlGetUtf16InternalEncodingNS(void);
/** Encodes a code point as UTF-8. @param codePoint the code point @param buffer room for 4 bytes @return bytes written, 0 for an invalid code point */
MORVU_API int XmlUtf8Encode(int codePoint, char* buffer);
/** Encodes a code point as UTF-16. @param codePoint the code point @param buffer room for 2 units @return units written, 0 for an invalid code point */
MORVU_API int XmlUtf16Encode(int codePoint, unsigned short* buffer);
/** Moves `*end` back so that [from, *end) ends with a complete UTF-8 character. @param from start @param end the end, updated */
MORVU_API void _INTERNAL_trim_to_complete_utf8_characters(const char* from, const char** end);
/**
 * Sets up encoding detection. @param detector storage for the detector @param current receives the encoding object to scan with
 * @param name the encoding name, or null to detect @return non-zero when the name is known (or null)
 */
MORVU_API int XmlInitEncoding(MorvuDetectingEncoding* detector, const MorvuEncoding** current, const char* name);
/** As XmlInitEncoding(), for namespace-aware scanning. @param detector storage @param current receives the object @param name the name or null @return non-zero when known */
MORVU_API int XmlInitEncodingNS(MorvuDetectingEncoding* detector, const MorvuEncoding** current, const char* name);
/**
 * Parses an XML or text declaration.
 * @param isTextDecl non-zero for a text declaration @param encoding the encoding of the bytes
 * @param start start of the declaration @param end its end @param badPos receives the position of an error
 * @param versionStart receives the version's start, or null @param versionEnd receives its end
 * @param encodingNameStart receives the encoding name's start, or null @param namedEncoding receives the named encoding object, or null
 * @param standalone receives -1, 0 or 1
 * @return non-zero when the declaration is well-formed
 */
MORVU_API int XmlParseXmlDecl(int isTextDecl, const MorvuEncoding* encoding, const char* start, const char* end,
                              const char** badPos, const char** versionStart, const char** versionEnd,
                              const char** encodingNameStart, const MorvuEncoding** namedEncoding,
                              int* standalone);
/**
 * As XmlParseXmlDecl(), for namespace-aware scanning.
 * @param isTextDecl text declaration @param encoding encoding @param start start @param end end @param badPos error position
 * @param versionStart version start @param versionEnd version end @param encodingNameStart encoding name
 * @param namedEncoding named encoding @param standalone standalone value @return non-zero when well-formed
 */
MORVU_API int XmlParseXmlDeclNS(int isTextDecl, const MorvuEncoding* encoding, const char* start,
                                const char* end, const char** badPos, const char** versionStart,
                                const char** versionEnd, const char** encodingNameStart,
                                const MorvuEncoding** namedEncoding, int* standalone);
/** @return the storage size needed by XmlInitUnknownEncoding() */
MORVU_API int XmlSizeOfUnknownEncoding(void);
/**
 * Builds an encoding object from a byte map. @param storage XmlSizeOfUnknownEncoding() bytes @param map 256 entries as in ::XML_EncodingInfo
 * @param convert multi-byte decoder @param data its argument @return the object (in `storage`), or null when the map is refused
 */
MORVU_API MorvuEncoding* XmlInitUnknownEncoding(void* storage, int* map, int (*convert)(void* data, const char* p),
                                                void* data);
/** As XmlInitUnknownEncoding(), for namespace-aware scanning. @param storage storage @param map map @param convert decoder @param data its argument @return the object or null */
MORVU_API MorvuEncoding* XmlInitUnknownEncodingNS(void* storage, int* map,
                                                  int (*convert)(void* data, const char* p), void* data);
/** Starts a prolog role machine for a document entity. @param state the machine */
MORVU_API void XmlPrologStateInit(MorvuPrologState* state);
/** Starts a prolog role machine for an external entity. @param state the machine */
MORVU_API void XmlPrologStateInitExternalEntity(MorvuPrologState* state);
/** @} */

/* ------------------------------------------------------------------------- */
/** @name Test hooks
 * @{ */

/** For tests: @param parser the parser @return its count of bytes read directly from the document (0 for a child or null parser) */
MORVU_API uint64_t testingAccountingGetCountBytesDirect(XML_Parser parser);
/** For tests: @param parser the parser @return its count of bytes processed otherwise (entities; 0 for a child or null parser) */
MORVU_API uint64_t testingAccountingGetCountBytesIndirect(XML_Parser parser);
/** For traces and tests: @param c a byte @return a static printable form of it, such as "A", "\\n" or "\\xB" */
MORVU_API const char* unsignedCharToPrintable(unsigned char c);
/** @} */

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // MORVU_INTERNALS_H
