// The hash salt that keys every name table of a parser tree, chosen once per
// document, and the start-of-parse step of a root parser, which chooses it.
//
// Asking the operating system for every salt costs a system call (about half
// a microsecond, as much as parsing a short message). The process therefore
// draws one 128-bit secret from it once, and each salt is SipHash-2-4 under
// that secret of what tells one draw from another: the parser's address and
// a clock (the processor's cycle counter where there is one). Without the
// secret the salts are as unpredictable as the operating system's bytes; a
// forked process draws at other times. The secret is written once,
// thread-safely, and only read afterwards.
#include <atomic>
#include <cstdio>

#if defined(__x86_64__) || defined(__i386__)
#  include <x86intrin.h>  // __rdtsc
#endif

#include "xmlparse/dtd_model.h"
#include "xmlparse/name_tables.h"
#include "xmlparse/namespaces.h"
#include "xmlparse/os_random.h"
#include "xmlparse/parser.h"
#include "xmlparse/protection.h"

namespace morvu::detail {
namespace {

SaltSecret drawSaltSecret() {
  SaltSecret secret{};
  std::uint64_t key[2] = {0, 0};
  secret.valid = fillWithOsRandom(key, sizeof key);
  secret.k0 = key[0];
  secret.k1 = key[1];
  return secret;
}

// Drawn on first use. A guarded local static would need the C++ runtime, so
// the first thread claims the drawing and publishes it; a thread that finds
// it still under way draws a secret of its own for that once rather than
// wait. A source that failed stays failed, as asking again would on that
// platform.
enum SecretState : int { kSecretAbsent, kSecretDrawing, kSecretPublished };
std::atomic<int> processSecretState{kSecretAbsent};
SaltSecret processSecret;

SaltSecret processSaltSecret() {
  int state = processSecretState.load(std::memory_order_acquire);
  if (state == kSecretAbsent &&
      processSecretState.compare_exchange_strong(state, kSecretDrawing, std::memory_order_acquire)) {
    processSecret = drawSaltSecret();
    processSecretState.store(kSecretPublished, std::memory_order_release);
    return processSecret;
  }
  return state == kSecretPublished ? processSecret : drawSaltSecret();
}

// The processor's cycle counter where user code may read it: it tells two
// draws apart as well as a clock does, at a fraction of a clock call's cost.
std::uint64_t clockReading() {
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  return osMonotonicTicks();
#endif
}

// Fills salt for parser; false when the source failed.
bool drawSalt(const Parser* parser, std::uint64_t& salt) {
  const SaltSecret& secret = processSaltSecret();
  if (!secret.valid) return false;
  const std::uint64_t entropy = deriveSalt(secret, reinterpret_cast<std::uintptr_t>(parser), clockReading());
  if (parser->m_traceEntropy) {
    // long long: long has only 32 bits on Windows.
    std::fprintf(stderr, "morvu: Entropy: %s --> 0x%0*llx (%lu bytes)\n", osRandomSourceName(),
                 static_cast<int>(2 * sizeof entropy), static_cast<unsigned long long>(entropy),
                 static_cast<unsigned long>(sizeof entropy));
  }
  salt = entropy;
  return true;
}

}  // namespace

std::uint64_t deriveSalt(const SaltSecret& secret, std::uint64_t parserAddress, std::uint64_t clock) {
  const std::uint64_t input[2] = {parserAddress, clock};
  return sipHash24(secret.k0, secret.k1, input, sizeof input);
}

bool chooseHashSalt(Parser* root) {
  // A failed source fails the caller rather than leave the tables unkeyed.
  if (root->m_hashSaltChosen) return true;
  if (!drawSalt(root, root->m_hashSalt)) return false;
  root->m_hashSaltChosen = true;
  return true;
}

bool treeHoldsHashedRecords(const Parser* root) {
  // Parameter-entity parsers share their parent's Dtd; every other parser of
  // the tree has its own. The walk follows the child and sibling links.
  const Parser* node = root;
  while (node) {
    if (const Dtd* dtd = node->m_isParamEntityParser ? nullptr : node->m_sharedDtd) {
      for (const NameTable* table : {&dtd->elementTable, &dtd->attributeKeyTable, &dtd->prefixTable})
        if (table->entryCount > kScannedRecords) return true;
      if (const DtdEntities* entities = dtd->entities)
        for (const NameTable* table : {&entities->generalEntityTable, &entities->paramEntityTable})
          if (table->entryCount > kScannedRecords) return true;
    }
    if (node->m_firstChild) {
      node = node->m_firstChild;
      continue;
    }
    while (node != root && !node->m_nextSibling) node = node->m_parentParser;
    node = node == root ? nullptr : node->m_nextSibling;
  }
  return false;
}

bool prepareFirstParse(Parser* parser) {
  if (!chooseHashSalt(parser)) return false;
  oweXmlBinding(parser);
  return true;
}

}  // namespace morvu::detail
