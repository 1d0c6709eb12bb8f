/**
 * @file morvu_iconv.h
 * @brief Documents in any byte encoding the system's iconv knows, for morvu parsers.
 *
 * morvu reads UTF-8, UTF-16, ISO-8859-1 and US-ASCII by itself. For any other
 * encoding name it asks the parser's unknown-encoding handler for a byte map
 * (an XML_EncodingInfo). This header provides such a handler, built on iconv:
 *
 * @code
 *   XML_Parser parser = XML_ParserCreate(NULL);
 *   XML_SetUnknownEncodingHandler(parser, XML_IconvUnknownEncodingHandler, parser);
 * @endcode
 *
 * It describes every encoding that fits the byte map: single-byte encodings
 * (windows-1252, ISO-8859-2 to -16, KOI8-R, windows-1251, ...) and multi-byte
 * ones whose first byte tells the length of the character (Shift_JIS, EUC-JP,
 * GBK, Big5, ...). It refuses those that do not fit: stateful encodings
 * (ISO-2022-JP), encodings whose units are wider than a byte (UTF-32, UCS-2),
 * and encodings in which the ASCII bytes of the markup stand for other
 * characters (the EBCDIC families). GB18030 is read in its one- and two-byte
 * part, which covers GBK; a four-byte GB18030 sequence is not well-formed.
 * Characters beyond U+FFFF in a multi-byte sequence are not well-formed either.
 *
 * The header can be included from C (C99 and later) and from C++, like
 * morvu.h, which it includes: C sees the status constants spelled
 * `XML_IconvStatus_Ok`, `XML_IconvStatus_Stateful`, ...; C++ sees the scoped
 * enumeration `XML_IconvStatus::Ok`, `XML_IconvStatus::Stateful`, ... defined
 * from them.
 * Every function is safe to call from several threads at once: each described
 * encoding has its own iconv conversion state.
 */
#ifndef MORVU_ICONV_H
#define MORVU_ICONV_H

#include "morvu.h"

#if defined(_WIN32) || !defined(__GNUC__)
/** Marks the exported functions (the library is static, so this is empty on Windows). */
#define MORVU_ICONV_API
#else
/** Marks the exported functions. */
#define MORVU_ICONV_API __attribute__((visibility("default")))
#endif

/** @name Status
 * Each status is listed once with its value, in the C spelling `TypeName_Enumerator`;
 * the C++ scoped enumeration ::XML_IconvStatus is defined from those constants.
 * @{ */

/** Values of ::XML_IconvStatus, why an encoding could or could not be described. */
enum XML_IconvStatus_Value {
  XML_IconvStatus_Ok = 0,                 /**< The map was filled. */
  XML_IconvStatus_UnknownName = 1,        /**< iconv does not know the name, or cannot convert it to Unicode. */
  XML_IconvStatus_Stateful = 2,           /**< Shift sequences change the meaning of later bytes (ISO-2022-JP). */
  XML_IconvStatus_NotAsciiCompatible = 3, /**< A byte of the XML markup does not stand for itself (UTF-32, EBCDIC). */
  XML_IconvStatus_OutOfMemory = 4         /**< The conversion state or the handler data could not be allocated. */
};

#ifdef __cplusplus
/** Why an encoding could or could not be described; the values of ::XML_IconvStatus_Value. */
enum class XML_IconvStatus : int {
  Ok = XML_IconvStatus_Ok,                                 ///< The map was filled.
  UnknownName = XML_IconvStatus_UnknownName,               ///< iconv does not know the name.
  Stateful = XML_IconvStatus_Stateful,                     ///< Shift sequences change later bytes.
  NotAsciiCompatible = XML_IconvStatus_NotAsciiCompatible, ///< A markup byte does not stand for itself.
  OutOfMemory = XML_IconvStatus_OutOfMemory                ///< Allocation failed.
};
#else
typedef enum XML_IconvStatus_Value XML_IconvStatus;
#endif
/** @} */

#ifdef __cplusplus
extern "C" {
#endif

/**
 * @brief Fills @p info with the byte map of the encoding @p name and says why not when it cannot.
 *
 * @param memoryParser The parser whose memory suite allocates the data the map
 *        needs, or NULL for the C library's malloc and free. It must outlive
 *        every parser that uses the map.
 * @param name The encoding name as the document or the caller gave it (any
 *        name iconv accepts; case does not matter to glibc).
 * @param info The record to fill. On success its @c data, @c convert and
 *        @c release fields are set and the parser releases the data through
 *        @c release. On failure nothing needs releasing and @c release is NULL.
 * @return ::XML_IconvStatus_Ok (`XML_IconvStatus::Ok` in C++) when the map was filled, else the reason.
 */
MORVU_ICONV_API XML_IconvStatus XML_IconvDescribeEncoding(XML_Parser memoryParser, const char* name,
                                                          XML_EncodingInfo* info);

/**
 * @brief An unknown-encoding handler for XML_SetUnknownEncodingHandler.
 *
 * @param memoryParser The handler data given to XML_SetUnknownEncodingHandler:
 *        the parser itself (recommended), or NULL for malloc and free. It is
 *        a `void*` because the handler has the type ::XML_UnknownEncodingHandler.
 * @param name The encoding name the parser could not read by itself.
 * @param info The record to fill.
 * @return 1 when @p info was filled, 0 when the encoding is refused (the parse
 *         then fails with "unknown encoding").
 */
MORVU_ICONV_API int XML_IconvUnknownEncodingHandler(void* memoryParser, const char* name,
                                                    XML_EncodingInfo* info);

/**
 * @brief A short English phrase for a status, such as "stateful encoding".
 * @param status A value returned by XML_IconvDescribeEncoding.
 * @return A static string; never NULL.
 */
MORVU_ICONV_API const char* XML_IconvStatusString(XML_IconvStatus status);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // MORVU_ICONV_H
