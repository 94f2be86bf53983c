#include "geometry/nearest_point.h"

#include <cmath>
#include <limits>
#include <utility>

#include "assert/always_assert.h"
#include "geometry/spatial_grid.h"

namespace {

Vec3 nearestPointOnSegment(const Vec3& p, const Vec3& a, const Vec3& b) {
  const Vec3 ab = b - a;
  const double along = squaredLength(ab) > 0.0 ? dot(p - a, ab) / squaredLength(ab) : 0.0;
  return a + std::min(1.0, std::max(0.0, along)) * ab;
}

// The nearest of the three edges' nearest points.
Vec3 nearestPointOnEdges(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c) {
  Vec3 best = nearestPointOnSegment(p, a, b);
  for (const Vec3& q : {nearestPointOnSegment(p, b, c), nearestPointOnSegment(p, c, a)})
    if (squaredLength(q - p) < squaredLength(best - p)) best = q;
  return best;
}

struct Nearest {
  Vec3 point = {0.0, 0.0, 0.0};
  double squaredDistance = std::numeric_limits<double>::infinity();

  void offer(const Vec3& p, const Triangle3& t) {
    const Vec3 q = nearestPointOnTriangle(p, t[0], t[1], t[2]);
    const double d = squaredLength(q - p);
    if (d < squaredDistance) {
      squaredDistance = d;
      point = q;
    }
  }
};

}  // namespace

// The projection of p onto the triangle's plane when it falls inside (all
// three barycentric coordinates positive), else the nearest edge point.
Vec3 nearestPointOnTriangle(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c) {
  const Vec3 normal = cross(b - a, c - a);
  const double twiceArea2 = squaredLength(normal);
  if (!(twiceArea2 > 0.0)) return nearestPointOnEdges(p, a, b, c);
  const double u = dot(cross(c - b, p - b), normal), v = dot(cross(a - c, p - c), normal),
               w = dot(cross(b - a, p - a), normal);
  if (u < 0.0 || v < 0.0 || w < 0.0) return nearestPointOnEdges(p, a, b, c);
  return p - (dot(p - a, normal) / twiceArea2) * normal;
}

std::vector<Vec3> nearestPointsOnTriangles(const std::vector<Vec3>& points,
                                           const std::vector<double>& reach,
                                           const std::vector<Triangle3>& triangles) {
  ALWAYS_ASSERT(points.size() == reach.size());
  ALWAYS_ASSERT(!triangles.empty());
  std::vector<Nearest> nearest(points.size());
  if (points.empty()) return {};
  // Boxes 0 .. T-1 the triangles, T .. the points grown by their reach.
  std::vector<Box> boxes;
  boxes.reserve(triangles.size() + points.size());
  for (const Triangle3& t : triangles) boxes.push_back(boundingBox(t[0], t[1], t[2]));
  for (size_t i = 0; i < points.size(); ++i) {
    const Vec3 r = {reach[i], reach[i], reach[i]};
    boxes.push_back({points[i] - r, points[i] + r});
  }
  const int first = static_cast<int>(triangles.size());
  const SpatialGrid grid(std::move(boxes));
  grid.forEachOverlappingPair([&](int i, int j) {
    // i < j: a triangle and a point, or two of a kind.
    if (i >= first || j < first) return;
    nearest[j - first].offer(points[j - first], triangles[i]);
  });
  std::vector<Vec3> result;
  for (size_t i = 0; i < points.size(); ++i) {
    // A nearer triangle would lie within the point's box: only a nearest
    // point beyond the reach (or none) needs every triangle.
    if (!(nearest[i].squaredDistance <= reach[i] * reach[i])) {
      nearest[i] = Nearest();
      for (const Triangle3& t : triangles) nearest[i].offer(points[i], t);
    }
    result.push_back(nearest[i].point);
  }
  return result;
}
