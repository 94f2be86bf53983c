// The exact products that the kernels' cubes of distances rely on.
#include "integration/exact_products.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

}  // namespace
