// Amplification accounting: every token a parser tree processes is weighed in
// the root parser, and the parse fails once the bytes processed outgrow the
// bytes read from the document by more than the configured factor.
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#if !defined(_WIN32) && !defined(__APPLE__)
#  include <unistd.h>  // environ
#endif

#include "morvu_internals.h"
#include "tokenizer/encoding.h"
#include "xmlparse/parser.h"
#include "xmlparse/protection.h"

namespace morvu::detail {
namespace {

// Sums of counters saturate rather than wrap, so a wrapped total can never
// pass for a small one.
std::uint64_t saturatingSum(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// A level that does not fit the int it is stored in counts as out of range.
int traceLevelFrom(const char* value) {
  const unsigned long level = traceLevelOfValue(value);
  return level > static_cast<unsigned long>(INT_MAX) ? 0 : static_cast<int>(level);
}

// What getenv answers for each of names[0..count) (all starting "MORVU_"),
// in one walk over the environment that looks past the first byte only of
// the entries with that prefix.
void readEnvironment(const char* const* names, const char** values, std::size_t count) {
#if defined(_WIN32) || defined(__APPLE__)
  for (std::size_t i = 0; i < count; ++i) values[i] = std::getenv(names[i]);
#else
  constexpr char traceVariablePrefix[] = "MORVU_";
  constexpr std::size_t traceVariablePrefixLength = sizeof traceVariablePrefix - 1;
  for (std::size_t i = 0; i < count; ++i) values[i] = nullptr;
  for (char** entry = environ; entry && *entry; ++entry) {
    const char* text = *entry;
    if (text[0] != traceVariablePrefix[0] ||
        std::strncmp(text, traceVariablePrefix, traceVariablePrefixLength) != 0)
      continue;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t length = std::strlen(names[i]);
      if (!values[i] && std::strncmp(text, names[i], length) == 0 && text[length] == '=') {
        values[i] = text + length + 1;  // the first entry of a name is the one getenv gives
        break;
      }
    }
  }
#endif
}

struct PrintableByte {
  char text[5];
};

// Escaped form of every byte value, as the trace prints it.
constexpr PrintableByte printableFor(unsigned int byte) {
  PrintableByte p{};
  auto escape = [&p](char c) {
    p.text[0] = '\\';
    p.text[1] = c;
  };
  switch (byte) {
    case 0x00: escape('0'); return p;
    case 0x09: escape('t'); return p;
    case 0x0A: escape('n'); return p;
    case 0x0D: escape('r'); return p;
    case 0x22: escape('"'); return p;
    case 0x5C: escape('\\'); return p;
    default: break;
  }
  if (byte >= 0x20 && byte <= 0x7E) {
    p.text[0] = static_cast<char>(byte);
    return p;
  }
  constexpr char hexDigits[] = "0123456789ABCDEF";
  p.text[0] = '\\';
  p.text[1] = 'x';
  if (byte >= 0x10) {
    p.text[2] = hexDigits[byte >> 4];
    p.text[3] = hexDigits[byte & 0xF];
  } else {
    p.text[2] = hexDigits[byte];
  }
  return p;
}

struct PrintableTable {
  PrintableByte entries[256];
};

constexpr PrintableTable makePrintableTable() {
  PrintableTable table{};
  for (unsigned int byte = 0; byte < 256; ++byte) table.entries[byte] = printableFor(byte);
  return table;
}

constexpr PrintableTable printableTable = makePrintableTable();

void printBytes(const char* from, const char* to) {
  for (const char* p = from; p < to; ++p) std::fputs(printableTable.entries[static_cast<unsigned char>(*p)].text, stderr);
}

float amplificationOf(const AccountingRecord& record) {
  if (record.directBytes == 0) return 1.0f;
  const std::uint64_t total = saturatingSum(record.directBytes, record.indirectBytes);
  return static_cast<float>(total) / static_cast<float>(record.directBytes);
}

// The verdict on a root record whose counters include the latest token.
bool recordTolerated(const AccountingRecord& record) {
  return accountingToleratedWithoutRatio(record, record.directBytes) ||
         amplificationOf(record) <= record.amplificationLimit;
}

}  // namespace

unsigned long traceLevelOfValue(const char* value) {
  if (!value) return 0;
  errno = 0;
  char* end = nullptr;
  const unsigned long level = std::strtoul(value, &end, 10);
  if (errno != 0 || *end != '\0') {
    errno = 0;
    return 0;
  }
  return level;
}

ParserTraceLevels readParserTraceLevels() {
  static constexpr const char* names[] = {"MORVU_ACCOUNTING_DEBUG", "MORVU_ENTITY_DEBUG", "MORVU_ENTROPY_DEBUG"};
  const char* values[std::size(names)];
  readEnvironment(names, values, std::size(names));
  return {traceLevelFrom(values[0]), traceLevelFrom(values[1]), traceLevelOfValue(values[2]) != 0};
}

void accountingRecordInit(AccountingRecord* record, int traceLevel) {
  record->directBytes = 0;
  record->indirectBytes = 0;
  record->traceLevel = traceLevel;
  record->amplificationLimit = defaultAmplificationLimit;
  record->activationThreshold = defaultActivationThreshold;
}

void entityStatsInit(EntityStats* stats, int traceLevel) {
  stats->openedCount = 0;
  stats->depth = 0;
  stats->maxDepth = 0;
  stats->traceLevel = traceLevel;
}

bool accountingAdmitDirectWithinBound(AccountingRecord& record, std::uint64_t direct) {
  if (!indirectWithinPowerOfTwoBound(record.indirectBytes, record.directBytes, record.amplificationLimit))
    return false;
  record.directBytes = direct;
  return true;
}

float accountingGetCurrentAmplification(const Parser* rootParser) {
  assert(! rootParser->m_parentParser);
  return amplificationOf(rootParser->m_amplification);
}

void accountingReportTotals(const Parser* originParser, const char* suffix) {
  const Parser* root = rootParser(originParser);
  const AccountingRecord& record = root->m_amplification;
  if (record.traceLevel < 1) return;
  std::fprintf(stderr, "morvu: Accounting(%p): Direct %10llu, indirect %10llu, amplification %8.2f%s",
               static_cast<const void*>(root), static_cast<unsigned long long>(record.directBytes),
               static_cast<unsigned long long>(record.indirectBytes),
               static_cast<double>(accountingGetCurrentAmplification(root)), suffix);
}

void accountingReportDiff(const Parser* rootParser, unsigned int levelsAwayFromRoot, const char* from,
                          const char* to, std::ptrdiff_t byteCount, int sourceLine, AccountKind account) {
  assert(! rootParser->m_parentParser);
  constexpr std::ptrdiff_t ellipsisThreshold = 10 + 10 + 4;  // shortening must actually shorten
  std::fprintf(stderr, " (+%6ld bytes %s|%d, xmlparse:%d) %*s\"", static_cast<long>(byteCount),
               account == AccountKind::Direct ? "DIR" : "EXP", static_cast<int>(levelsAwayFromRoot), sourceLine, 10,
               "");
  if (rootParser->m_amplification.traceLevel == 2 && byteCount > ellipsisThreshold) {
    printBytes(from, from + 10);
    std::fputs("[..]", stderr);
    printBytes(to - 10, to);
  } else {
    printBytes(from, to);
  }
  std::fputs("\"\n", stderr);
}

// Out of line and cold, so that the per-token path saves no registers for it.
[[gnu::cold, gnu::noinline]] void traceAdmittedToken(const Parser* root, unsigned int levelsAwayFromRoot,
                                                     const char* from, const char* to, std::ptrdiff_t byteCount,
                                                     int sourceLine, AccountKind account) {
  accountingReportTotals(root, "");
  accountingReportDiff(root, levelsAwayFromRoot, from, to, byteCount, sourceLine, account);
}

namespace {

// The amplification the record would show with `extraDirect` more direct bytes.
float amplificationWithDirect(const AccountingRecord& record, std::uint64_t extraDirect) {
  const std::uint64_t direct = saturatingSum(record.directBytes, extraDirect);
  if (direct == 0) return 1.0f;
  const std::uint64_t total = saturatingSum(direct, record.indirectBytes);
  return static_cast<float>(total) / static_cast<float>(direct);
}

// The verdict accountingAdmit would give with `extraIndirect` more indirect bytes.
bool toleratedWithIndirect(AccountingRecord record, std::uint64_t extraIndirect) {
  record.indirectBytes = saturatingSum(record.indirectBytes, extraIndirect);
  return recordTolerated(record);
}

// The length of the character at p, found with the encoding's own converter:
// the smallest output room that takes a character takes exactly one.
std::ptrdiff_t characterLength(const Encoding* enc, const char* p, const char* end) {
  for (int room = 1; room <= 4; ++room) {
    char out[4];
    char* to = out;
    const char* from = p;
    enc->toUtf8(enc, &from, end, &to, out + room);
    if (from > p) return from - p;
  }
  return end - p;  // not a character: the rest, as one
}

// The character of [from, to) whose end first makes the run `bytes` long or
// longer: its start in *charStart, its end returned.
const char* characterReaching(const Encoding* enc, const char* from, const char* to, std::uint64_t bytes,
                              const char** charStart) {
  *charStart = from;
  const char* charEnd = from + characterLength(enc, from, to);
  while (static_cast<std::uint64_t>(charEnd - from) < bytes) {
    *charStart = charEnd;
    charEnd += characterLength(enc, charEnd, to);
  }
  return charEnd;
}

// Refuses the run at the character that ends at charEnd, keeping only the
// bytes up to there.
bool refuseRunAt(Parser* originParser, const char* from, const char* charStart, const char* charEnd,
                 int sourceLine, AccountKind account, const char** refusedChar) {
  *refusedChar = charStart;
  accountingAdmit(originParser, from, charEnd, sourceLine, account);  // refuses: see the callers
  accountingReportTotals(originParser, " ABORTING\n");
  return false;
}

// A child parser's run: its bytes count as indirect in the root, so along the
// run the amplification only grows, and a run cut after every character would
// be refused at the first character whose end the root does not tolerate.
bool admitChildCharacterData(Parser* originParser, const Encoding* enc, const char* from, const char* to,
                             int sourceLine, AccountKind account, const char** refusedChar) {
  const AccountingRecord& record = rootParser(originParser)->m_amplification;
  const auto length = static_cast<std::uint64_t>(to - from);
  if (toleratedWithIndirect(record, length))
    return accountingAdmitToken(originParser, from, to, sourceLine, account);
  // The fewest bytes the root does not tolerate, by bisection: the verdict
  // turns once and for all as indirect bytes are added.
  std::uint64_t tolerated = 0, refused = length;
  while (refused - tolerated > 1) {
    const std::uint64_t middle = tolerated + (refused - tolerated) / 2;
    (toleratedWithIndirect(record, middle) ? tolerated : refused) = middle;
  }
  const char* charStart = from;
  const char* charEnd = characterReaching(enc, from, to, refused, &charStart);
  return refuseRunAt(originParser, from, charStart, charEnd, sourceLine, account, refusedChar);
}

}  // namespace

bool accountingAdmitCharacterData(Parser* originParser, const Encoding* enc, const char* from, const char* to,
                                  int sourceLine, AccountKind account, const char** refusedChar) {
  *refusedChar = from;
  const std::ptrdiff_t length = to - from;
  if (account == AccountKind::None || length <= enc->minCharBytes)
    return accountingAdmitToken(originParser, from, to, sourceLine, account);
  if (originParser->m_parentParser)
    return admitChildCharacterData(originParser, enc, from, to, sourceLine, account, refusedChar);
  if (account != AccountKind::Direct) return accountingAdmitToken(originParser, from, to, sourceLine, account);
  AccountingRecord& record = originParser->m_amplification;
  const std::uint64_t total = saturatingSum(record.directBytes, record.indirectBytes);
  const std::uint64_t needed = total < record.activationThreshold ? record.activationThreshold - total : 0;
  // A run that ends before the threshold passes.
  if (needed > static_cast<std::uint64_t>(length))
    return accountingAdmitToken(originParser, from, to, sourceLine, account);
  // No character is shorter than minCharBytes, so the amplification there is
  // at least that of the character sought: when it passes, so does the run.
  const std::uint64_t lowerBound = needed > static_cast<std::uint64_t>(enc->minCharBytes)
                                       ? needed
                                       : static_cast<std::uint64_t>(enc->minCharBytes);
  if (amplificationWithDirect(record, lowerBound) <= record.amplificationLimit)
    return accountingAdmitToken(originParser, from, to, sourceLine, account);

  const char* charStart = from;
  const char* charEnd = characterReaching(enc, from, to, needed, &charStart);
  if (amplificationWithDirect(record, static_cast<std::uint64_t>(charEnd - from)) <= record.amplificationLimit)
    return accountingAdmitToken(originParser, from, to, sourceLine, account);
  // Refuses: the total has passed the threshold.
  return refuseRunAt(originParser, from, charStart, charEnd, sourceLine, account, refusedChar);
}

bool accountingAdmit(Parser* originParser, const char* from, const char* to, int sourceLine, AccountKind account) {
  unsigned int levelsAwayFromRoot = 0;
  Parser* root = originParser;
  while (root->m_parentParser) {
    root = root->m_parentParser;
    ++levelsAwayFromRoot;
  }
  AccountingRecord& record = root->m_amplification;
  const std::ptrdiff_t byteCount = to > from ? to - from : 0;
  const bool isDirect = account == AccountKind::Direct && levelsAwayFromRoot == 0;
  std::uint64_t& target = isDirect ? record.directBytes : record.indirectBytes;
  const auto added = static_cast<std::uint64_t>(byteCount);
  if (target > UINT64_MAX - added) return false;
  target += added;

  const bool tolerated = recordTolerated(record);
  if (record.traceLevel >= 2) [[unlikely]]
    traceAdmittedToken(root, levelsAwayFromRoot, from, to, byteCount, sourceLine, account);
  return tolerated;
}

}  // namespace morvu::detail

extern "C" MORVU_API const char* unsignedCharToPrintable(unsigned char c) {
  return morvu::detail::printableTable.entries[c].text;
}
