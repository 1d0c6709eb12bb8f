// Whole-document throughput: documents generated in memory, parsed with a
// no-op handler in every slot, pushed in one piece and in 64 KiB pieces.
// When libxml2 is installed the same documents go through its SAX2 push
// parser as a peer (built only here, never in the library).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "morvu.h"
#include "utf16_text.h"

#if defined(MORVU_BENCH_WITH_LIBXML2)
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#endif

namespace {

// ---------------------------------------------------------------------------
// Documents

constexpr std::size_t documentSize = 4u << 20;
// Each generated document runs past 4 MiB before its root is closed, so pushing it in pieces of
// this size takes at least 65 XML_Parse calls.
constexpr std::size_t pieceSize = 64u << 10;

// Prose with accented Latin, Cyrillic, CJK, an astral character, the odd
// reference and CR LF line ends, so both the ASCII run and the multi-byte
// paths of the content scanner are exercised.
const char* const sentences[] = {
    "The quick brown fox jumps over the lazy dog, while the cat watches from the window. ",
    "Streaming parsers read their input in pieces of any size and never build a tree. ",
    "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9\x65 \xE2\x80\x94 na\xC3\xAFve \xC3\xBC\x62\x65r "
    "\xC3\xA0 la carte. ",
    "Tom &amp; Jerry met at 10:30 on the 2nd floor; nobody knew why (x &lt; y). ",
    "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80! "
    "\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\x96\xE7\x95\x8C\xE3\x80\x82 ",
    "A line of text that ends with a line break.\r\n",
    "Prices rose by 5% in \"real\" terms \xF0\x9F\x93\x88 or so the report said. ",
    "Nothing in this sentence needs any attention from the parser at all, it is plain text. ",
};
// Derived from the array, so a sentence can be added freely. The step of 5 in textBody visits
// every sentence only while this count is not a multiple of 5.
constexpr std::size_t sentenceCount = sizeof sentences / sizeof sentences[0];

// Builds the root element without an XML declaration, so that each caller can prepend one naming
// its own encoding. The size is tested only between chapters, so the body overshoots documentSize
// by up to one chapter but stays well formed.
std::string textBody() {
  std::string body = "<book lang=\"en\">\n";
  std::size_t sentence = 0;
  for (int chapter = 1; body.size() < documentSize; ++chapter) {
    body += "<chapter n=\"" + std::to_string(chapter) + "\">\n<title>Chapter " + std::to_string(chapter) +
            "</title>\n";
    for (int paragraph = 0; paragraph < 12; ++paragraph) {
      body += "<p>";
      for (int i = 0; i < 30; ++i) {
        // With eight sentences the index runs 0, 5, 2, 7, 4, 1, 6, 3 and then repeats. The counter
        // carries on across paragraphs, so the second paragraph, starting at 30, opens with
        // sentence 150 % 8 = 6 rather than 0.
        body += sentences[sentence++ * 5 % sentenceCount];
        if (i == 17) body += "<em>emphasis</em> ";
      }
      body += "</p>\n";
    }
    body += "</chapter>\n";
  }
  return body + "</book>\n";
}

std::string textDocument() { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + textBody(); }

// The text document in UTF-16LE with a byte order mark.
std::string utf16LeDocument() {
  // The declaration is joined on before the conversion, so it ends up in UTF-16LE like the rest
  // and names the encoding the bytes really have. ASCII characters double in size, which makes
  // this document larger than its UTF-8 twin.
  return morvu::bench::utf8ToUtf16Le("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n" + textBody());
}

// Elements with 5 to 20 attributes. Some values hold references or tabs and
// line breaks (normalised to spaces), some are declared NMTOKENS (spaces
// collapsed), and every element gets two defaulted attributes.
std::string attributeDocument() {
  // The loop below indexes these arrays with the literal counts 20 and 8, so adding or removing an
  // entry means changing those too.
  static const char* const names[] = {"id",    "name",   "class", "href",  "title", "lang",  "width",
                                      "height", "style", "rel",   "type",  "media", "alt",   "src",
                                      "value", "tags",   "role",  "tabindex", "dir", "data"};
  static const char* const values[] = {
      "plain",
      "a somewhat longer attribute value with several words in it",
      "http://example.com/path?query=1&amp;other=2",
      "line one\nline two\tindented",
      "&lt;quoted&gt; &quot;text&quot; &#x263A; &#169;",
      "&company; and friends",
      "caf\xC3\xA9 \xD0\xBC\xD0\xB8\xD1\x80",
      "12345",
  };
  // The character reference in company is expanded when the entity is declared, leaving "Example
  // &#38; Sons" as its replacement text. Using &company; in a value then yields a plain ampersand
  // instead of a stray markup character.
  std::string doc =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE records [\n"
      "<!ENTITY company \"Example &#38;#38; Sons\">\n"
      "<!ATTLIST record tags NMTOKENS #IMPLIED role NMTOKEN #IMPLIED\n"
      "                 status (draft|final) \"final\" version CDATA \"1.0\">\n"
      "]>\n<records>\n";
  for (std::size_t i = 0; doc.size() < documentSize; ++i) {
    // Gives 5, 12, 19, 10 and so on. As 7 and 16 share no factor, 16 consecutive records cover
    // every count from 5 to 20.
    const std::size_t count = 5 + i * 7 % 16;
    doc += "<record";
    for (std::size_t k = 0; k < count; ++k) {
      // Takes a run of neighbouring names that starts one further on for each record. The count
      // never exceeds the 20 names, so no name occurs twice in a tag, which would make the
      // document ill-formed.
      const char* name = names[(i + k) % 20];
      doc += ' ';
      doc += name;
      doc += "=\"";
      // The names declared in the internal subset get values with surplus white space: tags
      // normalises to "alpha beta gamma" and role to "main". An id is built from the record number
      // and so is unique; other names cycle through the values.
      if (!std::strcmp(name, "tags"))
        doc += "  alpha   beta\tgamma  ";
      else if (!std::strcmp(name, "role"))
        doc += " main ";
      else if (!std::strcmp(name, "id"))
        doc += 'r' + std::to_string(i);
      else
        doc += values[(i * 3 + k) % 8];
      doc += '"';
    }
    // Records 0, 3, 6 and so on get text and an end tag; the other two in three are empty
    // elements.
    doc += i % 3 ? "/>\n" : ">text</record>\n";
  }
  return doc + "</records>\n";
}

// Prefixed elements and attributes under six bindings, with a default
// namespace and a binding redeclared on every tenth element.
std::string namespaceDocument() {
  static const char* const prefixes[] = {"a", "b", "svg", "xl", "dc", "meta"};
  std::string doc =
      "<?xml version=\"1.0\"?>\n"
      "<root xmlns=\"urn:example:default\"";
  // All six prefixes are bound on the root, so those used further down resolve even where an item
  // declares nothing itself.
  for (const char* prefix : prefixes) doc += std::string(" xmlns:") + prefix + "=\"http://example.com/ns/" + prefix + "\"";
  doc += ">\n";
  for (std::size_t i = 0; doc.size() < documentSize; ++i) {
    const char* prefix = prefixes[i % 6];
    // The neighbouring prefix always differs from the item's own and maps to another URI. That
    // keeps the two id attributes below distinct after namespace expansion, where equal names
    // would be an error.
    const char* other = prefixes[(i + 1) % 6];
    doc += std::string("<") + prefix + ":item";
    // The new binding holds until the item's end tag. Since i is a multiple of 10 here, i % 6 runs
    // through 0, 4, 2, so the prefixes rebound are a, dc and svg; item 10, for example, binds dc
    // to the URI ending in inner/3.
    if (i % 10 == 0) doc += std::string(" xmlns:") + prefix + "=\"http://example.com/inner/" + std::to_string(i % 7) + "\"";
    doc += std::string(" ") + prefix + ":id=\"n" + std::to_string(i) + "\" " + other + ":id=\"m" +
           std::to_string(i) + "\" kind=\"entry\" " + other + ":ref=\"#n" + std::to_string(i + 1) + "\">";
    doc += "<title>Item title</title><dc:creator xl:href=\"http://example.com/\">Someone</dc:creator>";
    doc += std::string("<") + other + ":note meta:lang=\"en\">A short note.</" + other + ":note>";
    doc += std::string("</") + prefix + ":item>\n";
  }
  return doc + "</root>\n";
}

// Internal entities, nested and with markup, referenced densely in content.
std::string entityDocument() {
  // The character reference in company leaves "&amp;" in its replacement text, which becomes an
  // ampersand on use. This is the only document with an element declaration, and so the one that
  // brings noop::elementDecl into play.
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
  for (std::size_t i = 0; doc.size() < documentSize; ++i) {
    // One entry expands product three times: once directly and twice through notice. The size
    // limit counts the references as written, so the text reported to the handlers is larger than
    // the input.
    doc += "<entry>About &product;: &notice; &boiler; Written by &company;.";
    if (i % 4 == 0) doc += "&signature;";
    doc += " Plain text between the references, &amp; a predefined one.</entry>\n";
  }
  return doc + "</doc>\n";
}

// One input of the benchmark. The namespaces flag picks the kind of parser in parseWithMorvu only;
// the libxml2 run does not look at it.
struct Document {
  const char* name;
  std::string (*make)();
  bool namespaces;
};

// Benchmarks keep pointers to these elements, and documentText turns such a pointer back into an
// index, so a copy of an element must not be passed on in its place.
const Document documents[] = {
    {"Text/UTF-8", textDocument, false},
    {"Attributes", attributeDocument, false},
    {"Namespaces", namespaceDocument, true},
    {"Text/UTF-16LE", utf16LeDocument, false},
    {"Entities", entityDocument, false},
};

// Generates a document on first use and keeps it for the later benchmarks, with an empty string
// meaning not yet made. The vector is sized once and never grows, so the returned reference stays
// valid.
const std::string& documentText(const Document& doc) {
  static std::vector<std::string> cache(std::size(documents));
  std::string& text = cache[static_cast<std::size_t>(&doc - documents)];
  if (text.empty()) text = doc.make();
  return text;
}

// ---------------------------------------------------------------------------
// morvu with a no-op handler in every slot

namespace noop {
void startElement(void*, const XML_Char*, const XML_Char**) {}
void endElement(void*, const XML_Char*) {}
void characterData(void*, const XML_Char*, int) {}
void processingInstruction(void*, const XML_Char*, const XML_Char*) {}
void comment(void*, const XML_Char*) {}
void cdataBoundary(void*) {}
void defaultText(void*, const XML_Char*, int) {}
void startDoctype(void*, const XML_Char*, const XML_Char*, const XML_Char*, int) {}
void endDoctype(void*) {}
void unparsedEntity(void*, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {}
void notation(void*, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {}
void startNamespace(void*, const XML_Char*, const XML_Char*) {}
void endNamespace(void*, const XML_Char*) {}
// In the Expat interface, whose names these follow, a non-zero result lets the parse go on and
// zero ends it with an error.
int notStandalone(void*) { return 1; }
int externalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) { return 1; }
void skippedEntity(void*, const XML_Char*, int) {}
// Zero means that the encoding is not supplied here. The documents declare UTF-8, UTF-16 or
// nothing at all, so they do not depend on this answer.
int unknownEncoding(void*, const XML_Char*, XML_EncodingInfo*) { return 0; }
// The user data is the parser, which the model has to be returned to.
void elementDecl(void* parser, const XML_Char*, XML_ContentModel* model) {
  XML_FreeContentModel(static_cast<XML_Parser>(parser), model);
}
void attlistDecl(void*, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*, int) {}
void entityDecl(void*, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                const XML_Char*, const XML_Char*) {}
void xmlDecl(void*, const XML_Char*, const XML_Char*, int) {}
}  // namespace noop

void setNoopHandlers(XML_Parser parser) {
  // noop::elementDecl casts its user data back to the parser to release the content model, so this
  // must stay the parser itself.
  XML_SetUserData(parser, parser);
  XML_SetElementHandler(parser, noop::startElement, noop::endElement);
  XML_SetCharacterDataHandler(parser, noop::characterData);
  XML_SetProcessingInstructionHandler(parser, noop::processingInstruction);
  XML_SetCommentHandler(parser, noop::comment);
  XML_SetCdataSectionHandler(parser, noop::cdataBoundary, noop::cdataBoundary);
  // In the Expat interface the Expand variant leaves internal entities being expanded, while the
  // plain default handler would turn that off and change what the entity document measures.
  XML_SetDefaultHandlerExpand(parser, noop::defaultText);
  XML_SetDoctypeDeclHandler(parser, noop::startDoctype, noop::endDoctype);
  XML_SetUnparsedEntityDeclHandler(parser, noop::unparsedEntity);
  XML_SetNotationDeclHandler(parser, noop::notation);
  XML_SetNamespaceDeclHandler(parser, noop::startNamespace, noop::endNamespace);
  XML_SetNotStandaloneHandler(parser, noop::notStandalone);
  XML_SetExternalEntityRefHandler(parser, noop::externalEntity);
  XML_SetSkippedEntityHandler(parser, noop::skippedEntity);
  XML_SetUnknownEncodingHandler(parser, noop::unknownEncoding, nullptr);
  XML_SetElementDeclHandler(parser, noop::elementDecl);
  XML_SetAttlistDeclHandler(parser, noop::attlistDecl);
  XML_SetEntityDeclHandler(parser, noop::entityDecl);
  XML_SetXmlDeclHandler(parser, noop::xmlDecl);
}

// Reads the error code and position out of the parser, so it has to run before the parser is
// freed.
void failWithParserError(benchmark::State& state, XML_Parser parser) {
  const std::string message = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
                              std::to_string(XML_GetCurrentLineNumber(parser)) + ", column " +
                              std::to_string(XML_GetCurrentColumnNumber(parser));
  state.SkipWithError(message.c_str());
}

// The document is fetched before the timed loop, so generating it costs no measured time. Creating
// the parser, installing the handlers and freeing the parser are inside the loop and do count.
void parseWithMorvu(benchmark::State& state, const Document* doc, std::size_t piece) {
  const std::string& text = documentText(*doc);
  for (auto _ : state) {
    XML_Parser parser = doc->namespaces ? XML_ParserCreateNS(nullptr, '\n') : XML_ParserCreate(nullptr);
    // Google Benchmark allows leaving the range-for early only after SkipWithError, so each early
    // return here follows one.
    if (!parser) {
      state.SkipWithError("XML_ParserCreate failed");
      return;
    }
    setNoopHandlers(parser);
    bool ok = true;
    for (std::size_t at = 0; ok && at < text.size();) {
      // A piece of SIZE_MAX is cut down to the whole text. For 150000 bytes in 64 KiB pieces the
      // lengths are 65536, 65536 and 18928, and only the last reaches the end and is flagged
      // final.
      const std::size_t length = std::min(piece, text.size() - at);
      ok = XML_Parse(parser, text.data() + at, static_cast<int>(length), at + length == text.size()) ==
           XML_ParseResult::Ok;
      at += length;
    }
    if (!ok) {
      failWithParserError(state, parser);
      XML_ParserFree(parser);
      return;
    }
    XML_ParserFree(parser);
  }
  // Every iteration parses the full text, so the product is the total input, from which the
  // library derives bytes per second.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// ---------------------------------------------------------------------------
// libxml2 SAX2 push parser as a peer. The DTD callbacks stay the library's own
// so that entities and attribute defaults are known; everything reporting
// content is a no-op, and entities are substituted as morvu does.

#if defined(MORVU_BENCH_WITH_LIBXML2)
namespace peer {
void startElementNs(void*, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int,
                    const xmlChar**) {}
void endElementNs(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}
void characters(void*, const xmlChar*, int) {}
void processingInstruction(void*, const xmlChar*, const xmlChar*) {}
void comment(void*, const xmlChar*) {}
void reference(void*, const xmlChar*) {}
// Keeps libxml2 from printing. Failures still show in the result of xmlParseChunk and in the
// context's wellFormed flag.
void silentError(void*, xmlErrorPtr) {}
}  // namespace peer

xmlSAXHandler peerHandlers() {
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  // Fills in the library's own SAX2 callbacks and marks the table as version 2, which the Ns
  // callbacks and serror need. The overrides have to follow, or this call would replace them.
  xmlSAXVersion(&sax, 2);
  sax.startElementNs = peer::startElementNs;
  sax.endElementNs = peer::endElementNs;
  sax.characters = peer::characters;
  sax.ignorableWhitespace = peer::characters;
  sax.cdataBlock = peer::characters;
  sax.processingInstruction = peer::processingInstruction;
  sax.comment = peer::comment;
  sax.reference = peer::reference;
  sax.warning = nullptr;
  sax.error = nullptr;
  sax.serror = peer::silentError;
  return sax;
}

void parseWithLibxml2(benchmark::State& state, const Document* doc, std::size_t piece) {
  const std::string& text = documentText(*doc);
  xmlSAXHandler sax = peerHandlers();
  for (auto _ : state) {
    // The first four bytes let the push parser detect the encoding.
    xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&sax, nullptr, text.data(), 4, nullptr);
    if (!context) {
      state.SkipWithError("xmlCreatePushParserCtxt failed");
      return;
    }
    // Set before the first xmlParseChunk so that it holds when the DTD is read: entities are
    // substituted, attribute defaults from the DTD are applied, and network access is off.
    xmlCtxtUseOptions(context, XML_PARSE_NOENT | XML_PARSE_DTDATTR | XML_PARSE_NONET);
    bool ok = true;
    // Starts at 4 because the context was created with the first four bytes; sending them again
    // would corrupt the input.
    for (std::size_t at = 4; ok && at < text.size();) {
      const std::size_t length = std::min(piece, text.size() - at);
      ok = xmlParseChunk(context, text.data() + at, static_cast<int>(length), at + length == text.size()) == 0;
      at += length;
    }
    ok = ok && context->wellFormed;
    // The library's own startDocument callback creates this document to hold the DTD, and freeing
    // the context does not free it. Both are released before the error check, so a failing parse
    // leaks nothing.
    if (context->myDoc) xmlFreeDoc(context->myDoc);
    xmlFreeParserCtxt(context);
    if (!ok) {
      state.SkipWithError("libxml2 reported an error");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
#endif

struct PushMode {
  const char* name;
  std::size_t piece;
};

// SIZE_MAX is no real length: the std::min in the push loops reduces it to what is left of the
// text.
const PushMode pushModes[] = {{"whole", SIZE_MAX}, {"64KiB", pieceSize}};

}  // namespace

int main(int argc, char** argv) {
#if defined(MORVU_BENCH_WITH_LIBXML2)
  xmlInitParser();
#endif
  for (const Document& doc : documents) {
    for (const PushMode& mode : pushModes) {
      const std::string prefix = std::string(doc.name) + "/" + mode.name;
      // Registers names such as Text/UTF-8/64KiB/morvu. The address of doc points into the static
      // array, so it is still valid when the benchmarks run after this loop. The text is made only
      // when a benchmark runs, so documents that a filter excludes are not generated.
      benchmark::RegisterBenchmark((prefix + "/morvu").c_str(), parseWithMorvu, &doc, mode.piece)
          ->Unit(benchmark::kMillisecond);
#if defined(MORVU_BENCH_WITH_LIBXML2)
      benchmark::RegisterBenchmark((prefix + "/libxml2").c_str(), parseWithLibxml2, &doc, mode.piece)
          ->Unit(benchmark::kMillisecond);
#endif
    }
  }
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows from argv; whatever remains is reported and ends the
  // program before anything is measured.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
#if defined(MORVU_BENCH_WITH_LIBXML2)
  xmlCleanupParser();
#endif
  return 0;
}
