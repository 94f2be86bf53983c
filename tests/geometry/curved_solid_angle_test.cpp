// The lenses between curved 6-node triangles and their corner triangles: 0
// away from them, and with the corner triangles' solid angles over a closed
// curved surface 4 pi inside it and 0 outside, also between the curved
// elements and their corner triangles and within a billionth of the surface.
#include "geometry/curved_solid_angle.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "geometry/constants.h"
#include "geometry/solid_angle.h"
#include "geometry/triangle_shape.h"

namespace {

using Element = std::array<Vec3, 6>;

Vec3 onUnitSphere(const Vec3& p) { return (1.0 / length(p)) * p; }

// The octahedron with corners on the axes at distance 1 as 6-node elements
// whose mid-edge nodes lie on the unit sphere: a closed curved surface that
// bulges far beyond its flat faces (their centres at radius 0.577), turned
// outwards. Node order corner, mid-edge, corner, mid-edge, corner, mid-edge.
std::vector<Element> curvedOctahedron() {
  std::vector<Element> elements;
  for (double sx : {1.0, -1.0}) {
    for (double sy : {1.0, -1.0}) {
      for (double sz : {1.0, -1.0}) {
        Vec3 a = {sx, 0, 0}, b = {0, sy, 0}, c = {0, 0, sz};
        if (sx * sy * sz < 0) std::swap(b, c);  // an odd number of mirrors turns a face
        elements.push_back({a, onUnitSphere(0.5 * (a + b)), b, onUnitSphere(0.5 * (b + c)), c,
                            onUnitSphere(0.5 * (c + a))});
      }
    }
  }
  return elements;
}

double cornerSolidAngle(const std::vector<Element>& elements, const Vec3& o) {
  double total = 0.0;
  for (const Element& e : elements) total += triangleSolidAngle(e[0], e[2], e[4], o);
  return total;
}

// The solid angle of the curved surface: its corner triangles' and its
// lenses'.
double surfaceSolidAngle(const std::vector<Element>& elements, const Vec3& o) {
  double total = cornerSolidAngle(elements, o);
  for (const Element& e : elements) total += curvedLensSolidAngle(e.data(), o);
  return total;
}

TEST(CurvedLensSolidAngle, IsFourPiBetweenAnElementAndItsCornerTriangleOnly) {
  const Element e = curvedOctahedron()[0];
  const Vec3 middle = quadraticPoint(e.data(), 1.0 / 3.0, 1.0 / 3.0);
  const Vec3 corners = (1.0 / 3.0) * (e[0] + e[2] + e[4]);
  struct Case {
    Vec3 o;
    int winding;
  };
  const Case cases[] = {
      {0.5 * (middle + corners), 1},   {(1 - 1e-9) * middle, 1}, {(1 + 1e-9) * middle, 0},
      {(1 - 1e-9) * corners, 0},       {(1 + 1e-9) * corners, 1}, {{0, 0, 0}, 0},
      {{5, 6, 7}, 0},                  {-1.0 * middle, 0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(curvedLensSolidAngle(e.data(), c.o), kFourPi * c.winding, 1e-9)
        << c.o.x << " " << c.o.y << " " << c.o.z;
  }
  // Turned the other way, the element bulges in.
  const Element turned = {e[0], e[5], e[4], e[3], e[2], e[1]};
  EXPECT_NEAR(curvedLensSolidAngle(turned.data(), 0.5 * (middle + corners)), -kFourPi, 1e-9);
  // Far away exactly 0.
  EXPECT_EQ(curvedLensSolidAngle(e.data(), {5, 6, 7}), 0.0);
}

TEST(CurvedLensSolidAngle, ClosedCurvedSurfaceGivesFourPiInsideAndZeroOutside) {
  const std::vector<Element> octahedron = curvedOctahedron();
  const Element& e = octahedron[0];
  // Surface points of the first element: the middle of the element, a point
  // of its edge 0-2 between the corner and the mid-edge node, the mid-edge
  // node, and a corner.
  const Vec3 middle = quadraticPoint(e.data(), 1.0 / 3.0, 1.0 / 3.0);
  const Vec3 onEdge = quadraticPoint(e.data(), 0.0, 0.75);
  const Vec3 points[] = {middle, onEdge, e[1], e[0]};
  struct Scale {
    double factor;
    double expected;
  };
  const Scale scales[] = {{0.9, kFourPi}, {1 - 1e-3, kFourPi}, {1 - 1e-9, kFourPi},
                          {1 + 1e-9, 0.0}, {1 + 1e-3, 0.0},    {1.1, 0.0}};
  for (const Vec3& p : points) {
    for (const Scale& s : scales) {
      EXPECT_NEAR(surfaceSolidAngle(octahedron, s.factor * p), s.expected, 1e-9)
          << "(" << p.x << ", " << p.y << ", " << p.z << ") times " << s.factor;
    }
  }
  EXPECT_NEAR(surfaceSolidAngle(octahedron, {0, 0, 0}), kFourPi, 1e-12);
  EXPECT_NEAR(surfaceSolidAngle(octahedron, {-40, 25, 7}), 0.0, 1e-12);
  // The corner triangles alone put the middle of the element far outside.
  EXPECT_NEAR(cornerSolidAngle(octahedron, 0.9 * middle), 0.0, 1e-12);
}

}  // namespace
