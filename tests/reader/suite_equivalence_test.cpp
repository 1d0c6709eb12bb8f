// Every document of the W3C conformance suite, read with the pull reader whole
// (also with raw text pieces) and fed byte by byte, gives the push parser's
// events, positions and verdict.
#include "event_traces.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct SuiteDocument {
  std::string path;
  bool namespaces;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The tests of the flattened catalogue, with their xml:base applied.
std::vector<SuiteDocument> catalogue(const std::string& xmlconf) {
  std::vector<SuiteDocument> documents;
  std::vector<std::string> bases;
  morvu::Parser parser = morvu::Parser::create();
  parser.onStartElement([&](morvu::Name name, morvu::Attributes attributes) {
    const std::string outer = bases.empty() ? std::string() : bases.back();
    const auto base = attributes.find("xml:base");
    bases.push_back(outer + (base ? std::string(*base) : std::string()));
    if (name.local != "TEST") return;
    const auto uri = attributes.find("URI");
    const auto namespaces = attributes.find("NAMESPACE");
    if (uri) documents.push_back({xmlconf + "/" + bases.back() + std::string(*uri), !namespaces || *namespaces == "yes"});
  });
  parser.onEndElement([&](morvu::Name) { bases.pop_back(); });
  const morvu::Result result = parser.parseFile(xmlconf + "/../cleaned/xmlconf-flattened.xml");
  EXPECT_TRUE(result) << result.message;
  return documents;
}

TEST(ReaderSuite, EveryDocumentGivesThePushParsersEventsAndVerdict) {
  const std::string xmlconf = MORVU_CONFORMANCE_XMLCONF;
  if (!std::ifstream(xmlconf + "/../cleaned/xmlconf-flattened.xml"))
    GTEST_SKIP() << "the conformance suite is not installed at " << xmlconf << " (the conformance test installs it)";
  const std::vector<SuiteDocument> documents = catalogue(xmlconf);
  ASSERT_GT(documents.size(), 2000u);
  int failures = 0;
  int unreadable = 0;
  for (const SuiteDocument& document : documents) {
    if (!std::ifstream(document.path) && ++unreadable <= 5) ADD_FAILURE() << "cannot open " << document.path;
    const std::string text = readFile(document.path);
    reader_test::TraceOptions trace;
    trace.namespaces = document.namespaces;
    trace.loadEntities = true;
    // Text before an error depends on how far the pieces reached, so each way of
    // reading is held against the push parser given the same pieces.
    const std::string whole = reader_test::pushTrace(text, trace, document.path);
    const std::string byByte = reader_test::pushTrace(text, trace, document.path, 1);
    morvu::Reader::Options options;
    options.namespaces = document.namespaces;
    struct Way {
      const char* name;
      bool rawText;
      std::size_t pieceSize;  // 0: from memory
    };
    for (const Way way : {Way{"whole", false, 0}, Way{"raw text", true, 0}, Way{"byte by byte", false, 1}}) {
      options.rawText = way.rawText;
      morvu::Reader reader = way.pieceSize ? morvu::Reader::fed(options) : morvu::Reader::fromMemory(text, options);
      reader.setBase(document.path.c_str());
      const std::string actual = reader_test::readerTrace(reader, trace, document.path, text, way.pieceSize);
      const std::string& expected = way.pieceSize ? byByte : whole;
      if (actual == expected) continue;
      if (++failures <= 5)
        ADD_FAILURE() << document.path << " read " << way.name << "\nexpected:\n" << expected << "actual:\n" << actual;
      else
        ADD_FAILURE() << document.path << " read " << way.name;
    }
  }
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(unreadable, 0);
}

}  // namespace
