#include "geometry/triangle_intersection.h"

#include <algorithm>
#include <cmath>

#include "geometry/exact_sign.h"

namespace {

// Whether segment pq meets triangle abc. A segment lying in the triangle's
// plane counts as missing it: the other edges of its triangle decide.
bool segmentMeetsTriangle(const Vec3& p, const Vec3& q, const Vec3& a, const Vec3& b,
                          const Vec3& c) {
  const int dp = orientationSign(a, b, c, p), dq = orientationSign(a, b, c, q);
  if ((dp > 0 && dq > 0) || (dp < 0 && dq < 0) || (dp == 0 && dq == 0)) return false;
  const int s1 = orientationSign(p, q, a, b), s2 = orientationSign(p, q, b, c),
            s3 = orientationSign(p, q, c, a);
  return (s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0);
}

// 2D helpers for triangles in one plane, projected along the axis of the
// largest normal component. Dropping a component is exact, so the turns of
// the projections have the exact signs of the triangles' own orientations;
// the rounded normal's largest component is one along which no triangle
// collapses unless its area is within rounding of 0.
bool withinBox(const PlanePoint& a, const PlanePoint& b, const PlanePoint& p) {
  return std::min(a.u, b.u) <= p.u && p.u <= std::max(a.u, b.u) && std::min(a.v, b.v) <= p.v &&
         p.v <= std::max(a.v, b.v);
}

bool segmentsMeet(const PlanePoint& a, const PlanePoint& b, const PlanePoint& c,
                  const PlanePoint& d) {
  const int d1 = turnSign(c, d, a), d2 = turnSign(c, d, b), d3 = turnSign(a, b, c),
            d4 = turnSign(a, b, d);
  if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
    return true;
  return (d1 == 0 && withinBox(c, d, a)) || (d2 == 0 && withinBox(c, d, b)) ||
         (d3 == 0 && withinBox(a, b, c)) || (d4 == 0 && withinBox(a, b, d));
}

bool insideFlat(const PlanePoint t[3], const PlanePoint& p) {
  const int s1 = turnSign(t[0], t[1], p), s2 = turnSign(t[1], t[2], p),
            s3 = turnSign(t[2], t[0], p);
  return (s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0);
}

bool coplanarTrianglesMeet(const Vec3 a[3], const Vec3 b[3]) {
  const Vec3 n = cross(a[1] - a[0], a[2] - a[0]);
  const double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
  const int drop = ax >= ay && ax >= az ? 0 : ay >= az ? 1 : 2;
  const int u = drop == 0 ? 1 : 0, v = drop == 2 ? 1 : 2;
  PlanePoint fa[3], fb[3];
  for (int k = 0; k < 3; ++k) {
    fa[k] = {component(a[k], u), component(a[k], v)};
    fb[k] = {component(b[k], u), component(b[k], v)};
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (segmentsMeet(fa[i], fa[(i + 1) % 3], fb[j], fb[(j + 1) % 3])) return true;
  return insideFlat(fa, fb[0]) || insideFlat(fb, fa[0]);
}

}  // namespace

double orientation(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d) {
  return dot(cross(b - a, c - a), d - a);
}

bool trianglesMeet(const Vec3 a[3], const Vec3 b[3]) {
  bool coplanar = true;
  for (int k = 0; k < 3 && coplanar; ++k) coplanar = orientationSign(a[0], a[1], a[2], b[k]) == 0;
  if (coplanar) return coplanarTrianglesMeet(a, b);
  for (int k = 0; k < 3; ++k) {
    if (segmentMeetsTriangle(a[k], a[(k + 1) % 3], b[0], b[1], b[2])) return true;
    if (segmentMeetsTriangle(b[k], b[(k + 1) % 3], a[0], a[1], a[2])) return true;
  }
  return false;
}
