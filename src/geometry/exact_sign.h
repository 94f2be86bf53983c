// Exact signs of the two orientation determinants that the triangle tests
// decide on. A determinant of nearly flat corners is smaller than the
// rounding error of its double evaluation, so the double's sign (or its
// zero) says nothing there; these signs are those of the exact value.
//
// Each sign is first read from the double evaluation when the value lies
// beyond a proven bound on its rounding error, which it does for all but
// nearly flat corners; only the others are summed again without rounding,
// as floating-point expansions. Exact for coordinates between about 1e-80 and
// 1e80 in size, or 0, so that no product of three of them or of their
// differences leaves the normal range of doubles.
#ifndef SURFCOEF_GEOMETRY_EXACT_SIGN_H
#define SURFCOEF_GEOMETRY_EXACT_SIGN_H

#include "geometry/vec3.h"

// A point of a coordinate plane: two components of a Vec3.
struct PlanePoint {
  double u, v;
};

// The sign (-1, 0 or +1) of ((b - a) x (c - a)) . (d - a), the orientation of
// triangle_intersection.h: +1 when d lies on the side that the normal of
// triangle (a, b, c) points to, 0 when the four points lie in one plane.
int orientationSign(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d);

// The sign of (b - a) x (c - a) in the plane: +1 when a, b, c turn
// counter-clockwise (from u towards v), 0 when they lie on one line.
int turnSign(const PlanePoint& a, const PlanePoint& b, const PlanePoint& c);

#endif
