// The machine fed by the real prolog scanner, in UTF-8 and in UTF-16LE: the
// token boundaries and kinds the machine relies on are the scanner's own.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "role_machine_support.h"
#include "support/transcode.h"
#include "tokenizer/encodings.h"

namespace morvu::detail::testing {
namespace {

// Roles of every token up to and including the start of the root element;
// stops with "Scan<kind>" when the scanner gives no token.
std::string scanAndRole(const Encoding* enc, std::string_view input) {
  PrologState state{};
  XmlPrologStateInit(&state);
  std::string out;
  const char* position = input.data();
  const char* end = input.data() + input.size();
  for (;;) {
    // The scanner reports the end of the token through this pointer. The same range goes to the
    // role machine and the next scan begins at its end, so every byte up to the stopping point
    // belongs to exactly one token.
    const char* next = position;
    TokenKind kind = enc->scanProlog(enc, position, end, &next);
    // A kind of zero or below means that no token was found. Its number is appended to the roles
    // gathered so far, so a failed comparison shows both where the scan stopped and why.
    if (static_cast<int>(kind) <= 0) return out + "Scan" + std::to_string(static_cast<int>(kind));
    PrologRole role = prologTokenRole(&state, kind, position, next, enc);
    if (!out.empty()) out += ' ';
    out += roleName(role);
    // Nothing useful follows either role: after InstanceStart the input is content and no longer
    // prolog, and after an Error the machine answers None to every token.
    if (role == PrologRole::InstanceStart || role == PrologRole::Error) return out;
    position = next;
  }
}

constexpr std::string_view kDocument =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE doc SYSTEM \"doc.dtd\" [\n"
    "  <!ENTITY % p \"pv\"> %p;\n"
    "  <!ENTITY u SYSTEM \"u.bin\" NDATA gif>\n"
    "  <!NOTATION gif PUBLIC \"-//gif\">\n"
    "  <!ATTLIST doc a NOTATION (gif) #IMPLIED b (x|y) 'x' c CDATA #FIXED \"c\">\n"
    "  <!ELEMENT doc ((a|b)?,c*)+>\n"
    "  <!ELEMENT a (#PCDATA|b)*>\n"
    "]>\n"
    "<!-- after --><doc/>";

// White space has its entry too. Inside a declaration it takes that declaration's neutral role,
// such as EntityNone, and between declarations plain None: the document's first line gives XmlDecl
// for the declaration and None for the line break. A suffix belongs to its token, so )? is the
// single role GroupCloseOpt and c* is ContentElementStar.
constexpr const char* kDocumentRoles =
    "XmlDecl None "
    "DoctypeNone DoctypeNone DoctypeName DoctypeNone DoctypeNone DoctypeNone DoctypeSystemId DoctypeNone "
    "DoctypeInternalSubset None "
    "EntityNone EntityNone EntityNone EntityNone ParamEntityName EntityNone EntityValue EntityNone None "
    "ParamEntityRef None "
    "EntityNone EntityNone GeneralEntityName EntityNone EntityNone EntityNone EntitySystemId EntityNone "
    "EntityNone EntityNone EntityNotationName EntityNone None "
    "NotationNone NotationNone NotationName NotationNone NotationNone NotationNone NotationPublicId "
    "NotationNoSystemId None "
    "AttlistNone AttlistNone AttlistElementName AttlistNone AttributeName AttlistNone AttlistNone AttlistNone "
    "AttlistNone AttributeNotationValue AttlistNone AttlistNone ImpliedAttributeValue AttlistNone "
    "AttributeName AttlistNone AttlistNone AttributeEnumValue AttlistNone AttributeEnumValue AttlistNone "
    "AttlistNone DefaultAttributeValue AttlistNone "
    "AttributeName AttlistNone AttributeTypeCdata AttlistNone AttlistNone AttlistNone FixedAttributeValue "
    "AttlistNone None "
    "ElementNone ElementNone ElementName ElementNone GroupOpen GroupOpen ContentElement GroupChoice "
    "ContentElement GroupCloseOpt GroupSequence ContentElementStar GroupClosePlus ElementNone None "
    "ElementNone ElementNone ElementName ElementNone GroupOpen ContentPcdata ElementNone ContentElement "
    "GroupCloseStar ElementNone None "
    "DoctypeNone DoctypeClose None "
    "Comment InstanceStart";

TEST(RealScanner, ClassifiesAWholePrologInUtf8AndUtf16) {
  EXPECT_EQ(scanAndRole(&encUtf8, kDocument), kDocumentRoles);
  // The roles must not depend on the width of a character, so the expected string is the same. The
  // result is a string of its own, so the converted text need only live until the end of this
  // expression.
  EXPECT_EQ(scanAndRole(&encUtf16Le, test_support::utf16Of(kDocument, false)), kDocumentRoles);
}

// The value v:1 is the telling one: what follows its colon starts with a digit, so it is no
// qualified name, yet an enumerated value need only be a name token and must get
// AttributeEnumValue. The prefixed names of the document type, element and attribute must get the
// same roles as plain ones.
TEST(RealScanner, NamespaceAwareNamesAreAcceptedWhereQualifiedNamesMayStand) {
  std::string_view input = "<!DOCTYPE x:doc [<!ATTLIST x:doc x:a (v:1|w) #IMPLIED><!ELEMENT x:doc (x:a|b)*>]><x:doc/>";
  EXPECT_EQ(scanAndRole(&encUtf8Ns, input),
            "DoctypeNone DoctypeNone DoctypeName DoctypeNone DoctypeInternalSubset "
            "AttlistNone AttlistNone AttlistElementName AttlistNone AttributeName AttlistNone AttlistNone "
            "AttributeEnumValue AttlistNone AttributeEnumValue AttlistNone AttlistNone ImpliedAttributeValue "
            "AttlistNone "
            "ElementNone ElementNone ElementName ElementNone GroupOpen ContentElement GroupChoice ContentElement "
            "GroupCloseStar ElementNone "
            "DoctypeNone DoctypeClose InstanceStart");
}

}  // namespace
}  // namespace morvu::detail::testing
