// The solid angle of a triangle: known angles of single triangles, and the
// sums over closed surfaces that tell inside from outside.
#include "geometry/solid_angle.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "geometry/constants.h"

namespace {

struct Triangle {
  Vec3 a, b, c;
};

// The octahedron with corners on the axes at distance 1, its faces
// counter-clockwise seen from outside (normals outwards).
std::vector<Triangle> octahedron() {
  std::vector<Triangle> faces;
  for (double sx : {1.0, -1.0}) {
    for (double sy : {1.0, -1.0}) {
      for (double sz : {1.0, -1.0}) {
        Triangle t = {{sx, 0, 0}, {0, sy, 0}, {0, 0, sz}};
        if (sx * sy * sz < 0) std::swap(t.b, t.c);  // an odd number of mirrors turns a face
        faces.push_back(t);
      }
    }
  }
  return faces;
}

double surfaceSolidAngle(const std::vector<Triangle>& faces, const Vec3& o) {
  double total = 0.0;
  for (const Triangle& t : faces) total += triangleSolidAngle(t.a, t.b, t.c, o);
  return total;
}

TEST(TriangleSolidAngle, KnownTriangles) {
  struct Case {
    const char* name;
    Triangle t;
    Vec3 o;
    double expected;
    double tolerance;
  };
  const Triangle octant = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};  // normal (1, 1, 1)
  const Triangle unit = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};    // normal (0, 0, 1)
  const Case cases[] = {
      {"an octant seen from the centre", octant, {0, 0, 0}, kPi / 2, 1e-15},
      {"the octant turned round", {octant.a, octant.c, octant.b}, {0, 0, 0}, -kPi / 2, 1e-15},
      {"an octant of radius 5 from its centre", {{5, 0, 0}, {0, 5, 0}, {0, 0, 5}}, {0, 0, 0},
       kPi / 2, 1e-15},
      {"the octant moved with its centre", {{3, 2, 1}, {2, 3, 1}, {2, 2, 2}}, {2, 2, 1}, kPi / 2,
       1e-15},
      {"a point in the plane, outside", unit, {2, 2, 0}, 0.0, 1e-15},
      {"just behind the middle: almost a half space", unit, {0.25, 0.25, -1e-9}, kTwoPi, 1e-7},
      {"just in front of the middle", unit, {0.25, 0.25, 1e-9}, -kTwoPi, 1e-7},
      // Far away the angle is the projected area over the squared distance.
      {"far along the normal", unit, {0, 0, -1e4}, 0.5e-8, 1e-15},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(triangleSolidAngle(c.t.a, c.t.b, c.t.c, c.o), c.expected, c.tolerance) << c.name;
}

TEST(TriangleSolidAngle, ClosedSurfaceGivesFourPiInsideAndZeroOutside) {
  struct Case {
    const char* name;
    Vec3 o;
    double expected;
  };
  const Case cases[] = {
      {"centre", {0, 0, 0}, kFourPi},
      {"off centre", {0.2, -0.1, 0.3}, kFourPi},
      {"near a corner", {0.98, 0.005, -0.005}, kFourPi},
      {"outside beside a face", {0.6, 0.6, 0.6}, 0.0},
      {"outside beyond a corner", {1.5, 0, 0}, 0.0},
      {"far away", {-40, 25, 7}, 0.0},
  };
  const std::vector<Triangle> outward = octahedron();
  std::vector<Triangle> inward = outward;
  for (Triangle& t : inward) std::swap(t.b, t.c);
  for (const Case& c : cases) {
    EXPECT_NEAR(surfaceSolidAngle(outward, c.o), c.expected, 1e-12) << c.name;
    EXPECT_NEAR(surfaceSolidAngle(inward, c.o), -c.expected, 1e-12) << c.name << ", turned inwards";
  }
}

}  // namespace
