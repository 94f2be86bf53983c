// Exact orientation signs where the double evaluation gets them wrong:
// nearly flat points whose rounding error outweighs the value (wrong sign,
// false zero), and points exactly on one line that rounding pushes off it.
// Every case is checked in every order of its points: the exact sign flips
// with each swap of two points and is otherwise the same, a rounded one not.
#include "geometry/exact_sign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "geometry/triangle_intersection.h"

namespace {

// The classroom example of rounding in orientation tests (Kettner, Mehlhorn,
// Pion, Schirra and Yap): points 0.5 + i kUnit, a few units of rounding off
// the line x = y through (12, 12) and (24, 24).
constexpr double kUnit = 0x1p-53;
// Points (t, 3 t) of the line y = 3 x, exact for t = (1 + k kLowBit) times a
// power of two (k small); their differences round.
constexpr double kLowBit = 0x1p-50;
constexpr double kT1 = 1 + kLowBit, kT3 = 1 + 3 * kLowBit;

int signOf(double value) { return (value > 0) - (value < 0); }

// +1 for an even permutation of 0 .. N-1, -1 for an odd one.
template <size_t N>
int parity(const std::array<int, N>& order) {
  int sign = 1;
  for (size_t i = 0; i < N; ++i)
    for (size_t j = i + 1; j < N; ++j)
      if (order[i] > order[j]) sign = -sign;
  return sign;
}

TEST(OrientationSign, ExactInEveryOrderWhereTheDoubleIsNot) {
  struct Case {
    const char* name;
    std::array<Vec3, 4> p;
    int exact, rounded;  // rounded: the sign of orientation() in the order given
  };
  const Vec3 q = {12, 12, 0}, r = {24, 24, 0}, s = {3, 3, 5};  // in the plane x = y
  const Case cases[] = {
      {"a point above a triangle", {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.3, 0.3, 2}}}, 1, 1},
      {"7 units of rounding off a plane, rounded to its other side",
       {{{0.5 + 41 * kUnit, 0.5 + 48 * kUnit, 0}, q, r, s}},
       1,
       -1},
      {"1 unit of rounding off a plane, rounded onto it", {{{0.5, 0.5 + kUnit, 0}, q, r, s}}, 1, 0},
      {"a point on an edge's line, rounded off the plane",
       {{{kT1 / 1024, 3 * kT1 / 1024, 0},
         {kT1, 3 * kT1, 0},
         {0.5, 0.25, 0.75},
         {kT1 / 8, 3 * kT1 / 8, 0}}},
       0,
       -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(signOf(orientation(c.p[0], c.p[1], c.p[2], c.p[3])), c.rounded) << c.name;
    std::array<int, 4> order = {0, 1, 2, 3};
    do {
      EXPECT_EQ(orientationSign(c.p[order[0]], c.p[order[1]], c.p[order[2]], c.p[order[3]]),
                parity(order) * c.exact)
          << c.name << ", order " << order[0] << order[1] << order[2] << order[3];
    } while (std::next_permutation(order.begin(), order.end()));
  }
}

// The same determinant's rounded value in the plane, evaluated as the
// triangle test's projected turns are.
double roundedTurn(const PlanePoint& a, const PlanePoint& b, const PlanePoint& c) {
  return (b.u - a.u) * (c.v - a.v) - (b.v - a.v) * (c.u - a.u);
}

TEST(TurnSign, ExactInEveryOrderWhereTheDoubleIsNot) {
  struct Case {
    const char* name;
    std::array<PlanePoint, 3> p;
    int exact, rounded;
  };
  const PlanePoint q = {12, 12}, r = {24, 24};
  const Case cases[] = {
      {"a counter-clockwise turn", {{{0, 0}, {1, 0}, {0, 1}}}, 1, 1},
      {"7 units of rounding off a line, rounded to its other side",
       {{{0.5 + 41 * kUnit, 0.5 + 48 * kUnit}, q, r}},
       1,
       -1},
      {"1 unit of rounding off a line, rounded onto it", {{{0.5, 0.5 + kUnit}, q, r}}, 1, 0},
      {"three points of one line, rounded off it",
       {{{kT1, 3 * kT1}, {kT3 / 8, 3 * kT3 / 8}, {kT3 * 16, 3 * kT3 * 16}}},
       0,
       1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(signOf(roundedTurn(c.p[0], c.p[1], c.p[2])), c.rounded) << c.name;
    std::array<int, 3> order = {0, 1, 2};
    do {
      EXPECT_EQ(turnSign(c.p[order[0]], c.p[order[1]], c.p[order[2]]), parity(order) * c.exact)
          << c.name << ", order " << order[0] << order[1] << order[2];
    } while (std::next_permutation(order.begin(), order.end()));
  }
}

}  // namespace
