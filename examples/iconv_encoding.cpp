// iconv_encoding: reads documents in encodings that morvu does not build in,
// through the iconv-backed handler of morvu_iconv.h.
//
//   iconv_encoding FILE...
//
// When a document's XML declaration names an encoding the parser does not know,
// the parser asks its unknown-encoding handler to describe the encoding byte by
// byte. XML_IconvUnknownEncodingHandler asks iconv, so any ASCII-compatible
// encoding iconv knows works, single-byte (ISO-8859-15, KOI8-R, windows-1252) or
// multi-byte (EUC-JP, Shift_JIS, GBK, Big5). Encodings that do not fit are
// refused, and XML_IconvDescribeEncoding says why.
#include <morvu.hpp>
#include <morvu_iconv.h>

#include <cstdio>
#include <string>

namespace {

// Why iconv cannot describe `encoding`, for the message of an "unknown encoding" failure.
std::string refusalReason(const std::string& encoding) {
  if (encoding.empty()) return {};
  XML_EncodingInfo info;
  const XML_IconvStatus status = XML_IconvDescribeEncoding(nullptr, encoding.c_str(), &info);
  if (status == XML_IconvStatus::Ok) {
    if (info.release) info.release(info.data);
    return {};
  }
  return std::string(" (") + encoding + ": " + XML_IconvStatusString(status) + ")";
}

int report(const char* path) {
  morvu::Parser parser = morvu::Parser::create();
  if (!parser) return 2;
  // The parser's own allocator serves the handler's data, which it releases.
  parser.setUnknownEncodingHandler(XML_IconvUnknownEncodingHandler);
  std::string declaredEncoding;
  std::string text;
  parser.onXmlDecl([&](std::string_view, std::string_view encoding, int) {
    declaredEncoding = encoding;
    std::printf("%s: %s\n", path, declaredEncoding.c_str());
  });
  parser.onStartElement([&](morvu::Name, morvu::Attributes attributes) {
    text.clear();
    for (morvu::Attribute attribute : attributes)
      std::printf("  @%.*s = %.*s\n", (int)attribute.name.size(), attribute.name.data(), (int)attribute.value.size(),
                  attribute.value.data());
  });
  parser.onText([&](std::string_view piece) { text += piece; });
  parser.onEndElement([&](morvu::Name name) {
    if (text.find_first_not_of(" \n") != std::string::npos)
      std::printf("  %.*s: %s\n", (int)name.local.size(), name.local.data(), text.c_str());  // UTF-8 from here on
    text.clear();
  });
  const morvu::Result result = parser.parseFile(path);
  if (!result) {
    const std::string reason =
        result.code == XML_ErrorCode::UnknownEncoding ? refusalReason(declaredEncoding) : std::string();
    std::fflush(stdout);
    std::fprintf(stderr, "%s:%llu:%llu: %.*s%s\n", path, (unsigned long long)result.line,
                 (unsigned long long)result.column + 1, (int)result.message.size(), result.message.data(),
                 reason.c_str());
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
