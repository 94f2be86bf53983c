// Whether two triangles meet: crossing, touching and separate pairs, in one
// plane and in two, each in both orders.
#include "geometry/triangle_intersection.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using Corners = std::array<Vec3, 3>;

TEST(Orientation, SignTellsTheSideOfThePlane) {
  const Vec3 a = {0, 0, 0}, b = {1, 0, 0}, c = {0, 1, 0};  // normal (0, 0, 1)
  EXPECT_EQ(orientation(a, b, c, {0.3, 0.3, 2}), 2.0);
  EXPECT_EQ(orientation(a, b, c, {5, -7, -1}), -1.0);
  EXPECT_EQ(orientation(a, b, c, {5, -7, 0}), 0.0);
  EXPECT_EQ(orientation(a, c, b, {0.3, 0.3, 2}), -2.0);
}

TEST(TrianglesMeet, CasesInBothOrders) {
  struct Case {
    const char* name;
    Corners a, b;
    bool meet;
  };
  const Corners floor = {{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}};
  // In the plane z = x, away from the axes so that no projection is trivial.
  const Corners slanted = {{{0, 0, 0}, {2, 0, 2}, {0, 2, 0}}};
  const Case cases[] = {
      {"an edge through the interior", floor, {{{0.5, 0.5, -1}, {0.5, 0.5, 1}, {-1, -1, 0}}}, true},
      {"planes crossing away from both", floor, {{{5, 5, -1}, {5, 5, 1}, {6, 5, 0}}}, false},
      {"a corner on the interior", floor, {{{0.5, 0.5, 0}, {0.5, 0.5, 1}, {1, 0.5, 1}}}, true},
      {"a corner on an edge", floor, {{{1, 0, 0}, {1, -1, 1}, {1, 1, 1}}}, true},
      {"a corner just above the interior", floor,
       {{{0.5, 0.5, 1e-12}, {0.5, 0.5, 1}, {1, 0.5, 1}}}, false},
      {"parallel planes", floor, {{{0, 0, 1}, {2, 0, 1}, {0, 2, 1}}}, false},
      {"the same triangle", floor, floor, true},
      {"in one plane, overlapping", floor, {{{0.5, 0.5, 0}, {2.5, 0.5, 0}, {0.5, 2.5, 0}}}, true},
      {"in one plane, one inside the other", floor,
       {{{0.2, 0.2, 0}, {0.4, 0.2, 0}, {0.2, 0.4, 0}}}, true},
      {"in one plane, sharing an edge", floor, {{{2, 0, 0}, {0, 2, 0}, {2, 2, 0}}}, true},
      {"in one plane, apart", floor, {{{3, 0, 0}, {5, 0, 0}, {3, 2, 0}}}, false},
      {"in a slanted plane, overlapping", slanted,
       {{{0.5, 0.5, 0.5}, {3, 0.5, 3}, {0.5, 3, 0.5}}}, true},
      {"in a slanted plane, apart", slanted, {{{5, 0, 5}, {7, 0, 7}, {5, 2, 5}}}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trianglesMeet(c.a.data(), c.b.data()), c.meet) << c.name;
    EXPECT_EQ(trianglesMeet(c.b.data(), c.a.data()), c.meet) << c.name << ", swapped";
  }
}

}  // namespace
