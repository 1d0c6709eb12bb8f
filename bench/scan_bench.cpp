// Throughput of the content scanner, token by token over a whole buffer as
// the parser drives it. "Plain" runs the byte-class loop without the ASCII
// fast path, for comparison.
#include <benchmark/benchmark.h>

#include <string>

#include "tokenizer/encodings.h"
#include "tokenizer/scanner.h"

namespace morvu::detail {
namespace {

// Paragraphs of prose with the occasional reference and line break.
std::string proseText(std::size_t size) {
  static const char* const sentences[] = {
      "The quick brown fox jumps over the lazy dog, while the cat watches from the window. ",
      "Streaming parsers read their input in pieces of any size (and never build a tree). ",
      "Tom &amp; Jerry met at 10:30 on the 2nd floor; nobody knew why. ",
      "A line of text that ends with a newline.\n",
      "Prices rose by 5% in \"real\" terms - or so the report said. ",
  };
  std::string text;
  // Since 7 and 5 share no factor, the index runs 0, 2, 4, 1, 3 and repeats, so every sentence is
  // used equally often but not in array order.
  for (std::size_t i = 0; text.size() < size; ++i) text += sentences[i * 7 % 5];
  text.resize(size);
  return text;
}

// Mostly non-ASCII: Cyrillic and CJK text.
std::string unicodeText(std::size_t size) {
  static const char* const pieces[] = {
      "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80 ",
      "\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\x96\xE7\x95\x8C\xE3\x80\x82 ",
  };
  std::string text;
  // The last piece may overshoot, so the text is cut to size and then back to its last ASCII byte,
  // which keeps a multi-byte sequence from being split. For size 30, the 20-byte first piece is
  // followed by 10 bytes of the second; all 10 are dropped and 20 remain. The result can thus be
  // shorter than size.
  for (std::size_t i = 0; text.size() < size; ++i) text += pieces[i % 2];
  while (text.size() > size) text.pop_back();
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0x80)) text.pop_back();
  return text;
}

std::string attributeMarkup(std::size_t size) {
  static const char* const tags[] = {
      "<item id=\"i1024\" name=\"widget\" class=\"a b c\" href=\"http://example.com/x?y=z&amp;w=1\"/>\n",
      "<row key='k' value='The value of this attribute is a longer piece of text' lang=\"en\">",
      "cell</row>\n",
      "<link rel=\"stylesheet\" type=\"text/css\" media=\"screen, print\" title=\"Default\"/>\n",
  };
  std::string text;
  // Only whole pieces are added and nothing is trimmed, so the text can exceed size by less than
  // one piece but never stops inside a tag.
  for (std::size_t i = 0; text.size() < size; ++i) text += tags[i % 4];
  return text;
}

// Widens each byte with a zero high byte, so 'A' becomes 41 00. That is correct for ASCII input
// only, and no byte order mark is written.
std::string utf16Le(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// Family and enc must describe the same encoding as text. Each benchmark iteration walks the whole
// buffer, starting every token where the last one ended, and needs the final token to stop exactly
// at end.
template <class Family, bool FastAscii>
void scanAll(benchmark::State& state, const Encoding* enc, const std::string& text) {
  const char* const end = text.data() + text.size();
  std::size_t tokens = 0;
  for (auto _ : state) {
    const char* p = text.data();
    while (p != end) {
      const char* next = p;
      const TokenKind kind = Scanner<Family>::template scanContentWith<FastAscii>(enc, p, end, &next);
      // This relies on the order of the enumerators: Invalid and those before it abort the run.
      // SkipWithError does not leave the loop by itself, hence the return.
      if (kind <= TokenKind::Invalid) {
        state.SkipWithError("unexpected token");
        return;
      }
      p = next;
      ++tokens;
    }
    benchmark::DoNotOptimize(p);
  }
  // Counts encoded bytes, so a UTF-16LE run reports two bytes for each ASCII character.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  // tokens accumulates over all iterations; kIsRate divides it by the elapsed time.
  state.counters["tokens"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
}

constexpr std::size_t sampleSize = 1 << 20;

template <bool FastAscii>
void ContentProseUtf8(benchmark::State& state) {
  // The library may call this function several times while settling on an iteration count; the
  // static builds the text once, outside the timed loop.
  static const std::string text = proseText(sampleSize);
  scanAll<SingleByteFamily, FastAscii>(state, &encUtf8, text);
}

template <bool FastAscii>
void ContentUnicodeUtf8(benchmark::State& state) {
  static const std::string text = unicodeText(sampleSize);
  scanAll<SingleByteFamily, FastAscii>(state, &encUtf8, text);
}

template <bool FastAscii>
void ContentAttributesUtf8(benchmark::State& state) {
  static const std::string text = attributeMarkup(sampleSize);
  scanAll<SingleByteFamily, FastAscii>(state, &encUtf8, text);
}

void ContentProseUtf16Le(benchmark::State& state) {
  static const std::string text = utf16Le(proseText(sampleSize));
  scanAll<Utf16LeFamily, true>(state, &encUtf16Le, text);
}

void ContentAttributesUtf16Le(benchmark::State& state) {
  static const std::string text = utf16Le(attributeMarkup(sampleSize));
  scanAll<Utf16LeFamily, true>(state, &encUtf16Le, text);
}

BENCHMARK_TEMPLATE(ContentProseUtf8, true)->Name("ContentProse/UTF-8/fast");
BENCHMARK_TEMPLATE(ContentProseUtf8, false)->Name("ContentProse/UTF-8/plain");
BENCHMARK_TEMPLATE(ContentUnicodeUtf8, true)->Name("ContentUnicode/UTF-8/fast");
BENCHMARK_TEMPLATE(ContentUnicodeUtf8, false)->Name("ContentUnicode/UTF-8/plain");
BENCHMARK_TEMPLATE(ContentAttributesUtf8, true)->Name("ContentAttributes/UTF-8/fast");
BENCHMARK_TEMPLATE(ContentAttributesUtf8, false)->Name("ContentAttributes/UTF-8/plain");
BENCHMARK(ContentProseUtf16Le)->Name("ContentProse/UTF-16LE");
BENCHMARK(ContentAttributesUtf16Le)->Name("ContentAttributes/UTF-16LE");

}  // namespace
}  // namespace morvu::detail

// Defines main, so it has to stand outside the namespaces.
BENCHMARK_MAIN();
