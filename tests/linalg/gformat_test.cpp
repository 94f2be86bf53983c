// formatG against printf's "%g": the special values, the edges of the
// shortened road, rounding ties and their neighbours at every scale, and
// values of every bit pattern and magnitude.
#include "linalg/gformat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

std::string printfG(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string formatted(double value) {
  char text[32];
  return std::string(text, formatG(value, text));
}

// The text, a check that it is printf's, and the value's two neighbours.
void expectPrintfsText(double value) {
  for (double v : {value, std::nextafter(value, 0.0), std::nextafter(value, HUGE_VAL)}) {
    ASSERT_EQ(formatted(v), printfG(v)) << std::hexfloat << v;
    ASSERT_EQ(formatted(-v), printfG(-v)) << std::hexfloat << -v;
  }
}

TEST(FormatG, WritesWhatPrintfWritesForTheSpecialValues) {
  struct Case {
    double value;
    const char* text;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {nan, "nan"},
      {std::copysign(nan, -1.0), "-nan"},
      {HUGE_VAL, "inf"},
      {-HUGE_VAL, "-inf"},
      {std::numeric_limits<double>::denorm_min(), "4.94066e-324"},
      {std::numeric_limits<double>::min(), "2.22507e-308"},
      {-std::numeric_limits<double>::max(), "-1.79769e+308"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatted(c.value), c.text);
    EXPECT_EQ(printfG(c.value), c.text);
  }
}

// 1e-16 and 1e27 bound the shortened road; the switches of notation lie at
// 1e-5 and 1e6.
TEST(FormatG, WritesWhatPrintfWritesAtTheEdges) {
  for (double value : {1e-16, 1e-17, 9.9999999999999998e-17, 1e27, 9.9999999999999997e26, 1e22,
                       1e23, 1e-5, 0.0001, 0.000099999949999, 0.00009999995, 1e6, 999999.0,
                       100000.0, 1.0, 0.15915494309189535, 123456789.0}) {
    expectPrintfsText(value);
  }
}

// Every power of ten that doubles reach, and the six nines and a half below
// each that round up into it (9.999995e-5, 999999.5, ...), with neighbours.
TEST(FormatG, WritesWhatPrintfWritesAtEveryDecade) {
  for (int exponent = -323; exponent <= 308; ++exponent) {
    for (const char* mantissa : {"1e", "9.999995e", "9.99999e", "5e"}) {
      const std::string text = mantissa + std::to_string(exponent);
      const double value = std::strtod(text.c_str(), nullptr);
      if (value != 0 && std::isfinite(value)) expectPrintfsText(value);
    }
  }
}

TEST(FormatG, WritesWhatPrintfWritesForSubnormals) {
  const double smallest = std::numeric_limits<double>::denorm_min();
  for (double multiple : {1.0, 2.0, 3.0, 1e3, 123456.0, 4503599627370495.0}) {
    expectPrintfsText(multiple * smallest);
  }
  expectPrintfsText(std::numeric_limits<double>::min());
}

// Values whose binary value is exactly six digits and a half (m 10^e with
// the odd seven-digit m a multiple of 5^-e, e >= -10, or m 5^e below 2^53):
// printf rounds them to the even digit; a decimal shortcut that only saw
// the neighbours could not tell them from near ties.
TEST(FormatG, RoundsExactBinaryTiesToEven) {
  for (int e = -10; e <= 12; ++e) {
    const int64_t step = e < 0 ? static_cast<int64_t>(std::pow(5.0, -e)) : 1;
    const int64_t scale = e > 0 ? static_cast<int64_t>(std::pow(5.0, e)) : 1;
    int tested = 0;
    for (int64_t m = (1000005 + step - 1) / step * step; m < 10000000 && tested < 40; m += step) {
      if (m % 10 != 5) continue;
      // m 10^e = (m / 5^-e) 2^e or (m 5^e) 2^e, exactly.
      const double value = std::ldexp(static_cast<double>(e < 0 ? m / step : m * scale), e);
      expectPrintfsText(value);
      ++tested;
    }
    EXPECT_GT(tested, 0) << e;
  }
  EXPECT_EQ(formatted(1.015625), "1.01562");  // 65/64
  EXPECT_EQ(formatted(1.046875), "1.04688");  // 67/64
}

// Six digits and a half: exact ties (multiples of a power of ten that are
// doubles) and near ties, at scales reached by multiplication and by
// division, with their neighbours.
TEST(FormatG, RoundsTiesAndNearTiesAsPrintfDoes) {
  const double mantissas[] = {1234565, 1234575, 1000005, 9999995, 9999985, 1000015};
  for (double mantissa : mantissas) {
    for (int exponent = -22; exponent <= 20; ++exponent) {
      expectPrintfsText(mantissa * std::pow(10.0, exponent));
    }
  }
}

// FORMATG_SWEEP_VALUES sets the number of values for a longer run.
TEST(FormatG, WritesWhatPrintfWritesForAnyBitPattern) {
  const char* count = std::getenv("FORMATG_SWEEP_VALUES");
  const int64_t values = count ? std::atoll(count) : 1000000;
  uint64_t state = 0x9E3779B97F4A7C15ULL;
  for (int64_t k = 0; k < values; ++k) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    double value;
    if (k % 2 == 0) {
      std::memcpy(&value, &state, sizeof value);
    } else {  // the magnitudes of matrix entries
      value = std::ldexp(static_cast<double>(state >> 11), -53 - static_cast<int>(state % 60));
    }
    ASSERT_EQ(formatted(value), printfG(value)) << std::hexfloat << value;
  }
}

}  // namespace
