// The hierarchical matrix and its solves on a smooth kernel over points on
// two spheres, against the dense matrix.
#include "compression/hierarchical_matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "compression/compressed_system.h"
#include "solver/dense_system.h"
#include "spheres/exact_spheres.h"

namespace {

// Points spread over spheres of radius 1 and 0.9.
std::vector<Vec3> spherePoints(int n) {
  std::vector<Vec3> points(n);
  for (int k = 0; k < n; ++k) {
    const double radius = k % 2 ? 0.9 : 1.0;
    const double z = 1.0 - 2.0 * (k + 0.5) / n;
    const double r = std::sqrt(1.0 - z * z), phi = 2.399963229728653 * k;
    points[k] = {radius * r * std::cos(phi), radius * r * std::sin(phi), radius * z};
  }
  return points;
}

// 1 on the diagonal plus a 1/r kernel that is not symmetric; or plain noise,
// which no low rank holds.
class KernelEntries : public MatrixEntries {
 public:
  KernelEntries(const std::vector<Vec3>& points, bool noise) : points_(points), noise_(noise) {}
  int size() const override { return static_cast<int>(points_.size()); }
  double entry(int i, int j) const {
    if (noise_) return std::sin(12345.678 * (i + 1) * (j + 2));
    const double r = length(points_[i] - points_[j]);
    return (i == j ? 1.0 : 0.0) + (0.5 + points_[j].x) / (size() * (r + 0.01));
  }
  void block(const std::vector<int>& rows, const std::vector<int>& cols,
             double* out) const override {
    for (size_t r = 0; r < rows.size(); ++r) {
      for (size_t c = 0; c < cols.size(); ++c) out[r * cols.size() + c] = entry(rows[r], cols[c]);
    }
  }

 private:
  const std::vector<Vec3>& points_;
  bool noise_;
};

ClusterTree treeOf(const std::vector<Vec3>& points) {
  std::vector<Box> supports(points.size());
  for (size_t k = 0; k < points.size(); ++k) supports[k].add(points[k]);
  return ClusterTree(points, supports, 16);
}

std::vector<double> denseProduct(const KernelEntries& entries, const std::vector<double>& x,
                                 bool transposed) {
  const int n = entries.size();
  std::vector<double> y(n, 0.0);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      y[transposed ? j : i] += entries.entry(i, j) * x[transposed ? i : j];
    }
  }
  return y;
}

std::vector<double> randomVector(int n) {
  std::mt19937 generator(5);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<double> x(n);
  for (double& value : x) value = uniform(generator);
  return x;
}

struct ProductCase {
  const char* name;
  bool noise;
  int points;
  double bound;  // of the products' relative difference
};

class HierarchicalProducts : public testing::TestWithParam<ProductCase> {};

// The smooth kernel compresses below the dense size within the tolerance;
// noise keeps every block dense and every product exact but for rounding.
TEST_P(HierarchicalProducts, MatchTheDenseMatrix) {
  const std::vector<Vec3> points = spherePoints(GetParam().points);
  const KernelEntries entries(points, GetParam().noise);
  CompressionSettings settings;
  settings.tolerance = 1e-6;
  const HierarchicalMatrix matrix(treeOf(points), entries, settings);
  const int n = entries.size();
  if (GetParam().noise) {
    EXPECT_EQ(matrix.account().lowRankBlocks, 0);
  } else {
    EXPECT_LT(matrix.account().bytes, int64_t{8} * n * n * 2 / 3);
  }
  const std::vector<double> x = randomVector(n);
  std::vector<double> y(n), yt(n);
  matrix.multiply(x.data(), y.data());
  matrix.multiplyTransposed(x.data(), yt.data());
  EXPECT_LT(relativeError(y, denseProduct(entries, x, false)), GetParam().bound);
  EXPECT_LT(relativeError(yt, denseProduct(entries, x, true)), GetParam().bound);
}

INSTANTIATE_TEST_SUITE_P(Kernels, HierarchicalProducts,
                         testing::Values(ProductCase{"smooth", false, 3000, 1e-6},
                                         ProductCase{"noise", true, 600, 1e-13}),
                         [](const testing::TestParamInfo<ProductCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(CompressedSystem, SolvesWithTheMatrixAndItsTransposeAsTheDenseLuDoes) {
  const std::vector<Vec3> points = spherePoints(2000);
  const KernelEntries entries(points, false);
  const int n = entries.size();
  CompressionSettings settings;
  settings.tolerance = 1e-8;
  IterationSettings iteration;
  iteration.tolerance = 1e-9;
  CompressedSystem system(std::make_unique<HierarchicalMatrix>(treeOf(points), entries, settings),
                          iteration);
  std::string error;
  ASSERT_EQ(system.factorize(error), 0) << error;
  DenseSystem lu(n);
  std::vector<int> all(n);
  for (int k = 0; k < n; ++k) all[k] = k;
  entries.block(all, all, lu.values());
  ASSERT_EQ(lu.factorize(error), 0) << error;
  // Two columns side by side, then one alone: the same solutions.
  std::vector<double> columns = randomVector(2 * n);
  const std::vector<double> b(columns.begin(), columns.end());
  for (bool transposed : {false, true}) {
    std::vector<double> solved = b, one(b.begin(), b.begin() + n), reference = b;
    EXPECT_GT(transposed ? system.solveTransposed(solved, 2) : system.solve(solved, 2), 0);
    EXPECT_GT(transposed ? system.solveTransposed(one, 1) : system.solve(one, 1), 0);
    if (transposed) {
      lu.solveTransposed(reference.data(), 2);
    } else {
      lu.solve(reference.data(), 2);
    }
    EXPECT_LT(relativeError(solved, reference), 1e-7);
    EXPECT_EQ(std::vector<double>(solved.begin(), solved.begin() + n), one);
  }
}

// The estimate before the assembly: the noise's dense blocks exactly; an
// assembly whose estimate passes its byte limit stops and says how far
// the estimate had come; under no limit it completes.
TEST(HierarchicalMatrix, EstimatesItsSizeAndStopsAtTheByteLimit) {
  const std::vector<Vec3> points = spherePoints(600);
  const KernelEntries noise(points, true);
  CompressionSettings settings;
  HierarchicalMatrix dense(treeOf(points), settings);
  int64_t reached = 0;
  // Noise has no low rank: every admissible block ends dense.
  const int64_t denseBytes = int64_t{8} * 600 * 600;
  ASSERT_TRUE(dense.assemble(noise, reached));
  EXPECT_EQ(dense.account().bytes, denseBytes);
  EXPECT_LE(dense.estimatedBytes(), denseBytes);
  settings.byteLimit = denseBytes / 2;
  HierarchicalMatrix limited(treeOf(points), settings);
  EXPECT_FALSE(limited.assemble(noise, reached));
  EXPECT_GT(reached, settings.byteLimit);
}

TEST(CompressedSystem, TellsOfAColumnThatDidNotConverge) {
  const std::vector<Vec3> points = spherePoints(500);
  const KernelEntries entries(points, false);
  IterationSettings iteration;
  iteration.tolerance = 1e-30;
  iteration.maxIterations = 3;
  CompressedSystem system(
      std::make_unique<HierarchicalMatrix>(treeOf(points), entries, CompressionSettings()),
      iteration);
  std::string error;
  ASSERT_EQ(system.factorize(error), 0) << error;
  std::vector<double> column = randomVector(entries.size());
  EXPECT_EQ(system.solve(column, 1), -3);
  EXPECT_GT(system.lastResidual(), system.tolerance());
}

}  // namespace
