// Drives the prolog role machine with token sequences, without the real
// scanners: a tiny ASCII lexer cuts test prologs into the tokens the prolog
// scanner would produce, and a fake encoding compares keywords byte by byte
// (or unit by unit for a UTF-16LE copy of the text).
#pragma once

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "morvu_internals.h"
#include "prolog_roles/prolog_roles.h"
#include "tokenizer/encoding.h"

namespace morvu::detail::testing {

// Covers the bytes from begin up to but not including end. Offsets, unlike pointers, can also be
// applied to a UTF-16 copy of the same ASCII text by doubling them.
struct Token {
  TokenKind kind;
  std::size_t begin;  // byte offsets into the lexed text
  std::size_t end;
};

// Where char is signed, a byte such as \xEF is negative, and passing that to std::isalpha is
// undefined; the cast keeps the value in range.
inline bool isNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
inline bool isNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-' || c == ':';
}

// Cuts well-formed-looking ASCII prolog text into prolog tokens. Stops after
// the start of the root element, as the real prolog processing does.
inline std::vector<Token> lexProlog(std::string_view text) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  // Cuts the token from i up to end and moves i there. The end must lie beyond i, or the loop
  // below would stop advancing.
  auto emit = [&](TokenKind kind, std::size_t end) {
    tokens.push_back({kind, i, end});
    i = end;
  };
  // Gives the offset just past the terminator. If it is missing, the token runs to the end of the
  // text, so unterminated input is swallowed whole and not reported.
  auto until = [&](std::size_t from, std::string_view terminator) {
    std::size_t at = text.find(terminator, from);
    return at == std::string_view::npos ? text.size() : at + terminator.size();
  };
  // The order of the tests matters, since longer openings share their first characters with
  // shorter ones: "<?xml " must come before "<?", "<!--" and "<![" before "<!", all of these
  // before a bare '<', and "]]>" before a single ']'.
  while (i < text.size()) {
    std::string_view rest = text.substr(i);
    char c = rest[0];
    if (rest.starts_with("\xEF\xBB\xBF")) {
      emit(TokenKind::ByteOrderMark, i + 3);
    } else if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      // A run of white space forms one token, however long it is, and so has one entry in a list
      // of roles.
      std::size_t j = i;
      while (j < text.size() && std::strchr(" \n\t\r", text[j]) != nullptr) ++j;
      emit(TokenKind::PrologSpace, j);
    } else if (rest.starts_with("<?xml ") || rest.starts_with("<?xml?")) {
      // The character after xml is part of the test, so a target that merely starts with these
      // letters, such as xml-stylesheet, stays a processing instruction.
      emit(TokenKind::XmlDeclaration, until(i, "?>"));
    } else if (rest.starts_with("<?")) {
      emit(TokenKind::ProcessingInstruction, until(i, "?>"));
    } else if (rest.starts_with("<!--")) {
      // The search begins behind the opening, whose own dashes therefore cannot close the comment,
      // as they otherwise would in "<!-->".
      emit(TokenKind::Comment, until(i + 4, "-->"));
    } else if (rest.starts_with("<![")) {
      // The keyword and the second '[' become tokens of their own, which lets a parameter entity
      // reference take the keyword's place.
      emit(TokenKind::ConditionalSectionOpen, i + 3);
    } else if (rest.starts_with("<!")) {
      std::size_t j = i + 2;
      while (j < text.size() && std::isalpha(static_cast<unsigned char>(text[j]))) ++j;
      emit(TokenKind::DeclarationOpen, j);
    } else if (c == '<') {
      // The root element gives an empty token, from i to i, and ends the lexing without consuming
      // the '<'.
      tokens.push_back({TokenKind::InstanceStart, i, i});
      break;
    } else if (rest.starts_with("]]>")) {
      emit(TokenKind::ConditionalSectionClose, i + 3);
    } else if (c == '"' || c == '\'') {
      // The opening quote is also the terminator, so the other kind of quote may stand inside the
      // literal.
      emit(TokenKind::Literal, until(i + 1, std::string_view(&c, 1)));
    } else if (c == '%') {
      // A '%' directly before a name start opens a reference that runs to the semicolon. Any other
      // is the separate sign of a declaration like <!ENTITY % p 'v'>.
      if (rest.size() > 1 && isNameStart(rest[1])) {
        emit(TokenKind::ParamEntityRef, until(i, ";"));
      } else {
        emit(TokenKind::Percent, i + 1);
      }
    } else if (c == ')') {
      char suffix = rest.size() > 1 ? rest[1] : '\0';
      // The suffix counts only directly behind the parenthesis: ")*" is one token of two bytes,
      // while in ") *" the asterisk would come out as Invalid.
      if (suffix == '?') emit(TokenKind::CloseParenWithQuestion, i + 2);
      else if (suffix == '*') emit(TokenKind::CloseParenWithAsterisk, i + 2);
      else if (suffix == '+') emit(TokenKind::CloseParenWithPlus, i + 2);
      else emit(TokenKind::CloseParen, i + 1);
    } else if (c == '#') {
      std::size_t j = i + 1;
      while (j < text.size() && isNameChar(text[j])) ++j;
      emit(TokenKind::HashName, j);
    } else if (isNameChar(c)) {
      std::size_t j = i;
      while (j < text.size() && isNameChar(text[j])) ++j;
      std::string_view word = text.substr(i, j - i);
      // The first character decides before the colon does: 1n is a NameToken, a:b a PrefixedName
      // and doc a Name.
      TokenKind kind = !isNameStart(c) ? TokenKind::NameToken
                       : word.find(':') != std::string_view::npos ? TokenKind::PrefixedName
                                                                  : TokenKind::Name;
      char suffix = j < text.size() ? text[j] : '\0';
      // A name takes a directly following suffix into its token, so c* is one token. A prefixed
      // name with a suffix gets the same kind as a plain one, and a NameToken leaves the suffix to
      // the next round, where it is Invalid.
      if (kind != TokenKind::NameToken && (suffix == '?' || suffix == '*' || suffix == '+')) {
        kind = suffix == '?' ? TokenKind::NameWithQuestion
               : suffix == '*' ? TokenKind::NameWithAsterisk
                               : TokenKind::NameWithPlus;
        ++j;
      }
      emit(kind, j);
    } else {
      TokenKind kind = c == '>'   ? TokenKind::DeclarationClose
                       : c == ']' ? TokenKind::CloseBracket
                       : c == '[' ? TokenKind::OpenBracket
                       : c == '(' ? TokenKind::OpenParen
                       : c == '|' ? TokenKind::Bar
                       : c == ',' ? TokenKind::Comma
                                  : TokenKind::Invalid;
      // Unknown characters are consumed as well, one byte at a time, so the loop reaches the end
      // of the text on every input.
      emit(kind, i + 1);
    }
  }
  return tokens;
}

// nameEqualsAscii of a single-byte encoding: the bytes are the keyword.
inline int singleByteNameEquals(const Encoding*, const char* start, const char* end, const char* keyword) {
  std::size_t length = std::strlen(keyword);
  // The lengths are compared first. Without that, IDREFS would pass for IDREF, and a short name
  // would be read beyond its end.
  return static_cast<std::size_t>(end - start) == length && std::memcmp(start, keyword, length) == 0;
}

// nameEqualsAscii of UTF-16LE: each keyword byte is one unit with high byte 0.
inline int utf16LeNameEquals(const Encoding*, const char* start, const char* end, const char* keyword) {
  for (; *keyword != '\0'; ++keyword, start += 2) {
    // Needs a whole unit for each keyword letter, so a name that is too short fails here; one that
    // is too long leaves start short of end and fails in the return below.
    if (end - start < 2 || start[0] != *keyword || start[1] != 0) return 0;
  }
  return start == end;
}

// Fills in only the keyword comparison and the smallest character width. A role machine that came
// to use another member of the encoding would need it set here too.
inline Encoding makeFakeEncoding(NameEqualsAsciiFn nameEquals, int minCharBytes) {
  Encoding enc{};
  enc.nameEqualsAscii = nameEquals;
  enc.minCharBytes = minCharBytes;
  return enc;
}

inline const Encoding* fakeUtf8() {
  // Built on first use and kept for the rest of the run, so the pointer handed out stays valid.
  static const Encoding enc = makeFakeEncoding(singleByteNameEquals, 1);
  return &enc;
}

inline const Encoding* fakeUtf16Le() {
  static const Encoding enc = makeFakeEncoding(utf16LeNameEquals, 2);
  return &enc;
}

inline const char* roleName(PrologRole role) {
  // The names must stand in the order of the enumerators, beginning with Error, whose value is -1:
  // the index is the role plus one, so Error finds entry 0. A role inserted in the middle needs
  // its name at the same place, or all later names shift by one.
  static const char* const names[] = {
      "Error",
      "None",
      "XmlDecl",
      "InstanceStart",
      "DoctypeNone",
      "DoctypeName",
      "DoctypeSystemId",
      "DoctypePublicId",
      "DoctypeInternalSubset",
      "DoctypeClose",
      "GeneralEntityName",
      "ParamEntityName",
      "EntityNone",
      "EntityValue",
      "EntitySystemId",
      "EntityPublicId",
      "EntityComplete",
      "EntityNotationName",
      "NotationNone",
      "NotationName",
      "NotationSystemId",
      "NotationNoSystemId",
      "NotationPublicId",
      "AttributeName",
      "AttributeTypeCdata",
      "AttributeTypeId",
      "AttributeTypeIdref",
      "AttributeTypeIdrefs",
      "AttributeTypeEntity",
      "AttributeTypeEntities",
      "AttributeTypeNmtoken",
      "AttributeTypeNmtokens",
      "AttributeEnumValue",
      "AttributeNotationValue",
      "AttlistNone",
      "AttlistElementName",
      "ImpliedAttributeValue",
      "RequiredAttributeValue",
      "DefaultAttributeValue",
      "FixedAttributeValue",
      "ElementNone",
      "ElementName",
      "ContentAny",
      "ContentEmpty",
      "ContentPcdata",
      "GroupOpen",
      "GroupClose",
      "GroupCloseStar",
      "GroupCloseOpt",
      "GroupClosePlus",
      "GroupChoice",
      "GroupSequence",
      "ContentElement",
      "ContentElementStar",
      "ContentElementOpt",
      "ContentElementPlus",
      "Pi",
      "Comment",
      "TextDecl",
      "IgnoreSection",
      "InnerParamEntityRef",
      "ParamEntityRef",
  };
  int index = static_cast<int>(role) + 1;
  if (index < 0 || index >= static_cast<int>(sizeof names / sizeof names[0])) return "?";
  return names[index];
}

enum class Entity { Document, External };

// A machine started for the document entity or for external DTD text.
struct RoleMachine {
  // Open to the tests, which read its counters and flags between steps and set one of them by
  // hand.
  PrologState state{};

  explicit RoleMachine(Entity entity) {
    if (entity == Entity::Document) {
      XmlPrologStateInit(&state);
    } else {
      XmlPrologStateInitExternalEntity(&state);
    }
  }

  // Each call moves the state on, so tokens have to come in the order of the text.
  PrologRole step(TokenKind kind, const char* start, const char* end, const Encoding* enc = fakeUtf8()) {
    return prologTokenRole(&state, kind, start, end, enc);
  }

  // Asks whether the entity may end here.
  PrologRole stepEnd(const char* at) { return step(TokenKind::NoInput, at, at); }
};

// The roles of every token of `text`, space separated.
inline std::string rolesOf(RoleMachine& machine, std::string_view text, const Encoding* enc = fakeUtf8()) {
  // Continues from wherever the machine stands, so a test can run a lead-in first and then look at
  // the roles of what follows. Each call lexes its text separately, so a text may be divided
  // between calls only where a token ends. An Error does not stop the loop; the later tokens are
  // still fed.
  std::string out;
  for (const Token& token : lexProlog(text)) {
    if (!out.empty()) out += ' ';
    out += roleName(machine.step(token.kind, text.data() + token.begin, text.data() + token.end, enc));
  }
  return out;
}

}  // namespace morvu::detail::testing
