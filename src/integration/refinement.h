// When a sub-triangle of an element is split for a field point: the test
// that it is far enough from the point for a rule to be evaluated on it
// directly, and the limits of the splitting.
#ifndef SURFCOEF_REFINEMENT_H
#define SURFCOEF_REFINEMENT_H

#include "geometry/vec3.h"
#include "integration/element_points.h"

// A sub-triangle is far from a field point beyond this many of its sizes;
// closer ones are split, at most this many times.
constexpr double kRefinementRatio = 1.2;
constexpr int kMaxRefinementDepth = 6;
static_assert(kMaxRefinementDepth > 0, "the whole triangle is always tested for refinement");

// What the refinement test knows of a sub-triangle: its centroid and
// corners mapped onto the element, and the longest chord between the
// corners (on a curved element the edges are measured as chords).
struct Extent {
  Vec3 centroid;
  Vec3 corners[3];  // (xi0, eta0 + deta), (xi0 + dxi, eta0), (xi0, eta0)
  double size;
};

// The refinement test (extentOf to isFarFromField) is inlined wherever it
// is called, so that the fill can test four sub-triangles in one vector loop.
template <int Nodes>
[[gnu::always_inline]] inline Extent extentOf(const ElementShape<Nodes>& shape,
                                              const SubTriangle& t) {
  Extent extent;
  extent.centroid = mapToSpace(shape, t.xi0 + t.dxi / 3, t.eta0 + t.deta / 3);
  extent.corners[0] = mapToSpace(shape, t.xi0, t.eta0 + t.deta);
  extent.corners[1] = mapToSpace(shape, t.xi0 + t.dxi, t.eta0);
  extent.corners[2] = mapToSpace(shape, t.xi0, t.eta0);
  extent.size = length(extent.corners[0] - extent.corners[1]);
  const double edge12 = length(extent.corners[1] - extent.corners[2]);
  const double edge20 = length(extent.corners[2] - extent.corners[0]);
  if (edge12 > extent.size) extent.size = edge12;
  if (edge20 > extent.size) extent.size = edge20;
  return extent;
}

// The smallest distance from the field point to the centroid and corners.
[[gnu::always_inline]] inline double nearestDistance(const Extent& extent, const Vec3& field) {
  double dist = length(field - extent.centroid);
  for (const Vec3& corner : extent.corners) {
    const double d = length(field - corner);
    if (d < dist) dist = d;
  }
  return dist;
}

// Whether the rule may be evaluated on the sub-triangle directly. A NaN
// distance or size is not far.
[[gnu::always_inline]] inline bool isFarFromField(const Extent& extent, const Vec3& field) {
  return nearestDistance(extent, field) > kRefinementRatio * extent.size;
}

#endif
