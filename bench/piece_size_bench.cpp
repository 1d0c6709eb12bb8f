// Cost of a document by how it is pushed: one big token of each kind (a
// comment, a processing instruction, an attribute value, a start tag with
// many attributes, a CDATA section, character data, an internal subset, an
// entity value literal, and tokens full of their own delimiters) parsed in
// one piece, in 1 KiB XML_Parse pieces and in 1 KiB XML_GetBuffer +
// XML_ParseBuffer pieces. The three are timed side by side in every round,
// together with the database export of the ratio benchmark in one piece, the
// speed of ordinary markup. The table shows the median over the rounds of
// each piecewise time divided by the one-piece time of the same round, the
// median one-piece speed, and the median of the one-piece speed divided by
// the export's speed of the same round.
//
//   morvu_piece_size_bench [megabytes (default 20)] [rounds (default 3)] [kind-name-substring]
//   morvu_piece_size_bench --single <kind 0-N | export> <whole|parse|buffer> [megabytes]
// The second form runs one parse, to count its instructions, e.g. with
// valgrind --tool=callgrind, where a loaded machine makes timings useless;
// --list prints the kinds by number.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "export_document.h"
#include "morvu.h"

namespace {

constexpr int kPiece = 1024;

struct TokenKind {
  const char* name;
  std::function<std::string(std::size_t)> document;
};

std::string repeated(std::string_view unit, std::size_t size) {
  std::string out;
  out.reserve(size + unit.size());
  while (out.size() < size) out += unit;
  return out;
}

// `count` attributes padded with `filler` to about `size` bytes in all.
std::string startTag(std::size_t size, std::size_t count, std::string_view filler) {
  const std::size_t valueSize = count ? size / count : 0;
  std::string tag = "<r";
  tag.reserve(size + 64);
  for (std::size_t i = 0; count ? i < count : tag.size() < size; ++i) {
    tag += " a" + std::to_string(i) + "=\"";
    const std::size_t mark = tag.size();
    while (tag.size() < mark + valueSize) tag += filler;
    if (!valueSize) tag += 'v';
    tag += '"';
  }
  return tag + "/>";
}

const TokenKind kKinds[] = {
    {"comment", [](std::size_t n) { return "<r><!--" + repeated("comment text ", n) + "--></r>"; }},
    {"processing instruction", [](std::size_t n) { return "<r><?pi " + repeated("data data ", n) + "?></r>"; }},
    {"attribute value", [](std::size_t n) { return "<r a=\"" + repeated("value ", n) + "\"/>"; }},
    {"start tag, many attributes", [](std::size_t n) { return startTag(n, 0, ""); }},
    {"CDATA section", [](std::size_t n) { return "<r><![CDATA[" + repeated("cdata <text> ", n) + "]]></r>"; }},
    {"character data", [](std::size_t n) { return "<r>" + repeated("caf\xC3\xA9 text\r\n", n) + "</r>"; }},
    {"internal subset, entity declarations",
     [](std::size_t n) {
       std::string subset = "<!DOCTYPE r [";
       for (int i = 0; subset.size() < n; ++i) subset += "<!ENTITY e" + std::to_string(i) + " 'v'>";
       return subset + "]><r/>";
     }},
    {"entity value literal",
     [](std::size_t n) { return "<!DOCTYPE r [<!ENTITY e \"" + repeated("value ", n) + "\">]><r>&e;</r>"; }},
    {"comment full of - and >", [](std::size_t n) { return "<r><!--" + repeated("a - b > c ", n) + "--></r>"; }},
    {"attribute value full of > and '", [](std::size_t n) { return "<r a=\"" + repeated("x > ' y ", n) + "\"/>"; }},
    {"processing instruction full of ? and >",
     [](std::size_t n) { return "<r><?pi " + repeated("a ? b > c ", n) + "?></r>"; }},
    // A raw % would start a parameter-entity reference, which the internal
    // subset does not allow inside a literal: the character reference stands for it.
    {"entity value full of > and &#37;",
     [](std::size_t n) { return "<!DOCTYPE r [<!ENTITY e \"" + repeated("a &#37; b > c ", n) + "\">]><r>&e;</r>"; }},
    {"CDATA section full of ]] and >",
     [](std::size_t n) { return "<r><![CDATA[" + repeated("]] > ]]] ", n) + "]]></r>"; }},
    {"internal subset, mixed declarations",
     [](std::size_t n) {
       std::string subset = "<!DOCTYPE r [";
       for (int i = 0; subset.size() < n; ++i) {
         const std::string k = std::to_string(i);
         subset += "<!ELEMENT e" + k + " (#PCDATA|r)*><!ATTLIST e" + k + " id ID #IMPLIED k CDATA 'v > ]'>";
         subset += "<!ENTITY e" + k + " 'x > ] y'><!ENTITY % p" + k + " 'x'><!NOTATION n" + k + " SYSTEM 'u'>";
         subset += "<!-- note " + k + " > ] --><?pi " + k + " > ]?>\n";
       }
       return subset + "]><r/>";
     }},
    {"start tag, 100 000 attributes", [](std::size_t n) { return startTag(n, 100000, "value "); }},
    {"attribute-list declaration, defaults for every attribute",
     [](std::size_t n) {
       std::string subset = "<!DOCTYPE r [<!ATTLIST r";
       for (int i = 0; subset.size() < n; ++i) subset += " a" + std::to_string(i) + " CDATA 'v'";
       return subset + ">]><r/>";
     }},
};

const TokenKind kExport = {"database export (reference)",
                           [](std::size_t) { return morvu::bench::databaseExport(); }};

enum class Feed { Whole, ParsePieces, BufferPieces };

bool parse(const std::string& doc, Feed feed) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetCharacterDataHandler(parser, [](void*, const XML_Char*, int) {});
  XML_SetCommentHandler(parser, [](void*, const XML_Char*) {});
  XML_SetProcessingInstructionHandler(parser, [](void*, const XML_Char*, const XML_Char*) {});
  XML_SetStartElementHandler(parser, [](void*, const XML_Char*, const XML_Char**) {});
  const int size = static_cast<int>(doc.size());
  bool ok = true;
  if (feed == Feed::Whole) {
    ok = XML_Parse(parser, doc.data(), size, 1) == XML_ParseResult::Ok;
  } else {
    for (int done = 0; ok && done < size; done += kPiece) {
      const int length = std::min(kPiece, size - done);
      const int isFinal = done + length == size;
      if (feed == Feed::ParsePieces) {
        ok = XML_Parse(parser, doc.data() + done, length, isFinal) == XML_ParseResult::Ok;
      } else {
        void* space = XML_GetBuffer(parser, length);
        ok = space != nullptr;
        if (ok) {
          std::memcpy(space, doc.data() + done, static_cast<std::size_t>(length));
          ok = XML_ParseBuffer(parser, length, isFinal) == XML_ParseResult::Ok;
        }
      }
    }
  }
  if (!ok) std::fprintf(stderr, "parse failed: %s\n", XML_ErrorString(XML_GetErrorCode(parser)));
  XML_ParserFree(parser);
  return ok;
}

double secondsFor(const std::string& doc, Feed feed) {
  const auto start = std::chrono::steady_clock::now();
  if (!parse(doc, feed)) std::exit(1);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--list") == 0) {
    for (std::size_t k = 0; k < std::size(kKinds); ++k) std::printf("%zu %s\n", k, kKinds[k].name);
    return 0;
  }
  if (argc >= 4 && std::strcmp(argv[1], "--single") == 0) {
    const bool isExport = std::strcmp(argv[2], "export") == 0;
    const auto kind = static_cast<std::size_t>(std::atoi(argv[2]));
    if (!isExport && kind >= std::size(kKinds)) return 2;
    const std::string how = argv[3];
    const Feed feed = how == "whole" ? Feed::Whole : how == "parse" ? Feed::ParsePieces : Feed::BufferPieces;
    const double megabytes = argc > 4 ? std::atof(argv[4]) : 20.0;
    const TokenKind& shape = isExport ? kExport : kKinds[kind];
    return parse(shape.document(static_cast<std::size_t>(megabytes * 1024 * 1024)), feed) ? 0 : 1;
  }
  const double megabytes = argc > 1 ? std::atof(argv[1]) : 20.0;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const char* filter = argc > 3 ? argv[3] : "";
  const auto size = static_cast<std::size_t>(megabytes * 1024 * 1024);
  const std::string exportDoc = kExport.document(0);
  const double exportMegabytes = static_cast<double>(exportDoc.size()) / 1e6;
  std::printf("%.1f MB documents, %d B pieces, median of %d rounds; MB/s in 10^6 bytes\n\n", megabytes, kPiece,
              rounds);
  std::printf(
      "| token kind | one piece (s) | XML_Parse pieces / one piece | XML_GetBuffer pieces / one piece "
      "| one piece MB/s | one-piece speed / export speed |\n");
  std::printf("|---|---|---|---|---|---|\n");
  auto row = [&](const TokenKind& kind, const std::string& doc) {
    const double docMegabytes = static_cast<double>(doc.size()) / 1e6;
    std::vector<double> whole, parseRatio, bufferRatio, speed, speedRatio;
    for (int round = 0; round < rounds; ++round) {
      const double reference = secondsFor(exportDoc, Feed::Whole);
      const double one = secondsFor(doc, Feed::Whole);
      const double parsePieces = secondsFor(doc, Feed::ParsePieces);
      const double bufferPieces = secondsFor(doc, Feed::BufferPieces);
      whole.push_back(one);
      parseRatio.push_back(parsePieces / one);
      bufferRatio.push_back(bufferPieces / one);
      speed.push_back(docMegabytes / one);
      speedRatio.push_back((docMegabytes / one) / (exportMegabytes / reference));
    }
    std::printf("| %s | %.3f | %.2f | %.2f | %.0f | %.2f |\n", kind.name, median(whole), median(parseRatio),
                median(bufferRatio), median(speed), median(speedRatio));
    std::fflush(stdout);
  };
  row(kExport, exportDoc);
  for (const TokenKind& kind : kKinds)
    if (std::strstr(kind.name, filter)) row(kind, kind.document(size));
  return 0;
}
