// Whether two triangles meet: crossing, touching and separate pairs, in one
// plane and in two, each in both orders; also where rounded orientations
// would decide it wrongly.
#include "geometry/triangle_intersection.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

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

// Pairs that rounded orientations get wrong. The neighbours of a sphere
// whose triangles were split into four at their edge midpoints lie nearly in
// one plane and apart; the other triangles touch a slanted triangle at
// points that rounding puts off its plane.
TEST(TrianglesMeet, NearlyFlatCasesInBothOrders) {
  struct Case {
    const char* name;
    Corners a, b;
    bool meet;
  };
  // Edge a b lies on the line y = 3 x of the floor z = 0, and so does d, the
  // corner of the touching cases; t = 1 + 2^-50 keeps 3 t and t / 8 exact.
  const double t = 1 + 0x1p-50;
  const Vec3 a = {t / 1024, 3 * t / 1024, 0}, b = {t, 3 * t, 0}, d = {t / 8, 3 * t / 8, 0};
  const Corners slanted = {{a, b, {0.5, 0.25, 0.75}}};
  const Vec3 belowD = {d.x, std::nextafter(d.y, 0.0), 0},
             aboveD = {d.x, std::nextafter(d.y, 1.0), 0};
  // Exactly halfway between d and the third corner.
  const Vec3 inside = {(0.5 + d.x) / 2, (0.25 + d.y) / 2, 0.375};
  const Case cases[] = {
      {"refined sphere, elements 19179 and 19181",
       {{{0.021061360075500263, 0.020441642619162072, -0.14954950405773471},
         {0.015730341241088082, 0.022751447447174691, -0.14999055664090538},
         {0.021157922316299819, 0.026342524120277017, -0.14886567824035918}}},
       {{{0.010399890546370343, 0.031338344144894621, -0.15040255795126367},
         {0.015778906431335081, 0.028840434132585819, -0.14963411809581142},
         {0.010351325356123344, 0.025249357459483493, -0.15075899649635763}}},
       false},
      {"refined sphere, elements 18713 and 18718",
       {{{-0.0005304196547581062, -0.084558723812430431, -0.1377870182395535},
         {-0.0005304196547581062, -0.079344649713687654, -0.13936373906965352},
         {0.0046592076419015799, -0.082844566439340295, -0.13829874943082335}}},
       {{{0.0098299582253360863, -0.0759119888925949, -0.14038854897788872},
         {0.0098488349385612659, -0.081130409066250159, -0.1388104806220932},
         {0.0046592076419015799, -0.077630492340597518, -0.13987547026092337}}},
       false},
      {"refined sphere, elements 59655 and 59699",
       {{{-0.0005304196547581062, -0.057747167735419089, -0.069745557005256559},
         {0.0022437528291993115, -0.059467939935976329, -0.068700071784800282},
         {-0.0005304196547581062, -0.060302004067590363, -0.068324073097354152}}},
       {{{0.0022437528291993115, -0.056913103603805054, -0.070121555692702689},
         {0.0050135157848270814, -0.055884002524671919, -0.070135519410079339},
         {0.0050179253131567292, -0.058633875804362294, -0.069076070472246412}}},
       false},
      {"a corner on a slanted edge", slanted, {{d, {-1, -1, 0}, {-1, 0, 0}}}, true},
      {"a corner the least step beyond a slanted edge", slanted,
       {{belowD, {-1, -1, 0}, {-1, 0, 0}}}, true},
      {"a corner the least step short of a slanted edge", slanted,
       {{aboveD, {-1, -1, 0}, {-1, 0, 0}}}, false},
      {"an edge across a slanted edge", slanted,
       {{{d.x, d.y, 0.5}, {d.x, d.y, -0.5}, {-1, 0, 0}}}, true},
      {"a corner on a slanted interior", slanted, {{inside, {1, 0, 2}, {0, 1, 2}}}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trianglesMeet(c.a.data(), c.b.data()), c.meet) << c.name;
    EXPECT_EQ(trianglesMeet(c.b.data(), c.a.data()), c.meet) << c.name << ", swapped";
  }
}

}  // namespace
