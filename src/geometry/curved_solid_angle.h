// The solid angle of a curved 6-node triangle (the quadratic map of
// triangle_shape.h) seen from a point, on flat pieces that follow the curved
// surface closely near the point.
//
// The element's reference triangle is split in four, again and again, where
// the point is close: an edge is split when it is longer than
// kCurvedSplitRatio times the distance from the point to the surface point
// at its middle, and a piece is split in four when all three of its edges
// are. A piece that is not split is the flat polygon through the surface
// points of its edges (its corners and the points its split edges put
// between them), as a fan of triangles around the surface point at its
// centroid. Whether an edge is split depends only on its two ends, its depth
// and the point, and a point on an element's edge is computed from that
// edge's three nodes alone, in an order fixed by their coordinates: the
// elements on either side of an edge put the same points on it, bit for bit.
// The pieces of a closed surface of such elements (every edge with the same
// three nodes on both sides) therefore close up with no crack, and their
// solid angles add up to 4 pi at a point inside the polyhedron they make and
// to 0 outside it, to rounding. Each piece lies within about an eighth of
// its size squared over the surface's radius of curvature from the curved
// surface, and a piece at distance D from the point is no larger than about
// kCurvedSplitRatio D: a point that is not within that of the curved surface
// lies on the same side of the pieces as of the curved surface, so the sum
// tells inside from outside of the curved surface itself. Points closer to
// the surface than pieces of kMaxCurvedDepth splits resolve (the element's
// size over 2^30) may be told either way.
//
// An element whose edges are all far from the point (no split at all) gives
// the solid angle of its corner triangle (nodes 0, 2, 4), the same bits as
// triangleSolidAngle of the three corners.
#ifndef SURFCOEF_GEOMETRY_CURVED_SOLID_ANGLE_H
#define SURFCOEF_GEOMETRY_CURVED_SOLID_ANGLE_H

#include "geometry/vec3.h"

// Pieces no larger than a quarter of their distance from the point: that
// leaves a margin for pieces three times as long as wide.
constexpr double kCurvedSplitRatio = 0.25;
constexpr int kMaxCurvedDepth = 30;

// Solid angle, in steradians, of the 6-node triangle with nodes p[0..5]
// seen from o: positive when o lies on the side opposite to the corner
// triangle's (p[2] - p[0]) x (p[4] - p[0]).
double quadraticTriangleSolidAngle(const Vec3 p[6], const Vec3& o);

#endif
