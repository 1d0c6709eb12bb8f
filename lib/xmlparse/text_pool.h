// TextPool: strings built piece by piece inside large blocks and given back all
// at once. Names and values of a parse live here; records hold pointers into a
// pool, never copies.
//
// A string under construction runs from stringStart to writePos in the head
// block. Only that string may move when the pool grows, so re-read stringStart
// after every append; finished strings keep their addresses until the pool is
// cleared or destroyed.
//
// The owner of a pool may give it memory for its first block (an embedded
// first block, inside an allocation the owner makes anyway): the pool takes it
// before allocating any block, never releases it and never resizes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "morvu.h"
#include "xmlparse/unaligned_words.h"

namespace morvu::detail {

struct Encoding;

// One allocation: this header immediately followed by `capacity` characters.
struct PoolBlock {
  PoolBlock* next;
  std::int32_t capacity;

  XML_Char* characters() { return reinterpret_cast<XML_Char*>(this + 1); }
};

// Memory for a pool's first block: the header and its characters, 1024 of
// them (the block the pool allocates first otherwise) or, for a pool whose
// owner knows it holds little, fewer. Later blocks are allocated as if the
// first had been allocated too.
template <std::size_t Characters>
struct alignas(PoolBlock) SizedTextPoolFirstBlock {
  unsigned char bytes[sizeof(PoolBlock) + Characters];
};
using TextPoolFirstBlock = SizedTextPoolFirstBlock<1024>;

struct TextPool {
  PoolBlock* blocks;       // in use; the head is the block being written
  PoolBlock* spareBlocks;  // kept for reuse after a clear
  XML_Char* blockEnd;
  XML_Char* writePos;
  XML_Char* stringStart;
  const XML_MemorySuite* memorySuite;  // the owner's, which outlives the pool
  PoolBlock* embeddedBlock;  // the owner's first block, or null; among the blocks or the spares once taken
};

// suite must outlive the pool; embeddedFirstBlock (`bytes` long) may be null,
// otherwise it must outlive the pool too.
void textPoolInit(TextPool* pool, const XML_MemorySuite* suite, void* embeddedFirstBlock = nullptr,
                  std::size_t bytes = 0);
template <std::size_t Characters>
void textPoolInit(TextPool* pool, const XML_MemorySuite* suite, SizedTextPoolFirstBlock<Characters>* embeddedFirstBlock) {
  textPoolInit(pool, suite, embeddedFirstBlock, sizeof *embeddedFirstBlock);
}
void textPoolClear(TextPool* pool);
// Empties the pool like textPoolClear, but a pool of one block goes on
// writing at its start: pools emptied after every tag skip taking the block
// back from the spares.
void textPoolRewind(TextPool* pool);
void textPoolDestroy(TextPool* pool);

// Makes room for at least one more character; false when memory or the block
// size limit (header plus capacity within a signed 32-bit count) runs out.
bool textPoolGrow(TextPool* pool);

// Converts enc's text from..to to UTF-8 onto the string under construction.
// Returns stringStart, or null when the pool cannot grow.
XML_Char* textPoolAppend(TextPool* pool, const Encoding* enc, const char* from, const char* to);
// textPoolAppend followed by a NUL; the string stays unfinished.
XML_Char* textPoolStoreString(TextPool* pool, const Encoding* enc, const char* from, const char* to);
// Appends s with its terminator and finishes it; returns the copy.
const XML_Char* textPoolCopyString(TextPool* pool, const XML_Char* s);
// Appends exactly n characters of s (no terminator added) and finishes them.
const XML_Char* textPoolCopyStringN(TextPool* pool, const XML_Char* s, int n);
// Appends s without its terminator and without finishing.
XML_Char* textPoolAppendString(TextPool* pool, const XML_Char* s);
// Appends count characters of s (already UTF-8) without finishing; false when
// the pool cannot grow.
bool textPoolAppendCharacters(TextPool* pool, const XML_Char* s, std::size_t count);

// Appends two runs of characters (already UTF-8) without finishing, with one
// room check when the head block holds both, as it mostly does; false when
// the pool cannot grow.
inline bool textPoolAppendTwo(TextPool* pool, const XML_Char* first, std::size_t firstCount, const XML_Char* second,
                              std::size_t secondCount) {
  if (static_cast<std::size_t>(pool->blockEnd - pool->writePos) > firstCount + secondCount) {
    std::memcpy(pool->writePos, first, firstCount);
    std::memcpy(pool->writePos + firstCount, second, secondCount);
    pool->writePos += firstCount + secondCount;
    return true;
  }
  return textPoolAppendCharacters(pool, first, firstCount) && textPoolAppendCharacters(pool, second, secondCount);
}

inline bool textPoolAppendChar(TextPool* pool, XML_Char c) {
  if (pool->writePos == pool->blockEnd && !textPoolGrow(pool)) return false;
  *pool->writePos++ = c;
  return true;
}

namespace text_pool {

using morvu::detail::load32;
using morvu::detail::load64;

// Copies 1 to 32 bytes without a library call; the words overlap, so nothing
// outside [from, from + count) is read or written.
inline void copyShort(XML_Char* to, const char* from, std::size_t count) {
  if (count >= 16) {
    const std::uint64_t head0 = load64(from), head1 = load64(from + 8);
    const std::uint64_t tail0 = load64(from + count - 16), tail1 = load64(from + count - 8);
    std::memcpy(to, &head0, 8);
    std::memcpy(to + 8, &head1, 8);
    std::memcpy(to + count - 16, &tail0, 8);
    std::memcpy(to + count - 8, &tail1, 8);
  } else if (count >= 8) {
    const std::uint64_t head = load64(from), tail = load64(from + count - 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + count - 8, &tail, 8);
  } else if (count >= 4) {
    const std::uint32_t head = load32(from), tail = load32(from + count - 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + count - 4, &tail, 4);
  } else {
    to[0] = from[0];
    to[count / 2] = from[count / 2];
    to[count - 1] = from[count - 1];
  }
}

}  // namespace text_pool

// textPoolStoreString for 1 to 32 bytes of UTF-8 input ending in ASCII,
// which most names and values of tags are, when the head block has room for
// 32 more: copied inline. With 32 readable bytes from its start (before
// readableEnd) it is copied as one 32-byte block; the bytes past it land in
// the free part of the block. Null when the piece is not such; the
// caller then takes textPoolStoreString.
inline XML_Char* textPoolStoreShortUtf8(TextPool* pool, const char* from, const char* to, const char* readableEnd) {
  const std::ptrdiff_t count = to - from;
  if (count <= 0 || count > 32 || static_cast<unsigned char>(to[-1]) >= 0x80 || pool->blockEnd - pool->writePos <= 32)
    return nullptr;
  if (readableEnd - from >= 32)
    std::memcpy(pool->writePos, from, 32);
  else
    text_pool::copyShort(pool->writePos, from, static_cast<std::size_t>(count));
  pool->writePos[count] = '\0';
  pool->writePos += count + 1;
  return pool->stringStart;
}

// textPoolStoreString for 1 to 8 ASCII units of UTF-16 input with 16
// readable bytes from their start (before readableEnd), when the head block
// has room for 9 more: narrowed in one group. Null when the piece is not
// such; the caller then takes textPoolStoreString.
XML_Char* textPoolStoreShortUtf16(TextPool* pool, const Encoding* enc, const char* from, const char* to,
                                  const char* readableEnd);

inline void textPoolFinish(TextPool* pool) { pool->stringStart = pool->writePos; }
inline void textPoolDiscard(TextPool* pool) { pool->writePos = pool->stringStart; }
inline void textPoolChop(TextPool* pool) { --pool->writePos; }
inline XML_Char textPoolLastChar(const TextPool* pool) { return pool->writePos[-1]; }
inline std::ptrdiff_t textPoolLength(const TextPool* pool) { return pool->writePos - pool->stringStart; }

}  // namespace morvu::detail
