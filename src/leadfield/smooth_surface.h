// The smooth surface that a mesh of flat triangles stands for, over which
// the MEG channels integrate the secondary magnetic field.
//
// A flat triangle lies inside the smooth surface through its corners, by
// up to an eighth of its edge squared over the radius of curvature, and
// tilts its normal by up to half the angle its edges subtend: the field
// integrated over the facets errs by that much even with the exact node
// potentials (on the spheres of the benchmarks, more than the equations do).
// Each triangle is therefore taken as a curved 6-node element through its
// corners and one point per edge: the midpoint of the cubic Hermite curve
// between the edge's corners whose tangents lie in the planes normal to the
// corners' normals, each node's normal the area-weighted mean of the normals
// of the triangles around it. On a sphere these points lie within a
// fraction of the chord's distance from it. An edge that leaves a corner's
// tangent plane steeply (a crease, or a node whose triangles disagree) keeps
// its chord's midpoint. The potential stays linear over the element.
//
// Borrows the mesh, which must outlive it.
#ifndef SURFCOEF_SMOOTH_SURFACE_H
#define SURFCOEF_SMOOTH_SURFACE_H

#include <vector>

#include "geometry/vec3.h"
#include "mesh/bemmesh.h"

class SmoothSurface {
 public:
  // mesh: of 3-node elements.
  explicit SmoothSurface(BEMesh& mesh);

  // The six nodes of element e's curved element in 6-node order: corners
  // 0, 2, 4 (the triangle's corners 0, 1, 2), mid-edge points 1 (edge 0-2),
  // 3 (edge 2-4) and 5 (edge 4-0).
  void elementNodes(int e, double x[6], double y[6], double z[6]) const;

  // The mid-edge point of the edge from node a to node b; the same for
  // either direction.
  Vec3 edgePoint(int a, int b) const;

 private:
  BEMesh& mesh_;
  std::vector<Vec3> normals_;  // unit, per node
};

#endif
