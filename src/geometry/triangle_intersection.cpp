#include "geometry/triangle_intersection.h"

#include <algorithm>
#include <cmath>

namespace {

// Whether segment pq meets triangle abc. A segment lying in the triangle's
// plane counts as missing it: the other edges of its triangle decide.
bool segmentMeetsTriangle(const Vec3& p, const Vec3& q, const Vec3& a, const Vec3& b,
                          const Vec3& c) {
  const double dp = orientation(a, b, c, p), dq = orientation(a, b, c, q);
  if ((dp > 0 && dq > 0) || (dp < 0 && dq < 0) || (dp == 0 && dq == 0)) return false;
  const double s1 = orientation(p, q, a, b), s2 = orientation(p, q, b, c),
               s3 = orientation(p, q, c, a);
  return (s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0);
}

// 2D helpers for triangles in one plane, projected along the axis of the
// largest normal component.
struct Flat {
  double u, v;
};

double turn(const Flat& a, const Flat& b, const Flat& c) {
  return (b.u - a.u) * (c.v - a.v) - (b.v - a.v) * (c.u - a.u);
}

bool withinBox(const Flat& a, const Flat& b, const Flat& p) {
  return std::min(a.u, b.u) <= p.u && p.u <= std::max(a.u, b.u) && std::min(a.v, b.v) <= p.v &&
         p.v <= std::max(a.v, b.v);
}

bool segmentsMeet(const Flat& a, const Flat& b, const Flat& c, const Flat& d) {
  const double d1 = turn(c, d, a), d2 = turn(c, d, b), d3 = turn(a, b, c), d4 = turn(a, b, d);
  if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
    return true;
  return (d1 == 0 && withinBox(c, d, a)) || (d2 == 0 && withinBox(c, d, b)) ||
         (d3 == 0 && withinBox(a, b, c)) || (d4 == 0 && withinBox(a, b, d));
}

bool insideFlat(const Flat t[3], const Flat& p) {
  const double s1 = turn(t[0], t[1], p), s2 = turn(t[1], t[2], p), s3 = turn(t[2], t[0], p);
  return (s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0);
}

bool coplanarTrianglesMeet(const Vec3 a[3], const Vec3 b[3]) {
  const Vec3 n = cross(a[1] - a[0], a[2] - a[0]);
  const double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
  const int drop = ax >= ay && ax >= az ? 0 : ay >= az ? 1 : 2;
  const int u = drop == 0 ? 1 : 0, v = drop == 2 ? 1 : 2;
  Flat fa[3], fb[3];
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
  for (int k = 0; k < 3 && coplanar; ++k) coplanar = orientation(a[0], a[1], a[2], b[k]) == 0.0;
  if (coplanar) return coplanarTrianglesMeet(a, b);
  for (int k = 0; k < 3; ++k) {
    if (segmentMeetsTriangle(a[k], a[(k + 1) % 3], b[0], b[1], b[2])) return true;
    if (segmentMeetsTriangle(b[k], b[(k + 1) % 3], a[0], a[1], a[2])) return true;
  }
  return false;
}
