// Jacobi-preconditioned BiCGSTAB, the matrix-vector product and the
// preconditioner step.
#include "solver/bicgstab.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "linalg/matrow.h"
#include "support/assert_text.h"
#include "support/threadsafe_death_tests.h"

namespace {

using Rows = std::vector<std::vector<double>>;

// The width is that of the first row, so there must be at least one row and no row may be shorter
// than the first.
std::unique_ptr<matFullRowStatic> matrixOf(const Rows& rows) {
  const int n = static_cast<int>(rows.size());
  const int m = static_cast<int>(rows[0].size());
  auto a = std::make_unique<matFullRowStatic>(n, m);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < m; ++j) a->set(i, j, rows[i][j]);
  }
  return a;
}

// An empty list gives a vector of size 0, which the product test uses as an output that has yet to
// be sized.
DFVector vectorOf(const std::vector<double>& values) {
  DFVector v(static_cast<int>(values.size()));
  for (size_t k = 0; k < values.size(); ++k) v[static_cast<int>(k)] = values[k];
  return v;
}

// Copies the elements out, so the result does not change with later writes to v.
std::vector<double> valuesOf(const DFVector& v) {
  return std::vector<double>(v._data, v._data + v._size);
}

// y = A x, or A^T x, computed here independently of the solver.
std::vector<double> multiply(const Rows& a, const std::vector<double>& x, bool transposed) {
  // Both loops run to the number of rows, so the matrix must be square. For kNonSymmetric and x =
  // (1, -2, 3) the product is (2, -9, 13), and (11, 0, 16) with the transpose.
  std::vector<double> y(a.size(), 0.0);
  for (size_t i = 0; i < a.size(); ++i) {
    for (size_t j = 0; j < a.size(); ++j) y[i] += (transposed ? a[j][i] : a[i][j]) * x[j];
  }
  return y;
}

// Gaussian elimination with partial pivoting, the reference solution.
std::vector<double> solveDirect(Rows a, std::vector<double> b) {
  // The matrix and right-hand side are taken by value because elimination overwrites them. The
  // matrix must not be singular, since every pivot is divided by.
  const size_t n = b.size();
  for (size_t c = 0; c < n; ++c) {
    // Taking the largest entry at or below the diagonal keeps each factor f at most 1 in
    // magnitude, which limits the growth of rounding errors. The right-hand side has to swap along
    // with the rows.
    size_t pivot = c;
    for (size_t r = c + 1; r < n; ++r) {
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    }
    std::swap(a[c], a[pivot]);
    std::swap(b[c], b[pivot]);
    for (size_t r = c + 1; r < n; ++r) {
      const double f = a[r][c] / a[c][c];
      for (size_t k = c; k < n; ++k) a[r][k] -= f * a[c][k];
      b[r] -= f * b[c];
    }
  }
  std::vector<double> x(n);
  // Back substitution from the last row. The index is unsigned, so it is tested before being
  // decremented: the body sees n - 1 down to 0 and the loop ends without relying on a negative
  // value.
  for (size_t c = n; c-- > 0;) {
    double sum = b[c];
    for (size_t k = c + 1; k < n; ++k) sum -= a[c][k] * x[k];
    x[c] = sum / a[c][c];
  }
  return x;
}

// Euclidean norm of the difference over that of the reference, which must therefore not be all
// zeros and must be at least as long as x.
double relativeError(const std::vector<double>& x, const std::vector<double>& reference) {
  double diff = 0.0;
  double norm = 0.0;
  for (size_t k = 0; k < x.size(); ++k) {
    diff += (x[k] - reference[k]) * (x[k] - reference[k]);
    norm += reference[k] * reference[k];
  }
  return std::sqrt(diff / norm);
}

// A non-symmetric, diagonally dominant n x n matrix with reproducible
// off-diagonal entries in (-1, 1) and a diagonal that varies from row to row.
Rows dominantMatrix(int n, unsigned seed) {
  unsigned state = seed;
  auto next = [&state]() {
    // Unsigned arithmetic wraps by definition, so a seed gives the same matrix on every platform
    // with 32-bit unsigned. The remainder 0 maps to -1, 10000 to 0 and 20000 to 1.
    state = state * 1103515245u + 12345u;
    return static_cast<double>((state >> 8) % 20001u) / 10000.0 - 1.0;
  };
  Rows a(n, std::vector<double>(n));
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) a[i][j] = next();
    // The diagonal is at least n in magnitude while the n - 1 other entries of a row add up to at
    // most n - 1, so the matrix is never singular. For n = 5 it is 5, -8, 11, -14, 17; the mixed
    // signs and sizes make a wrong preconditioner matter.
    a[i][i] = (i % 2 ? -1.0 : 1.0) * (n + 3.0 * i);
  }
  return a;
}

// The solver's report line, taken apart.
struct Report {
  // Not always the number of steps taken: after convergence at the half step or a breakdown the
  // solver prints maxIter here, as tests below pin.
  int iterations;
  int maxIter;
  double tol;
};

// The tolerance is printed with six significant digits, few enough that a value parsed from such a
// line prints the same again. solveCaptured relies on this.
std::string reportLine(int iterations, int maxIter, double tol) {
  char line[128];
  std::snprintf(line, sizeof line, "Solution in %d of %d Iterations, tol: %g (1e-10) ! ...\n",
                iterations, maxIter, tol);
  return line;
}

// Runs the solver with stdout captured; the output must be exactly one
// report line.
Report solveCaptured(matRow& a, DFVector& x, DFVector& b, int maxIter, int transposed) {
  testing::internal::CaptureStdout();
  solveBiCGStab(a, x, b, maxIter, transposed);
  const std::string out = testing::internal::GetCapturedStdout();
  Report report{};
  EXPECT_EQ(std::sscanf(out.c_str(), "Solution in %d of %d Iterations, tol: %lg",
                        &report.iterations, &report.maxIter, &report.tol),
            3)
      << out;
  // Printing the parsed numbers again and comparing the whole output also checks the text after
  // the tolerance, which sscanf does not look at, and that nothing else was printed.
  EXPECT_EQ(out, reportLine(report.iterations, report.maxIter, report.tol));
  return report;
}

// For tests that know the exact report beforehand; solveCaptured serves those where the count or
// tolerance is not fixed.
std::string solveOutput(matRow& a, DFVector& x, DFVector& b, int maxIter, int transposed) {
  testing::internal::CaptureStdout();
  solveBiCGStab(a, x, b, maxIter, transposed);
  return testing::internal::GetCapturedStdout();
}

// Small integers keep products with integer vectors free of rounding. The diagonal dominates both
// rows and columns, so A and its transpose are both regular.
const Rows kNonSymmetric = {{4.0, 1.0, 0.0}, {-2.0, 5.0, 1.0}, {1.0, 3.0, 6.0}};

// A new DFVector holds zeros, so start vector and right-hand side are both zero here. The relative
// residual must come out as 0, not as 0 divided by 0.
TEST(SolveBiCGStab, ZeroRightHandSideReportsNoIterations) {
  auto a = matrixOf(kNonSymmetric);
  DFVector x(3);
  DFVector b(3);
  EXPECT_EQ(solveOutput(*a, x, b, 100, 0),
            "Solution in 0 of 100 Iterations, tol: 0 (1e-10) ! ...\n");
  EXPECT_EQ(valuesOf(x), std::vector<double>(3, 0.0));
}

TEST(SolveBiCGStab, ExactStartIsLeftUnchanged) {
  // Integer data, so b = A x holds exactly and the residual is 0.
  const std::vector<double> solution = {1.0, -2.0, 3.0};
  for (int transposed : {0, 1}) {
    auto a = matrixOf(kNonSymmetric);
    DFVector x = vectorOf(solution);
    DFVector b = vectorOf(multiply(kNonSymmetric, solution, transposed != 0));
    EXPECT_EQ(solveOutput(*a, x, b, 50, transposed),
              "Solution in 0 of 50 Iterations, tol: 0 (1e-10) ! ...\n");
    EXPECT_EQ(valuesOf(x), solution);
  }
}

// Pins that the convergence test includes equality: a residual of exactly the tolerance ends the
// solve before any iteration and leaves x as it was.
TEST(SolveBiCGStab, StartResidualEqualToToleranceCounts) {
  // b = 0 makes normb 1, so the relative residual is exactly |x[0]| = 1e-10.
  auto a = matrixOf({{1.0, 0.0}, {0.0, 1.0}});
  DFVector x = vectorOf({1e-10, 0.0});
  DFVector b(2);
  EXPECT_EQ(solveOutput(*a, x, b, 10, 0),
            "Solution in 0 of 10 Iterations, tol: 1e-10 (1e-10) ! ...\n");
  EXPECT_EQ(valuesOf(x), (std::vector<double>{1e-10, 0.0}));
}

// For a diagonal matrix the Jacobi step is the exact inverse, so the first half step already gives
// 1/2, 2/-4 and 3/5. The report still says 20 of 20, so that count does not tell convergence from
// exhaustion; the tolerance does.
TEST(SolveBiCGStab, DiagonalMatrixConvergesAtHalfStepAndReportsMaxIter) {
  auto a = matrixOf({{2.0, 0.0, 0.0}, {0.0, -4.0, 0.0}, {0.0, 0.0, 5.0}});
  DFVector x(3);
  DFVector b = vectorOf({1.0, 2.0, 3.0});
  const Report report = solveCaptured(*a, x, b, 20, 0);
  EXPECT_EQ(report.iterations, 20);
  EXPECT_EQ(report.maxIter, 20);
  EXPECT_LT(report.tol, 1e-10);
  EXPECT_NEAR(x[0], 0.5, 1e-15);
  EXPECT_NEAR(x[1], -0.5, 1e-15);
  EXPECT_NEAR(x[2], 0.6, 1e-15);
}

// Traced: p = (1, 0) gives v = (1, 2) and alpha = 1, hence s = (0, -2). Then t = s, omega = 1 and
// x = (1, 0) + (0, -2) = (1, -2). Both cases are the same system, the second stored transposed.
TEST(SolveBiCGStab, FullStepConvergenceReportsTheIterationCount) {
  // op(A) = [[1, 0], [2, 1]] and b = e1: s = (0, -2) is an eigenvector of
  // op(A), so the full step of the first iteration leaves r = 0 exactly.
  const std::pair<Rows, int> cases[] = {
      {{{1.0, 0.0}, {2.0, 1.0}}, 0},
      {{{1.0, 2.0}, {0.0, 1.0}}, 1},
  };
  for (const auto& [rows, transposed] : cases) {
    auto a = matrixOf(rows);
    DFVector x(2);
    DFVector b = vectorOf({1.0, 0.0});
    EXPECT_EQ(solveOutput(*a, x, b, 10, transposed),
              "Solution in 1 of 10 Iterations, tol: 0 (1e-10) ! ...\n");
    EXPECT_EQ(valuesOf(x), (std::vector<double>{1.0, -2.0})) << "transposed " << transposed;
  }
}

// From x = 0 the residual is b itself, a relative residual of 1. The count printed is maxIter as
// passed, even when negative, and x must stay untouched.
TEST(SolveBiCGStab, NoIterationsAllowedReportsInitialResidual) {
  const std::pair<int, const char*> cases[] = {
      {0, "Solution in 0 of 0 Iterations, tol: 1 (1e-10) ! ...\n"},
      {-3, "Solution in -3 of -3 Iterations, tol: 1 (1e-10) ! ...\n"},
  };
  for (const auto& [maxIter, expected] : cases) {
    auto a = matrixOf(kNonSymmetric);
    DFVector x(3);
    DFVector b = vectorOf({1.0, 2.0, 3.0});
    EXPECT_EQ(solveOutput(*a, x, b, maxIter, 0), expected);
    EXPECT_EQ(valuesOf(x), std::vector<double>(3, 0.0));
  }
}

// Traced: v = (1, 1, 1) and alpha = 1 give s = (0, -1, -1) and t = (0, -3, -1), so omega = 4/10.
// That yields x = (1, -0.4, -0.4) and a residual of sqrt(0.04 + 0.36) = 0.632456. The solver keeps
// this x and reports maxIter, with the tolerance showing that it did not converge.
TEST(SolveBiCGStab, BreakdownOfRhoStopsWithMaxIter) {
  // Unit diagonal (the preconditioner is the identity) and b = e1: the first
  // iteration gives r = (0, 0.2, -0.6), orthogonal to the shadow residual e1,
  // so rho is exactly 0 at the second iteration.
  auto a = matrixOf({{1.0, 1.0, -1.0}, {1.0, 1.0, 2.0}, {1.0, 0.0, 1.0}});
  DFVector x(3);
  DFVector b = vectorOf({1.0, 0.0, 0.0});
  EXPECT_EQ(solveOutput(*a, x, b, 10, 0),
            "Solution in 10 of 10 Iterations, tol: 0.632456 (1e-10) ! ...\n");
  EXPECT_DOUBLE_EQ(x[0], 1.0);
  EXPECT_DOUBLE_EQ(x[1], -0.4);
  EXPECT_DOUBLE_EQ(x[2], -0.4);
}

TEST(SolveBiCGStab, TransposedSolvesTheTransposedSystem) {
  const std::vector<double> solution = {2.0, -1.0, 0.5};
  auto a = matrixOf(kNonSymmetric);
  DFVector x(3);
  // Here b = (10.5, -1.5, 2), whereas A itself would give (7, -8.5, 2). A solver that ignored the
  // flag would therefore end at another x.
  DFVector b = vectorOf(multiply(kNonSymmetric, solution, true));
  const Report report = solveCaptured(*a, x, b, 100, 1);
  EXPECT_LT(report.tol, 1e-10);
  EXPECT_LT(relativeError(valuesOf(x), solution), 1e-9);
}

TEST(SolveBiCGStab, NonSymmetricSystemMatchesDirectSolution) {
  const int n = 30;
  const Rows rows = dominantMatrix(n, 7u);
  std::vector<double> rhs(n);
  for (int k = 0; k < n; ++k) rhs[k] = std::sin(1.0 + k);
  auto a = matrixOf(rows);
  DFVector x(n);
  DFVector b = vectorOf(rhs);
  const Report report = solveCaptured(*a, x, b, 1000, 0);
  EXPECT_LT(report.tol, 1e-10);
  // The bound is looser than the solver's 1e-10 because that limits the residual, and the error in
  // x can be larger by a factor that depends on the matrix.
  EXPECT_LT(relativeError(valuesOf(x), solveDirect(rows, rhs)), 1e-8);
}

TEST(SolveBiCGStab, EachSolveUsesTheDiagonalOfItsOwnMatrix) {
  // The second matrix is larger and has a different diagonal: an inverse
  // diagonal kept from the first would leave rows 5..7 unpreconditioned.
  const Rows first = dominantMatrix(5, 3u);
  const Rows second = dominantMatrix(8, 11u);
  // The order matters: the smaller matrix goes first, so that anything left in the shared inverse
  // diagonal would be too short for the second.
  for (const Rows* rows : {&first, &second}) {
    const int n = static_cast<int>(rows->size());
    std::vector<double> rhs(n);
    for (int k = 0; k < n; ++k) rhs[k] = 1.0 + 0.5 * k;
    auto a = matrixOf(*rows);
    DFVector x(n);
    DFVector b = vectorOf(rhs);
    const Report report = solveCaptured(*a, x, b, 200, 0);
    EXPECT_LT(report.tol, 1e-10) << "n = " << n;
    EXPECT_LT(relativeError(valuesOf(x), solveDirect(*rows, rhs)), 1e-8) << "n = " << n;
  }
}

TEST(SolveBiCGStab, ResultDoesNotDependOnTheThreadCount) {
  // Large enough for the row products to run on several threads.
  const int n = 1100;
  const Rows rows = dominantMatrix(n, 5u);
  auto a = matrixOf(rows);
  std::vector<double> rhs(n);
  for (int k = 0; k < n; ++k) rhs[k] = std::cos(0.3 * k);
  std::vector<std::vector<double>> solutions;
  std::vector<std::string> reports;
  // The thread count is a setting of the whole process, so it is put back after the loop for the
  // tests that follow.
  const int threadsBefore = omp_get_max_threads();
  for (int threads : {1, 4}) {
    omp_set_num_threads(threads);
    DFVector x(n);
    DFVector b = vectorOf(rhs);
    reports.push_back(solveOutput(*a, x, b, 1000, 0));
    solutions.push_back(valuesOf(x));
  }
  omp_set_num_threads(threadsBefore);
  EXPECT_EQ(reports[0], reports[1]);
  EXPECT_EQ(solutions[0], solutions[1]);  // bit for bit
  // Compares A x with b rather than x with a direct solution: one product takes about n * n steps,
  // elimination about n * n * n.
  EXPECT_LT(relativeError(multiply(rows, solutions[1], false), rhs), 1e-9);
}

TEST(SolveBiCGStab, RightHandSideShorterThanMatrixStops) {
  auto a = matrixOf(kNonSymmetric);
  DFVector x(3);
  DFVector b = vectorOf({1.0, 2.0});
  // The solve runs in a child process, which must die on the bounds check: b has only the indices
  // 0 and 1, while the matrix has three rows. The test needs a build with assertions enabled.
  EXPECT_DEATH(solveBiCGStab(*a, x, b, 10, 0),
               assertionPattern("src/linalg/dvector", "double& DFVector::operator[](int)",
                                "i>=0 && i<_size"));
}

TEST(MatVecProduct, MultipliesByMatrixOrItsTranspose) {
  struct Case {
    int transposed;
    std::vector<double> yBefore;
    std::vector<double> expected;
  };
  // x has a zero entry: its row adds nothing to the transposed product.
  const std::vector<double> x = {1.0, 0.0, -2.0};
  // By hand, A x = (4, -2 - 2, 1 - 12) and A^T x = (4 - 2, 1 - 6, -12). The output starts empty,
  // too short, of the right size or too long and must end with three entries; the 9s would show up
  // in the sums if the transposed product added to old contents.
  const Case cases[] = {
      {0, {}, {4.0, -4.0, -11.0}},
      {0, {9.0}, {4.0, -4.0, -11.0}},
      {1, {9.0, 9.0, 9.0}, {2.0, -5.0, -12.0}},
      {1, {9.0, 9.0, 9.0, 9.0, 9.0}, {2.0, -5.0, -12.0}},
  };
  auto a = matrixOf(kNonSymmetric);
  for (const Case& c : cases) {
    DFVector y = vectorOf(c.yBefore);
    DFVector in = vectorOf(x);
    matVecProduct(y, *a, in, c.transposed);
    EXPECT_EQ(valuesOf(y), c.expected)
        << "transposed " << c.transposed << ", y of " << c.yBefore.size();
  }
}

TEST(JacobiPrecond, FillsEmptyInverseDiagonalOnceZeroDiagonalGivesZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto a = matrixOf({{2.0, 1.0, 1.0, 1.0, 1.0},
                     {1.0, 0.0, 1.0, 1.0, 1.0},
                     {1.0, 1.0, -0.0, 1.0, 1.0},
                     {1.0, 1.0, 1.0, nan, 1.0},
                     {1.0, 1.0, 1.0, 1.0, -4.0}});
  // invDiag is shared by all calls and may still be null if nothing has used it yet. Emptying it
  // makes the next jacobiPrecond compute it from the matrix given; otherwise values from an
  // earlier solve would be used.
  if (invDiag) invDiag->resize(0);
  DFVector in = vectorOf({1.0, 3.0, 3.0, 3.0, 2.0});
  DFVector out(5);
  // Each entry is multiplied by the inverse of its diagonal: 1/2 = 0.5 and 2/-4 = -0.5. Zero of
  // either sign gives 0 instead of infinity, while NaN is not treated as zero and stays visible in
  // the result.
  jacobiPrecond(out, *a, in);
  EXPECT_EQ(out[0], 0.5);
  EXPECT_EQ(out[1], 0.0);
  EXPECT_EQ(out[2], 0.0);
  EXPECT_TRUE(std::isnan(out[3]));
  EXPECT_EQ(out[4], -0.5);

  // Once filled, the inverse diagonal is kept: another matrix does not
  // replace it.
  auto identity = matrixOf({{1.0, 0.0, 0.0, 0.0, 0.0},
                            {0.0, 1.0, 0.0, 0.0, 0.0},
                            {0.0, 0.0, 1.0, 0.0, 0.0},
                            {0.0, 0.0, 0.0, 1.0, 0.0},
                            {0.0, 0.0, 0.0, 0.0, 1.0}});
  DFVector again(5);
  // With the identity's own diagonal the results would be 1 and 2. Whoever calls jacobiPrecond
  // directly for a new matrix must therefore empty invDiag first.
  jacobiPrecond(again, *identity, in);
  EXPECT_EQ(again[0], 0.5);
  EXPECT_EQ(again[4], -0.5);
}

}  // namespace
