// The content processors and the content loop: start and end tags with the
// open-element stack, character data, character and entity references.
#include <climits>
#include <cstring>
#include <initializer_list>

#include "morvu_internals.h"
#include "tokenizer/utf16_runs.h"
#include "xmlparse/content.h"
#include "xmlparse/dtd_model.h"
#include "xmlparse/namespaces.h"
#include "xmlparse/parser.h"
#include "xmlparse/processor_kit.h"
#include "xmlparse/protection.h"
#include "xmlparse/text_pool.h"

namespace morvu::detail {

namespace {

constexpr int kInitialTagNameBuffer = 32;

void reportDefault(Parser* parser, const Encoding* enc, const char* s, const char* end) {
  if (parser->m_onDefault) passToDefaultHandler(parser, enc, s, end);
}

// A tag record's first name buffer shares its allocation, right behind it;
// a grown buffer is an allocation of its own.
char* inlineNameBufferOf(OpenTag* tag) { return reinterpret_cast<char*>(tag + 1); }

OpenTag* takeOpenTag(Parser* parser) {
  if (OpenTag* tag = parser->m_spareTags) {
    parser->m_spareTags = tag->parent;
    return tag;
  }
  auto* tag = static_cast<OpenTag*>(
      recordArenaCarve(&parser->m_recordArena, parser->m_memory, sizeof(OpenTag) + kInitialTagNameBuffer));
  if (!tag) return nullptr;
  tag->nameBuffer = inlineNameBufferOf(tag);
  tag->nameBufferEnd = tag->nameBuffer + kInitialTagNameBuffer;
  return tag;
}

// A buffer of size bytes (more than the tag's) holding the tag's name buffer
// contents, or null when out of memory. The caller puts it in place; the old
// buffer is released or, inside the record, left alone.
char* largerNameBuffer(Parser* parser, OpenTag* tag, std::size_t size) {
  char* old = tag->nameBuffer;
  if (old != inlineNameBufferOf(tag)) return static_cast<char*>(parser->m_memory.realloc(old, size));
  auto* grown = static_cast<char*>(parser->m_memory.malloc(size));
  if (grown) std::memcpy(grown, old, static_cast<std::size_t>(tag->nameBufferEnd - old));
  return grown;
}

// The record itself belongs to the parser's record arena.
void releaseNameBuffer(const XML_MemorySuite& memory, OpenTag* tag) {
  if (tag->nameBuffer != inlineNameBufferOf(tag)) memory.free(tag->nameBuffer);
}

// End of the element type name of the tag at tagStart, from the scanner's
// record when it describes this tag.
const char* tagNameEnd(const Parser* parser, const Encoding* enc, const char* tagStart) {
  if (parser->m_startTag.tagStart == tagStart) return parser->m_startTag.nameEnd;
  const char* nameStart = tagStart + enc->minCharBytes;
  return nameStart + enc->measureName(enc, nameStart);
}

// Doubles the tag's name buffer, keeping its contents.
bool growTagNameBuffer(Parser* parser, OpenTag* tag) {
  const std::ptrdiff_t size = tag->nameBufferEnd - tag->nameBuffer;
  if (size > INT_MAX / 2) return false;
  auto* grown = largerNameBuffer(parser, tag, static_cast<std::size_t>(size) * 2);
  if (!grown) return false;
  tag->nameBuffer = grown;
  tag->nameBufferEnd = grown + size * 2;
  return true;
}

// A UTF-16 name of up to eight ASCII units with 16 readable bytes from its
// start (before readableEnd) narrowed into the tag's buffer in one group.
bool narrowShortTagName(const Encoding* enc, OpenTag* tag, const char* readableEnd) {
  const std::ptrdiff_t units = tag->sourceNameLength / 2;
  if (enc->minCharBytes != 2 || units > 8 || readableEnd - tag->sourceName < 16 ||
      tag->nameBufferEnd - tag->nameBuffer <= 8 || !narrowShortAsciiGroup(enc, tag->sourceName, units, tag->nameBuffer))
    return false;
  tag->nameBuffer[units] = '\0';
  tag->name.text = tag->nameBuffer;
  tag->name.textLength = static_cast<int>(units);
  return true;
}

// Converts the raw name into the tag's own buffer (growing it), NUL-terminated.
// UTF-8 input needs no converter: the name is copied as it stands.
bool convertTagName(Parser* parser, const Encoding* enc, OpenTag* tag, const char* readableEnd) {
  if (enc->nativeUtf8) {
    const auto length = static_cast<std::ptrdiff_t>(tag->sourceNameLength);
    while (tag->nameBufferEnd - tag->nameBuffer <= length)
      if (!growTagNameBuffer(parser, tag)) return false;
    if (length > 0 && length <= 32)
      text_pool::copyShort(tag->nameBuffer, tag->sourceName, static_cast<std::size_t>(length));
    else
      std::memcpy(tag->nameBuffer, tag->sourceName, static_cast<std::size_t>(length));
    tag->nameBuffer[length] = '\0';
    tag->name.text = tag->nameBuffer;
    tag->name.textLength = static_cast<int>(length);
    return true;
  }
  if (narrowShortTagName(enc, tag, readableEnd)) return true;
  const char* from = tag->sourceName;
  const char* fromEnd = from + tag->sourceNameLength;
  char* to = tag->nameBuffer;
  for (;;) {
    ConvertResult result = enc->toUtf8(enc, &from, fromEnd, &to, tag->nameBufferEnd - 1);
    if (from == fromEnd || result == ConvertResult::InputIncomplete) break;
    const std::ptrdiff_t used = to - tag->nameBuffer;
    if (!growTagNameBuffer(parser, tag)) return false;
    to = tag->nameBuffer + used;
  }
  *to = '\0';
  tag->name.text = tag->nameBuffer;
  tag->name.textLength = static_cast<int>(to - tag->nameBuffer);
  return true;
}

// The expanded name of an element lives in its binding's buffer, which
// elements expanded later may have overwritten: write it again, unless the
// binding says it is still there.
void rebuildExpandedName(Parser* parser, TagName* name) {
  if (name->binding->lastExpanded == name) return;
  XML_Char* out = name->text + name->uriLength;
  std::memmove(out, name->localPart, static_cast<std::size_t>(name->localLength));
  out += name->localLength;
  if (name->prefixLength) {
    *out++ = parser->m_nsSeparator;
    std::memmove(out, name->prefix, static_cast<std::size_t>(name->prefixLength - 1));
    out += name->prefixLength - 1;
  }
  *out = '\0';
  name->binding->lastExpanded = name;
}

// Does the end tag whose name starts at rawName (the tag ends at tagEnd) close
// the open element? The raw names are compared. In single-byte and UTF-8
// input a name equal to the open one for its length and followed by '>' or a
// space is that name whole, as neither ends a name: the tag needs no second
// measuring walk.
bool endTagNamesOpenElement(const Encoding* enc, const char* rawName, const char* tagEnd, const OpenTag* tag) {
  const int length = tag->sourceNameLength;
  if (enc->minCharBytes == 1 && tagEnd - rawName > length &&
      sameBytes(tag->sourceName, rawName, static_cast<std::size_t>(length))) {
    const char after = rawName[length];
    if (after == '>' || after == ' ' || after == '\n' || after == '\t' || after == '\r') return true;
  }
  const int rawLength = enc->measureName(enc, rawName);
  return rawLength == length && std::memcmp(tag->sourceName, rawName, static_cast<std::size_t>(length)) == 0;
}

// The end tag at s, when it is "</" + the open element's name as written +
// ">" in input whose ASCII bytes stand for themselves: the name's bytes were
// accepted as a name by its start tag, so the end-tag scan would accept the
// token as it stands, ending at *next. Such a tag needs neither the scan nor
// the comparison of handleEndTag.
// The caller has seen "/" at s[1].
bool closesOpenElementAsWritten(const OpenTag* open, const char* s, const char* end, const char** next) {
  const auto length = static_cast<std::size_t>(open->sourceNameLength);
  if (static_cast<std::size_t>(end - s) <= length + 2 || s[0] != '<' || s[length + 2] != '>' ||
      !sameBytes(open->sourceName, s + 2, length))
    return false;
  *next = s + length + 3;
  return true;
}

// Both the open record and the spare one keep their name buffers.
void pushSpareTag(Parser* parser, OpenTag* tag) {
  tag->parent = parser->m_spareTags;
  parser->m_spareTags = tag;
}

struct ContentScan {
  Parser* parser;
  int startDepth;
  const Encoding* enc;
  const char* end;
  const char** consumedEnd;
  bool moreMayFollow;
  AccountKind account;
  EventPointers event;
};

// A tag the scanner found without attributes, in a document that has
// declared no attribute defaults, whose name has no prefix to bind in a
// namespace-aware parser: its element type is not looked up (nor entered in
// the table, when new), as nothing of it would be used.
inline bool tagNeedsNoElementType(const Parser* parser, TokenKind tok, const TagName& name) {
  if ((tok != TokenKind::StartTagNoAttributes && tok != TokenKind::EmptyElementNoAttributes) ||
      parser->m_sharedDtd->elementTypesOwnArrays)
    return false;
  return !parser->m_namespaceAware || !std::memchr(name.text, ':', static_cast<std::size_t>(name.textLength));
}

[[gnu::always_inline]] inline XML_ErrorCode processTag(const ContentScan& scan, TokenKind tok, const char* s, TagName* name,
                         PrefixBinding** bindings, AccountKind account) {
  if (tagNeedsNoElementType(scan.parser, tok, *name)) return processTagWithoutElementType(scan.parser, name);
  return processStartTagAttributes(scan.parser, scan.enc, s, scan.end, name, bindings, account);
}

XML_ErrorCode handleStartTag(const ContentScan& scan, TokenKind tok, const char* s, const char* next) {
  Parser* parser = scan.parser;
  const Encoding* enc = scan.enc;
  if (parser->m_tagDepth >= parser->m_depthLimit) return failAt(scan.event, s, XML_ErrorCode::DepthLimitBreached);
  OpenTag* tag = takeOpenTag(parser);
  if (!tag) return kOutOfMemory;
  tag->bindings = nullptr;
  tag->name.localPart = nullptr;
  tag->name.binding = nullptr;
  tag->name.prefix = nullptr;
  tag->name.uriLength = 0;
  tag->name.prefixLength = 0;
  tag->sourceName = s + enc->minCharBytes;
  tag->sourceNameLength = static_cast<int>(tagNameEnd(parser, enc, s) - tag->sourceName);
  if (!convertTagName(parser, enc, tag, scan.end)) {
    pushSpareTag(parser, tag);
    return kOutOfMemory;
  }
  tag->parent = parser->m_openTags;
  parser->m_openTags = tag;
  ++parser->m_tagDepth;
  XML_ErrorCode error = processTag(scan, tok, s, &tag->name, &tag->bindings, scan.account);
  if (error != kOk) return error;
  if (parser->m_onStartElement)
    parser->m_onStartElement(parser->m_callbackArg, tag->name.text, attributeList(parser));
  else
    reportDefault(parser, enc, s, next);
  textPoolRewind(&parser->m_scratchPool);
  return kOk;
}

XML_ErrorCode handleEmptyElement(const ContentScan& scan, TokenKind tok, const char* s, const char* next) {
  Parser* parser = scan.parser;
  const Encoding* enc = scan.enc;
  // An empty element nests as deep as a start tag would.
  if (parser->m_tagDepth >= parser->m_depthLimit) return failAt(scan.event, s, XML_ErrorCode::DepthLimitBreached);
  TextPool* pool = &parser->m_scratchPool;
  const char* nameStart = s + enc->minCharBytes;
  const char* nameEnd = tagNameEnd(parser, enc, s);
  XML_Char* name = enc->nativeUtf8 ? textPoolStoreShortUtf8(pool, nameStart, nameEnd, scan.end)
                                   : textPoolStoreShortUtf16(pool, enc, nameStart, nameEnd, scan.end);
  if (!name && !(name = textPoolStoreString(pool, enc, nameStart, nameEnd))) return kOutOfMemory;
  const int nameLength = static_cast<int>(textPoolLength(pool) - 1);
  textPoolFinish(pool);
  TagName tagName{name, nullptr, nullptr, nameLength, 0, 0, 0, nullptr};
  PrefixBinding* bindings = nullptr;
  XML_ErrorCode error = processTag(scan, tok, s, &tagName, &bindings, AccountKind::None);
  if (error != kOk) {
    releaseBindings(parser, &bindings);
    return error;
  }
  textPoolFinish(pool);
  bool reported = false;
  if (parser->m_onStartElement) {
    parser->m_onStartElement(parser->m_callbackArg, tagName.text, attributeList(parser));
    reported = true;
  }
  if (parser->m_onEndElement) {
    // The end event of "<a/>" has an empty span at the end of the tag.
    if (reported) *scan.event.start = *scan.event.end;
    parser->m_onEndElement(parser->m_callbackArg, tagName.text);
    reported = true;
  }
  if (!reported) reportDefault(parser, enc, s, next);
  textPoolRewind(pool);
  if (bindings) releaseBindings(parser, &bindings);
  return kOk;
}

// namesOpenElement: the tag is known to name the open element.
XML_ErrorCode handleEndTag(const ContentScan& scan, const char* s, const char* next, bool namesOpenElement) {
  Parser* parser = scan.parser;
  const Encoding* enc = scan.enc;
  // Closing an element that was opened outside the text being scanned.
  if (parser->m_tagDepth == scan.startDepth) return XML_ErrorCode::AsynchronousEntity;
  OpenTag* tag = parser->m_openTags;
  const char* rawName = s + 2 * enc->minCharBytes;
  if (!namesOpenElement && !endTagNamesOpenElement(enc, rawName, next, tag))
    return failAt(scan.event, rawName, XML_ErrorCode::MismatchedTag);
  parser->m_openTags = tag->parent;
  pushSpareTag(parser, tag);
  --parser->m_tagDepth;
  if (parser->m_onEndElement) {
    if (parser->m_namespaceAware && tag->name.localPart) rebuildExpandedName(parser, &tag->name);
    parser->m_onEndElement(parser->m_callbackArg, tag->name.text);
  } else {
    reportDefault(parser, enc, s, next);
  }
  if (tag->bindings) releaseBindings(parser, &tag->bindings);
  return kOk;
}

XML_ErrorCode reportSkippedEntity(Parser* parser, const Encoding* enc, const XML_Char* name, const char* s,
                                  const char* next) {
  if (parser->m_onSkippedEntity)
    parser->m_onSkippedEntity(parser->m_callbackArg, name, 0);
  else
    reportDefault(parser, enc, s, next);
  return kOk;
}

XML_ErrorCode handleEntityReference(const ContentScan& scan, const char* s, const char* next) {
  Parser* parser = scan.parser;
  const Encoding* enc = scan.enc;
  Dtd* dtd = parser->m_sharedDtd;
  const char* nameStart = s + enc->minCharBytes;
  const char* nameEnd = next - enc->minCharBytes;
  if (int ch = enc->predefinedEntityChar(enc, nameStart, nameEnd)) {
    const XML_Char replacement = static_cast<XML_Char>(ch);
    // One byte of expansion; never refused in practice, so the answer is not used.
    accountingAdmit(parser, &replacement, &replacement + 1, __LINE__, AccountKind::EntityExpansion);
    if (parser->m_onCharacterData)
      parser->m_onCharacterData(parser->m_callbackArg, &replacement, 1);
    else
      reportDefault(parser, enc, s, next);
    return kOk;
  }
  XML_Char* name = textPoolStoreString(&dtd->namePool, enc, nameStart, nameEnd);
  if (!name) return kOutOfMemory;
  EntityDecl* entity = findEntity(dtd, hashSaltOf(parser), name, false);
  if (!dtd->sawParamEntityRefs || dtd->declaredStandalone) {
    textPoolDiscard(&dtd->namePool);
    if (!entity) return XML_ErrorCode::UndefinedEntity;
    if (!entity->declaredInInternalSubset) return XML_ErrorCode::EntityDeclaredInParamEntity;
  } else if (!entity) {
    // The declaration may be in a part of the document type not read; the
    // name stays in the pool until the handler has seen it.
    reportSkippedEntity(parser, enc, name, s, next);
    textPoolDiscard(&dtd->namePool);
    return kOk;
  } else {
    textPoolDiscard(&dtd->namePool);
  }
  if (entity->isOpen) return XML_ErrorCode::RecursiveEntityRef;
  if (entity->notationName) return XML_ErrorCode::BinaryEntityRef;
  if (entity->text) {
    if (!parser->m_defaultExpandsEntities) return reportSkippedEntity(parser, enc, entity->name, s, next);
    return expandInternalEntity(parser, entity, false);
  }
  if (!parser->m_onExternalEntityRef) {
    reportDefault(parser, enc, s, next);
    return kOk;
  }
  // The entity is listed as open in the context, so that the child parser
  // sees a reference to it as recursive.
  entity->isOpen = true;
  const XML_Char* context = buildContext(parser);
  entity->isOpen = false;
  if (!context) return kOutOfMemory;
  const int accepted = parser->m_onExternalEntityRef(parser->m_externalEntityRefArg, context, entity->baseUri,
                                                     entity->systemLiteral, entity->publicLiteral);
  if (!accepted) return XML_ErrorCode::ExternalEntityRefFailed;
  textPoolDiscard(&parser->m_scratchPool);
  return kOk;
}

// The input ended (final) after a trailing token: the text must also end
// with the element depth it began at.
XML_ErrorCode checkEndOfText(const ContentScan& scan) {
  if (scan.startDepth == 0) return XML_ErrorCode::NoElementFound;
  if (scan.parser->m_tagDepth != scan.startDepth) return XML_ErrorCode::AsynchronousEntity;
  return kOk;
}

// Nothing is left to scan at s. An entity's text may end here, once it has
// closed what it opened; the document may not end in content.
XML_ErrorCode endOfText(const ContentScan& scan, const char* s) {
  if (scan.moreMayFollow) return awaitMoreInput(s, scan.consumedEnd);
  const XML_ErrorCode error = checkEndOfText(scan);
  if (error == kOk) *scan.consumedEnd = s;
  return error;
}

// A CR, or data ending in ']', at the end of the text. While more input may
// follow it waits, so that CR LF stays one line break and "]]>" is seen whole;
// at the end of the final input it is character data.
XML_ErrorCode endWithTrailingData(const ContentScan& scan, TokenKind tok, const char* s) {
  Parser* parser = scan.parser;
  const Encoding* enc = scan.enc;
  const char* end = scan.end;
  if (scan.moreMayFollow) return awaitMoreInput(s, scan.consumedEnd);
  if (tok == TokenKind::TrailingCarriageReturn) {
    *scan.event.end = end;
    if (parser->m_onCharacterData)
      parser->m_onCharacterData(parser->m_callbackArg, &kLineFeed, 1);
    else
      reportDefault(parser, enc, s, end);
  } else if (parser->m_onCharacterData) {
    reportCharacterData(parser, enc, s, end, true);
  } else {
    reportDefault(parser, enc, s, end);
  }
  const XML_ErrorCode error = checkEndOfText(scan);
  if (error == kOk) {
    *scan.consumedEnd = end;
    return kOk;
  }
  return tok == TokenKind::TrailingCloseBracket ? failAt(scan.event, end, error) : error;
}

XML_ErrorCode handleCharacterReference(const ContentScan& scan, const char* s, const char* next) {
  Parser* parser = scan.parser;
  const int codePoint = scan.enc->charRefValue(scan.enc, s);
  if (codePoint < 0) return XML_ErrorCode::InvalidCharNumberRef;
  if (parser->m_onCharacterData) {
    XML_Char utf8[4];
    parser->m_onCharacterData(parser->m_callbackArg, utf8, XmlUtf8Encode(codePoint, utf8));
  } else {
    reportDefault(parser, scan.enc, s, next);
  }
  return kOk;
}

// "<![CDATA[" at s: reports the opening and scans the section. On NoError
// *next is behind "]]>", or null when the section continues after a
// suspension or in the next buffer (the content loop then returns).
XML_ErrorCode openCdataSection(const ContentScan& scan, const char* s, const char** next) {
  Parser* parser = scan.parser;
  const Encoding* enc = scan.enc;
  if (parser->m_onStartCdataSection)
    parser->m_onStartCdataSection(parser->m_callbackArg);
  else
    reportDefault(parser, enc, s, *next);
  if (parser->m_status.phase == XML_ParsingPhase::Finished) return XML_ErrorCode::ParsingAborted;
  if (parser->m_status.phase == XML_ParsingPhase::Suspended) {
    // Suspended by the start-CDATA handler: the section's text comes after resumption.
    *scan.consumedEnd = *next;
    *next = nullptr;
  } else {
    const XML_ErrorCode error =
        scanCdata(parser, enc, next, scan.end, scan.consumedEnd, scan.moreMayFollow, scan.account);
    if (error != kOk) return error;
  }
  if (*next) return kOk;
  // A handler suspended inside the section (or the input ended). In entity
  // text the expansion resumes the section itself.
  if (enc == parser->m_scanEncoding || !parser->m_activeEntities)
    parser->m_activeProcessor = cdataResumeProcessor;
  else
    parser->m_activeEntities->inCdataSection = true;
  return kOk;
}

// After an end tag or an empty element: once the root element has closed, the
// part after it is scanned by afterRootProcessor (at once unless a handler has
// suspended the parse). True: the content loop returns *result.
bool leaveClosedRoot(const ContentScan& scan, const char* next, XML_ErrorCode* result) {
  Parser* parser = scan.parser;
  if (parser->m_tagDepth != 0 || parser->m_status.phase == XML_ParsingPhase::Finished) return false;
  if (parser->m_status.phase != XML_ParsingPhase::Suspended) {
    *result = afterRootProcessor(parser, next, scan.end, scan.consumedEnd);
    return true;
  }
  parser->m_activeProcessor = afterRootProcessor;
  return false;
}

}  // namespace

XML_ErrorCode runContent(Parser* parser, int startDepth, const Encoding* enc, const char* s, const char* end,
                         const char** consumedEnd, bool moreMayFollow, AccountKind account) {
  const ContentScan scan{parser, startDepth, enc, end, consumedEnd, moreMayFollow, account,
                         eventPointersFor(parser, enc)};
  *scan.event.start = s;
  // End tags mostly follow text or other end tags: only there is one looked for.
  bool endTagMayFollow = false;
  for (;;) {
    const char* next = s;
    const OpenTag* const open = parser->m_openTags;
    const bool closesOpen = endTagMayFollow && end - s > 2 && s[1] == '/' && open &&
                            closesOpenElementAsWritten(open, s, end, &next);
    const TokenKind tok = closesOpen ? TokenKind::EndTag : enc->scanContentRecording(enc, s, end, &next, &parser->m_startTag);
    // Character data never breaches a limit, and its runs go straight on.
    if (tok != TokenKind::DataChars && tok != TokenKind::DataNewline)
      if (const XML_ErrorCode breach = tokenWithinLimits(parser, enc, tok, s, next); breach != kOk) [[unlikely]]
        return failAt(scan.event, s, breach);
    if (isAccountedToken(tok)) {
      // The end of a trailing token is known only once the input has ended.
      const char* accountedEnd = next;
      if (tok == TokenKind::TrailingCarriageReturn || tok == TokenKind::TrailingCloseBracket)
        accountedEnd = moreMayFollow ? s : end;
      if (tok == TokenKind::DataChars) {
        if (!admitCharacterData(parser, enc, s, accountedEnd, __LINE__, account, scan.event.start))
          return XML_ErrorCode::AmplificationLimitBreached;
      } else if (!accountingAdmitToken(parser, s, accountedEnd, __LINE__, account)) {
        return XML_ErrorCode::AmplificationLimitBreached;
      }
    }
    *scan.event.end = next;
    XML_ErrorCode error = kOk;
    switch (tok) {
      case TokenKind::NoInput:
        return endOfText(scan, s);
      case TokenKind::TrailingCarriageReturn:
      case TokenKind::TrailingCloseBracket:
        return endWithTrailingData(scan, tok, s);
      case TokenKind::Invalid:
        return failAt(scan.event, next, XML_ErrorCode::NotWellFormed);
      case TokenKind::Partial:
      case TokenKind::PartialChar:
        return settleIncomplete(tok, s, moreMayFollow, consumedEnd);
      case TokenKind::EntityRef: {
        const ActiveEntityFrame* const enclosing = parser->m_activeEntities;
        error = handleEntityReference(scan, s, next);
        // An internal entity was opened: the expansion loop parses its text,
        // and this text goes on after the reference once it has ended.
        if (error == kOk && parser->m_activeEntities != enclosing) {
          *consumedEnd = next;
          return kOk;
        }
        break;
      }
      case TokenKind::StartTagWithAttributes:
      case TokenKind::StartTagNoAttributes:
        error = handleStartTag(scan, tok, s, next);
        break;
      case TokenKind::EmptyElementWithAttributes:
      case TokenKind::EmptyElementNoAttributes:
      case TokenKind::EndTag:
        error = tok == TokenKind::EndTag ? handleEndTag(scan, s, next, closesOpen)
                                          : handleEmptyElement(scan, tok, s, next);
        if (error == kOk && leaveClosedRoot(scan, next, &error)) return error;
        break;
      case TokenKind::CharRef:
        error = handleCharacterReference(scan, s, next);
        break;
      case TokenKind::XmlDeclaration:
        return XML_ErrorCode::MisplacedDeclaration;
      case TokenKind::DataNewline:
        if (parser->m_onCharacterData)
          parser->m_onCharacterData(parser->m_callbackArg, &kLineFeed, 1);
        else
          reportDefault(parser, enc, s, next);
        break;
      case TokenKind::DataChars:
        if (!parser->m_onCharacterData)
          reportDefault(parser, enc, s, next);
        else if (enc->nativeUtf8)  // the text as it stands, without a call for it
          parser->m_onCharacterData(parser->m_callbackArg, s, static_cast<int>(next - s));
        else if (!reportShortUtf16Data(parser, enc, s, next, scan.end))
          reportCharacterData(parser, enc, s, next, true);
        break;
      case TokenKind::CdataSectionOpen:
        error = openCdataSection(scan, s, &next);
        if (error != kOk || !next) return error;
        break;
      case TokenKind::ProcessingInstruction:
        if (!emitProcessingInstruction(parser, enc, s, next)) return kOutOfMemory;
        break;
      case TokenKind::Comment:
        if (!emitComment(parser, enc, s, next)) return kOutOfMemory;
        break;
      default:
        reportDefault(parser, enc, s, next);
        break;
    }
    if (error != kOk) return error;
    endTagMayFollow = enc->nativeUtf8 && (tok == TokenKind::DataChars || tok == TokenKind::EndTag);
    *scan.event.start = s = next;
    if (auto stop = phaseAfterHandler(parser, next, consumedEnd)) return *stop;
  }
}

bool detachTagNames(Parser* parser) {
  for (OpenTag* tag = parser->m_openTags; tag; tag = tag->parent) {
    const int nameBytes = tag->name.textLength + 1;
    if (tag->sourceName == tag->nameBuffer + nameBytes) return true;  // this and all below are detached
    if (tag->sourceNameLength > INT_MAX - nameBytes) return false;
    const int needed = nameBytes + tag->sourceNameLength;
    if (needed > tag->nameBufferEnd - tag->nameBuffer) {
      const bool textInBuffer = tag->name.text == tag->nameBuffer;
      const std::ptrdiff_t localOffset = tag->name.localPart ? tag->name.localPart - tag->nameBuffer : 0;
      auto* grown = largerNameBuffer(parser, tag, static_cast<std::size_t>(needed));
      if (!grown) return false;
      if (textInBuffer) tag->name.text = grown;
      if (tag->name.localPart) tag->name.localPart = grown + localOffset;
      tag->nameBuffer = grown;
      tag->nameBufferEnd = grown + needed;
    }
    char* rawCopy = tag->nameBuffer + nameBytes;
    std::memcpy(rawCopy, tag->sourceName, static_cast<std::size_t>(tag->sourceNameLength));
    tag->sourceName = rawCopy;
  }
  return true;
}

void releaseOpenTagBuffers(Parser* parser) {
  for (OpenTag** list : {&parser->m_openTags, &parser->m_spareTags}) {
    while (OpenTag* tag = *list) {
      *list = tag->parent;
      releaseNameBuffer(parser->m_memory, tag);
    }
  }
}

// --- processors

XML_ErrorCode rootContentProcessor(Parser* parser, const char* start, const char* end, const char** nextOut) {
  XML_ErrorCode error = runContent(parser, 0, parser->m_scanEncoding, start, end, nextOut, moreMayFollow(parser),
                                   AccountKind::Direct);
  if (error == kOk && !detachTagNames(parser)) return kOutOfMemory;
  return error;
}

XML_ErrorCode entityBodyProcessor(Parser* parser, const char* start, const char* end, const char** nextOut) {
  XML_ErrorCode error = runContent(parser, 1, parser->m_scanEncoding, start, end, nextOut, moreMayFollow(parser),
                                   AccountKind::EntityExpansion);
  if (error == kOk && !detachTagNames(parser)) return kOutOfMemory;
  return error;
}

XML_ErrorCode stickyErrorProcessor(Parser* parser, const char*, const char*, const char**) {
  return parser->m_lastError;
}

XML_ErrorCode entityStartProcessor(Parser* parser, const char* start, const char* end, const char** nextOut) {
  XML_ErrorCode error = selectInitialEncoding(parser);
  if (error != kOk) return error;
  parser->m_activeProcessor = entityBomProcessor;
  return entityBomProcessor(parser, start, end, nextOut);
}

XML_ErrorCode entityBomProcessor(Parser* parser, const char* start, const char* end, const char** nextOut) {
  const Encoding* enc = parser->m_scanEncoding;
  const char* next = start;
  const TokenKind tok = enc->scanContent(enc, start, end, &next);
  switch (tok) {
    case TokenKind::ByteOrderMark:
      if (!accountingAdmitToken(parser, start, next, __LINE__, AccountKind::Direct))
        return XML_ErrorCode::AmplificationLimitBreached;
      start = next;
      if (start == end && moreMayFollow(parser)) return awaitMoreInput(start, nextOut);
      break;
    case TokenKind::NoInput:
      // Nothing has fixed the encoding yet; the content loop cannot run on
      // the detecting object.
      if (moreMayFollow(parser)) return awaitMoreInput(start, nextOut);
      break;
    case TokenKind::Partial:
    case TokenKind::PartialChar: {
      const XML_ErrorCode error = settleIncomplete(tok, start, moreMayFollow(parser), nextOut);
      return error == kOk ? kOk : failAt(parser, start, error);
    }
    default:
      break;
  }
  parser->m_activeProcessor = entityTextDeclProcessor;
  return entityTextDeclProcessor(parser, start, end, nextOut);
}

XML_ErrorCode entityTextDeclProcessor(Parser* parser, const char* start, const char* end, const char** nextOut) {
  const Encoding* enc = parser->m_scanEncoding;
  parser->m_eventStart = start;
  const char* next = start;
  const TokenKind tok = enc->scanContent(enc, start, end, &next);
  parser->m_eventEnd = next;
  switch (tok) {
    case TokenKind::XmlDeclaration: {
      XML_ErrorCode error = tokenWithinLimits(parser, enc, tok, start, next);
      if (error == kOk) error = handleXmlDeclaration(parser, true, start, next);
      if (error != kOk) return error;
      if (parser->m_status.phase == XML_ParsingPhase::Suspended) {
        // Resume in the body, so that a second declaration is out of place.
        parser->m_activeProcessor = entityBodyProcessor;
        parser->m_tagDepth = 1;
        *nextOut = next;
        return kOk;
      }
      if (parser->m_status.phase == XML_ParsingPhase::Finished) return XML_ErrorCode::ParsingAborted;
      start = next;
      break;
    }
    case TokenKind::Partial:
    case TokenKind::PartialChar:
      return settleIncomplete(tok, start, moreMayFollow(parser), nextOut);
    default:
      break;  // scanned again as content
  }
  parser->m_activeProcessor = entityBodyProcessor;
  parser->m_tagDepth = 1;
  return entityBodyProcessor(parser, start, end, nextOut);
}

}  // namespace morvu::detail
