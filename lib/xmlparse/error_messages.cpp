// The message of every XML_ErrorCode, indexed by code.
#include "morvu.h"

namespace morvu {
namespace {

constexpr const XML_LChar* errorMessages[] = {
    nullptr,                                                      // 0  NoError
    "out of memory",                                              // 1
    "syntax error",                                               // 2
    "no element found",                                           // 3
    "not well-formed (invalid token)",                            // 4
    "unclosed token",                                             // 5
    "partial character",                                          // 6
    "mismatched tag",                                             // 7
    "duplicate attribute",                                        // 8
    "junk after document element",                                // 9
    "illegal parameter entity reference",                         // 10
    "undefined entity",                                           // 11
    "recursive entity reference",                                 // 12
    "asynchronous entity",                                        // 13
    "reference to invalid character number",                      // 14
    "reference to binary entity",                                 // 15
    "reference to external entity in attribute",                  // 16
    "XML or text declaration not at start of entity",             // 17
    "unknown encoding",                                           // 18
    "encoding specified in XML declaration is incorrect",         // 19
    "unclosed CDATA section",                                     // 20
    "error in processing external entity reference",              // 21
    "document is not standalone",                                 // 22
    "unexpected parser state - please send a bug report",         // 23
    "entity declared in parameter entity",                        // 24
    "requested feature requires XML_DTD support in Morvu",        // 25
    "cannot change setting once parsing has begun",               // 26
    "unbound prefix",                                             // 27
    "must not undeclare prefix",                                  // 28
    "incomplete markup in parameter entity",                      // 29
    "XML declaration not well-formed",                            // 30
    "text declaration not well-formed",                           // 31
    "illegal character(s) in public id",                          // 32
    "parser suspended",                                           // 33
    "parser not suspended",                                       // 34
    "parsing aborted",                                            // 35
    "parsing finished",                                           // 36
    "cannot suspend in external parameter entity",                // 37
    "reserved prefix (xml) must not be undeclared or bound to another namespace name",  // 38
    "reserved prefix (xmlns) must not be declared or undeclared",                       // 39
    "prefix must not be bound to one of the reserved namespace names",                  // 40
    "invalid argument",                                           // 41
    "a successful prior call to function XML_GetBuffer is required",                    // 42
    "limit on input amplification factor (from DTD and entities) breached",             // 43
};

constexpr unsigned int errorMessageCount = sizeof(errorMessages) / sizeof(errorMessages[0]);
static_assert(errorMessageCount == static_cast<unsigned int>(XML_ErrorCode::AmplificationLimitBreached) + 1);

}  // namespace
}  // namespace morvu

extern "C" MORVU_API const XML_LChar* XML_ErrorString(XML_ErrorCode code) {
  // Compared as unsigned so that negative codes fall outside the table too.
  const auto index = static_cast<unsigned int>(code);
  return index < morvu::errorMessageCount ? morvu::errorMessages[index] : nullptr;
}
