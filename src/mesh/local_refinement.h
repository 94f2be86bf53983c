// Local refinement of a triangle surface under close sources.
//
// A source a few millimetres below a surface puts a peak on it that is
// narrower than triangles of a centimetre, and it feels the surface's shape
// at the scale of its depth; triangles that large interpolate neither. So
// triangles are split where they are large against their distance to the
// nearest source, and left as they are elsewhere.
//
// Each level splits into four, at its edge midpoints, every triangle whose
// longest edge exceeds ratio times its distance to the nearest source. A
// triangle that has two or three split edges is split into four as well,
// until none is left with two; one with a single split edge is halved
// across it. So the surface stays closed, with no vertex in the middle of
// another triangle's edge, and every triangle keeps its orientation. Levels
// follow until no triangle is large or maxLevels are made.
//
// A new vertex lies on the point-normal curve of its edge (mesh/curved_edges.h),
// the smooth surface through the old vertices, or with a reference (a finer
// surface of the same boundary) on the reference's nearest point.
//
// Borrows the surfaces and the sources; the refined surface replaces the
// given one, its old vertices first and in their order.
#ifndef SURFCOEF_MESH_LOCAL_REFINEMENT_H
#define SURFCOEF_MESH_LOCAL_REFINEMENT_H

#include <vector>

#include "geometry/vec3.h"
#include "mesh/formats/tri_surface.h"

struct LocalRefinement {
  double ratio = 0.8;
  int maxLevels = 4;
};

// Refines surface under the sources; reference may be null. Returns the
// number of levels that split a triangle.
int refineNearSources(TriSurface& surface, const std::vector<Vec3>& sources,
                      const LocalRefinement& rule, const TriSurface* reference);

#endif
