// Inside or outside the curved surface of 6-node triangles (the quadratic
// map of triangle_shape.h): how the curved surface differs, seen from a
// point, from its corner triangles.
//
// Each element and its corner triangle (nodes 0, 2, 4) bound a thin lens,
// closed along each edge by the flat strip between the curved edge and its
// chord (a quadratic edge lies in one plane). The solid angle of a closed
// surface of 6-node elements seen from a point is that of its corner
// triangles plus the lenses' solid angles: the strips of an edge are passed
// once in each direction by its two elements and cancel (to the bit, so that
// a point on a strip, in two lenses' boundaries, counts once). A lens
// subtends 4 pi at the points between the element and its corner triangle
// where the element bulges out (to the side its corner triangle faces), -4 pi
// where it bulges in, and 0 at every other point.
//
// Every point of an element lies within 4/3 of its largest mid-edge offset
// (a mid-edge node's distance from the middle of its chord) of the corner
// triangle, so a point farther than that gets 0 at once. Closer points get
// the solid angle of a closed polyhedron that follows the lens: the
// element's reference triangle is split in four, again and again, where the
// point is close. An edge is split when it is longer than kCurvedSplitRatio
// times the distance from the point to the surface point at its middle, and
// a piece is split in four when all three of its edges are. A piece that is
// not split is the flat polygon through the surface points of its edges (its
// corners and the points its split edges put between them), as a fan of
// triangles around the surface point at its centroid, and each strip the
// polygon through its edge's points and the chord. The pieces and the strips
// meet at the same points, so the polyhedron is closed and its solid angle is
// 4 pi times an integer to rounding. Each piece lies within about an eighth
// of its size squared over the surface's radius of curvature from the curved
// surface, and a piece at distance D from the point is no larger than about
// kCurvedSplitRatio D: a point that is not within that of the curved surface
// lies on the same side of the pieces as of the element. Points closer to the
// surface than pieces of kMaxCurvedDepth splits resolve (the element's size
// over 2^30) may be told either way.
#ifndef SURFCOEF_GEOMETRY_CURVED_SOLID_ANGLE_H
#define SURFCOEF_GEOMETRY_CURVED_SOLID_ANGLE_H

#include "geometry/vec3.h"

// Pieces no larger than a quarter of their distance from the point: that
// leaves a margin for pieces three times as long as wide.
constexpr double kCurvedSplitRatio = 0.25;
constexpr int kMaxCurvedDepth = 30;

// The solid angle at o of the lens between the 6-node triangle with nodes
// p[0..5] and its corner triangle p[0] p[2] p[4]: 4 pi or -4 pi between the
// two, 0 elsewhere (exactly 0 beyond the bound above).
double curvedLensSolidAngle(const Vec3 p[6], const Vec3& o);

#endif
