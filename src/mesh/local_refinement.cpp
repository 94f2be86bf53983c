#include "mesh/local_refinement.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <set>
#include <utility>

#include "assert/always_assert.h"
#include "geometry/nearest_point.h"
#include "geometry/spatial_grid.h"
#include "mesh/curved_edges.h"

namespace {

using Triangle = std::array<int, 3>;
using Edge = std::pair<int, int>;  // the lower vertex first

Vec3 point(const std::array<double, 3>& p) { return {p[0], p[1], p[2]}; }

Vec3 corner(const TriSurface& surface, const Triangle& t, int k) {
  return point(surface.vertices[t[k]]);
}

// Edge k runs from corner k to corner k + 1.
Edge edgeOf(const Triangle& t, int k) {
  const int a = t[k], b = t[(k + 1) % 3];
  return {std::min(a, b), std::max(a, b)};
}

double longestEdge(const TriSurface& surface, const Triangle& t) {
  double longest = 0.0;
  for (int k = 0; k < 3; ++k)
    longest = std::max(longest, length(corner(surface, t, (k + 1) % 3) - corner(surface, t, k)));
  return longest;
}

// Whether each triangle's longest edge exceeds ratio times its distance to
// the nearest source: whether a source lies within that edge / ratio of it.
// The sources' points fill a grid; each triangle's box, grown by that
// reach, looks only in the cells it covers and measures the sources there.
// Triangles are never paired with each other: under a small ratio their
// grown boxes all overlap.
std::vector<bool> largeTriangles(const TriSurface& surface, const std::vector<Vec3>& sources,
                                 double ratio) {
  std::vector<Box> points;
  points.reserve(sources.size());
  for (const Vec3& s : sources) points.push_back({s, s});
  const SpatialGrid grid(std::move(points));
  std::vector<bool> large(surface.triangles.size(), false);
  for (size_t t = 0; t < surface.triangles.size(); ++t) {
    const Triangle& tri = surface.triangles[t];
    const Vec3 a = corner(surface, tri, 0), b = corner(surface, tri, 1), c = corner(surface, tri, 2);
    const double reach = longestEdge(surface, tri) / ratio;
    const Vec3 grow = {reach, reach, reach};
    const Box box = boundingBox(a, b, c);
    grid.forEachBoxOverlapping({box.lo - grow, box.hi + grow}, [&](int s) {
      const Vec3& source = sources[static_cast<size_t>(s)];
      if (!large[t] && length(nearestPointOnTriangle(source, a, b, c) - source) < reach)
        large[t] = true;
    });
  }
  return large;
}

// The triangles split into four, from the large ones: a triangle with two
// or three split edges joins them until none is left. splitEdges gets the
// edges of those triangles.
std::vector<bool> closeSplits(const TriSurface& surface, std::vector<bool> split,
                              std::set<Edge>& splitEdges) {
  for (bool grew = true; grew;) {
    splitEdges.clear();
    for (size_t t = 0; t < split.size(); ++t)
      if (split[t])
        for (int k = 0; k < 3; ++k) splitEdges.insert(edgeOf(surface.triangles[t], k));
    grew = false;
    for (size_t t = 0; t < split.size(); ++t) {
      if (split[t]) continue;
      int edges = 0;
      for (int k = 0; k < 3; ++k) edges += splitEdges.count(edgeOf(surface.triangles[t], k));
      if (edges >= 2) split[t] = grew = true;
    }
  }
  return split;
}

// Appends one vertex per split edge, on the edge's point-normal curve or on
// the reference, and returns the vertex of each edge.
std::map<Edge, int> addEdgeVertices(TriSurface& surface, const std::set<Edge>& splitEdges,
                                    const TriSurface* reference) {
  const std::vector<Vec3> normals = vertexNormals(surface);
  std::vector<Vec3> positions;
  std::vector<double> reach;
  std::map<Edge, int> vertexOfEdge;
  for (const Edge& e : splitEdges) {
    const Vec3 p0 = point(surface.vertices[e.first]), p1 = point(surface.vertices[e.second]);
    vertexOfEdge[e] = static_cast<int>(surface.vertices.size() + positions.size());
    positions.push_back(pointNormalMidpoint(p0, normals[e.first], p1, normals[e.second]));
    reach.push_back(length(p1 - p0));
  }
  if (reference != nullptr) positions = nearestPointsOnSurface(positions, reach, *reference);
  for (const Vec3& p : positions) surface.vertices.push_back({p.x, p.y, p.z});
  return vertexOfEdge;
}

std::vector<Triangle> splitTriangles(const std::vector<Triangle>& triangles,
                                     const std::vector<bool>& split,
                                     const std::map<Edge, int>& vertexOfEdge) {
  std::vector<Triangle> out;
  for (size_t t = 0; t < triangles.size(); ++t) {
    const Triangle& tri = triangles[t];
    int mid[3] = {-1, -1, -1};
    for (int k = 0; k < 3; ++k) {
      const auto found = vertexOfEdge.find(edgeOf(tri, k));
      if (found != vertexOfEdge.end()) mid[k] = found->second;
    }
    if (split[t]) {
      out.push_back({tri[0], mid[0], mid[2]});
      out.push_back({mid[0], tri[1], mid[1]});
      out.push_back({mid[2], mid[1], tri[2]});
      out.push_back({mid[0], mid[1], mid[2]});
      continue;
    }
    const int k = static_cast<int>(std::find_if(mid, mid + 3, [](int m) { return m >= 0; }) - mid);
    if (k == 3) {
      out.push_back(tri);
      continue;
    }
    const int p = tri[k], q = tri[(k + 1) % 3], r = tri[(k + 2) % 3];
    out.push_back({p, mid[k], r});
    out.push_back({mid[k], q, r});
  }
  return out;
}

}  // namespace

int refineNearSources(TriSurface& surface, const std::vector<Vec3>& sources,
                      const LocalRefinement& rule, const TriSurface* reference) {
  ALWAYS_ASSERT(rule.ratio > 0.0 && rule.maxLevels >= 0);
  int levels = 0;
  while (levels < rule.maxLevels && !sources.empty() && !surface.triangles.empty()) {
    const std::vector<bool> large = largeTriangles(surface, sources, rule.ratio);
    if (std::find(large.begin(), large.end(), true) == large.end()) break;
    std::set<Edge> splitEdges;
    const std::vector<bool> split = closeSplits(surface, large, splitEdges);
    const std::map<Edge, int> vertexOfEdge = addEdgeVertices(surface, splitEdges, reference);
    surface.triangles = splitTriangles(surface.triangles, split, vertexOfEdge);
    ++levels;
  }
  return levels;
}
