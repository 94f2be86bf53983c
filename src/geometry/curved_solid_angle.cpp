#include "geometry/curved_solid_angle.h"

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

class CurvedPieces {
 public:
  CurvedPieces(const Vec3 p[6], const Vec3& o) : p_(p), o_(o) {}

  // The solid angle of the part of the element over the reference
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

}  // namespace

double quadraticTriangleSolidAngle(const Vec3 p[6], const Vec3& o) {
  // Corners 0, 2, 4 in the order of the corner triangle.
  return CurvedPieces(p, o).solidAngle({0.0, 1.0}, {0.0, 0.0}, {1.0, 0.0}, 0);
}
