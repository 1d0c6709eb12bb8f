// morvu against libxml2's SAX2 push parser on data-centric documents, in one
// process. Each round parses every document once with each contender (the
// order alternates between rounds); the figure printed is the median over the
// rounds of libxml2's time divided by morvu's, i.e. morvu's speed relative to
// libxml2 (above 1 = morvu is faster). Separate runs on a busy machine swing
// too much to compare absolute times; the per-round ratio does not.
//
// The handlers do what a consumer does: measure every element and attribute
// name and value with strlen and look at the text.
//
// Usage: morvu_ratio_bench [rounds] [document-name-substring]
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "morvu.h"
#include "morvu_reader.hpp"
#include "export_document.h"
#include "utf16_text.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlreader.h>

namespace {

constexpr std::size_t kPieceSize = 64u << 10;

// ---------------------------------------------------------------------------
// Documents

std::string readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A code list: one element per line with 3 to 6 attributes.
std::string codeList() {
  std::string doc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<iso_3166_entries>\n";
  static const char* const names[] = {"Afghanistan", "Aland Islands", "Albania", "Algeria", "American Samoa",
                                      "Andorra", "Angola", "Anguilla", "Antarctica", "Antigua and Barbuda"};
  for (int i = 0; i < 200000; ++i) {
    const char* name = names[i % 10];
    const char a = static_cast<char>('A' + i % 26), b = static_cast<char>('A' + i / 26 % 26);
    doc += "\t<iso_3166_entry\n\t\talpha_2_code=\"";
    doc += a;
    doc += b;
    doc += "\"\n\t\talpha_3_code=\"";
    doc += a;
    doc += b;
    doc += static_cast<char>('A' + i / 676 % 26);
    doc += "\"\n\t\tnumeric_code=\"" + std::to_string(i % 1000) + "\"";
    if (i % 3 == 0) doc += "\n\t\tcommon_name=\"" + std::string(name) + "\"";
    doc += "\n\t\tname=\"" + std::string(name) + "\"";
    if (i % 2 == 0) doc += "\n\t\tofficial_name=\"Republic of " + std::string(name) + "\"";
    doc += " />\n";
  }
  return doc + "</iso_3166_entries>\n";
}

// The shared-mime-info database as installed, or a lookalike.
std::string mimeDatabase() {
  std::string installed = readFile("/usr/share/mime/packages/freedesktop.org.xml");
  if (!installed.empty()) return installed;
  std::string doc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
  for (int i = 0; i < 20000; ++i) {
    const std::string n = std::to_string(i);
    doc += "  <mime-type type=\"application/x-type" + n + "\">\n    <comment>Type " + n + " document</comment>\n";
    doc += "    <comment xml:lang=\"de\">Dokument vom Typ " + n + "</comment>\n";
    doc += "    <comment xml:lang=\"fr\">document de type " + n + "</comment>\n";
    doc += "    <magic priority=\"50\">\n      <match type=\"string\" value=\"T" + n + "\" offset=\"0\"/>\n";
    doc += "    </magic>\n    <glob pattern=\"*.t" + n + "\"/>\n  </mime-type>\n";
  }
  return doc + "</mime-info>\n";
}

// A SOAP envelope around an Atom feed; namespaces declared on many elements.
std::string soapAtomFeed() {
  std::string doc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
      "<soap:Header><wsa:Action xmlns:wsa=\"http://www.w3.org/2005/08/addressing\">urn:feed</wsa:Action>"
      "</soap:Header>\n<soap:Body>\n<feed xmlns=\"http://www.w3.org/2005/Atom\" xml:lang=\"en\">\n";
  for (int i = 0; i < 60000; ++i) {
    const std::string n = std::to_string(i);
    doc += "<entry xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:media=\"http://search.yahoo.com/mrss/\">\n";
    doc += " <title type=\"text\">Entry number " + n + "</title>\n";
    doc += " <link rel=\"alternate\" type=\"text/html\" href=\"http://example.com/e/" + n + "\"/>\n";
    doc += " <id>urn:uuid:1225c695-cfb8-4ebb-aaaa-" + n + "</id>\n <updated>2024-05-01T12:00:00Z</updated>\n";
    doc += " <dc:creator>Author " + std::to_string(i % 50) + "</dc:creator>\n";
    doc += " <media:thumbnail url=\"http://example.com/t/" + n + ".jpg\" width=\"64\" height=\"64\"/>\n";
    doc += " <summary xmlns:xhtml=\"http://www.w3.org/1999/xhtml\" type=\"xhtml\"><xhtml:p>Short summary of "
           "entry " + n + ".</xhtml:p></summary>\n";
    doc += "</entry>\n";
  }
  return doc + "</feed>\n</soap:Body>\n</soap:Envelope>\n";
}

// A UTF-8 document in UTF-16LE, with the encoding declaration changed accordingly.
std::string toUtf16Le(std::string utf8) {
  const std::string from = "encoding=\"UTF-8\"", to = "encoding=\"UTF-16\"";
  if (const std::size_t at = utf8.find(from); at != std::string::npos) utf8.replace(at, from.size(), to);
  return morvu::bench::utf8ToUtf16Le(utf8);
}

std::string databaseExportUtf16() { return toUtf16Le(morvu::bench::databaseExport()); }

// Multilingual prose: about a quarter of the bytes are non-ASCII, inline
// markup every twenty words or so.
std::string multilingualProse() {
  static const char* const sentences[] = {
      "The committee met on Tuesday to discuss the budget for the coming year and agreed on most points. ",
      "\xE4\xBC\x9A\xE8\xAE\xAE\xE5\x9C\xA8\xE6\x98\x9F\xE6\x9C\x9F\xE4\xBA\x8C\xE4\xB8\xBE\xE8\xA1\x8C\xEF\xBC\x8C"
      "\xE8\xAE\xA8\xE8\xAE\xBA\xE4\xBA\x86\xE6\x9D\xA5\xE5\xB9\xB4\xE7\x9A\x84\xE9\xA2\x84\xE7\xAE\x97\xE3\x80\x82 ",
      "Most members supported the proposal, although a few asked for more time to read the figures. ",
      "\xCE\x97 \xCE\xB5\xCF\x80\xCE\xB9\xCF\x84\xCF\x81\xCE\xBF\xCF\x80\xCE\xAE \xCF\x83\xCF\x85\xCE\xBD\xCE\xB5"
      "\xCE\xB4\xCF\x81\xCE\xAF\xCE\xB1\xCF\x83\xCE\xB5 \xCF\x84\xCE\xB7\xCE\xBD \xCE\xA4\xCF\x81\xCE\xAF\xCF\x84"
      "\xCE\xB7. ",
      "The report will be published next month, after the final review by the board of directors. ",
      "Le comit\xC3\xA9 a approuv\xC3\xA9 la r\xC3\xA9\x66orme apr\xC3\xA8s un d\xC3\xA9\x62\x61t anim\xC3\xA9 et "
      "tr\xC3\xA8s d\xC3\xA9taill\xC3\xA9. ",
      "Nobody expected the discussion to last so long, but everyone left the room satisfied. ",
  };
  static const char* const inlines[] = {"<em>", "</em>", "<a href=\"#n\">", "</a>", "<b>", "</b>"};
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<book>\n";
  std::size_t s = 0, markup = 0;
  while (doc.size() < (8u << 20)) {
    doc += "<p>";
    for (int k = 0; k < 8; ++k) {
      const char* sentence = sentences[s++ % std::size(sentences)];
      const char* space = std::strchr(sentence + 20, ' ');
      if (space && k % 2 == 0) {
        const char* open = inlines[markup % 3 * 2];
        const char* close = inlines[markup % 3 * 2 + 1];
        ++markup;
        doc.append(sentence, space);
        doc += ' ';
        doc += open;
        doc += "note";
        doc += close;
        doc += space;
      } else {
        doc += sentence;
      }
    }
    doc += "</p>\n";
  }
  return doc + "</book>\n";
}

// Internal entities, nested and with markup, referenced throughout.
std::string entityDocument() {
  std::string doc =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE doc [\n"
      "<!ELEMENT doc (entry*)>\n"
      "<!ENTITY product \"morvu streaming parser\">\n"
      "<!ENTITY company \"Example Systems &#38;amp; Co.\">\n"
      "<!ENTITY notice \"This text is <b>important</b> and mentions &product; twice: &product;.\">\n"
      "<!ENTITY signature \"<sig><name>&company;</name><date>2026-12-20</date></sig>\">\n"
      "<!ENTITY boiler \"Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor.\">\n"
      "]>\n<doc>\n";
  for (std::size_t i = 0; doc.size() < (4u << 20); ++i) {
    doc += "<entry>About &product;: &notice; &boiler; Written by &company;.";
    if (i % 4 == 0) doc += "&signature;";
    doc += " Plain text between the references, &amp; a predefined one.</entry>\n";
  }
  return doc + "</doc>\n";
}

// A SOAP request of 225 bytes.
const char kSmallMessage[] =
    "<?xml version=\"1.0\"?>\n"
    "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\">"
    "<s:Body><m:GetPrice xmlns:m=\"http://example.com/prices\"><m:Item id=\"42\">Apples</m:Item>"
    "<m:Qty>12</m:Qty></m:GetPrice></s:Body></s:Envelope>\n";

// ---------------------------------------------------------------------------
// Consumer-like handlers

struct Sink {
  std::size_t total = 0;
};

namespace morvuHandlers {
void startElement(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* sink = static_cast<Sink*>(data);
  sink->total += std::strlen(name);
  for (; *attributes; attributes += 2) sink->total += std::strlen(attributes[0]) + std::strlen(attributes[1]);
}
void endElement(void* data, const XML_Char* name) { static_cast<Sink*>(data)->total += std::strlen(name); }
void characterData(void* data, const XML_Char* text, int length) {
  static_cast<Sink*>(data)->total += static_cast<std::size_t>(length) + static_cast<unsigned char>(text[0]);
}
}  // namespace morvuHandlers

void setMorvuHandlers(XML_Parser parser, Sink* sink) {
  XML_SetUserData(parser, sink);
  XML_SetElementHandler(parser, morvuHandlers::startElement, morvuHandlers::endElement);
  XML_SetCharacterDataHandler(parser, morvuHandlers::characterData);
}

namespace peerHandlers {
void startElementNs(void* data, const xmlChar* localName, const xmlChar* prefix, const xmlChar*, int, const xmlChar**,
                    int attributeCount, int, const xmlChar** attributes) {
  auto* sink = static_cast<Sink*>(static_cast<xmlParserCtxtPtr>(data)->_private);
  sink->total += std::strlen(reinterpret_cast<const char*>(localName));
  if (prefix) sink->total += std::strlen(reinterpret_cast<const char*>(prefix));
  for (int k = 0; k < attributeCount; ++k, attributes += 5)
    sink->total += std::strlen(reinterpret_cast<const char*>(attributes[0])) +
                   static_cast<std::size_t>(attributes[4] - attributes[3]);
}
void endElementNs(void* data, const xmlChar* localName, const xmlChar*, const xmlChar*) {
  static_cast<Sink*>(static_cast<xmlParserCtxtPtr>(data)->_private)->total +=
      std::strlen(reinterpret_cast<const char*>(localName));
}
void characters(void* data, const xmlChar* text, int length) {
  static_cast<Sink*>(static_cast<xmlParserCtxtPtr>(data)->_private)->total +=
      static_cast<std::size_t>(length) + text[0];
}
void silentError(void*, xmlErrorPtr) {}
}  // namespace peerHandlers

// The DTD callbacks stay libxml2's own so that entities are known; entities
// are substituted as morvu does.
xmlSAXHandler peerSax() {
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  xmlSAXVersion(&sax, 2);
  sax.startElementNs = peerHandlers::startElementNs;
  sax.endElementNs = peerHandlers::endElementNs;
  sax.characters = peerHandlers::characters;
  sax.ignorableWhitespace = peerHandlers::characters;
  sax.cdataBlock = peerHandlers::characters;
  sax.warning = nullptr;
  sax.error = nullptr;
  sax.serror = peerHandlers::silentError;
  return sax;
}

// ---------------------------------------------------------------------------
// One parse per contender

bool parseMorvu(const std::string& text, bool namespaces, Sink* sink) {
  XML_Parser parser = namespaces ? XML_ParserCreateNS(nullptr, '|') : XML_ParserCreate(nullptr);
  if (!parser) return false;
  setMorvuHandlers(parser, sink);
  bool ok = true;
  for (std::size_t at = 0; ok && at < text.size();) {
    const std::size_t length = std::min(kPieceSize, text.size() - at);
    ok = XML_Parse(parser, text.data() + at, static_cast<int>(length), at + length == text.size()) ==
         XML_ParseResult::Ok;
    at += length;
  }
  if (!ok)
    std::fprintf(stderr, "morvu: %s at %llu:%llu\n", XML_ErrorString(XML_GetErrorCode(parser)),
                 static_cast<unsigned long long>(XML_GetCurrentLineNumber(parser)),
                 static_cast<unsigned long long>(XML_GetCurrentColumnNumber(parser)));
  XML_ParserFree(parser);
  return ok;
}

bool parseLibxml2(const std::string& text, Sink* sink) {
  xmlSAXHandler sax = peerSax();
  // The first four bytes let the push parser detect the encoding.
  xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&sax, nullptr, text.data(), 4, nullptr);
  if (!context) return false;
  context->_private = sink;
  xmlCtxtUseOptions(context, XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_HUGE);
  bool ok = true;
  for (std::size_t at = 4; ok && at < text.size();) {
    const std::size_t length = std::min(kPieceSize, text.size() - at);
    ok = xmlParseChunk(context, text.data() + at, static_cast<int>(length), at + length == text.size()) == 0;
    at += length;
  }
  ok = ok && context->wellFormed;
  if (!ok) std::fprintf(stderr, "libxml2 reported an error\n");
  if (context->myDoc) xmlFreeDoc(context->myDoc);
  xmlFreeParserCtxt(context);
  return ok;
}

// Small messages, `count` of them per sample.
constexpr int kMessagesPerSample = 2000;

bool morvuMessagesFresh(bool namespaces, Sink* sink) {
  const int length = static_cast<int>(sizeof kSmallMessage - 1);
  for (int k = 0; k < kMessagesPerSample; ++k) {
    XML_Parser parser = namespaces ? XML_ParserCreateNS(nullptr, '|') : XML_ParserCreate(nullptr);
    if (!parser) return false;
    setMorvuHandlers(parser, sink);
    const bool ok = XML_Parse(parser, kSmallMessage, length, 1) == XML_ParseResult::Ok;
    XML_ParserFree(parser);
    if (!ok) return false;
  }
  return true;
}

bool morvuMessagesReset(bool namespaces, Sink* sink) {
  const int length = static_cast<int>(sizeof kSmallMessage - 1);
  XML_Parser parser = namespaces ? XML_ParserCreateNS(nullptr, '|') : XML_ParserCreate(nullptr);
  if (!parser) return false;
  bool ok = true;
  for (int k = 0; ok && k < kMessagesPerSample; ++k) {
    if (k) ok = XML_ParserReset(parser, nullptr);
    setMorvuHandlers(parser, sink);
    ok = ok && XML_Parse(parser, kSmallMessage, length, 1) == XML_ParseResult::Ok;
  }
  XML_ParserFree(parser);
  return ok;
}

bool peerMessagesFresh(Sink* sink) {
  const int length = static_cast<int>(sizeof kSmallMessage - 1);
  xmlSAXHandler sax = peerSax();
  for (int k = 0; k < kMessagesPerSample; ++k) {
    xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&sax, nullptr, kSmallMessage, 4, nullptr);
    if (!context) return false;
    context->_private = sink;
    const bool ok = xmlParseChunk(context, kSmallMessage + 4, length - 4, 1) == 0 && context->wellFormed;
    if (context->myDoc) xmlFreeDoc(context->myDoc);
    xmlFreeParserCtxt(context);
    if (!ok) return false;
  }
  return true;
}

bool peerMessagesReset(Sink* sink) {
  const int length = static_cast<int>(sizeof kSmallMessage - 1);
  xmlSAXHandler sax = peerSax();
  xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&sax, nullptr, kSmallMessage, 4, nullptr);
  if (!context) return false;
  context->_private = sink;
  bool ok = true;
  for (int k = 0; ok && k < kMessagesPerSample; ++k) {
    if (k) ok = xmlCtxtResetPush(context, kSmallMessage, 4, nullptr, nullptr) == 0;
    context->_private = sink;
    ok = ok && xmlParseChunk(context, kSmallMessage + 4, length - 4, 1) == 0 && context->wellFormed;
    if (context->myDoc) {
      xmlFreeDoc(context->myDoc);
      context->myDoc = nullptr;
    }
  }
  xmlFreeParserCtxt(context);
  return ok;
}

// ---------------------------------------------------------------------------
// Measurement

using Clock = std::chrono::steady_clock;

double secondsOf(const std::function<bool()>& run) {
  const auto start = Clock::now();
  if (!run()) {
    std::fprintf(stderr, "a parse failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The contenders of one line of the table: the peer and morvu in both modes.
struct Contest {
  std::string name;
  std::function<bool(Sink*)> peer;
  std::function<bool(Sink*)> morvuPlain;
  std::function<bool(Sink*)> morvuNamespaces;
};

struct Outcome {
  double plainRatio, namespaceRatio, peerSeconds, plainSeconds, namespaceSeconds;
};

Outcome runContest(const Contest& contest, int rounds) {
  std::vector<double> plainRatios, namespaceRatios, peerTimes, plainTimes, namespaceTimes;
  Sink sink;
  for (int round = 0; round < rounds; ++round) {
    double peer = 0, plain = 0, ns = 0;
    auto runPeer = [&] { peer = secondsOf([&] { return contest.peer(&sink); }); };
    auto runPlain = [&] { plain = secondsOf([&] { return contest.morvuPlain(&sink); }); };
    auto runNs = [&] { ns = secondsOf([&] { return contest.morvuNamespaces(&sink); }); };
    if (round % 2) {
      runPeer(), runPlain(), runNs();
    } else {
      runNs(), runPlain(), runPeer();
    }
    plainRatios.push_back(peer / plain);
    namespaceRatios.push_back(peer / ns);
    peerTimes.push_back(peer);
    plainTimes.push_back(plain);
    namespaceTimes.push_back(ns);
  }
  if (sink.total == 1) std::puts("");  // keeps the handlers' work observable
  return {median(plainRatios), median(namespaceRatios), median(peerTimes), median(plainTimes),
          median(namespaceTimes)};
}

Contest documentContest(std::string name, const std::string* text) {
  return {std::move(name), [text](Sink* s) { return parseLibxml2(*text, s); },
          [text](Sink* s) { return parseMorvu(*text, false, s); },
          [text](Sink* s) { return parseMorvu(*text, true, s); }};
}

// Documents of `count` lines `<i .../>` with `attributes` attributes each.
std::string uniformElements(int count, int attributes) {
  std::string doc = "<?xml version=\"1.0\"?>\n<list>\n";
  for (int i = 0; i < count; ++i) {
    doc += "<item";
    for (int k = 0; k < attributes; ++k) doc += " a" + std::to_string(k) + "=\"v" + std::to_string(k) + "\"";
    doc += "/>\n";
  }
  return doc + "</list>\n";
}

void printCosts(int rounds) {
  constexpr int kCount = 200000, kAttributes = 4;
  const std::string bare = uniformElements(kCount, 0), attributed = uniformElements(kCount, kAttributes);
  const Outcome elements = runContest(documentContest("elements", &bare), rounds);
  const Outcome withAttributes = runContest(documentContest("attributes", &attributed), rounds);
  auto perElement = [](double seconds) { return seconds * 1e9 / kCount; };
  auto perAttribute = [](double with, double without) { return (with - without) * 1e9 / (kCount * kAttributes); };
  std::printf("\nper-item cost (ns, medians; element = <item/> plus its line break)\n");
  std::printf("%-12s %10s %12s %12s\n", "", "libxml2", "morvu", "morvu NS");
  std::printf("%-12s %10.1f %12.1f %12.1f\n", "element", perElement(elements.peerSeconds),
              perElement(elements.plainSeconds), perElement(elements.namespaceSeconds));
  std::printf("%-12s %10.1f %12.1f %12.1f\n", "attribute",
              perAttribute(withAttributes.peerSeconds, elements.peerSeconds),
              perAttribute(withAttributes.plainSeconds, elements.plainSeconds),
              perAttribute(withAttributes.namespaceSeconds, elements.namespaceSeconds));
}

void printSmallMessages(int rounds) {
  const Contest fresh{"225-byte message, parser per message", peerMessagesFresh,
                      [](Sink* s) { return morvuMessagesFresh(false, s); },
                      [](Sink* s) { return morvuMessagesFresh(true, s); }};
  const Contest reused{"225-byte message, parser reset", peerMessagesReset,
                       [](Sink* s) { return morvuMessagesReset(false, s); },
                       [](Sink* s) { return morvuMessagesReset(true, s); }};
  std::printf("\n%-40s %8s %8s %10s %10s %10s\n", "small messages (us per message)", "ratio", "ratio NS",
              "libxml2", "morvu", "morvu NS");
  for (const Contest* contest : {&fresh, &reused}) {
    const Outcome o = runContest(*contest, rounds);
    const double us = 1e6 / kMessagesPerSample;
    std::printf("%-40s %8.2f %8.2f %10.2f %10.2f %10.2f\n", contest->name.c_str(), o.plainRatio, o.namespaceRatio,
                o.peerSeconds * us, o.plainSeconds * us, o.namespaceSeconds * us);
  }
}

// ---------------------------------------------------------------------------
// Pull readers: morvu's reader against morvu's push handlers (the same work:
// every name and attribute measured, the text looked at), and against
// libxml2's xmlTextReader over the same bytes.

bool readMorvu(const std::string& text, bool namespaces, Sink* sink) {
  morvu::Reader::Options options;
  options.namespaces = namespaces;
  options.positions = false;  // the push handlers ask for none either
  morvu::Reader reader = morvu::Reader::fromMemory(text, options);
  for (;;) {
    const morvu::Event& event = reader.next();
    switch (event.kind) {
      case morvu::EventKind::StartElement:
        sink->total += event.name.local.size() + event.name.uri.size() + event.name.prefix.size();
        for (const morvu::Attribute attribute : event.attributes) sink->total += attribute.name.size() + attribute.value.size();
        break;
      case morvu::EventKind::EndElement:
        sink->total += event.name.local.size() + event.name.uri.size() + event.name.prefix.size();
        break;
      case morvu::EventKind::Text:
        sink->total += event.text.size() + static_cast<unsigned char>(event.text[0]);
        break;
      case morvu::EventKind::EndDocument:
        return true;
      case morvu::EventKind::Error:
        std::fprintf(stderr, "morvu reader: %s at %llu:%llu\n", reader.error().message.data(),
                     static_cast<unsigned long long>(reader.error().line),
                     static_cast<unsigned long long>(reader.error().column));
        return false;
      default:
        break;
    }
  }
}

bool readLibxml2(const std::string& text, Sink* sink) {
  xmlTextReaderPtr reader = xmlReaderForMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                               XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_HUGE);
  if (!reader) return false;
  xmlTextReaderSetErrorHandler(reader, [](void*, const char*, xmlParserSeverities, xmlTextReaderLocatorPtr) {}, nullptr);
  auto length = [](const xmlChar* s) { return s ? std::strlen(reinterpret_cast<const char*>(s)) : 0; };
  int status;
  while ((status = xmlTextReaderRead(reader)) == 1) {
    switch (xmlTextReaderNodeType(reader)) {
      case XML_READER_TYPE_ELEMENT: {
        const std::size_t name = length(xmlTextReaderConstLocalName(reader)) + length(xmlTextReaderConstPrefix(reader));
        sink->total += name;
        if (xmlTextReaderIsEmptyElement(reader)) sink->total += name;  // its end, as a push parser reports it
        while (xmlTextReaderMoveToNextAttribute(reader) == 1)
          sink->total += length(xmlTextReaderConstName(reader)) + length(xmlTextReaderConstValue(reader));
        break;
      }
      case XML_READER_TYPE_END_ELEMENT:
        sink->total += length(xmlTextReaderConstLocalName(reader)) + length(xmlTextReaderConstPrefix(reader));
        break;
      case XML_READER_TYPE_TEXT:
      case XML_READER_TYPE_CDATA:
      case XML_READER_TYPE_WHITESPACE:
      case XML_READER_TYPE_SIGNIFICANT_WHITESPACE: {
        const xmlChar* value = xmlTextReaderConstValue(reader);
        sink->total += length(value) + (value ? value[0] : 0);
        break;
      }
      default:
        break;
    }
  }
  xmlFreeTextReader(reader);
  if (status != 0) std::fprintf(stderr, "libxml2 reader reported an error\n");
  return status == 0;
}

// Per document: the reader's cost over the push parser's (below 1.15 is the
// aim), and its speed over xmlTextReader's (2 or more), medians of rounds.
void printReaderColumns(const char* name, const std::string& text, int rounds) {
  std::vector<double> plainCost, namespaceCost, plainSpeed, namespaceSpeed;
  Sink sink;
  for (int round = 0; round < rounds; ++round) {
    double push = 0, pull = 0, pushNs = 0, pullNs = 0, peer = 0;
    auto runs = {std::function<void()>([&] { push = secondsOf([&] { return parseMorvu(text, false, &sink); }); }),
                 std::function<void()>([&] { pull = secondsOf([&] { return readMorvu(text, false, &sink); }); }),
                 std::function<void()>([&] { pushNs = secondsOf([&] { return parseMorvu(text, true, &sink); }); }),
                 std::function<void()>([&] { pullNs = secondsOf([&] { return readMorvu(text, true, &sink); }); }),
                 std::function<void()>([&] { peer = secondsOf([&] { return readLibxml2(text, &sink); }); })};
    std::vector<std::function<void()>> order(runs);
    if (round % 2) std::reverse(order.begin(), order.end());
    for (auto& run : order) run();
    plainCost.push_back(pull / push);
    namespaceCost.push_back(pullNs / pushNs);
    plainSpeed.push_back(peer / pull);
    namespaceSpeed.push_back(peer / pullNs);
  }
  if (sink.total == 1) std::puts("");
  std::printf("%-40s %10.2f %10.2f %10.2f %10.2f\n", name, median(plainCost), median(namespaceCost), median(plainSpeed),
              median(namespaceSpeed));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  const char* filter = argc > 2 ? argv[2] : "";
  xmlInitParser();

  struct NamedDocument {
    const char* name;
    std::string (*make)();
  };
  const NamedDocument documents[] = {
      {"database export", morvu::bench::databaseExport},
      {"code list", codeList},
      {"MIME-type database", mimeDatabase},
      {"SOAP envelope around an Atom feed", soapAtomFeed},
      {"database export, UTF-16LE", databaseExportUtf16},
      {"multilingual prose", multilingualProse},
      {"internal subset, entities throughout", entityDocument},
  };
  std::printf("morvu speed / libxml2 SAX2 push speed, median of %d interleaved rounds, 64 KiB pieces\n", rounds);
  std::printf("%-40s %8s %8s %9s %10s %10s %10s\n", "document", "ratio", "ratio NS", "MB", "libxml2 ms",
              "morvu ms", "morvu NS ms");
  for (const NamedDocument& doc : documents) {
    if (!std::strstr(doc.name, filter)) continue;
    const std::string text = doc.make();
    const Outcome o = runContest(documentContest(doc.name, &text), rounds);
    std::printf("%-40s %8.2f %8.2f %9.2f %10.2f %10.2f %10.2f\n", doc.name, o.plainRatio, o.namespaceRatio,
                static_cast<double>(text.size()) / 1e6, o.peerSeconds * 1e3, o.plainSeconds * 1e3,
                o.namespaceSeconds * 1e3);
    std::fflush(stdout);
  }
  std::printf("\n%-40s %10s %10s %10s %10s\n", "pull reader (cost / push; speed / xmlTextReader)", "cost",
              "cost NS", "speed", "speed NS");
  for (const NamedDocument& doc : documents)
    if (std::strstr(doc.name, filter)) printReaderColumns(doc.name, doc.make(), rounds);
  if (!*filter || std::strstr("costs", filter)) printCosts(rounds);
  if (!*filter || std::strstr("messages", filter)) printSmallMessages(rounds);
  xmlCleanupParser();
  return 0;
}
