// morvu against libxml2's SAX2 push parser and RapidXML, an in-situ DOM
// parser, in one process. Each round parses a document once with each
// contender (the order reverses from round to round); the figures printed are
// medians over the rounds of per-round speed ratios: morvu / libxml2 (above 1 =
// morvu is faster), morvu / RapidXML and RapidXML / libxml2. Separate runs on a
// busy machine swing too much to compare absolute times; the per-round ratio
// does not.
//
// The handlers do what a consumer does: measure every element and attribute
// name and value with strlen and look at the text. RapidXML's contender does
// the same on its tree: it walks every node and reads the name, attribute and
// text lengths RapidXML stored (it keeps no text of only white space between
// tags, so that costs it nothing to measure). Its time counts copying the
// document into a buffer allocated once (an in-situ parse overwrites its
// input, and a caller keeps its document), the parse with the default flags,
// the walk and freeing the tree. RapidXML has no namespaces: morvu's namespace-aware column is
// compared with RapidXML's only mode. It reads neither UTF-16 nor a DTD, so it
// sits out the UTF-16 export and the internal subset ("-"). Its tree takes
// several times the document's size; the process keeps freed memory (as a
// long-running one does) so that a parse does not pay for mapping that
// memory anew, which would otherwise make up most of RapidXML's time on the
// large documents.
//
// Real files of the machine (keyboard rules, SVG, a software bill of
// materials, checker configuration, an Atom feed, a policy file with
// translations) join the table where installed; small ones are parsed several
// times per sample.
//
// Usage: morvu_ratio_bench [rounds] [document-name-substring]
//        morvu_ratio_bench --unit <element|attribute|reference|prefixed> <units> <contender>
// The second form parses one generated document once, for instruction counts
// under Callgrind: bench/unit_costs.sh turns them into costs per unit.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "morvu.h"
#include "morvu_reader.hpp"
#include "export_document.h"
#include "utf16_text.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlreader.h>

#ifdef MORVU_BENCH_WITH_RAPIDXML
#include <rapidxml/rapidxml.hpp>
#endif

namespace {

// Both contenders get their input in pieces of this size, so neither gains from fewer calls.
constexpr std::size_t kPieceSize = 64u << 10;

// ---------------------------------------------------------------------------
// Documents


std::string readFile(const char* path) {
  // Binary mode keeps the line ends as stored. A file that can't be opened gives an empty string,
  // which mimeDatabase takes as not installed.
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
  // Real lists write `&amp;` where a name has an ampersand.
  static const char* const names[] = {"Afghanistan", "Aland Islands", "Albania", "Algeria", "American Samoa",
                                      "Andorra", "Angola", "Anguilla", "Bosnia &amp; Herzegovina",
                                      "Antigua &amp; Barbuda"};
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
  // With the installed file, the size and the content depend on the machine, so figures for this
  // document compare only between runs on the same installation.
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
    // Both prefixes are declared afresh on every entry, and the summary adds a third, so a
    // namespace-aware parser opens and drops three bindings per entry, 60000 times over.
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
  // Only the first match is replaced, which is the declaration at the start. This has to come
  // before the conversion, since afterwards each character takes two bytes and the search would
  // find nothing. Text without the declaration is converted as it is.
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
  // Both counters run on across paragraphs. With eight sentences per paragraph and seven to choose
  // from, each paragraph starts one sentence further on than the last.
  std::size_t s = 0, markup = 0;
  while (doc.size() < (8u << 20)) {
    doc += "<p>";
    for (int k = 0; k < 8; ++k) {
      const char* sentence = sentences[s++ % std::size(sentences)];
      // Looks for a space from byte 20 on, so every sentence must be at least that long. Byte 20
      // may fall inside a multi-byte character, but a space byte never occurs within one in UTF-8,
      // so the split lands between characters.
      const char* space = std::strchr(sentence + 20, ' ');
      if (space && k % 2 == 0) {
        // The array holds opening and closing tags in pairs, so the index is doubled: markup 4
        // gives 4 % 3 * 2 = 2, the link's opening tag, and 3, its closing tag.
        const char* open = inlines[markup % 3 * 2];
        const char* close = inlines[markup % 3 * 2 + 1];
        ++markup;
        // Appends the characters from the start of the sentence up to, but not including, the
        // space. The first sentence becomes "The committee met on <em>note</em> Tuesday to
        // discuss" and so on.
        doc.append(sentence, space);
        doc += ' ';
        doc += open;
        doc += "note";
        doc += close;
        // space is a pointer into the sentence, so this appends the rest of it, beginning with the
        // space itself.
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
  // The limit applies to the text with its references unexpanded. Every fourth entry adds
  // signature, which brings in markup of its own and one more use of company.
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
// Real files of the machine, where installed

// The first of `candidates` that can be read, or nothing.
std::vector<std::string> firstInstalled(std::initializer_list<const char*> candidates) {
  for (const char* path : candidates)
    if (std::string text = readFile(path); !text.empty()) return {std::move(text)};
  return {};
}

// Every file of `directory` ending in `suffix`, in name order.
std::vector<std::string> allInstalled(const char* directory, const char* suffix) {
  std::error_code error;
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error))
    if (entry.path().string().ends_with(suffix)) paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> texts;
  for (const auto& path : paths)
    if (std::string text = readFile(path.c_str()); !text.empty()) texts.push_back(std::move(text));
  return texts;
}

std::vector<std::string> keyboardRules() {
  return firstInstalled({"/usr/share/X11/xkb/rules/evdev.xml", "/usr/share/X11/xkb/rules/base.xml"});
}
std::vector<std::string> svgLogo() {
  return firstInstalled({"/usr/share/icons/hicolor/scalable/apps/gvim.svg",
                         "/usr/share/icons/hicolor/scalable/apps/org.gnome.Settings.svg"});
}
// A logo traced into thousands of paths with long coordinate attributes.
std::vector<std::string> tracedSvgLogo() {
  return firstInstalled({"/usr/lib/google-cloud-sdk/platform/gsutil/third_party/requests/ext/requests-logo.svg"});
}
std::vector<std::string> billOfMaterials() {
  return firstInstalled({"/usr/lib/google-cloud-sdk/platform/google_appengine/google/appengine/tools/java/jetty12/"
                         "jetty-home/jetty-home-12.0.20-cyclonedx.xml"});
}
std::vector<std::string> checkerConfiguration() {
  return allInstalled("/usr/lib/x86_64-linux-gnu/cppcheck/cfg", ".cfg");
}
std::vector<std::string> atomFeed() {
  const char* const directory = "/usr/lib/google-cloud-sdk/platform/gsutil/third_party/chardet/tests/utf-8/";
  std::vector<std::string> texts;
  for (const char* name : {"anitabee.blogspot.com.xml", "boobooo.blogspot.com.xml"})
    if (std::string text = readFile((std::string(directory) + name).c_str()); !text.empty())
      texts.push_back(std::move(text));
  return texts;
}
std::vector<std::string> translatedPolicy() {
  return firstInstalled({"/usr/share/polkit-1/actions/org.freedesktop.packagekit.policy",
                         "/usr/share/polkit-1/actions/org.freedesktop.policykit.policy"});
}
std::vector<std::string> installedCodeList() { return firstInstalled({"/usr/share/xml/iso-codes/iso_639-3.xml"}); }

// ---------------------------------------------------------------------------
// Consumer-like handlers

struct Sink {
  // Both contenders add to this. runContest reads it at the end, so the compiler can't drop the
  // work done in the handlers.
  std::size_t total = 0;
};

namespace morvuHandlers {
void startElement(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* sink = static_cast<Sink*>(data);
  sink->total += std::strlen(name);
  // The array alternates names and values and ends with a null pointer, hence the step of two.
  for (; *attributes; attributes += 2) sink->total += std::strlen(attributes[0]) + std::strlen(attributes[1]);
}
void endElement(void* data, const XML_Char* name) { static_cast<Sink*>(data)->total += std::strlen(name); }
void characterData(void* data, const XML_Char* text, int length) {
  // The text comes with a length and is not null-terminated, so strlen is no option here. Reading
  // the first byte makes the handler touch the data; it relies on the text not being empty. The
  // cast keeps bytes above 127 from counting as negative.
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
  // The callback data is the parser context, because no user data is given when it is created. The
  // library's own DTD callbacks need the context there, so the sink travels in its _private field.
  auto* sink = static_cast<Sink*>(static_cast<xmlParserCtxtPtr>(data)->_private);
  sink->total += std::strlen(reinterpret_cast<const char*>(localName));
  if (prefix) sink->total += std::strlen(reinterpret_cast<const char*>(prefix));
  // libxml2 passes five pointers per attribute: local name, prefix, URI, and the start and end of
  // the value. The value is not null-terminated, so its length is the difference of the last two;
  // a value of "42" adds 2.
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
  // Installs the default callbacks and the version mark first; the assignments after it replace
  // those that report content. In the other order they would be lost.
  xmlSAXVersion(&sax, 2);
  sax.startElementNs = peerHandlers::startElementNs;
  sax.endElementNs = peerHandlers::endElementNs;
  sax.characters = peerHandlers::characters;
  sax.ignorableWhitespace = peerHandlers::characters;
  sax.cdataBlock = peerHandlers::characters;
  sax.warning = nullptr;
  sax.error = nullptr;
  // With a structured handler in place errors stay off the terminal during the timed parse;
  // parseLibxml2 checks the parser's state instead and prints one line itself.
  sax.serror = peerHandlers::silentError;
  return sax;
}

// ---------------------------------------------------------------------------
// One parse per contender

bool parseMorvu(const std::string& text, bool namespaces, Sink* sink) {
  // In namespace mode of the Expat interface a name arrives as URI, separator and local name, so
  // the handlers measure longer strings than in plain mode.
  XML_Parser parser = namespaces ? XML_ParserCreateNS(nullptr, '|') : XML_ParserCreate(nullptr);
  if (!parser) return false;
  setMorvuHandlers(parser, sink);
  bool ok = true;
  for (std::size_t at = 0; ok && at < text.size();) {
    const std::size_t length = std::min(kPieceSize, text.size() - at);
    // The last argument is true only for the piece that reaches the end of the text, which tells
    // the parser to check that the document is complete.
    ok = XML_Parse(parser, text.data() + at, static_cast<int>(length), at + length == text.size()) ==
         XML_ParseResult::Ok;
    at += length;
  }
  // The error code and position belong to the parser, so they are printed before it is freed.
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
  // Must be set before the first xmlParseChunk, as the callbacks dereference it without a check.
  context->_private = sink;
  // Entities are substituted, network access is off, and XML_PARSE_HUGE lifts the library's
  // built-in size limits, which large or entity-heavy input could otherwise run into.
  xmlCtxtUseOptions(context, XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_HUGE);
  bool ok = true;
  // The first four bytes went in when the context was created, so pushing resumes behind them.
  for (std::size_t at = 4; ok && at < text.size();) {
    const std::size_t length = std::min(kPieceSize, text.size() - at);
    ok = xmlParseChunk(context, text.data() + at, static_cast<int>(length), at + length == text.size()) == 0;
    at += length;
  }
  ok = ok && context->wellFormed;
  if (!ok) std::fprintf(stderr, "libxml2 reported an error\n");
  // Freeing the context leaves myDoc alone, so the document made by the default callbacks is freed
  // separately, on success and failure alike.
  if (context->myDoc) xmlFreeDoc(context->myDoc);
  xmlFreeParserCtxt(context);
  return ok;
}

// Small messages, `count` of them per sample.
constexpr int kMessagesPerSample = 2000;

// Sets up and tears down a parser for every message, so on input this small the figure is largely
// about that fixed cost. One failed message ends the sample.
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
    // The first message uses the parser as created; later ones reset it first. In the Expat
    // interface a reset clears the handlers and the user data, so they are installed again before
    // each message.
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
// RapidXML: the document copied into `buffer` (at least one byte longer),
// parsed in place with the default flags, the tree walked as the handlers
// above would see it.
#ifdef MORVU_BENCH_WITH_RAPIDXML
using RapidNode = rapidxml::xml_node<char>;

void walkRapidxml(const rapidxml::xml_document<char>& document, Sink* sink) {
  const RapidNode* node = document.first_node();
  while (node) {
    if (node->type() == rapidxml::node_element) {
      sink->total += node->name_size();
      for (const auto* attribute = node->first_attribute(); attribute; attribute = attribute->next_attribute())
        sink->total += attribute->name_size() + attribute->value_size();
      if (const RapidNode* child = node->first_node()) {
        node = child;
        continue;
      }
      sink->total += node->name_size();  // the end tag
    } else if (node->type() == rapidxml::node_data || node->type() == rapidxml::node_cdata) {
      sink->total += node->value_size() + static_cast<unsigned char>(node->value()[0]);
    }
    while (node) {
      if (const RapidNode* next = node->next_sibling()) {
        node = next;
        break;
      }
      node = node->parent();
      if (node == &document) node = nullptr;
      else sink->total += node->name_size();  // the parent's end tag
    }
  }
}

bool parseRapidxmlInto(rapidxml::xml_document<char>& document, const std::string& text, std::vector<char>& buffer,
                       Sink* sink) {
  std::memcpy(buffer.data(), text.data(), text.size());
  buffer[text.size()] = '\0';
  try {
    document.parse<rapidxml::parse_default>(buffer.data());
  } catch (const rapidxml::parse_error& error) {
    std::fprintf(stderr, "RapidXML: %s at byte %td\n", error.what(), error.where<char>() - buffer.data());
    return false;
  }
  walkRapidxml(document, sink);
  return true;
}

bool parseRapidxml(const std::string& text, std::vector<char>& buffer, Sink* sink) {
  rapidxml::xml_document<char> document;
  return parseRapidxmlInto(document, text, buffer, sink);
}

bool rapidxmlMessagesFresh(Sink* sink) {
  static const std::string message = kSmallMessage;
  std::vector<char> buffer(message.size() + 1);
  for (int k = 0; k < kMessagesPerSample; ++k)
    if (!parseRapidxml(message, buffer, sink)) return false;
  return true;
}

bool rapidxmlMessagesReset(Sink* sink) {
  static const std::string message = kSmallMessage;
  std::vector<char> buffer(message.size() + 1);
  rapidxml::xml_document<char> document;
  for (int k = 0; k < kMessagesPerSample; ++k) {
    document.clear();
    if (!parseRapidxmlInto(document, message, buffer, sink)) return false;
  }
  return true;
}
#endif

// ---------------------------------------------------------------------------
// Measurement

using Clock = std::chrono::steady_clock;

// Ends the program when a parse fails, so the time of an aborted parse never enters a median.
// steady_clock is used because it can't jump when the system time is adjusted.
double secondsOf(const std::function<bool()>& run) {
  const auto start = Clock::now();
  if (!run()) {
    std::fprintf(stderr, "a parse failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The columns of the table.
enum Contender { kLibxml2, kMorvu, kMorvuNamespaces, kRapidxml, kContenders };

using Run = std::function<bool(Sink*)>;

// One line of the table: a run per contender, empty where one sits out.
struct Contest {
  std::string name;
  std::array<Run, kContenders> runs;
};

// Seconds per round and contender.
struct Outcome {
  std::array<std::vector<double>, kContenders> seconds;

  double medianSeconds(Contender c) const { return median(seconds[c]); }
  // Median over the rounds of the speed of `c` divided by that of `reference`.
  double speedRatio(Contender c, Contender reference) const {
    std::vector<double> ratios;
    for (std::size_t round = 0; round < seconds[c].size() && round < seconds[reference].size(); ++round)
      ratios.push_back(seconds[reference][round] / seconds[c][round]);
    return median(ratios);
  }
};

Outcome runContest(const Contest& contest, int rounds) {
  Outcome outcome;
  Sink sink;
  for (int round = 0; round < rounds; ++round) {
    for (int k = 0; k < kContenders; ++k) {
      const auto c = static_cast<Contender>(round % 2 ? k : kContenders - 1 - k);
      if (contest.runs[c]) outcome.seconds[c].push_back(secondsOf([&] { return contest.runs[c](&sink); }));
    }
  }
  if (sink.total == 1) std::puts("");  // keeps the handlers' work observable
  return outcome;
}

// A document of the table: one text or a set of small files parsed one after
// another, `repeats` times per sample.
struct Document {
  std::string name;
  std::vector<std::string> parts;
  bool rapidxmlReadsIt = true;
  int repeats = 1;

  std::size_t bytesPerSample() const {
    std::size_t bytes = 0;
    for (const std::string& part : parts) bytes += part.size();
    return bytes * static_cast<std::size_t>(repeats);
  }
};

// Small files are repeated up to about this many bytes per sample, so that
// each sample lasts long enough to time.
constexpr std::size_t kLeastSampleBytes = 4u << 20;

template <typename ParseOne>
Run overDocument(const Document* document, ParseOne parseOne) {
  return [document, parseOne](Sink* sink) {
    for (int repeat = 0; repeat < document->repeats; ++repeat)
      for (const std::string& part : document->parts)
        if (!parseOne(part, sink)) return false;
    return true;
  };
}

Contest documentContest(const Document& document) {
  Contest contest{document.name, {}};
  contest.runs[kLibxml2] = overDocument(&document, parseLibxml2);
  contest.runs[kMorvu] = overDocument(&document, [](const std::string& t, Sink* s) { return parseMorvu(t, false, s); });
  contest.runs[kMorvuNamespaces] =
      overDocument(&document, [](const std::string& t, Sink* s) { return parseMorvu(t, true, s); });
#ifdef MORVU_BENCH_WITH_RAPIDXML
  if (document.rapidxmlReadsIt) {
    std::size_t largest = 0;
    for (const std::string& part : document.parts) largest = std::max(largest, part.size());
    auto buffer = std::make_shared<std::vector<char>>(largest + 1);
    contest.runs[kRapidxml] = overDocument(
        &document, [buffer](const std::string& t, Sink* s) { return parseRapidxml(t, *buffer, s); });
  }
#endif
  return contest;
}

// "-" where a contender sat out.
void printRatio(double ratio) {
  if (std::isnan(ratio)) std::printf(" %7s", "-");
  else std::printf(" %7.2f", ratio);
}

void printTableHeader(const char* first, const char* size) {
  std::printf("%-42s %15s %15s %8s %8s %30s\n", "", "morvu/libxml2", "morvu/RapidXML", "RapidXML", "",
              "MB/s");
  std::printf("%-42s %7s %7s %7s %7s %8s %8s %7s %7s %7s %8s\n", first, "plain", "NS", "plain", "NS*", "/libxml2",
              size, "libxml2", "morvu", "NS", "RapidXML");
}

void printOutcomeRatios(const Outcome& o) {
  printRatio(o.speedRatio(kMorvu, kLibxml2));
  printRatio(o.speedRatio(kMorvuNamespaces, kLibxml2));
  printRatio(o.speedRatio(kMorvu, kRapidxml));
  printRatio(o.speedRatio(kMorvuNamespaces, kRapidxml));
  std::printf(" ");
  printRatio(o.speedRatio(kRapidxml, kLibxml2));
}

// Documents of `count` lines `<i .../>` with `attributes` attributes each.
std::string uniformElements(int count, int attributes) {
  std::string doc = "<?xml version=\"1.0\"?>\n<list>\n";
  for (int i = 0; i < count; ++i) {
    doc += "<item";
    // With two attributes a line reads <item a0="v0" a1="v1"/>. The names are numbered, so none
    // repeats within a tag.
    for (int k = 0; k < attributes; ++k) doc += " a" + std::to_string(k) + "=\"v" + std::to_string(k) + "\"";
    doc += "/>\n";
  }
  return doc + "</list>\n";
}

void printCosts(int rounds) {
  constexpr int kCount = 200000, kAttributes = 4;
  const Document bare{"elements", {uniformElements(kCount, 0)}};
  const Document attributed{"attributes", {uniformElements(kCount, kAttributes)}};
  const Outcome elements = runContest(documentContest(bare), rounds);
  const Outcome withAttributes = runContest(documentContest(attributed), rounds);
  std::printf("\nper-item cost (ns, medians; element = <item/> plus its line break)\n");
  std::printf("%-12s %10s %10s %10s %10s\n", "", "libxml2", "morvu", "morvu NS", "RapidXML");
  std::printf("%-12s", "element");
  for (int c = 0; c < kContenders; ++c)
    std::printf(" %10.1f", elements.medianSeconds(static_cast<Contender>(c)) * 1e9 / kCount);
  std::printf("\n%-12s", "attribute");
  for (int c = 0; c < kContenders; ++c)
    std::printf(" %10.1f", (withAttributes.medianSeconds(static_cast<Contender>(c)) -
                            elements.medianSeconds(static_cast<Contender>(c))) *
                               1e9 / (kCount * kAttributes));
  std::printf("\n");
}

void printSmallMessages(int rounds) {
  Contest fresh{"225-byte message, parser per message", {}};
  fresh.runs[kLibxml2] = peerMessagesFresh;
  fresh.runs[kMorvu] = [](Sink* s) { return morvuMessagesFresh(false, s); };
  fresh.runs[kMorvuNamespaces] = [](Sink* s) { return morvuMessagesFresh(true, s); };
  Contest reused{"225-byte message, parser reset", {}};
  reused.runs[kLibxml2] = peerMessagesReset;
  reused.runs[kMorvu] = [](Sink* s) { return morvuMessagesReset(false, s); };
  reused.runs[kMorvuNamespaces] = [](Sink* s) { return morvuMessagesReset(true, s); };
#ifdef MORVU_BENCH_WITH_RAPIDXML
  fresh.runs[kRapidxml] = rapidxmlMessagesFresh;
  reused.runs[kRapidxml] = rapidxmlMessagesReset;
#endif
  std::printf("\n");
  printTableHeader("small messages", "");
  for (const Contest* contest : {&fresh, &reused}) {
    const Outcome o = runContest(*contest, rounds);
    std::printf("%-42s", contest->name.c_str());
    printOutcomeRatios(o);
    std::printf(" %8s", "");
    const double bytes = static_cast<double>(sizeof kSmallMessage - 1) * kMessagesPerSample;
    for (int c = 0; c < kContenders; ++c) printRatio(bytes / 1e6 / o.medianSeconds(static_cast<Contender>(c)));
    std::printf("\n");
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
void printReaderColumns(const Document& document, int rounds) {
  std::vector<double> plainCost, namespaceCost, plainSpeed, namespaceSpeed;
  Sink sink;
  for (int round = 0; round < rounds; ++round) {
    double push = 0, pull = 0, pushNs = 0, pullNs = 0, peer = 0;
    // Each part of the document, as often as the main table parses it.
    auto timed = [&](double& seconds, auto parseOne) {
      seconds = secondsOf([&] { return overDocument(&document, parseOne)(&sink); });
    };
    auto runs = {std::function<void()>([&] { timed(push, [](const std::string& t, Sink* k) { return parseMorvu(t, false, k); }); }),
                 std::function<void()>([&] { timed(pull, [](const std::string& t, Sink* k) { return readMorvu(t, false, k); }); }),
                 std::function<void()>([&] { timed(pushNs, [](const std::string& t, Sink* k) { return parseMorvu(t, true, k); }); }),
                 std::function<void()>([&] { timed(pullNs, [](const std::string& t, Sink* k) { return readMorvu(t, true, k); }); }),
                 std::function<void()>([&] { timed(peer, readLibxml2); })};
    std::vector<std::function<void()>> order(runs);
    if (round % 2) std::reverse(order.begin(), order.end());
    for (auto& run : order) run();
    plainCost.push_back(pull / push);
    namespaceCost.push_back(pullNs / pushNs);
    plainSpeed.push_back(peer / pull);
    namespaceSpeed.push_back(peer / pullNs);
  }
  if (sink.total == 1) std::puts("");
  std::printf("%-42s %10.2f %10.2f %10.2f %10.2f\n", document.name.c_str(), median(plainCost), median(namespaceCost), median(plainSpeed),
              median(namespaceSpeed));
  std::fflush(stdout);
}

// ---------------------------------------------------------------------------
// Per-unit instruction counts (with bench/unit_costs.sh)

// A document of `units` units of `kind`. Attributes and references are
// spread over a fixed number of lines, so that twice the units means twice
// the units per line, not more elements.
constexpr int kUnitLines = 4000;

bool unitDocument(const std::string& kind, int units, std::string* doc) {
  const bool prefixed = kind == "prefixed";
  *doc = prefixed ? "<?xml version=\"1.0\"?>\n<list xmlns:p=\"urn:example:p\">\n" : "<?xml version=\"1.0\"?>\n<list>\n";
  if (kind == "element" || prefixed) {
    for (int i = 0; i < units; ++i) *doc += prefixed ? "<p:item>x</p:item>\n" : "<item>x</item>\n";
  } else if (kind == "attribute" || kind == "reference") {
    if (units % kUnitLines) return false;
    for (int line = 0; line < kUnitLines; ++line) {
      *doc += kind == "attribute" ? "<item" : "<item>x";
      for (int k = 0; k < units / kUnitLines; ++k)
        *doc += kind == "attribute" ? " a" + std::to_string(k) + "=\"v\"" : std::string("&amp;x");
      *doc += kind == "attribute" ? "/>\n" : "</item>\n";
    }
  } else {
    return false;
  }
  *doc += "</list>\n";
  return true;
}

// Callgrind counts only this function (--toggle-collect=*unitCostParse*).
[[gnu::noinline]] bool unitCostParse(Contender contender, const std::string& doc, Sink* sink) {
  switch (contender) {
    case kLibxml2: return parseLibxml2(doc, sink);
    case kMorvu: return parseMorvu(doc, false, sink);
    case kMorvuNamespaces: return parseMorvu(doc, true, sink);
    case kRapidxml: {
#ifdef MORVU_BENCH_WITH_RAPIDXML
      std::vector<char> buffer(doc.size() + 1);
      return parseRapidxml(doc, buffer, sink);
#else
      std::fprintf(stderr, "built without RapidXML\n");
      return false;
#endif
    }
    default: return false;
  }
}

int unitMode(int argc, char** argv) {
  const char* const names[kContenders] = {"libxml2", "morvu", "morvu-ns", "rapidxml"};
  std::string doc;
  if (argc != 5 || !unitDocument(argv[2], std::atoi(argv[3]), &doc)) {
    std::fprintf(stderr, "usage: %s --unit <element|attribute|reference|prefixed> <units> "
                         "<libxml2|morvu|morvu-ns|rapidxml>\n(attributes and references: a multiple of %d units)\n",
                 argv[0], kUnitLines);
    return 2;
  }
  for (int c = 0; c < kContenders; ++c) {
    if (std::strcmp(argv[4], names[c])) continue;
    Sink sink;
    if (!unitCostParse(static_cast<Contender>(c), doc, &sink)) return 1;
    std::printf("%zu\n", sink.total);
    return 0;
  }
  std::fprintf(stderr, "unknown contender %s\n", argv[4]);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
  // Freed memory stays with the process instead of going back to the system.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
#endif
  xmlInitParser();
  if (argc > 1 && !std::strcmp(argv[1], "--unit")) return unitMode(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  const char* filter = argc > 2 ? argv[2] : "";

  struct NamedDocument {
    const char* name;
    std::string (*make)();
    bool rapidxmlReadsIt;
  };
  const NamedDocument generated[] = {
      {"database export with references", morvu::bench::databaseExport, true},
      {"code list", codeList, true},
      {"MIME-type database", mimeDatabase, true},
      {"SOAP envelope around an Atom feed", soapAtomFeed, true},
      {"database export, UTF-16LE", databaseExportUtf16, false},
      {"multilingual prose", multilingualProse, true},
      {"internal subset, entities throughout", entityDocument, false},
  };
  struct InstalledDocument {
    const char* name;
    std::vector<std::string> (*read)();
  };
  const InstalledDocument installed[] = {
      {"installed: keyboard rules", keyboardRules},
      {"installed: SVG logo", svgLogo},
      {"installed: SVG logo traced into paths", tracedSvgLogo},
      {"installed: software bill of materials", billOfMaterials},
      {"installed: checker configuration files", checkerConfiguration},
      {"installed: Atom feed", atomFeed},
      {"installed: policy file with translations", translatedPolicy},
      {"installed: code list (languages)", installedCodeList},
  };
  std::printf("speed ratios, medians of %d interleaved rounds, 64 KiB pieces (morvu, libxml2); "
              "NS* = morvu namespace-aware against RapidXML, which has no namespaces\n",
              rounds);
#ifndef MORVU_BENCH_WITH_RAPIDXML
  std::printf("built without RapidXML (Debian package librapidxml-dev): its columns stay empty\n");
#endif
  printTableHeader("document", "MB");
  auto measure = [rounds](const Document& document) {
    const Outcome o = runContest(documentContest(document), rounds);
    std::printf("%-42s", document.name.c_str());
    printOutcomeRatios(o);
    const double megabytes = static_cast<double>(document.bytesPerSample()) / 1e6;
    std::printf(" %8.2f", megabytes);
    for (int c = 0; c < kContenders; ++c) printRatio(megabytes / o.medianSeconds(static_cast<Contender>(c)));
    std::printf("\n");
    std::fflush(stdout);
  };
  for (const NamedDocument& named : generated) {
    if (!std::strstr(named.name, filter)) continue;
    measure(Document{named.name, {named.make()}, named.rapidxmlReadsIt});
  }
  for (const InstalledDocument& named : installed) {
    if (!std::strstr(named.name, filter)) continue;
    Document document{named.name, named.read()};
    if (document.parts.empty()) {
      std::printf("%-42s not installed\n", named.name);
      continue;
    }
    document.repeats = static_cast<int>(std::max<std::size_t>(1, kLeastSampleBytes / document.bytesPerSample()));
    measure(document);
  }
  std::printf("\n%-42s %10s %10s %10s %10s\n", "pull reader: cost / push, speed / xmlTextReader", "cost",
              "cost NS", "speed", "speed NS");
  for (const NamedDocument& named : generated)
    if (std::strstr(named.name, filter)) printReaderColumns(Document{named.name, {named.make()}, true}, rounds);
  for (const InstalledDocument& named : installed) {
    if (!std::strstr(named.name, filter)) continue;
    Document document{named.name, named.read()};
    if (document.parts.empty()) continue;
    document.repeats = static_cast<int>(std::max<std::size_t>(1, kLeastSampleBytes / document.bytesPerSample()));
    printReaderColumns(document, rounds);
  }
  if (!*filter || std::strstr("costs", filter)) printCosts(rounds);
  if (!*filter || std::strstr("messages", filter)) printSmallMessages(rounds);
  xmlCleanupParser();
  return 0;
}
