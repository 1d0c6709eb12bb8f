// Cost of a document by how it is pushed: one big token of each kind (a
// comment, a processing instruction, an attribute value, a start tag with
// many attributes, a CDATA section, character data, an internal subset, an
// entity value literal) parsed in one piece, in 1 KiB XML_Parse pieces and in
// 1 KiB XML_GetBuffer + XML_ParseBuffer pieces. The three are timed side by
// side in every round; the table shows the median over the rounds of each
// piecewise time divided by the one-piece time of the same round.
//
//   morvu_piece_size_bench [megabytes (default 20)] [rounds (default 3)]
//   morvu_piece_size_bench --single <kind 0-7> <whole|parse|buffer> [megabytes]
// The second form runs one parse, to count its instructions, e.g. with
// valgrind --tool=callgrind, where a loaded machine makes timings useless.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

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

const TokenKind kKinds[] = {
    {"comment", [](std::size_t n) { return "<r><!--" + repeated("comment text ", n) + "--></r>"; }},
    {"processing instruction", [](std::size_t n) { return "<r><?pi " + repeated("data data ", n) + "?></r>"; }},
    {"attribute value", [](std::size_t n) { return "<r a=\"" + repeated("value ", n) + "\"/>"; }},
    {"start tag, many attributes",
     [](std::size_t n) {
       std::string tag = "<r";
       for (int i = 0; tag.size() < n; ++i) tag += " a" + std::to_string(i) + "=\"v\"";
       return tag + "/>";
     }},
    {"CDATA section", [](std::size_t n) { return "<r><![CDATA[" + repeated("cdata <text> ", n) + "]]></r>"; }},
    {"character data", [](std::size_t n) { return "<r>" + repeated("caf\xC3\xA9 text\r\n", n) + "</r>"; }},
    {"internal subset",
     [](std::size_t n) {
       std::string subset = "<!DOCTYPE r [";
       for (int i = 0; subset.size() < n; ++i) subset += "<!ENTITY e" + std::to_string(i) + " 'v'>";
       return subset + "]><r/>";
     }},
    {"entity value literal",
     [](std::size_t n) { return "<!DOCTYPE r [<!ENTITY e \"" + repeated("value ", n) + "\">]><r>&e;</r>"; }},
};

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
  if (argc >= 4 && std::strcmp(argv[1], "--single") == 0) {
    const auto kind = static_cast<std::size_t>(std::atoi(argv[2]));
    if (kind >= std::size(kKinds)) return 2;
    const std::string how = argv[3];
    const Feed feed = how == "whole" ? Feed::Whole : how == "parse" ? Feed::ParsePieces : Feed::BufferPieces;
    const double megabytes = argc > 4 ? std::atof(argv[4]) : 20.0;
    return parse(kKinds[kind].document(static_cast<std::size_t>(megabytes * 1024 * 1024)), feed) ? 0 : 1;
  }
  const double megabytes = argc > 1 ? std::atof(argv[1]) : 20.0;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const auto size = static_cast<std::size_t>(megabytes * 1024 * 1024);
  std::printf("%.1f MB documents, %d B pieces, median of %d rounds\n\n", megabytes, kPiece, rounds);
  std::printf("| token kind | one piece (s) | XML_Parse pieces / one piece | XML_GetBuffer pieces / one piece |\n");
  std::printf("|---|---|---|---|\n");
  for (const TokenKind& kind : kKinds) {
    const std::string doc = kind.document(size);
    std::vector<double> whole, parseRatio, bufferRatio;
    for (int round = 0; round < rounds; ++round) {
      const double one = secondsFor(doc, Feed::Whole);
      const double parsePieces = secondsFor(doc, Feed::ParsePieces);
      const double bufferPieces = secondsFor(doc, Feed::BufferPieces);
      whole.push_back(one);
      parseRatio.push_back(parsePieces / one);
      bufferRatio.push_back(bufferPieces / one);
    }
    std::printf("| %s | %.3f | %.2f | %.2f |\n", kind.name, median(whole), median(parseRatio), median(bufferRatio));
    std::fflush(stdout);
  }
  return 0;
}
