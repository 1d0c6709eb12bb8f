// The message of every XML_ErrorCode, indexed by code, from the header's list.
#include "morvu.h"

namespace morvu::detail {
namespace {

constexpr const XML_LChar* errorMessages[] = {
    nullptr,  // NoError
#define MORVU_MESSAGE_OF(name, value, message) message,
    MORVU_ERROR_CODES(MORVU_MESSAGE_OF)
#undef MORVU_MESSAGE_OF
};

constexpr unsigned int errorMessageCount = sizeof(errorMessages) / sizeof(errorMessages[0]);

// The table is indexed by code, so the list must run 1, 2, 3... without gaps.
constexpr bool listedInValueOrder() {
  const int values[] = {
#define MORVU_VALUE_OF(name, value, message) value,
      MORVU_ERROR_CODES(MORVU_VALUE_OF)
#undef MORVU_VALUE_OF
  };
  int expected = 1;
  for (int value : values)
    if (value != expected++) return false;
  return true;
}
static_assert(listedInValueOrder(), "MORVU_ERROR_CODES must list the codes in the order of their values, from 1");
static_assert(errorMessageCount == static_cast<unsigned int>(XML_ErrorCode::NameLimitBreached) + 1);

}  // namespace
}  // namespace morvu::detail

extern "C" MORVU_API const XML_LChar* XML_ErrorString(XML_ErrorCode code) {
  // Compared as unsigned so that negative codes fall outside the table too.
  const auto index = static_cast<unsigned int>(code);
  return index < morvu::detail::errorMessageCount ? morvu::detail::errorMessages[index] : nullptr;
}
