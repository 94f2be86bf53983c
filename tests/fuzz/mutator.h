// Deterministic mutation of seed inputs for the readers' robustness tests:
// the same seed and round give the same bytes on every machine, so a fault
// found once is found again, and a crash is a test failure like any other.
#ifndef SURFCOEF_TESTS_FUZZ_MUTATOR_H
#define SURFCOEF_TESTS_FUZZ_MUTATOR_H

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

// xorshift64*: small, fast and the same everywhere.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Dull;
  }
  size_t below(size_t bound) { return bound == 0 ? 0 : static_cast<size_t>(next() % bound); }

 private:
  uint64_t state_;
};

// Texts that readers of numbers and lines find hard: signs, exponents, the
// edges of the int and double ranges, non-numbers, line ends and comments.
inline const std::string kAwkwardTokens[] = {
    "0",
    "-1",
    "1",
    "2147483647",
    "2147483648",
    "4294967297",
    "-2147483649",
    "1e400",
    "-1e400",
    "nan",
    "inf",
    "-inf",
    "1e-320",
    "0x10",
    "9999999999999999999999",
    "\n",
    "\r\n",
    "#",
    " ",
    "\t",
    "",
    ".",
    "e",
    "-",
    "+",
    "\xff\xff\xfe",
    std::string(3000, ' '),
};

// One to four edits of text: a byte changed, an awkward token inserted or
// put in place of a word, a range deleted or repeated, the tail cut.
inline std::string mutate(const std::string& text, Random& random) {
  std::string out = text;
  const int edits = 1 + static_cast<int>(random.below(4));
  for (int k = 0; k < edits; ++k) {
    const size_t at = random.below(out.size() + 1);
    switch (random.below(6)) {
      case 0:
        if (at < out.size()) out[at] = static_cast<char>(random.next());
        break;
      case 1:
        out.insert(at, kAwkwardTokens[random.below(std::size(kAwkwardTokens))]);
        break;
      case 2: {
        size_t end = out.find_first_of(" \n", at);
        if (end == std::string::npos) end = out.size();
        out.replace(at, end - at, kAwkwardTokens[random.below(std::size(kAwkwardTokens))]);
        break;
      }
      case 3:
        out.erase(at, random.below(64));
        break;
      case 4:
        out.insert(at, out.substr(at, random.below(256)));
        break;
      default:
        out.resize(at);
        break;
    }
  }
  return out;
}

// How long each reader is fuzzed: SURFCOEF_FUZZ_SECONDS, 1 s by default so
// that the ordinary suite stays quick; CI gives it longer.
inline double fuzzSeconds() {
  const char* text = std::getenv("SURFCOEF_FUZZ_SECONDS");
  const double seconds = text ? std::atof(text) : 1.0;
  return seconds > 0 ? seconds : 1.0;
}

// Runs check(mutated input) for fuzzSeconds(), round after round, each
// round's input made from a seed in turn; returns how many inputs it ran.
template <class Check>
long fuzzFor(const std::string* seeds, size_t numSeeds, Check check) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::duration<double>(fuzzSeconds());
  Random random(20261231);
  long runs = 0;
  while (Clock::now() < end) {
    for (int batch = 0; batch < 64; ++batch, ++runs) {
      check(mutate(seeds[static_cast<size_t>(runs) % numSeeds], random));
    }
  }
  return runs;
}

#endif
