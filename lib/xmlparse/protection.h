// Protection and diagnostics of a parser tree: the amplification accounting
// that stops entity expansion attacks, the entity tracking trace and the
// start-of-parse step that draws the hash salt. Counters and limits are kept
// in the root parser only; child parsers' own records stay at their initial
// values. The accounting is in amplification.cpp, the tracking trace in
// entity_tracking.cpp, the salt in hash_salt.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "morvu.h"

namespace morvu::detail {

struct Parser;
struct EntityDecl;
struct Encoding;

// What kind of bytes a scanning loop is processing.
enum class AccountKind : int {
  Direct = 0,           // bytes of the entity this parser reads from its input
  EntityExpansion = 1,  // internal entity replacement text being expanded
  None = 2,             // already accounted for
};

struct AccountingRecord {
  std::uint64_t directBytes;
  std::uint64_t indirectBytes;
  int traceLevel;  // 0 silent, 1 on abort, 2 per token (shortened), 3+ per token (whole)
  float amplificationLimit;
  std::uint64_t activationThreshold;
};

struct EntityStats {
  int openedCount;
  int depth;
  int maxDepth;
  int traceLevel;  // 1 or more: one line per opening and closing
};

inline constexpr float defaultAmplificationLimit = 100.0f;
inline constexpr std::uint64_t defaultActivationThreshold = 8388608;

// --- amplification.cpp

// An environment variable's value (null: unset) as a decimal number; 0 when
// unset, out of range or followed by other characters.
unsigned long traceLevelOfValue(const char* value);

// The levels of "MORVU_ACCOUNTING_DEBUG", "MORVU_ENTITY_DEBUG" and
// "MORVU_ENTROPY_DEBUG", read together whenever a parser is created or reset:
// one walk over the environment instead of one per variable.
struct ParserTraceLevels {
  int accounting;
  int entity;
  bool entropy;  // any level but 0 (out of range included) traces the salt
};
ParserTraceLevels readParserTraceLevels();

// Initial values of a parser (creation and XML_ParserReset).
void accountingRecordInit(AccountingRecord* record, int traceLevel);
void entityStatsInit(EntityStats* stats, int traceLevel);

// Accounts from..to processed by originParser; false when the amplification
// limit is breached. Not for AccountKind::None nor for tokens whose end is not
// meaningful; scanning loops call accountingAdmitToken instead.
bool accountingAdmit(Parser* originParser, const char* from, const char* to, int sourceLine, AccountKind account);
float accountingGetCurrentAmplification(const Parser* rootParser);
void accountingReportTotals(const Parser* originParser, const char* suffix);
void accountingReportDiff(const Parser* rootParser, unsigned int levelsAwayFromRoot, const char* from,
                          const char* to, std::ptrdiff_t byteCount, int sourceLine, AccountKind account);

// Whether indirect bytes this few next to `direct` (at least 1) keep the
// ratio amplificationOf computes within a limit of at least 2: with 2^j the
// largest power of two not above the limit (j >= 1, from the float's
// exponent), indirect < 2^(j-1) * direct gives total <= 2^j * direct. Every
// step of that computation rounds monotonically, and scaling by 2^j commutes
// with rounding, so float(total) <= float(2^j * direct) = 2^j * float(direct)
// and the quotient is at most 2^j <= limit, exactly as computed, in float or
// any wider evaluation. A saturated total is still below the true sum.
inline bool indirectWithinPowerOfTwoBound(std::uint64_t indirect, std::uint64_t direct, float limit) {
  if (!(limit >= 2.0f)) return false;  // NaN and the limits below 2
  std::uint32_t bits;
  std::memcpy(&bits, &limit, sizeof bits);
  constexpr int kMantissaBits = 23, kExponentOfTwo = 128;  // the biased exponent of 2.0f
  const std::uint32_t shift = (bits >> kMantissaBits) - kExponentOfTwo;  // j - 1; an infinite limit gives 127
  return (shift >= 63 ? 0 : indirect >> shift) < direct;
}

// The verdict that needs no ratio on the record with `direct` direct bytes:
// below the activation threshold the ratio does not matter (skipping its
// division matters, as this runs for every token), and with nothing but
// direct bytes counted it is exactly 1. False leaves the ratio to decide.
inline bool accountingToleratedWithoutRatio(const AccountingRecord& record, std::uint64_t direct) {
  const bool belowThreshold =
      direct < record.activationThreshold && record.indirectBytes < record.activationThreshold - direct;
  return belowThreshold || (record.indirectBytes == 0 && 1.0f <= record.amplificationLimit);
}

// The rest of accountingAdmitDirectQuickly, past the threshold with indirect
// bytes counted (amplification.cpp): out of line, so that the tokens below
// the threshold pay nothing for it. The bound is taken before the bytes are
// added: a run of data is judged where it first reaches the threshold.
bool accountingAdmitDirectWithinBound(AccountingRecord& record, std::uint64_t direct);

// Direct bytes of a root parser whose verdict needs no ratio (above), or
// whose ratio is bounded within the limit without dividing: past the
// threshold a document with references (each "&amp;" counts as indirect)
// stays here. Counts them and answers true, or changes nothing and answers
// false, in which case accountingAdmit decides. Tracing per token always
// takes accountingAdmit, whose judgement divides: the traced parse is the
// one these shortcuts must agree with.
inline bool accountingAdmitDirectQuickly(AccountingRecord& record, const char* from, const char* to) {
  if (record.traceLevel >= 2 || to < from) return false;
  const auto added = static_cast<std::uint64_t>(to - from);
  const std::uint64_t direct = record.directBytes + added;
  if (direct < added) return false;
  if (!accountingToleratedWithoutRatio(record, direct)) return accountingAdmitDirectWithinBound(record, direct);
  record.directBytes = direct;
  return true;
}

// accountingAdmitToken for a run of character data (content or a CDATA
// section) or of white space between markup read from the parser's input,
// which the pieces of the input may cut after any character. Past the
// activation threshold direct bytes only lower the amplification, so the run
// is judged where it is highest: at the end of its first character that
// brings the total to the threshold. That is where a run cut after every
// character would be refused, so the verdict and the place of a refusal,
// stored in *refusedChar (the start of that character), do not depend on the
// pieces. A child parser's bytes count as indirect, whatever `account` says,
// and only raise it: its run is refused at the first character whose end the
// root does not tolerate. A refused run keeps only the bytes up to that point.
bool accountingAdmitCharacterData(Parser* originParser, const Encoding* enc, const char* from, const char* to,
                                  int sourceLine, AccountKind account, const char** refusedChar);

// accountingAdmitToken (parser.h): accountingAdmit for a token of a scanning
// loop, with the quick path above inline.

// --- entity_tracking.cpp

// Call right after entity->isOpen is set, and before it is cleared.
void entityTrackingOpened(Parser* originParser, const EntityDecl* entity, int sourceLine);
void entityTrackingClosed(Parser* originParser, const EntityDecl* entity, int sourceLine);
void entityTrackingReportStats(const Parser* rootParser, const EntityDecl* entity, const char* action,
                               int sourceLine);

// --- hash_salt.cpp

// The process's key for deriving salts, drawn from the operating system once.
struct SaltSecret {
  std::uint64_t k0, k1;
  bool valid;  // false: the source failed, and no salt can be drawn
};

// The salt of one draw: SipHash-2-4 under the secret of the drawing parser's
// address and a clock reading.
std::uint64_t deriveSalt(const SaltSecret& secret, std::uint64_t parserAddress, std::uint64_t clock);

// First parse call of a root parser: chooses the salt (chooseHashSalt), and
// owes a namespace-aware parser's document the binding of the prefix xml
// (oweXmlBinding, namespaces.cpp). False: out of memory.
bool prepareFirstParse(Parser* parser);

// Draws the salt of the tree of `root` unless one is chosen already. It is
// chosen before any table of the tree may hash a name: at the root's first
// parse call, or when a child parser is made before it. False: the source
// failed (the caller reports OutOfMemory).
bool chooseHashSalt(Parser* root);

// Whether a table of the tree of `root` holds records placed by their hashes:
// the salt may not change under them.
bool treeHoldsHashedRecords(const Parser* root);

}  // namespace morvu::detail
