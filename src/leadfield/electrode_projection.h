// Electrodes placed on the outer surface of a mesh (boundary 1 in the
// files): each position goes to the nearest point of the surface, on the
// curved element for 6-node elements, and its potential is interpolated
// there with the element's shape functions.
//
// Borrows the mesh.
#ifndef SURFCOEF_LEADFIELD_ELECTRODE_PROJECTION_H
#define SURFCOEF_LEADFIELD_ELECTRODE_PROJECTION_H

#include <vector>

#include "geometry/vec3.h"
#include "mesh/bemmesh.h"

// An electrode moved farther than this (m) onto the surface is reported
// with a warning: its position likely belongs to another head or frame.
constexpr double kElectrodeMoveLimit = 0.01;

// A point on an element: its local coordinates (xi, eta) in the element's
// shape functions, its position and its distance from the given position.
struct SurfacePoint {
  int element;
  double xi;
  double eta;
  Vec3 position;
  double distance;
};

// The nearest point of boundary 0 to each position.
std::vector<SurfacePoint> projectOntoOuterSurface(BEMesh& mesh, const std::vector<Vec3>& positions);

// One row of numNodes() weights per point, row after row: the element's
// shape functions at the point, so that a row times the node potentials is
// the potential there.
std::vector<double> interpolationRows(BEMesh& mesh, const std::vector<SurfacePoint>& points);

#endif
