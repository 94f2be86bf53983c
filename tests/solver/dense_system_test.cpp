// The dense LU system: several right-hand sides of a non-symmetric system and
// of its transpose at once, a singular matrix refused with its zero pivot,
// and a system that works in the block of a filled matrix.
#include "solver/dense_system.h"

#include <gtest/gtest.h>

#include <vector>

#include "linalg/dense_rows.h"

namespace {

void setRows(DenseSystem& system, const std::vector<std::vector<double>>& rows) {
  for (size_t i = 0; i < rows.size(); ++i) {
    for (size_t j = 0; j < rows[i].size(); ++j) system.matrix().set(i, j, rows[i][j]);
  }
}

TEST(DenseSystem, SolvesSeveralRightHandSidesOfANonSymmetricSystemAndOfItsTransposeAtOnce) {
  // A zero leading entry needs a row exchange; A is far from its transpose.
  const std::vector<std::vector<double>> A = {{0, 2, 1}, {1, 1, 0}, {3, 0, 1}};
  const std::vector<std::vector<double>> x = {{1, 2, 3}, {-1, 0, 2}};
  DenseSystem system(3);
  setRows(system, A);
  std::string error;
  ASSERT_EQ(system.factorize(error), 0) << error;
  for (bool transposed : {false, true}) {
    std::vector<double> columns;
    for (const auto& xk : x) {
      for (int i = 0; i < 3; ++i) {
        double b = 0.0;
        for (int j = 0; j < 3; ++j) b += (transposed ? A[j][i] : A[i][j]) * xk[j];
        columns.push_back(b);
      }
    }
    if (transposed) {
      system.solveTransposed(columns.data(), 2);
    } else {
      system.solve(columns, 2);
    }
    for (int k = 0; k < 2; ++k) {
      for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(columns[3 * k + i], x[k][i], 1e-14) << transposed << " " << k << " " << i;
      }
    }
  }
}

TEST(DenseSystem, RefusesASingularMatrix) {
  DenseSystem system(3);
  // The second column is twice the first: after the first elimination step
  // the second pivot is exactly 0.
  setRows(system, {{1, 2, 3}, {2, 4, 6}, {0, 1, 1}});
  std::string error;
  EXPECT_EQ(system.factorize(error), 2);
  EXPECT_FALSE(system.factorized());
}

// The system of a filled matrix factorizes the matrix's own values, not a
// copy of them, and leaves the matrix without rows; it solves as the system
// filled in place does, to the bit.
TEST(DenseSystem, WorksInTheBlockOfAFilledMatrix) {
  const std::vector<std::vector<double>> A = {{0, 2, 1}, {1, 1, 0}, {3, 0, 1}};
  matFullRowStatic filled(3, 3);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) filled.set(i, j, A[i][j]);
  }
  const double* values = denseRows(filled)[0]->_data;
  DenseSystem adopted(filled);
  EXPECT_EQ(filled.numRows(), 0);
  EXPECT_EQ(filled.numCols(), 0);
  EXPECT_EQ(denseRows(adopted.matrix())[0]->_data, values);
  DenseSystem inPlace(3);
  setRows(inPlace, A);
  std::string error;
  ASSERT_EQ(adopted.factorize(error), 0) << error;
  ASSERT_EQ(inPlace.factorize(error), 0) << error;
  std::vector<double> fromBlock = {1, 2, 3, -1, 0, 2}, fromRows = fromBlock;
  adopted.solve(fromBlock, 2);
  inPlace.solve(fromRows, 2);
  EXPECT_EQ(fromBlock, fromRows);
}

}  // namespace
