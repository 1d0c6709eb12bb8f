// The C++ layer's handlers of the document type (entity, notation, attribute-list
// and element declarations with their content models), the default handler and
// encodings that are not built in, also inside external entities.
#include <morvu.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds small documents to the C++ parser and checks what its handlers for declarations, otherwise
// unhandled markup and unknown encodings receive. The handlers turn their arguments into strings
// that belong to the test, which compares them once parse has returned. External entities are
// answered from string constants, so child parsers run without any file. Text arrives as views and
// is copied before it is kept, here through this helper or by appending.
std::string str(std::string_view text) { return std::string(text); }

// Spells a content model as declared, without white space: "(a,(b|c)*,d?)+".
std::string spell(morvu::ContentModel model) {
  std::string text;
  switch (model.kind()) {
    // EMPTY and ANY return at once: they take neither parentheses nor a quantifier.
    case XML_ContentKind::Empty: return "EMPTY";
    case XML_ContentKind::Any: return "ANY";
    case XML_ContentKind::Name: text = str(model.name()); break;
    case XML_ContentKind::Mixed:
      text = "(#PCDATA";
      // The names of a mixed model are its direct children and carry no quantifier of their own,
      // so no recursion is needed.
      for (morvu::ContentModel name : model) text += "|" + str(name.name());
      text += ")";
      break;
    case XML_ContentKind::Choice:
    case XML_ContentKind::Sequence:
      // The first child brings the opening parenthesis and each later one its separator. For
      // (b|c)* the steps add "(b", "|c" and ")", and the quantifier follows below. Groups nest
      // through the recursive call.
      for (std::size_t i = 0; i < model.size(); ++i)
        text += (i ? (model.kind() == XML_ContentKind::Choice ? "|" : ",") : "(") + spell(model[i]);
      text += ")";
      break;
  }
  // Indexed by the number of the quantifier, so the order must match the enumeration: none,
  // optional, any number, at least one.
  const char* const quantifiers[] = {"", "?", "*", "+"};
  return text + quantifiers[static_cast<int>(model.quantifier())];
}

// Declarations of the internal subset and of an external DTD, read by a child parser.
constexpr const char* kDeclarations =
    "<!DOCTYPE r SYSTEM 'ext.dtd' ["
    "<!ENTITY int 'text'><!ENTITY empty ''><!ENTITY % pe 'x'>"
    "<!ENTITY ext SYSTEM 'e.xml'><!ENTITY pub PUBLIC '-//P//EN' 'p.xml'>"
    "<!NOTATION gif PUBLIC '-//G//EN'><!NOTATION png SYSTEM 'viewer'>"
    "<!ENTITY pic SYSTEM 'pic.png' NDATA png>"
    "<!ATTLIST r a CDATA #IMPLIED b CDATA #REQUIRED c (x|y) 'x' d CDATA #FIXED 'f' e CDATA ''>"
    "]><r b='1'/>";
// Reaches the parser only through parserWithExternalDtd, whose handler returns it for the system
// identifier ext.dtd.
constexpr const char* kExternalDtd =
    "<!ELEMENT r (a, (b | c)*, d?)+><!ELEMENT a EMPTY><!ELEMENT b ANY>"
    "<!ELEMENT c (#PCDATA)><!ELEMENT d (#PCDATA | a | b)*>";

// All four handlers append to one list, so the order between different kinds of declaration is
// checked too. The callables capture this, so the log must stay at its address while the parser
// runs.
struct DeclarationLog {
  std::vector<std::string> lines;

  void attach(morvu::Parser& parser) {
    parser.onEntityDecl([this](const morvu::EntityDeclaration& entity) {
      std::string line = "entity " + std::string(entity.isParameterEntity ? "%" : "") + str(entity.name);
      // Decided by the flag and not by an empty value: the entity declared as '' must still show
      // its quotes, while an external one shows none.
      if (entity.isInternal) line += " '" + str(entity.value) + "'";
      if (!entity.publicId.empty()) line += " public " + str(entity.publicId);
      if (!entity.systemId.empty()) line += " system " + str(entity.systemId);
      if (!entity.notation.empty()) line += " ndata " + str(entity.notation);
      lines.push_back(line + " base " + str(entity.base));
    });
    parser.onNotationDecl([this](std::string_view name, std::string_view base, std::string_view systemId,
                                 std::string_view publicId) {
      lines.push_back("notation " + str(name) + " base " + str(base) + " system " + str(systemId) + " public " +
                      str(publicId));
    });
    parser.onAttlistDecl([this](const morvu::AttributeDeclaration& attribute) {
      // The default is tested for presence, not for length: e with '' prints a pair of quotes, a
      // with #IMPLIED prints nothing. A #FIXED attribute is reported as required together with a
      // default, which tells it from #REQUIRED, where there is no default.
      lines.push_back("attribute " + str(attribute.element) + "/" + str(attribute.name) + " " + str(attribute.type) +
                      (attribute.isRequired ? " required" : "") +
                      (attribute.defaultValue ? " '" + str(*attribute.defaultValue) + "'" : ""));
    });
    parser.onElementDecl([this](std::string_view name, morvu::ContentModel model) {
      lines.push_back("element " + str(name) + " " + spell(model));
    });
  }
};

// The base set here is what each declaration reports as its base. Only ext.dtd is served; e.xml,
// p.xml and pic.png are declared but never referenced, so a request for one of them would get
// fail().
morvu::Parser parserWithExternalDtd() {
  morvu::Parser parser = morvu::Parser::create();
  parser.setBase("dir/doc.xml");
  parser.onExternalEntity([](const morvu::ExternalEntity& entity) {
    if (entity.systemId != "ext.dtd") return morvu::EntitySource::fail();
    return morvu::EntitySource::fromView(kExternalDtd);
  });
  return parser;
}

TEST(Declarations, EveryKindReachesItsHandler) {
  morvu::Parser parser = parserWithExternalDtd();
  DeclarationLog log;
  log.attach(parser);
  const morvu::Result result = parser.parse(kDeclarations, true);
  ASSERT_TRUE(result) << result.message;
  // The internal subset is read before the external DTD, so the element lines come last. Absent
  // identifiers arrive empty, hence the two spaces in the gif line and the trailing space in the
  // png line.
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "entity int 'text' base dir/doc.xml",
                           "entity empty '' base dir/doc.xml",
                           "entity %pe 'x' base dir/doc.xml",
                           "entity ext system e.xml base dir/doc.xml",
                           "entity pub public -//P//EN system p.xml base dir/doc.xml",
                           "notation gif base dir/doc.xml system  public -//G//EN",
                           "notation png base dir/doc.xml system viewer public ",
                           "entity pic system pic.png ndata png base dir/doc.xml",
                           "attribute r/a CDATA",
                           "attribute r/b CDATA required",
                           "attribute r/c (x|y) 'x'",
                           "attribute r/d CDATA required 'f'",
                           "attribute r/e CDATA ''",
                           "element r (a,(b|c)*,d?)+",
                           "element a EMPTY",
                           "element b ANY",
                           "element c (#PCDATA)",
                           "element d (#PCDATA|a|b)*",
                       }));
}

// Both handlers are set, and pic must appear only in the second list. The previous test sets no
// handler for unparsed entities and there pic reaches the general one.
TEST(Declarations, UnparsedEntitiesGoToTheirOwnHandlerWhenItIsSet) {
  morvu::Parser parser = parserWithExternalDtd();
  std::vector<std::string> entities, unparsed;
  parser.onEntityDecl([&](const morvu::EntityDeclaration& entity) { entities.push_back(str(entity.name)); });
  parser.onUnparsedEntityDecl([&](const morvu::EntityDeclaration& entity) {
    // Wrong flags add text to the line, so the comparison at the end also covers them.
    unparsed.push_back(str(entity.name) + " " + str(entity.systemId) + " " + str(entity.notation) + " " +
                       str(entity.base) + (entity.isInternal || entity.isParameterEntity ? " wrong kind" : ""));
  });
  ASSERT_TRUE(parser.parse(kDeclarations, true));
  EXPECT_EQ(entities, (std::vector<std::string>{"int", "empty", "pe", "ext", "pub"}));
  EXPECT_EQ(unparsed, (std::vector<std::string>{"pic pic.png png dir/doc.xml"}));
}

// The default handler with and without the expansion of internal entities, and
// cleared again (which brings the expansion back).
TEST(DefaultHandler, TakesWhatNoOtherHandlerTakes) {
  struct Case {
    bool expand;
    bool clearAfterwards;
    const char* text;       // what the text handler receives
    bool defaultSeesReference;
  };
  // Without expansion the reference goes to the default handler and the text stays empty. In the
  // third case expansion is switched off first, so receiving "x" proves that clearing the handler
  // restored it.
  const Case cases[] = {{true, false, "x", false}, {false, false, "", true}, {false, true, "x", false}};
  for (const Case& c : cases) {
    morvu::Parser parser = morvu::Parser::create();
    std::string text, markup;
    parser.onText([&](std::string_view piece) { text += piece; });
    parser.onDefault([&](std::string_view piece) { markup += piece; }, c.expand);
    if (c.clearAfterwards) parser.onDefault(nullptr);
    ASSERT_TRUE(parser.parse("<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;<!--c--></a>", true));
    EXPECT_EQ(text, c.text) << c.expand << c.clearAfterwards;
    EXPECT_EQ(markup.find("&e;") != std::string::npos, c.defaultSeesReference) << markup;
    // No comment handler is set, so the comment falls to the default handler. Once that is cleared
    // nothing writes to markup any more.
    EXPECT_EQ(markup.find("<!--c-->") != std::string::npos, !c.clearAfterwards) << markup;
  }
}

// "x-euro": ASCII, and the byte 0xA4 for the euro sign.
void describeEuro(XML_EncodingInfo& info) {
  // Each entry gives the code point for one byte. Only these 129 entries are written; the others
  // stay as the parser passed them.
  for (int byte = 0; byte < 0x80; ++byte) info.map[byte] = byte;
  info.map[0xA4] = 0x20AC;
}

// The document and an external entity it includes, both in x-euro.
constexpr const char* kEuroDocument =
    "<?xml version='1.0' encoding='x-euro'?><!DOCTYPE a [<!ENTITY e SYSTEM 'e.xml'>]><a>\xA4&e;</a>";

// The text handler keeps a reference to the caller's string, which must therefore outlive the
// parsing. The entity handler ignores the identifier because the document has a single external
// entity.
morvu::Parser euroParser(std::string& text) {
  morvu::Parser parser = morvu::Parser::create();
  parser.onText([&text](std::string_view piece) { text += piece; });
  parser.onExternalEntity([](const morvu::ExternalEntity&) {
    return morvu::EntitySource::fromView("<?xml encoding='x-euro'?>\xA4\xA4");
  });
  return parser;
}

TEST(UnknownEncoding, CallableDescribesTheDocumentAndItsEntities) {
  std::string text;
  morvu::Parser parser = euroParser(text);
  std::vector<std::string> asked;
  parser.onUnknownEncoding([&](std::string_view name, XML_EncodingInfo& info) {
    // Reads one character past the view, which is valid only if the name is followed by a NUL. A C
    // function can then be given data() directly, and a different character there would show up in
    // the list.
    asked.push_back(str(name) + (name.data()[name.size()] == '\0' ? "" : " not terminated"));
    if (name != "x-euro") return false;
    describeEuro(info);
    return true;
  });
  const morvu::Result result = parser.parse(kEuroDocument, true);
  EXPECT_TRUE(result) << result.message << " in " << result.entity;
  // U+20AC is E2 82 AC in UTF-8. One sign comes from the document and two from the entity, nine
  // bytes in all.
  EXPECT_EQ(text, "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC");
  // Two requests: the child parser asks again for its own declaration rather than taking over the
  // description given for the document.
  EXPECT_EQ(asked, (std::vector<std::string>{"x-euro", "x-euro"}));

  morvu::Parser refusing = morvu::Parser::create();
  refusing.onUnknownEncoding([](std::string_view, XML_EncodingInfo&) { return false; });
  EXPECT_EQ(refusing.parse(kEuroDocument, true).code, XML_ErrorCode::UnknownEncoding);
}

// At namespace level because a plain C function cannot capture a local list; the test empties it
// before each round.
std::vector<void*> dataSeenByCHandler;
int describeEuroInC(void* data, const XML_Char*, XML_EncodingInfo* info) {
  dataSeenByCHandler.push_back(data);
  describeEuro(*info);
  return 1;
}

// A C handler (such as XML_IconvUnknownEncodingHandler) gets its data in the child
// parsers too, where the C API would give it null; by default the data is native().
TEST(UnknownEncoding, CHandlerGetsItsDataAlsoInsideEntities) {
  int marker = 0;
  // Both elements need the cast: the loop's braced list must have a single element type, and a
  // bare nullptr has another. The address of marker serves only as a recognizable value and is
  // never read through.
  for (void* data : {static_cast<void*>(&marker), static_cast<void*>(nullptr)}) {
    dataSeenByCHandler.clear();
    std::string text;
    morvu::Parser parser = euroParser(text);
    if (data)
      parser.setUnknownEncodingHandler(describeEuroInC, data);
    else
      parser.setUnknownEncodingHandler(describeEuroInC);
    // Without data of its own the handler gets the outer parser's native handle. The same pointer
    // is expected twice, so the child must pass on that of the outer parser and not its own.
    void* const expected = data ? data : parser.native();
    EXPECT_TRUE(parser.parse(kEuroDocument, true));
    EXPECT_EQ(text, "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC");
    EXPECT_EQ(dataSeenByCHandler, (std::vector<void*>{expected, expected}));
  }
}

}  // namespace
