// The C++ layer: ownership, handlers from callables, name and attribute views,
// the parse calls and their results, suspension, external entities through
// child parsers the layer manages, their bases, and access to the C parser.
#include <morvu.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Feeds small documents to parsers and compares what the handlers received with exact strings,
// lists and counts. The handlers are mostly lambdas that write to locals or fixture members by
// reference, so those must stay alive while parsing goes on. A Recorder turns events into one text
// log that several tests compare whole. The external entity tests share a fixture whose loader
// answers from a map and notes each request, so the order of reads and the bases handed down are
// checked along with the outcome. Expected positions count lines from 1 and columns from 0.
static_assert(!std::is_copy_constructible_v<morvu::Parser>, "the parser owns its C parser");
static_assert(std::is_nothrow_move_constructible_v<morvu::Parser>, "and moves without failing");
static_assert(!std::is_same_v<morvu::Parser, MorvuParser>, "morvu::Parser is the layer's, the record is internal");

// Records events as text: "[name a=v]" "[/name]" "text" "{!comment}".
struct Recorder {
  // Only grows: nothing clears it, so a test that compares two parsers needs a Recorder for each.
  std::string log;

  // The handlers capture this, so the Recorder must neither move nor die before the last parse
  // call. A test may replace single handlers afterwards; the others go on writing to the log.
  void attach(morvu::Parser& parser) {
    parser.onStartElement([this](morvu::Name name, morvu::Attributes attributes) {
      log += "[" + spell(name);
      for (morvu::Attribute attribute : attributes) {
        // parts() yields the split name, so attributes are spelled by the same rules as elements.
        log += " " + spell(attribute.parts()) + "=" + std::string(attribute.value);
      }
      log += "]";
    });
    parser.onEndElement([this](morvu::Name name) { log += "[/" + spell(name) + "]"; });
    // Text is appended without any mark between calls, so the log does not depend on how the
    // parser divides a run of text. The comparison of whole and piecewise parsing relies on this.
    parser.onText([this](std::string_view text) { log += text; });
    parser.onComment([this](std::string_view text) { log += "{!" + std::string(text) + "}"; });
  }

  // Writes {uri}prefix:local and leaves out each empty part, so a plain name comes out unchanged
  // and a name in a default namespace comes out as {urn:d}a.
  static std::string spell(const morvu::Name& name) {
    std::string text;
    if (!name.uri.empty()) text += "{" + std::string(name.uri) + "}";
    if (!name.prefix.empty()) text += std::string(name.prefix) + ":";
    return text + std::string(name.local);
  }
};

TEST(Parser, CreatedPlainWithNamesAsWritten) {
  morvu::Parser parser = morvu::Parser::create();
  ASSERT_TRUE(parser);
  EXPECT_FALSE(parser.namespaceAware());
  Recorder recorder;
  recorder.attach(parser);
  // Without namespace processing the declaration xmlns:p is reported as an ordinary attribute, and
  // p:a stays one unsplit name.
  EXPECT_TRUE(parser.parse("<p:a xmlns:p='urn:p' p:x='1'>hi<!--c--></p:a>", true));
  EXPECT_EQ(recorder.log, "[p:a xmlns:p=urn:p p:x=1]hi{!c}[/p:a]");
}

TEST(Parser, NamespaceAwareSplitsNames) {
  morvu::Parser parser = morvu::Parser::createNamespaceAware();
  Recorder recorder;
  recorder.attach(parser);
  std::vector<std::string> declarations;
  parser.onNamespace([&](std::string_view prefix, std::string_view uri) {
                       declarations.push_back(std::string(prefix) + "=" + std::string(uri));
                     },
                     [&](std::string_view prefix) { declarations.push_back("/" + std::string(prefix)); });
  EXPECT_TRUE(parser.parse("<a xmlns='urn:d' xmlns:p='urn:p'><p:b p:x='1' y='2'/></a>", true));
  // The default namespace applies to elements but not to attributes: y has no prefix and so no
  // URI, while p:x gets urn:p.
  EXPECT_EQ(recorder.log, "[{urn:d}a][{urn:p}p:b {urn:p}p:x=1 y=2][/{urn:p}p:b][/{urn:d}a]");
  // An empty prefix stands for the default namespace, hence "=urn:d" and "/". Both declarations
  // belong to a, and their ends come in reverse order after its content.
  EXPECT_EQ(declarations, (std::vector<std::string>{"=urn:d", "p=urn:p", "/p", "/"}));
}

TEST(Parser, NameSplitsEveryForm) {
  // Joins the parts as uri|local|prefix, the order in which the raw name holds them, so a missing
  // part shows as an empty field.
  const auto parts = [](std::string_view raw) {
    const morvu::Name name = morvu::Name::split(raw);
    return std::string(name.uri) + "|" + std::string(name.local) + "|" + std::string(name.prefix);
  };
  EXPECT_EQ(parts("plain"), "|plain|");
  // The byte 0x01 separates the parts. The hex escape ends at the l of local because l is not a
  // hex digit; a local name starting with a to f would be swallowed into the escape.
  EXPECT_EQ(parts("urn:x\x01local"), "urn:x|local|");
  EXPECT_EQ(parts("urn:x\x01local\x01p"), "urn:x|local|p");
}

TEST(Attributes, FindByNameAndByNamespace) {
  morvu::Parser parser = morvu::Parser::createNamespaceAware();
  std::optional<std::string_view> id, missing, namespaced, empty;
  std::size_t count = 0;
  parser.onStartElement([&](morvu::Name, morvu::Attributes attributes) {
    count = attributes.size();
    id = attributes.find("id");
    missing = attributes.find("nope");
    namespaced = attributes.find("urn:p", "role");
    empty = attributes.find("e");
  });
  EXPECT_TRUE(parser.parse("<a xmlns:p='urn:p' id='7' p:role='main' e=''/>", true));
  // The three are id, p:role and e. The xmlns:p declaration is not counted among the attributes
  // here, unlike in a parser without namespace processing.
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(id, std::optional<std::string_view>("7"));
  EXPECT_FALSE(missing.has_value());
  EXPECT_EQ(namespaced, std::optional<std::string_view>("main"));
  ASSERT_TRUE(empty.has_value());  // present but empty is not absent
  EXPECT_TRUE(empty->empty());
}

TEST(Attributes, DefaultsFromTheDtdFollowSpecifiedOnes) {
  morvu::Parser parser = morvu::Parser::create();
  std::vector<std::string> seen;
  parser.onStartElement([&](morvu::Name, morvu::Attributes attributes) {
    // Spelled out with iterators rather than a range-for, so that begin, end, the comparison, the
    // increment and the dereference are each used by name.
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
      seen.push_back(std::string((*it).name) + "=" + std::string((*it).value));
  });
  EXPECT_TRUE(parser.parse("<!DOCTYPE a [<!ATTLIST a d CDATA 'dv'>]><a s='sv'/>", true));
  EXPECT_EQ(seen, (std::vector<std::string>{"s=sv", "d=dv"}));
}

TEST(Parser, PiecesGiveTheSameEventsAsOneCall) {
  // Chosen so that single bytes cut through everything delicate: the two-byte character C3 A9, the
  // reference &amp;, the tags and the CDATA markers.
  const std::string document = "<r><i n='1'>caf\xC3\xA9 &amp; tea</i><![CDATA[<raw>]]></r>";
  morvu::Parser whole = morvu::Parser::create();
  Recorder expected;
  expected.attach(whole);
  ASSERT_TRUE(whole.parse(document, true));
  morvu::Parser pieces = morvu::Parser::create();
  Recorder actual;
  actual.attach(pieces);
  // The view covers only the loop variable, which changes with the next byte. The parser therefore
  // has to keep what it needs of an unfinished token itself and cannot point back into earlier
  // input.
  for (char byte : document) ASSERT_TRUE(pieces.parse(std::string_view(&byte, 1), false));
  // Every piece was passed as not final, so this call is what tells the parser that the document
  // is complete.
  ASSERT_TRUE(pieces.finish());
  EXPECT_EQ(actual.log, expected.log);
  EXPECT_EQ(expected.log, "[r][i n=1]caf\xC3\xA9 & tea[/i]<raw>[/r]");
}

TEST(Parser, HandlersCanBeReplacedAndCleared) {
  morvu::Parser parser = morvu::Parser::create();
  int first = 0, second = 0;
  parser.onStartElement([&](morvu::Name, morvu::Attributes) { ++first; });
  // The document stays open between the calls, so handlers are exchanged in the middle of it. The
  // first handler counts a and b, the second counts c, and d is parsed with none set.
  ASSERT_TRUE(parser.parse("<a><b/>", false));
  parser.onStartElement([&](morvu::Name, morvu::Attributes) { ++second; });
  ASSERT_TRUE(parser.parse("<c/>", false));
  parser.onStartElement(nullptr);
  ASSERT_TRUE(parser.parse("<d/></a>", true));
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 1);
}

TEST(Result, CarriesCodeMessageAndPosition) {
  morvu::Parser parser = morvu::Parser::create();
  const morvu::Result result = parser.parse("<a>\n  <b></a>", true);
  EXPECT_FALSE(result);
  EXPECT_EQ(result.status, XML_ParseResult::Error);
  EXPECT_EQ(result.code, XML_ErrorCode::MismatchedTag);
  EXPECT_EQ(result.message, "mismatched tag");
  EXPECT_EQ(result.line, 2u);
  // The position is that of the name in the end tag: in "  <b></a>" two spaces, three characters
  // of <b> and the two of </ come before it, which gives column 7.
  EXPECT_EQ(result.column, 7u);
  EXPECT_FALSE(result.inputFailed);
  EXPECT_EQ(parser.parse("", true).code, XML_ErrorCode::MismatchedTag);  // the parser stays failed
}

TEST(Parser, MovedFromParserFailsEveryCall) {
  morvu::Parser first = morvu::Parser::create();
  morvu::Parser second = std::move(first);
  EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): checking the moved-from state
  // A parser that was moved from holds no C parser, so the call reports an error code instead of
  // reaching through a null pointer.
  EXPECT_EQ(first.parse("<a/>", true).code, XML_ErrorCode::InvalidArgument);
  EXPECT_EQ(first.native(), nullptr);
  EXPECT_TRUE(second.parse("<a/>", true));
  // Default construction followed by assignment covers move assignment, which the line with second
  // does not: that one is a move construction.
  morvu::Parser third;
  third = std::move(second);
  EXPECT_NE(third.native(), nullptr);
}

TEST(Parser, SuspendAndResume) {
  morvu::Parser parser = morvu::Parser::create();
  std::vector<std::string> names;
  parser.onStartElement([&](morvu::Name name, morvu::Attributes) {
    names.emplace_back(name.local);
    if (name.local == "stop") {
      // Called from inside the handler, while parse() is still on the stack. The stop element
      // itself has been reported by then; b has not.
      EXPECT_TRUE(parser.stop(true));
    }
  });
  morvu::Result result = parser.parse("<r><a/><stop>x</stop><b/></r>", true);
  // A suspended result also converts to true, so a caller that tests only for success would take a
  // half-read document for a finished one. suspended() tells the two apart.
  EXPECT_TRUE(result);
  EXPECT_TRUE(result.suspended());
  EXPECT_EQ(names, (std::vector<std::string>{"r", "a", "stop"}));
  EXPECT_EQ(parser.phase(), XML_ParsingPhase::Suspended);
  // The input was passed as final before the suspension, and that still holds: resume() takes no
  // new bytes and reaches Finished by itself.
  result = parser.resume();
  EXPECT_TRUE(result);
  EXPECT_FALSE(result.suspended());
  EXPECT_EQ(names, (std::vector<std::string>{"r", "a", "stop", "b"}));
  EXPECT_EQ(parser.phase(), XML_ParsingPhase::Finished);
}

TEST(Parser, StopForGoodFailsWithParsingAborted) {
  morvu::Parser parser = morvu::Parser::create();
  // The argument false ends the parse for good, so it surfaces as an error and not as a suspended
  // success.
  parser.onStartElement([&](morvu::Name, morvu::Attributes) { parser.stop(false); });
  const morvu::Result result = parser.parse("<r><a/></r>", true);
  EXPECT_EQ(result.code, XML_ErrorCode::ParsingAborted);
}

TEST(Parser, ParseStreamReadsInPiecesAndResumes) {
  // The 20000 elements make 268901 bytes: 9 fixed characters each, 88890 digits, and 11 for the
  // log tags.
  std::string document = "<log>";
  for (int i = 0; i < 20000; ++i) document += "<e n='" + std::to_string(i) + "'/>";
  document += "</log>";
  std::istringstream stream(document);
  morvu::Parser parser = morvu::Parser::create();
  int elements = 0, suspensions = 0;
  parser.onStartElement([&](morvu::Name, morvu::Attributes) {
    // The log element counts as the first, so the handler suspends at 5000, 10000, 15000 and
    // 20000, which gives four suspensions, and ends at 20001.
    if (++elements % 5000 == 0) parser.stop(true);
  });
  morvu::Result result = parser.parseStream(stream);
  while (result.suspended()) {
    ++suspensions;
    result = parser.resume();
    // resume() works through the bytes the parser already has. If it succeeds without a new
    // suspension and the document is not finished, the rest is still in the stream, and
    // parseStream() goes on from there. A further suspension skips this and goes round the loop
    // again.
    if (result && !result.suspended() && parser.phase() != XML_ParsingPhase::Finished) result = parser.parseStream(stream);
  }
  EXPECT_TRUE(result) << result.message;
  EXPECT_EQ(elements, 20001);
  EXPECT_EQ(suspensions, 4);
}

TEST(Parser, ParseFileAndMissingFile) {
  morvu::Parser parser = morvu::Parser::create();
  Recorder recorder;
  recorder.attach(parser);
  EXPECT_TRUE(parser.parseFile(std::string(MORVU_LAYER_TEST_DATA) + "/chapter.xml"));
  EXPECT_EQ(recorder.log, "[chapter]\n  [title]Two[/title]\n[/chapter]");
  morvu::Parser other = morvu::Parser::create();
  const morvu::Result missing = other.parseFile("/nonexistent/file.xml");
  EXPECT_FALSE(missing);
  EXPECT_TRUE(missing.inputFailed);
  // A file that cannot be read is not an XML error: the code stays NoError, and only inputFailed
  // gives the reason. Code that looks at the code alone would miss the failure.
  EXPECT_EQ(missing.code, XML_ErrorCode::NoError);
}

// External entities: bytes from a map, a stream, skipped, or refused.
class ExternalEntities : public ::testing::Test {
 protected:
  // The loader and the recorder's handlers hold pointers into this fixture object. Tests that need
  // other handlers replace them on parser_ before parsing.
  ExternalEntities() {
    parser_ = morvu::Parser::createNamespaceAware();
    recorder_.attach(parser_);
    parser_.onExternalEntity(loader());
  }
  // Entities under based/ come with a base of their own.
  morvu::Parser::ExternalEntityLoader loader() {
    // Notes the request before deciding on the answer, so skipped and refused entities appear in
    // the lists too.
    return [this](const morvu::ExternalEntity& entity) {
      requests_.push_back(std::string(entity.isParameterEntity ? "%" : "&") + std::string(entity.systemId));
      bases_.push_back(std::string(entity.systemId) + " from " + std::string(entity.base));
      if (entity.systemId == "skip.xml") return morvu::EntitySource::skip();
      if (entity.systemId == "stream.xml")
        return morvu::EntitySource::fromStream(std::make_unique<std::istringstream>("<s>streamed</s>"));
      // An id without an entry is refused. gone.xml is left out of files_ for this, so adding it
      // there would break the failure cases.
      const auto found = files_.find(std::string(entity.systemId));
      if (found == files_.end()) return morvu::EntitySource::fail();
      // substr from position 0 accepts ids shorter than six characters and simply returns less, so
      // short names fall through to the plain view.
      if (entity.systemId.substr(0, 6) == "based/")
        return morvu::EntitySource::fromView(found->second).withBase("mem:/" + found->first);
      // The views point at strings in files_, which must not be changed while a parse is running.
      return morvu::EntitySource::fromView(found->second);
    };
  }
  morvu::Parser parser_;
  Recorder recorder_;
  std::vector<std::string> requests_;
  std::vector<std::string> bases_;  // "system id from base" of each request
  // ch1.xml refers to nested, which no entry here declares: a document that uses ch1 has to
  // declare nested in its own internal subset.
  std::map<std::string, std::string> files_ = {
      {"book.dtd", "<!ENTITY title 'The Book'><!ENTITY ch1 SYSTEM 'ch1.xml'>"},
      {"ch1.xml", "<?xml version='1.0' encoding='UTF-8'?><ch>&title; &nested;</ch>"},
      {"nested.xml", "<n xmlns='urn:inner'>deep</n>"},
      {"bad.xml", "<oops>\n</wrong>"},
      {"refuses.xml", "<r>\n  &gone;</r>"},
      {"based/bad.xml", "<x>\n\n <y></x>"},
      {"based/refuses.xml", "<r>&gone;</r>"},
      {"based/book.dtd", "<!ENTITY % inner SYSTEM 'inner.ent'>%inner;<!ENTITY part SYSTEM 'based/part.xml'>"},
      {"inner.ent", "<!ENTITY deep SYSTEM 'deep.xml'>"},
      {"based/part.xml", "<part>&deep;</part>"},
      {"deep.xml", "<deep/>"},
  };
};

// A child parser takes the base its source gives, else the base of the entity's
// declaration; entities declared inside it are reported with that base.
TEST_F(ExternalEntities, EntitiesDeclaredInsideAnEntityComeWithItsBase) {
  ASSERT_TRUE(parser_.setBase("doc/main.xml"));
  std::vector<std::string> basesInForce;
  // Replaces the recorder's start handler. base() is asked during the event, so it answers for the
  // entity being read at that moment, not for the document.
  parser_.onStartElement([&](morvu::Name name, morvu::Attributes) {
    basesInForce.push_back(std::string(name.local) + " in " + std::string(parser_.base()));
  });
  const morvu::Result result = parser_.parse("<!DOCTYPE doc SYSTEM 'based/book.dtd'><doc>&part;</doc>", true);
  EXPECT_TRUE(result) << result.message << " in " << result.entity;
  // inner.ent gets no base from the loader and takes over that of book.dtd, so deep.xml, declared
  // inside it, is reported with mem:/based/book.dtd. It does not matter that the reference to deep
  // stands in part.xml.
  EXPECT_EQ(bases_, (std::vector<std::string>{"based/book.dtd from doc/main.xml", "inner.ent from mem:/based/book.dtd",
                                              "based/part.xml from mem:/based/book.dtd",
                                              "deep.xml from mem:/based/book.dtd"}));
  EXPECT_EQ(basesInForce, (std::vector<std::string>{"doc in doc/main.xml", "part in mem:/based/part.xml",
                                                    "deep in mem:/based/book.dtd"}));
  // The bases of the child parsers are gone once they finish, and the document's own is back in
  // force.
  EXPECT_EQ(parser_.base(), "doc/main.xml");
}

TEST_F(ExternalEntities, ChildParsersReportToTheSameHandlers) {
  const morvu::Result result = parser_.parse(
      "<!DOCTYPE book SYSTEM 'book.dtd' [<!ENTITY nested SYSTEM 'nested.xml'>"
      "<!ENTITY streamed SYSTEM 'stream.xml'><!ENTITY skipped SYSTEM 'skip.xml'>]>"
      "<book xmlns='urn:book'>&ch1;&streamed;&skipped;</book>",
      true);
  EXPECT_TRUE(result) << result.message << " in " << result.entity;
  // The external DTD subset is requested as a parameter entity, hence the percent sign. nested
  // comes before stream because it is read while ch1 is still open.
  EXPECT_EQ(requests_, (std::vector<std::string>{"%book.dtd", "&ch1.xml", "&nested.xml", "&stream.xml", "&skip.xml"}));
  // The child of a general entity inherits the namespace bindings in force.
  EXPECT_EQ(recorder_.log,
            "[{urn:book}book][{urn:book}ch]The Book [{urn:inner}n]deep[/{urn:inner}n][/{urn:book}ch]"
            "[{urn:book}s]streamed[/{urn:book}s][/{urn:book}book]");
  // With all children done, the current parser is the document's own again.
  EXPECT_EQ(parser_.current(), parser_.native());
}

// Result::entity names the entity the position is in: the base its source gave, else
// its system id, else nothing for the document.
TEST_F(ExternalEntities, FailuresNameTheEntityTheirPositionIsIn) {
  // One row for each place a failure can lie in. entity says where the position is, refusedEntity
  // which system id the loader turned down; the latter stays empty when the entity was read but is
  // malformed.
  struct Case {
    const char* reference;  // the entity the document refers to
    XML_ErrorCode code;
    const char* entity;
    const char* refusedEntity;
    std::uint64_t line, column;
  };
  const Case cases[] = {
      {"bad", XML_ErrorCode::MismatchedTag, "bad.xml", "", 2, 2},
      {"based_bad", XML_ErrorCode::MismatchedTag, "mem:/based/bad.xml", "", 3, 6},
      {"gone", XML_ErrorCode::ExternalEntityRefFailed, "", "gone.xml", 2, 3},
      {"refuses", XML_ErrorCode::ExternalEntityRefFailed, "refuses.xml", "gone.xml", 2, 2},
      {"based_refuses", XML_ErrorCode::ExternalEntityRefFailed, "mem:/based/refuses.xml", "gone.xml", 1, 3},
  };
  for (const Case& c : cases) {
    // A failed parser stays failed, so each case needs a new one.
    morvu::Parser parser = morvu::Parser::create();
    parser.onExternalEntity(loader());
    const std::string document =
        "<!DOCTYPE d [<!ENTITY bad SYSTEM 'bad.xml'><!ENTITY based_bad SYSTEM 'based/bad.xml'>"
        "<!ENTITY gone SYSTEM 'gone.xml'><!ENTITY refuses SYSTEM 'refuses.xml'>"
        "<!ENTITY based_refuses SYSTEM 'based/refuses.xml'>]>\n<d>&" + std::string(c.reference) + ";</d>";
    const morvu::Result result = parser.parse(document, true);
    EXPECT_FALSE(result) << c.reference;
    EXPECT_EQ(result.code, c.code) << c.reference;
    EXPECT_EQ(result.entity, c.entity) << c.reference;
    EXPECT_EQ(result.refusedEntity, c.refusedEntity) << c.reference;
    EXPECT_EQ(result.line, c.line) << c.reference;
    EXPECT_EQ(result.column, c.column) << c.reference;
  }
}

// The limits hold inside the entities the layer reads, whose elements nest
// within the reference's; they are refused once parsing has begun.
TEST_F(ExternalEntities, LimitsHoldInsideEntities) {
  const std::string document = "<!DOCTYPE d [<!ENTITY nested SYSTEM 'nested.xml'>]><a><b>&nested;</b></a>";
  // The elements a, b and n nest three deep across the entity boundary: a limit of 3 just lets
  // them pass, and a limit of 2 is broken by n, the first element of nested.xml.
  for (std::uint64_t depth : {3, 2}) {
    morvu::Parser parser = morvu::Parser::createNamespaceAware();
    parser.onExternalEntity(loader());
    ASSERT_TRUE(parser.setLimit(XML_Limit::ElementDepth, depth));
    ASSERT_TRUE(parser.setLimit(XML_Limit::NameBytes, 8));
    // The ten characters "<!DOCTYPE " are enough to begin parsing, after which limits can no
    // longer be changed.
    ASSERT_TRUE(parser.parse(document.substr(0, 10), false));
    // The refused call leaves the earlier limit in force, as the two different outcomes below
    // show.
    EXPECT_FALSE(parser.setLimit(XML_Limit::ElementDepth, 0));
    const morvu::Result result = parser.parse(document.substr(10), true);
    if (depth == 3) {
      EXPECT_TRUE(result) << result.message << " in " << result.entity;
    } else {
      EXPECT_EQ(result.code, XML_ErrorCode::DepthLimitBreached);
      EXPECT_EQ(result.entity, "nested.xml");
      EXPECT_EQ(result.column, 0u);
    }
  }
  // A default-constructed parser has no C parser to set a limit on, so the call returns false.
  EXPECT_FALSE(morvu::Parser().setLimit(XML_Limit::TokenBytes, 1));
}

// Inside an entity the child parser reads on: handlers set or cleared there apply to it
// and to the children it starts.
TEST_F(ExternalEntities, HandlersChangedInsideAnEntityApplyAtOnce) {
  std::vector<std::string> names;
  parser_.onEndElement(nullptr);  // so that the child parsers start without one
  // The handler runs in the child parser when it sees ch. From there on text is dropped and end
  // tags are recorded, in that child, in the child for nested.xml and in the document after both.
  parser_.onStartElement([this, &names](morvu::Name name, morvu::Attributes) {
    names.emplace_back(name.local);
    if (name.local == "ch") {
      parser_.onText(nullptr);
      parser_.onEndElement([&names](morvu::Name end) { names.push_back("/" + std::string(end.local)); });
    }
  });
  const morvu::Result result = parser_.parse(
      "<!DOCTYPE book SYSTEM 'book.dtd' [<!ENTITY nested SYSTEM 'nested.xml'>]><book>x&ch1;y</book>", true);
  EXPECT_TRUE(result) << result.message << " in " << result.entity;
  // The end of book is listed although its handler was set inside ch1, so the change outlives the
  // child parser.
  EXPECT_EQ(names, (std::vector<std::string>{"book", "ch", "n", "/n", "/ch", "/book"}));
  // Only the x before the reference was recorded. The text in ch1 and the y after it come too
  // late.
  EXPECT_EQ(recorder_.log, "x");
}

TEST_F(ExternalEntities, StopForGoodInsideAnEntity) {
  parser_.onStartElement([this](morvu::Name name, morvu::Attributes) {
    // n lies two entities deep, inside nested.xml within ch1.xml. The stop has to come up through
    // both children and is reported as ParsingAborted, not as a failed entity reference.
    if (name.local == "n") parser_.stop(false);
  });
  const morvu::Result result = parser_.parse(
      "<!DOCTYPE d SYSTEM 'book.dtd' [<!ENTITY nested SYSTEM 'nested.xml'>]><d>&ch1;</d>", true);
  EXPECT_EQ(result.code, XML_ErrorCode::ParsingAborted);
}

// Keeps the trailing slash so that a relative name can be appended directly: "a/b.dtd" gives "a/",
// and a path without a slash gives an empty string.
std::string directoryOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

// The files: entities/doc.xml reads dtd/doc.dtd, which declares parts/part.xml, a
// path from the DTD's folder. The test runs in the build tree, not next to them.
TEST(EntityFiles, EntitiesResolveAgainstTheFileThatDeclaresThem) {
  morvu::Parser parser = morvu::Parser::create();
  Recorder recorder;
  recorder.attach(parser);
  std::vector<std::string> opened;
  parser.onExternalEntity([&](const morvu::ExternalEntity& entity) {
    // Cuts the data folder off the front so that the expected paths do not depend on where the
    // tree lies. This requires a base inside that folder; substr throws if the base's folder is
    // shorter.
    opened.push_back(directoryOf(entity.base).substr(std::string(MORVU_LAYER_TEST_DATA).size()) +
                     std::string(entity.systemId));
    // fromFile() also makes the opened path the base of the entity. That is how part.xml, declared
    // in dtd/doc.dtd, is looked for under dtd/ and not next to doc.xml.
    return morvu::EntitySource::fromFile(directoryOf(entity.base) + std::string(entity.systemId));
  });
  const std::string path = std::string(MORVU_LAYER_TEST_DATA) + "/entities/doc.xml";
  // The loader builds its paths from the base, so the document's own has to be set before its DTD
  // is requested.
  ASSERT_TRUE(parser.setBase(path));
  const morvu::Result result = parser.parseFile(path);
  EXPECT_TRUE(result) << result.message << " in " << result.entity;
  EXPECT_EQ(opened, (std::vector<std::string>{"/entities/dtd/doc.dtd", "/entities/dtd/parts/part.xml"}));
  EXPECT_EQ(recorder.log, "[doc][part]from the folder of the DTD[/part][/doc]");
}

TEST(EntitySource, KeepsItsBytesAndBaseWhenMoved) {
  // The characters of such a short string usually move with the object, so a view taken before a
  // move would point into the old one. bytes() has to be right after two moves.
  morvu::EntitySource owned = morvu::EntitySource::fromString("<x/>");  // short: kept inside the string
  EXPECT_FALSE(owned.base());
  morvu::EntitySource moved = std::move(owned).withBase("mem:/x.xml");
  morvu::EntitySource again = std::move(moved);
  EXPECT_EQ(again.kind(), morvu::EntitySource::Kind::Bytes);
  EXPECT_EQ(again.bytes(), "<x/>");
  EXPECT_EQ(again.base(), std::optional<std::string_view>("mem:/x.xml"));

  const std::string path = std::string(MORVU_LAYER_TEST_DATA) + "/chapter.xml";
  const morvu::EntitySource file = morvu::EntitySource::fromFile(path);
  EXPECT_EQ(file.kind(), morvu::EntitySource::Kind::Stream);
  EXPECT_EQ(file.base(), std::optional<std::string_view>(path));
  // A missing file is noticed when the source is made, not when the parser first reads from it.
  EXPECT_EQ(morvu::EntitySource::fromFile(path + ".missing").kind(), morvu::EntitySource::Kind::Fail);
}

// C handlers set on the C parser reach the caller's pointer through userPointer().
void countProcessingInstruction(void* argument, const XML_Char*, const XML_Char*) {
  // The argument a C handler receives is not the pointer the caller set, so it must not be cast
  // directly. The cast to int matches what the test passes to setUserPointer().
  ++*static_cast<int*>(morvu::Parser::userPointer(argument));
}

TEST(Parser, NativeAccessForWhatTheLayerDoesNotWrap) {
  morvu::Parser parser = morvu::Parser::create();
  int instructions = 0;
  parser.setUserPointer(&instructions);
  XML_SetProcessingInstructionHandler(parser.native(), countProcessingInstruction);
  parser.onComment([](std::string_view) {});  // leaves the C handlers of other events alone
  parser.onDefault([](std::string_view) {});
  // The C function returns a status, and 1 means success.
  EXPECT_EQ(XML_SetBase(parser.native(), "file:///docs/"), 1);
  EXPECT_TRUE(parser.parse("<a><?x?><?y data?></a>", true));
  EXPECT_EQ(instructions, 2);
  EXPECT_EQ(parser.line(), 1u);
}

TEST(Parser, DeclarationsAndSkippedEntities) {
  morvu::Parser parser = morvu::Parser::create();
  std::string log;
  parser.onXmlDecl([&](std::string_view version, std::string_view encoding, int standalone) {
    log += "xml " + std::string(version) + " " + std::string(encoding) + " " + std::to_string(standalone) + ";";
  });
  parser.onDoctype(
      [&](std::string_view name, std::string_view systemId, std::string_view, bool internalSubset) {
        log += "doctype " + std::string(name) + " " + std::string(systemId) + (internalSubset ? " +;" : ";");
      },
      [&] { log += "end;"; });
  // The document refers to ext without declaring it. That is no error here, because a.dtd is not
  // read and might declare it, so the reference is reported as skipped.
  parser.onSkippedEntity([&](std::string_view name, bool parameter) {
    log += std::string(parameter ? "%" : "&") + std::string(name) + ";";
  });
  parser.onProcessingInstruction([&](std::string_view target, std::string_view data) {
    log += "pi " + std::string(target) + "(" + std::string(data) + ");";
  });
  int cdata = 0;
  parser.onCdata([&] { ++cdata; }, [&] { ++cdata; });
  EXPECT_TRUE(parser.parse("<?xml version='1.0' encoding='UTF-8'?><!DOCTYPE a SYSTEM 'a.dtd' []>"
                           "<a>&ext;<?go now?><![CDATA[x]]></a>",
                           true));
  // The -1 means that the XML declaration says nothing about standalone. The plus sign comes from
  // the empty brackets: an internal subset counts as present even with nothing in it.
  EXPECT_EQ(log, "xml 1.0 UTF-8 -1;doctype a a.dtd +;end;&ext;pi go(now);");
  EXPECT_EQ(cdata, 2);
}

}  // namespace
