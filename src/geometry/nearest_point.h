// The nearest point of a triangle surface to given points: of one triangle
// in closed form, and of many triangles for many points through the grid of
// spatial_grid.h, so that the work stays about linear in their numbers.
#ifndef SURFCOEF_GEOMETRY_NEAREST_POINT_H
#define SURFCOEF_GEOMETRY_NEAREST_POINT_H

#include <array>
#include <vector>

#include "geometry/vec3.h"

using Triangle3 = std::array<Vec3, 3>;

// The point of triangle a b c (its inside, edges or corners) nearest to p.
// A triangle of zero area is taken as its edges.
Vec3 nearestPointOnTriangle(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c);

// For each point, the nearest point of all the triangles (at least one).
// reach[i] is a distance within which point i probably has a triangle:
// only triangles within it are searched, and a point that finds none there
// is compared with every triangle, so the result is exact whatever reach
// says, and fast when it is about right.
std::vector<Vec3> nearestPointsOnTriangles(const std::vector<Vec3>& points,
                                           const std::vector<double>& reach,
                                           const std::vector<Triangle3>& triangles);

#endif
