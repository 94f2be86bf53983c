// Electrodes placed on the outer surface of a mesh (boundary 1 in the
// files): each position goes to the nearest point of the surface, on the
// curved element for 6-node elements, and its potential is interpolated
// there: with the element's shape functions on curved elements, and on
// flat triangles by default with the quadratic through six nearby nodes.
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

// An electrode farther than this (m) from the outer surface is refused.
// Electrodes on a cap sit within a few millimetres of the scalp (gel, hair,
// the digitizer's error); one 2 cm away belongs to another frame or head,
// and moving it there would give the gains of some other place. The limit
// is a distance in metres, as every position is, rather than a fraction of
// the head's size: 10 % of an adult scalp's radius of gyration (8 to 9 mm)
// would refuse electrodes inside the warning band, and a head in
// millimetres would scale such a limit along with the mistake.
constexpr double kElectrodeDistanceLimit = 0.02;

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
// The nearest point of one boundary (0-based) to a position; its row with
// FlatInterpolation::kLinear is the elements' interpolation there.
SurfacePoint nearestOnBoundary(BEMesh& mesh, int boundary, const Vec3& position);

// How a point of a flat (3-node) element takes its potential from the
// node potentials. 6-node elements always use their shape functions.
enum class FlatInterpolation {
  // The element's linear shape functions.
  kLinear,
  // The quadratic through the element's corners and the far corners of its
  // three neighbours, in the element's plane, which passes through the node
  // potentials as the linear shape functions do. A smooth potential's
  // curvature across the element, which the linear shape functions miss
  // (by some h^2 times it), is then followed: the exact potentials of the
  // three-shell spheres of grade 4 at their nodes give the electrodes' RDM
  // 5e-5 instead of 7.5e-4. An element whose patch is degenerate (a
  // neighbour missing, or weights whose absolute values sum to more than
  // kMaxPatchWeight) keeps the linear shape functions.
  kQuadraticPatch,
};

constexpr double kMaxPatchWeight = 3.0;

// The interpolation of flat elements for node potentials of the modified
// equations or of the plain ones. The quadratic patches gain with the
// modified equations (on the three-shell spheres of grades 2 to 4 the median
// EEG RDM drops by 11 to 16 %, and the worst too). The plain equations' node
// potentials carry the skull's larger error, which the linear shape
// functions happen to offset in part (the quadratic patches would raise
// their median by 4 to 13 %), so they keep them.
FlatInterpolation flatInterpolationFor(bool modifiedEquations);

// One row of numNodes() weights per point, row after row, so that a row
// times the node potentials is the potential there.
std::vector<double> interpolationRows(BEMesh& mesh, const std::vector<SurfacePoint>& points,
                                      FlatInterpolation flat = FlatInterpolation::kQuadraticPatch);

#endif
