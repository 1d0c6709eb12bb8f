// iconv_encoding: reads documents in encodings that morvu does not build in,
// described to the parser through iconv.
//
//   iconv_encoding FILE...
//
// When a document's XML declaration names an unknown encoding, the parser asks
// the unknown-encoding handler to describe it byte by byte. This handler asks
// iconv what each byte means: a character (its code point), the first byte of a
// longer sequence (decoded later through iconv by the convert callback), or
// nothing. Any ASCII-compatible encoding iconv knows works, single-byte
// (ISO-8859-15, KOI8-R, windows-1252) or multi-byte (EUC-JP, Shift_JIS, GBK).
#include <morvu.hpp>

#include <iconv.h>

#include <cstdio>
#include <new>
#include <string>

namespace {

// One iconv conversion to UTF-32LE and the sequence length of each lead byte.
struct IconvDecoder {
  iconv_t converter;
  int lengths[256] = {};
};

// The code point of the `length` bytes at `bytes`, or -1 when they are not one character.
int decode(IconvDecoder& decoder, const char* bytes, std::size_t length) {
  iconv(decoder.converter, nullptr, nullptr, nullptr, nullptr);  // forget any shift state
  char* in = const_cast<char*>(bytes);
  unsigned char out[4];
  char* outCursor = reinterpret_cast<char*>(out);
  std::size_t inLeft = length, outLeft = sizeof out;
  if (iconv(decoder.converter, &in, &inLeft, &outCursor, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0 ||
      outLeft != 0)
    return -1;
  return out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24;
}

// The length of the sequences that start with `lead`, found by trying trail bytes
// of the ranges multi-byte encodings use; 0 when no sequence starts with it.
int sequenceLength(IconvDecoder& decoder, unsigned char lead) {
  for (int length = 2; length <= 4; ++length) {
    for (int trail : {0xA1, 0x40, 0x80, 0x30}) {
      const char bytes[4] = {static_cast<char>(lead), static_cast<char>(trail), static_cast<char>(trail),
                             static_cast<char>(trail)};
      if (decode(decoder, bytes, static_cast<std::size_t>(length)) >= 0) return length;
    }
  }
  return 0;
}

int convertSequence(void* data, const char* bytes) {
  auto& decoder = *static_cast<IconvDecoder*>(data);
  const int length = decoder.lengths[static_cast<unsigned char>(bytes[0])];
  return decode(decoder, bytes, static_cast<std::size_t>(length));
}

void releaseDecoder(void* data) {
  auto* decoder = static_cast<IconvDecoder*>(data);
  iconv_close(decoder->converter);
  delete decoder;
}

int describeEncoding(void*, const XML_Char* name, XML_EncodingInfo* info) {
  const iconv_t converter = iconv_open("UTF-32LE", name);
  if (converter == reinterpret_cast<iconv_t>(-1)) return 0;  // iconv does not know it either
  auto* decoder = new (std::nothrow) IconvDecoder{converter};
  if (!decoder) {
    iconv_close(converter);
    return 0;
  }
  for (int byte = 0; byte < 256; ++byte) {
    const char single = static_cast<char>(byte);
    const int codePoint = decode(*decoder, &single, 1);
    const int length = codePoint >= 0 ? 1 : sequenceLength(*decoder, static_cast<unsigned char>(byte));
    decoder->lengths[byte] = length;
    info->map[byte] = length == 1 ? codePoint : length > 1 ? -length : -1;
  }
  info->data = decoder;
  info->convert = convertSequence;
  info->release = releaseDecoder;  // also called when the parser refuses the map
  return 1;
}

int report(const char* path) {
  morvu::cpp::Parser parser = morvu::cpp::Parser::create();
  if (!parser) return 2;
  XML_SetUnknownEncodingHandler(parser.native(), describeEncoding, nullptr);
  std::string text;
  parser.onXmlDecl([&](std::string_view, std::string_view encoding, int) {
    std::printf("%s: %.*s\n", path, (int)encoding.size(), encoding.data());
  });
  parser.onStartElement([&](morvu::cpp::Name, morvu::cpp::Attributes attributes) {
    text.clear();
    for (morvu::cpp::Attribute attribute : attributes)
      std::printf("  @%.*s = %.*s\n", (int)attribute.name.size(), attribute.name.data(), (int)attribute.value.size(),
                  attribute.value.data());
  });
  parser.onText([&](std::string_view piece) { text += piece; });
  parser.onEndElement([&](morvu::cpp::Name name) {
    if (text.find_first_not_of(" \n") != std::string::npos)
      std::printf("  %.*s: %s\n", (int)name.local.size(), name.local.data(), text.c_str());  // UTF-8 from here on
    text.clear();
  });
  const morvu::cpp::Result result = parser.parseFile(path);
  if (!result) {
    std::fprintf(stderr, "%s:%llu:%llu: %.*s\n", path, (unsigned long long)result.line,
                 (unsigned long long)result.column + 1, (int)result.message.size(), result.message.data());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: iconv_encoding FILE...\n");
    return 2;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const int fileStatus = report(argv[i]);
    if (fileStatus > status) status = fileStatus;
  }
  return status;
}
