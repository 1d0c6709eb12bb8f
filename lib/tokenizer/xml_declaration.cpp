// The XML declaration ([23] XMLDecl) and the text declaration of external
// entities ([77] TextDecl):
//
//   '<?xml' VersionInfo EncodingDecl? SDDecl? S? '?>'     document entity
//   '<?xml' VersionInfo? EncodingDecl S? '?>'             external entity
//
// The token has been scanned already; here its pseudo-attributes are read one
// ASCII character at a time through the encoding's own converter, so every
// encoding (also a caller-described one) is handled alike.
#include "morvu_internals.h"
#include "tokenizer/encoding_detection.h"
#include "tokenizer/encodings.h"

namespace morvu::detail {
namespace {

constexpr int noCharacter = -1;
constexpr int maxEncodingNameLength = 127;

struct PseudoAttribute {
  const char* name = nullptr;  // null: there is none
  const char* nameEnd = nullptr;
  const char* valueStart = nullptr;
  const char* valueEnd = nullptr;  // the closing quote
};

// bytesAreUtf8: the input is usable as UTF-8 as it stands, so a byte below
// 0x80 is its own ASCII character and no converter call is needed.
template <bool bytesAreUtf8>
class DeclarationReader {
 public:
  DeclarationReader(const Encoding* enc, const char* end)
      : enc_(enc), end_(end), unit_(bytesAreUtf8 ? 1 : enc->minCharBytes) {}

  int unit() const { return unit_; }
  const char* end() const { return end_; }

  // The ASCII character at p, or noCharacter (outside ASCII, or at the end).
  int charAt(const char* p) const {
    if (p >= end_) return noCharacter;
    if constexpr (bytesAreUtf8) {
      const unsigned char c = static_cast<unsigned char>(*p);
      return c < 0x80 ? c : noCharacter;
    }
    char byte;
    char* out = &byte;
    const char* in = p;
    enc_->toUtf8(enc_, &in, end_, &out, &byte + 1);
    if (out == &byte) return noCharacter;
    const unsigned char c = static_cast<unsigned char>(byte);
    return c < 0x80 ? c : noCharacter;
  }

  bool isSpaceAt(const char* p) const {
    const int c = charAt(p);
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
  }

  const char* skipSpace(const char* p) const {
    while (isSpaceAt(p)) p += unit_;
    return p;
  }

  // [24]-[26], [80], [32]: S Name Eq (' value ' | " value "). Returns false
  // with *badPos set when the text is not of that shape.
  bool read(const char* p, PseudoAttribute* attr, const char** next, const char** badPos) const {
    *attr = PseudoAttribute{};
    if (p == end_) return true;
    if (!isSpaceAt(p)) return fail(p, badPos);
    p = skipSpace(p);
    if (p == end_) return true;

    attr->name = p;
    for (;; p += unit_) {
      const int c = charAt(p);
      if (c == noCharacter) return fail(p, badPos);
      if (c == '=') {
        attr->nameEnd = p;
        break;
      }
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        attr->nameEnd = p;
        p = skipSpace(p);
        if (charAt(p) != '=') return fail(p, badPos);
        break;
      }
    }
    if (attr->nameEnd == attr->name) return fail(attr->name, badPos);

    p = skipSpace(p + unit_);
    const int quote = charAt(p);
    if (quote != '"' && quote != '\'') return fail(p, badPos);
    p += unit_;
    attr->valueStart = p;
    for (;; p += unit_) {
      const int c = charAt(p);
      if (c == quote) break;
      if (!isValueChar(c)) return fail(p, badPos);
    }
    attr->valueEnd = p;
    *next = p + unit_;
    return true;
  }

  bool is(const char* start, const char* end, const char* keyword) const {
    return enc_->nameEqualsAscii(enc_, start, end, keyword) != 0;
  }

 private:
  static bool isValueChar(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
  }
  static bool fail(const char* p, const char** badPos) {
    *badPos = p;
    return false;
  }

  const Encoding* enc_;
  const char* end_;
  int unit_;
};

// The object for a declared name, or null when the name is not built in.
const Encoding* declaredEncoding(const Encoding* const* table, const Encoding* enc, const char* start,
                                 const char* end) {
  char name[maxEncodingNameLength + 1] = {};
  char* out = name;
  const char* in = start;
  enc->toUtf8(enc, &in, end, &out, name + maxEncodingNameLength);
  if (in != end) return nullptr;
  *out = '\0';
  const int index = encodingNameIndex(name);
  if (index == Utf16Index && enc->minCharBytes == 2) return enc;  // keep the detected byte order
  if (index < 0) return nullptr;
  return table[index];
}

bool isAsciiLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

template <bool bytesAreUtf8>
int parseDeclarationAs(const Encoding* const* table, int isTextDecl, const Encoding* enc, const char* start,
                       const char* end, const char** badPos, const char** versionStart, const char** versionEnd,
                       const char** encodingNameStart, const Encoding** namedEncoding, int* standalone) {
  const int unit = bytesAreUtf8 ? 1 : enc->minCharBytes;
  if (end - start < 7 * unit) {  // shorter than "<?xml?>": not a scanned declaration
    *badPos = start;
    return 0;
  }
  const DeclarationReader<bytesAreUtf8> reader(enc, end - 2 * unit);  // without "?>"
  const char* p = start + 5 * unit;                     // after "<?xml"
  PseudoAttribute attr;

  if (!reader.read(p, &attr, &p, badPos)) return 0;
  if (attr.name == nullptr) {
    *badPos = start + 5 * unit;
    return 0;
  }

  if (reader.is(attr.name, attr.nameEnd, "version")) {
    if (versionStart) *versionStart = attr.valueStart;
    if (versionEnd) *versionEnd = attr.valueEnd + unit;
    const char* afterVersion = attr.valueEnd + unit;
    if (!reader.read(p, &attr, &p, badPos)) return 0;
    if (attr.name == nullptr) {
      if (!isTextDecl) return 1;
      *badPos = afterVersion;  // a text declaration needs an encoding
      return 0;
    }
  } else if (!isTextDecl) {
    *badPos = attr.name;  // version is required
    return 0;
  }

  if (reader.is(attr.name, attr.nameEnd, "encoding")) {
    if (!isAsciiLetter(reader.charAt(attr.valueStart))) {
      *badPos = attr.valueStart;
      return 0;
    }
    if (encodingNameStart) *encodingNameStart = attr.valueStart;
    if (namedEncoding) *namedEncoding = declaredEncoding(table, enc, attr.valueStart, attr.valueEnd);
    if (!reader.read(p, &attr, &p, badPos)) return 0;
    if (attr.name == nullptr) return 1;
  }

  if (isTextDecl || !reader.is(attr.name, attr.nameEnd, "standalone")) {
    *badPos = attr.name;
    return 0;
  }
  int isStandalone;
  if (reader.is(attr.valueStart, attr.valueEnd, "yes")) {
    isStandalone = 1;
  } else if (reader.is(attr.valueStart, attr.valueEnd, "no")) {
    isStandalone = 0;
  } else {
    *badPos = attr.valueStart;
    return 0;
  }
  if (standalone) *standalone = isStandalone;
  p = reader.skipSpace(p);
  if (p != reader.end()) {
    *badPos = p;
    return 0;
  }
  return 1;
}

int parseDeclaration(const Encoding* const* table, int isTextDecl, const Encoding* enc, const char* start,
                     const char* end, const char** badPos, const char** versionStart, const char** versionEnd,
                     const char** encodingNameStart, const Encoding** namedEncoding, int* standalone) {
  const char* unusedBadPos;
  if (badPos == nullptr) badPos = &unusedBadPos;
  const auto parse = enc->nativeUtf8 ? parseDeclarationAs<true> : parseDeclarationAs<false>;
  return parse(table, isTextDecl, enc, start, end, badPos, versionStart, versionEnd, encodingNameStart,
               namedEncoding, standalone);
}

}  // namespace
}  // namespace morvu::detail

int XmlParseXmlDecl(int isTextDecl, const morvu::detail::Encoding* encoding, const char* start, const char* end,
                    const char** badPos, const char** versionStart, const char** versionEnd,
                    const char** encodingNameStart, const morvu::detail::Encoding** namedEncoding, int* standalone) {
  return morvu::detail::parseDeclaration(morvu::detail::encodingsByIndex, isTextDecl, encoding, start, end, badPos, versionStart,
                                 versionEnd, encodingNameStart, namedEncoding, standalone);
}

int XmlParseXmlDeclNS(int isTextDecl, const morvu::detail::Encoding* encoding, const char* start, const char* end,
                      const char** badPos, const char** versionStart, const char** versionEnd,
                      const char** encodingNameStart, const morvu::detail::Encoding** namedEncoding, int* standalone) {
  return morvu::detail::parseDeclaration(morvu::detail::encodingsByIndexNs, isTextDecl, encoding, start, end, badPos,
                                 versionStart, versionEnd, encodingNameStart, namedEncoding, standalone);
}
