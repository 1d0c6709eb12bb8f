// A client program built outside the morvu tree, against an installed morvu
// only: it parses a small namespaced document in several pieces and checks
// the events, then checks that a malformed one fails where it should.
// Exits 0 on success and prints what differed otherwise.
#include <morvu.h>

#include <cstdio>
#include <cstring>
#include <string>

#ifndef MORVU_EXPECTED_VERSION
#  error "build with -DMORVU_EXPECTED_VERSION=\"major.minor.micro\""
#endif

namespace {

// The handlers get this object through the parser's user data and append to one shared string, so
// the final comparison checks the order of the callbacks as well as their content.
struct EventLog {
  std::string text;
};

// The text is taken by its length, not up to a terminating zero. Appending also makes it
// irrelevant how many calls deliver a run of text: "Hel" and "lo" end up the same as "Hello".
void appendText(void* user, const XML_Char* text, int length) {
  static_cast<EventLog*>(user)->text.append(text, static_cast<std::size_t>(length));
}

void onStart(void* user, const XML_Char* name, const XML_Char** attributes) {
  std::string& log = static_cast<EventLog*>(user)->text;
  log += '[';
  log += name;
  // Names and values alternate and a null name ends the list, hence the step of two. The attribute
  // lang="en" adds a space and then lang="en" to the log.
  for (; attributes[0] != nullptr; attributes += 2) {
    log += ' ';
    log += attributes[0];
    log += "=\"";
    log += attributes[1];
    log += '"';
  }
  log += ']';
}

void onEnd(void* user, const XML_Char* name) {
  std::string& log = static_cast<EventLog*>(user)->text;
  log += "[/";
  log += name;
  log += ']';
}

void onNamespaceStart(void* user, const XML_Char* prefix, const XML_Char* uri) {
  std::string& log = static_cast<EventLog*>(user)->text;
  log += "{ns ";
  // A default namespace declaration comes with a null prefix, which std::string cannot append, so
  // a fixed word stands in for it.
  log += prefix != nullptr ? prefix : "(default)";
  log += '=';
  log += uri;
  log += '}';
}

void onProcessingInstruction(void* user, const XML_Char* target, const XML_Char* data) {
  std::string& log = static_cast<EventLog*>(user)->text;
  log += "{pi ";
  log += target;
  log += ' ';
  log += data;
  log += '}';
}

// Shared by the three checks. They add to it and carry on, so one run reports several differences,
// and main turns a nonzero count into exit status 1.
int failures = 0;

void expectEqual(const char* what, const std::string& actual, const std::string& expected) {
  if (actual == expected) return;
  std::fprintf(stderr, "%s:\n  expected: %s\n  actual:   %s\n", what, expected.c_str(), actual.c_str());
  ++failures;
}

// Holds both forms of the library's version against the macro given at build time. With 1.2.3 the
// string must be morvu_1.2.3 and the three numbers, joined by dots, 1.2.3.
void checkVersion() {
  const std::string expected = std::string("morvu_") + MORVU_EXPECTED_VERSION;
  expectEqual("XML_MorvuVersion", XML_MorvuVersion(), expected);
  const XML_VersionInfo info = XML_MorvuVersionInfo();
  expectEqual("XML_MorvuVersionInfo",
              std::to_string(info.major) + "." + std::to_string(info.minor) + "." + std::to_string(info.micro),
              MORVU_EXPECTED_VERSION);
}

void checkWellFormedDocument() {
  static const char document[] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<g:greeting xmlns:g=\"urn:greeting\" lang=\"en\"><?render bold?>"
      "Hello &amp; w\xC3\xB6rld<g:to>you</g:to></g:greeting>\n";
  // The '|' is placed between namespace URI and local name, so g:greeting is reported as
  // urn:greeting|greeting, while lang, which has no prefix, keeps its bare name.
  XML_Parser parser = XML_ParserCreateNS(nullptr, '|');
  if (parser == nullptr) {
    std::fprintf(stderr, "XML_ParserCreateNS returned null\n");
    ++failures;
    return;
  }
  EventLog log;
  XML_SetUserData(parser, &log);
  XML_SetElementHandler(parser, onStart, onEnd);
  XML_SetCharacterDataHandler(parser, appendText);
  XML_SetStartNamespaceDeclHandler(parser, onNamespaceStart);
  XML_SetProcessingInstructionHandler(parser, onProcessingInstruction);

  // Pieces that cut a tag, an entity reference and a two-byte character.
  const int length = static_cast<int>(std::strlen(document));
  // Gives the offset of the first occurrence of a text plus a shift into it. The text has to occur
  // in the document, because the pointer from strstr is used directly.
  const auto inside = [&](const char* text, int offset) {
    return static_cast<int>(std::strstr(document, text) - document) + offset;
  };
  // Neighbouring entries bound one piece, so these six ascending offsets make five pieces. Offset
  // 7 lies inside the XML declaration, and the cut one byte after \xC3 leaves \xB6 to open the
  // last piece.
  const int cuts[] = {0, 7, inside("xmlns", 3), inside("&amp;", 2), inside("\xC3", 1), length};
  for (std::size_t piece = 0; piece + 1 < sizeof cuts / sizeof cuts[0]; ++piece) {
    // True only for the last pair of offsets, piece 4 of 0 to 4. The flag tells the parser that
    // the document is complete.
    const int isFinal = piece + 2 == sizeof cuts / sizeof cuts[0];
    if (XML_Parse(parser, document + cuts[piece], cuts[piece + 1] - cuts[piece], isFinal) != XML_ParseResult::Ok) {
      std::fprintf(stderr, "piece %zu: %s at line %llu\n", piece, XML_ErrorString(XML_GetErrorCode(parser)),
                   static_cast<unsigned long long>(XML_GetCurrentLineNumber(parser)));
      ++failures;
      break;
    }
  }
  // The cuts must leave no trace: the entity reference arrives as a single &, the divided
  // character is whole again, and the namespace declaration precedes the element that carries it.
  expectEqual("events", log.text,
              "{ns g=urn:greeting}[urn:greeting|greeting lang=\"en\"]{pi render bold}"
              "Hello & w\xC3\xB6rld[urn:greeting|to]you[/urn:greeting|to][/urn:greeting|greeting]");
  XML_ParserFree(parser);
}

void checkMalformedDocument() {
  static const char document[] = "<a>\n  <b></a>";
  XML_Parser parser = XML_ParserCreate(nullptr);
  if (parser == nullptr) {
    std::fprintf(stderr, "XML_ParserCreate returned null\n");
    ++failures;
    return;
  }
  const XML_ParseResult result = XML_Parse(parser, document, static_cast<int>(std::strlen(document)), 1);
  expectEqual("result of a mismatched tag", result == XML_ParseResult::Error ? "Error" : "not Error", "Error");
  expectEqual("error code", std::to_string(static_cast<int>(XML_GetErrorCode(parser))),
              std::to_string(static_cast<int>(XML_ErrorCode::MismatchedTag)));
  expectEqual("error line", std::to_string(XML_GetCurrentLineNumber(parser)), "2");
  XML_ParserFree(parser);
}

}  // namespace

int main() {
  checkVersion();
  checkWellFormedDocument();
  checkMalformedDocument();
  if (failures != 0) return 1;
  std::puts("consumer: ok");
  return 0;
}
