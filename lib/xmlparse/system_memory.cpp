// The C library's allocation functions as a memory suite.
#include "xmlparse/system_memory.h"

#include <cstdlib>

namespace morvu::detail {
namespace {

void* systemMalloc(std::size_t size) { return std::malloc(size); }
void* systemRealloc(void* block, std::size_t size) { return std::realloc(block, size); }
void systemFree(void* block) { std::free(block); }

}  // namespace

const XML_MemorySuite kSystemMemory = {systemMalloc, systemRealloc, systemFree};

}  // namespace morvu::detail
