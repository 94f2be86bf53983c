// The quadrature rules, the Gauss point store, and the adaptive integration
// of the double-layer kernel over one element.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/surface_fixtures.h"
#include "integration/refinement.h"
#include "support/threadsafe_death_tests.h"

namespace {

// ---- The rules ------------------------------------------------------------

std::array<double, 3> barycentric(const QuadratureRow& row) {
  std::array<double, 3> c = {row.xi, row.eta, 1 - row.xi - row.eta};
  std::sort(c.begin(), c.end());
  return c;
}

TEST(QuadratureRule13, WeightsSumToOneUpToTheGivenDigits) {
  double sum = 0.0;
  for (const QuadratureRow& row : kRule13) sum += row.weight;
  EXPECT_NEAR(sum, 0.9999999994, 1e-15);
  EXPECT_LT(kRule13[12].weight, 0.0);
  EXPECT_EQ(kRule13[12].xi, 0.3333333333);
  EXPECT_EQ(kRule13[12].eta, 0.3333333333);
}

// Each orbit holds every permutation of one point's (xi, eta, zeta) once,
// with one weight.
TEST(QuadratureRule13, RowsFormThreePointOrbits) {
  struct Orbit {
    int first, count;
    std::array<double, 3> sorted;  // the point's (xi, eta, zeta), ascending
    double tolerance;              // the digits of the last two orbits close to 2e-10
  };
  const Orbit orbits[] = {{0, 3, {0.0651301029, 0.0651301029, 0.8697397942}, 1e-10},
                          {3, 6, {0.0486903154, 0.312865496, 0.6384441885}, 3e-10},
                          {9, 3, {0.260345966, 0.260345966, 0.4793080678}, 3e-10}};
  for (const Orbit& orbit : orbits) {
    std::vector<std::pair<double, double>> seen;
    for (int k = orbit.first; k < orbit.first + orbit.count; ++k) {
      const std::array<double, 3> c = barycentric(kRule13[k]);
      for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(c[i], orbit.sorted[i], orbit.tolerance) << "row " << k;
      EXPECT_EQ(kRule13[k].weight, kRule13[orbit.first].weight) << "row " << k;
      seen.push_back({kRule13[k].xi, kRule13[k].eta});
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end()) << "orbit at " << orbit.first;
  }
}

// Integral of xi^a eta^b over the reference triangle: a! b! / (a + b + 2)!.
double monomialIntegral(int a, int b) {
  return std::tgamma(a + 1.0) * std::tgamma(b + 1.0) / std::tgamma(a + b + 3.0);
}

double ruleIntegral(const QuadratureRow* rows, int count, int a, int b) {
  double sum = 0.0;
  for (int k = 0; k < count; ++k) {
    sum += rows[k].weight * std::pow(rows[k].xi, a) * std::pow(rows[k].eta, b);
  }
  return 0.5 * sum;  // the reference triangle's area
}

// The tabulated digits are the rule's to about 1e-10.
TEST(QuadratureRules, IntegratePolynomialsOfTheirDegree) {
  for (int a = 0; a <= 7; ++a) {
    for (int b = 0; a + b <= 7; ++b) {
      EXPECT_NEAR(ruleIntegral(kRule13, 13, a, b), monomialIntegral(a, b), 1e-9)
          << "xi^" << a << " eta^" << b;
    }
  }
  for (int a = 0; a <= 2; ++a) {
    for (int b = 0; a + b <= 2; ++b) {
      EXPECT_NEAR(ruleIntegral(kRule3, 3, a, b), monomialIntegral(a, b), 1e-10)
          << "xi^" << a << " eta^" << b;
    }
  }
  // xi^8 is beyond the 13-point rule.
  EXPECT_GT(std::fabs(ruleIntegral(kRule13, 13, 8, 0) - monomialIntegral(8, 0)), 1e-6);
}

// ---- The store ------------------------------------------------------------

TEST(ActiveRuleDeathTest, HoldsNoRuleBeforeTheFirstStore) {
  // A fresh process: no store has been created in it.
  EXPECT_EXIT(std::exit(activeRule.rows == nullptr && activeRule.count == 0 ? 0 : 1),
              testing::ExitedWithCode(0), "");
}

struct StoreCase {
  int npoints;
  int nodesPerElem;
  const QuadratureRow* rule;
  int count;
};

class CreateGPStore : public testing::TestWithParam<StoreCase> {};

TEST_P(CreateGPStore, HoldsTheSelectedRuleAndMakesItActive) {
  const StoreCase& c = GetParam();
  BEMesh mesh(0.2);
  mesh.m_node_per_elem = c.nodesPerElem;
  std::unique_ptr<GPStore> store(createGPStore(mesh, c.npoints));
  EXPECT_EQ(store->capacity, 13);
  EXPECT_EQ(store->count, c.count);
  EXPECT_EQ(store->nodes, c.nodesPerElem);
  for (int k = 0; k < c.count; ++k) {
    const GaussPoint& point = *store->points[k];
    EXPECT_EQ(point.nodes, c.nodesPerElem);
    EXPECT_EQ(point.xi, c.rule[k].xi);
    EXPECT_EQ(point.eta, c.rule[k].eta);
    EXPECT_EQ(point.weight, c.rule[k].weight);
  }
  EXPECT_EQ(activeRule.rows, c.rule);
  EXPECT_EQ(activeRule.count, c.count);
}

INSTANTIATE_TEST_SUITE_P(PointCounts, CreateGPStore,
                         testing::Values(StoreCase{13, 3, kRule13, 13}, StoreCase{3, 6, kRule3, 3},
                                         StoreCase{0, 3, kRule13, 13}, StoreCase{7, 6, kRule13, 13},
                                         StoreCase{12, 3, kRule13, 13},
                                         StoreCase{14, 3, kRule13, 13},
                                         StoreCase{-3, 3, kRule13, 13}),
                         [](const testing::TestParamInfo<StoreCase>& info) {
                           const int asked = info.param.npoints;
                           return (asked < 0 ? "AskedMinus" : "Asked") +
                                  std::to_string(std::abs(asked)) + "PointsFor" +
                                  std::to_string(info.param.nodesPerElem) + "Nodes";
                         });

TEST(CreateGPStoreArea, WeightedNormalLengthsGiveTheAreaOfAFlatTriangle) {
  BEMesh mesh(0.2);
  mesh.m_node_per_elem = 3;
  std::unique_ptr<GPStore> store(createGPStore(mesh, 13));
  const double x[3] = {1, 3, 2}, y[3] = {1, 0, 3}, z[3] = {1, 4, 0};  // area sqrt(75) / 2
  double area = 0.0;
  for (int k = 0; k < store->count; ++k) {
    double nx, ny, nz;
    store->points[k]->normal(x, y, z, nx, ny, nz);
    area += std::sqrt(nx * nx + ny * ny + nz * nz) * store->points[k]->weight;
  }
  EXPECT_NEAR(area, std::sqrt(75.0) / 2 * 0.9999999994, 1e-14);
}

// ---- Element integration ----------------------------------------------------

// Element 0 of the mesh as the current element of the context, seen from
// field; the context's arrays are released when this goes.
class CurrentElement {
 public:
  CurrentElement(BEMesh& mesh, const Vec3& field, double sigDiff = 1.0, double sigSum = 1.0)
      : x_(mesh.nodesPerElem()), y_(mesh.nodesPerElem()), z_(mesh.nodesPerElem()) {
    mesh.getElemCoord(0, x_.data(), y_.data(), z_.data());
    collocation = CollocationContext{x_.data(), y_.data(), z_.data(), sigDiff, sigSum,
                                     field.x, field.y, field.z};
  }
  ~CurrentElement() { collocation.elemX = collocation.elemY = collocation.elemZ = nullptr; }

 private:
  std::vector<double> x_, y_, z_;
};

// One element and one extra node far away (node 3 for a linear element),
// which serves as the row of the integrals.
std::unique_ptr<BEMesh> oneElement(const std::vector<Vec3>& corners) {
  SurfaceLayout layout{3, corners, {{0, 1, 2}}, {1}};
  layout.nodes.push_back({100, 100, 100});
  return buildMesh(layout);
}

class ElementIntegration : public testing::Test {
 protected:
  void SetUp() override { activeRule = QuadratureRule{kRule13, 13}; }
};

// The 3-4-5 triangle: longest edge 5, and 1.2 x 5 is exactly 6 in doubles.
const std::vector<Vec3> kRightTriangle = {{0, 0, 0}, {3, 0, 0}, {0, 4, 0}};

TEST_F(ElementIntegration, AFarFlatElementGetsOnePassOfTheRule) {
  auto mesh = oneElement(kRightTriangle);
  CurrentElement element(*mesh, {1, 1, 20});
  CountingMatrix matrix(4, 4);
  integrateElement(matrix, *mesh, 3, 0, 0, 0, 1, 1, 0);
  EXPECT_EQ(matrix.adds, 13 * 3);
}

TEST_F(ElementIntegration, AFarQuadraticElementAddsOncePerPointAndNode) {
  SurfaceLayout layout{6,
                   {{0, 0, 0}, {1.5, 0, 0.1}, {3, 0, 0}, {1.5, 2, 0.1}, {0, 4, 0}, {0, 2, 0.1}},
                   {{0, 1, 2, 3, 4, 5}},
                   {1}};
  layout.nodes.push_back({0, 0, 50});
  auto mesh = buildMesh(layout);
  CurrentElement element(*mesh, {0, 0, 50});
  CountingMatrix matrix(7, 7);
  integrateElement(matrix, *mesh, 6, 0, 0, 0, 1, 1, 0);
  EXPECT_EQ(matrix.adds, 13 * 6);
}

TEST_F(ElementIntegration, TheDistanceTestIsStrict) {
  struct Case {
    double below;  // distance of the field node below the corner at the origin
    long adds;
  };
  ASSERT_EQ(kRefinementRatio * 5.0, 6.0);
  const Case cases[] = {{6.0, 4 * 39},  // exactly 1.2 x size: subdivided once
                        {6.000001, 39},
                        {5.9, 4 * 39}};
  for (const Case& c : cases) {
    auto mesh = oneElement(kRightTriangle);
    CurrentElement element(*mesh, {0, 0, -c.below});
    double size, dist;
    sizeAndDistance(3, 0, 0, 1, 1, size, dist);
    EXPECT_EQ(size, 5.0);
    EXPECT_EQ(dist, c.below);
    CountingMatrix matrix(4, 4);
    integrateElement(matrix, *mesh, 3, 0, 0, 0, 1, 1, 0);
    EXPECT_EQ(matrix.adds, c.adds) << "field node " << c.below << " below the corner";
  }
}

TEST_F(ElementIntegration, SizeAndDistanceUseTheCentroidAndTheSubTriangleCorners) {
  auto mesh = oneElement(kRightTriangle);
  // Above the centroid (1, 4/3, 0) of the whole element, closer to it than
  // to any corner.
  CurrentElement element(*mesh, {1, 4.0 / 3, 0.5});
  double size, dist;
  sizeAndDistance(3, 0, 0, 1, 1, size, dist);
  EXPECT_DOUBLE_EQ(dist, 0.5);
  EXPECT_EQ(size, 5.0);
  // The turned-over middle child: corners at the edge midpoints, whose
  // longest chord is half the hypotenuse.
  sizeAndDistance(3, 0.5, 0.5, -0.5, -0.5, size, dist);
  EXPECT_DOUBLE_EQ(size, 2.5);
  EXPECT_DOUBLE_EQ(dist, 0.5);
}

TEST_F(ElementIntegration, NaNDistancesAreSubdividedToTheDepthLimit) {
  auto mesh = oneElement(kRightTriangle);
  CurrentElement element(*mesh, {NAN, 0, 0});
  CountingMatrix matrix(4, 4);
  integrateElement(matrix, *mesh, 3, 0, 0, 0, 1, 1, 0);
  EXPECT_EQ(matrix.adds, 4096L * 39);  // 4^6 leaves
}

TEST_F(ElementIntegration, FromTheDepthLimitOnTheSubTriangleIsIntegratedDirectly) {
  struct Case {
    int depth;
    long adds;
  };
  const Case cases[] = {{5, 4 * 39}, {6, 39}, {7, 39}};
  for (const Case& c : cases) {
    auto mesh = oneElement(kRightTriangle);
    CurrentElement element(*mesh, {0, 0, 0});  // on a corner: never far
    CountingMatrix matrix(4, 4);
    integrateElement(matrix, *mesh, 3, 0, 0, 0, 1, 1, c.depth);
    EXPECT_EQ(matrix.adds, c.adds) << "depth " << c.depth;
  }
}

TEST_F(ElementIntegration, AFieldNodeOnACornerOfAFlatElementGetsZero) {
  // A tilted plane, so that the in-plane vectors carry rounding.
  const std::vector<Vec3> corners = {{0.3, 0.1, 0.7}, {1.9, 0.4, 0.2}, {0.8, 1.7, 0.1}};
  for (int corner = 0; corner < 3; ++corner) {
    auto mesh = oneElement(corners);
    CurrentElement element(*mesh, corners[corner]);
    RecordingMatrix matrix(4, 4);
    integrateElement(matrix, *mesh, 3, 0, 0, 0, 1, 1, 0);
    EXPECT_GT(matrix.calls.size(), 4u * 39) << "refined near corner " << corner;
    for (const auto& call : matrix.calls) {
      ASSERT_EQ(call.i, 3);
      ASSERT_NEAR(call.v, 0.0, 1e-12) << "corner " << corner;
    }
  }
}

// Far above the centroid the element looks like a point source of its area:
// sigDiff / (2 pi sigSum) x area / h^2, with the sign of (centroid - field) . n.
TEST_F(ElementIntegration, FarOnTheNormalTheValuesSumToTheFarFieldLimit) {
  struct Case {
    double side;  // +1: field node on the normal's side
    double sigDiff, sigSum;
  };
  const Case cases[] = {{1, 1, 1}, {-1, 1, 1}, {-1, -0.1875, 0.2}, {1, 0.2, 0.2125}};
  const double h = 1e4, area = 6.0;
  for (const Case& c : cases) {
    auto mesh = oneElement(kRightTriangle);  // normal +z
    CurrentElement element(*mesh, {1, 4.0 / 3, c.side * h}, c.sigDiff, c.sigSum);
    matFullRowStatic matrix(4, 4);
    integrateElement(matrix, *mesh, 3, 0, 0, 0, 1, 1, 0);
    const double total = matrix.get(3, 0) + matrix.get(3, 1) + matrix.get(3, 2);
    const double limit = -c.side * c.sigDiff / (2 * M_PI * c.sigSum) * area / (h * h);
    EXPECT_NEAR(total / limit, 1.0, 1e-6) << "side " << c.side << " sigDiff " << c.sigDiff;
  }
}

// The natural coordinates (xi, eta) of a linear element mapped to space.
Vec3 mapLinear(const std::vector<Vec3>& p, double xi, double eta) {
  return eta * p[0] + (1 - xi - eta) * p[1] + xi * p[2];
}

// One subdivision (from depth 5) seen through the values: each child's 39
// adds integrate the kernel over that child alone, so with a smooth kernel
// they sum to the solid angle the child subtends, over 2 pi. A child that
// covered the wrong part or had a wrong factor A would miss it.
TEST_F(ElementIntegration, TheFourChildrenCoverTheParentEachWithAQuarterOfIt) {
  const std::vector<Vec3> corners = kRightTriangle;
  const Vec3 field = {1, 4.0 / 3, -4.0};  // within 1.2 x 5 of the element
  auto mesh = oneElement(corners);
  CurrentElement element(*mesh, field);
  RecordingMatrix matrix(4, 4);
  integrateElement(matrix, *mesh, 3, 0, 0, 0, 1, 1, 5);
  ASSERT_EQ(matrix.calls.size(), 4u * 39);

  const double children[4][3][2] = {{{0, 0}, {0.5, 0}, {0, 0.5}},
                                    {{0.5, 0}, {1, 0}, {0.5, 0.5}},
                                    {{0, 0.5}, {0.5, 0.5}, {0, 1}},
                                    {{0.5, 0.5}, {0, 0.5}, {0.5, 0}}};
  double total = 0.0;
  for (int child = 0; child < 4; ++child) {
    double sum = 0.0;
    for (int k = 0; k < 39; ++k) sum += matrix.calls[39 * child + k].v;
    Vec3 p[3];
    for (int c = 0; c < 3; ++c)
      p[c] = mapLinear(corners, children[child][c][0], children[child][c][1]);
    const double expected = std::fabs(triangleSolidAngle(p[0], p[1], p[2], field)) / (2 * M_PI);
    EXPECT_NEAR(sum, expected, 1e-6 * expected) << "child " << child;
    total += sum;
  }
  // The field node lies behind the element (opposite its +z normal).
  const double whole = triangleSolidAngle(corners[0], corners[1], corners[2], field) / (2 * M_PI);
  EXPECT_GT(whole, 0.0);
  EXPECT_NEAR(total, whole, 1e-6 * whole);
}

}  // namespace
