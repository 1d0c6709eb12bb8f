// Helpers shared by the fuzz targets: reading option bytes off the front of an
// input, exactly-sized heap copies (so that the address sanitizer sees any read
// at or beyond the end), a small deterministic generator for piece sizes, and
// the failure report that stops the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace morvu::detail::fuzz {

// A property of the code under test does not hold: say which, and stop so
// that the fuzzer keeps the input.
[[noreturn]] inline void reportFailure(const char* what, const char* detail) {
  std::fprintf(stderr, "fuzz check failed: %s%s%s\n", what, detail[0] ? " -- " : "", detail);
  std::fflush(stderr);
  std::abort();
}

inline void check(bool holds, const char* what, const char* detail = "") {
  if (!holds) reportFailure(what, detail);
}

// Option bytes are taken from the front; a short input reads as zeros.
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t byte() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }
  std::string_view rest() const { return {reinterpret_cast<const char*>(data_), size_}; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// An allocation of exactly text.size() bytes holding text; the sanitizer
// reports any access outside it.
inline std::unique_ptr<char[]> exactCopy(std::string_view text) {
  std::unique_ptr<char[]> copy(new char[text.size() == 0 ? 1 : text.size()]);
  if (!text.empty()) std::memcpy(copy.get(), text.data(), text.size());
  return copy;
}

// xorshift64*: piece sizes and buffer sizes derived from one seed byte, so a
// failing input replays exactly.
class SmallRandom {
 public:
  explicit SmallRandom(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}

  std::uint64_t next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Dull;
  }
  // Uniform enough in [1, limit].
  std::size_t between1And(std::size_t limit) { return limit <= 1 ? 1 : 1 + next() % limit; }

 private:
  std::uint64_t state_;
};

// FNV-1a over whatever the handlers see; comparing digests compares the
// event streams of two parses.
class Digest {
 public:
  void add(std::string_view bytes) {
    for (unsigned char c : bytes) mix(c);
  }
  void add(std::uint64_t value) {
    for (int i = 0; i < 8; ++i) mix(static_cast<unsigned char>(value >> (8 * i)));
  }
  // A NUL-terminated string or null, read in full.
  void addString(const char* s) {
    if (s == nullptr) {
      add(std::uint64_t{0xFFFF'FFFF'FFFF'FFFFull});
      return;
    }
    const std::size_t length = std::strlen(s);
    add(std::uint64_t{length});
    add(std::string_view(s, length));
  }
  std::uint64_t value() const { return hash_; }

 private:
  void mix(unsigned char c) {
    hash_ ^= c;
    hash_ *= 0x100000001B3ull;
  }
  std::uint64_t hash_ = 0xCBF29CE484222325ull;
};

}  // namespace morvu::detail::fuzz

// Every target defines the libFuzzer entry point; the replay program and
// libFuzzer both call it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
