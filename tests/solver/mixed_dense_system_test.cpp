// The mixed-precision system against the double LU: several right-hand
// sides of a system and of its transpose to the double LU's accuracy, and
// the fall-back to the double LU (said on standard error) for a matrix
// whose single-precision LU cannot serve.
#include "solver/mixed_dense_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using Rows = std::vector<std::vector<double>>;

template <class System>
void setRows(System& system, const Rows& rows) {
  for (size_t i = 0; i < rows.size(); ++i) {
    for (size_t j = 0; j < rows[i].size(); ++j) system.matrix().set(i, j, rows[i][j]);
  }
}

// A non-symmetric matrix of condition number about 100: random entries
// and a dominant, unevenly scaled diagonal.
Rows wellConditioned(int n) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> entry(-1.0, 1.0);
  Rows rows(n, std::vector<double>(n));
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) rows[i][j] = entry(random) / std::sqrt(n);
    rows[i][i] += 1.0 + i % 7;
  }
  return rows;
}

// count random right-hand sides of n values each.
std::vector<double> sides(int n, int count) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<double> columns(static_cast<size_t>(n) * count);
  for (double& v : columns) v = value(random);
  return columns;
}

double largestDifference(const std::vector<double>& a, const std::vector<double>& b) {
  double largest = 0.0, difference = 0.0;
  for (size_t k = 0; k < a.size(); ++k) {
    largest = std::fmax(largest, std::fabs(b[k]));
    difference = std::fmax(difference, std::fabs(a[k] - b[k]));
  }
  return difference / largest;
}

struct Solved {
  std::vector<double> mixed;
  std::vector<double> exact;  // the double LU's
};

// Solves the same right-hand sides with both systems of rows.
Solved solveBoth(MixedDenseSystem& mixed, const Rows& rows, bool transposed, int count) {
  const int n = static_cast<int>(rows.size());
  DenseSystem exact(n);
  setRows(exact, rows);
  std::string error;
  EXPECT_EQ(exact.factorize(error), 0) << error;
  Solved solved = {sides(n, count), sides(n, count)};
  if (transposed) {
    mixed.solveTransposed(solved.mixed.data(), count);
    exact.solveTransposed(solved.exact.data(), count);
  } else {
    mixed.solve(solved.mixed.data(), count);
    exact.solve(solved.exact.data(), count);
  }
  return solved;
}

TEST(MixedDenseSystem, SolvesSeveralSidesOfASystemAndOfItsTransposeAsTheDoubleLuDoes) {
  const Rows rows = wellConditioned(300);
  MixedDenseSystem mixed(300, "test matrix");
  setRows(mixed, rows);
  std::string error;
  ASSERT_EQ(mixed.factorize(error), 0) << error;
  for (bool transposed : {false, true}) {
    for (int count : {1, 5}) {
      const Solved solved = solveBoth(mixed, rows, transposed, count);
      EXPECT_LE(largestDifference(solved.mixed, solved.exact), 1e-14) << transposed << count;
      EXPECT_GE(mixed.lastRefinementSteps(), 1);
      EXPECT_FALSE(mixed.usesDoubleLu());
    }
  }
}

// Hilbert's matrix of order 9 (condition number 5e11) has a float LU, but
// refinement with it diverges; the matrix [[1, 1], [1, 1 + 1e-10]] is
// singular in floats.
TEST(MixedDenseSystem, GoesToTheDoubleLuWhereTheFloatLuCannotServeAndSaysSo) {
  Rows hilbert(9, std::vector<double>(9));
  for (int i = 0; i < 9; ++i) {
    for (int j = 0; j < 9; ++j) hilbert[i][j] = 1.0 / (i + j + 1);
  }
  struct Case {
    Rows rows;
    std::string factorizeMessage;  // on standard error
    std::string solveMessage;
  };
  const Case cases[] = {
      {hilbert, "",
       "Mixed precision: the refinement did not converge in "},
      {{{1.0, 1.0}, {1.0, 1.0 + 1e-10}},
       "Mixed precision: pivot 2 of its single-precision LU is 0, so the test matrix is "
       "factorized in double precision\n",
       ""},
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.rows.size());
    MixedDenseSystem mixed(n, "test matrix");
    setRows(mixed, c.rows);
    std::string error;
    testing::internal::CaptureStderr();
    ASSERT_EQ(mixed.factorize(error), 0) << error;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.factorizeMessage);
    for (bool transposed : {false, true}) {
      testing::internal::CaptureStderr();
      const Solved solved = solveBoth(mixed, c.rows, transposed, 3);
      const std::string said = testing::internal::GetCapturedStderr();
      EXPECT_EQ(solved.mixed, solved.exact) << n << transposed;
      EXPECT_TRUE(mixed.usesDoubleLu());
      // The first solve falls back, the later ones use the double LU.
      const bool fallsBack = !transposed && !c.solveMessage.empty();
      EXPECT_EQ(said.rfind(c.solveMessage, 0) == 0 && !said.empty(), fallsBack) << said;
      if (fallsBack) {
        EXPECT_NE(said.find(" steps, so the test matrix is factorized in double precision\n"),
                  std::string::npos) << said;
      }
    }
  }
}

}  // namespace
