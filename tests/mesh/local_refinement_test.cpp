// Local refinement under close sources: which triangles split, the closure
// that keeps the surface closed, and where the new vertices go.
#include "mesh/local_refinement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <utility>
#include <vector>

#include "geometry/nearest_point.h"
#include "mesh/icosphere.h"
#include "mesh/mesh_test_support.h"

namespace {

Vec3 vertex(const TriSurface& s, int v) {
  return {s.vertices[v][0], s.vertices[v][1], s.vertices[v][2]};
}

// Closed and consistently turned: every directed edge once, and its
// reverse once (a vertex in the middle of another triangle's edge breaks
// it).
void expectClosedAndOriented(const TriSurface& s) {
  std::map<std::pair<int, int>, int> directed;
  for (const auto& t : s.triangles)
    for (int k = 0; k < 3; ++k) ++directed[{t[k], t[(k + 1) % 3]}];
  for (const auto& entry : directed) {
    EXPECT_EQ(entry.second, 1) << entry.first.first << "-" << entry.first.second;
    const auto reverse = directed.find({entry.first.second, entry.first.first});
    EXPECT_TRUE(reverse != directed.end()) << entry.first.first << "-" << entry.first.second;
  }
}

double longestEdge(const TriSurface& s, const std::array<int, 3>& t) {
  double longest = 0.0;
  for (int k = 0; k < 3; ++k)
    longest = std::max(longest, length(vertex(s, t[(k + 1) % 3]) - vertex(s, t[k])));
  return longest;
}

double distanceTo(const TriSurface& s, const std::array<int, 3>& t, const Vec3& p) {
  return length(nearestPointOnTriangle(p, vertex(s, t[0]), vertex(s, t[1]), vertex(s, t[2])) - p);
}

// A source 0.06 below a grade-2 unit sphere (edges about 0.3): levels
// follow until no triangle is large, the far side keeps its triangles,
// and the new vertices lie on the smooth surface, within the point-normal
// curve's own error of the sphere ((3/8) (theta/2)^4 = 1.4e-4 for the first
// level's edges, a little more where halved neighbours bend the normals).
TEST(LocalRefinement, RefinesASphereUnderACloseSourceOnly) {
  const TriSurface original = surfaceOf(unitIcosphere(2, false));
  TriSurface surface = original;
  const Vec3 source = 0.94 * vertex(original, 0);
  const LocalRefinement rule;
  const int levels = refineNearSources(surface, {source}, rule, nullptr);
  EXPECT_EQ(levels, 3);  // edges of about 0.3, 0.15, 0.075, then 0.0375 < 0.8 * 0.06
  expectClosedAndOriented(surface);
  for (const auto& t : surface.triangles)
    EXPECT_LE(longestEdge(surface, t), rule.ratio * distanceTo(surface, t, source));
  for (size_t v = 0; v < original.vertices.size(); ++v)
    EXPECT_EQ(surface.vertices[v], original.vertices[v]);
  for (size_t v = original.vertices.size(); v < surface.vertices.size(); ++v)
    EXPECT_NEAR(length(vertex(surface, static_cast<int>(v))), 1.0, 3e-4) << "vertex " << v;
  const Vec3 farSide = -1.0 * vertex(original, 0);
  size_t kept = 0, far = 0;
  for (const auto& t : original.triangles) {
    if (distanceTo(original, t, farSide) > 1.0) continue;
    ++far;
    kept += std::count(surface.triangles.begin(), surface.triangles.end(), t);
  }
  EXPECT_GT(far, 0u);
  EXPECT_EQ(kept, far);
}

// One large face of an octahedron: it splits into four, the three faces
// across its edges (1, 3 and 4) are halved, the other four stay.
TEST(LocalRefinement, HalvesTheNeighboursOfASplitTriangle) {
  TriSurface octahedron;
  octahedron.vertices = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  octahedron.triangles = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                          {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
  // 0.1 inside the centre of face 0 (edges sqrt 2), at least 0.4 from the
  // others: with ratio 5 face 0 alone is large.
  const Vec3 centre = (1.0 / 3.0) * Vec3{1, 1, 1};
  const Vec3 source = centre - 0.1 * (1.0 / length(centre)) * centre;
  TriSurface surface = octahedron;
  const int levels = refineNearSources(surface, {source}, {5.0, 1}, nullptr);
  EXPECT_EQ(levels, 1);
  EXPECT_EQ(surface.vertices.size(), 9u);
  EXPECT_EQ(surface.triangles.size(), 4u + 3u * 2u + 4u);
  expectClosedAndOriented(surface);
  for (int face : {2, 5, 6, 7})
    EXPECT_EQ(
        std::count(surface.triangles.begin(), surface.triangles.end(), octahedron.triangles[face]),
        1)
        << "face " << face;
}

// With a reference the new vertices are its nearest points.
TEST(LocalRefinement, PlacesNewVerticesOnTheReference) {
  const TriSurface reference = surfaceOf(unitIcosphere(4, false));
  TriSurface surface = surfaceOf(unitIcosphere(1, false));
  const size_t old = surface.vertices.size();
  ASSERT_GT(refineNearSources(surface, {{0.0, 0.0, 0.9}}, LocalRefinement(), &reference), 0);
  ASSERT_GT(surface.vertices.size(), old);
  for (size_t v = old; v < surface.vertices.size(); ++v) {
    const Vec3 p = vertex(surface, static_cast<int>(v));
    double nearest = 1e300;
    for (const auto& t : reference.triangles)
      nearest = std::min(nearest, distanceTo(reference, t, p));
    EXPECT_LT(nearest, 1e-12) << "vertex " << v;
  }
}

// Whether some source lies within longest edge / ratio of triangle t,
// measured against every source.
bool reachedByASource(const TriSurface& s, const std::array<int, 3>& t,
                      const std::vector<Vec3>& sources, double ratio) {
  for (const Vec3& p : sources)
    if (distanceTo(s, t, p) < longestEdge(s, t) / ratio) return true;
  return false;
}

// A small ratio: every triangle reaches three edge lengths per tenth of
// the ratio, beyond the whole unit sphere, so only the distances decide.
// Sources 1.5 to 6.5 away from a grade-2 sphere reach all its triangles but
// 18 on the far side. The counts are those of measuring every pair of
// triangle and source.
TEST(LocalRefinement, SplitsTheTrianglesTheSourcesReachUnderASmallRatio) {
  const TriSurface original = surfaceOf(unitIcosphere(2, false));
  const std::vector<Vec3> sources = {{2.5, 0.0, 0.0}, {0.0, 0.3, -3.0}, {-4.0, -4.0, 1.0}};
  const double ratio = 0.1;
  size_t reached = 0;
  for (const auto& t : original.triangles) reached += reachedByASource(original, t, sources, ratio);
  EXPECT_EQ(reached, 302u);
  struct Case {
    int maxLevels, levels;
    size_t vertices, triangles;
  };
  for (const Case& c : {Case{1, 1, 624, 1244}, Case{4, 2, 738, 1472}}) {
    TriSurface surface = original;
    EXPECT_EQ(refineNearSources(surface, sources, {ratio, c.maxLevels}, nullptr), c.levels);
    EXPECT_EQ(surface.vertices.size(), c.vertices) << c.maxLevels;
    EXPECT_EQ(surface.triangles.size(), c.triangles) << c.maxLevels;
    expectClosedAndOriented(surface);
    for (const auto& t : original.triangles) {
      if (reachedByASource(original, t, sources, ratio)) {
        EXPECT_EQ(std::count(surface.triangles.begin(), surface.triangles.end(), t), 0);
      }
    }
    // Levels ended before the last: no triangle is left large.
    if (c.levels < c.maxLevels) {
      for (const auto& t : surface.triangles)
        EXPECT_FALSE(reachedByASource(surface, t, sources, ratio));
    }
  }
}

TEST(LocalRefinement, LeavesASurfaceWithoutCloseSourcesAlone) {
  const TriSurface original = surfaceOf(unitIcosphere(2, false));
  struct Case {
    const char* what;
    std::vector<Vec3> sources;
  };
  const Case cases[] = {{"no sources", {}}, {"a deep source", {{0.0, 0.0, 0.2}}}};
  for (const Case& c : cases) {
    TriSurface surface = original;
    EXPECT_EQ(refineNearSources(surface, c.sources, LocalRefinement(), nullptr), 0) << c.what;
    EXPECT_EQ(surface.vertices, original.vertices) << c.what;
    EXPECT_EQ(surface.triangles, original.triangles) << c.what;
  }
}

}  // namespace
