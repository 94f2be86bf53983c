// Whether two triangles in space have a point in common, decided by the
// exact signs (exact_sign.h) of orientation determinants of the given
// coordinates, without a tolerance: contact (a corner on the other triangle,
// edges that cross) counts as meeting.
#ifndef SURFCOEF_GEOMETRY_TRIANGLE_INTERSECTION_H
#define SURFCOEF_GEOMETRY_TRIANGLE_INTERSECTION_H

#include "geometry/vec3.h"

// Six times the signed volume of the tetrahedron (a, b, c, d): positive when
// d lies on the side of triangle (a, b, c) that its normal (b - a) x (c - a)
// points to, 0 when the four points lie in one plane. Evaluated in double:
// for nearly flat points its sign is that of the rounding error
// (orientationSign of exact_sign.h is exact).
double orientation(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d);

// Triangles a[0] a[1] a[2] and b[0] b[1] b[2], neither of zero area (a
// triangle without a plane has no answer here).
bool trianglesMeet(const Vec3 a[3], const Vec3 b[3]);

#endif
