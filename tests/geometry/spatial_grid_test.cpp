// Boxes and the grid of cells: every overlapping pair visited exactly once,
// the same pairs as comparing every pair, for sets of boxes of many shapes.
#include "geometry/spatial_grid.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace {

using Pairs = std::multiset<std::pair<int, int>>;

// The reference answer. Starting j at i + 1 leaves out a box paired with itself and always puts
// the smaller index first, so three boxes that all overlap give (0,1), (0,2) and (1,2).
Pairs overlappingPairsOneByOne(const std::vector<Box>& boxes) {
  Pairs pairs;
  for (size_t i = 0; i < boxes.size(); ++i)
    for (size_t j = i + 1; j < boxes.size(); ++j)
      if (boxesOverlap(boxes[i], boxes[j])) pairs.insert({int(i), int(j)});
  return pairs;
}

// Pairs go in exactly as the grid reports them, so (2,1) in place of (1,2) would count as a
// difference. The multiset keeps repeats, so a pair visited twice, say from two cells, fails the
// comparison as well.
Pairs overlappingPairsOfTheGrid(const std::vector<Box>& boxes) {
  Pairs pairs;
  SpatialGrid(boxes).forEachOverlappingPair([&](int i, int j) { pairs.insert({i, j}); });
  return pairs;
}

// A fixed pseudo-random sequence in [0, 1), the same on every machine.
class Sequence {
 public:
  double next() {
    // Unsigned arithmetic wraps modulo 2^64 by the language rules, which keeps the sequence the
    // same on every machine.
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    // The shift leaves the top 53 bits, which a double holds exactly, and the divisor is 2^53. The
    // largest result is therefore 1 - 2^-53, never 1.
    return static_cast<double>(state_ >> 11) / 9007199254740992.0;
  }

 private:
  uint64_t state_ = 12345;
};

Box cube(const Vec3& lo, double side) { return {lo, lo + Vec3{side, side, side}}; }

std::vector<Box> scattered(int count, double space, double largest, bool flat) {
  // Each call starts its own sequence from the same state, so a case gives the same boxes on every
  // run, whatever ran before it.
  Sequence random;
  std::vector<Box> boxes;
  for (int k = 0; k < count; ++k) {
    // Braced initialisers are evaluated left to right, so the draws go to x, y and z in a fixed
    // order. A flat box skips both z draws and uses four numbers instead of six.
    const Vec3 lo = {space * random.next(), space * random.next(),
                     flat ? 0.0 : space * random.next()};
    // The size is never negative, which keeps lo <= hi on each axis; a largest of 0 gives points.
    const Vec3 size = {largest * random.next(), largest * random.next(),
                       flat ? 0.0 : largest * random.next()};
    boxes.push_back({lo, lo + size});
  }
  return boxes;
}

TEST(BoxesOverlap, FacesCountAndOneSeparatingAxisSuffices) {
  struct Case {
    const char* name;
    Box a, b;
    bool overlap;
  };
  const Box unit = cube({0, 0, 0}, 1);
  const Case cases[] = {
      {"the same box", unit, unit, true},
      {"one inside the other", unit, cube({0.25, 0.25, 0.25}, 0.5), true},
      {"sharing a face", unit, cube({1, 0, 0}, 1), true},
      {"sharing a corner", unit, cube({1, 1, 1}, 1), true},
      {"apart along x only", unit, cube({1.5, 0, 0}, 1), false},
      {"apart along z only", unit, cube({0, 0, -1.01}, 1), false},
      {"a flat box through the middle", unit, {{-1, -1, 0.5}, {2, 2, 0.5}}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(boxesOverlap(c.a, c.b), c.overlap) << c.name;
    EXPECT_EQ(boxesOverlap(c.b, c.a), c.overlap) << c.name << ", swapped";
  }
}

// Each corner supplies one lower and one upper bound, for example the second gives x = -4 and y =
// 5, so ignoring any corner would fail.
TEST(BoundingBox, OfATriangle) {
  const Box box = boundingBox({1, -2, 3}, {-4, 5, 0}, {2, 0, -6});
  EXPECT_TRUE(box.lo == (Vec3{-4, -2, -6}));
  EXPECT_TRUE(box.hi == (Vec3{2, 5, 3}));
}

// Sets of boxes of many shapes and places, by name.
struct BoxCase {
  const char* name;
  std::function<std::vector<Box>()> boxes;
};

std::vector<BoxCase> boxCases() {
  return {
      {"one box", [] { return std::vector<Box>{cube({0, 0, 0}, 1)}; }},
      {"one point", [] { return std::vector<Box>{{{1, 2, 3}, {1, 2, 3}}}; }},
      {"two equal boxes", [] { return std::vector<Box>{cube({0, 0, 0}, 1), cube({0, 0, 0}, 1)}; }},
      {"a row of boxes touching face to face",
       [] {
         std::vector<Box> boxes;
         // Box k spans k to k + 1 exactly, so it touches only its direct neighbours: 50 boxes give
         // 49 pairs.
         for (int k = 0; k < 50; ++k) boxes.push_back(cube({double(k), 0, 0}, 1));
         return boxes;
       }},
      {"small boxes and one large box over them all",
       [] {
         std::vector<Box> boxes = scattered(200, 10, 0.3, false);
         // This box spans -1 to 11 and the small ones end by 10.3, so it adds exactly 200 pairs,
         // always as the second index.
         boxes.push_back(cube({-1, -1, -1}, 12));
         return boxes;
       }},
      {"scattered boxes", [] { return scattered(500, 10, 1, false); }},
      {"scattered flat boxes", [] { return scattered(500, 10, 1, true); }},
      {"far from the origin",
       [] {
         std::vector<Box> boxes = scattered(300, 1, 0.1, false);
         // Near 1e6 doubles lie about 1.2e-10 apart, so the boxes keep nearly their shape. Both
         // counts use the moved boxes, so rounding affects them alike.
         for (Box& b : boxes) b = {b.lo + Vec3{1e6, -1e6, 1e6}, b.hi + Vec3{1e6, -1e6, 1e6}};
         return boxes;
       }},
      {"points at distinct places",
       [] {
         std::vector<Box> boxes = scattered(200, 10, 0, false);
         // The copy shares its place with box 17, so there is at least the pair (17,200) to find
         // among boxes without any size.
         boxes.push_back(boxes[17]);
         return boxes;
       }},
      {"spread over the whole double range",
       [] {
         std::vector<Box> boxes = scattered(200, 1, 0.1, false);
         for (Box& b : boxes) b = {1e308 * (b.lo - Vec3{0.5, 0.5, 0.5}), 1e308 * (b.hi - Vec3{0.5, 0.5, 0.5})};
         // Here hi - lo overflows to infinity although both corners are finite.
         boxes.push_back({{-DBL_MAX, -DBL_MAX, -DBL_MAX}, {DBL_MAX, DBL_MAX, DBL_MAX}});
         return boxes;
       }},
      {"small boxes and two at the ends of the double range",
       [] {
         std::vector<Box> boxes = scattered(200, 10, 0.3, false);
         // Adding 1 to -DBL_MAX rounds back to -DBL_MAX, so this box has no width along x. The
         // next one ends exactly at DBL_MAX.
         boxes.push_back(cube({-DBL_MAX, 0, 0}, 1));
         boxes.push_back(cube({DBL_MAX / 2, 0, 0}, DBL_MAX / 2));
         return boxes;
       }},
      {"subnormal boxes", [] {
         std::vector<Box> boxes = scattered(100, 1, 0.2, false);
         // The coordinates fall below the smallest normal double, about 2.2e-308, and the
         // reciprocal of such a length overflows.
         for (Box& b : boxes) b = {1e-310 * b.lo, 1e-310 * b.hi};
         return boxes;
       }},
      {"boxes that are not finite",
       [] {
         std::vector<Box> boxes = scattered(100, 10, 1, false);
         // Comparisons with NaN are false, so the answer for these boxes depends on how
         // boxesOverlap is written; the grid has to give the same one.
         boxes.push_back({{-HUGE_VAL, 0, 0}, {HUGE_VAL, 1, 1}});
         boxes.push_back({{NAN, 0, 0}, {1, 1, 1}});
         boxes.push_back({{0, 0, 0}, {1, NAN, 1}});
         boxes.push_back({{NAN, NAN, NAN}, {NAN, NAN, NAN}});
         boxes.push_back({{1, 1, 1}, {HUGE_VAL, HUGE_VAL, HUGE_VAL}});
         return boxes;
       }},
      {"only boxes that are not finite",
       [] {
         return std::vector<Box>{{{NAN, NAN, NAN}, {NAN, NAN, NAN}},
                                 {{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL}, {HUGE_VAL, HUGE_VAL, HUGE_VAL}},
                                 {{-HUGE_VAL, 0, 0}, {0, 0, 0}}};
       }},
  };
}

TEST(SpatialGrid, VisitsEveryOverlappingPairOnce) {
  for (const BoxCase& c : boxCases()) {
    const std::vector<Box> boxes = c.boxes();
    const Pairs expected = overlappingPairsOneByOne(boxes);
    EXPECT_EQ(overlappingPairsOfTheGrid(boxes), expected) << c.name;
  }
}

// Each box of a case asks for the others, itself grown to a few sizes and
// moved off the grid, as a box of another set would.
TEST(SpatialGrid, VisitsEveryBoxOverlappingAQueryOnce) {
  for (const BoxCase& c : boxCases()) {
    const std::vector<Box> boxes = c.boxes();
    const SpatialGrid grid(boxes);
    for (const Box& b : boxes) {
      for (double grow : {0.0, 0.5, 30.0}) {
        const Vec3 g = {grow, grow, grow};
        // The second query is shifted as well as grown: with 0.5 it runs from lo + 10 to hi +
        // 10.5, with 30 from lo + 600. With 0 both are the box itself, and a finite box then finds
        // its own index too.
        for (const Box& query : {Box{b.lo - g, b.hi + g}, Box{b.lo + 20.0 * g, b.hi + 21.0 * g}}) {
          std::multiset<int> expected, found;
          for (size_t i = 0; i < boxes.size(); ++i)
            if (boxesOverlap(query, boxes[i])) expected.insert(int(i));
          grid.forEachBoxOverlapping(query, [&](int i) { found.insert(i); });
          EXPECT_EQ(found, expected) << c.name << ", grown by " << grow;
        }
      }
    }
  }
}

}  // namespace
