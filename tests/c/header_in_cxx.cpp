// The public header compiled as C++11 and later: the scoped enumerations keep
// their spellings, and the C spellings name the same values.
#include <morvu.h>

static_assert(static_cast<int>(XML_ErrorCode::MismatchedTag) == XML_ErrorCode_MismatchedTag, "same values");
static_assert(static_cast<int>(XML_ParseResult::Suspended) == 2, "fixed value");
static_assert(static_cast<int>(XML_ErrorCode::AmplificationLimitBreached) == 43, "fixed value");
static_assert(static_cast<int>(XML_ErrorCode::NameLimitBreached) == 47, "fixed value");
static_assert(static_cast<int>(XML_Limit::NameBytes) == XML_Limit_NameBytes, "same values");
static_assert(sizeof(XML_ErrorCode) == sizeof(int), "int-sized codes");

int parseOne(const char* text, int length) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  const XML_ParseResult result = XML_Parse(parser, text, length, 1);
  XML_ParserFree(parser);
  return result == XML_ParseResult::Ok ? 0 : static_cast<int>(XML_GetErrorCode(nullptr));
}
