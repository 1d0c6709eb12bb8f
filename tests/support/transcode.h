// Test text in the other encodings the parser reads, written from UTF-8
// literals: the code points, UTF-16 code units, and UTF-16 bytes of either
// byte order (no byte order mark). Units outside what UTF-8 can spell (lone
// surrogates, U+FFFE) are written as units with utf16Bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace test_support {

// The code points of UTF-8 text; a sequence cut off by the end of the text
// gives the bits it has.
inline std::u32string codePointsOf(std::string_view utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k)
      c = c << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out.push_back(c);
    i += length;
  }
  return out;
}

// The UTF-16 code units of UTF-8 text: a surrogate pair above U+FFFF.
inline std::u16string utf16UnitsOf(std::string_view utf8) {
  std::u16string out;
  for (char32_t c : codePointsOf(utf8)) {
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

// UTF-16 units as bytes of the given byte order.
inline std::string utf16Bytes(std::u16string_view units, bool bigEndian) {
  std::string out;
  for (char16_t unit : units) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
  }
  return out;
}

// UTF-8 text as UTF-16 bytes of the given byte order.
inline std::string utf16Of(std::string_view utf8, bool bigEndian) { return utf16Bytes(utf16UnitsOf(utf8), bigEndian); }

}  // namespace test_support
