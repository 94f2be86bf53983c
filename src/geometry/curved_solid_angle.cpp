#include "geometry/curved_solid_angle.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "geometry/solid_angle.h"
#include "geometry/triangle_shape.h"

namespace {

// A point of the reference triangle. Every point the splits make has
// coordinates that are multiples of 2^-kMaxCurvedDepth, so midpoints and
// 1 - t are exact.
struct Local {
  double xi, eta;
};

Local midpoint(const Local& a, const Local& b) {
  return {0.5 * (a.xi + b.xi), 0.5 * (a.eta + b.eta)};
}

bool lexicographicallyBefore(const Vec3& a, const Vec3& b) {
  if (a.x != b.x) return a.x < b.x;
  if (a.y != b.y) return a.y < b.y;
  return a.z < b.z;
}

// The point at t (0 at a, 1 at b) of the quadratic edge through a, its
// middle node m and b, always computed from the lexicographically first
// end, so that both elements of the edge get the same bits.
Vec3 edgePoint(Vec3 a, const Vec3& m, Vec3 b, double t) {
  if (lexicographicallyBefore(b, a)) {
    std::swap(a, b);
    t = 1.0 - t;
  }
  return ((1.0 - t) * (1.0 - 2.0 * t)) * a + (4.0 * t * (1.0 - t)) * m + (t * (2.0 * t - 1.0)) * b;
}

// The flat pieces of one element and the strips along its edges, split
// where they are close to the point o, with their solid angles at o.
class CurvedPieces {
 public:
  CurvedPieces(const Vec3 p[6], const Vec3& o) : p_(p), o_(o) {}

  // The solid angle of the pieces of the element over the reference
  // triangle a b c, whose edges are all of the given depth.
  double solidAngle(const Local& a, const Local& b, const Local& c, int depth) const {
    if (split(a, b, depth) && split(b, c, depth) && split(c, a, depth)) {
      const Local ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
      return solidAngle(a, ab, ca, depth + 1) + solidAngle(ab, b, bc, depth + 1) +
             solidAngle(ca, bc, c, depth + 1) + solidAngle(ab, bc, ca, depth + 1);
    }
    std::vector<Vec3> polygon;
    appendEdge(a, b, depth, polygon);
    appendEdge(b, c, depth, polygon);
    appendEdge(c, a, depth, polygon);
    if (polygon.size() == 3) return triangleSolidAngle(polygon[0], polygon[1], polygon[2], o_);
    const Vec3 centre =
        quadraticPoint(p_, (a.xi + b.xi + c.xi) / 3.0, (a.eta + b.eta + c.eta) / 3.0);
    double total = 0.0;
    for (size_t k = 0; k < polygon.size(); ++k) {
      total += triangleSolidAngle(centre, polygon[k], polygon[(k + 1) % polygon.size()], o_);
    }
    return total;
  }

  // The solid angle of the strip between the points of the element's edge
  // a b and its chord, turned against the pieces. Both elements of the edge
  // compute it from the same points in the same order, the polygon from the
  // lexicographically first end to the other along the chord and back along
  // the edge, as a fan around that end (the polygon is convex: a parabola's
  // arc and its chord), and the element that runs the other way negates it:
  // the strips of an edge cancel to the bit.
  double stripSolidAngle(const Local& a, const Local& b) const {
    const bool forward = !lexicographicallyBefore(at(b), at(a));
    const Local& first = forward ? a : b;
    const Local& second = forward ? b : a;
    std::vector<Vec3> points;
    appendEdge(first, second, 0, points);
    points.push_back(at(second));
    double total = 0.0;
    for (size_t k = points.size() - 1; k >= 2; --k) {
      total += triangleSolidAngle(points[0], points[k], points[k - 1], o_);
    }
    return forward ? total : -total;
  }

 private:
  // The surface point at u; on the element's edges from that edge's nodes
  // alone (corner 0 at eta = 1, corner 2 at xi = eta = 0, corner 4 at
  // xi = 1; mid-edge nodes 1, 3, 5 between them).
  Vec3 at(const Local& u) const {
    if (u.xi == 0.0) return edgePoint(p_[0], p_[1], p_[2], 1.0 - u.eta);
    if (u.eta == 0.0) return edgePoint(p_[2], p_[3], p_[4], u.xi);
    if (u.xi + u.eta == 1.0) return edgePoint(p_[4], p_[5], p_[0], u.eta);
    return quadraticPoint(p_, u.xi, u.eta);
  }

  // Whether the edge a b of the given depth is split: the same answer for
  // b a.
  bool split(const Local& a, const Local& b, int depth) const {
    if (depth >= kMaxCurvedDepth) return false;
    return length(at(b) - at(a)) > kCurvedSplitRatio * length(o_ - at(midpoint(a, b)));
  }

  // The surface points of the edge a b from a on, b left out: a alone
  // when the edge is not split, else those of its two halves.
  void appendEdge(const Local& a, const Local& b, int depth, std::vector<Vec3>& polygon) const {
    if (!split(a, b, depth)) {
      polygon.push_back(at(a));
      return;
    }
    const Local m = midpoint(a, b);
    appendEdge(a, m, depth + 1, polygon);
    appendEdge(m, b, depth + 1, polygon);
  }

  const Vec3* p_;
  const Vec3& o_;
};

// Whether o lies farther from the corner triangle than any point of the
// element can: beyond 4/3 of the largest mid-edge offset (the element is the
// corner triangle's linear map plus the mid-edge nodes' shape functions,
// which sum to at most 4/3, times their offsets), with a factor 2 of margin
// for rounding. The triangle lies within its largest corner distance from
// its centroid.
bool outsideLens(const Vec3 p[6], const Vec3& o) {
  double offset = 0.0;
  for (int k = 1; k < 6; k += 2) {
    offset = std::max(offset, squaredLength(p[k] - 0.5 * (p[k - 1] + p[(k + 1) % 6])));
  }
  if (offset == 0.0) return true;  // a flat element: no lens
  const Vec3 centroid = (1.0 / 3.0) * (p[0] + p[2] + p[4]);
  double reach = 0.0;
  for (int k = 0; k < 6; k += 2) reach = std::max(reach, squaredLength(p[k] - centroid));
  const double bound = std::sqrt(reach) + 2.0 * (4.0 / 3.0) * std::sqrt(offset);
  return !(squaredLength(o - centroid) <= bound * bound);
}

}  // namespace

double curvedLensSolidAngle(const Vec3 p[6], const Vec3& o) {
  if (outsideLens(p, o)) return 0.0;
  const CurvedPieces pieces(p, o);
  // Corners 0, 2, 4 in the order of the corner triangle.
  const Local corners[3] = {{0.0, 1.0}, {0.0, 0.0}, {1.0, 0.0}};
  double total = pieces.solidAngle(corners[0], corners[1], corners[2], 0) -
                 triangleSolidAngle(p[0], p[2], p[4], o);
  for (int k = 0; k < 3; ++k) total += pieces.stripSolidAngle(corners[k], corners[(k + 1) % 3]);
  return total;
}
