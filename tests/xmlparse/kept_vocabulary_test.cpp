// A reset that keeps the vocabulary of the last document: the next document
// must parse exactly as it does in a new parser, events, errors and positions
// alike, whatever the first document left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "morvu.h"
#include "support/failing_allocator.h"
#include "support/test_names.h"
#include "support/transcode.h"
#include "xmlparse/dtd_model.h"
#include "xmlparse/parser.h"

namespace {

using test_support::FailingAllocator;
using test_support::utf16Of;

// Everything a parse shows, one line per event; the root's position goes with
// every start tag.
struct Transcript {
  // The parser that listen was last called with; handlers ask it for counts and positions, so
  // events raised by a child parser are recorded with the root's position, not the child's.
  XML_Parser root = nullptr;
  std::vector<std::string> lines;
  // True while the last line is text that the next onText call extends. Two calls with "in" and
  // "side" then give the one line "{inside", so a parser may split text differently and still
  // compare equal.
  bool textOpen = false;

  // Any other event ends the running text, so text after it starts a new line of its own.
  void add(std::string line) {
    lines.push_back(std::move(line));
    textOpen = false;
  }
};

// Keeps null apart from an empty string: null gives null without quotes, while "" gives ''. A
// handler that receives one in place of the other therefore shows up as a difference.
std::string orNull(const XML_Char* s) { return s ? std::string("'") + s + "'" : "null"; }
Transcript& transcriptOf(void* data) { return *static_cast<Transcript*>(data); }

void onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  Transcript& t = transcriptOf(data);
  std::string line = "<" + std::string(name);
  // The array alternates names and values and ends with a null name, hence the step of two.
  for (const XML_Char** a = attributes; *a; a += 2) line += " " + std::string(a[0]) + "=" + a[1];
  // The specified count covers only attributes written in the tag, and counts name and value
  // separately; attributes in the line beyond it came from declared defaults. The id index is -1
  // when no attribute is of type ID.
  line += "> specified " + std::to_string(XML_GetSpecifiedAttributeCount(t.root)) + " id " +
          std::to_string(XML_GetIdAttributeIndex(t.root)) + " at " + std::to_string(XML_GetCurrentLineNumber(t.root)) +
          ":" + std::to_string(XML_GetCurrentColumnNumber(t.root)) + "/" +
          std::to_string(XML_GetCurrentByteIndex(t.root));
  t.add(line);
}
void onEnd(void* data, const XML_Char* name) { transcriptOf(data).add("</" + std::string(name) + ">"); }
// The text is not null-terminated, so length is the only bound on it.
void onText(void* data, const XML_Char* text, int length) {
  Transcript& t = transcriptOf(data);
  // The brace marks the line as text, which keeps it apart from lines written for other events.
  if (!t.textOpen) t.lines.push_back("{");
  t.lines.back().append(text, static_cast<std::size_t>(length));
  t.textOpen = true;
}
void onStartNamespace(void* data, const XML_Char* prefix, const XML_Char* uri) {
  transcriptOf(data).add("ns " + orNull(prefix) + " " + orNull(uri));
}
void onEndNamespace(void* data, const XML_Char* prefix) { transcriptOf(data).add("end ns " + orNull(prefix)); }
void onStartDoctype(void* data, const XML_Char* name, const XML_Char* systemId, const XML_Char* publicId,
                    int hasInternalSubset) {
  transcriptOf(data).add("doctype " + orNull(name) + " " + orNull(systemId) + " " + orNull(publicId) + " " +
                         std::to_string(hasInternalSubset));
}
void onAttlist(void* data, const XML_Char* element, const XML_Char* attribute, const XML_Char* type,
               const XML_Char* value, int isRequired) {
  transcriptOf(data).add("attlist " + orNull(element) + " " + orNull(attribute) + " " + orNull(type) + " " +
                         orNull(value) + " " + std::to_string(isRequired));
}
void onEntity(void* data, const XML_Char* name, int isParameter, const XML_Char* value, int length,
              const XML_Char* base, const XML_Char* systemId, const XML_Char*, const XML_Char*) {
  // An external entity has a null value and is printed as null; an internal one is cut by length,
  // since its value is not null-terminated.
  transcriptOf(data).add("entity " + orNull(name) + " " + std::to_string(isParameter) + " " +
                         (value ? std::string(value, static_cast<std::size_t>(length)) : "null") + " " +
                         orNull(base) + " " + orNull(systemId));
}
void onSkipped(void* data, const XML_Char* name, int isParameter) {
  transcriptOf(data).add("skipped " + orNull(name) + " " + std::to_string(isParameter));
}

// External entities: e.xml is content with a prefix of its own and one the
// context brings; the foreign DTD and the external subset declare a default.
// The handler's argument is the transcript; the entities are the root's.
int onExternalEntity(XML_Parser arg, const XML_Char* context, const XML_Char* base, const XML_Char* systemId,
                     const XML_Char* publicId) {
  // The argument is declared as a parser but holds whatever XML_SetExternalEntityRefHandlerArg was
  // given. The cast is right only because listen passes the transcript there.
  auto* t = reinterpret_cast<Transcript*>(arg);
  XML_Parser parser = t->root;
  t->add("external " + orNull(context) + " " + orNull(base) + " " + orNull(systemId) + " " + orNull(publicId));
  // A null context means the external subset or the foreign DTD, which supplies a default d for
  // element r. Otherwise the text is entity content: it binds c itself, while b must come from the
  // context string.
  const char* text = context ? "<c:in xmlns:c='urn:c'><b:in/>inside</c:in>" : "<!ATTLIST r d CDATA 'from subset'>";
  // Passing the context on decides the kind of child: null makes one that reads declarations, a
  // string makes one that reads content with those prefixes in force.
  XML_Parser child = XML_ExternalEntityParserCreate(parser, context, nullptr);
  if (!child) return 0;
  const bool ok = XML_Parse(child, text, static_cast<int>(std::strlen(text)), 1) == XML_ParseResult::Ok;
  // The code has to be read before the child is freed, and goes into the transcript so that a
  // failing child is compared too.
  if (!ok) t->add("child error " + std::to_string(static_cast<int>(XML_GetErrorCode(child))));
  XML_ParserFree(child);
  // Zero makes the parse that met the reference fail with ExternalEntityRefFailed.
  return ok ? 1 : 0;
}

// Needed before each recorded document, also on a parser already used, because a reset drops the
// handlers and the user data.
void listen(XML_Parser parser, Transcript* transcript) {
  transcript->root = parser;
  XML_SetUserData(parser, transcript);
  XML_SetElementHandler(parser, onStart, onEnd);
  XML_SetCharacterDataHandler(parser, onText);
  XML_SetNamespaceDeclHandler(parser, onStartNamespace, onEndNamespace);
  XML_SetStartDoctypeDeclHandler(parser, onStartDoctype);
  XML_SetAttlistDeclHandler(parser, onAttlist);
  XML_SetEntityDeclHandler(parser, onEntity);
  XML_SetSkippedEntityHandler(parser, onSkipped);
  XML_SetExternalEntityRefHandler(parser, onExternalEntity);
  // Without this call the handler would receive the parser itself, and the cast in
  // onExternalEntity would read it as a transcript.
  XML_SetExternalEntityRefHandlerArg(parser, transcript);
  // Makes the parser ask for the external subset, except in a document that declares
  // standalone='yes'. The rows with a subset or a foreign DTD depend on it.
  XML_SetParamEntityParsing(parser, XML_ParamEntityMode::UnlessStandalone);
}

// Parses the whole document as one final piece, then adds a closing line with result, error and
// end position. Two parsers that report the same events but stop at different places or with
// different errors therefore still differ.
void parseAndDescribe(XML_Parser parser, const std::string& document, Transcript* transcript) {
  const XML_ParseResult result = XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1);
  transcript->add("result " + std::string(result == XML_ParseResult::Ok ? "ok" : "error") + " " +
                  test_support::errorName(XML_GetErrorCode(parser)) + " at " +
                  std::to_string(XML_GetCurrentLineNumber(parser)) + ":" +
                  std::to_string(XML_GetCurrentColumnNumber(parser)) + "/" +
                  std::to_string(XML_GetCurrentByteIndex(parser)));
}

const char kMessage[] =
    "<?xml version=\"1.0\"?>\n"
    "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\">"
    "<s:Body><m:GetPrice xmlns:m=\"http://example.com/prices\"><m:Item id=\"42\">Apples</m:Item>"
    "<m:Qty>12</m:Qty></m:GetPrice></s:Body></s:Envelope>\n";

struct DocumentPair {
  const char* name;
  std::string first;
  // False leaves the parser waiting for more input, so the reset arrives in the middle of the
  // first document, with elements and prefix bindings still open.
  bool firstIsFinal;
  std::string second;
  const XML_Char* secondEncoding;  // given to the reset
  bool secondUsesForeignDtd;
  // Checked right after the reset and the same with and without namespaces. It is false for a
  // first document with declarations, a syntax failure, a foreign DTD or too many names.
  bool kept;  // whether the reset keeps the vocabulary
  // This and secondBase have defaults and stand last, so that most rows can leave them out.
  bool firstUsesForeignDtd = false;
  const XML_Char* secondBase = nullptr;  // set before the second document
};

// Two rows mark the size limit from both sides. A first document with r and a1 to a7 has eight
// element names and is kept; one with r and a1 to a8 has nine and is cleared. The row then has the
// second document add names to a vocabulary that was kept.
const DocumentPair kPairs[] = {
    {"the same message twice", kMessage, true, kMessage, nullptr, false, true},
    {"declarations in the first are gone",
     "<!DOCTYPE doc [<!ATTLIST item id ID #IMPLIED kind CDATA 'plain' xmlns:p CDATA 'urn:p' p:a CDATA 'pa'>"
     "<!ENTITY e 'text of e'><!ELEMENT doc ANY>]><doc><item id='a'>&e;</item></doc>",
     true, "<doc><item id='b'/><item kind='k'/>&e;</doc>", nullptr, false, false},
    {"undeclared entity in the second after standalone",
     "<?xml version='1.0' standalone='yes'?><doc/>", true, "<doc>&e;</doc>", nullptr, false, true},
    {"duplicate attribute in the second", "<a x='1' y='2'/>", true, "<a y='1' x='2'\n y='3'/>", nullptr, false, true},
    {"attribute repeated in both", "<a x='1'><a x='2'/></a>", true, "<a x='1' x='1'/>", nullptr, false, true},
    {"duplicate expanded names in the second", "<a xmlns:p='urn:u' xmlns:q='urn:u' p:x='1'/>", true,
     "<a xmlns:p='urn:u' xmlns:q='urn:u' p:x='1' q:x='2'/>", nullptr, false, true},
    {"namespace redeclarations",
     "<p:a xmlns:p='urn:1' xmlns='urn:d'><p:b xmlns:p='urn:2'><c xmlns=''/></p:b></p:a>", true,
     "<p:a xmlns:p='urn:3'><p:b xmlns:p='urn:4' xmlns='urn:e'><c/></p:b><p:c/></p:a>", nullptr, false, true},
    {"prefix bound in the first only", "<p:a xmlns:p='urn:p' p:x='1'><p:b/></p:a>", true,
     "<a><p:b/></a>", nullptr, false, true},
    {"attribute prefix bound in the first only", "<a xmlns:p='urn:p' p:x='1'/>", true, "<a p:x='1'/>", nullptr,
     false, true},
    {"undeclaring a prefix", "<a xmlns:p='urn:p'/>", true, "<a xmlns:p=''/>", nullptr, false, true},
    {"xml prefix in both", "<a xml:lang='en'/>", true, "<a xml:space='preserve' xml:lang='de'/>", nullptr, false,
     true},
    {"first failed midway", "<a xmlns:p='urn:p'><p:b x='1'></a>", true, "<a><p:b x='2'/></a>", nullptr, false, false},
    {"first left unfinished", "<a xmlns:p='urn:p'><p:b x='1' y='2'>text", false, "<p:b y='1' x='2'/>", nullptr,
     false, true},
    {"vocabulary outgrows the kept size",
     "<r k='0'><a1 k='1'/><a2 k='2'/><a3 k='3'/><a4 k='4'/><a5 k='5'/><a6 k='6'/><a7 k='7'/><a8 k='8'/></r>", true,
     "<r><a8 k='9'/><a1/></r>", nullptr, false, false},
    {"second outgrows a kept vocabulary", "<r><a1 x1='1' x2='2'/><a2/><a3/><a4/><a5/><a6/><a7/></r>", true,
     "<r><b1 x3='3'/><b2/><a1 x1='1' x4='4' x5='5' x6='6' x7='7' x8='8' x2='2'/><b3/><a3/><b4 x1='1' x2='2'/></r>",
     nullptr, false, true},
    {"second in UTF-16", "<r><a x='1'>t</a></r>", true, utf16Of("<r><a x='1' y='2'/><b/></r>", false), "UTF-16LE",
     false, true},
    {"second in Latin-1", "<r><\xC3\xA9l \xC3\xA9=\"1\"/></r>", true, "<r><\xE9l \xE9='2'/><\xE9/></r>",
     "ISO-8859-1", false, true},
    {"second declares on kept names", "<item id='a' kind='x'/>", true,
     "<!DOCTYPE item [<!ATTLIST item id ID #IMPLIED kind NMTOKENS 'd' xmlns:q CDATA 'urn:q'>]>"
     "<item id='b' kind='  two  words '/>",
     nullptr, false, true},
    // Prefixes met in the other order than in the first document: the
    // context string lists them as a new parser does.
    {"second has external entities",
     "<a:x xmlns:a='urn:a' xmlns:b='urn:b'><b:y/></a:x>", true,
     "<!DOCTYPE r [<!ENTITY e SYSTEM 'e.xml'>]><b:r xmlns:b='urn:b'><a:s xmlns:a='urn:a'>&e;</a:s></b:r>",
     nullptr, false, true},
    {"second with an external subset and a base", "<r d='1'/>", true, "<!DOCTYPE r SYSTEM 'r.dtd'><r/>", nullptr,
     false, true, false, "http://example.com/base/"},
    {"second with a foreign DTD", "<b:r xmlns:b='urn:b'/>", true, "<r/>", nullptr, true, true},
    {"first with a foreign DTD", "<r/>", true, "<r/>", nullptr, false, false, true},
};

// Handlers and settings of the second document, in either parser.
void prepareSecond(XML_Parser parser, Transcript* transcript, const DocumentPair& pair) {
  // Comes before the parse for both parsers, so that settings lost in the reset cannot look like a
  // difference in parsing.
  listen(parser, transcript);
  // Accepted only before parsing starts, so it has to sit between the reset and the first
  // XML_Parse.
  if (pair.secondUsesForeignDtd) XML_UseForeignDTD(parser, 1);
  if (pair.secondBase) XML_SetBase(parser, pair.secondBase);
}

struct PairInMode {
  DocumentPair pair;
  bool namespaces;
};

class KeptVocabulary : public ::testing::TestWithParam<PairInMode> {
 protected:
  XML_Parser create(const XML_Char* encoding, const XML_MemorySuite* suite = nullptr) const {
    // The separator switches namespace processing on and joins URI and local name: p:b with p
    // bound to urn:p is reported as urn:p|b. A null separator leaves names as written, and
    // prefixes are then plain parts of names. A null suite selects the default allocator.
    return XML_ParserCreate_MM(encoding, suite, GetParam().namespaces ? "|" : nullptr);
  }
};

TEST_P(KeptVocabulary, SecondDocumentParsesAsInANewParser) {
  const DocumentPair& pair = GetParam().pair;
  XML_Parser reused = create(nullptr);
  ASSERT_NE(reused, nullptr);
  Transcript ignored;
  listen(reused, &ignored);
  if (pair.firstUsesForeignDtd) XML_UseForeignDTD(reused, 1);
  // The result is ignored on purpose, as some rows have a first document that fails or is left
  // unfinished.
  XML_Parse(reused, pair.first.data(), static_cast<int>(pair.first.size()), pair.firstIsFinal);
  ASSERT_TRUE(XML_ParserReset(reused, pair.secondEncoding));
  // Pins which way the reset went. A reset that cleared everything would also match a new parser,
  // and the row would then say nothing about kept names.
  EXPECT_EQ(reused->m_sharedDtd->holdsKeptVocabulary, pair.kept);

  // Gets at creation the encoding that the other parser got at its reset, so both start the second
  // document with equal settings.
  XML_Parser fresh = create(pair.secondEncoding);
  ASSERT_NE(fresh, nullptr);
  Transcript afterReset, inFresh;
  // The same two steps run on both parsers, which leaves the reset as the only difference between
  // the transcripts.
  for (auto [parser, transcript] : {std::pair{reused, &afterReset}, std::pair{fresh, &inFresh}}) {
    prepareSecond(parser, transcript, pair);
    parseAndDescribe(parser, pair.second, transcript);
  }
  EXPECT_EQ(afterReset.lines, inFresh.lines);
  XML_ParserFree(reused);
  XML_ParserFree(fresh);
}

std::vector<PairInMode> pairsInBothModes() {
  std::vector<PairInMode> rows;
  // Every pair appears twice in a row, first plain and then with namespaces, matching the suffixes
  // given to the test names.
  for (const DocumentPair& pair : kPairs)
    for (const bool namespaces : {false, true}) rows.push_back({pair, namespaces});
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Pairs, KeptVocabulary, ::testing::ValuesIn(pairsInBothModes()),
                         [](const ::testing::TestParamInfo<PairInMode>& row) {
                           // Test names may hold only letters, digits and underscores, so the
                           // spaced row name is converted; the suffix keeps the two modes of one
                           // row distinct.
                           return test_support::identifierFrom(row.param.pair.name) +
                                  (row.param.namespaces ? "_NS" : "_Plain");
                         });

// Every allocation of the first document, and of the second after the
// reset, may fail (a failure may leave a record half made); the document
// after the failed one parses as in a new parser all the same.
TEST_P(KeptVocabulary, SurvivesEveryAllocationFailureAroundReset) {
  const DocumentPair& pair = GetParam().pair;
  // Refuses allocation `refusedCall` of document `refusedDocument` (0: the
  // first); false when the document made fewer allocations.
  auto runWithRefusal = [&](int refusedDocument, long refusedCall) {
    // Comes before the parser is made, so that the count of live blocks at the end of the run
    // covers this run alone.
    FailingAllocator::reset();
    // No refusal is armed yet, so creating the parser has to succeed.
    XML_Parser parser = create(nullptr, FailingAllocator::suite());
    EXPECT_NE(parser, nullptr);
    if (!parser) return false;
    // Arms the refusal for the chosen document only and lifts it straight afterwards, so that the
    // resets and the later documents have memory again.
    const auto parseRefusing = [&](int document, const std::string& text, bool isFinal) {
      if (document == refusedDocument) FailingAllocator::refuseCall(refusedCall);
      // Some rows contain errors of their own, so the error code is checked only once an
      // allocation was refused. A parse that gets by despite the refusal is accepted as well.
      if (XML_Parse(parser, text.data(), static_cast<int>(text.size()), isFinal) != XML_ParseResult::Ok &&
          FailingAllocator::refusals > 0) {
        // A child parser that ran out fails its entity reference.
        const XML_ErrorCode error = XML_GetErrorCode(parser);
        EXPECT_TRUE(error == XML_ErrorCode::OutOfMemory || error == XML_ErrorCode::ExternalEntityRefFailed)
            << test_support::errorName(error) << " at call " << refusedCall;
      }
      FailingAllocator::stopRefusing();
    };
    Transcript ignored;
    listen(parser, &ignored);
    parseRefusing(0, pair.first, pair.firstIsFinal);
    // Read before the later documents run, since the return value must tell whether the chosen
    // document reached the refused call.
    bool refused = FailingAllocator::refusals > 0;
    // For document 1 the parser reads three documents: the first undisturbed, the second with a
    // refusal, then the second again without one. For document 0 it reads only two.
    if (refusedDocument == 1) {
      EXPECT_TRUE(XML_ParserReset(parser, pair.secondEncoding));
      prepareSecond(parser, &ignored, pair);
      parseRefusing(1, pair.second, true);
      refused = FailingAllocator::refusals > 0;
    }
    EXPECT_TRUE(XML_ParserReset(parser, pair.secondEncoding));
    Transcript afterFailure, inFresh;
    prepareSecond(parser, &afterFailure, pair);
    parseAndDescribe(parser, pair.second, &afterFailure);
    // Uses the default allocator, so its blocks do not enter the count checked below.
    XML_Parser fresh = create(pair.secondEncoding);
    prepareSecond(fresh, &inFresh, pair);
    parseAndDescribe(fresh, pair.second, &inFresh);
    EXPECT_EQ(afterFailure.lines, inFresh.lines) << "document " << refusedDocument << ", call " << refusedCall;
    XML_ParserFree(fresh);
    XML_ParserFree(parser);
    // With the parser freed, a block still alive was lost on the failure path.
    EXPECT_EQ(FailingAllocator::liveBlocks, 0) << "document " << refusedDocument << ", call " << refusedCall;
    return refused;
  };
  // The loop body is empty because the condition does the work: the call number rises from 0 until
  // a run refuses nothing, which means the document has fewer allocations than that.
  for (const int document : {0, 1})
    for (long call = 0; runWithRefusal(document, call); ++call) {
    }
}

// The application makes a parameter-entity parser inside the content, where
// the kept vocabulary is in use, and it declares an external entity of the
// document. The reference passes the prefixes in force on in its context
// string exactly as in a new parser, in whatever order the first document
// met them.
struct InContentPair {
  const char* name;
  std::string first;
  std::string second;  // <declare/> declares e
};

// Writes the bindings from p12 down to p1, as in " xmlns:p12='urn:12'". With b and a, the document
// that uses them has fourteen prefixes in force, against two met by the first document.
std::string manyPrefixes() {
  std::string bindings;
  for (int k = 12; k > 0; --k) bindings += " xmlns:p" + std::to_string(k) + "='urn:" + std::to_string(k) + "'";
  return bindings;
}

const InContentPair kInContentPairs[] = {
    {"prefixes met in the other order", "<a:x xmlns:a='urn:a' xmlns:b='urn:b'><b:y/></a:x>",
     "<b:r xmlns:b='urn:b'><a:s xmlns:a='urn:a'><declare/>&e;</a:s></b:r>"},
    {"default namespace xml and a new prefix", "<p:x xmlns:p='urn:p' xmlns:q='urn:q' xml:lang='en'/>",
     "<q:r xmlns:q='urn:1' xmlns='urn:d'><n:s xmlns:n='urn:n' xmlns:p='urn:2' xml:space='default'>"
     "<declare/>&e;</n:s></q:r>"},
    {"second outgrows the kept prefixes", "<b:x xmlns:a='urn:a' xmlns:b='urn:b'/>",
     "<r" + manyPrefixes() + " xmlns:b='urn:b' xmlns:a='urn:a'><declare/>&e;</r>"},
};

void declareInContent(void* data, const XML_Char* name, const XML_Char** attributes) {
  // Records the start tag first, so the element that triggers the declaration appears in the
  // transcript like any other.
  onStart(data, name, attributes);
  const std::string element = name;
  // Only the end of the name is compared, because a default namespace puts a URI in front:
  // urn:d|declare has 13 characters and is compared from position 6. The size test comes first, as
  // a shorter name would make the subtraction wrap around.
  if (element.size() < 7 || element.compare(element.size() - 7, 7, "declare") != 0) return;
  Transcript& t = transcriptOf(data);
  // The null context makes a child that reads declarations into the document's own DTD, so e is
  // known to the root when it reaches the reference.
  XML_Parser child = XML_ExternalEntityParserCreate(t.root, nullptr, nullptr);
  if (!child) {
    // This line and "child error" below are what the allocation test looks for to learn that e may
    // be undeclared.
    t.add("no child");
    return;
  }
  // The reference to a parameter entity lets the document's references
  // reach entities declared outside its internal subset.
  const char declaration[] = "<!ENTITY % p ''>%p;<!ENTITY e SYSTEM 'e.xml'>";
  // The size of the array includes the terminating null, which must not reach the parser.
  if (XML_Parse(child, declaration, sizeof declaration - 1, 1) != XML_ParseResult::Ok)
    t.add("child error " + test_support::errorName(XML_GetErrorCode(child)));
  XML_ParserFree(child);
}

int readEntityWithContext(XML_Parser arg, const XML_Char* context, const XML_Char*, const XML_Char*,
                          const XML_Char*) {
  auto* t = reinterpret_cast<Transcript*>(arg);
  // Recorded before the child is made, so the context string is compared even if the child fails.
  t->add("context " + orNull(context));
  XML_Parser child = XML_ExternalEntityParserCreate(t->root, context, nullptr);
  if (!child) return 0;
  const bool ok = XML_Parse(child, "<in/>", 5, 1) == XML_ParseResult::Ok;
  XML_ParserFree(child);
  return ok ? 1 : 0;
}

// The order matters: listen installs the general handlers, and the two calls after it replace the
// start and external entity handlers. The end handler stays.
void listenDeclaringInContent(XML_Parser parser, Transcript* transcript) {
  listen(parser, transcript);
  XML_SetStartElementHandler(parser, declareInContent);
  XML_SetExternalEntityRefHandler(parser, readEntityWithContext);
}

class KeptVocabularyInContent : public ::testing::TestWithParam<InContentPair> {};

TEST_P(KeptVocabularyInContent, ContextStringIsAsInANewParser) {
  const InContentPair& pair = GetParam();
  // Always with namespaces, since a context string lists prefixes only then.
  XML_Parser reused = XML_ParserCreateNS(nullptr, '|');
  ASSERT_EQ(XML_Parse(reused, pair.first.data(), static_cast<int>(pair.first.size()), 1), XML_ParseResult::Ok);
  ASSERT_TRUE(XML_ParserReset(reused, nullptr));
  // Otherwise the comparison would set a cleared parser against a new one and never touch the kept
  // prefixes.
  ASSERT_TRUE(reused->m_sharedDtd->holdsKeptVocabulary);
  XML_Parser fresh = XML_ParserCreateNS(nullptr, '|');
  Transcript afterReset, inFresh;
  for (auto [parser, transcript] : {std::pair{reused, &afterReset}, std::pair{fresh, &inFresh}}) {
    listenDeclaringInContent(parser, transcript);
    parseAndDescribe(parser, pair.second, transcript);
  }
  EXPECT_EQ(afterReset.lines, inFresh.lines);
  // Equal transcripts prove nothing if neither parser reached the reference, so at least one
  // context line must be there.
  EXPECT_TRUE(std::any_of(inFresh.lines.begin(), inFresh.lines.end(),
                          [](const std::string& line) { return line.rfind("context ", 0) == 0; }));
  XML_ParserFree(reused);
  XML_ParserFree(fresh);
}

// Listing many prefixes takes memory of its own; running out of it fails the
// reference, and leaves nothing behind.
TEST_P(KeptVocabularyInContent, SurvivesEveryAllocationFailureOfTheSecond) {
  const InContentPair& pair = GetParam();
  // Has no bound of its own; it ends at the first run in which no allocation was refused.
  for (long call = 0;; ++call) {
    FailingAllocator::reset();
    XML_Parser parser = XML_ParserCreate_MM(nullptr, FailingAllocator::suite(), "|");
    ASSERT_NE(parser, nullptr);
    ASSERT_EQ(XML_Parse(parser, pair.first.data(), static_cast<int>(pair.first.size()), 1), XML_ParseResult::Ok);
    ASSERT_TRUE(XML_ParserReset(parser, nullptr));
    Transcript transcript;
    listenDeclaringInContent(parser, &transcript);
    // Armed only after the reset, so the first document and the reset itself run undisturbed.
    FailingAllocator::refuseCall(call);
    const XML_ParseResult result =
        XML_Parse(parser, pair.second.data(), static_cast<int>(pair.second.size()), 1);
    const bool refused = FailingAllocator::refusals > 0;
    FailingAllocator::stopRefusing();
    // A declaring child that ran out leaves e undeclared.
    const bool declared = std::none_of(transcript.lines.begin(), transcript.lines.end(), [](const std::string& line) {
      return line == "no child" || line.rfind("child error", 0) == 0;
    });
    if (refused && result != XML_ParseResult::Ok) {
      const XML_ErrorCode error = XML_GetErrorCode(parser);
      EXPECT_TRUE(error == XML_ErrorCode::OutOfMemory || error == XML_ErrorCode::ExternalEntityRefFailed ||
                  (!declared && error == XML_ErrorCode::UndefinedEntity))
          << test_support::errorName(error) << " at call " << call;
    }
    XML_ParserFree(parser);
    EXPECT_EQ(FailingAllocator::liveBlocks, 0) << "call " << call;
    if (!refused) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Pairs, KeptVocabularyInContent, ::testing::ValuesIn(kInContentPairs),
                         [](const ::testing::TestParamInfo<InContentPair>& row) {
                           return test_support::identifierFrom(row.param.name);
                         });

// A prefixed attribute name whose prefix cannot be stored leaves its key
// without the prefix: the failed document's vocabulary must not be kept.
// The element name is long enough that the name pool runs out exactly at one
// of the prefixes for some length in the range.
TEST(KeptVocabularyAfterFailure, HalfMadeKeyIsNotKept) {
  const std::string second = "<r xmlns:q='urn:q' q:x='1'><p:e xmlns:p='urn:p'/></r>";
  // Each length moves the later names by one character in the pool, so over the 41 lengths the
  // point where a new block is needed passes across the names that follow the element.
  for (std::size_t length = 990; length <= 1030; ++length) {
    const std::string element = "p:" + std::string(length, 'e');
    const std::string first = "<" + element + " xmlns:p='urn:p' q:x='1' xmlns:q='urn:q'/>";
    bool refused = true;
    // Runs once more after the last refused call, so each length also covers a document that met
    // no refusal.
    for (long call = 0; refused; ++call) {
      FailingAllocator::reset();
      XML_Parser parser = XML_ParserCreate_MM(nullptr, FailingAllocator::suite(), "|");
      ASSERT_NE(parser, nullptr);
      FailingAllocator::refuseCall(call);
      // The result does not matter here; whatever state it leaves, the reset and the next document
      // must cope with it.
      XML_Parse(parser, first.data(), static_cast<int>(first.size()), 1);
      refused = FailingAllocator::refusals > 0;
      FailingAllocator::stopRefusing();
      ASSERT_TRUE(XML_ParserReset(parser, nullptr));
      XML_Parser fresh = XML_ParserCreateNS(nullptr, '|');
      Transcript afterFailure, inFresh;
      for (auto [p, transcript] : {std::pair{parser, &afterFailure}, std::pair{fresh, &inFresh}}) {
        listen(p, transcript);
        // The second document uses q:x again, the very name whose key may have been left without
        // its prefix, and binds p and q afresh.
        parseAndDescribe(p, second, transcript);
      }
      EXPECT_EQ(afterFailure.lines, inFresh.lines) << "length " << length << ", call " << call;
      XML_ParserFree(fresh);
      XML_ParserFree(parser);
    }
  }
}

// However many documents a parser reads, a kept vocabulary stays within the
// tables' first records and one block of names; bases set before each
// document fill that block and make a reset clear everything.
TEST(KeptVocabularyBounds, MemoryStaysBoundedOverManyResets) {
  FailingAllocator::reset();
  XML_Parser parser = XML_ParserCreate_MM(nullptr, FailingAllocator::suite(), "|");
  ASSERT_NE(parser, nullptr);
  const std::string base(300, 'b');
  std::vector<long> liveAfterReset;
  int kept = 0;
  for (int k = 0; k < 60; ++k) {
    // Names repeat after twenty documents, so a parser meets both new names and ones it may have
    // kept. Document 21 has the elements p:r1 and e1 and the attribute a1.
    const std::string n = std::to_string(k % 20);
    const std::string document = "<p:r" + n + " xmlns:p='urn:p' a" + n + "='1'><e" + n + "/><e" + n + "/></p:r" +
                                 n + ">";
    // Sets a base for every third document only, so that resets after a long base and resets
    // without one both occur.
    if (k % 3 == 0) {
      ASSERT_TRUE(XML_SetBase(parser, base.c_str()));
    }
    ASSERT_EQ(XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1), XML_ParseResult::Ok);
    ASSERT_TRUE(XML_ParserReset(parser, nullptr));
    const morvu::detail::Dtd& dtd = *parser->m_sharedDtd;
    // Adds one for each reset that kept the vocabulary; the two checks after the loop use the sum.
    kept += dtd.holdsKeptVocabulary;
    EXPECT_LE(dtd.elementTable.entryCount, morvu::detail::kScannedRecords);
    EXPECT_LE(dtd.attributeKeyTable.entryCount, morvu::detail::kScannedRecords);
    EXPECT_LE(dtd.prefixTable.entryCount, morvu::detail::kScannedRecords);
    // No block at all is fine, as is a single one; a second block would let the kept names grow
    // from document to document.
    EXPECT_TRUE(!dtd.namePool.blocks || !dtd.namePool.blocks->next);
    liveAfterReset.push_back(FailingAllocator::liveBlocks);
  }
  // Both kinds of reset must have happened. If none kept anything, or none cleared anything, the
  // bounds above would hold without testing the change between the two.
  EXPECT_GT(kept, 0);
  EXPECT_LT(kept, 60);
  // The second half of the run holds no more blocks than the first did.
  const long firstHalfMost = *std::max_element(liveAfterReset.begin(), liveAfterReset.begin() + 30);
  // The first half includes the growth from an empty parser, so its highest count is the level the
  // later resets must not exceed.
  const long secondHalfMost = *std::max_element(liveAfterReset.begin() + 30, liveAfterReset.end());
  EXPECT_LE(secondHalfMost, firstHalfMost);
  XML_ParserFree(parser);
  EXPECT_EQ(FailingAllocator::liveBlocks, 0);
}

}  // namespace
