#include "xmlparse/text_pool.h"

#include <cstring>
#include <limits>

#include "tokenizer/encoding.h"
#include "tokenizer/utf16_runs.h"

namespace morvu::detail {
namespace {

constexpr std::int64_t minimumBlockCapacity = 1024;
constexpr std::int64_t largestAllocation = std::numeric_limits<std::int32_t>::max();

// A block's header and characters are counted together in a signed 32-bit
// size, which bounds every capacity.
bool capacityFits(std::int64_t capacity) {
  return capacity > 0 && static_cast<std::int64_t>(sizeof(PoolBlock)) + capacity <= largestAllocation;
}

void enterBlock(TextPool* pool, PoolBlock* block, std::ptrdiff_t stringLength) {
  pool->stringStart = block->characters();
  pool->writePos = pool->stringStart + stringLength;
  pool->blockEnd = pool->stringStart + block->capacity;
}

// Moves the string under construction into `block`, which becomes the head of
// the blocks in use.
void moveStringInto(TextPool* pool, PoolBlock* block) {
  const std::ptrdiff_t length = pool->writePos - pool->stringStart;
  block->next = pool->blocks;
  pool->blocks = block;
  if (length > 0) std::memcpy(block->characters(), pool->stringStart, static_cast<std::size_t>(length));
  enterBlock(pool, block, length);
}

bool takeSpareBlock(TextPool* pool) {
  PoolBlock* spare = pool->spareBlocks;
  if (!pool->stringStart) {
    pool->spareBlocks = spare->next;
    spare->next = nullptr;
    pool->blocks = spare;
    enterBlock(pool, spare, 0);
    return true;
  }
  if (pool->blockEnd - pool->stringStart < spare->capacity) {
    pool->spareBlocks = spare->next;
    moveStringInto(pool, spare);
    return true;
  }
  return false;
}

// The string fills its whole block alone: enlarging the block keeps the cost
// of one long string logarithmic in its length.
bool enlargeHeadBlock(TextPool* pool) {
  const std::int64_t capacity = 2 * static_cast<std::int64_t>(pool->blockEnd - pool->stringStart);
  if (!capacityFits(capacity)) return false;
  const std::ptrdiff_t length = pool->writePos - pool->stringStart;
  auto* block = static_cast<PoolBlock*>(
      pool->memorySuite->realloc(pool->blocks, sizeof(PoolBlock) + static_cast<std::size_t>(capacity)));
  if (!block) return false;
  block->capacity = static_cast<std::int32_t>(capacity);
  pool->blocks = block;
  enterBlock(pool, block, length);
  return true;
}

// A pool without blocks or spares has not taken its embedded block yet (or
// gave it back with all the others in a destroy).
bool takesEmbeddedBlock(const TextPool* pool) {
  return pool->embeddedBlock && !pool->blocks && !pool->spareBlocks;
}

bool addNewBlock(TextPool* pool) {
  const std::int64_t room = pool->blockEnd - pool->stringStart;
  std::int64_t capacity = minimumBlockCapacity;
  if (room >= minimumBlockCapacity) {
    if (room & (std::int64_t{1} << 30)) return false;
    capacity = 2 * room;
  }
  if (!capacityFits(capacity)) return false;
  PoolBlock* block;
  // Only a pool without blocks takes the embedded one: no string is under
  // way, and its capacity (set at init) is the one it has.
  if (takesEmbeddedBlock(pool)) {
    block = pool->embeddedBlock;
  } else {
    block = static_cast<PoolBlock*>(pool->memorySuite->malloc(sizeof(PoolBlock) + static_cast<std::size_t>(capacity)));
    if (!block) return false;
    block->capacity = static_cast<std::int32_t>(capacity);
  }
  moveStringInto(pool, block);
  return true;
}

bool appendCharacters(TextPool* pool, const XML_Char* s, std::size_t count) {
  while (count > 0) {
    if (pool->writePos == pool->blockEnd && !textPoolGrow(pool)) return false;
    std::size_t chunk = static_cast<std::size_t>(pool->blockEnd - pool->writePos);
    if (chunk > count) chunk = count;
    std::memcpy(pool->writePos, s, chunk);
    pool->writePos += chunk;
    s += chunk;
    count -= chunk;
  }
  return true;
}

void releaseChain(const TextPool* pool, PoolBlock* block) {
  while (block) {
    PoolBlock* next = block->next;
    if (block != pool->embeddedBlock) pool->memorySuite->free(block);
    block = next;
  }
}

// Names and value pieces of UTF-8 input mostly end in ASCII, where the
// converter would only copy (a partial character at the end is what it leaves
// out): true when [from, to) is such a piece and fits in the head block with
// `extra` characters more.
bool copiesUnconverted(const TextPool* pool, const Encoding* enc, const char* from, const char* to,
                       std::ptrdiff_t extra) {
  return enc->nativeUtf8 && from < to && static_cast<unsigned char>(to[-1]) < 0x80 &&
         to - from + extra <= pool->blockEnd - pool->writePos;
}

// UTF-16 input (always a built-in object) takes at most three bytes of UTF-8
// per unit: true when [from, to) surely fits in the head block with `extra`
// characters more, so that one conversion call stores it.
bool convertsInOneCall(const TextPool* pool, const Encoding* enc, const char* from, const char* to,
                       std::ptrdiff_t extra) {
  return enc->minCharBytes == 2 && pool->writePos &&
         3 * ((to - from) / 2) + extra <= pool->blockEnd - pool->writePos;
}

void copyUnconverted(TextPool* pool, const char* from, const char* to) {
  std::memcpy(pool->writePos, from, static_cast<std::size_t>(to - from));
  pool->writePos += to - from;
}

}  // namespace

void textPoolInit(TextPool* pool, const XML_MemorySuite* suite, void* embeddedFirstBlock, std::size_t bytes) {
  static_assert(sizeof(TextPoolFirstBlock) == sizeof(PoolBlock) + minimumBlockCapacity);
  pool->blocks = nullptr;
  pool->spareBlocks = nullptr;
  pool->blockEnd = nullptr;
  pool->writePos = nullptr;
  pool->stringStart = nullptr;
  pool->memorySuite = suite;
  pool->embeddedBlock = static_cast<PoolBlock*>(embeddedFirstBlock);
  if (pool->embeddedBlock) pool->embeddedBlock->capacity = static_cast<std::int32_t>(bytes - sizeof(PoolBlock));
}

bool textPoolGrow(TextPool* pool) {
  if (pool->spareBlocks && takeSpareBlock(pool)) return true;
  // An embedded block cannot be resized: the string moves to a new block of
  // the size an enlargement would give, and the embedded one stays behind it.
  if (pool->blocks && pool->stringStart == pool->blocks->characters() && pool->blocks != pool->embeddedBlock)
    return enlargeHeadBlock(pool);
  return addNewBlock(pool);
}

XML_Char* textPoolAppend(TextPool* pool, const Encoding* enc, const char* from, const char* to) {
  if (!pool->writePos && !textPoolGrow(pool)) return nullptr;
  if (copiesUnconverted(pool, enc, from, to, 0)) {
    copyUnconverted(pool, from, to);
    return pool->stringStart;
  }
  for (;;) {
    const ConvertResult result = enc->toUtf8(enc, &from, to, &pool->writePos, pool->blockEnd);
    if (result != ConvertResult::OutputFull) return pool->stringStart;
    if (!textPoolGrow(pool)) return nullptr;
  }
}

XML_Char* textPoolStoreString(TextPool* pool, const Encoding* enc, const char* from, const char* to) {
  // Attribute values and tag names: one room check for the piece and its NUL.
  if (copiesUnconverted(pool, enc, from, to, 1)) {
    copyUnconverted(pool, from, to);
    *pool->writePos++ = '\0';
    return pool->stringStart;
  }
  if (convertsInOneCall(pool, enc, from, to, 1)) {
    enc->toUtf8(enc, &from, to, &pool->writePos, pool->blockEnd);
    *pool->writePos++ = '\0';
    return pool->stringStart;
  }
  if (!textPoolAppend(pool, enc, from, to) || !textPoolAppendChar(pool, '\0')) return nullptr;
  return pool->stringStart;
}

XML_Char* textPoolStoreShortUtf16(TextPool* pool, const Encoding* enc, const char* from, const char* to,
                                  const char* readableEnd) {
  const std::ptrdiff_t units = (to - from) / 2;
  if (enc->minCharBytes != 2 || units <= 0 || units > 8 || readableEnd - from < 16 ||
      pool->blockEnd - pool->writePos <= 8 || !narrowShortAsciiGroup(enc, from, units, pool->writePos))
    return nullptr;
  pool->writePos[units] = '\0';
  pool->writePos += units + 1;
  return pool->stringStart;
}

const XML_Char* textPoolCopyString(TextPool* pool, const XML_Char* s) {
  if (!appendCharacters(pool, s, std::strlen(s) + 1)) return nullptr;
  const XML_Char* copy = pool->stringStart;
  textPoolFinish(pool);
  return copy;
}

const XML_Char* textPoolCopyStringN(TextPool* pool, const XML_Char* s, int n) {
  if (n < 0) return nullptr;
  // An empty copy must still point into a block.
  if (!pool->blocks && !textPoolGrow(pool)) return nullptr;
  if (!appendCharacters(pool, s, static_cast<std::size_t>(n))) return nullptr;
  const XML_Char* copy = pool->stringStart;
  textPoolFinish(pool);
  return copy;
}

bool textPoolAppendCharacters(TextPool* pool, const XML_Char* s, std::size_t count) {
  return appendCharacters(pool, s, count);
}

XML_Char* textPoolAppendString(TextPool* pool, const XML_Char* s) {
  // Appending nothing to an empty pool must still yield a string start.
  if (!pool->writePos && !textPoolGrow(pool)) return nullptr;
  if (!appendCharacters(pool, s, std::strlen(s))) return nullptr;
  return pool->stringStart;
}

void textPoolClear(TextPool* pool) {
  if (!pool->spareBlocks) {
    pool->spareBlocks = pool->blocks;
  } else {
    PoolBlock* block = pool->blocks;
    while (block) {
      PoolBlock* next = block->next;
      block->next = pool->spareBlocks;
      pool->spareBlocks = block;
      block = next;
    }
  }
  pool->blocks = nullptr;
  pool->blockEnd = nullptr;
  pool->writePos = nullptr;
  pool->stringStart = nullptr;
}

void textPoolRewind(TextPool* pool) {
  PoolBlock* head = pool->blocks;
  if (!head || head->next) {
    textPoolClear(pool);
    return;
  }
  pool->stringStart = head->characters();
  pool->writePos = pool->stringStart;
}

void textPoolDestroy(TextPool* pool) {
  // A pool without blocks has all its pointers null already.
  if (!pool->blocks && !pool->spareBlocks) return;
  releaseChain(pool, pool->blocks);
  releaseChain(pool, pool->spareBlocks);
  pool->blocks = nullptr;
  pool->spareBlocks = nullptr;
  pool->blockEnd = nullptr;
  pool->writePos = nullptr;
  pool->stringStart = nullptr;
}

}  // namespace morvu::detail
