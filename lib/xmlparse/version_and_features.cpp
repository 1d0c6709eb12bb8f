// Version and build-feature report.
#include "morvu.h"
#include "xmlparse/parser.h"
#include "xmlparse/protection.h"

namespace morvu::detail {
namespace {

// Answers queries about the built library from compile-time data: the version as text, the version
// as three numbers, and a table of build features. Nothing is allocated, so a caller has nothing
// to free. The table carries no count: a reader walks it until the End entry, whose name is null,
// so that entry must stay last.
constexpr XML_FeatureEntry featureList[] = {
    {XML_FeatureCode::CharSize, "sizeof(XML_Char)", sizeof(XML_Char)},
    {XML_FeatureCode::LCharSize, "sizeof(XML_LChar)", sizeof(XML_LChar)},
    {XML_FeatureCode::DtdSupport, "XML_DTD", 0},
    {XML_FeatureCode::ContextBytes, "XML_CONTEXT_BYTES", kInputContextBytes},
    {XML_FeatureCode::NamespaceSupport, "XML_NS", 0},
    {XML_FeatureCode::AmplificationMaxDefault, "XML_BLAP_MAX_AMP", static_cast<std::int64_t>(defaultAmplificationLimit)},
    {XML_FeatureCode::AmplificationThresholdDefault, "XML_BLAP_ACT_THRES", static_cast<std::int64_t>(defaultActivationThreshold)},
    {XML_FeatureCode::End, nullptr, 0},
};

}  // namespace
}  // namespace morvu::detail

extern "C" {

// Two steps are needed because # quotes its argument unexpanded: the outer macro first turns
// MORVU_VERSION_MAJOR into its number, then this one quotes that number.
#define MORVU_TEXT_OF_(token) #token
#define MORVU_TEXT_OF(macro) MORVU_TEXT_OF_(macro)

MORVU_API const XML_LChar* XML_MorvuVersion(void) {
  return "morvu_" MORVU_TEXT_OF(MORVU_VERSION_MAJOR) "." MORVU_TEXT_OF(MORVU_VERSION_MINOR) "." MORVU_TEXT_OF(
      MORVU_VERSION_PATCH);
}

MORVU_API XML_VersionInfo XML_MorvuVersionInfo(void) {
  return XML_VersionInfo{MORVU_VERSION_MAJOR, MORVU_VERSION_MINOR, MORVU_VERSION_PATCH};
}

MORVU_API const XML_FeatureEntry* XML_GetFeatureList(void) { return morvu::detail::featureList; }

}  // extern "C"
