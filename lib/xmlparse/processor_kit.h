// The decisions every processor and scanning loop makes the same way: whether
// more input may follow, what a token cut off by the end of the text becomes,
// what the parse phase asks for after a handler has run, and where an error
// is recorded. Header only; the loops inline all of it.
#pragma once

#include <optional>

#include "morvu.h"
#include "tokenizer/encoding.h"
#include "xmlparse/content.h"
#include "xmlparse/parser.h"

namespace morvu::detail {

constexpr XML_ErrorCode kOk = XML_ErrorCode::NoError;
constexpr XML_ErrorCode kOutOfMemory = XML_ErrorCode::OutOfMemory;

// The character data of a line break, whatever the input wrote.
inline constexpr XML_Char kLineFeed = '\n';

// Room kept behind a namespace name in a binding's buffer, where the expanded
// names of elements and attributes are built.
constexpr int kBindingSpare = 24;

// The application has not yet said that the current buffer is its last.
inline bool moreMayFollow(const Parser* parser) { return !parser->m_status.finalBuffer; }

// The first prolog scan of an entity whose encoding is still being detected
// must not see a lone byte while more input may follow: the detector would
// fix the declared choice, yet a second byte 0 would have meant UTF-16LE.
inline bool prologDetectionAwaitsSecondByte(const Parser* parser, const char* start, const char* end) {
  return parser->m_scanEncoding == detectingEncodingOf(parser) && end - start == 1 && moreMayFollow(parser);
}

// The text from tokenStart on is kept for the next call, which scans it again
// from tokenStart. (The drivers search the new bytes of that call for a
// possible end of the token first; see waitingTokenStillOpen.)
inline XML_ErrorCode awaitMoreInput(const char* tokenStart, const char** consumedEnd) {
  *consumedEnd = tokenStart;
  return kOk;
}

// A token from tokenStart on that the end of the text cut off (Partial or
// PartialChar; NoInput where the construct itself is unclosed). While more
// input may follow it waits for it; otherwise the parse fails with
// PartialCharacter for a cut character and `unclosed` for anything else.
inline XML_ErrorCode settleIncomplete(TokenKind tok, const char* tokenStart, bool moreMayFollow,
                                      const char** consumedEnd,
                                      XML_ErrorCode unclosed = XML_ErrorCode::UnclosedToken) {
  if (moreMayFollow) return awaitMoreInput(tokenStart, consumedEnd);
  return tok == TokenKind::PartialChar ? XML_ErrorCode::PartialCharacter : unclosed;
}

// Character data and white space between markup read from the parser's
// input, runs that the pieces may cut after any character, are judged
// character by character only where a run may be refused (see
// accountingAdmitCharacterData); everywhere else they are weighed as any token.
inline bool admitCharacterData(Parser* parser, const Encoding* enc, const char* from, const char* to, int sourceLine,
                               AccountKind account, const char** refusedChar) {
  // A child parser's input is weighed as indirect in the root's record,
  // whichever kind its loop names; the text of an internal entity is whole.
  if (parser->m_parentParser) {
    if (enc != parser->m_scanEncoding) return accountingAdmitToken(parser, from, to, sourceLine, account);
    return accountingAdmitCharacterData(parser, enc, from, to, sourceLine, account, refusedChar);
  }
  if (account != AccountKind::Direct) return accountingAdmitToken(parser, from, to, sourceLine, account);
  // Most runs need no ratio (see accountingAdmitDirectQuickly); the
  // character-by-character judgement gives every such run a pass too, and
  // weighs a traced run that ends below the threshold as one token.
  if (accountingAdmitDirectQuickly(parser->m_amplification, from, to)) return true;
  return accountingAdmitCharacterData(parser, enc, from, to, sourceLine, account, refusedChar);
}

// The limits on one scanned token [s, next) (XML_SetLimit): a single
// comparison while it is no longer than every limit on bytes, as nearly
// every token is. NoError, or the code the parse fails with at s. Cut-off
// tokens leave next at s, and the drivers judge what waits.
inline XML_ErrorCode tokenWithinLimits(Parser* parser, const Encoding* enc, TokenKind tok, const char* s,
                                       const char* next) {
  if (static_cast<std::size_t>(next - s) <= parser->m_limitScreenBytes) [[likely]]
    return kOk;
  return tokenLimitBreach(parser, enc, tok, s, next);
}

// A handler has finished or suspended the parse.
inline bool handlerHaltedParse(const Parser* parser) {
  const XML_ParsingPhase phase = parser->m_status.phase;
  return phase == XML_ParsingPhase::Finished || phase == XML_ParsingPhase::Suspended;
}

// The phase check after the handlers of the token ending at `next` have run.
// Empty: the loop goes on. Otherwise the loop returns the value: ParsingAborted
// once the parse was stopped; NoError with the token consumed once it was
// suspended.
inline std::optional<XML_ErrorCode> phaseAfterHandler(const Parser* parser, const char* next,
                                                      const char** consumedEnd) {
  if (!handlerHaltedParse(parser)) [[likely]]
    return std::nullopt;
  if (parser->m_status.phase == XML_ParsingPhase::Finished) return XML_ErrorCode::ParsingAborted;
  *consumedEnd = next;
  return kOk;
}

// Records where the parse fails and returns the error. The event start is
// what the position functions and XML_GetCurrentByteIndex report.
inline XML_ErrorCode failAt(const EventPointers& event, const char* position, XML_ErrorCode error) {
  *event.start = position;
  return error;
}
// The same for text that is always the document input.
inline XML_ErrorCode failAt(Parser* parser, const char* position, XML_ErrorCode error) {
  parser->m_eventStart = position;
  return error;
}
// The same where the text may be an entity's replacement text, whose
// positions are not part of the input: those leave the position alone.
inline XML_ErrorCode failInDocumentAt(Parser* parser, const Encoding* enc, const char* position,
                                      XML_ErrorCode error) {
  if (enc == parser->m_scanEncoding) parser->m_eventStart = position;
  return error;
}

}  // namespace morvu::detail
