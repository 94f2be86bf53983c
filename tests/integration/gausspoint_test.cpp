// Shape functions, interpolation and normals of one quadrature point, and the
// point store.
#include "integration/gausspoint.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Coordinates on the reference triangle, where xi >= 0, eta >= 0 and xi + eta <= 1. The third
// coordinate, 1 - xi - eta, is left implicit.
struct Natural {
  double xi;
  double eta;
};

// Points spread over the reference triangle, corners and edges included.
const std::vector<Natural> kSamplePoints = {
    {0.0, 0.0}, {1.0, 0.0},         {0.0, 1.0},
    {0.5, 0.5}, {0.25, 0.0},        {0.0, 0.75},
    {0.2, 0.3}, {1.0 / 3, 1.0 / 3}, {0.0651301029, 0.8697397942},
    {0.6, 0.1}, {0.05, 0.05},       {0.4793080678, 0.260345966}};

// Where each node sits in natural coordinates, in node order.
const std::vector<Natural> kLinearNodes = {{0.0, 1.0}, {0.0, 0.0}, {1.0, 0.0}};
// Every coordinate is 0, 0.5 or 1, exact in binary, which lets the test at the nodes compare
// without a tolerance.
const std::vector<Natural> kQuadraticNodes = {{0.0, 1.0}, {0.0, 0.5}, {0.0, 0.0},
                                              {0.5, 0.0}, {1.0, 0.0}, {0.5, 0.5}};

double sum(const double* values, int n) {
  double s = 0.0;
  for (int k = 0; k < n; ++k) s += values[k];
  return s;
}

// The parameter is the number of nodes of the element, 3 or 6.
class ShapeFunctions : public testing::TestWithParam<int> {};

// A sum of one means that a constant field is interpolated as itself; its derivatives then have to
// cancel at every point.
TEST_P(ShapeFunctions, SumToOneWithDerivativesSummingToZero) {
  const int nodes = GetParam();
  for (const Natural& p : kSamplePoints) {
    GaussPoint point(nodes, p.xi, p.eta, 0.25);
    // Adds the sample point to any failure below, since the test's name tells only the number of
    // nodes.
    SCOPED_TRACE(testing::Message() << "xi " << p.xi << " eta " << p.eta);
    EXPECT_NEAR(sum(point.N, nodes), 1.0, 1e-15);
    EXPECT_NEAR(sum(point.dNdxi, nodes), 0.0, 1e-15);
    EXPECT_NEAR(sum(point.dNdeta, nodes), 0.0, 1e-15);
  }
}

// This property makes interpolation return a node's own value at that node. It also pins the node
// order, which the sums alone would not notice.
TEST_P(ShapeFunctions, EachIsOneAtItsOwnNodeAndZeroAtTheOthers) {
  const int nodes = GetParam();
  // Any count other than 3 takes the six-node table, so a further parameter value would need a
  // table of its own here.
  const std::vector<Natural>& at = nodes == 3 ? kLinearNodes : kQuadraticNodes;
  for (int node = 0; node < nodes; ++node) {
    GaussPoint point(nodes, at[node].xi, at[node].eta, 0.0);
    for (int k = 0; k < nodes; ++k) {
      EXPECT_EQ(point.N[k], k == node ? 1.0 : 0.0) << "N[" << k << "] at node " << node;
    }
  }
}

// The shape functions are at most quadratic, so central differences are
// exact up to rounding.
TEST_P(ShapeFunctions, DerivativesMatchDifferencesOfTheValues) {
  const int nodes = GetParam();
  // For xi^2 the difference is 4 xi h / (2 h) = 2 xi for any h. Dividing rounding errors near
  // 1e-16 by 0.002 leaves about 1e-13, well within the tolerance.
  const double h = 1e-3;
  for (const Natural& p : kSamplePoints) {
    GaussPoint point(nodes, p.xi, p.eta, 0.0);
    // At corners and edges these points step just outside the triangle, for example to xi =
    // -0.001, where the polynomials must still be evaluated without clamping.
    GaussPoint xiPlus(nodes, p.xi + h, p.eta, 0.0), xiMinus(nodes, p.xi - h, p.eta, 0.0);
    GaussPoint etaPlus(nodes, p.xi, p.eta + h, 0.0), etaMinus(nodes, p.xi, p.eta - h, 0.0);
    for (int k = 0; k < nodes; ++k) {
      EXPECT_NEAR(point.dNdxi[k], (xiPlus.N[k] - xiMinus.N[k]) / (2 * h), 1e-10) << k;
      EXPECT_NEAR(point.dNdeta[k], (etaPlus.N[k] - etaMinus.N[k]) / (2 * h), 1e-10) << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(LinearAndQuadratic, ShapeFunctions, testing::Values(3, 6),
                         [](const testing::TestParamInfo<int>& info) {
                           // Gives the names Nodes3 and Nodes6; googletest accepts only letters,
                           // digits and underscores in them.
                           return "Nodes" + std::to_string(info.param);
                         });

// The weight is negative to check that its sign is kept.
TEST(GaussPoint, KeepsItsCoordinatesAndWeight) {
  GaussPoint point(6, 0.2, 0.3, -0.15);
  EXPECT_EQ(point.nodes, 6);
  EXPECT_EQ(point.xi, 0.2);
  EXPECT_EQ(point.eta, 0.3);
  EXPECT_EQ(point.weight, -0.15);
}

// With all three triangle coordinates L = 1/3, a quadratic corner gives L (2 L - 1) = -1/9 and a
// mid-edge node 4 L L = 4/9. Together that is -3/9 + 12/9 = 1.
TEST(GaussPoint, CentroidValues) {
  GaussPoint linear(3, 1.0 / 3, 1.0 / 3, 0.0);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(linear.N[k], 1.0 / 3, 1e-15);
  GaussPoint quadratic(6, 1.0 / 3, 1.0 / 3, 0.0);
  for (int corner : {0, 2, 4}) EXPECT_NEAR(quadratic.N[corner], -1.0 / 9, 1e-15);
  for (int middle : {1, 3, 5}) EXPECT_NEAR(quadratic.N[middle], 4.0 / 9, 1e-15);
}

TEST(GaussPoint, NormalOfTheUnitRightTriangleAndOfItsMirror) {
  const double x[3] = {0, 1, 0}, y[3] = {0, 0, 1}, z[3] = {0, 0, 0};
  const double xSwapped[3] = {0, 0, 1}, ySwapped[3] = {0, 1, 0};
  for (const Natural& p : kSamplePoints) {
    GaussPoint point(3, p.xi, p.eta, 0.0);
    // Starting values that no result equals show that all three components are written.
    double nx = 9, ny = 9, nz = 9;
    point.normal(x, y, z, nx, ny, nz);
    EXPECT_EQ(nx, 0.0);
    EXPECT_EQ(ny, 0.0);
    EXPECT_EQ(nz, 0.5);
    // Exchanging nodes 1 and 2 reverses the sense of the corners and with it the sign of the
    // normal.
    point.normal(xSwapped, ySwapped, z, nx, ny, nz);
    EXPECT_EQ(nx, 0.0);
    EXPECT_EQ(ny, 0.0);
    EXPECT_EQ(nz, -0.5);
  }
}

// The normal is not scaled to unit length: its length is the area of the triangle, here sqrt(75) /
// 2, about 4.33.
TEST(GaussPoint, NormalIsHalfTheCrossProductOfTheEdges) {
  // (P1 - P0) x (P2 - P0) = (2, -1, 3) x (1, 2, -1) = (-5, 5, 5).
  const double x[3] = {1, 3, 2}, y[3] = {1, 0, 3}, z[3] = {1, 4, 0};
  GaussPoint point(3, 0.3, 0.2, 0.0);
  double nx, ny, nz;
  point.normal(x, y, z, nx, ny, nz);
  EXPECT_DOUBLE_EQ(nx, -2.5);
  EXPECT_DOUBLE_EQ(ny, 2.5);
  EXPECT_DOUBLE_EQ(nz, 2.5);
}

TEST(GaussPoint, InterpolateWeighsTheNodesByTheirCorners) {
  const double x[3] = {2.0, -1.0, 5.0};
  for (const Natural& p : kSamplePoints) {
    GaussPoint point(3, p.xi, p.eta, 0.0);
    // Node 0 goes with eta, node 1 with zeta and node 2 with xi. At (0.2, 0.3) this gives 0.2 * 5
    // + 0.3 * 2 - 0.5 * 1 = 1.1.
    const double zeta = 1 - p.xi - p.eta;
    EXPECT_NEAR(point.interpolate(x), p.xi * x[2] + p.eta * x[0] + zeta * x[1], 1e-14);
  }
}

// With each middle node at its edge's midpoint, the quadratic terms cancel and both elements
// describe the same flat triangle, so positions and normals must agree at every point.
TEST(GaussPoint, QuadraticWithStraightEdgesEqualsTheLinearTriangle) {
  const double cx[3] = {0.3, -1.2, 2.0}, cy[3] = {1.5, 0.1, -0.4}, cz[3] = {-0.7, 0.9, 1.1};
  // Quadratic nodes: corners 0, 2, 4 at the linear nodes 0, 1, 2, mid-edge
  // nodes at the edge midpoints (1 on 0-2, 3 on 2-4, 5 on 4-0).
  auto quadratic = [](const double* c) {
    // Corners and midpoints alternate around the triangle: cx becomes 0.3, -0.45, -1.2, 0.4, 2.0,
    // 1.15.
    return std::vector<double>{c[0], (c[0] + c[1]) / 2, c[1], (c[1] + c[2]) / 2,
                               c[2], (c[2] + c[0]) / 2};
  };
  const std::vector<double> qx = quadratic(cx), qy = quadratic(cy), qz = quadratic(cz);
  for (const Natural& p : kSamplePoints) {
    GaussPoint linear(3, p.xi, p.eta, 0.0), curved(6, p.xi, p.eta, 0.0);
    EXPECT_NEAR(curved.interpolate(qx.data()), linear.interpolate(cx), 1e-14);
    EXPECT_NEAR(curved.interpolate(qy.data()), linear.interpolate(cy), 1e-14);
    EXPECT_NEAR(curved.interpolate(qz.data()), linear.interpolate(cz), 1e-14);
    double lx, ly, lz, nx, ny, nz;
    linear.normal(cx, cy, cz, lx, ly, lz);
    curved.normal(qx.data(), qy.data(), qz.data(), nx, ny, nz);
    EXPECT_NEAR(nx, lx, 1e-14);
    EXPECT_NEAR(ny, ly, 1e-14);
    EXPECT_NEAR(nz, lz, 1e-14);
  }
}

// Each coordinate array is left out in turn, because one missing array is enough for normal to
// return without writing. Interpolation has a return value to fill and gives 0.
TEST(GaussPoint, AbsentInputsLeaveTheResultsAlone) {
  const double x[3] = {0, 1, 0}, y[3] = {0, 0, 1}, z[3] = {0, 0, 0};
  GaussPoint point(3, 0.2, 0.2, 0.0);
  EXPECT_EQ(point.interpolate(nullptr), 0.0);
  double nx = 7, ny = 8, nz = 9;
  point.normal(nullptr, y, z, nx, ny, nz);
  point.normal(x, nullptr, z, nx, ny, nz);
  point.normal(x, y, nullptr, nx, ny, nz);
  EXPECT_EQ(nx, 7);
  EXPECT_EQ(ny, 8);
  EXPECT_EQ(nz, 9);
}

// For these node counts the point is still constructed, but without arrays, and it then behaves as
// it does for absent inputs.
TEST(GaussPoint, OtherElementTypesHaveNoArrays) {
  const double values[4] = {1, 2, 3, 4};
  for (int nodes : {0, 1, 4, 8}) {
    GaussPoint point(nodes, 0.2, 0.2, 1.0);
    EXPECT_EQ(point.N, nullptr);
    EXPECT_EQ(point.dNdxi, nullptr);
    EXPECT_EQ(point.dNdeta, nullptr);
    EXPECT_EQ(point.interpolate(values), 0.0);
    double nx = 7, ny = 8, nz = 9;
    point.normal(values, values, values, nx, ny, nz);
    EXPECT_EQ(nx, 7);
    EXPECT_EQ(ny, 8);
    EXPECT_EQ(nz, 9);
  }
}

// Unlike the unsupported counts, ten nodes do get arrays, so normal runs and writes zeros over the
// 7, 8 and 9 instead of leaving them.
TEST(GaussPoint, TenNodeArraysAreZeroFilled) {
  const double values[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  GaussPoint point(10, 0.2, 0.3, 1.0);
  // An assertion that ends the test, because the loop below would read through a null pointer.
  ASSERT_NE(point.N, nullptr);
  for (int k = 0; k < 10; ++k) {
    EXPECT_EQ(point.N[k], 0.0);
    EXPECT_EQ(point.dNdxi[k], 0.0);
    EXPECT_EQ(point.dNdeta[k], 0.0);
  }
  EXPECT_EQ(point.interpolate(values), 0.0);
  double nx = 7, ny = 8, nz = 9;
  point.normal(values, values, values, nx, ny, nz);
  EXPECT_EQ(nx, 0.0);
  EXPECT_EQ(ny, 0.0);
  EXPECT_EQ(nz, 0.0);
}

// The return value of append decides who owns the point: 0 means that the store took it and will
// delete it, 1 that it was full and the caller keeps it.
TEST(GPStore, TakesPointsInOrderUpToItsCapacity) {
  GPStore store(6);
  EXPECT_EQ(store.capacity, kGPStoreCapacity);
  EXPECT_EQ(store.capacity, 13);
  EXPECT_EQ(store.count, 0);
  EXPECT_EQ(store.nodes, 6);
  std::vector<GaussPoint*> taken;
  for (int k = 0; k < 13; ++k) {
    taken.push_back(new GaussPoint(6, 0.01 * k, 0.0, 1.0));
    EXPECT_EQ(store.append(taken.back()), 0);
    EXPECT_EQ(store.count, k + 1);
  }
  std::unique_ptr<GaussPoint> refused(new GaussPoint(6, 0.5, 0.5, 1.0));
  EXPECT_EQ(store.append(refused.get()), 1);
  EXPECT_EQ(store.count, 13);
  // Comparing pointers shows that the store holds the very objects it was given, in order, and
  // that the refused append replaced none of them.
  for (int k = 0; k < 13; ++k) EXPECT_EQ(store.points[k], taken[k]);
  // The store releases the 13 points it took; the refused one stays ours.
}

}  // namespace
