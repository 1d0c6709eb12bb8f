// The byte map of an encoding, learnt by asking iconv to decode bytes one
// sequence at a time: a byte that decodes alone is a character, a byte that
// iconv calls incomplete leads a multi-byte sequence whose length is the
// shortest that decodes.
#include "morvu_iconv.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace morvu::detail::iconv_encodings {
namespace {

constexpr int kMaxSequenceLength = 4;
// Four-byte leads are rare; a bounded search finds whether any sequence decodes.
constexpr int kFourByteProbePairs = 64;
// A lead byte gets its row of 256 decoded characters once it has been met this
// often: a short document with many different leads would otherwise decode
// far more sequences than it holds.
constexpr int kUsesBeforeRow = 32;

enum class Decoded { OneCharacter, NoCharacter, SeveralCharacters, Incomplete, Invalid };

struct DecodeResult {
  Decoded kind;
  int codePoint;
};

// Everything a described encoding needs after the handler returns. Two-byte
// characters are decoded once per lead byte into a row of 256 code points.
struct EncodingData {
  iconv_t converter;
  XML_Parser memoryParser;
  signed char sequenceLength[256];
  unsigned char leadUses[256];
  int* twoByteRows[256];
};

// The order in which the bytes after a lead are tried: trail bytes of the
// common multi-byte encodings come first, so that the first try usually decodes.
constexpr unsigned char secondByteAt(int i) {
  return static_cast<unsigned char>(i < 0x5F   ? 0xA1 + i
                                    : i < 0x80 ? 0x80 + (i - 0x5F)
                                    : i < 0xC0 ? 0x40 + (i - 0x80)
                                               : i - 0xC0);
}

constexpr bool triesEverySecondByte() {
  bool tried[256] = {};
  for (int i = 0; i < 256; ++i) tried[secondByteAt(i)] = true;
  for (bool t : tried)
    if (!t) return false;
  return true;
}
static_assert(triesEverySecondByte());

void* allocate(XML_Parser memoryParser, std::size_t size) {
  return memoryParser ? XML_MemMalloc(memoryParser, size) : std::malloc(size);
}

void release(XML_Parser memoryParser, void* block) {
  if (memoryParser)
    XML_MemFree(memoryParser, block);
  else
    std::free(block);
}

// Decodes exactly `length` bytes from the initial shift state.
DecodeResult decode(iconv_t converter, const unsigned char* bytes, int length) {
  ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
  char input[kMaxSequenceLength];
  std::memcpy(input, bytes, static_cast<std::size_t>(length));
  unsigned char output[4 * 8];
  char* in = input;
  char* out = reinterpret_cast<char*>(output);
  std::size_t inLeft = static_cast<std::size_t>(length), outLeft = sizeof output;
  const std::size_t done = ::iconv(converter, &in, &inLeft, &out, &outLeft);
  if (done == static_cast<std::size_t>(-1)) {
    if (errno == EINVAL) return {Decoded::Incomplete, -1};
    return {Decoded::Invalid, -1};
  }
  // Flushing the shift state may still produce a character.
  ::iconv(converter, nullptr, nullptr, &out, &outLeft);
  const std::size_t produced = (sizeof output - outLeft) / 4;
  if (produced == 0) return {Decoded::NoCharacter, -1};
  if (produced > 1) return {Decoded::SeveralCharacters, -1};
  const std::uint32_t codePoint =
      output[0] | (output[1] << 8) | (output[2] << 16) | (static_cast<std::uint32_t>(output[3]) << 24);
  return {Decoded::OneCharacter, codePoint > 0x10FFFF ? -1 : static_cast<int>(codePoint)};
}

// The shortest length (2 to 4) at which a sequence led by `lead` decodes, 0
// when none does, or -1 when some sequence is a bare shift (a stateful encoding).
int leadSequenceLength(iconv_t converter, unsigned char lead) {
  unsigned char bytes[kMaxSequenceLength] = {lead};
  unsigned char incompleteSeconds[256];
  int incompleteCount = 0;
  for (int i = 0; i < 256; ++i) {
    bytes[1] = secondByteAt(i);
    const DecodeResult r = decode(converter, bytes, 2);
    if (r.kind == Decoded::NoCharacter) return -1;
    if (r.kind == Decoded::OneCharacter || r.kind == Decoded::SeveralCharacters) return 2;
    if (r.kind == Decoded::Incomplete) incompleteSeconds[incompleteCount++] = bytes[1];
  }
  unsigned char incompletePairs[kFourByteProbePairs][2];
  int pairCount = 0;
  for (int i = 0; i < incompleteCount; ++i) {
    bytes[1] = incompleteSeconds[i];
    for (int third = 0; third < 256; ++third) {
      bytes[2] = secondByteAt(third);
      const DecodeResult r = decode(converter, bytes, 3);
      if (r.kind == Decoded::NoCharacter) return -1;
      if (r.kind == Decoded::OneCharacter || r.kind == Decoded::SeveralCharacters) return 3;
      if (r.kind == Decoded::Incomplete && pairCount < kFourByteProbePairs) {
        incompletePairs[pairCount][0] = bytes[1];
        incompletePairs[pairCount++][1] = bytes[2];
      }
    }
  }
  for (int i = 0; i < pairCount; ++i) {
    bytes[1] = incompletePairs[i][0];
    bytes[2] = incompletePairs[i][1];
    for (int fourth = 0; fourth < 256; ++fourth) {
      bytes[3] = secondByteAt(fourth);
      const DecodeResult r = decode(converter, bytes, 4);
      if (r.kind == Decoded::NoCharacter) return -1;
      if (r.kind == Decoded::OneCharacter || r.kind == Decoded::SeveralCharacters) return 4;
    }
  }
  return 0;
}

// The bytes that carry XML syntax: they must decode to themselves.
bool isMarkupByte(int b) {
  if (b == 0x09 || b == 0x0A || b == 0x0D) return true;
  if (b < 0x20 || b > 0x7E) return false;
  return !std::strchr("$@\\^`{}~", b);
}

int* buildTwoByteRow(EncodingData& data, unsigned char lead) {
  auto* row = static_cast<int*>(allocate(data.memoryParser, 256 * sizeof(int)));
  if (!row) return nullptr;
  unsigned char bytes[2] = {lead, 0};
  for (int second = 0; second < 256; ++second) {
    bytes[1] = static_cast<unsigned char>(second);
    const DecodeResult r = decode(data.converter, bytes, 2);
    row[second] = r.kind == Decoded::OneCharacter ? r.codePoint : -1;
  }
  return row;
}

// Called by the parser for the first byte of a multi-byte sequence that a
// scanner has already seen whole.
int convertSequence(void* opaque, const char* sequence) {
  EncodingData& data = *static_cast<EncodingData*>(opaque);
  const auto* bytes = reinterpret_cast<const unsigned char*>(sequence);
  const int length = data.sequenceLength[bytes[0]];
  if (length == 2) {
    unsigned char& uses = data.leadUses[bytes[0]];
    if (uses < kUsesBeforeRow)
      ++uses;
    else if (!data.twoByteRows[bytes[0]])
      data.twoByteRows[bytes[0]] = buildTwoByteRow(data, bytes[0]);
    if (const int* row = data.twoByteRows[bytes[0]]) return row[bytes[1]];
  }
  if (length < 2) return -1;
  const DecodeResult r = decode(data.converter, bytes, length);
  return r.kind == Decoded::OneCharacter ? r.codePoint : -1;
}

void releaseData(void* opaque) {
  auto* data = static_cast<EncodingData*>(opaque);
  if (!data) return;
  for (int* row : data->twoByteRows) release(data->memoryParser, row);
  ::iconv_close(data->converter);
  release(data->memoryParser, data);
}

// A stateful encoding writes a shift sequence before a non-ASCII character
// and must write another to return to its initial state; a stateless one has
// nothing to write at the end. Decoding alone does not tell them apart, since
// a lone escape byte may look like the lead of a short sequence.
bool writesShiftSequences(const char* name) {
  const iconv_t encoder = ::iconv_open(name, "UTF-32LE");
  if (encoder == reinterpret_cast<iconv_t>(-1)) return false;
  bool stateful = false;
  for (const std::uint32_t sample : {0xE9u, 0x416u, 0x5D0u, 0xE01u, 0x3042u, 0x65E5u, 0xAC00u}) {
    ::iconv(encoder, nullptr, nullptr, nullptr, nullptr);
    unsigned char input[4] = {static_cast<unsigned char>(sample), static_cast<unsigned char>(sample >> 8), 0, 0};
    char output[32];
    char* in = reinterpret_cast<char*>(input);
    char* out = output;
    std::size_t inLeft = sizeof input, outLeft = sizeof output;
    if (::iconv(encoder, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) continue;
    const std::size_t beforeFlush = outLeft;
    ::iconv(encoder, nullptr, nullptr, &out, &outLeft);
    if (outLeft != beforeFlush) stateful = true;
  }
  ::iconv_close(encoder);
  return stateful;
}

// Fills map and lengths; the converter is left in an unspecified shift state.
XML_IconvStatus buildMap(iconv_t converter, int* map, signed char* lengths, bool& hasLeads) {
  hasLeads = false;
  // Checked first: in an encoding of wide units every markup byte would
  // otherwise start a long search for its sequence length.
  for (int b = 0; b < 128; ++b) {
    const unsigned char byte = static_cast<unsigned char>(b);
    if (!isMarkupByte(b)) continue;
    const DecodeResult r = decode(converter, &byte, 1);
    if (r.kind != Decoded::OneCharacter || r.codePoint != b) return XML_IconvStatus::NotAsciiCompatible;
  }
  for (int b = 0; b < 256; ++b) {
    const unsigned char byte = static_cast<unsigned char>(b);
    const DecodeResult r = decode(converter, &byte, 1);
    lengths[b] = 1;
    switch (r.kind) {
      case Decoded::OneCharacter:
        // A single byte for a character beyond the 16-bit range cannot be mapped.
        map[b] = r.codePoint > 0xFFFF ? -1 : r.codePoint;
        break;
      case Decoded::NoCharacter:
        return XML_IconvStatus::Stateful;
      case Decoded::Incomplete: {
        const int length = leadSequenceLength(converter, byte);
        if (length < 0) return XML_IconvStatus::Stateful;
        map[b] = length == 0 ? -1 : -length;
        lengths[b] = static_cast<signed char>(length);
        hasLeads = hasLeads || length > 0;
        break;
      }
      default:
        map[b] = -1;
    }
  }
  for (int b = 0; b < 256; ++b) {
    if (isMarkupByte(b) && map[b] != b) return XML_IconvStatus::NotAsciiCompatible;
    if (map[b] >= 0 && map[b] < 0x80 && isMarkupByte(map[b]) && map[b] != b) return XML_IconvStatus::NotAsciiCompatible;
  }
  return XML_IconvStatus::Ok;
}

}  // namespace
}  // namespace morvu::detail::iconv_encodings

using namespace morvu::detail::iconv_encodings;

extern "C" {

MORVU_ICONV_API XML_IconvStatus XML_IconvDescribeEncoding(XML_Parser memoryParser, const char* name,
                                                          XML_EncodingInfo* info) {
  if (!name || !info) return XML_IconvStatus::UnknownName;
  info->data = nullptr;
  info->convert = nullptr;
  info->release = nullptr;
  const iconv_t converter = ::iconv_open("UTF-32LE", name);
  if (converter == reinterpret_cast<iconv_t>(-1))
    return errno == ENOMEM ? XML_IconvStatus::OutOfMemory : XML_IconvStatus::UnknownName;

  signed char lengths[256];
  bool hasLeads = false;
  const XML_IconvStatus status =
      writesShiftSequences(name) ? XML_IconvStatus::Stateful : buildMap(converter, info->map, lengths, hasLeads);
  if (status != XML_IconvStatus::Ok || !hasLeads) {
    ::iconv_close(converter);
    return status;
  }
  auto* data = static_cast<EncodingData*>(allocate(memoryParser, sizeof(EncodingData)));
  if (!data) {
    ::iconv_close(converter);
    return XML_IconvStatus::OutOfMemory;
  }
  data->converter = converter;
  data->memoryParser = memoryParser;
  std::memcpy(data->sequenceLength, lengths, sizeof lengths);
  for (int*& row : data->twoByteRows) row = nullptr;
  std::memset(data->leadUses, 0, sizeof data->leadUses);
  info->data = data;
  info->convert = convertSequence;
  info->release = releaseData;
  return XML_IconvStatus::Ok;
}

MORVU_ICONV_API int XML_IconvUnknownEncodingHandler(void* memoryParser, const char* name, XML_EncodingInfo* info) {
  return XML_IconvDescribeEncoding(static_cast<XML_Parser>(memoryParser), name, info) == XML_IconvStatus::Ok;
}

MORVU_ICONV_API const char* XML_IconvStatusString(XML_IconvStatus status) {
  switch (status) {
    case XML_IconvStatus::Ok:
      return "described";
    case XML_IconvStatus::UnknownName:
      return "unknown encoding name";
    case XML_IconvStatus::Stateful:
      return "stateful encoding (shift sequences) cannot be read";
    case XML_IconvStatus::NotAsciiCompatible:
      return "encoding is not ASCII-compatible (wide units or EBCDIC) and cannot be read";
    case XML_IconvStatus::OutOfMemory:
      return "out of memory";
  }
  return "unknown status";
}

}  // extern "C"
