// The iterative solver on a real coefficient matrix: the sample model's,
// against a direct solve.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "engine/bem_engine.h"
#include "engine/surface_fixtures.h"
#include "solver/bicgstab.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Gaussian elimination with partial pivoting on a dense copy.
std::vector<double> directSolve(const matRow& a, const DFVector& b) {
  const int n = a.numRows();
  // The extra column n holds b, so row swaps and eliminations carry the right side along with the
  // matrix.
  std::vector<std::vector<double>> m(n, std::vector<double>(n + 1));
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) m[i][j] = a.get(i, j);
    m[i][n] = b[i];
  }
  for (int c = 0; c < n; ++c) {
    int pivot = c;
    for (int r = c + 1; r < n; ++r)
      if (std::abs(m[r][c]) > std::abs(m[pivot][c])) pivot = r;
    std::swap(m[c], m[pivot]);
    // The pivot is the largest entry left in its column, so |f| is at most 1: pivot 4 over entry 2
    // gives f = 0.5. A singular matrix would divide by zero here.
    for (int r = c + 1; r < n; ++r) {
      double f = m[r][c] / m[c][c];
      for (int j = c; j <= n; ++j) m[r][j] -= f * m[c][j];
    }
  }
  std::vector<double> x(n);
  // Back substitution runs from the last row up, since row r needs every x[j] with j > r.
  for (int r = n - 1; r >= 0; --r) {
    double s = m[r][n];
    for (int j = r + 1; j < n; ++j) s -= m[r][j] * x[j];
    x[r] = s / m[r][r];
  }
  return x;
}

// The iterative and the direct solve get the same matrix and right side, so their difference
// measures the solver alone, not the accuracy of the matrix.
TEST(SolverOnSample, MatchesADirectSolveOfTheCoefficientMatrix) {
  BEMesh mesh(0.2);
  ASSERT_EQ(mesh.load(SURFCOEF_SAMPLE_DATA "/sample"), 0);
  setShellConductivities(mesh);
  GPStore* store = createGPStore(mesh, 13);
  const int n = mesh.numNodes();
  matFullRowStatic a(n, n);
  CaptureStdout();
  ASSERT_EQ(computeCoefficientMatrix(mesh, a, *store, nullptr, nullptr), 0);
  GetCapturedStdout();

  Dipole dip{0.1, 0.2, 0.3, 0.2, 0.3, 0.9};
  DFVector b(n), x(n);
  setPotunbound(mesh, b, dip);
  CaptureStdout();
  solveBiCGStab(a, x, b, 1000, 0);
  std::string line = GetCapturedStdout();
  // rfind from position 0 can only match at the start, so this tests the prefix.
  EXPECT_EQ(line.rfind("Solution in ", 0), 0u) << line;

  std::vector<double> exact = directSolve(a, b);
  double error = 0.0, norm = 0.0;
  for (int i = 0; i < n; ++i) {
    error += (x[i] - exact[i]) * (x[i] - exact[i]);
    norm += exact[i] * exact[i];
  }
  // The 2-norm of the difference relative to that of the direct solution, so the bound doesn't
  // depend on the potentials' scale.
  EXPECT_LE(std::sqrt(error / norm), 1e-8) << line;
  delete store;
}

}  // namespace
