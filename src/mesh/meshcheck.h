// Soundness checks of a loaded mesh: the faults that make the matrices of a
// model worthless although they compute without complaint.
//
// Per boundary: every edge shared by exactly two elements and run once in each
// direction (closed, consistently turned); one connected surface without
// handles (Euler characteristic 2); a positive enclosed volume (outward
// normals); no element of zero area; mid-edge nodes of 6-node elements shared
// by both neighbours. Across the mesh: no two nodes at the same place, regions
// that describe nested surfaces, boundaries nested as their regions say and
// crossing nowhere, nodes numbered boundary by boundary.
//
// Areas and volumes are products of two and three coordinate differences.
// A boundary with a coordinate beyond 1e100 in size, or smaller than 1e-100
// across, would overflow or underflow them: it is reported as out of range
// and its areas and volume are not judged, and with any such boundary the
// crossing and nesting checks are left out, rather than blaming the
// orientation or the shape for what is a matter of numbers.
//
// 6-node elements are checked as the curved surfaces their shape functions
// make: the enclosed volume is integrated over them, crossings are sought
// between flat pieces that sample them (4 x 4 per element), and each
// element's area normal 0.5 (r_xi x r_eta) must point to the side of its
// corner triangle at every point of the 13-point rule of the matrix fill
// (else it is folded). A mid-edge node farther from its edge's midpoint than
// kMidNodeOffset of the edge's length is reported: beyond a quarter the
// element's parametrization runs back along the edge (at exactly a quarter,
// along the edge, its tangent vanishes at a corner), and a circular arc bends
// through more than 106 degrees. The other checks (edges, pieces, handles,
// zero area, nesting) use the corner nodes (positions 0, 1, 2 of a 3-node
// element, 0, 2, 4 of a 6-node one). Messages name boundaries, elements and
// nodes by their 1-based numbers in the mesh files. The geometric tests
// themselves (solid angles, triangle intersection, the grid that finds close
// triangles, the shape functions and the quadrature rule) are borrowed from
// geometry/.
#ifndef SURFCOEF_MESHCHECK_H
#define SURFCOEF_MESHCHECK_H

#include <string>
#include <vector>

#include "mesh/bemmesh.h"

// The kinds of fault, in the order a boundary's report lists them.
enum class MeshFault {
  kElementType,     // elements whose node layout has no corners to check
  kRegions,         // region numbers that describe no nesting of surfaces
  kRange,           // coordinates too large, or a boundary too small, to compute with
  kOpenEdge,        // an edge of one element only: a hole
  kOverusedEdge,    // an edge shared by three or more elements
  kTurnedElement,   // an element run the other way from its neighbours
  kOneSided,        // a surface whose elements cannot all be turned alike
  kPieces,          // a boundary made of separate surfaces
  kHandles,         // a closed surface whose Euler characteristic is not 2
  kInward,          // a closed surface enclosing a volume that is not positive
  kDegenerate,      // an element of zero area or with a repeated node
  kMidEdge,         // neighbours of 6-node elements with different mid-edge nodes
  kMisplacedMidNode,  // a mid-edge node far from its edge's midpoint
  kFolded,          // a 6-node element whose surface turns over
  kSamePlace,       // two nodes at the same position
  kSharedNode,      // a node on two boundaries: the surfaces touch
  kCrossing,        // elements of surfaces that meet away from shared nodes
  kNesting,         // a boundary inside or outside the wrong one
  kUnusedNode,      // a node that no element uses
  kNumbering,       // a node numbered among another boundary's nodes
};

// The faults of one kind on one boundary: how many were found and the
// messages of the first few.
struct FaultGroup {
  int boundary;  // 0-based; -1 for faults of the mesh as a whole
  MeshFault fault;
  long count;
  std::vector<std::string> listed;  // one line each, at most kListedPerGroup
};

struct MeshReport {
  // Listing every one of a million broken edges helps nobody.
  static constexpr int kListedPerGroup = 10;

  std::vector<FaultGroup> groups;  // mesh-wide first, then boundary by boundary

  long faultCount() const;
  // The listed messages, each group closed by "... and N more <kind>" when
  // it found more than it lists.
  std::vector<std::string> lines() const;
  // The count of faults, in all and per boundary with any:
  // "4 faults (boundary 1: 3, boundary 2: 1)".
  std::string summary() const;
};

// The largest distance of a mid-edge node from its edge's midpoint, as a
// fraction of the edge's length.
constexpr double kMidNodeOffset = 0.25;

MeshReport checkMesh(BEMesh& mesh);

#endif
