// The solid angle of a flat triangle seen from a point, the quantity that
// tells inside from outside of a closed surface: summed over the triangles
// of a closed surface turned outwards it is 4 pi at a point inside and 0 at
// a point outside.
#ifndef SURFCOEF_GEOMETRY_SOLID_ANGLE_H
#define SURFCOEF_GEOMETRY_SOLID_ANGLE_H

#include "geometry/vec3.h"

// Solid angle, in steradians (-2 pi .. 2 pi), of triangle a b c seen from o
// (Van Oosterom and Strackee, with atan2 so that no quadrant is lost):
// positive when o lies on the side opposite to (b - a) x (c - a).
double triangleSolidAngle(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& o);

#endif
