// Conductivity arguments applied to a mesh's region table.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/bem_engine.h"
#include "support/assert_text.h"
#include "support/threadsafe_death_tests.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Runs setSigma on a new mesh for each argument of a table and checks the return value, the region
// table and the printed line together. An accepted argument returns 0, stores its value and prints
// one line. A refused one returns 1, prints nothing and leaves regions 1 and up at the
// constructor's 0.2 and region 0 at 0.
struct SigmaCase {
  std::string arg;
  int region;    // -1 when refused
  double sigma;
};

TEST(SetSigma, AppliesOrRefusesOneArgument) {
  // A region without a leading number counts as 0, and 2.5 as 2. 4294967299 is 2^32 + 3, which
  // would pass as region 3 if cut to 32 bits; 1100 digits overflow a double.
  const SigmaCase cases[] = {
      {"3=0.33", 3, 0.33},   {"=0.3", 0, 0.3},     {"x=0.3", 0, 0.3},   {"2.5=1", 2, 1.0},
      {"1=0.3V", 1, 0.3},    {" 7= 2e-1", 7, 0.2}, {"19=5", 19, 5.0},   {"20=1", -1, 0},
      {"-1=1", -1, 0},       {"1=0", -1, 0},       {"1=-0.5", -1, 0},   {"1=abc", -1, 0},
      {"1=nan", -1, 0},      {"1=inf", -1, 0},     {"1=-inf", -1, 0},   {"1", -1, 0},
      {"4294967299=1", -1, 0}, {"1=" + std::string(1100, '5'), -1, 0},
  };
  for (const SigmaCase& c : cases) {
    BEMesh mesh(0.2);
    std::string arg = c.arg;
    CaptureStdout();
    int result = setSigma(mesh, &arg[0]);
    std::string out = GetCapturedStdout();
    if (c.region < 0) {
      EXPECT_EQ(result, 1) << c.arg;
      EXPECT_EQ(out, "") << c.arg;
      for (int r = 1; r < kNumRegions; ++r) EXPECT_EQ(mesh.m_sigma[r], 0.2) << c.arg;
      EXPECT_EQ(mesh.m_sigma[0], 0.0) << c.arg;
    } else {
      EXPECT_EQ(result, 0) << c.arg;
      EXPECT_EQ(mesh.m_sigma[c.region], c.sigma) << c.arg;
      char line[64];
      std::snprintf(line, sizeof line, "Setting Sigma %d to %g\n", c.region, c.sigma);
      EXPECT_EQ(out, line) << c.arg;
    }
    EXPECT_EQ(arg, c.arg);  // the argument itself is not changed
  }
}

TEST(SetSigmaDeathTest, ArgumentMustBeGiven) {
  BEMesh mesh(0.2);
  EXPECT_DEATH(setSigma(mesh, nullptr),
               assertionPattern("bem_engine", "int setSigma(BEMesh&, char*)", "data"));
}

}  // namespace
