// The exact products that the kernels' cubes of distances rely on.
#include "integration/exact_products.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// r2 to the power 1.5 is the correctly rounded value, with one root: on
// exact cubes, on arguments where r2 sqrt(r2) alone is one unit off, and on
// arguments where the library's pow is (the expected values were computed
// in 113-bit arithmetic).
TEST(CubedDistance, IsCorrectlyRounded) {
  struct Case {
    double r2;
    double cubed;
  };
  const Case cases[] = {
      {0.0, 0.0},
      {4.0, 8.0},
      {2.25, 3.375},
      {0x1p-40, 0x1p-60},
      {0x1.10c052bbf6508p-19, 0x1.8e260939ab405p-29},  // r2 sqrt(r2) is one unit off
      {0x1.05ac0f8c70d8p-2, 0x1.088e1c9afd958p-3},
      {0x1.457c982bb5efcp-2, 0x1.6f02fd40efa6cp-3},
      {0x1.32c714459bcp-5, 0x1.daee5b9d4697dp-8},
      {0x1.ca84898f85747p+2, 0x1.32d204e5375cbp+4},  // pow is one unit off
      {0x1.132cc58e3f993p+3, 0x1.937799501a27dp+4},
      {0x1.7af3d3e4bbcf3p-19, 0x1.4604b55f50df1p-28},
  };
  for (const Case& c : cases) EXPECT_EQ(cubedDistance(c.r2), c.cubed) << std::hexfloat << c.r2;
}

// Where the correction is undefined the plain product stands, as pow gives it.
TEST(CubedDistance, BeyondTheFiniteRangeIsThePlainProduct) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(cubedDistance(inf), inf);
  EXPECT_EQ(cubedDistance(1e300), inf);
  EXPECT_TRUE(std::isnan(cubedDistance(std::nan(""))));
}

// cubesAsPow gives pow's bits, also where pow is one unit off the correctly
// rounded cube, over arguments of every scale a distance squared may take
// and beyond the range where the correction holds.
TEST(CubesAsPow, GivesTheBitsOfPow) {
  std::vector<double> r2 = {0.0,    0x1.ca84898f85747p+2, 0x1.132cc58e3f993p+3,
                            1e-200, 1e200,                std::numeric_limits<double>::infinity(),
                            5e-324, std::nan("")};
  std::mt19937_64 random(7);
  for (int scale = -40; scale <= 4; ++scale) {
    std::uniform_real_distribution<double> within(std::ldexp(1.0, scale), std::ldexp(2.0, scale));
    for (int i = 0; i < 20000; ++i) r2.push_back(within(random));
  }
  std::vector<double> r3(r2.size());
  cubesAsPow(r2.data(), r3.data(), static_cast<int>(r2.size()));
  for (size_t i = 0; i < r2.size(); ++i) {
    const double expected = std::pow(r2[i], 1.5);
    ASSERT_EQ(std::memcmp(&r3[i], &expected, sizeof expected), 0) << std::hexfloat << r2[i];
  }
}

}  // namespace
