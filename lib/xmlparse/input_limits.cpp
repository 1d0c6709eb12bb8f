// The limits a client sets on what one document may make the parser hold
// (XML_SetLimit), and the look at a token longer than the shortest of them.
// The scanning loops compare each token's length with m_limitScreenBytes
// only (tokenWithinLimits); the start-tag handlers compare the depth; the
// drivers compare the bytes of a token still waiting.
#include <climits>
#include <cstdint>

#include "xmlparse/content.h"
#include "xmlparse/parser.h"
#include "xmlparse/processor_kit.h"

namespace morvu::detail {
namespace {

template <class T>
T limitOrLargest(std::uint64_t value, T largest) {
  return value == 0 || value > static_cast<std::uint64_t>(largest) ? largest : static_cast<T>(value);
}

// The attribute count and the names of the start or empty-element tag [s, next).
XML_ErrorCode tagLimitsBreach(Parser* parser, const Encoding* enc, const char* s, const char* next) {
  const std::size_t limit = parser->m_nameByteLimit;
  StartTagRecord& record = parser->m_startTag;
  // Not recorded by the scanner (it records every tag it accepts): scan it again.
  if (record.tagStart != s) recordTagAgain(parser, enc, s, next);
  if (record.count > parser->m_attributeLimit) return XML_ErrorCode::AttributeLimitBreached;
  if (limit == SIZE_MAX) return kOk;
  if (static_cast<std::size_t>(record.nameEnd - (s + enc->minCharBytes)) > limit)
    return XML_ErrorCode::NameLimitBreached;
  if (record.count > record.capacity) {
    // The spans past the arrays' room were counted, not kept: collect them
    // all, as the start-tag processing would next, and record them.
    if (!resizeAttributeArrays(parser, record.count)) return kOutOfMemory;
    recordTagAgain(parser, enc, s, next);
  }
  for (int k = 0; k < record.count; ++k)
    if (static_cast<std::size_t>(record.spans[k].nameEnd - record.spans[k].name) > limit)
      return XML_ErrorCode::NameLimitBreached;
  return kOk;
}

// The keywords of declarations scan as names; they are no names of the
// document, and a limit shorter than they are must not refuse them.
bool isDeclarationKeyword(const Encoding* enc, const char* s, const char* next) {
  static constexpr const char* kKeywords[] = {"SYSTEM", "PUBLIC",  "NDATA",    "CDATA",    "ID",       "IDREF",
                                              "IDREFS", "ENTITY",  "ENTITIES", "NMTOKEN",  "NMTOKENS", "NOTATION",
                                              "ANY",    "EMPTY",   "INCLUDE",  "IGNORE"};
  for (const char* keyword : kKeywords)
    if (enc->nameEqualsAscii(enc, s, next, keyword)) return true;
  return false;
}

std::size_t nameBytesOf(const Encoding* enc, TokenKind tok, const char* s, const char* next) {
  const auto bytes = static_cast<std::size_t>(next - s);
  const auto unit = static_cast<std::size_t>(enc->minCharBytes);
  switch (tok) {
    case TokenKind::Name:
      return isDeclarationKeyword(enc, s, next) ? 0 : bytes;
    case TokenKind::PrefixedName:
    case TokenKind::NameToken:
      return bytes;
    case TokenKind::NameWithQuestion:
    case TokenKind::NameWithAsterisk:
    case TokenKind::NameWithPlus:
      return bytes - unit;
    case TokenKind::EntityRef:
    case TokenKind::ParamEntityRef:
      return bytes - 2 * unit;
    case TokenKind::ProcessingInstruction:
      return static_cast<std::size_t>(enc->measureName(enc, s + 2 * unit));
    default:
      return 0;
  }
}

}  // namespace

void applyLimits(Parser* parser) {
  // A tag holds each attribute in four bytes at least (name, "=", quotes):
  // one with more attributes than allowed is longer than four per attribute.
  std::size_t screen = parser->m_tokenByteLimit < parser->m_nameByteLimit ? parser->m_tokenByteLimit
                                                                          : parser->m_nameByteLimit;
  if (parser->m_attributeLimit != INT_MAX && static_cast<std::size_t>(parser->m_attributeLimit) * 4 < screen)
    screen = static_cast<std::size_t>(parser->m_attributeLimit) * 4;
  parser->m_limitScreenBytes = screen;
  const int depth = parser->m_documentDepthLimit;
  const int relative = depth == INT_MAX ? INT_MAX : depth - parser->m_enclosingDepth;
  parser->m_depthLimit = relative < 0 ? 0 : relative;
}

void inheritLimits(Parser* child, const Parser* parent) {
  child->m_tokenByteLimit = parent->m_tokenByteLimit;
  child->m_nameByteLimit = parent->m_nameByteLimit;
  child->m_attributeLimit = parent->m_attributeLimit;
  child->m_documentDepthLimit = parent->m_documentDepthLimit;
  // The child's m_tagDepth starts at 1 for the element around the reference.
  child->m_enclosingDepth = parent->m_enclosingDepth + parent->m_tagDepth - 1;
  applyLimits(child);
}

XML_ErrorCode tokenLimitBreach(Parser* parser, const Encoding* enc, TokenKind tok, const char* s, const char* next) {
  // Text, passed on as it arrives whatever the limits
  if (tok == TokenKind::DataChars || tok == TokenKind::DataNewline || tok == TokenKind::PrologSpace ||
      tok == negated(TokenKind::PrologSpace) || tok == TokenKind::ByteOrderMark)
    return kOk;
  if (static_cast<std::size_t>(next - s) > parser->m_tokenByteLimit) return XML_ErrorCode::TokenLimitBreached;
  switch (tok) {
    case TokenKind::StartTagWithAttributes:
    case TokenKind::StartTagNoAttributes:
    case TokenKind::EmptyElementWithAttributes:
    case TokenKind::EmptyElementNoAttributes:
      return tagLimitsBreach(parser, enc, s, next);
    default:
      return nameBytesOf(enc, tok, s, next) > parser->m_nameByteLimit ? XML_ErrorCode::NameLimitBreached : kOk;
  }
}

}  // namespace morvu::detail

using morvu::detail::Parser;

extern "C" {

MORVU_API XML_ErrorCode XML_SetLimit(XML_Parser parser, XML_Limit kind, std::uint64_t value) {
  if (!parser) return XML_ErrorCode::InvalidArgument;
  using morvu::detail::limitOrLargest;
  const int index = static_cast<int>(kind) - 1;
  if (index < 0 || index >= morvu::detail::kLimitKinds) return XML_ErrorCode::InvalidArgument;
  if (morvu::detail::parsingHasBegun(parser)) return XML_ErrorCode::SettingLocked;
  // A limit beyond what the field can count is no limit: no document reaches it.
  switch (kind) {
    case XML_Limit::ElementDepth: parser->m_documentDepthLimit = limitOrLargest(value, INT_MAX); break;
    case XML_Limit::TokenBytes: parser->m_tokenByteLimit = limitOrLargest(value, SIZE_MAX); break;
    case XML_Limit::AttributeCount: parser->m_attributeLimit = limitOrLargest(value, INT_MAX); break;
    case XML_Limit::NameBytes: parser->m_nameByteLimit = limitOrLargest(value, SIZE_MAX); break;
  }
  morvu::detail::applyLimits(parser);
  return XML_ErrorCode::NoError;
}

}  // extern "C"
