// Everything before the root element: XML declarations in each encoding
// family, the document type declaration and its external subset, comments
// and processing instructions, the default handler, positions and errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "morvu.h"
#include "support/caller_encoding.h"
#include "support/error_rows.h"
#include "support/failing_allocator.h"
#include "support/test_names.h"
#include "support/transcode.h"
#include "xmlparse/dtd_model.h"
#include "xmlparse/parser.h"

namespace {

using test_support::ErrorRow;
using test_support::EventRecorder;
using test_support::FailingAllocator;

// The byte forms a test document can be given. A BOM variant is a member of its own because the
// mark changes the column of what follows, so hasBom lets a test leave column checks out.
enum class Family { Utf8, Utf8Bom, Utf16Le, Utf16Be, Utf16LeBom, Utf16BeBom };

const char* familyName(Family family) {
  switch (family) {
    case Family::Utf8: return "UTF-8";
    case Family::Utf8Bom: return "UTF-8 with BOM";
    case Family::Utf16Le: return "UTF-16LE";
    case Family::Utf16Be: return "UTF-16BE";
    case Family::Utf16LeBom: return "UTF-16LE with BOM";
    case Family::Utf16BeBom: return "UTF-16BE with BOM";
  }
  // Reached only for a value outside the enumerators; it gives the function a result on that path
  // too.
  return "?";
}

bool hasBom(Family family) {
  return family == Family::Utf8Bom || family == Family::Utf16LeBom || family == Family::Utf16BeBom;
}

// The ASCII text in the bytes of the family.
std::string encodeAscii(const std::string& text, Family family) {
  std::string out;
  // The two UTF-8 cases return from inside the switch, with the BOM case falling through so that
  // the mark stands before the unchanged text. The UTF-16 cases only choose a mark, or none
  // through the default, and go on to the transcoding below.
  switch (family) {
    case Family::Utf8Bom: out = "\xEF\xBB\xBF"; [[fallthrough]];
    case Family::Utf8: return out + text;
    case Family::Utf16LeBom: out = "\xFF\xFE"; break;
    case Family::Utf16BeBom: out = "\xFE\xFF"; break;
    default: break;
  }
  // The second argument is true for the two big-endian families and so selects the byte order. It
  // must agree with the mark chosen above: FE FF goes with big-endian, FF FE with little-endian.
  return out + test_support::utf16Of(text, family == Family::Utf16Be || family == Family::Utf16BeBom);
}

// The user data shared by the handlers below: they append to events or defaultText and read their
// answers from the same object. A test compares events with literal strings, so the wording and
// order of each entry are part of the expected results.
struct PrologLog {
  // Needed by at() and by the suspending comment handler. makeParser fills it in; a test that
  // creates its parser directly has to do so itself before a handler uses it.
  XML_Parser parser = nullptr;
  std::vector<std::string> events;
  std::string defaultText;
  // The two answers are returned to the parser as they stand. Nonzero lets the parse go on, and
  // zero ends it with NotStandaloneDocument or ExternalEntityRefFailed.
  int notStandaloneAnswer = 1;
  int externalAnswer = 1;
  bool suspendInComment = false;

  // Asks the parser for its position while a handler is running, so the result is where the
  // reported token starts. Lines count from 1 and columns from 0: an element opening the second
  // line gives "@2:0".
  std::string at() const {
    return "@" + std::to_string(XML_GetCurrentLineNumber(parser)) + ":" +
           std::to_string(XML_GetCurrentColumnNumber(parser));
  }
};

// Makes a missing string visible as "-", and also keeps a null pointer out of the std::string
// constructor, which must not be given one. An empty string stays empty, so the two cases remain
// distinct in the log.
std::string orDash(const XML_Char* s) { return s ? s : "-"; }

// The number at the end is -1 when the declaration has no standalone part, 0 for 'no' and 1 for
// 'yes', as the expected events in kDeclCases show.
void onXmlDecl(void* data, const XML_Char* version, const XML_Char* encoding, int standalone) {
  static_cast<PrologLog*>(data)->events.push_back("xml " + orDash(version) + " " + orDash(encoding) + " " +
                                                  std::to_string(standalone));
}
void onStartDoctype(void* data, const XML_Char* name, const XML_Char* systemId, const XML_Char* publicId,
                    int hasInternalSubset) {
  auto* log = static_cast<PrologLog*>(data);
  // The public identifier stands in brackets because it may contain spaces itself; without them
  // its end could not be told from the next field.
  log->events.push_back("doctype " + orDash(name) + " " + orDash(systemId) + " [" + orDash(publicId) + "] " +
                        std::to_string(hasInternalSubset) + log->at());
}
void onEndDoctype(void* data) { static_cast<PrologLog*>(data)->events.push_back("enddoctype"); }
void onStart(void* data, const XML_Char* name, const XML_Char**) {
  auto* log = static_cast<PrologLog*>(data);
  log->events.push_back(std::string("start ") + name + log->at());
}
void onComment(void* data, const XML_Char* text) {
  auto* log = static_cast<PrologLog*>(data);
  log->events.push_back(std::string("comment ") + text + log->at());
  // The second argument makes the stop resumable, so the parse reports Suspended and
  // XML_ResumeParser can carry on. The event is recorded before the stop, so the interrupted
  // comment is already in the log.
  if (log->suspendInComment) XML_StopParser(log->parser, 1);
}
void onPi(void* data, const XML_Char* target, const XML_Char* pi) {
  auto* log = static_cast<PrologLog*>(data);
  log->events.push_back(std::string("pi ") + target + " " + pi + log->at());
}
void onDefault(void* data, const XML_Char* text, int length) {
  // The text comes with a length and is not null-terminated, so the length has to be passed on.
  // Appending joins the pieces of successive calls, which lets a test compare the result with the
  // whole document.
  static_cast<PrologLog*>(data)->defaultText.append(text, static_cast<std::size_t>(length));
}
int onNotStandalone(void* data) {
  auto* log = static_cast<PrologLog*>(data);
  log->events.push_back("notstandalone");
  return log->notStandaloneAnswer;
}
int onExternalEntity(XML_Parser parser, const XML_Char* context, const XML_Char* base, const XML_Char* systemId,
                     const XML_Char* publicId) {
  // This handler receives the parser in place of the user data, so the log is fetched from the
  // parser's client data, where XML_SetUserData put it.
  auto* log = static_cast<PrologLog*>(parser->m_clientData);
  log->events.push_back("external " + orDash(context) + " " + orDash(base) + " " + orDash(systemId) + " " +
                        orDash(publicId));
  return log->externalAnswer;
}

// Connects the log and the recording handlers to a new parser. The log must outlive the parser's
// use, since the parser keeps its address, and the caller frees the parser. No default, character
// data or end-element handler is set, so such tokens leave no event, which the exact event lists
// rely on.
XML_Parser makeParser(PrologLog& log, const XML_Char* encoding = nullptr) {
  XML_Parser parser = XML_ParserCreate(encoding);
  log.parser = parser;
  XML_SetUserData(parser, &log);
  XML_SetXmlDeclHandler(parser, onXmlDecl);
  XML_SetDoctypeDeclHandler(parser, onStartDoctype, onEndDoctype);
  XML_SetStartElementHandler(parser, onStart);
  XML_SetCommentHandler(parser, onComment);
  XML_SetProcessingInstructionHandler(parser, onPi);
  XML_SetNotStandaloneHandler(parser, onNotStandalone);
  XML_SetExternalEntityRefHandler(parser, onExternalEntity);
  return parser;
}

XML_ParseResult parseAll(XML_Parser parser, const std::string& doc) {
  // The last argument marks the input as complete, so a document that stops too early is reported
  // by this one call.
  return XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), 1);
}

// The document one byte at a time, then the final empty call.
XML_ParseResult parseBytewise(XML_Parser parser, const std::string& doc) {
  for (char byte : doc) {
    const XML_ParseResult result = XML_Parse(parser, &byte, 1, 0);
    // Stopping at the first result other than Ok leaves the parser's error code and position as
    // that call set them, ready for the caller to check.
    if (result != XML_ParseResult::Ok) return result;
  }
  // The loop never marks its input as final, so this call is what reports a token or document left
  // unfinished. For an empty document it is the only call.
  return XML_Parse(parser, nullptr, 0, 1);
}

// --- XML declarations in every encoding family

struct DeclCase {
  const char* doc;
  bool singleByteOnly;  // the declaration names a single-byte encoding
  bool utf16Only;       // ... or UTF-16
  XML_ErrorCode code;
  std::uint64_t column;   // of the error (characters; not checked with a BOM)
  const char* xmlEvent;   // expected XML-declaration event on success
};

// Error columns count characters from 0 and name the offending part, not the start of the
// declaration. In "<?xml version='1.0' encoding='UTF-8'?>" the prefix up to the pseudo-attribute
// takes 20 characters, "encoding=" nine and the quote one, so the value is at 30. For
// standalone='maybe' the same count gives 20 + 11 + 1 = 32, and a missing space is reported at 19,
// where the next name begins.
const DeclCase kDeclCases[] = {
    {"<?xml version='1.0'?><r/>", false, false, XML_ErrorCode::NoError, 0, "xml 1.0 - -1"},
    {"<?xml version=\"1.1\" standalone='no' ?><r/>", false, false, XML_ErrorCode::NoError, 0, "xml 1.1 - 0"},
    {"<?xml version='1.0' encoding='UTF-8' standalone='yes'?><r/>", true, false, XML_ErrorCode::NoError, 0,
     "xml 1.0 UTF-8 1"},
    {"<?xml version=\"1.0\" encoding=\"US-ASCII\"?><a/>", true, false, XML_ErrorCode::NoError, 0,
     "xml 1.0 US-ASCII -1"},
    {"<?xml version='1.0' encoding='utf-16'?><r/>", false, true, XML_ErrorCode::NoError, 0, "xml 1.0 utf-16 -1"},
    {"<?xml version='1.0' encoding='UTF-8'?><r/>", false, true, XML_ErrorCode::IncorrectEncodingDecl, 30, nullptr},
    {"<?xml version='1.0' encoding='UTF-16'?><r/>", true, false, XML_ErrorCode::IncorrectEncodingDecl, 30, nullptr},
    {"<?xml version='1.0' encoding='x-nothing'?><r/>", false, false, XML_ErrorCode::UnknownEncoding, 30, nullptr},
    {"<?xml encoding='UTF-8'?><r/>", false, false, XML_ErrorCode::BadXmlDeclaration, 6, nullptr},
    {"<?xml version='1.0' standalone='maybe'?><r/>", false, false, XML_ErrorCode::BadXmlDeclaration, 32, nullptr},
    {"<?xml version='1.0'standalone='no'?><r/>", false, false, XML_ErrorCode::BadXmlDeclaration, 19, nullptr},
    {" <?xml version='1.0'?><r/>", false, false, XML_ErrorCode::MisplacedDeclaration, 1, nullptr},
    {"<!--c--><?xml version='1.0'?><r/>", false, false, XML_ErrorCode::MisplacedDeclaration, 8, nullptr},
};

TEST(XmlDeclaration, AcceptedAndRejectedInEveryFamily) {
  for (Family family : {Family::Utf8, Family::Utf8Bom, Family::Utf16Le, Family::Utf16Be, Family::Utf16LeBom,
                        Family::Utf16BeBom}) {
    const bool utf16 = family != Family::Utf8 && family != Family::Utf8Bom;
    for (const DeclCase& c : kDeclCases) {
      // Rows that name an encoding only hold for one width of code unit: 'UTF-8' is accepted in a
      // single-byte document but is IncorrectEncodingDecl in UTF-16, and the table has a separate
      // row for each outcome.
      if ((c.singleByteOnly && utf16) || (c.utf16Only && !utf16)) continue;
      for (bool bytewise : {false, true}) {
        PrologLog log;
        XML_Parser parser = makeParser(log);
        const std::string doc = encodeAscii(c.doc, family);
        const XML_ParseResult result = bytewise ? parseBytewise(parser, doc) : parseAll(parser, doc);
        const std::string where = std::string(c.doc) + " in " + familyName(family) + (bytewise ? ", byte by byte" : "");
        EXPECT_EQ(XML_GetErrorCode(parser), c.code) << where;
        if (c.code == XML_ErrorCode::NoError) {
          EXPECT_EQ(result, XML_ParseResult::Ok) << where;
          ASSERT_FALSE(log.events.empty()) << where;
          // Only the first event is compared, because the start of the root element is logged
          // after it. The assertion above must come first, as front() on an empty vector is
          // undefined.
          EXPECT_EQ(log.events.front(), c.xmlEvent) << where;
        } else {
          EXPECT_EQ(result, XML_ParseResult::Error) << where;
          EXPECT_EQ(XML_GetCurrentLineNumber(parser), 1u) << where;
          // The expected columns are counted without a mark, so only the line, which is 1 for
          // these rows, is checked for the BOM families.
          if (!hasBom(family)) {
            EXPECT_EQ(XML_GetCurrentColumnNumber(parser), c.column) << where;
          }
        }
        XML_ParserFree(parser);
      }
    }
  }
}

// A lone first byte fed while more may follow waits for the second one; at
// the end of the input it is a document of its own.
TEST(XmlDeclaration, OneByteDocumentFailsAlikeWholeOrBeforeAnEmptyFinalCall) {
  // Goes through each possible byte value, including those that could begin a byte order mark or a
  // multi-byte character. No single byte is a complete document, so both ways of feeding must
  // fail, and with the same code and position.
  for (int value = 0; value < 256; ++value) {
    const std::string doc(1, static_cast<char>(value));
    PrologLog wholeLog, bytewiseLog;
    XML_Parser whole = makeParser(wholeLog);
    XML_Parser bytewise = makeParser(bytewiseLog);
    EXPECT_EQ(parseAll(whole, doc), XML_ParseResult::Error) << value;
    EXPECT_EQ(parseBytewise(bytewise, doc), XML_ParseResult::Error) << value;
    EXPECT_EQ(XML_GetErrorCode(bytewise), XML_GetErrorCode(whole)) << value;
    EXPECT_EQ(XML_GetCurrentLineNumber(bytewise), XML_GetCurrentLineNumber(whole)) << value;
    EXPECT_EQ(XML_GetCurrentColumnNumber(bytewise), XML_GetCurrentColumnNumber(whole)) << value;
    if (value == '\n') {
      EXPECT_EQ(XML_GetErrorCode(whole), XML_ErrorCode::NoElementFound);
      EXPECT_EQ(XML_GetCurrentLineNumber(whole), 2u);
    } else if (value == 'a') {
      EXPECT_EQ(XML_GetErrorCode(whole), XML_ErrorCode::SyntaxError);
    }
    XML_ParserFree(whole);
    XML_ParserFree(bytewise);
  }
}

TEST(XmlDeclaration, NamedEncodingSwitchesTheScanner) {
  // Latin-1 declared: the byte 0xE9 is one character, reported as UTF-8.
  PrologLog log;
  XML_Parser parser = makeParser(log);
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* s, int n) {
    static_cast<PrologLog*>(data)->events.push_back(std::string("text ") + std::string(s, static_cast<std::size_t>(n)));
  });
  EXPECT_EQ(parseAll(parser, "<?xml version='1.0' encoding='ISO-8859-1'?><r>\xE9</r>"), XML_ParseResult::Ok);
  // 0xE9 is 11101001 in binary; UTF-8 splits it into 110-00011 and 10-101001, which are C3 A9. The
  // text is the last event because makeParser sets no handler for end tags.
  EXPECT_EQ(log.events.back(), "text \xC3\xA9");
  XML_ParserFree(parser);
}

TEST(XmlDeclaration, CallerEncodingOverridesTheDeclaration) {
  PrologLog log;
  XML_Parser parser = makeParser(log, "ISO-8859-1");
  // A declaration of UTF-16 in a single-byte document is not an error when the
  // application fixed the encoding.
  EXPECT_EQ(parseAll(parser, "<?xml version='1.0' encoding='UTF-16'?><r/>"), XML_ParseResult::Ok)
      << XML_ErrorString(XML_GetErrorCode(parser));
  XML_ParserFree(parser);
}

TEST(XmlDeclaration, DeclarationAloneIsNoDocument) {
  const std::string doc = "<?xml version='1.0'?>\n  \n";
  PrologLog log;
  XML_Parser parser = makeParser(log);
  // White space after the declaration is a valid beginning, so this call must succeed while more
  // input may follow. The missing root becomes an error only with the final call below.
  EXPECT_EQ(XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), 0), XML_ParseResult::Ok);
  EXPECT_EQ(XML_Parse(parser, nullptr, 0, 1), XML_ParseResult::Error);
  EXPECT_EQ(XML_GetErrorCode(parser), XML_ErrorCode::NoElementFound);
  XML_ParserFree(parser);
}

// --- document type declarations

struct DoctypeCase {
  const char* doc;
  XML_ParamEntityMode mode;
  // The complete expected log, in order. An extra or repeated event fails the row just as a
  // missing one does.
  std::vector<std::string> events;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print a failing row's
// parameter in readable form instead of as raw bytes.
void PrintTo(const DoctypeCase& row, std::ostream* out) {
  *out << test_support::quoted(row.doc) << " gives " << ::testing::PrintToString(row.events);
}

class DoctypeEvents : public ::testing::TestWithParam<DoctypeCase> {};

TEST_P(DoctypeEvents, AreReportedOnceWithTheirIdentifiers) {
  const DoctypeCase& c = GetParam();
  PrologLog log;
  XML_Parser parser = makeParser(log);
  XML_SetParamEntityParsing(parser, c.mode);
  EXPECT_EQ(parseAll(parser, c.doc), XML_ParseResult::Ok) << XML_ErrorString(XML_GetErrorCode(parser));
  EXPECT_EQ(log.events, c.events) << c.doc;
  XML_ParserFree(parser);
}

// The doctype event is placed at the token that completes the heading: in "<!DOCTYPE r SYSTEM
// 's.dtd'>" the literal covers columns 19 to 25, so ">" gives 1:26, while an internal subset is
// reported at "[". With mode Never the external subset is not offered and the not-standalone
// handler is asked; with Always the external handler is called before enddoctype. In the last row
// the line breaks inside the public identifier count for positions, which puts "[" at 3:14,
// although the reported identifier has them collapsed to single spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, DoctypeEvents,
    ::testing::Values(
        DoctypeCase{"<!DOCTYPE r><r/>", XML_ParamEntityMode::Always,
                    {"doctype r - [-] 0@1:11", "enddoctype", "start r@1:12"}},
        DoctypeCase{"<!DOCTYPE r [ ]>\n<r/>", XML_ParamEntityMode::Always,
                    {"doctype r - [-] 1@1:12", "enddoctype", "start r@2:0"}},
        DoctypeCase{"<!DOCTYPE r SYSTEM 's.dtd'><r/>", XML_ParamEntityMode::Never,
                    {"notstandalone", "doctype r s.dtd [-] 0@1:26", "enddoctype", "start r@1:27"}},
        DoctypeCase{"<!DOCTYPE r SYSTEM 's.dtd'><r/>", XML_ParamEntityMode::Always,
                    {"doctype r s.dtd [-] 0@1:26", "external - - s.dtd -", "enddoctype", "start r@1:27"}},
        DoctypeCase{"<!DOCTYPE r PUBLIC ' \n -//A//B \r\n x  ' 's.dtd' [\n <!ENTITY e 'v'>\n]>\n<r/>",
                    XML_ParamEntityMode::Always,
                    {"doctype r s.dtd [-//A//B x] 1@3:14", "external - - s.dtd -//A//B x", "enddoctype",
                     "start r@6:0"}}),
    test_support::IndexedNameFromField<&DoctypeCase::doc>{});

// The public identifier handed to the start-doctype handler is stored while
// the declaration is read; a long one outgrows the first block of its store.
// Whichever allocation fails, the parse ends with OutOfMemory and nothing leaks.
TEST(Doctype, LongPublicIdSurvivesEveryAllocationFailure) {
  const std::string publicId(3000, 'p');
  const std::string doc = "<!DOCTYPE r PUBLIC '" + publicId + "' 's.dtd'><r/>";
  // Runs one complete parse with the allocation numbered call refused, counting from 0; a negative
  // number refuses none. The counters are reset first, so after the return they describe this run
  // alone.
  const auto parseRefusing = [&](long call, std::string* reported) {
    FailingAllocator::reset();
    if (call >= 0) FailingAllocator::refuseCall(call);
    XML_Parser parser = XML_ParserCreate_MM(nullptr, FailingAllocator::suite(), nullptr);
    // The refused allocation may be one made while creating the parser. There is then no parser to
    // ask for an error or to free, so the code is supplied here.
    if (!parser) return XML_ErrorCode::OutOfMemory;
    XML_SetUserData(parser, reported);
    XML_SetStartDoctypeDeclHandler(parser, [](void* data, const XML_Char*, const XML_Char*,
                                              const XML_Char* reportedId, int) {
      *static_cast<std::string*>(data) = reportedId ? reportedId : "(null)";
    });
    const XML_ParseResult result = parseAll(parser, doc);
    // The error code has to be read before the parser is freed.
    const XML_ErrorCode error = result == XML_ParseResult::Ok ? XML_ErrorCode::NoError : XML_GetErrorCode(parser);
    XML_ParserFree(parser);
    return error;
  };
  std::string reported;
  ASSERT_EQ(parseRefusing(-1, &reported), XML_ErrorCode::NoError);
  ASSERT_EQ(reported, publicId);
  // Must be read before the next run, which resets the counter. The good run sets the bound of the
  // loop: the same document asks for memory in the same order up to the refusal, so each
  // allocation gets its turn to fail.
  const long callsOfAGoodRun = FailingAllocator::calls;
  for (long call = 0; call < callsOfAGoodRun; ++call) {
    EXPECT_EQ(parseRefusing(call, &reported), XML_ErrorCode::OutOfMemory) << "refused call " << call;
    // Exactly one refusal shows that the chosen call was really reached; with none, the run would
    // not have tested a failure.
    EXPECT_EQ(FailingAllocator::refusals, 1) << "refused call " << call;
    // Counted after XML_ParserFree, or after a failed creation, so a block still live here was
    // lost on the error path.
    EXPECT_EQ(FailingAllocator::liveBlocks, 0) << "refused call " << call;
  }
}

TEST(Doctype, ExternalSubsetLoadedMakesNotStandaloneConsulted) {
  // The child parser of the external subset marks the subset as read; here
  // the handler does so itself, as an external-entity parser would.
  PrologLog log;
  XML_Parser parser = makeParser(log);
  XML_SetParamEntityParsing(parser, XML_ParamEntityMode::Always);
  // Replaces the handler set by makeParser, which accepts the subset without marking it as read.
  // That mark makes the difference: in the table above, mode Always with the recording handler
  // logs no "notstandalone".
  XML_SetExternalEntityRefHandler(parser, [](XML_Parser p, const XML_Char*, const XML_Char*, const XML_Char*,
                                             const XML_Char*) {
    p->m_sharedDtd->externalParamEntityLoaded = true;
    return 1;
  });
  // The client data is the log itself, so this sets the answer that onNotStandalone will return.
  // It has to happen before the parse.
  static_cast<PrologLog*>(parser->m_clientData)->notStandaloneAnswer = 0;
  EXPECT_EQ(parseAll(parser, "<!DOCTYPE r SYSTEM 's.dtd'><r/>"), XML_ParseResult::Error);
  EXPECT_EQ(XML_GetErrorCode(parser), XML_ErrorCode::NotStandaloneDocument);
  XML_ParserFree(parser);
}

TEST(Doctype, NotStandaloneRefusalStopsAtTheSystemLiteral) {
  PrologLog log;
  log.notStandaloneAnswer = 0;
  XML_Parser parser = makeParser(log);
  EXPECT_EQ(parseAll(parser, "<!DOCTYPE r SYSTEM 's.dtd'><r/>"), XML_ParseResult::Error);
  EXPECT_EQ(XML_GetErrorCode(parser), XML_ErrorCode::NotStandaloneDocument);
  // "<!DOCTYPE r " takes 12 characters and "SYSTEM " seven, so the literal opens at column 19. The
  // refusal comes before the doctype event, which is why the log below holds a single entry.
  EXPECT_EQ(XML_GetCurrentColumnNumber(parser), 19u);
  EXPECT_EQ(log.events, std::vector<std::string>{"notstandalone"});
  XML_ParserFree(parser);
}

// A byte order mark before a declaration that switches to a single-byte
// encoding counts as one character however the input is split.
TEST(XmlDeclaration, ColumnsBehindAByteOrderMarkDoNotDependOnTheSplit) {
  const std::string doc = "\xEF\xBB\xBF<?xml version='1.0' encoding='iso-8859-1'?><x/>";
  for (bool bytewise : {false, true}) {
    PrologLog log;
    log.notStandaloneAnswer = 0;
    XML_Parser parser = makeParser(log);
    XML_SetParamEntityParsing(parser, XML_ParamEntityMode::Always);
    // The document has no doctype, so the foreign DTD is what brings in the external handler at
    // the root element. Marking the subset as read there leads to the not-standalone question,
    // whose refusal gives an error at a known place behind the mark.
    ASSERT_EQ(XML_UseForeignDTD(parser, 1), XML_ErrorCode::NoError);
    XML_SetExternalEntityRefHandler(parser, [](XML_Parser p, const XML_Char*, const XML_Char*, const XML_Char*,
                                               const XML_Char*) {
      p->m_sharedDtd->externalParamEntityLoaded = true;
      return 1;
    });
    EXPECT_EQ(bytewise ? parseBytewise(parser, doc) : parseAll(parser, doc), XML_ParseResult::Error);
    EXPECT_EQ(XML_GetErrorCode(parser), XML_ErrorCode::NotStandaloneDocument);
    // The declaration is 43 characters long. The mark adds three bytes to the byte index, 3 + 43 =
    // 46, but one character to the column, 1 + 43 = 44, so the error is at the start of the root
    // element in both counts.
    EXPECT_EQ(XML_GetCurrentByteIndex(parser), 46);
    EXPECT_EQ(XML_GetCurrentColumnNumber(parser), 44u) << (bytewise ? "byte by byte" : "in one piece");
    XML_ParserFree(parser);
  }
}

TEST(Doctype, StandaloneYesTurnsUnlessStandaloneOff) {
  for (bool standalone : {false, true}) {
    PrologLog log;
    XML_Parser parser = makeParser(log);
    XML_SetParamEntityParsing(parser, XML_ParamEntityMode::UnlessStandalone);
    const std::string doc = std::string("<?xml version='1.0' standalone='") + (standalone ? "yes" : "no") +
                            "'?><!DOCTYPE r SYSTEM 's.dtd'><r/>";
    EXPECT_EQ(parseAll(parser, doc), XML_ParseResult::Ok);
    bool offered = false;
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix "external" and does not match the word later in an event.
    for (const std::string& e : log.events) offered |= e.rfind("external", 0) == 0;
    EXPECT_EQ(offered, !standalone);
    // The parser's own mode is changed by standalone='yes', not just the decision for this one
    // subset; with 'no' it stays as it was set.
    EXPECT_EQ(parser->m_paramEntityMode,
              standalone ? XML_ParamEntityMode::Never : XML_ParamEntityMode::UnlessStandalone);
    XML_ParserFree(parser);
  }
}

TEST(Doctype, ForeignDtdIsOfferedAtTheRootElement) {
  PrologLog log;
  XML_Parser parser = makeParser(log);
  XML_SetParamEntityParsing(parser, XML_ParamEntityMode::Always);
  ASSERT_EQ(XML_UseForeignDTD(parser, 1), XML_ErrorCode::NoError);
  XML_SetBase(parser, "dir/");
  EXPECT_EQ(parseAll(parser, "<!--x--><r/>"), XML_ParseResult::Ok);
  // With no doctype there are no identifiers to pass on, so the handler gets only the base. The
  // call falls between the comment and the root's start event, and no doctype events are made up
  // for it.
  EXPECT_EQ(log.events, (std::vector<std::string>{"comment x@1:0", "external - dir/ - -", "start r@1:8"}));
  // Nothing was read: undeclared entities stay errors.
  EXPECT_FALSE(parser->m_sharedDtd->sawParamEntityRefs);
  XML_ParserFree(parser);
}

TEST(Doctype, RefusedExternalSubsetFailsTheParse) {
  PrologLog log;
  // Zero is the handler's report of failure, and the parse must turn it into an error instead of
  // carrying on without the subset.
  log.externalAnswer = 0;
  XML_Parser parser = makeParser(log);
  XML_SetParamEntityParsing(parser, XML_ParamEntityMode::Always);
  EXPECT_EQ(parseAll(parser, "<!DOCTYPE r PUBLIC '-//A' 'a.dtd'><r/>"), XML_ParseResult::Error);
  EXPECT_EQ(XML_GetErrorCode(parser), XML_ErrorCode::ExternalEntityRefFailed);
  XML_ParserFree(parser);
}

// --- comments, PIs and the default handler

TEST(Prolog, CommentsAndPisBeforeTheRootWithPositions) {
  PrologLog log;
  XML_Parser parser = makeParser(log);
  EXPECT_EQ(parseAll(parser, "<?xml version='1.0'?>\n<!--a-->\n  <?p data?>\r\n<r/>"), XML_ParseResult::Ok);
  EXPECT_EQ(log.events,
            (std::vector<std::string>{"xml 1.0 - -1", "comment a@2:0", "pi p data@3:2", "start r@4:0"}));
  XML_ParserFree(parser);
}

// Every kind of declaration, so that the white space and keywords inside
// each reach the default handler too.
TEST(Prolog, DefaultHandlerSeesEveryUnclaimedTokenButTheBom) {
  const std::string body =
      "<?xml version='1.0'?>\n<!DOCTYPE r [\n <!ENTITY e 'x'>\n <!-- in -->\n <!ELEMENT r ( #PCDATA ) >\n"
      " <!ATTLIST r a CDATA #IMPLIED >\n <!NOTATION n SYSTEM 'n' >\n <!ENTITY % p 'y' >\n]>\n<?p?><r>&e;</r>";
  for (Family family : {Family::Utf8, Family::Utf8Bom}) {
    PrologLog log;
    // Created directly because the handlers of makeParser would claim comments, declarations and
    // instructions, and their text would then be missing from the default handler's copy.
    XML_Parser parser = XML_ParserCreate(nullptr);
    log.parser = parser;
    XML_SetUserData(parser, &log);
    XML_SetDefaultHandler(parser, onDefault);
    EXPECT_EQ(parseAll(parser, encodeAscii(body, family)), XML_ParseResult::Ok);
    // The comparison is with the body without the mark, so a BOM passed on would fail it. The
    // reference "&e;" must also arrive as written, not replaced by its value "x".
    EXPECT_EQ(log.defaultText, body) << familyName(family);
    XML_ParserFree(parser);
  }
}

TEST(Prolog, SuspendInACommentResumesWithTheNextToken) {
  PrologLog log;
  log.suspendInComment = true;
  XML_Parser parser = makeParser(log);
  const std::string doc = "<!--one--><!--two--><r/>";
  EXPECT_EQ(parseAll(parser, doc), XML_ParseResult::Suspended);
  EXPECT_EQ(log.events, std::vector<std::string>{"comment one@1:0"});
  // "<!--one-->" is 10 characters long. The cursor must already stand behind it; left at 0, the
  // resumed parse would report the same comment again.
  EXPECT_EQ(parser->m_inputCursor - parser->m_inputBuf, 10);
  // Cleared before resuming, or the second comment would suspend the parse again and the root
  // would not be reached. No new input is passed, since the parser still holds the rest of the
  // document.
  log.suspendInComment = false;
  EXPECT_EQ(XML_ResumeParser(parser), XML_ParseResult::Ok);
  EXPECT_EQ(log.events, (std::vector<std::string>{"comment one@1:0", "comment two@1:10", "start r@1:20"}));
  XML_ParserFree(parser);
}

// --- errors of the prolog

// A row's encoding may be the caller-described one.
class PrologErrors : public ::testing::TestWithParam<ErrorRow> {};

// Each row draws the expected position as a picture: the line breaks before the caret give the
// line, the characters in front of it the column. The recorder listens to everything, and the
// encoding handler is set for each row, though only a row that names the caller's encoding needs
// it.
TEST_P(PrologErrors, AreReportedAtTheirToken) {
  test_support::expectErrorAtCaret(GetParam(), [](XML_Parser parser, EventRecorder* recorder) {
    recorder->listen(parser, test_support::kEverything);
    XML_SetUnknownEncodingHandler(parser, test_support::callerEncodingHandler, nullptr);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Table, PrologErrors,
    ::testing::Values(
        ErrorRow{"EmptyDocument", "",
                                  "^", XML_ErrorCode::NoElementFound},
        ErrorRow{"CommentNotClosed", "<!-- open",
                                     "^", XML_ErrorCode::UnclosedToken},
        ErrorRow{"SystemIdNotClosed", "\n<!DOCTYPE r SYSTEM 'x",
                                      "\n                   ^", XML_ErrorCode::UnclosedToken},
        ErrorRow{"CharacterCutOff", "\n \xC3",
                                    "\n ^", XML_ErrorCode::PartialCharacter},
        ErrorRow{"ReferenceBeforeRoot", "\n\n  &x; <r/>",
                                        "\n\n  ^", XML_ErrorCode::NotWellFormed},
        ErrorRow{"SecondDoctype", "<!DOCTYPE r>\n<!DOCTYPE r><r/>",
                                  "\n^", XML_ErrorCode::SyntaxError},
        ErrorRow{"ParamRefInMarkupDeclaration", "<!DOCTYPE r [\n<!ENTITY % e 'x'>\n<!ELEMENT r %e;>]><r/>",
                                                "\n\n            ^", XML_ErrorCode::IllegalParamEntityRef},
        ErrorRow{"TabInPublicId", "<!DOCTYPE r PUBLIC 'a\tb' 's'><r/>",
                                  "                     ^", XML_ErrorCode::BadPublicId},
        // "$" and "@" are public-identifier characters only where they stand for themselves.
        ErrorRow{"AtStandingForEAcute", "<!DOCTYPE d PUBLIC \"@\" \"x\"><d/>",
                                        "                    ^", XML_ErrorCode::BadPublicId,
                 test_support::kCallerEncoding}),
    test_support::errorRowName);

// --- public identifier normalisation

TEST(PublicId, SpacesCollapseAndTrim) {
  // Space, carriage return and line feed collapse to one space and vanish at the ends; a tab is
  // none of these. So " \t x" loses its leading space but keeps the tab and the space after it.
  // Text made only of spaces becomes empty, and empty text stays empty.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"  -//A  B//C  ", "-//A B//C"}, {"\r\na\r\n\r\nb\n", "a b"}, {"a\tb", "a\tb"},
               {" \t x", "\t x"},               {"   ", ""},                 {"", ""}};
  for (const auto& c : cases) {
    std::string text = c.in;
    // The text is rewritten in place and may get shorter, but the std::string does not learn of
    // its new length. The result is therefore compared as a C string, up to the terminator;
    // comparing string objects would include leftover characters.
    morvu::detail::collapsePublicIdSpaces(text.data());
    EXPECT_STREQ(text.c_str(), c.out) << '"' << c.in << '"';
  }
}

}  // namespace
