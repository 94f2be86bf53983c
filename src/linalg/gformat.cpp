// "%g" without printf. std::to_chars in general format with precision 6 is
// "%.6g", that is "%g", to the byte; it serves every value. Magnitudes from
// 1e-16 to 1e27, where nearly all matrix entries lie, take a shorter road of
// the same result: the six digits are the scaled value v 10^k rounded to an
// integer, which one multiplication or division by an exact power of ten
// gives to within half an ulp; only when that is exactly a half does the
// exact remainder (Dekker's product, no fused operations) decide, ties
// going to the even digit as printf's do. The decimal exponent comes from a
// table of the binary exponents, each with the least value of its binade
// whose six digits reach the next decade, found once with the same exact
// rounding; the text is laid out in whole 8-byte words.
#include "linalg/gformat.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// The powers of ten that are exact doubles.
constexpr double kPowersOfTen[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The magnitudes of the short road: the decimal exponents of their six
// digits keep every scale within the exact powers of ten.
constexpr double kShortRoadLow = 1e-16;
constexpr double kShortRoadHigh = 1e27;

// The binary exponents of the short road's magnitudes: 2^-54 < 1e-16 and
// 1e27 < 2^90.
constexpr int kLowestBinaryExponent = -54;
constexpr int kHighestBinaryExponent = 89;

// The exact error of the rounded product of a and b: a b = product + error.
double productError(double a, double b, double product) {
  const double split = 134217729.0;  // 2^27 + 1
  const double ca = split * a, aHigh = ca - (ca - a), aLow = a - aHigh;
  const double cb = split * b, bHigh = cb - (cb - b), bLow = b - bHigh;
  return ((aHigh * bHigh - product) + aHigh * bLow + aLow * bHigh) + aLow * bLow;
}

// Whether the exact scaled value lies beyond the rounded one q (or has its
// sign: zero when q is exact): for a product v 10^k the product's error,
// for a quotient the remainder v - q 10^-k, which is exact as computed.
double beyondRounded(double v, int k, double power, double q) {
  if (k >= 0) return productError(v, power, q);
  const double h = q * power;
  return (v - h) - productError(q, power, h);
}

// The positive v times 10^k, |k| <= 22, rounded to the nearest integer, ties
// to even.
int64_t roundScaled(double v, int k) {
  const double power = kPowersOfTen[k >= 0 ? k : -k];
  const double q = k >= 0 ? v * power : v / power;
  const int64_t n = static_cast<int64_t>(q);  // q is positive: truncation is floor
  const double fraction = q - static_cast<double>(n);
  // Rounding is monotonic and n + 1/2 is a double (q < 2^24), so a fraction
  // of q other than one half lies on the side of one half that the exact
  // value's does.
  if (fraction != 0.5) return n + (fraction > 0.5);
  const double beyond = beyondRounded(v, k, power, q);
  return n + (beyond > 0 || (beyond == 0 && n % 2 == 1));
}

// floor(e2 log10 2) for binary exponents |e2| < 1000.
int decimalExponentOfPowerOfTwo(int e2) {
  const int scaled = e2 * 78913;  // log10 2 in units of 2^-18
  return scaled >= 0 ? scaled / 262144 : -((-scaled + 262143) / 262144);
}

double fromBits(uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// A binade [2^e2, 2^(e2 + 1)): the decimal exponent x of its least values
// and the least value whose six digits at x reach 10^6, so that it and all
// above it have exponent x + 1 (infinity when none).
struct Binade {
  int exponent;
  double nextDecade;
};

Binade binadeOf(int e2) {
  const int x = decimalExponentOfPowerOfTwo(e2);
  // Positive doubles are ordered as their bits: search the binade's bits
  // for the first value whose digits reach the next decade.
  uint64_t low = static_cast<uint64_t>(e2 + 1023) << 52;
  uint64_t high = low + (uint64_t{1} << 52);  // the next binade's first value
  if (roundScaled(fromBits(high - 1), 5 - x) < 1000000) {
    return {x, std::numeric_limits<double>::infinity()};
  }
  while (low < high) {
    const uint64_t middle = low + (high - low) / 2;
    if (roundScaled(fromBits(middle), 5 - x) >= 1000000) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return {x, fromBits(low)};
}

struct BinadeTable {
  BinadeTable() {
    for (int e2 = kLowestBinaryExponent; e2 <= kHighestBinaryExponent; ++e2) {
      entries[e2 - kLowestBinaryExponent] = binadeOf(e2);
    }
  }
  Binade entries[kHighestBinaryExponent - kLowestBinaryExponent + 1];
};

const Binade& binade(int e2) {
  static const BinadeTable table;
  return table.entries[e2 - kLowestBinaryExponent];
}

// The three decimal digits of each number below 1000, one to a byte, the
// most significant first.
struct ThreeDigitTable {
  constexpr ThreeDigitTable() : digits() {
    for (uint32_t n = 0; n < 1000; ++n) digits[n] = n / 100 | (n / 10 % 10) << 8 | (n % 10) << 16;
  }
  uint32_t digits[1000];
};
constexpr ThreeDigitTable kThreeDigits;

constexpr uint64_t kAsciiZeros = 0x3030303030303030ULL;  // "00000000"

void storeWord(char* out, uint64_t word) { std::memcpy(out, &word, sizeof word); }

// The "%g" layout of the six digits d (100000 <= d < 1000000) of a value of
// decimal exponent x: plain notation for -4 <= x < 6, exponent notation
// otherwise, trailing zeros removed. The digits are a word, the first in
// its lowest byte, so the trailing zeros are its high zero bytes.
char* layOut(uint32_t d, int x, char* out) {
  const uint64_t digits = kThreeDigits.digits[d / 1000] |
                          static_cast<uint64_t>(kThreeDigits.digits[d % 1000]) << 24;
  const int last = 7 - __builtin_clzll(digits) / 8;  // the last digit written
  const uint64_t text = digits + kAsciiZeros;
  if (x < -4 || x >= 6) {
    // d.ddddd, the point and the digits after it only when there are some.
    storeWord(out, (text & 0xFF) | uint64_t{'.'} << 8 | (text >> 8) << 16);
    out += last > 0 ? last + 2 : 1;
    const int magnitude = x < 0 ? -x : x;  // at most 27 here
    const uint32_t exponent = 'e' | (x < 0 ? '-' : '+') << 8 | ('0' + magnitude / 10) << 16 |
                              static_cast<uint32_t>('0' + magnitude % 10) << 24;
    std::memcpy(out, &exponent, sizeof exponent);
    return out + sizeof exponent;
  }
  if (x >= 0) {
    // The x + 1 digits before the point, then the point and the rest.
    storeWord(out, text);
    storeWord(out + x + 1, uint64_t{'.'} | (text >> (8 * (x + 1))) << 8);
    return out + (last > x ? last + 2 : x + 1);
  }
  // "0.", -x - 1 zeros, the digits.
  storeWord(out, (kAsciiZeros & ~uint64_t{0xFF00}) | uint64_t{'.'} << 8);
  storeWord(out + 1 - x, text);
  return out + 2 - x + last;
}

}  // namespace

char* formatG(double value, char* out) {
  const double magnitude = std::fabs(value);
  if (!(magnitude >= kShortRoadLow && magnitude < kShortRoadHigh)) {
    return std::to_chars(out, out + kFormatGMaxLength, value, std::chars_format::general, 6).ptr;
  }
  uint64_t bits;
  std::memcpy(&bits, &magnitude, sizeof bits);
  const Binade& b = binade(static_cast<int>(bits >> 52) - 1023);
  const int x = b.exponent + (magnitude >= b.nextDecade);
  const int64_t digits = roundScaled(magnitude, 5 - x);
  *out = '-';
  out += value < 0;
  return layOut(static_cast<uint32_t>(digits), x, out);
}
