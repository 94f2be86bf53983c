// The nearest point of a triangle, in each of its regions (inside, edges,
// corners, a triangle without area), and of many triangles for many points
// against comparing every pair, whatever the reach given.
#include "geometry/nearest_point.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(NearestPointOnTriangle, EachRegionOfTheTriangle) {
  struct Case {
    const char* region;
    Vec3 p, nearest;
  };
  // In the plane z = x, so that no axis makes the projection trivial.
  const Vec3 a = {0, 0, 0}, b = {2, 0, 2}, c = {0, 2, 0};
  // The first point is (0.5, 0.5, 0.5) moved by (-1, 0, 1), which is normal to the plane. For edge
  // b-c, the point (2, 2, 2) projects to b + (c - b) / 3 = (4/3, 2/3, 4/3).
  const Case cases[] = {
      {"inside, above", {0.5 - 1, 0.5, 0.5 + 1}, {0.5, 0.5, 0.5}},
      {"inside, on the plane", {0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}},
      {"beyond edge a-b", {1, -3, 1}, {1, 0, 1}},
      {"beyond edge b-c", {2, 2, 2}, {4.0 / 3, 2.0 / 3, 4.0 / 3}},
      {"beyond edge c-a", {-1, 1, 1}, {0, 1, 0}},
      {"beyond corner a", {-1, -1, 0}, {0, 0, 0}},
      {"beyond corner b", {3, -1, 3}, {2, 0, 2}},
      {"beyond corner c", {0, 3, 0}, {0, 2, 0}},
  };
  for (const Case& k : cases) {
    // Swapping b and c reverses the triangle's orientation, which must not change the nearest
    // point.
    for (const auto& order : {std::array<Vec3, 3>{a, b, c}, std::array<Vec3, 3>{a, c, b}}) {
      const Vec3 q = nearestPointOnTriangle(k.p, order[0], order[1], order[2]);
      EXPECT_NEAR(length(q - k.nearest), 0.0, 1e-15) << k.region;
    }
  }
}

// The corners lie on one line in the first call and coincide in the second, so the normal is zero
// and a projection onto the plane would divide by zero.
TEST(NearestPointOnTriangle, TriangleWithoutAreaIsItsEdges) {
  const Vec3 q = nearestPointOnTriangle({1, 1, 0}, {0, 0, 0}, {2, 0, 0}, {4, 0, 0});
  EXPECT_EQ(q, (Vec3{1, 0, 0}));
  EXPECT_EQ(nearestPointOnTriangle({1, 1, 0}, {3, 3, 3}, {3, 3, 3}, {3, 3, 3}), (Vec3{3, 3, 3}));
}

TEST(NearestPointsOnTriangles, SameAsComparingEveryTriangleWhateverTheReach) {
  std::mt19937 random(17);
  std::uniform_real_distribution<double> coordinate(-1.0, 1.0), small(-0.1, 0.1);
  std::vector<Triangle3> triangles;
  for (int t = 0; t < 300; ++t) {
    const Vec3 centre = {coordinate(random), coordinate(random), coordinate(random)};
    Triangle3 tri;
    for (Vec3& corner : tri) corner = centre + Vec3{small(random), small(random), small(random)};
    triangles.push_back(tri);
  }
  std::vector<Vec3> points;
  // Points fill a cube twice as wide as that of the centres, so some lie much farther from every
  // triangle than the small reaches.
  for (int i = 0; i < 200; ++i)
    points.push_back({2 * coordinate(random), 2 * coordinate(random), 2 * coordinate(random)});
  // Coordinates differ by at most 3.1 per axis, so no distance exceeds about 5.4: a reach of 10
  // covers every pair, while 0 covers practically none.
  for (double reach : {0.0, 0.05, 0.3, 10.0}) {
    const std::vector<Vec3> found =
        nearestPointsOnTriangles(points, std::vector<double>(points.size(), reach), triangles);
    ASSERT_EQ(found.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
      double best = INFINITY;
      for (const Triangle3& t : triangles)
        best = std::min(best, length(nearestPointOnTriangle(points[i], t[0], t[1], t[2]) -
                                     points[i]));
      // Distances are compared, not points, since two triangles may be equally near. The equality
      // is exact, so the search must arrive at the same rounded distance as the pairwise loop.
      EXPECT_EQ(length(found[i] - points[i]), best) << "point " << i << ", reach " << reach;
    }
  }
}

}  // namespace
