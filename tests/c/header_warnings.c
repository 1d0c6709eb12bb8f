/* Compiled as C and as C++ with clang's -Weverything: including the public
   headers adds no warning to a client's build. The records are laid out too,
   so that warnings about their layout would show. */
#include <morvu.h>
#include <morvu_iconv.h>

extern const size_t morvuRecordSizes[];
const size_t morvuRecordSizes[] = {sizeof(XML_ParsingState), sizeof(XML_VersionInfo), sizeof(XML_FeatureEntry),
                                   sizeof(XML_MemorySuite),  sizeof(XML_ContentModel), sizeof(XML_EncodingInfo)};
