// "%g" without printf. std::to_chars in general format with precision 6 is
// "%.6g", that is "%g", to the byte; it serves every value. Magnitudes from
// 1e-16 to 1e27, where nearly all matrix entries lie, take a shorter road of
// the same result: the six digits are the scaled value v 10^k rounded to an
// integer, which one multiplication or division by an exact power of ten
// gives to within half an ulp; only when that is too close to a half does
// the exact remainder (Dekker's product, no fused operations) decide, ties
// going to the even digit as printf's do.
#include "linalg/gformat.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// The powers of ten that are exact doubles.
constexpr double kPowersOfTen[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The magnitudes of the short road: the decimal exponents of their six
// digits keep every scale within the exact powers of ten.
constexpr double kShortRoadLow = 1e-16;
constexpr double kShortRoadHigh = 1e27;

// A scaled value below 2^24 is within half an ulp, 2^-29, of the exact one;
// a fraction this far from one half rounds the same way for both.
constexpr double kTieMargin = 1e-8;

// The exact error of the rounded product of a and b: a b = product + error.
double productError(double a, double b, double product) {
  const double split = 134217729.0;  // 2^27 + 1
  const double ca = split * a, aHigh = ca - (ca - a), aLow = a - aHigh;
  const double cb = split * b, bHigh = cb - (cb - b), bLow = b - bHigh;
  return ((aHigh * bHigh - product) + aHigh * bLow + aLow * bHigh) + aLow * bLow;
}

// The positive v times 10^k, |k| <= 22, rounded to the nearest integer, ties
// to even.
int64_t roundScaled(double v, int k) {
  const double power = kPowersOfTen[k >= 0 ? k : -k];
  const double q = k >= 0 ? v * power : v / power;
  int64_t n = static_cast<int64_t>(q);  // q is positive: truncation is floor
  const double fraction = q - static_cast<double>(n);
  if (fraction > 0.5 + kTieMargin) return n + 1;
  if (fraction < 0.5 - kTieMargin) return n;
  // The exact scaled value lies beyond q by this much, or has its sign: for
  // a quotient, the remainder v - q 10^-k, which is exact as computed.
  double beyond;
  if (k >= 0) {
    beyond = productError(v, power, q);
  } else {
    const double h = q * power;
    beyond = (v - h) - productError(q, power, h);
  }
  if (fraction > 0.5 || (fraction == 0.5 && (beyond > 0 || (beyond == 0 && n % 2 == 1)))) ++n;
  return n;
}

// floor(e2 log10 2) for binary exponents |e2| < 1000.
int decimalExponentOfPowerOfTwo(int e2) {
  const int scaled = e2 * 78913;  // log10 2 in units of 2^-18
  return scaled >= 0 ? scaled / 262144 : -((-scaled + 262143) / 262144);
}

// The "%g" layout of the six digits d (100000 <= d < 1000000) of a value of
// decimal exponent x: plain notation for -4 <= x < 6, exponent notation
// otherwise, trailing zeros removed.
char* layOut(int64_t d, int x, char* out) {
  char digits[6];
  for (int k = 5; k >= 0; --k, d /= 10) digits[k] = static_cast<char>('0' + d % 10);
  int last = 5;  // the last digit written
  if (x < -4 || x >= 6) {
    while (last > 0 && digits[last] == '0') --last;
    *out++ = digits[0];
    if (last > 0) *out++ = '.';
    std::memcpy(out, digits + 1, last);
    out += last;
    *out++ = 'e';
    *out++ = x < 0 ? '-' : '+';
    const int magnitude = x < 0 ? -x : x;  // at most 27 here
    *out++ = static_cast<char>('0' + magnitude / 10);
    *out++ = static_cast<char>('0' + magnitude % 10);
    return out;
  }
  if (x >= 0) {
    while (last > x && digits[last] == '0') --last;
    std::memcpy(out, digits, x + 1);
    out += x + 1;
    if (last > x) *out++ = '.';
    std::memcpy(out, digits + x + 1, last - x);
    return out + (last - x);
  }
  while (digits[last] == '0') --last;
  *out++ = '0';
  *out++ = '.';
  for (int k = -1; k > x; --k) *out++ = '0';
  std::memcpy(out, digits, last + 1);
  return out + last + 1;
}

}  // namespace

char* formatG(double value, char* out) {
  const double magnitude = std::fabs(value);
  if (!(magnitude >= kShortRoadLow && magnitude < kShortRoadHigh)) {
    return std::to_chars(out, out + kFormatGMaxLength, value, std::chars_format::general, 6).ptr;
  }
  uint64_t bits;
  std::memcpy(&bits, &magnitude, sizeof bits);
  // magnitude lies in [2^e2, 2^(e2 + 1)), so its decimal exponent is x or
  // x + 1; in the latter case the six digits at x come out as 10^6 or more.
  const int e2 = static_cast<int>(bits >> 52) - 1023;
  int x = decimalExponentOfPowerOfTwo(e2);
  int64_t digits = roundScaled(magnitude, 5 - x);
  if (digits >= 1000000) digits = roundScaled(magnitude, 5 - ++x);
  if (value < 0) *out++ = '-';
  return layOut(digits, x, out);
}
