// Recompression: a product written with more columns than it needs keeps
// its value with as few as its rank, or as the tolerance allows.
#include "compression/recompression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "spheres/exact_spheres.h"

namespace {

Columns randomColumns(int count, int length, std::mt19937& generator) {
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  Columns columns(count, std::vector<double>(length));
  for (auto& column : columns) {
    for (double& value : column) value = uniform(generator);
  }
  return columns;
}

// The m x n product u v^T, row-major.
std::vector<double> product(const Columns& u, const Columns& v) {
  const size_t m = u[0].size(), n = v[0].size();
  std::vector<double> a(m * n, 0.0);
  for (size_t l = 0; l < u.size(); ++l) {
    for (size_t i = 0; i < m; ++i) {
      for (size_t j = 0; j < n; ++j) a[i * n + j] += u[l][i] * v[l][j];
    }
  }
  return a;
}

TEST(Recompression, KeepsTheProductWithTheColumnsItsRankNeeds) {
  std::mt19937 generator(9);
  // Eight columns whose products span only three directions.
  const Columns basisU = randomColumns(3, 40, generator), basisV = randomColumns(3, 30, generator);
  Columns u(8, std::vector<double>(40, 0.0)), v(8, std::vector<double>(30, 0.0));
  for (int l = 0; l < 8; ++l) {
    const int a = l % 3, b = (l * 2) % 3;
    for (int i = 0; i < 40; ++i) u[l][i] = basisU[a][i] * (l + 1);
    for (int j = 0; j < 30; ++j) v[l][j] = basisV[b][j];
  }
  const std::vector<double> before = product(u, v);
  recompress(u, v, 1e-10);
  EXPECT_LE(u.size(), 3u);
  ASSERT_EQ(u.size(), v.size());
  EXPECT_LT(relativeError(product(u, v), before), 1e-12);
}

TEST(Recompression, DropsWhatTheToleranceAllows) {
  std::mt19937 generator(4);
  Columns u = randomColumns(6, 50, generator), v = randomColumns(6, 50, generator);
  // Columns of geometrically falling weight: 1, 1e-2, ..., 1e-10.
  for (int l = 0; l < 6; ++l) {
    for (double& value : u[l]) value *= std::pow(1e-2, l);
  }
  const std::vector<double> before = product(u, v);
  recompress(u, v, 1e-5);
  EXPECT_EQ(u.size(), 3u);
  EXPECT_LT(relativeError(product(u, v), before), 1e-5);
}

}  // namespace
